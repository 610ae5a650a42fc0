// The service-chat window with real windows and the Chromium engine: opening
// and raising, the close rules by chat status, its tray icon with flashing
// and menu, the main page's scripts, staff information and paste focus. The
// chat page talks to the window through the client's real script bridge.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/language.h"
#include "app/owned_message.h"
#include "app/text.h"
#include "include/cef_browser.h"
#include "mainwnd/main_messages.h"
#include "web_fixture.h"
#include "windows/page_messages.h"
#include "windows/service_window.h"

using namespace web_test;

namespace {

// Tests the service-chat window against real windows and Chromium, next to a visible main window
// whose own browser shows /main. That window and its client are created once per suite and handed
// to every Open. Each test drives a fresh ServiceWindow with synchronous messages whose text
// travels in owned buffers of fixed capacity. The main page's reactions come back as reports whose
// fields are joined by kSep and awaited with WaitForReport. Tray state is read from tray_icon and
// probed through Shell_NotifyIconW.
constexpr char kSep = '\x01';

// No separator is added before the first part. For example, {"focus", "0"} gives "focus", then
// kSep, then "0", and an empty part in the middle gives two separators side by side.
std::string Joined(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : std::string(1, kSep)) + p;
  return out;
}

// This is the primary monitor's area without the taskbar, which is what ChatSize takes. If the
// call fails, the rectangle stays all zero.
RECT WorkArea() {
  RECT work = {};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

// The main window needs a registered class but no behaviour of its own, so every message goes to
// the default handling.
LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

class ServiceWindowTest : public WebWindowTest {
 protected:
  // The main page in a browser of its own, as the main window shows it.
  static void SetUpTestSuite() {
    // This runs once for the suite, so every test shares one main window and one main browser. The
    // browser is a child in a 400x260 rectangle inside the 420x300 window. The wait result is not
    // checked, so a page that loads slowly shows up later as failed report waits.
    WebWindowTest::SetUpTestSuite();
    WNDCLASSW wc = {};
    wc.lpfnWndProc = MainProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ServiceTestMain";
    RegisterClassW(&wc);
    main_window_ = CreateWindowW(L"ServiceTestMain", L"main", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 0,
                                 0, 420, 300, nullptr, nullptr, wc.hInstance, nullptr);
    main_client_ = new CBrowserClient();
    main_client_->SetHost(main_window_);
    CefWindowInfo info;
    info.SetAsChild(main_window_, RECT{0, 0, 400, 260});
    CefBrowserHost::CreateBrowser(info, main_client_.get(), Url("/main"), CefBrowserSettings(), nullptr);
    PumpUntil([] {
      CefRefPtr<CefBrowser> b = main_client_->GetBrowser();
      return b && !b->IsLoading() && b->GetMainFrame()->GetURL().ToString() == Url("/main");
    });
  }

  static void TearDownTestSuite() {
    // The browser is force-closed and released before its parent window is destroyed.
    if (CefRefPtr<CefBrowser> browser = main_client_->GetBrowser()) browser->GetHost()->CloseBrowser(true);
    PumpUntil([] { return main_client_->GetBrowser() == nullptr; }, 10000);
    main_client_ = nullptr;
    DestroyWindow(main_window_);
  }

  void TearDown() override {
    // Freeing the window ends its browser, and the pump gives the browser time to close before the
    // next test.
    chat_.reset();
    PumpFor(300);
    WebWindowTest::TearDown();
  }

  HWND window() const { return chat_->GetHWND(); }

  // An ASSERT in this helper returns only from the helper. The calling test goes on after a failed
  // load unless it checks for the failure itself.
  void OpenChat(const std::string& path = "/chat") {
    chat_->Open(WideUrl(path), main_window_, main_client_);
    ASSERT_TRUE(PumpUntil([&] {
      CefRefPtr<CefBrowser> b = chat_->client()->GetBrowser();
      return b && !b->IsLoading() && b->GetMainFrame()->GetURL().ToString() == Url(path);
    })) << "the chat page did not load";
  }

  void SetStatus(const std::wstring& status) {
    // SendOwned is synchronous, so the status is stored by the time this returns.
    SendOwned(window(), UM_CHATSTATUS, 0, TextBuffer::Make(status, kChatStatusCapacity));
  }
  void NewMessage(UINT kind, const std::wstring& text) {
    SendOwned(window(), kind, 0, TextBuffer::Make(text, kNewMessageCapacity));
  }
  void StaffInfo(const std::string& json) {
    SendOwned(window(), UM_CHATSTAFFINFO, 0, NarrowTextBuffer::Make(json, kStaffInfoCapacity));
  }
  // Alt+F4 as the keyboard delivers it: the system turns it into a posted
  // close command.
  void PressAltF4() {
    // In the lParam, bit 29 marks Alt as down, bits 16 to 23 hold the F4 scan code 0x3E, and the
    // repeat count is 1. The 100 ms pump delivers the posted close command.
    SendMessageW(window(), WM_SYSKEYDOWN, VK_F4, (1 << 29) | (0x3E << 16) | 1);
    PumpFor(100);
  }
  bool TrayIconExists() {
    // A modify with no flags changes nothing but fails for an icon that was never added, so its
    // result shows whether the icon exists. A null hWnd means no icon was ever set up.
    NOTIFYICONDATAW data = chat_->tray_icon();
    data.uFlags = 0;
    return data.hWnd && Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
  }

  static HWND main_window_;
  static CefRefPtr<CBrowserClient> main_client_;
  std::unique_ptr<ServiceWindow> chat_ = std::make_unique<ServiceWindow>();
};

HWND ServiceWindowTest::main_window_ = nullptr;
CefRefPtr<CBrowserClient> ServiceWindowTest::main_client_;

TEST_F(ServiceWindowTest, OpensSizedWithoutToolbarAndASecondOpenOnlyRaisesAndStartsAChat) {
  OpenChat();
  EXPECT_TRUE(chat_->open());
  EXPECT_FALSE(chat_->closed());
  EXPECT_TRUE(IsWindowVisible(window()));
  EXPECT_FALSE(chat_->Control(L"hor_toolbar")->IsVisible());
  // ChatSize sets the client area, so the expected size comes from the same work area the window
  // uses.
  SIZE size = ServiceWindow::ChatSize(WorkArea());
  RECT client = ClientRectOf(window());
  EXPECT_EQ(client.right, size.cx);
  EXPECT_EQ(client.bottom, size.cy);
  wchar_t title[64] = {};
  EXPECT_TRUE(PumpUntil([&] {
    GetWindowTextW(window(), title, 64);
    return std::wstring(title) == L"客服会话";
  }, 10000)) << "setPageTitle through the bridge";
  Shot(L"service-window");

  // The main window is raised first so the check can show that the second Open pulls the chat to
  // the front. That Open only asks the page to start a chat and leaves it on /chat.
  SetForegroundWindow(main_window_);
  chat_->Open(WideUrl("/chat?another"), main_window_, main_client_);
  EXPECT_EQ(GetForegroundWindow(), window());
  EXPECT_TRUE(WaitForReport("startChat"));
  EXPECT_EQ(RequestsFor("/chat"), 1);
  EXPECT_EQ(RequestsFor("/chat?another"), 0) << "the open chat keeps its page";
}

// Width is half the work-area width, capped at 950. Height is 0.64 of the work-area height, but
// never below 700. For 1600x1200 that gives 800 by 768. The last case measures 1380-100 = 1280
// wide, which gives 640, and its 655.36 high is raised to 700.
TEST(ServiceChatSize, HalfTheWorkAreaUpTo950AndAtLeast700High) {
  const struct {
    RECT work;
    LONG width, height;
  } cases[] = {
      {{0, 0, 1920, 1040}, 950, 700},  // 0.64 x 1040 = 665.6
      {{0, 0, 1600, 1200}, 800, 768},
      {{0, 0, 2560, 1400}, 950, 896},
      {{100, 0, 1380, 1024}, 640, 700},
  };
  for (const auto& c : cases) {
    SIZE size = ServiceWindow::ChatSize(c.work);
    EXPECT_EQ(size.cx, c.width);
    EXPECT_EQ(size.cy, c.height);
  }
}

// The button hides to the tray only for chatting and robot. Alt+F4 also keeps a waiting chat, so
// the two paths differ for that status. The window is hidden in every case and is never destroyed.
TEST_F(ServiceWindowTest, ClosingHidesToTheTrayWhileAChatRunsAndClosesOtherwise) {
  const struct {
    const wchar_t* status;
    bool alt_f4;  // else the close button
    bool to_tray;
  } cases[] = {
      {L"chatting", false, true},      {L"robot", false, true},         {L"", false, false},
      {L"waiting", false, false},      {L"end-by-visitor", false, false},
      {L"chatting", true, true},       {L"waiting", true, true},        {L"", true, false},
      {L"end-by-staff", true, false},  {L"leaveToUrl", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << text::WideToUtf8(c.status) << (c.alt_f4 ? " alt+f4" : " btnclose"));
    // Each case starts from a closed chat with a fresh page, so no status or tray icon carries
    // over from the case before.
    if (chat_->open()) chat_->CloseChat();
    ASSERT_TRUE(PumpUntil([&] { return chat_->client()->GetBrowser() == nullptr; }, 10000));
    OpenChat();
    SetStatus(c.status);
    if (c.alt_f4) {
      PressAltF4();
    } else {
      Click(window(), chat_->Control(L"btnclose"));
    }
    EXPECT_FALSE(IsWindowVisible(window()));
    EXPECT_TRUE(IsWindow(window())) << "never destroyed";
    EXPECT_EQ(chat_->in_tray(), c.to_tray);
    EXPECT_EQ(TrayIconExists(), c.to_tray);
    EXPECT_EQ(chat_->open(), c.to_tray);
    EXPECT_EQ(chat_->closed(), !c.to_tray);
    // The client's minimised flag is 1 while the chat sits in the tray and 0 once it is closed.
    EXPECT_EQ(chat_->client()->minimised(), c.to_tray ? 1 : 0);
    if (!c.to_tray) {
      EXPECT_TRUE(PumpUntil([&] { return chat_->client()->GetBrowser() == nullptr; }, 10000));
    }
  }
}

TEST_F(ServiceWindowTest, ANewMessageInTheTrayFlashesTheIconUntilTheWindowIsActive) {
  OpenChat();
  SetStatus(L"chatting");
  Click(window(), chat_->Control(L"btnclose"));
  ASSERT_TRUE(chat_->in_tray());
  EXPECT_EQ(std::wstring(chat_->tray_icon().szTip), language::Text("20016"));

  NewMessage(UM_NEWMSG, L"您好，在吗？");
  EXPECT_TRUE(WaitForReport(Joined({"newmsg", "newMsg", "您好，在吗？", "number:0", "", "chatting", "string:1"})));
  // Flashing swaps the icon between null and the tray picture, so both states must appear within
  // the timeouts.
  EXPECT_TRUE(PumpUntil([&] { return chat_->tray_icon().hIcon == nullptr; }, 3000)) << "the icon flashes";
  EXPECT_TRUE(PumpUntil([&] { return chat_->tray_icon().hIcon == chat_->tray_picture(); }, 3000));

  // The user opens it from the tray: the flashing stops once it is active.
  SendMessageW(window(), UM_TRAYNOTIFY, 0, WM_LBUTTONUP);
  EXPECT_TRUE(IsWindowVisible(window()));
  EXPECT_FALSE(chat_->in_tray());
  EXPECT_TRUE(PumpUntil([&] { return GetActiveWindow() == window(); }, 3000));
  // The pause lets a flash already under way finish. After it, the icon must stay on the tray
  // picture for 1.5 s without changing.
  PumpFor(1300);
  bool steady = PumpUntil([&] { return chat_->tray_icon().hIcon != chat_->tray_picture(); }, 1500) == false;
  EXPECT_TRUE(steady) << "the icon still flashes";
}

TEST_F(ServiceWindowTest, MessagesReachTheMainPageUnchangedWithTheWindowState) {
  OpenChat();
  // The chat page reports through the script bridge, quotes and all.
  chat_->RunScript(
      "TalvoJsBridge.chatStatus('chatting');"
      "TalvoJsBridge.chatStaffInfo('{\"staffNickName\":\"Li\"}');"
      "TalvoJsBridge.newMsg('it\\'s a \\\\ test \"quoted\" </script>\\n第二行');");
  EXPECT_TRUE(WaitForReport(Joined({"newmsg", "newMsg", "it's a \\ test \"quoted\" </script>\n第二行", "number:1",
                                    "{\"staffNickName\":\"Li\"}", "chatting", "string:0"})));
  EXPECT_EQ(chat_->staff_nick_name(), L"Li");

  // The quote and script text must reach the page as plain message text, exactly as it was sent.
  NewMessage(UM_NEWSYSMSG, L"客服已接入');alert('x");
  EXPECT_TRUE(WaitForReport(Joined({"newmsg", "newSysMsg", "客服已接入');alert('x", "number:1",
                                    "{\"staffNickName\":\"Li\"}", "chatting", "string:0"})));

  // Minimised: the third value is 0.
  Click(window(), chat_->Control(L"minbtn"));
  ASSERT_TRUE(PumpUntil([&] { return IsIconic(window()) != FALSE; }, 5000));
  EXPECT_TRUE(chat_->minimised());
  EXPECT_EQ(chat_->client()->minimised(), 1);
  NewMessage(UM_NEWMSG, L"minimised");
  EXPECT_TRUE(WaitForReport(Joined({"newmsg", "newMsg", "minimised", "number:0", "{\"staffNickName\":\"Li\"}",
                                    "chatting", "string:0"})));

  // After the chat closed, messages are dropped.
  chat_->CloseChat();
  NewMessage(UM_NEWMSG, L"too late");
  PumpFor(1000);
  // A prefix test finds any newmsg report that slipped through after CloseChat.
  for (const std::string& report : TakeReports()) EXPECT_EQ(report.rfind("newmsg", 0), std::string::npos) << report;
}

TEST_F(ServiceWindowTest, TheMainPageHearsOfFocusChanges) {
  OpenChat();
  SetForegroundWindow(main_window_);
  EXPECT_TRUE(WaitForReport(Joined({"focus", "0"})));
  SetForegroundWindow(window());
  EXPECT_TRUE(WaitForReport(Joined({"focus", "1"})));
}

TEST_F(ServiceWindowTest, StaffNickNameDuringAChatBecomesTheTrayTip) {
  const std::wstring fallback = language::Text("20016");
  const struct {
    const wchar_t* status;
    const char* json;
    const wchar_t* tip;
    bool stored;  // the staff info is kept
  } cases[] = {
      {L"chatting", R"({"staffNickName":"Li"})", L"Li", true},
      {L"chatting", R"({"STAFFNICKNAME":"小王","staffId":7})", L"小王", true},
      {L"robot", " \t\r\n{\"staffnickname\":\"Bot\"}", L"Bot", true},
      {L"waiting", R"({"staffNickName":"Li"})", nullptr, true},
      {L"chatting", R"({"staffName":"Li"})", nullptr, true},
      {L"chatting", R"({"staffNickName":7})", nullptr, true},
      {L"chatting", "staffNickName=Li", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // Each case uses its own window, created without a browser. Its messages are handled without
    // any page, and its tray icon is removed at the end of the case.
    ServiceWindow chat;
    ASSERT_TRUE(chat.CreateFrame());
    SendOwned(chat.GetHWND(), UM_CHATSTATUS, 0, TextBuffer::Make(c.status, kChatStatusCapacity));
    SendOwned(chat.GetHWND(), UM_CHATSTAFFINFO, 0, NarrowTextBuffer::Make(c.json, kStaffInfoCapacity));
    // The JSON is kept as wide text whenever it parses, even without a usable nickname. Text that
    // is not JSON clears the stored info.
    EXPECT_EQ(chat.staff_info(), c.stored ? text::Utf8ToWide(c.json) : L"");
    chat.HideToTray();
    // The nickname becomes the tip only in a chatting or robot status and only as a string value.
    // Its key is matched without regard to case, and leading whitespace is allowed. Every other
    // case falls back to the default tip.
    EXPECT_EQ(std::wstring(chat.tray_icon().szTip), c.tip ? c.tip : fallback.c_str());
    // Learnt while in the tray: the tip changes there and then.
    if (!c.tip) {
      SendOwned(chat.GetHWND(), UM_CHATSTATUS, 0, TextBuffer::Make(L"chatting", kChatStatusCapacity));
      SendOwned(chat.GetHWND(), UM_CHATSTAFFINFO, 0, NarrowTextBuffer::Make(R"({"staffNickName":"Zoe"})", 512));
      EXPECT_EQ(std::wstring(chat.tray_icon().szTip), L"Zoe");
    }
    chat.RemoveTrayIcon();
  }
}

TEST_F(ServiceWindowTest, TrayMenuEndsTheChatThroughThePage) {
  OpenChat();
  SetStatus(L"chatting");
  Click(window(), chat_->Control(L"btnclose"));
  ASSERT_TRUE(chat_->in_tray());
  // The menu opens at the cursor's x, with its top 42 pixels above the cursor's y.
  SetCursorPos(600, 500);
  SendMessageW(window(), UM_TRAYNOTIFY, 0, WM_RBUTTONDOWN);
  DuiLib::CMenuWnd* menu = chat_->tray_menu();
  ASSERT_NE(menu, nullptr);
  DuiLib::CMenuElementUI* item = menu->FindMenuItem(L"menu_exit");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->GetText().str(), language::Text("10020"));
  RECT at = WindowRectOf(menu->GetHWND());
  EXPECT_EQ(at.left, 600);
  EXPECT_EQ(at.top, 500 - 42);
  Shot(L"service-tray-menu");

  PostMessageW(window(), WM_MENUCLICK, reinterpret_cast<WPARAM>(new DuiLib::CDuiString(L"menu_exit")), 0);
  // Exit does not close the window itself. It asks the page to end the chat and brings the window
  // back to the foreground.
  EXPECT_TRUE(WaitForReport("closeChat"));
  EXPECT_TRUE(IsWindowVisible(window()));
  EXPECT_EQ(GetForegroundWindow(), window());
}

TEST_F(ServiceWindowTest, PasteGivesTheChatTheFocusAndPastesAfterSavingTheScreenshot) {
  OpenChat();
  chat_->RunScript("document.getElementById('box').focus();");
  SetForegroundWindow(window());
  ASSERT_TRUE(OpenClipboard(window()));
  EmptyClipboard();
  const wchar_t kText[] = L"截图 1";
  // sizeof includes the terminating null. After SetClipboardData the system owns the block, so it
  // is not freed here.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof kText);
  memcpy(GlobalLock(block), kText, sizeof kText);
  GlobalUnlock(block);
  SetClipboardData(CF_UNICODETEXT, block);
  CloseClipboard();

  SetFocus(window());
  SendMessageW(window(), UM_SERVICEPASTE, 0, 0);
  HWND view = chat_->client()->GetBrowser()->GetHost()->GetWindowHandle();
  // wParam 0 only moves the focus to the browser's own window and sends nothing to the page.
  EXPECT_EQ(GetFocus(), view);
  PumpFor(500);
  EXPECT_TRUE(TakeReports().empty()) << "wParam 0 only focuses";

  SendMessageW(window(), UM_SERVICEPASTE, 1, 0);
  // With wParam 1 the screenshot is saved first, and then the clipboard text is pasted into the
  // focused box on the page.
  EXPECT_TRUE(WaitForReport("saveScreenShot"));
  EXPECT_TRUE(WaitForReport(Joined({"typed", "截图 1"})));
}

}  // namespace
