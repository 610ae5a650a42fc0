// CToastWnd: a short dark message ("toastwnd.xml") that a web page window
// shows for about 1.3 seconds after copying an address or when a download
// has finished. A request while one shows is ignored.
// UI thread. Owned by the window that shows it (one each, made on first
// use); handed over with ReleaseWhenHidden, it deletes itself once hidden.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "UIlib.h"

class CToastWnd : public DuiLib::WindowImplBase {
 public:
  enum Timer : UINT_PTR {
    kShownTimer = 1,  // 100 ms after showing
    kHideTimer = 2,   // 1,200 ms later: hides it
  };
  static constexpr UINT kShownDelay = 100;
  static constexpr UINT kHideDelay = 1200;

  CToastWnd() = default;
  ~CToastWnd() override;

  // Creates the hidden window: no parent, title "toast", topmost, no taskbar
  // button, centred.
  HWND CreateToast();
  // Shows text without taking the focus, when ready; false when a toast is
  // still showing (the request is ignored).
  bool Show(const std::wstring& text);
  bool ready() const { return ready_; }
  std::wstring text() const;

  // The owner goes away: a toast that shows stays until it hides, then
  // destroys its window and itself; a ready one does so at once.
  static void ReleaseWhenHidden(std::unique_ptr<CToastWnd> toast);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"CToastwnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"toastwnd.xml"; }
  DuiLib::UILIB_RESOURCETYPE GetResourceType() const override;
  LPCTSTR GetResourceID() const override { return MAKEINTRESOURCEW(137); }
  void InitWindow() override;
  void OnFinalMessage(HWND hWnd) override;
  LRESULT HandleCustomMessage(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) override;

 private:
  DuiLib::CControlUI* content_ = nullptr;
  bool ready_ = true;
  bool release_when_hidden_ = false;
};
