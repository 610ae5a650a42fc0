// Helpers for the UI kit's tests: the embedded skin archives, a window for
// any layout that records what it hears, and a message pump.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "UIlib.h"

namespace kittest {

// Makes the embedded archive with this id (137 client, 105 viewer) the skin.
bool UseSkin(int id);

// Runs the message loop for about ms milliseconds, or until done() holds.
template <typename Pred>
bool PumpUntil(Pred done, DWORD ms = 5000) {
  DWORD start = ::GetTickCount();
  while (!done()) {
    if (::GetTickCount() - start > ms) return false;
    MSG msg;
    while (::PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
      if (!DuiLib::CPaintManagerUI::TranslateMessage(&msg)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
      }
    }
    ::Sleep(5);
  }
  return true;
}
void Pump(DWORD ms);

// A kit window for one layout. Notifications are recorded; clicks are not
// acted on (no minimising or closing during a test).
class TestWnd : public DuiLib::WindowImplBase {
 public:
  explicit TestWnd(const wchar_t* skinFile, const wchar_t* cls = L"KitTestWnd") : skin_(skinFile), cls_(cls) {}
  // Creates the window hidden; false when the layout could not be built.
  bool Open(DWORD style = WS_POPUP, DWORD exStyle = 0);
  DuiLib::CPaintManagerUI& pm() { return m_PaintManager; }
  DuiLib::CControlUI* Find(const wchar_t* name) { return m_PaintManager.FindControl(name); }
  // Clicks at the centre of a control with real mouse messages.
  void Click(DuiLib::CControlUI* c);
  void Destroy();

  struct Note {
    std::wstring type;
    std::wstring sender;
  };
  std::vector<Note> notes;
  std::vector<std::wstring> menuClicks;
  int Count(const wchar_t* type) const;

 protected:
  DuiLib::CDuiString GetSkinFile() override { return skin_.c_str(); }
  LPCTSTR GetWindowClassName() const override { return cls_.c_str(); }
  DuiLib::CControlUI* CreateControl(LPCTSTR cls) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnClick(DuiLib::TNotifyUI&) override {}
  void OnFinalMessage(HWND) override {}
  LRESULT HandleCustomMessage(UINT msg, WPARAM w, LPARAM l, BOOL& handled) override;

 private:
  std::wstring skin_;
  std::wstring cls_;
};

}  // namespace kittest
