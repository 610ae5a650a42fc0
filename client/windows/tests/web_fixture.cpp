/*
 * Backs the web window tests with a loopback HTTP server whose handler, Answer, builds every page,
 * and with helpers that run this thread's window and CEF message loops. Pages call report(), which
 * POSTs to /report; the server logs each request, and TakeReports walks that log, keeping in
 * g_reports_taken how many reports it has already handed out. WaitForReport, PumpFor and Shot all
 * spin PumpUntil, so pages, kit windows and CEF make progress only while a helper pumps.
 * SetUpTestSuite starts the server before any test, and SetUp drops leftover reports so each test
 * reads only its own.
 */
#include "web_fixture.h"

#include <algorithm>

#include "app/example_cef_app.h"
#include "cef_engine/engine.h"
#include "cef_testing/test_app.h"
#include "chromium/register.h"
#include "include/cef_app.h"
#include "support/pictures.h"

namespace web_test {

namespace {

// Every process of this program: the Chromium engine, loopback only.
const bool engine_selected = [] {
  // A static initializer, so this runs before main in every process of the program; the variable
  // is set before the engine is registered so that processes started later inherit it.
  SetEnvironmentVariableW(L"TALVO_CHROMIUM_LOOPBACK_ONLY", L"1");
  chromium::RegisterChromiumEngine();
  cef_engine::SelectEngine(chromium::kEngineName);
  return true;
}();

CEF_TEST_APP([] { return CefRefPtr<CefApp>(new ExampleCefApp()); });

// Placed in the head so that report() exists before any body script runs.
constexpr char kReport[] =
    "<script>function report(){var x=new XMLHttpRequest();x.open('POST','/report');"
    "x.send(Array.prototype.join.call(arguments,'\\u0001'));}</script>";

// script goes in a tag after the body's markup, so it can already find elements such as #box by
// id.
std::string Page(const std::string& body, const std::string& script = "") {
  return "<!doctype html><html><head><meta charset='utf-8'>" + std::string(kReport) +
         "</head><body style='margin:0;font:16px sans-serif'>" + body + "<script>" + script +
         "</script></body></html>";
}

// Matches on the path without its query, so /page?next and /page?inner get the same page;
// RequestsFor tells them apart by target.
chromium_test::HttpResponse Answer(const chromium_test::HttpRequest& request) {
  chromium_test::HttpResponse response;
  const std::string& path = request.path;
  if (path == "/page" || path == "/slow") {
    // Blocks this answer for 1,500 ms before the page is built.
    if (path == "/slow") Sleep(1500);
    response.body = Page(
        "<div style='position:fixed;inset:0;background:rgb(40,120,200);color:#fff;padding:20px'>"
        "<h1>客户资料</h1><a id='next' href='/page?next' style='color:#fff'>next</a></div>");
  } else if (path == "/frames") {
    response.body = Page("<p>with a frame</p><iframe src='/page?inner' width='200' height='100'></iframe>");
  } else if (path == "/main") {
    response.body = Page("<h1>main</h1>",
                         "talvo.serviceChatHasNewMsg=function(kind,msg,shown,staff,status,tray){"
                         "report('newmsg',kind,msg,typeof shown+':'+shown,staff,status,typeof tray+':'+tray);};"
                         "talvo.serviceChatFocusStatus=function(f){report('focus',f);};");
  } else if (path == "/chat") {
    response.body = Page(
        "<h2 style='margin:12px'>在线客服</h2><textarea id='box' style='width:300px;height:80px;margin:12px'>"
        "</textarea>",
        "window.callTalvoJs={startChat:function(){report('startChat');},"
        "closeChat:function(){report('closeChat');},saveScreenShot:function(){report('saveScreenShot');}};"
        "var box=document.getElementById('box');"
        "box.addEventListener('input',function(){report('typed',box.value);});"
        "TalvoJsBridge.setPageTitle('客服会话');");
  } else if (path == "/report") {
    // A report only has to reach the server's request log; its answer has no body.
    response.content_type = "text/plain";
  } else {
    response.status = 404;
    response.body = "not found";
  }
  return response;
}

// How many /report requests TakeReports has already returned; only TakeReports changes it, and
// SetUp advances it rather than resetting it.
size_t g_reports_taken = 0;

}  // namespace

// A function-local static: built once, on the first call, and kept to program exit.
chromium_test::HttpServer& Server() {
  static chromium_test::HttpServer server(&Answer);
  return server;
}

std::string Url(const std::string& path) { return Server().Url(path); }

// Each byte becomes one wide character, which holds for the ASCII of these loopback URLs.
std::wstring WideUrl(const std::string& path) {
  std::string url = Url(path);
  return std::wstring(url.begin(), url.end());
}

// Compares the whole target, query included: "/page" does not count "/page?next".
int RequestsFor(const std::string& target) {
  int count = 0;
  for (const auto& r : Server().Requests()) count += r.target == target;
  return count;
}

std::vector<std::string> TakeReports() {
  std::vector<std::string> all;
  for (const auto& r : Server().Requests())
    if (r.path == "/report") all.push_back(r.body);
  // With 5 reports logged and 3 taken, this returns the last 2 and records 5; std::min keeps the
  // start inside the list if the log holds fewer than were counted.
  std::vector<std::string> fresh(all.begin() + std::min(g_reports_taken, all.size()), all.end());
  g_reports_taken = all.size();
  return fresh;
}

bool WaitForReport(const std::string& text, DWORD timeout_ms) {
  std::vector<std::string> seen;
  bool found = PumpUntil(
      [&] {
        // TakeReports advances the shared count, so reports after the match in the same batch are
        // consumed too and a later wait will not see them.
        for (const std::string& r : TakeReports()) {
          seen.push_back(r);
          if (r == text) return true;
        }
        return false;
      },
      timeout_ms);
  if (!found) {
    std::string all;
    for (auto& s : seen) all += "\n  " + s;
    ADD_FAILURE() << "no report \"" << text << "\"; seen:" << all;
  }
  return found;
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeout_ms) {
  ULONGLONG end = GetTickCount64() + timeout_ms;
  while (!done()) {
    // done runs before the clock is read, so a condition already true returns true even with a
    // timeout of 0.
    if (GetTickCount64() > end) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // Kit windows get the first look at each message; only messages they do not take are
      // translated and dispatched.
      if (!DuiLib::CPaintManagerUI::TranslateMessage(&msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      CefDoMessageLoopWork();
    }
    // CEF also gets a turn once per round, so the browser progresses when no window message
    // arrives.
    CefDoMessageLoopWork();
    // Waits up to 5 ms or until input arrives instead of spinning.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  return true;
}

void PumpFor(DWORD ms) {
  ULONGLONG end = GetTickCount64() + ms;
  // The extra second keeps PumpUntil's own timeout from ending the wait before end is reached.
  PumpUntil([end] { return GetTickCount64() >= end; }, ms + 1000);
}

void Click(HWND window, DuiLib::CControlUI* control) {
  ASSERT_NE(control, nullptr);
  RECT rc = control->GetPos();
  // Centre of the rect from GetPos; e.g. {10,20,110,60} gives x 60, y 40.
  LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
  // Sent, not posted: each message is handled before the next, in the order a real mouse gives
  // them.
  SendMessageW(window, WM_MOUSEMOVE, 0, at);
  SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(window, WM_LBUTTONUP, 0, at);
}

void Shot(const wchar_t* name) {
  // Gives pending painting 400 ms before the screen is saved.
  PumpFor(400);
  testing_support::SaveScreenWhenAsked(name);
}

RECT ClientRectOf(HWND window) {
  RECT r = {};
  GetClientRect(window, &r);
  return r;
}

RECT WindowRectOf(HWND window) {
  RECT r = {};
  GetWindowRect(window, &r);
  return r;
}

void WebWindowTest::SetUpTestSuite() {
  testing_support::EnsureGdiplus();
  DuiLib::CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
  // Called for its side effect, so the server runs before the first test asks for a URL.
  Server();
  cef_engine::TrustOrigin(WideUrl("/"));  // the tests' pages stand for the service's own
}

void WebWindowTest::SetUp() { TakeReports(); }

void WebWindowTest::TearDown() {
  DuiLib::CMenuWnd::DestroyMenu();
  // Pumps so that messages from destroying the menu are handled before the next test.
  PumpFor(100);
}

}  // namespace web_test
