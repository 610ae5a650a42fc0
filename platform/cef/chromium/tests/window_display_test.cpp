// The window display (TALVO_CHROMIUM_DISPLAY=window): each page shows in
// Chromium's own window inside the browser's window. What is checked is
// what a user sees and does: the page's colour on the screen where the
// browser's window is (and no Chromium frame above it), real X keys and
// clicks reaching the page through the browser's Wine window (which keeps
// the keyboard focus, and under the shown window gets the pointer), the
// page following its window's size, place and visibility, and the page
// shown again in its window after Chromium was killed.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "cef_engine/engine.h"
#include "chromium/browser/chromium_engine.h"
#include "engine_fixture.h"
#include "http_server.h"
#include "include/cef_browser.h"
#include "support/x_input.h"
#include "test_chromium.h"

namespace chromium_test {
namespace {

// Every process of this program shows pages in Chromium's own windows.
const bool window_display = [] {
  SetEnvironmentVariableW(L"TALVO_CHROMIUM_DISPLAY", L"window");
  return true;
}();

constexpr COLORREF kBlue = RGB(0, 128, 255), kGreen = RGB(0, 160, 0);

bool Near(COLORREF a, COLORREF b) {
  return abs(GetRValue(a) - GetRValue(b)) <= 8 && abs(GetGValue(a) - GetGValue(b)) <= 8 &&
         abs(GetBValue(a) - GetBValue(b)) <= 8;
}

// The colour on the screen (Wine reads the X screen, Chromium's windows too).
COLORREF ScreenColour(POINT at) {
  HDC dc = GetDC(nullptr);
  COLORREF c = GetPixel(dc, at.x, at.y);
  ReleaseDC(nullptr, dc);
  return c;
}

// Window messages this thread took from its queue, for the window watched.
HWND g_watched = nullptr;
std::vector<UINT> g_messages;
LRESULT CALLBACK RecordMessages(int code, WPARAM wparam, LPARAM lparam) {
  auto* msg = reinterpret_cast<MSG*>(lparam);
  if (code == HC_ACTION && wparam == PM_REMOVE && msg->hwnd == g_watched &&
      (msg->message == WM_KEYDOWN || msg->message == WM_LBUTTONDOWN))
    g_messages.push_back(msg->message);
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

std::string Colour(COLORREF c) {
  return std::to_string(GetRValue(c)) + "," + std::to_string(GetGValue(c)) + "," + std::to_string(GetBValue(c));
}

// A page of one colour with a text field, which reports clicks and typing.
HttpResponse ColourPage(COLORREF colour, int load) {
  return Page("<div style='position:fixed;inset:0;background:rgb(" + Colour(colour) + ")'></div>"
              "<input id=field style='position:fixed;left:300px;top:300px'><script>"
              "addEventListener('mousedown', function (e) { test.report('click ' + e.clientX + ',' + e.clientY); });"
              "field.addEventListener('input', function () { test.report('typed ' + field.value); });"
              "test.report('loaded " + std::to_string(load) + "');</script>");
}

class WindowDisplayTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    hook_ = SetWindowsHookExW(WH_GETMESSAGE, RecordMessages, nullptr, GetCurrentThreadId());
    g_messages.clear();
  }
  void TearDown() override {
    UnhookWindowsHookEx(hook_);
    g_watched = nullptr;
    EngineTest::TearDown();
  }

  HWND Window() { return client_->browser->GetHost()->GetWindowHandle(); }
  POINT OnScreen(int x, int y) {
    POINT p{x, y};
    ClientToScreen(Window(), &p);
    return p;
  }
  // Waits until the browser window's point (client pixels) shows colour.
  bool Shows(int x, int y, COLORREF colour, DWORD timeout_ms = 30000) {
    bool seen = PumpUntil([&] { return Near(ScreenColour(OnScreen(x, y)), colour); }, timeout_ms);
    if (!seen)
      ADD_FAILURE() << "at " << x << "," << y << " the screen shows " << Colour(ScreenColour(OnScreen(x, y)))
                    << ", not " << Colour(colour);
    return seen;
  }
  std::string ClientSize() {
    RECT r;
    GetClientRect(Window(), &r);
    return std::to_string(r.right) + "x" + std::to_string(r.bottom);
  }

