// The main window test fixture: a real CMainFrame on the scripted browser
// engine, with the tray icon as start-up adds it, and helpers to load its
// pages, click its controls and read the scripts it runs in the main page.
// Shared by the main window's test files of one program.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <string>
#include <vector>

#include "UIlib.h"
#include "app/config.h"
#include "app/language.h"
#include "cef_engine/scripted_engine.h"
#include "mainwnd/main_frame.h"
#include "support/pictures.h"

namespace frame_testing {

// The frame of the tests: everything but the end of the process.
class TestFrame : public CMainFrame {
 protected:
  void OnFinalMessage(HWND hWnd) override { DuiLib::WindowImplBase::OnFinalMessage(hWnd); }
};

// Saves the screen when TALVO_SHOT_DIR names a folder (for looking at the
// windows; no test depends on it).
inline void Shot(const wchar_t* name) {
  if (!GetEnvironmentVariableW(L"TALVO_SHOT_DIR", nullptr, 0)) return;
  scripted::PumpUntil([] { return false; }, 300);
  testing_support::SaveScreenWhenAsked(name);
}

inline bool QuitPosted() {
  MSG msg;
  return PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
}

class MainFrameTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&gdiplus_, &input, nullptr);
    DuiLib::CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
  }

  void SetUp() override {
    config::Set(config::kLoginUrl, L"https://console.test/login-page/login.html?language=");
    Open();
  }

  void Open() {
    frame_ = new TestFrame();
    CMainFrame::SetInstance(frame_);
    frame_->Create(nullptr, L"Talvo", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, WS_EX_ACCEPTFILES,
                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
    ASSERT_TRUE(frame_->GetHWND());
    frame_->CenterWindow();
    frame_->ShowWindow(true, true);
    // The tray icon as start-up adds it.
    NOTIFYICONDATAW& tray = frame_->TrayIconData();
    tray = NOTIFYICONDATAW{};
    tray.cbSize = sizeof tray;
    tray.hWnd = frame_->GetHWND();
    tray.uID = 1;
    tray.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO | NIF_SHOWTIP;
    tray.uCallbackMessage = UM_TRAYNOTIFY;
    tray.hIcon = frame_->StatusPicture(1);
    lstrcpynW(tray.szTip, language::Text("10002").c_str(), 128);
    Shell_NotifyIconW(NIM_ADD, &tray);
  }

  void TearDown() override {
    DuiLib::CMenuWnd::DestroyMenu();
    if (auto client = CMainFrame::MainClient()) {
      if (auto browser = client->GetBrowser()) browser->GetHost()->CloseBrowser(true);
      scripted::PumpUntil([&] { return client->GetBrowser() == nullptr; });
    }
    Shell_NotifyIconW(NIM_DELETE, &frame_->TrayIconData());
    DestroyWindow(frame_->GetHWND());
    delete frame_;
    CMainFrame::SetInstance(nullptr);
    scripted::PumpPending();
    QuitPosted();
    DeleteFileW(config::File().c_str());
  }

  HWND window() const { return frame_->GetHWND(); }
  DuiLib::CControlUI* Control(const wchar_t* name) { return frame_->GetPaintManager()->FindControl(name); }
  bool Visible(const wchar_t* name) { return Control(name) && Control(name)->IsVisible(); }
  bool TrayIconExists() { return Shell_NotifyIconW(NIM_MODIFY, &frame_->TrayIconData()) != FALSE; }

  // Waits for the browser that timer 103 asks for.
  CefRefPtr<CefBrowser> Browser() {
    scripted::PumpUntil([] { return CMainFrame::MainClient() && CMainFrame::MainClient()->GetBrowser(); });
    scripted::PumpPending();
    auto client = CMainFrame::MainClient();
    return client ? client->GetBrowser() : nullptr;
  }

  void LoadLoginPage() {
    ASSERT_TRUE(Browser());
    scripted::LoadPage(Browser(), L"https://console.test/login-page/login.html?language=zh");
    scripted::PumpPending();
  }

  void LoadMainPage() {
    LoadLoginPage();
    scripted::LoadPage(Browser(), L"https://console.test/main.html#/chat");
    scripted::PumpUntil([&] { return frame_->logged_in() && IsZoomed(window()); });
    scripted::PumpPending();
  }

  void Click(const wchar_t* name) {
    DuiLib::CControlUI* c = Control(name);
    ASSERT_NE(c, nullptr) << name;
    RECT rc = c->GetPos();
    LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    SendMessageW(window(), WM_MOUSEMOVE, 0, at);
    SendMessageW(window(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(window(), WM_LBUTTONUP, 0, at);
  }

  // Alt+F4 as the keyboard delivers it: the system turns it into a posted
  // close command, handled here like the message loop would.
  void PressAltF4() {
    SendMessageW(window(), WM_SYSKEYDOWN, VK_F4, (1 << 29) | (0x3E << 16) | 1);
    MSG msg;
    while (PeekMessageW(&msg, window(), 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }

  // The scripts run in the main page since the last call. The browser is
  // looked up once: looking it up pumps messages, and a script run in
  // between would be cleared unseen.
  std::vector<std::wstring> Scripts() {
    CefRefPtr<CefBrowser> browser = Browser();
    std::vector<std::wstring> scripts;
    for (const auto& c : scripted::Commands(browser))
      if (c.kind == scripted::Command::kExecuteJavaScript) scripts.push_back(c.text);
    scripted::ClearCommands(browser);
    return scripts;
  }

  static inline ULONG_PTR gdiplus_ = 0;
  TestFrame* frame_ = nullptr;
};

inline RECT Rect(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  return r;
}

}  // namespace frame_testing
