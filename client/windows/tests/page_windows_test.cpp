// The link window and the page windows with real windows and the Chromium
// engine: one window per address, sizes from winConfig, the remembered place
// of the link window, the loading bar, the toolbar and the end of downloads.
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

#include "app/config.h"
#include "app/language.h"
#include "app/owned_message.h"
#include "browser/host_messages.h"
#include "include/cef_browser.h"
#include "web_fixture.h"
#include "windows/page_windows.h"

using namespace web_test;

namespace {

// Tests the page windows and the link window against real Win32 windows and real Chromium
// browsers. A fresh PageWindows is built for each test, and every address is opened through a
// PageWindowRequest that carries its URL, toolbar flag and winConfig JSON. Because browsers are
// created and load asynchronously, each check pumps the message loop with PumpUntil or PumpFor
// until the window settles. Find and page_count show the address map, and TearDown frees the
// windows before it removes the config file.
PageWindowRequest Request(const std::string& path, const std::string& win_config, int toolbar = 1) {
  PageWindowRequest request;
  request.address = WideUrl(path);
  request.needToolbar = toolbar;
  request.winConfig = win_config;
  return request;
}

// Waits until a browser exists, has stopped loading and shows the given URL in its main frame. The
// null checks matter because GetBrowser is empty until Chromium has finished creating the browser.
bool PageShown(CPopuWnd* window, const std::string& path) {
  return PumpUntil([&] {
    CefRefPtr<CefBrowser> browser = window->client()->GetBrowser();
    CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr;
    return frame && !browser->IsLoading() && frame->GetURL().ToString() == Url(path);
  });
}

// Returns an empty string when the clipboard cannot be opened or holds no CF_TEXT. The bytes are
// copied while the block is locked, and the block is unlocked before the clipboard is closed.
std::string ClipboardText() {
  std::string text;
  if (!OpenClipboard(nullptr)) return text;
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    if (const char* bytes = static_cast<const char*>(GlobalLock(data))) {
      text = bytes;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

class PageWindowsTest : public WebWindowTest {
 protected:
  // The order matters: freeing the windows asks their browsers to close, the pump lets them end,
  // and only then is the config file removed. Removing it keeps a link-window place remembered in
  // one test from being read by the next.
  void TearDown() override {
    windows_.reset();
    PumpFor(300);  // the closed browsers end
    DeleteFileW(config::File().c_str());
    WebWindowTest::TearDown();
  }

  // Returns null when OpenPage refused the request, for example for an unusable winConfig, because
  // no window is then stored under the address.
  CPopuWnd* Open(const std::string& path, const std::string& win_config = R"({"width":640,"height":420})") {
    windows_->OpenPage(Request(path, win_config));
    return windows_->Find(WideUrl(path));
  }

  // gtest builds a new fixture for each test, so every test starts with an empty address map.
  std::unique_ptr<PageWindows> windows_ = std::make_unique<PageWindows>();
};

TEST_F(PageWindowsTest, OneWindowPerAddressAndASecondRequestRaisesIt) {
  CPopuWnd* first = Open("/page?one");
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(PageShown(first, "/page?one"));
  // The browser lies over its place in the layout, one pixel short each way.
  RECT layout = first->Control(L"BrowserClientLayout")->GetPos();
  HWND view = first->client()->GetBrowser()->GetHost()->GetWindowHandle();
  RECT placed = {};
  // The browser window is resized after the layout runs, so this waits up to 5 s. MapWindowPoints
  // turns the two corners of the screen rectangle into client coordinates of the frame.
  EXPECT_TRUE(PumpUntil([&] {
    placed = WindowRectOf(view);
    MapWindowPoints(nullptr, first->GetHWND(), reinterpret_cast<POINT*>(&placed), 2);
    return placed.left == layout.left && placed.top == layout.top && placed.right == layout.right - 1 &&
           placed.bottom == layout.bottom - 1;
  }, 5000)) << placed.left << "," << placed.top << "," << placed.right << "," << placed.bottom;

  CPopuWnd* second = Open("/page?two");
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(PageShown(second, "/page?two"));
  // A newly opened window takes the foreground from the earlier one.
  EXPECT_EQ(GetForegroundWindow(), second->GetHWND());
  Shot(L"page-window");

  // The same address with another size only raises the existing window. The 300x200 here is
  // ignored, as the checks below show.
  windows_->OpenPage(Request("/page?one", R"({"width":300,"height":200})"));
  PumpFor(300);
  EXPECT_EQ(windows_->page_count(), 2u);
  EXPECT_EQ(windows_->Find(WideUrl("/page?one")), first);
  EXPECT_EQ(GetForegroundWindow(), first->GetHWND());
  EXPECT_EQ(RequestsFor("/page?one"), 1) << "the raised window is not loaded again";
  EXPECT_EQ(Width(ClientRectOf(first->GetHWND())), 640) << "nor sized again";
}

// Width 0 in a case stands for the screen width. For example, a request of 5000 wide is capped to
// SM_CXSCREEN. Key order and extra keys do not matter, while non-JSON text, a JSON array and an
// empty string open nothing.
TEST_F(PageWindowsTest, WinConfigSizesTheClientAreaCappedByTheScreen) {
  const int screen_width = GetSystemMetrics(SM_CXSCREEN);
  const struct {
    const char* config;
    bool opens;
    int width, height;  // of the client area; 0 width: the screen's
  } cases[] = {
      {R"({"width":5000,"height":300})", true, 0, 300},
      {R"({"width":640,"height":420})", true, 640, 420},
      {R"({"height":420,"width":700,"title":"x"})", true, 700, 420},
      {"not json", false, 0, 0},
      {"[640,420]", false, 0, 0},
      {"", false, 0, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    // Each case gets its own path, so it opens a new window rather than raising the window of an
    // earlier case.
    std::string path = "/page?size" + std::to_string(n++);
    CPopuWnd* window = Open(path, c.config);
    if (!c.opens) {
      EXPECT_EQ(window, nullptr);
      continue;
    }
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsWindowVisible(window->GetHWND()));
    RECT client = ClientRectOf(window->GetHWND());
    EXPECT_EQ(Width(client), c.width ? c.width : screen_width);
    EXPECT_EQ(Height(client), c.height);
    ASSERT_TRUE(PageShown(window, path));
  }
  // Only the three cases that opened count. The refused configs leave nothing in the map.
  EXPECT_EQ(windows_->page_count(), 3u);
}

TEST_F(PageWindowsTest, AClosedWindowIsForgottenAlsoAfterItFollowedALink) {
  CPopuWnd* window = Open("/page?three");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(PageShown(window, "/page?three"));
  DuiLib::CControlUI* back = window->Control(L"btngoback");
  // A fresh window has no history, so the back button starts disabled.
  EXPECT_FALSE(back->IsEnabled());

  // A link of its page that opens a new window is shown in this one.
  PostOwned(window->GetHWND(), UM_OPENLINK, TextBuffer::Make(WideUrl("/page?elsewhere"), 256));
  ASSERT_TRUE(PageShown(window, "/page?elsewhere"));
  EXPECT_EQ(window->address(), WideUrl("/page?elsewhere"));
  // Back is enabled only after the history changed, and that happens asynchronously.
  EXPECT_TRUE(PumpUntil([&] { return back->IsEnabled(); }, 5000));
  Click(window->GetHWND(), back);
  ASSERT_TRUE(PageShown(window, "/page?three"));

  Click(window->GetHWND(), window->Control(L"btnclose"));
  // Closing ends the browser asynchronously, so the map entry disappears only after some pumping.
  ASSERT_TRUE(PumpUntil([&] { return windows_->page_count() == 0; }, 10000));
  EXPECT_EQ(windows_->Find(WideUrl("/page?three")), nullptr);

  // The count is taken after the back navigation, so the check below compares it with the next
  // load instead of with a fixed number.
  const int loads = RequestsFor("/page?three");
  CPopuWnd* again = Open("/page?three");
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(PageShown(again, "/page?three"));
  EXPECT_EQ(RequestsFor("/page?three"), loads + 1) << "a new window of its own";
}

TEST_F(PageWindowsTest, TheLinkWindowComesBackAsItWasClosed) {
  windows_->OpenLink(WideUrl("/page?link1"));
  CPopuWnd* link = windows_->link_window();
  ASSERT_NE(link, nullptr);
  ASSERT_TRUE(PageShown(link, "/page?link1"));
  // Unlike page windows, the link window shows its toolbar.
  EXPECT_TRUE(link->Control(L"hor_toolbar")->IsVisible());
  RECT client = ClientRectOf(link->GetHWND());
  EXPECT_EQ(Width(client), 920);  // [set] width and height, by default
  EXPECT_EQ(Height(client), 680);

  // Closed maximised: maximised again, at the same place.
  Click(link->GetHWND(), link->Control(L"btnmax"));
  ASSERT_TRUE(IsZoomed(link->GetHWND()));
  RECT maximised = WindowRectOf(link->GetHWND());
  Click(link->GetHWND(), link->Control(L"btnclose"));
  // The link window object outlives its closed frame. The next OpenLink reuses the same object, as
  // the pointer check below shows.
  ASSERT_TRUE(PumpUntil([&] { return link->destroyed(); }, 10000));
  windows_->OpenLink(WideUrl("/page?link2"));
  EXPECT_EQ(windows_->link_window(), link);
  ASSERT_TRUE(IsWindow(link->GetHWND()));
  EXPECT_TRUE(IsZoomed(link->GetHWND()));
  RECT again = WindowRectOf(link->GetHWND());
  EXPECT_TRUE(EqualRect(&maximised, &again));
  // While the window is maximised, the restore button is the one shown.
  EXPECT_TRUE(link->Control(L"btnrestore")->IsVisible());
  ASSERT_TRUE(PageShown(link, "/page?link2"));

  // Closed in its normal state, moved and resized: back where it was.
  Click(link->GetHWND(), link->Control(L"btnrestore"));
  ASSERT_FALSE(IsZoomed(link->GetHWND()));
  // MoveWindow takes a width and a height, so the window rect becomes 100+700 by 80+500, that is
  // {100, 80, 800, 580}.
  MoveWindow(link->GetHWND(), 100, 80, 700, 500, TRUE);
  Click(link->GetHWND(), link->Control(L"btnclose"));
  ASSERT_TRUE(PumpUntil([&] { return link->destroyed(); }, 10000));
  windows_->OpenLink(WideUrl("/page?link3"));
  RECT expected = {100, 80, 800, 580};
  RECT placed = WindowRectOf(link->GetHWND());
  EXPECT_TRUE(EqualRect(&expected, &placed));
  EXPECT_FALSE(IsZoomed(link->GetHWND()));
  ASSERT_TRUE(PageShown(link, "/page?link3"));
}

// A bare CPopuWnd without PageWindows is enough here. SendMessageW runs each handler at once, so
// the bar can be read after every tick without pumping.
TEST_F(PageWindowsTest, LoadingBarCountsWrapsAndHidesAfterTheLoad) {
  CPopuWnd window;
  ASSERT_TRUE(window.CreateFrame());
  window.ShowWindow(true, false);
  auto* bar = static_cast<DuiLib::CProgressUI*>(window.Control(L"pgload"));
  DuiLib::CControlUI* row = window.Control(L"horpg");
  HWND w = window.GetHWND();

  // The timer's ticks, one by one.
  SendMessageW(w, UM_LOADINGSTATE, 0, 1);
  std::vector<int> values;
  // With 103 ticks the bar shows 0 through 100 on ticks 0 to 100. On tick 101 it wraps to 0, and
  // on tick 102 it reads 1.
  for (int i = 0; i < 103; ++i) {
    SendMessageW(w, WM_TIMER, CPopuWnd::kLoadingBarTimer, 0);
    values.push_back(bar->GetValue());
  }
  EXPECT_EQ(values[0], 0);
  EXPECT_EQ(values[57], 57);
  EXPECT_EQ(values[100], 100);
  EXPECT_EQ(values[101], 0) << "the bar starts again after 100";
  EXPECT_EQ(values[102], 1);
  EXPECT_TRUE(row->IsVisible());

  // The load ends: full for a moment, then hidden and back at the start.
  SendMessageW(w, UM_LOADINGSTATE, 0, 0);
  // After the load ends, one tick fills the bar. Hiding the row and resetting bar_position come
  // later, while the bar keeps showing 100.
  SendMessageW(w, WM_TIMER, CPopuWnd::kLoadingBarTimer, 0);
  EXPECT_EQ(bar->GetValue(), 100);
  EXPECT_TRUE(row->IsVisible());
  EXPECT_TRUE(PumpUntil([&] { return !row->IsVisible(); }, 5000));
  EXPECT_EQ(window.bar_position(), 0);
  EXPECT_EQ(bar->GetValue(), 100);
}

TEST_F(PageWindowsTest, ASlowPageShowsTheLoadingBarUntilItLoaded) {
  windows_->OpenLink(WideUrl("/slow?bar"));
  CPopuWnd* link = windows_->link_window();
  ASSERT_NE(link, nullptr);
  auto* bar = static_cast<DuiLib::CProgressUI*>(link->Control(L"pgload"));
  DuiLib::CControlUI* row = link->Control(L"horpg");
  // A value of at least 3 proves that several timer ticks ran while the slow page was still
  // loading. The generous timeout covers the slow response.
  ASSERT_TRUE(PumpUntil([&] { return link->loading() && row->IsVisible() && bar->GetValue() >= 3; }, 20000));
  Shot(L"link-window-loading");
  ASSERT_TRUE(PageShown(link, "/slow?bar"));
  EXPECT_TRUE(PumpUntil([&] { return !row->IsVisible(); }, 5000));
}

TEST_F(PageWindowsTest, CopyAddressPutsTheAddressOnTheClipboardWithOneToast) {
  windows_->OpenLink(WideUrl("/page?copy"));
  CPopuWnd* link = windows_->link_window();
  ASSERT_TRUE(PageShown(link, "/page?copy"));
  DuiLib::CControlUI* copy = link->Control(L"btncopyurl");

  // The clipboard held by another thread: nothing copied, no toast.
  {
    // Both events are manual-reset. "opened" tells the test that the other thread has tried to
    // take the clipboard, and "release" lets that thread give it back.
    HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
      // A message-only window owns the clipboard on the helper thread. Only one window can have
      // the clipboard open at a time, so the click's copy cannot open it.
      HWND owner = CreateWindowW(L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
      bool held = OpenClipboard(owner);
      SetEvent(opened);
      WaitForSingleObject(release, 10000);
      // CloseClipboard is called only when OpenClipboard succeeded on this thread.
      if (held) CloseClipboard();
      DestroyWindow(owner);
    });
    WaitForSingleObject(opened, 10000);
    Click(link->GetHWND(), copy);
    EXPECT_EQ(link->toast(), nullptr);
    SetEvent(release);
    holder.join();
    CloseHandle(opened);
    CloseHandle(release);
  }

  Click(link->GetHWND(), copy);
  // A second click while the toast is up must not stack a second toast. The same toast object is
  // checked below.
  Click(link->GetHWND(), copy);  // while the first toast shows
  EXPECT_EQ(ClipboardText(), Url("/page?copy"));
  CToastWnd* toast = link->toast();
  ASSERT_NE(toast, nullptr);
  EXPECT_TRUE(IsWindowVisible(toast->GetHWND()));
  EXPECT_EQ(toast->text(), language::Text("10006"));
  LONG ex = GetWindowLongW(toast->GetHWND(), GWL_EXSTYLE);
  EXPECT_TRUE(ex & WS_EX_TOPMOST);
  EXPECT_TRUE(ex & WS_EX_TOOLWINDOW);
  Shot(L"toast");
  ASSERT_TRUE(PumpUntil([&] { return !IsWindowVisible(toast->GetHWND()); }, 5000));
  // The extra 600 ms shows whether the second click had queued another showing of the toast after
  // the first one hid.
  PumpFor(600);
  EXPECT_FALSE(IsWindowVisible(toast->GetHWND())) << "the second click's toast came after all";
  EXPECT_TRUE(toast->ready());
}

TEST_F(PageWindowsTest, ADownloadThatLeavesOnlyTheMainFrameEndsTheWindow) {
  // The link window hides and keeps its object for the next link.
  windows_->OpenLink(WideUrl("/page?download"));
  CPopuWnd* link = windows_->link_window();
  ASSERT_TRUE(PageShown(link, "/page?download"));
  // The link window closes its browser, hides and shows a toast, but keeps its object. The next
  // OpenLink shows the same window again.
  PostMessageW(link->GetHWND(), UM_DOWNLOADEND, 1, 0);
  ASSERT_TRUE(PumpUntil([&] { return link->client()->GetBrowser() == nullptr; }, 10000));
  EXPECT_FALSE(IsWindowVisible(link->GetHWND()));
  ASSERT_NE(link->toast(), nullptr);
  EXPECT_EQ(link->toast()->text(), language::Text("10007"));
  windows_->OpenLink(WideUrl("/page?after"));
  EXPECT_TRUE(IsWindowVisible(link->GetHWND()));
  ASSERT_TRUE(PageShown(link, "/page?after"));

  // A page with a frame of its own stays, cancelled download or not.
  CPopuWnd* framed = Open("/frames");
  ASSERT_TRUE(PageShown(framed, "/frames"));
  // The page must report two frames before the message, so the test covers a page that has a frame
  // beside its main one.
  ASSERT_TRUE(PumpUntil([&] { return framed->client()->GetBrowser()->GetFrameCount() == 2; }, 10000));
  PostMessageW(framed->GetHWND(), UM_DOWNLOADEND, 0, 0);
  PumpFor(500);
  EXPECT_TRUE(IsWindowVisible(framed->GetHWND()));
  EXPECT_NE(framed->client()->GetBrowser(), nullptr);
  EXPECT_EQ(framed->toast(), nullptr);

  // A page window closes and leaves the map, so its address opens anew.
  CPopuWnd* page = Open("/page?download2");
  ASSERT_TRUE(PageShown(page, "/page?download2"));
  PostMessageW(page->GetHWND(), UM_DOWNLOADEND, 1, 0);
  ASSERT_TRUE(PumpUntil([&] { return windows_->Find(WideUrl("/page?download2")) == nullptr; }, 10000));
  // Only the framed window stays in the map. The download page window was removed, so its address
  // would open a new window.
  EXPECT_EQ(windows_->page_count(), 1u);
}

// Only http and https addresses are accepted, matched without regard to case. A quote, space, tab,
// CR and LF are percent-encoded so the address stays one command-line argument: for example "
// becomes %22 and a space %20. Non-ASCII text is kept as it is, and every other scheme, a path or
// an empty string gives nullopt.
TEST(SystemBrowserAddress, OnlyWebAddressesAsOneArgument) {
  const struct {
    const wchar_t* address;
    const wchar_t* expected;  // null: not opened
  } cases[] = {
      {L"http://127.0.0.1:8765/child.html?from=link", L"http://127.0.0.1:8765/child.html?from=link"},
      {L"HTTPS://example.com/a", L"HTTPS://example.com/a"},
      {L"https://example.com/a\" --profile=\"x", L"https://example.com/a%22%20--profile=%22x"},
      {L"https://example.com/\t\r\n", L"https://example.com/%09%0D%0A"},
      {L"https://example.com/客服", L"https://example.com/客服"},
      {L"file:///C:/Windows/System32/calc.exe", nullptr},
      {L"javascript:alert(1)", nullptr},
      {L"C:\\Windows\\notepad.exe", nullptr},
      {L"httpx://example.com", nullptr},
      {L"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.address)));
    std::optional<std::wstring> safe = CPopuWnd::SystemBrowserAddress(c.address);
    if (!c.expected) {
      EXPECT_FALSE(safe.has_value());
    } else {
      ASSERT_TRUE(safe.has_value());
      EXPECT_EQ(*safe, c.expected);
    }
  }
}

}  // namespace