  HHOOK hook_ = nullptr;
};

TEST_F(WindowDisplayTest, PageShowsInTheBrowserWindowAndTakesRealKeysAndClicksThroughIt) {
  HttpServer server([](const HttpRequest&) { return ColourPage(kBlue, 1); });
  Open(server.Url("/"));
  g_watched = Window();
  // The page fills the window from its first pixel: Chromium's tab strip
  // and toolbar are cut away.
  ASSERT_TRUE(Shows(400, 250, kBlue));
  EXPECT_TRUE(Shows(2, 2, kBlue));
  EXPECT_EQ(Eventually("innerWidth + 'x' + innerHeight", ClientSize()), ClientSize());

  // The Wine window keeps the X keyboard focus, however Chromium's window came.
  SetForegroundWindow(parent_);
  ASSERT_TRUE(testing_support::WaitForXFocus("engine test", 15000, [] { PumpFor(100); }));
  // A click of the X pointer goes through the page's window to the browser's.
  POINT at = OnScreen(310, 310);
  ASSERT_TRUE(testing_support::XdoTool(L"mousemove " + std::to_wstring(at.x) + L" " + std::to_wstring(at.y) +
                                       L" click 1"));
  ASSERT_TRUE(WaitForReport("report click 310,310"));
  // Keys of the X keyboard: into the field the click focused.
  ASSERT_TRUE(testing_support::XdoTool(L"type ok"));
  ASSERT_TRUE(WaitForReport("report typed ok"));
  EXPECT_EQ(testing_support::XFocusName(), "engine test");
  // Both came through the browser's Wine window, as the screencast display's do.
  EXPECT_NE(std::find(g_messages.begin(), g_messages.end(), WM_LBUTTONDOWN), g_messages.end());
  EXPECT_NE(std::find(g_messages.begin(), g_messages.end(), WM_KEYDOWN), g_messages.end());
}

TEST_F(WindowDisplayTest, PageFollowsItsWindowsSizePlaceAndVisibility) {
  HttpServer server([](const HttpRequest&) { return ColourPage(kBlue, 1); });
  Open(server.Url("/"));
  ASSERT_TRUE(Shows(100, 100, kBlue));
  // Windows painting themselves again (the browser's too) leave it shown.
  RedrawWindow(parent_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  PumpFor(500);
  EXPECT_TRUE(Near(ScreenColour(OnScreen(100, 100)), kBlue)) << Colour(ScreenColour(OnScreen(100, 100)));

  // The top-level moved and made smaller: the page moves with it, at its size.
  MoveWindow(parent_, 120, 90, 640, 480, TRUE);
  EXPECT_EQ(Eventually("innerWidth + 'x' + innerHeight", ClientSize()), ClientSize());
  EXPECT_TRUE(Shows(2, 2, kBlue));
  // The browser's window moved inside its parent.
  RECT r;
  GetClientRect(parent_, &r);
  MoveWindow(Window(), 60, 40, r.right - 60, r.bottom - 40, TRUE);
  EXPECT_EQ(Eventually("innerWidth + 'x' + innerHeight", ClientSize()), ClientSize());
  EXPECT_TRUE(Shows(2, 2, kBlue));

  // Hidden and shown again; the top-level minimised and restored.
  ShowWindow(Window(), SW_HIDE);
  EXPECT_TRUE(PumpUntil([&] { return !Near(ScreenColour(OnScreen(100, 100)), kBlue); }, 30000))
      << "the page still shows where its hidden window is";
  ShowWindow(Window(), SW_SHOW);
  EXPECT_TRUE(Shows(100, 100, kBlue));
  ShowWindow(parent_, SW_MINIMIZE);
  PumpFor(500);
  ShowWindow(parent_, SW_RESTORE);
  EXPECT_TRUE(Shows(100, 100, kBlue));
}

// As the client's page windows: the browser made 1x1 in a window not shown
// yet, which is then placed, shown and the browser fitted into it.
TEST_F(WindowDisplayTest, PageMadeInAHiddenWindowShowsWhenItIs) {
  HttpServer server([](const HttpRequest&) { return ColourPage(kBlue, 1); });
  ShowWindow(parent_, SW_HIDE);
  cef_engine::TrustOrigin(CefString(server.Url("/")).ToWString());
  CefWindowInfo info;
  info.SetAsChild(parent_, RECT{0, 0, 1, 1});
  CefBrowserHost::CreateBrowser(info, client_.get(), server.Url("/"), CefBrowserSettings(), nullptr);
  ASSERT_TRUE(WaitFor("end ", 60000));
  MoveWindow(parent_, 200, 150, 640, 420, TRUE);
  ShowWindow(parent_, SW_SHOW);
  RECT r;
  GetClientRect(parent_, &r);
  MoveWindow(Window(), 0, 0, r.right - 1, r.bottom - 1, TRUE);
  EXPECT_TRUE(Shows(100, 100, kBlue));
  EXPECT_TRUE(Shows(2, 2, kBlue));
  EXPECT_EQ(Eventually("innerWidth + 'x' + innerHeight", ClientSize()), ClientSize());
}

TEST_F(WindowDisplayTest, PageShowsAgainInItsWindowAfterChromiumWasKilled) {
  std::atomic<int> loads{0};
  HttpServer server([&](const HttpRequest& r) {
    if (r.path != "/") return Page("");  // the favicon that a browser with windows asks for
    int load = ++loads;
    return ColourPage(load == 1 ? kBlue : kGreen, load);
  });
  client_->reload_on_crash = true;
  Open(server.Url("/"));
  ASSERT_TRUE(Shows(200, 200, kBlue));
  auto* engine = chromium::ChromiumBrowserEngine::Current();
  ASSERT_NE(engine, nullptr);
  unsigned pid = ChromiumPidIn(engine->profile());
  ASSERT_NE(pid, 0u);
  ASSERT_TRUE(SignalProcess(pid, "KILL"));
  ASSERT_TRUE(ProcessGone(pid, 10000));
  ASSERT_TRUE(WaitFor("terminated", 30000));
  ASSERT_TRUE(WaitForReport("report loaded 2", 90000));
  EXPECT_TRUE(Shows(200, 200, kGreen, 60000));
  EXPECT_TRUE(Shows(2, 2, kGreen));
  // It takes clicks in its new window as before.
  g_watched = Window();
  SetForegroundWindow(parent_);
  POINT at = OnScreen(50, 60);
  ASSERT_TRUE(testing_support::XdoTool(L"mousemove " + std::to_wstring(at.x) + L" " + std::to_wstring(at.y) +
                                       L" click 1"));
  EXPECT_TRUE(WaitForReport("report click 50,60"));
}

}  // namespace
}  // namespace chromium_test
