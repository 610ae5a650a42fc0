// The main window with real windows and the scripted browser engine: the
// log-in and main-page layouts, the close button and the close command on
// both pages, the tray menus, presence pictures, flashing, and a page's
// notification answered through a balloon click.
#include <gtest/gtest.h>

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cmath>
#include <atomic>
#include <thread>

#include "UIlib.h"
#include "app/config.h"
#include "app/language.h"
#include "app/owned_message.h"
#include "app/paths.h"
#include "bridge/tests/page_support.h"
#include "cef_engine/scripted_engine.h"
#include "cef_testing/test_app.h"
#include "mainwnd/main_frame.h"
#include "support/pictures.h"

CEF_TEST_APP(&page::MakeApp);

namespace {

using page::Fn;
using page::Int;
using page::Str;

// The frame of the tests: everything but the end of the process.
class TestFrame : public CMainFrame {
 protected:
  // Goes straight to DuiLib's WindowImplBase handler and bypasses CMainFrame's own OnFinalMessage,
  // so destroying the window leaves the test process running and TearDown can delete the frame
  // itself.
  void OnFinalMessage(HWND hWnd) override { DuiLib::WindowImplBase::OnFinalMessage(hWnd); }
};

// Saves the screen when TALVO_SHOT_DIR names a folder (for looking at the
// windows; no test depends on it).
void Shot(const wchar_t* name) {
  // With a null buffer and size 0 the call returns 0 only when the variable is unset, so without
  // the variable the function does nothing.
  if (!GetEnvironmentVariableW(L"TALVO_SHOT_DIR", nullptr, 0)) return;
  // The predicate is never true, so this only pumps messages until the limit of 300 runs out,
  // letting the windows paint before the screen is saved.
  scripted::PumpUntil([] { return false; }, 300);
  testing_support::SaveScreenWhenAsked(name);
}

// Answers the next message box with the caption by pressing button.
class MessageBoxAnswer {
 public:
  // Create the answer before the call that shows the box. A message box is modal and blocks the
  // test thread until it is dismissed, so only this worker can press its button.
  MessageBoxAnswer(std::wstring caption, int button) {
    worker_ = std::thread([this, caption, button] {
      // Polls every 20 ms for at most 1000 tries, about 20 seconds, for a dialog of the standard
      // class #32770 with exactly this caption; stop_ ends the search early.
      for (int i = 0; i < 1000 && !stop_; ++i) {
        if (HWND box = FindWindowW(L"#32770", caption.c_str())) {
          seen_ = true;
          // A WM_COMMAND carrying the button's id, such as IDOK or IDCANCEL, closes the box as if
          // that button had been pressed.
          PostMessageW(box, WM_COMMAND, button, 0);
          return;
        }
        Sleep(20);
      }
    });
  }
  // Joining here keeps the worker from outliving the caption string and the object it writes to.
  ~MessageBoxAnswer() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
  }
  // Joins before reading seen_, so the plain bool is read only after the worker's write has
  // finished. Called after the blocking call returns, the worker has already found the box.
  bool seen() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
    return seen_;
  }

 private:
  std::thread worker_;
  std::atomic<bool> stop_{false};
  bool seen_ = false;
};

// Removes a pending WM_QUIT, so each check sees only quits posted since the last one. TearDown
// also calls it to discard a quit the test left behind.
bool QuitPosted() {
  MSG msg;
  return PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
}

