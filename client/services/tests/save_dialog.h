// Answers the system save dialog of this test program as a user would: a
// file name typed and Save, or Cancel. Called on another thread than the
// one that shows the dialog.
#pragma once

#include <windows.h>

#include <string>

namespace testing_support {

// Waits up to 10 s for a visible save dialog; an empty file cancels it.
// True when the dialog was answered.
inline bool AnswerSaveDialog(const std::wstring& file) {
  for (int i = 0; i < 200; ++i) {
    HWND dialog = FindWindowW(L"#32770", nullptr);
    if (dialog && IsWindowVisible(dialog)) {
      if (file.empty()) {
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        return true;
      }
      // The file name box: the combo box holding an edit (cmb13), or the edit (edt1).
      HWND box = GetDlgItem(dialog, 0x47c);
      if (!box) box = GetDlgItem(dialog, 0x480);
      if (!box) return false;
      SetWindowTextW(box, file.c_str());
      PostMessageW(dialog, WM_COMMAND, IDOK, 0);
      return true;
    }
    Sleep(50);
  }
  return false;
}

}  // namespace testing_support
