// The main window's duties with real windows, real key and mouse input from
// the X server and the real capture component: the leave-time monitor as
// the page drives it, a network cycle that never ends while the window
// keeps answering, the fixed hot keys and the page's shortcuts pressed on
// the keyboard, and captures for the main window and the service chat.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/capture_component.h"
#include "app/config.h"
#include "bridge/tests/page_support.h"
#include "cef_engine/scripted_engine.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/tests/main_frame_fixture.h"
#include "support/clipboard.h"
#include "support/pictures.h"
#include "support/process.h"
#include "support/silent_server.h"
#include "support/x_input.h"
#include "windows/page_messages.h"

namespace {

using namespace frame_testing;
using page::Bool;
using page::Fn;
using page::Int;
using page::Str;
using testing_support::XdoTool;

// Records the Ctrl+V that reaches a window (the paste after a capture).
class PasteWatch {
 public:
  explicit PasteWatch(HWND window) : window_(window) {
    self_ = this;
    old_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc)));
  }
  ~PasteWatch() {
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old_));
    self_ = nullptr;
  }
  int pastes() const { return pastes_; }

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_KEYDOWN && wparam == 'V' && GetKeyState(VK_CONTROL) < 0) ++self_->pastes_;
    return CallWindowProcW(self_->old_, window, message, wparam, lparam);
  }
  static inline PasteWatch* self_ = nullptr;
  HWND window_;
  WNDPROC old_ = nullptr;
  int pastes_ = 0;
};

