// The Chromium engine and pages the client does not trust: frames and pages
// of other origins get neither the extension nor answers to native calls,
// whatever they send, and the service's own page keeps its whole API beside
// them.
#include <gtest/gtest.h>

#include "cef_engine/engine.h"
#include "chromium/browser/engine_internal.h"
#include "engine_fixture.h"
#include "http_server.h"
#include "include/cef_browser.h"

namespace chromium_test {
namespace {

// A page of another origin: what it can reach of the client, reported to
// its own server as "/seen?<typeof test>,<forged hello>,<forged call>".
constexpr char kForeignPage[] = R"(<script>
  function forge(kind) {
    try {
      var x = new XMLHttpRequest();
      x.open('POST', 'http://talvo-native.invalid/call', false);
      x.send(JSON.stringify({k: kind, n: 'report', c: 'guess', a: ['forged']}));
      return 'answered' + x.status;
    } catch (e) { return 'refused'; }
  }
  var seen = [typeof test, forge('hello'), forge('call')].join(',');
  fetch('/seen?' + seen).catch(function () {});
</script>)";

std::vector<std::string> Seen(HttpServer& server) {
  std::vector<std::string> seen;
  for (auto& r : server.Requests())
    if (r.path == "/seen") seen.push_back(r.target.substr(r.target.find('?') + 1));
  return seen;
}

TEST_F(EngineTest, PagesOfOtherOriginsGetNoNativeFunctions) {
  HttpServer other([](const HttpRequest& r) { return Page(r.path == "/foreign" ? kForeignPage : ""); });
  // Same site (another port of the same host) and another site: the first
  // lives in the page's own process, the second in a process of its own.
  std::string same_site = other.Url("/foreign");
  std::string cross_site = "http://localhost:" + std::to_string(other.port()) + "/foreign";
  HttpServer server([&](const HttpRequest&) {
    return Page("<iframe src='" + same_site + "'></iframe><iframe src='" + cross_site + "'></iframe>"
                "<script>window.onload = function () {"
                "  test.keep(function (x) { return x + 1; });"
                "  test.report('main ' + [test.echo(1), test.echo(2), typeof test.echo].join(','));"
                "};</script>");
  });
  Open(server.Url("/"));
  // The service's page keeps its API with both frames beside it...
  ASSERT_TRUE(WaitForReport("report main 1,2,function"));
  CefRefPtr<CefProcessMessage> call = CefProcessMessage::Create("call");
  call->GetArgumentList()->SetInt(0, 41);
  client_->browser->SendProcessMessage(PID_RENDERER, call);
  EXPECT_TRUE(WaitForReport("called int:42"));
  // ... and neither frame gets anything, however it asks.
  ASSERT_TRUE(PumpUntil([&] { return Seen(other).size() >= 2; }));
  for (const std::string& seen : Seen(other)) EXPECT_EQ(seen, "undefined,refused,refused");
  // They go out as the client does, out-of-process frames too.
  for (auto& r : other.Requests())
    EXPECT_EQ(r.headers["user-agent"].find("Headless"), std::string::npos) << r.target << " " << r.headers["user-agent"];

  // Followed by a link, the main page itself is no longer the service's.
  client_->browser->GetMainFrame()->ExecuteJavaScript("location.href = '" + same_site + "'", "", 0);
  ASSERT_TRUE(PumpUntil([&] { return Seen(other).size() >= 3; }));
  EXPECT_EQ(Seen(other).back(), "undefined,refused,refused");
}

// A blank frame has no frame of its own in Chromium (its requests are its
// parent's): made by the service's page, it gets nothing, and the page keeps
// its API.
TEST_F(EngineTest, ABlankFrameOfTheServicesPageTakesNothingFromIt) {
  HttpServer server([](const HttpRequest&) {
    return Page("<script>window.onload = function () {"
                "  test.keep(function (x) { return x * 2; });"
                "  var f = document.createElement('iframe');"
                "  document.body.appendChild(f);"
                "  test.report('after a blank frame ' + test.echo(5) + ' ' + typeof f.contentWindow.test);"
                "};</script>");
  });
  Open(server.Url("/"));
  ASSERT_TRUE(WaitForReport("report after a blank frame 5 undefined"));
  CefRefPtr<CefProcessMessage> call = CefProcessMessage::Create("call");
  call->GetArgumentList()->SetInt(0, 21);
  client_->browser->SendProcessMessage(PID_RENDERER, call);
  EXPECT_TRUE(WaitForReport("called int:42"));
}

TEST_F(EngineTest, OnlyWhatTheUserDidOpensLinksMenusOrCopies) {
  HttpServer server([](const HttpRequest&) {
    return Page("<a id=l href='ms-test:open?x=1' style='display:block;width:600px;height:300px'>link</a>"
                "<p id=p>copied text</p><script>"
                "function synthetic() {"
                "  document.getElementById('l').click();"
                "  document.getElementById('p').dispatchEvent(new MouseEvent('contextmenu', {bubbles: true}));"
                "  getSelection().selectAllChildren(document.getElementById('p'));"
                "  document.dispatchEvent(new Event('copy', {bubbles: true}));"
                "  test.report('made up');"
                "}</script>");
  });
  Open(server.Url("/"));
  HWND window = client_->browser->GetHost()->GetWindowHandle();
  chromium::engine::SetClipboardText(window, L"before");
  // Events a page makes up: a click, a context menu, a copy.
  client_->browser->GetMainFrame()->ExecuteJavaScript("synthetic()", "", 0);
  ASSERT_TRUE(WaitForReport("report made up"));
  PumpFor(1000);
  EXPECT_FALSE(client_->Has("protocol ")) << client_->Find("protocol ");
  EXPECT_FALSE(client_->Has("menu "));
  EXPECT_EQ(chromium::engine::ClipboardText(window), L"before");
  // The user's click on the same link asks the client.
  Click(100, 100);
  ASSERT_TRUE(WaitFor("protocol "));
  EXPECT_EQ(client_->Find("protocol "), "protocol ms-test:open?x=1");
}

TEST_F(EngineTest, ANativeCallNestedTooDeeplyIsRefusedAndThePageKeepsItsApi) {
  // 200,000 nested arrays: a recursive parse runs out of stack on them.
  HttpServer server([](const HttpRequest&) {
    return Page("<script>window.onload = function () {"
                "  var deep = '{\"k\":\"call\",\"n\":\"echo\",\"c\":\"x\",\"a\":' +"
                "             '['.repeat(200000) + ']'.repeat(200000) + '}', answer;"
                "  try {"
                "    var x = new XMLHttpRequest();"
                "    x.open('POST', 'http://talvo-native.invalid/call', false);"
                "    x.send(deep);"
                "    answer = 'answered' + x.status;"
                "  } catch (e) { answer = 'refused'; }"
                "  test.report('deep ' + answer + ', then ' + test.echo(7));"
                "};</script>");
  });
  Open(server.Url("/"));
  ASSERT_TRUE(WaitForReport("report deep refused, then 7"));
  EXPECT_FALSE(client_->Has("terminated "));
}

TEST_F(EngineTest, ACrashedPageIsTheClientsToReload) {
  HttpServer server([](const HttpRequest&) { return Page("page"); });
  Open(server.Url("/"));
  client_->browser->GetMainFrame()->LoadURL("chrome://crash");
  ASSERT_TRUE(WaitFor("terminated "));
  EXPECT_EQ(client_->Find("terminated "), "terminated " + std::to_string(TS_PROCESS_CRASHED));
}

}  // namespace
}  // namespace chromium_test