class MainFrameTest : public ::testing::Test {
 protected:
  // Starts GDI+ once for the whole suite and gives DuiLib the module to load its resources from,
  // before any frame is created.
  static void SetUpTestSuite() {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&gdiplus_, &input, nullptr);
    DuiLib::CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
  }

  void SetUp() override {
    // The first test expects the browser to open this address with "zh" appended after
    // "language=".
    config::Set(config::kLoginUrl, L"https://console.test/login-page/login.html?language=");
    Open();
  }

  void Open() {
    frame_ = new TestFrame();
    // Registers the frame as the instance CMainFrame's static accessors return; TearDown clears it
    // after the frame is deleted.
    CMainFrame::SetInstance(frame_);
    frame_->Create(nullptr, L"Talvo", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, WS_EX_ACCEPTFILES,
                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
    ASSERT_TRUE(frame_->GetHWND());
    frame_->CenterWindow();
    frame_->ShowWindow(true, true);
    // The tray icon as start-up adds it.
    NOTIFYICONDATAW& tray = frame_->TrayIconData();
    // Starts from a zeroed struct so no field left from an earlier test reaches Shell_NotifyIconW.
    // The tests later re-add this same data with NIM_ADD after a quit removed the icon.
    tray = NOTIFYICONDATAW{};
    tray.cbSize = sizeof tray;
    tray.hWnd = frame_->GetHWND();
    tray.uID = 1;
    tray.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO | NIF_SHOWTIP;
    tray.uCallbackMessage = UM_TRAYNOTIFY;
    tray.hIcon = frame_->StatusPicture(1);
    // Copies at most 128 characters, the size of szTip, and always leaves the tip terminated.
    lstrcpynW(tray.szTip, language::Text("10002").c_str(), 128);
    Shell_NotifyIconW(NIM_ADD, &tray);
  }

  void TearDown() override {
    // Closes a tray menu a test may have left open before the frame it belongs to goes away.
    DuiLib::CMenuWnd::DestroyMenu();
    if (auto client = CMainFrame::MainClient()) {
      // The browser window is a child of the frame, so it is force-closed and the test waits until
      // the client reports no browser before the frame window is destroyed.
      if (auto browser = client->GetBrowser()) browser->GetHost()->CloseBrowser(true);
      scripted::PumpUntil([&] { return client->GetBrowser() == nullptr; });
    }
    Shell_NotifyIconW(NIM_DELETE, &frame_->TrayIconData());
    DestroyWindow(frame_->GetHWND());
    delete frame_;
    CMainFrame::SetInstance(nullptr);
    scripted::PumpPending();
    QuitPosted();
    // Removes the settings file so values written by one test, such as config::Set in SetUp, do
    // not carry into the next.
    DeleteFileW(config::File().c_str());
  }

  HWND window() const { return frame_->GetHWND(); }
  DuiLib::CControlUI* Control(const wchar_t* name) { return frame_->GetPaintManager()->FindControl(name); }
  bool Visible(const wchar_t* name) { return Control(name) && Control(name)->IsVisible(); }
  // NIM_MODIFY succeeds only for an icon that is present, so this tests whether the icon exists
  // without adding one.
  bool TrayIconExists() { return Shell_NotifyIconW(NIM_MODIFY, &frame_->TrayIconData()) != FALSE; }

  // Waits for the browser that timer 103 asks for.
  CefRefPtr<CefBrowser> Browser() {
    // Returns null if the limit of PumpUntil passes before the client and its browser exist;
    // callers assert on the result.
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
    // Reaching the main page is not enough; the test also waits until the frame reports logged_in
    // and the window is maximised, which happen while messages are pumped.
    scripted::PumpUntil([&] { return frame_->logged_in() && IsZoomed(window()); });
    scripted::PumpPending();
  }

  void Click(const wchar_t* name) {
    DuiLib::CControlUI* c = Control(name);
    ASSERT_NE(c, nullptr) << name;
    RECT rc = c->GetPos();
    // Aims at the centre of the control's client rectangle; for example a rectangle
    // (10,20)-(50,40) gives the point (30,30).
    LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    // Moving first puts the pointer over the control, as a real click would, before the button
    // goes down and up at the same point.
    SendMessageW(window(), WM_MOUSEMOVE, 0, at);
    SendMessageW(window(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(window(), WM_LBUTTONUP, 0, at);
  }

  // Alt+F4 as the keyboard delivers it: the system turns it into a posted
  // close command, handled here like the message loop would.
  void PressAltF4() {
    // Bit 29 of lParam says Alt is held, bits 16 to 23 carry the key's scan code, and the low word
    // is a repeat count of 1.
    SendMessageW(window(), WM_SYSKEYDOWN, VK_F4, (1 << 29) | (0x3E << 16) | 1);
    MSG msg;
    while (PeekMessageW(&msg, window(), 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }

  // Returns only the scripts run since the last call and then clears the record. Tests call it
  // once to throw away earlier scripts before the step they check.
  std::vector<std::wstring> Scripts() {
    std::vector<std::wstring> scripts;
    for (const auto& c : scripted::Commands(Browser()))
      if (c.kind == scripted::Command::kExecuteJavaScript) scripts.push_back(c.text);
    scripted::ClearCommands(Browser());
    return scripts;
  }

  static ULONG_PTR gdiplus_;
  TestFrame* frame_ = nullptr;
};
ULONG_PTR MainFrameTest::gdiplus_ = 0;

RECT Rect(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  return r;
}

TEST_F(MainFrameTest, StartsInTheLogInLayoutAndCreatesItsBrowserHidden) {
  RECT r = Rect(window());
  // The log-in layout is 330 by 500 at the default screen scale; the next test checks the same
  // window at 150 percent.
  EXPECT_EQ(r.right - r.left, 330);
  EXPECT_EQ(r.bottom - r.top, 500);
  for (const wchar_t* name : {L"minbtn", L"btnclose"}) EXPECT_TRUE(Visible(name)) << name;
  for (const wchar_t* name : {L"topbtn", L"btnmax", L"btnrestore", L"titletext"}) EXPECT_FALSE(Visible(name)) << name;
  auto* tab = static_cast<DuiLib::CTabLayoutUI*>(Control(L"webtab"));
  EXPECT_EQ(tab->GetCurSel(), 0);
  Shot(L"mainframe-login-loading");

  // One second later: the browser, a hidden child over the whole tab area.
  CefRefPtr<CefBrowser> browser = Browser();
  ASSERT_TRUE(browser);
  scripted::BrowserInfo info = scripted::Info(browser);
  EXPECT_EQ(info.url, L"https://console.test/login-page/login.html?language=zh");
  EXPECT_EQ(info.parent, window());
  // Child, clip siblings and children, tab stop; made visible once placed.
  EXPECT_EQ(info.style & ~WS_VISIBLE, 0x46010000u);
  HWND view = browser->GetHost()->GetWindowHandle();
  EXPECT_FALSE(IsWindowVisible(view));
  RECT tab_area = tab->GetPos();
  RECT placed = Rect(view);
  // Turns the two corner points from screen coordinates into the frame's client coordinates, which
  // is where DuiLib's GetPos measures the tab area.
  MapWindowPoints(HWND_DESKTOP, window(), reinterpret_cast<POINT*>(&placed), 2);
  EXPECT_TRUE(EqualRect(&placed, &tab_area));

  // The first finished load shows the page in the browser area.
  scripted::LoadPage(browser, L"https://console.test/login-page/login.html?language=zh");
  scripted::PumpPending();
  EXPECT_EQ(tab->GetCurSel(), 1);
  EXPECT_TRUE(IsWindowVisible(view));
  RECT area = Control(L"BrowserClientLayout")->GetPos();
  placed = Rect(view);
  MapWindowPoints(HWND_DESKTOP, window(), reinterpret_cast<POINT*>(&placed), 2);
  EXPECT_TRUE(EqualRect(&placed, &area));
  EXPECT_FALSE(Visible(L"titletext"));
  Shot(L"mainframe-login");
}

TEST_F(MainFrameTest, TheLogInLayoutIsScaledWithTheScreen) {
  TearDown();
  // 144 DPI is 150 percent, so 330 by 500 becomes 495 by 750.
  DuiLib::CPaintManagerUI::SetScreenDpi(144);
  Open();
  // Set back to 0 right after Open, so only this window is built at 144 DPI.
  DuiLib::CPaintManagerUI::SetScreenDpi(0);
  RECT r = Rect(window());
  EXPECT_EQ(r.right - r.left, 495);
  EXPECT_EQ(r.bottom - r.top, 750);
  // Centred horizontally, with integer halves: on a 1920-wide screen the left edge is 960 - 247 =
  // 713.
  EXPECT_EQ(r.left, GetSystemMetrics(SM_CXSCREEN) / 2 - 495 / 2);
  EXPECT_EQ(Control(L"titletext")->GetFixedWidth(), 90);
  EXPECT_EQ(Control(L"titletext1")->GetFixedWidth(), 15);
}

TEST_F(MainFrameTest, OnTheLogInPageCloseEndsAtOnceAndTheCloseCommandAsksFirst) {
  LoadLoginPage();
  // Alt+F4: a question; Cancel keeps everything.
  {
    MessageBoxAnswer cancel(language::Text("10004"), IDCANCEL);
    // PressAltF4 returns only after the worker has pressed Cancel on the question.
    PressAltF4();
    EXPECT_TRUE(cancel.seen());
  }
  EXPECT_FALSE(QuitPosted());
  EXPECT_TRUE(TrayIconExists());
  EXPECT_TRUE(IsWindow(window()));
  {
    MessageBoxAnswer ok(language::Text("10004"), IDOK);
    SendMessageW(window(), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(ok.seen());
  }
  // OK on the question posts the quit and removes the tray icon; the window itself stays, because
  // no message loop ends on the quit here.
  EXPECT_TRUE(QuitPosted());
  EXPECT_FALSE(TrayIconExists());

  // The close button: no question.
  Shell_NotifyIconW(NIM_ADD, &frame_->TrayIconData());
  Click(L"btnclose");
  EXPECT_TRUE(QuitPosted());
  EXPECT_FALSE(TrayIconExists());

  // A double click on the caption neither maximises nor restores.
  SendMessageW(window(), WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
  EXPECT_FALSE(IsZoomed(window()));
}

// While the first page is still loading, the window behaves as on the
// log-in page: the user can always quit.
TEST_F(MainFrameTest, BeforeTheFirstPageHasLoadedTheWindowCanBeQuit) {
  ASSERT_TRUE(Browser());
  ASSERT_FALSE(CMainFrame::MainClient()->has_loaded());
  // Clears any scripts recorded so far, so the final check sees only what closing produced.
  Scripts();
  Click(L"btnclose");
  EXPECT_TRUE(QuitPosted());
  EXPECT_FALSE(TrayIconExists());
  // Quitting from the close button before the first load does not hide the window; only the quit
  // is posted.
  EXPECT_TRUE(IsWindowVisible(window()));

  // The close command (Alt+F4) asks, and OK quits.
  Shell_NotifyIconW(NIM_ADD, &frame_->TrayIconData());
  {
    MessageBoxAnswer ok(language::Text("10004"), IDOK);
    SendMessageW(window(), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(ok.seen());
  }
  EXPECT_TRUE(QuitPosted());
  EXPECT_FALSE(TrayIconExists());
  EXPECT_TRUE(Scripts().empty());  // no callExit into a page that does not exist
}

TEST_F(MainFrameTest, TheMainPageTakesTheMainLayoutMaximised) {
  LoadMainPage();
  EXPECT_TRUE(frame_->logged_in());
  EXPECT_TRUE(IsZoomed(window()));
  // maximised() reads 1 while zoomed and 0 after a restore, as the caption-button checks below
  // show.
  EXPECT_EQ(frame_->maximised(), 1);
  WINDOWPLACEMENT placement = {sizeof placement};
  GetWindowPlacement(window(), &placement);
  const RECT& normal = placement.rcNormalPosition;
  // The size the window returns to on restore, 1200 by 680, taken from the placement rather than
  // from the maximised rectangle.
  EXPECT_EQ(normal.right - normal.left, 1200);
  EXPECT_EQ(normal.bottom - normal.top, 680);
  for (const wchar_t* name : {L"titletext", L"titletext1", L"topbtn", L"btnrestore", L"minbtn", L"btnclose"})
    EXPECT_TRUE(Visible(name)) << name;
  EXPECT_FALSE(Visible(L"btnmax"));
  RECT inset = static_cast<DuiLib::CContainerUI*>(Control(L"mainlayout"))->GetInset();
  // No right inset while maximised.
  EXPECT_EQ(inset.right, 0);
  EXPECT_EQ(frame_->balloons().balloons().size(), 10u);
  Shot(L"mainframe-main");

  // Restore and maximise with the caption buttons.
  Click(L"btnrestore");
  EXPECT_FALSE(IsZoomed(window()));
  EXPECT_TRUE(Visible(L"btnmax"));
  EXPECT_EQ(frame_->maximised(), 0);
  Click(L"btnmax");
  EXPECT_TRUE(IsZoomed(window()));
  EXPECT_EQ(frame_->maximised(), 1);
}

TEST_F(MainFrameTest, OnTheMainPageCloseHidesToTheTrayAndTheCloseCommandAsksThePage) {
  LoadMainPage();
  Scripts();
  Click(L"btnclose");
  EXPECT_FALSE(IsWindowVisible(window()));
  EXPECT_FALSE(frame_->shown());
  // minimised() on the client reads 1 once the window is hidden to the tray.
  EXPECT_EQ(CMainFrame::MainClient()->minimised(), 1);
  EXPECT_FALSE(QuitPosted());
  EXPECT_TRUE(TrayIconExists());

  // Alt+F4 (the close command) while hidden: shown again, maximised, and the page decides.
  PressAltF4();
  EXPECT_TRUE(IsWindowVisible(window()));
  EXPECT_TRUE(IsZoomed(window()));
  EXPECT_TRUE(frame_->shown());
  // The page gets exactly one script, so closing here is left to the page and no quit is posted.
  EXPECT_EQ(Scripts(), std::vector<std::wstring>{L"talvo.callExit()"});
  EXPECT_FALSE(QuitPosted());

  // A left click on the tray icon brings a hidden window back.
  Click(L"btnclose");
  // wParam 1 is the icon's uID set in Open, and lParam carries the mouse message.
  SendMessageW(window(), UM_TRAYNOTIFY, 1, WM_LBUTTONUP);
  EXPECT_TRUE(IsWindowVisible(window()));
  EXPECT_TRUE(IsZoomed(window()));
}

TEST_F(MainFrameTest, PageAsksForTitleTipLanguageAndTopmost) {
  LoadMainPage();
  // The page's tooltip becomes the window title and the tray tip.
  SendOwned(window(), UM_SETTOOLTIP, 0, TextBuffer::Make(L"Talvo - 3 条新消息", kTooltipCapacity));
  wchar_t title[64];
  GetWindowTextW(window(), title, 64);
  EXPECT_STREQ(title, L"Talvo - 3 条新消息");
  EXPECT_STREQ(frame_->TrayIconData().szTip, L"Talvo - 3 条新消息");

  // A new language: tooltips and tray tip follow.
  language::LanguageTable::Instance().SetLanguage("4");
  // Tooltips and tray tip change only when this message arrives, not when the table changes
  // language.
  SendMessageW(window(), UM_LANGUAGECHANGED, 0, 0);
  EXPECT_EQ(std::wstring(frame_->TrayIconData().szTip), language::Text("10002"));
  EXPECT_EQ(Control(L"btnclose")->GetToolTip().str(), language::Text("10027"));
  EXPECT_EQ(Control(L"minbtn")->GetToolTip().str(), language::Text("10025"));
  language::LanguageTable::Instance().SetLanguage("2");
  // After switching the table back to "2" without sending the message, the button still holds the
  // language-"4" text, which differs from the language-"2" text.
  EXPECT_NE(language::Text("10027"), Control(L"btnclose")->GetToolTip().str());

  // Topmost from the page only while the user pinned the window.
  auto topmost = [&] { return (GetWindowLongW(window(), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };
  // lParam 1 asks for topmost, but while the window is not pinned the request leaves the style
  // unchanged.
  SendMessageW(window(), UM_SETTOPMOST, 0, 1);
  EXPECT_FALSE(topmost());
  Click(L"topbtn");
  EXPECT_TRUE(frame_->pinned());
  EXPECT_TRUE(topmost());
  EXPECT_EQ(Control(L"topbtn")->GetToolTip().str(), language::Text("10008"));
  // lParam 0 drops topmost even while pinned, and the pin itself stays.
  SendMessageW(window(), UM_SETTOPMOST, 0, 0);
  EXPECT_FALSE(topmost());
  EXPECT_TRUE(frame_->pinned());
  Click(L"topbtn");
  EXPECT_FALSE(frame_->pinned());
  EXPECT_EQ(Control(L"topbtn")->GetToolTip().str(), language::Text("10009"));
}

// Opens the tray menu with the cursor at cursor; returns its window rectangle.
RECT OpenMenu(CMainFrame* frame, POINT cursor) {
  // The menu opens at the cursor, so the cursor is placed first.
  SetCursorPos(cursor.x, cursor.y);
  SendMessageW(frame->GetHWND(), UM_TRAYNOTIFY, 1, WM_RBUTTONDOWN);
  scripted::PumpPending();
  DuiLib::CMenuWnd* menu = frame->tray_menu();
  // Returns an empty rectangle when no menu opened; the callers assert on tray_menu() separately.
  return menu ? Rect(menu->GetHWND()) : RECT{};
}

TEST_F(MainFrameTest, TrayMenuBeforeAndAfterLogIn) {
  LoadLoginPage();
  RECT r = OpenMenu(frame_, POINT{1500, 900});
  ASSERT_TRUE(frame_->tray_menu());
  EXPECT_EQ(r.left, 1500);
  // Before log-in the menu opens 62 pixels above the cursor; after log-in it is 240, a taller menu
  // with more items.
  EXPECT_EQ(r.top, 900 - 62);
  DuiLib::CMenuWnd* menu = frame_->tray_menu();
  EXPECT_EQ(menu->FindMenuItem(L"menu_about")->GetText().str(), language::Text("10021"));
  EXPECT_EQ(menu->FindMenuItem(L"menu_exit")->GetText().str(), language::Text("10020"));
  EXPECT_EQ(menu->FindMenuItem(L"menu_online"), nullptr);
  Shot(L"tray-menu-nologin");
  // A left click on the icon closes the menu.
  SendMessageW(window(), UM_TRAYNOTIFY, 1, WM_LBUTTONUP);
  scripted::PumpPending();
  EXPECT_EQ(frame_->tray_menu(), nullptr);

  scripted::LoadPage(Browser(), L"https://console.test/main.html");
  scripted::PumpUntil([&] { return frame_->logged_in(); });
  r = OpenMenu(frame_, POINT{1500, 900});
  ASSERT_TRUE(frame_->tray_menu());
  // For example, with the cursor at y 900 the menu's top lands at 660.
  EXPECT_EQ(r.top, 900 - 240);
  menu = frame_->tray_menu();
  struct {
    const wchar_t* item;
    const char* text;
  } texts[] = {{L"menu_online", "10014"}, {L"menu_busy", "10015"},   {L"menu_offline", "10016"},
               {L"menu_hide", "10017"},   {L"menu_option", "10018"}, {L"menu_lock", "10019"},
               {L"menu_about", "10021"},  {L"menu_exit", "10020"}};
  for (const auto& t : texts) EXPECT_EQ(menu->FindMenuItem(t.item)->GetText().str(), language::Text(t.text)) << t.item;
  Shot(L"tray-menu");

  // A taskbar at the bottom (the cursor below the work area): 20 higher.
  RECT work, smaller;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  smaller = work;
  smaller.bottom = work.bottom - 40;
  // Shrinks the work area by 40 pixels and puts the cursor 20 below its new bottom, as over a
  // taskbar.
  SystemParametersInfoW(SPI_SETWORKAREA, 0, &smaller, 0);
  r = OpenMenu(frame_, POINT{1500, smaller.bottom + 20});
  // Restored right after the menu opens, so the system setting is not left changed when a check
  // fails.
  SystemParametersInfoW(SPI_SETWORKAREA, 0, &work, 0);
  // With a work-area bottom at 1000 the cursor is at 1020 and the top at 760, 260 above it: the
  // 240 offset plus 20.
  EXPECT_EQ(r.top, smaller.bottom + 20 - 260);

  // Menu commands reach the page; the lock item follows the pin.
  Scripts();
  struct {
    const wchar_t* item;
    const wchar_t* script;
  } commands[] = {{L"menu_online", L"talvo.setStaffStatus(1);"},
                  {L"menu_busy", L"talvo.setStaffStatus(2);"},
                  {L"menu_offline", L"talvo.setStaffStatus(3);"},
                  {L"menu_hide", L"talvo.setStaffStatus(4);"},
                  {L"menu_option", L"talvo.openTalvoPage('staffSetting');"},
                  {L"menu_exit", L"try{talvo.callExit();}catch(e){talvo.exit();}"}};
  for (const auto& c : commands) {
    // Delivers each item's name as a heap-allocated DuiLib string, as a click on the menu item
    // would.
    SendMessageW(window(), WM_MENUCLICK, reinterpret_cast<WPARAM>(new DuiLib::CDuiString(c.item)), 0);
    EXPECT_EQ(Scripts(), std::vector<std::wstring>{c.script}) << c.item;
  }
  SendMessageW(window(), WM_MENUCLICK, reinterpret_cast<WPARAM>(new DuiLib::CDuiString(L"menu_lock")), 0);
  EXPECT_TRUE(frame_->pinned());
  EXPECT_TRUE(GetWindowLongW(window(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  OpenMenu(frame_, POINT{1500, 900});
  // Once pinned, the lock item shows text "10029".
  EXPECT_EQ(frame_->tray_menu()->FindMenuItem(L"menu_lock")->GetText().str(), language::Text("10029"));
}

// The pixels of an icon, for comparing pictures rather than handles.
std::vector<DWORD> Pixels(HICON icon) {
  ICONINFO info = {};
  // Returns an empty vector for a null icon or one GetIconInfo rejects, so two missing pictures
  // compare equal.
  if (!icon || !GetIconInfo(icon, &info)) return {};
  BITMAP bm = {};
  GetObjectW(info.hbmColor, sizeof bm, &bm);
  std::vector<DWORD> pixels(static_cast<size_t>(bm.bmWidth) * bm.bmHeight);
  BITMAPINFO bi = {};
  // A negative height asks for top-down rows and 32 bits gives one DWORD per pixel, matching the
  // vector's width times height.
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), bm.bmWidth, -bm.bmHeight, 1, 32, BI_RGB};
  HDC dc = GetDC(nullptr);
  GetDIBits(dc, info.hbmColor, 0, bm.bmHeight, pixels.data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  // GetIconInfo creates these bitmaps for the caller, so both are deleted here.
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return pixels;
}

TEST_F(MainFrameTest, PresencePicturesFollowTheStaffState) {
  // Each call loads a fresh icon at the small-icon size. Handles from separate loads differ even
  // for the same picture, so pictures are compared by their pixels.
  auto picture = [](int resource) {
    int size = GetSystemMetrics(SM_CXSMICON);
    return Pixels(static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resource), IMAGE_ICON, size, size, 0)));
  };
  struct {
    int state;
    int resource;
  } cases[] = {{1, 146}, {2, 142}, {3, 144}, {4, 143}, {5, 147}, {9, 146}};
  for (const auto& c : cases) {
    SendMessageW(window(), UM_SETSTAFFSTATE, 0, c.state);
    EXPECT_EQ(Pixels(frame_->TrayIconData().hIcon), picture(c.resource)) << c.state;
    EXPECT_EQ(frame_->current_status_picture(), frame_->TrayIconData().hIcon);
  }
  // Guards the checks above: if these two pictures were equal, the comparisons could pass without
  // telling states apart.
  EXPECT_NE(picture(146), picture(142));
}

TEST_F(MainFrameTest, FlashingRunsUntilTheShownWindowIsActive) {
  LoadMainPage();
  SendMessageW(window(), UM_SETSTAFFSTATE, 0, 2);
  // Records the busy picture, which the blinking must restore.
  HICON busy = frame_->current_status_picture();
  // Hidden to the tray, a notification arrives.
  Click(L"btnclose");
  auto request = std::make_unique<BalloonRequest>();
  request->id = 1;
  request->kindName = L"notify";
  request->title = L"新消息";
  PostOwned(window(), UM_SHOWBALLOON, std::move(request));
  // It blinks: the picture goes and comes back.
  ASSERT_TRUE(scripted::PumpUntil([&] { return !frame_->flash_idle() && frame_->TrayIconData().hIcon == nullptr; }));
  ASSERT_TRUE(scripted::PumpUntil([&] { return frame_->TrayIconData().hIcon == busy; }));
  EXPECT_FALSE(frame_->flash_idle());
  Shot(L"flashing");
  // Brought back and active: the next tick stops it with the picture shown.
  SendMessageW(window(), UM_OPENMAINWND, 0, 0);
  SetActiveWindow(window());
  // Flashing stops on a later tick once the window is shown and active, leaving the busy picture
  // in the tray.
  ASSERT_TRUE(scripted::PumpUntil([&] { return frame_->flash_idle(); }));
  EXPECT_EQ(frame_->TrayIconData().hIcon, busy);
  EXPECT_TRUE(frame_->tray_phase());
}

TEST_F(MainFrameTest, APageNotificationIsAnsweredThroughItsBalloon) {
  LoadMainPage();
  CefRefPtr<CefBrowser> browser = Browser();
  page::Call(browser, "notify", {Str("新访客"), Str("来自上海的访客正在浏览"), Str("pc.png"), Int(0), Int(3),
                                 Fn("clicked"), Fn("closed")});
  page::Call(browser, "confirm", {Str("转接请求"), Str("客服小王请求转接会话"), Str(""), Int(0), Fn("body"),
                                  page::List({Str("接受"), Fn("accept")}), page::List({Str("拒绝"), Fn("refuse")})});
  page::Call(browser, "warning", {Str("网络异常"), Str("连接已断开，正在重连"), Str("warning.png"), Int(0),
                                  Fn("w"), Fn("wclosed")});
  // Waits until all three page calls have produced shown balloons; the 200 pump that follows only
  // lets them paint.
  ASSERT_TRUE(scripted::PumpUntil([&] { return frame_->balloons().shown().size() == 3; }));
  scripted::PumpUntil([] { return false; }, 200);
  Shot(L"balloons-page");

  const auto& shown = frame_->balloons().shown();
  // The first entry in shown() is taken as the notification and the second as the confirmation,
  // relying on the order in which shown() keeps them.
  int notify_id = shown.begin()->first;
  CBalloonWnd* notify = shown.begin()->second;
  CBalloonWnd* confirm = std::next(shown.begin())->second;
  auto click = [](CBalloonWnd* balloon, const wchar_t* name) {
    DuiLib::CControlUI* c = balloon->paint_manager().FindControl(name);
    RECT rc = c->GetPos();
    LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    SendMessageW(balloon->GetHWND(), WM_MOUSEMOVE, 0, at);
    SendMessageW(balloon->GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(balloon->GetHWND(), WM_LBUTTONUP, 0, at);
  };
  // The confirmation's title does nothing; its accept button answers.
  click(confirm, L"lbl_title");
  scripted::PumpPending();
  // Flushes the renderer so any callback the click triggered has reached the page before its calls
  // are read.
  scripted::FlushRenderer(browser);
  EXPECT_TRUE(page::Calls(browser).empty());
  click(confirm, L"btnaccept");
  scripted::PumpPending();
  scripted::FlushRenderer(browser);
  EXPECT_EQ(page::Calls(browser), std::vector<std::string>{"accept()"});
  // Answering the confirmation closes its balloon, so two of the three remain.
  EXPECT_EQ(frame_->balloons().shown().size(), 2u);

  // The notification's picture: the page hears it, the balloon goes.
  click(notify, L"btnpic");
  scripted::PumpPending();
  scripted::FlushRenderer(browser);
  EXPECT_EQ(page::Calls(browser), std::vector<std::string>{"clicked()"});
  EXPECT_FALSE(frame_->balloons().IsShown(notify_id));
  // Clicking the notification's picture also brings the main window back into view.
  EXPECT_TRUE(IsWindowVisible(window()));
}

}  // namespace