// The JPEG files of the capture folder beside the program.
std::vector<std::wstring> CaptureFiles() {
  std::vector<std::wstring> files;
  WIN32_FIND_DATAW found;
  std::wstring folder = testing_support::ProgramFolder() + L"capture\\";
  HANDLE search = FindFirstFileW((folder + L"*.jpg").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return files;
  do {
    files.push_back(folder + found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return files;
}

HWND CaptureOverlay() {
  HWND w = FindWindowW(L"QuollaCaptureOverlay", nullptr);
  return w && IsWindowVisible(w) ? w : nullptr;
}

class MainFrameDutiesTest : public MainFrameTest {
 protected:
  void SetUp() override {
    MainFrameTest::SetUp();
    for (const std::wstring& file : CaptureFiles()) DeleteFileW(file.c_str());
  }
  void TearDown() override {
    // A capture left running by a failed check ends here.
    if (HWND overlay = CaptureOverlay()) {
      PostMessageW(overlay, WM_CLOSE, 0, 0);
      scripted::PumpUntil([&] { return !frame_->capturing(); });
    }
    MainFrameTest::TearDown();
    for (const std::wstring& file : CaptureFiles()) DeleteFileW(file.c_str());
    RemoveDirectoryW((testing_support::ProgramFolder() + L"capture").c_str());
  }

  // The component as start-up loads it (it lies in the installation folder).
  static void LoadCapture() {
    ASSERT_TRUE(capture::Load(testing_support::ProgramFolder() + L"..\\bin\\", L"拖动选择截图区域"));
  }

  // The scripts of the main page run since the last call that contain part.
  std::vector<std::wstring> ScriptsWith(const std::wstring& part) {
    std::vector<std::wstring> found;
    for (const std::wstring& s : Scripts())
      if (s.find(part) != std::wstring::npos) found.push_back(s);
    return found;
  }

  // Pumps until the main page ran a script containing part; those scripts.
  std::vector<std::wstring> WaitForScriptsWith(const std::wstring& part) {
    std::vector<std::wstring> found;
    scripted::PumpUntil([&] {
      for (const std::wstring& s : ScriptsWith(part)) found.push_back(s);
      return !found.empty();
    });
    return found;
  }

  // Pumps until the X focus (where typed keys go) is on the window titled name.
  static bool WaitForXFocus(const char* name) {
    return testing_support::WaitForXFocus(name, 15000, [] { scripted::PumpUntil([] { return false; }, 50); });
  }

  static bool Press(const wchar_t* keys) { return XdoTool(std::wstring(L"key ") + keys); }

  // Waits for the overlay with the keyboard, drags (150,150)-(350,300) and
  // confirms with a double-click inside it (200 x 150 pixels).
  void ChooseRegionAndConfirm(const wchar_t* confirm = L"mousemove 250 220 click --repeat 2 --delay 60 1") {
    ASSERT_TRUE(scripted::PumpUntil([] { return CaptureOverlay() != nullptr; }));
    ASSERT_TRUE(WaitForXFocus("Screen capture"));
    ASSERT_TRUE(XdoTool(L"mousemove 150 150 mousedown 1 mousemove 220 200 mousemove 350 300 mouseup 1"));
    scripted::PumpUntil([] { return false; }, 200);
    Shot(L"capture-region");
    ASSERT_TRUE(XdoTool(confirm));
    ASSERT_TRUE(scripted::PumpUntil([&] { return !frame_->capturing(); }));
  }

  HWND BrowserWindow() { return Browser()->GetHost()->GetWindowHandle(); }
};

TEST_F(MainFrameDutiesTest, TheLeaveMonitorReportsOnceEachWayAndReopensWithANewTime) {
  LoadMainPage();
  std::atomic<DWORD> idle_ms{0};
  frame_->leave_monitor().set_clock([&](DWORD* now, DWORD* last_input) {
    *now = GetTickCount();
    *last_input = *now - idle_ms;
    return true;
  });
  CefRefPtr<CefBrowser> browser = Browser();
  page::Call(browser, "setLeavetime", {Int(60)});
  EXPECT_EQ(frame_->leave_monitor().leave_seconds(), 60u);
  Scripts();

  // Timer 2 runs from the browser's creation: 61 s without input is "left",
  // once, and input then "back" at the next tick.
  idle_ms = 61000;
  std::vector<std::wstring> seen;
  auto gather = [&](size_t count) {
    return scripted::PumpUntil([&] {
      for (const std::wstring& s : ScriptsWith(L"staffLeave")) seen.push_back(s);
      return seen.size() >= count;
    });
  };
  ASSERT_TRUE(gather(1));
  scripted::PumpUntil([] { return false; }, 4500);  // two more ticks
  for (const std::wstring& s : ScriptsWith(L"staffLeave")) seen.push_back(s);
  EXPECT_EQ(seen, std::vector<std::wstring>{L"talvo.staffLeave(1)"});
  idle_ms = 0;
  ASSERT_TRUE(gather(2));
  EXPECT_EQ(seen.back(), L"talvo.staffLeave(0)");

  // Closed, nothing is reported however long the user is away ...
  page::Call(browser, "closeLeavetimeMonitor", {Int(0), Int(0)});
  EXPECT_TRUE(frame_->leave_monitor().closed());
  idle_ms = 100000;
  scripted::PumpUntil([] { return false; }, 4500);
  EXPECT_TRUE(ScriptsWith(L"staffLeave").empty());
  // ... until a new leave time starts the timer again with that time.
  page::Call(browser, "setLeavetime", {Str("90")});
  EXPECT_FALSE(frame_->leave_monitor().closed());
  idle_ms = 91000;
  seen.clear();
  ASSERT_TRUE(gather(1));
  EXPECT_EQ(seen, std::vector<std::wstring>{L"talvo.staffLeave(1)"});
}

TEST_F(MainFrameDutiesTest, TheWindowKeepsAnsweringWhileANetworkCycleWaits) {
  LoadMainPage();
  testing_support::SilentServer silent;
  const std::wstring host = L"127.0.0.1:" + std::to_wstring(silent.port());
  config::Set(config::kDetectHost, host);
  config::Set(config::kPublicSite, host);
  page::Call(Browser(), "startDetectNetwork");
  // What timer 102 does every 30 s; the cycle goes on without the window.
  SendMessageW(window(), WM_TIMER, CMainFrame::kNetworkTimer, 0);
  EXPECT_TRUE(frame_->network_detection().running());
  // Echoes to 127.0.0.1, then the request that is never answered.
  ASSERT_TRUE(scripted::PumpUntil([&] { return silent.connections() == 1; }, 60000));
  std::atomic<bool> answered{false};
  std::thread other([&] {
    DWORD_PTR result = 0;
    answered = SendMessageTimeoutW(window(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &result) != 0;
  });
  scripted::PumpUntil([&] { return answered.load(); }, 6000);
  other.join();
  EXPECT_TRUE(answered);
  // Another tick while the cycle runs starts no second one.
  SendMessageW(window(), WM_TIMER, CMainFrame::kNetworkTimer, 0);
  scripted::PumpUntil([] { return false; }, 500);
  EXPECT_EQ(silent.connections(), 1u);
  EXPECT_TRUE(frame_->network_detection().running());
  page::Call(Browser(), "stopDetectNetwork");
  frame_->network_detection().Stop();
  EXPECT_FALSE(frame_->network_detection().running());
}

TEST_F(MainFrameDutiesTest, FixedHotKeysStartACaptureAndBringTheWindowBack) {
  LoadMainPage();
  LoadCapture();
  CefRefPtr<CefBrowser> browser = Browser();
  page::Call(browser, "setShortcutkey", {Str("screenshot=17,18,65")});
  page::Call(browser, "setShortcutkey", {Str("gotoChatPanel=17,18,90")});
  ASSERT_TRUE(frame_->hot_keys().fixed_id(HotKeys::Fixed::kScreenShot));
  EXPECT_EQ(frame_->hot_keys().fixed_id(HotKeys::Fixed::kScreenShot), GlobalFindAtomW(L"ScreenShot"));
  EXPECT_EQ(frame_->hot_keys().fixed_id(HotKeys::Fixed::kOpenClient), GlobalFindAtomW(L"OpenClient"));

  // Ctrl+Alt+A: a capture starts, the window stays as it is.
  SetForegroundWindow(window());
  ASSERT_TRUE(WaitForXFocus("Talvo"));
  ASSERT_TRUE(Press(L"ctrl+alt+a"));
  ASSERT_TRUE(scripted::PumpUntil([] { return CaptureOverlay() != nullptr; }));
  EXPECT_TRUE(frame_->capturing());
  EXPECT_FALSE(IsIconic(window()));
  EXPECT_TRUE(IsWindowVisible(window()));
  ASSERT_TRUE(WaitForXFocus("Screen capture"));
  ASSERT_TRUE(Press(L"Escape"));
  ASSERT_TRUE(scripted::PumpUntil([&] { return !frame_->capturing(); }));
  EXPECT_TRUE(ScriptsWith(L"saveScreenshot").empty());

  // Ctrl+Alt+Z, typed in another window while the main window is in the tray.
  Click(L"btnclose");
  ASSERT_FALSE(IsWindowVisible(window()));
  WNDCLASSW other_class = {};
  other_class.lpfnWndProc = DefWindowProcW;
  other_class.hInstance = GetModuleHandleW(nullptr);
  other_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  other_class.lpszClassName = L"AnotherProgram";
  RegisterClassW(&other_class);
  HWND other = CreateWindowExW(0, L"AnotherProgram", L"another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60,
                               400, 300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  // The user switches to it (the X focus, where typed keys go).
  SetForegroundWindow(other);
  ASSERT_TRUE(XdoTool(L"search --name '^another program$' windowfocus"));
  ASSERT_TRUE(WaitForXFocus("another program")) << testing_support::XFocusName();
  Scripts();
  ASSERT_TRUE(Press(L"ctrl+alt+z"));
  ASSERT_TRUE(scripted::PumpUntil([&] { return IsWindowVisible(window()) != FALSE; }));
  scripted::PumpPending();
  EXPECT_FALSE(IsIconic(window()));
  EXPECT_EQ(ScriptsWith(L"backtoChatPanel"), std::vector<std::wstring>{L"talvo.backtoChatPanel()"});
  DestroyWindow(other);

  // Key 0 removes a key: the press is the other program's again.
  page::Call(browser, "setShortcutkey", {Str("gotoChatPanel=0")});
  SetForegroundWindow(window());
  ASSERT_TRUE(WaitForXFocus("Talvo"));
  ASSERT_TRUE(Press(L"ctrl+alt+z"));
  scripted::PumpUntil([] { return false; }, 500);
  EXPECT_TRUE(ScriptsWith(L"backtoChatPanel").empty());
}

TEST_F(MainFrameDutiesTest, PageShortcutsArePressedByName) {
  // Global atoms outlive their process: a client killed earlier in this
  // prefix may have left the keys' atom behind.
  while (ATOM left = GlobalFindAtomW(L"17,13")) GlobalDeleteAtom(left);
  LoadMainPage();
  CefRefPtr<CefBrowser> browser = Browser();
  page::Call(browser, "registShortcutKey", {Str("accept"), Str("17,13"), Fn("answer")});
  scripted::PumpPending();
  scripted::FlushRenderer(browser);
  // Registered: the page hears 1.
  EXPECT_EQ(page::Calls(browser), std::vector<std::string>{"answer(1)"});
  const ATOM accept = GlobalFindAtomW(L"17,13");
  ASSERT_NE(accept, 0);
  EXPECT_EQ(frame_->hot_keys().shortcuts().at("accept"), accept);

  // Another name on the same keys shares the id; a press names the first
  // name in name order, whichever came first.
  page::Call(browser, "registShortcutKey", {Str("abandon"), Str("17,13"), Fn("answer")});
  scripted::PumpPending();
  scripted::FlushRenderer(browser);
  page::Calls(browser);
  EXPECT_EQ(frame_->hot_keys().shortcuts().at("abandon"), accept);

  SetForegroundWindow(window());
  ASSERT_TRUE(WaitForXFocus("Talvo"));
  Scripts();
  ASSERT_TRUE(Press(L"ctrl+Return"));
  EXPECT_EQ(WaitForScriptsWith(L"shortcutKeyPress"), std::vector<std::wstring>{L"talvo.shortcutKeyPress('abandon')"});

  // A name goes into the script as a literal, whatever it holds.
  page::Call(browser, "registShortcutKey", {Str("it's');alert('x"), Str("17,66"), Fn("answer")});
  scripted::PumpPending();
  ASSERT_TRUE(Press(L"ctrl+b"));
  EXPECT_EQ(WaitForScriptsWith(L"shortcutKeyPress"),
            std::vector<std::wstring>{L"talvo.shortcutKeyPress('it\\'s\\');alert(\\'x')"});

  // Moving both names elsewhere gives back the atom of the keys they left.
  page::Call(browser, "registShortcutKey", {Str("abandon"), Str("17,68"), Fn("answer")});
  scripted::PumpPending();
  EXPECT_EQ(GlobalFindAtomW(L"17,13"), accept) << "still used by accept";
  page::Call(browser, "registShortcutKey", {Str("accept"), Str("17,69"), Fn("answer")});
  scripted::PumpPending();
  EXPECT_EQ(GlobalFindAtomW(L"17,13"), 0);
  ASSERT_TRUE(Press(L"ctrl+Return"));
  scripted::PumpUntil([] { return false; }, 500);
  EXPECT_TRUE(ScriptsWith(L"shortcutKeyPress").empty());
}

TEST_F(MainFrameDutiesTest, AScreenshotMinimisesThenPastesTheRegionIntoTheMainPage) {
  LoadMainPage();
  LoadCapture();
  PasteWatch paste(BrowserWindow());
  Scripts();
  page::Call(Browser(), "screenShot", {Bool(true)});
  EXPECT_TRUE(IsIconic(window()));
  EXPECT_TRUE(frame_->capturing());
  ChooseRegionAndConfirm();
  ASSERT_TRUE(scripted::PumpUntil([&] { return paste.pastes() > 0; }));

  // The window is back, its browser has the keys, the page saved the
  // picture before the paste.
  EXPECT_TRUE(IsWindowVisible(window()));
  EXPECT_FALSE(IsIconic(window()));
  EXPECT_EQ(GetFocus(), BrowserWindow());
  EXPECT_EQ(ScriptsWith(L"saveScreenshot"), std::vector<std::wstring>{L"talvo.saveScreenshot()"});
  EXPECT_EQ(paste.pastes(), 1);
  testing_support::ClipboardPicture picture = testing_support::ReadClipboardPicture();
  ASSERT_TRUE(picture.present);
  EXPECT_EQ(picture.width, 200);
  EXPECT_EQ(picture.height, 150);
  std::vector<std::wstring> files = CaptureFiles();
  ASSERT_EQ(files.size(), 1u);
  testing_support::EnsureGdiplus();
  Gdiplus::Bitmap jpeg(files[0].c_str());
  ASSERT_EQ(jpeg.GetLastStatus(), Gdiplus::Ok);
  EXPECT_EQ(jpeg.GetWidth(), 200u);
  EXPECT_EQ(jpeg.GetHeight(), 150u);
}

TEST_F(MainFrameDutiesTest, EscEndsACaptureWithTheWindowBackAndNothingPasted) {
  LoadMainPage();
  LoadCapture();
  ASSERT_TRUE(testing_support::PutClipboardText(L"留在剪贴板上"));
  PasteWatch paste(BrowserWindow());
  Scripts();
  page::Call(Browser(), "screenShot", {Bool(true)});
  ASSERT_TRUE(scripted::PumpUntil([] { return CaptureOverlay() != nullptr; }));
  ASSERT_TRUE(WaitForXFocus("Screen capture"));
  ASSERT_TRUE(Press(L"Escape"));
  ASSERT_TRUE(scripted::PumpUntil([&] { return !frame_->capturing(); }));
  scripted::PumpUntil([] { return false; }, 500);
  EXPECT_TRUE(IsWindowVisible(window()));
  EXPECT_FALSE(IsIconic(window()));
  EXPECT_EQ(GetFocus(), BrowserWindow());
  EXPECT_TRUE(ScriptsWith(L"saveScreenshot").empty());
  EXPECT_EQ(paste.pastes(), 0);
  EXPECT_EQ(testing_support::ClipboardText(), L"留在剪贴板上");
  EXPECT_TRUE(CaptureFiles().empty());
}

TEST_F(MainFrameDutiesTest, TheServiceChatsCaptureGoesBackToTheServiceWindow) {
  LoadMainPage();
  LoadCapture();
  page::Call(Browser(), "openServiceChat", {Str("https://console.test/service/chat"), Fn("opened")});
  ASSERT_TRUE(scripted::PumpUntil([&] {
    ServiceWindow* chat = frame_->service_window();
    return chat && chat->client() && chat->client()->GetBrowser() && IsWindowVisible(chat->GetHWND());
  }));
  ServiceWindow* chat = frame_->service_window();
  CefRefPtr<CefBrowser> chat_browser = chat->client()->GetBrowser();
  scripted::PumpPending();
  scripted::ClearCommands(chat_browser);
  HWND chat_view = chat_browser->GetHost()->GetWindowHandle();
  PasteWatch paste(chat_view);
  Scripts();

  // The chat page asks through its window, which minimises for the capture.
  SendMessageW(chat->GetHWND(), UM_SERVICESCREENSHOT, 0, 1);
  EXPECT_TRUE(IsIconic(chat->GetHWND()));
  EXPECT_FALSE(IsIconic(window()));
  ChooseRegionAndConfirm(L"key Return");
  ASSERT_TRUE(scripted::PumpUntil([&] { return paste.pastes() > 0; }));
  EXPECT_FALSE(IsIconic(chat->GetHWND()));
  EXPECT_EQ(GetFocus(), chat_view);
  std::vector<std::wstring> chat_scripts;
  for (const auto& c : scripted::Commands(chat_browser))
    if (c.kind == scripted::Command::kExecuteJavaScript) chat_scripts.push_back(c.text);
  EXPECT_EQ(chat_scripts, std::vector<std::wstring>{L"callTalvoJs.saveScreenShot()"});
  EXPECT_TRUE(ScriptsWith(L"saveScreenshot").empty()) << "nothing for the main page";
  EXPECT_EQ(testing_support::ReadClipboardPicture().width, 200);
  // The next capture is the main window's again.
  page::Call(Browser(), "screenShot", {Bool(false)});
  ASSERT_TRUE(scripted::PumpUntil([] { return CaptureOverlay() != nullptr; }));
  ASSERT_TRUE(WaitForXFocus("Screen capture"));
  ASSERT_TRUE(Press(L"Escape"));
  ASSERT_TRUE(scripted::PumpUntil([&] { return !frame_->capturing(); }));
  EXPECT_EQ(GetFocus(), BrowserWindow());
}

}  // namespace
