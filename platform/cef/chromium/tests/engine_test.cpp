// The framework layer on the Chromium engine, driven through real pages on
// a loopback server: loads, the extension and its native calls, callbacks,
// requests, pop-ups, menus, keys, downloads and painting.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <set>

#include "chromium/browser/chromium_engine.h"
#include "engine_fixture.h"
#include "http_server.h"
#include "include/cef_browser.h"
#include "include/cef_request_context.h"

namespace chromium_test {
namespace {

// Wraps the value as argument 0 of a process message named `name` and sends it to the browser's
// renderer process. The tests below send "call" this way to make the page run its kept callback at
// a moment the page did not choose.
void SendToPage(CefRefPtr<CefBrowser> browser, const char* name, int value) {
  CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create(name);
  m->GetArgumentList()->SetInt(0, value);
  browser->SendProcessMessage(PID_RENDERER, m);
}

// Each test serves its pages from a loopback HttpServer whose handler maps a request to a
// response, opens the page, then waits for events or `test.report` strings recorded by the client.
TEST_F(EngineTest, ExtensionAndMarkerAreInPlaceBeforeThePagesScripts) {
  HttpServer server([](const HttpRequest&) {
    return Page(
        "<script>var early = [typeof test, typeof test.echo, String(window.isclient), typeof isclient];</script>"
        "<script>window.onload = function(){ test.report(early.join(',')); };</script>");
  });
  Open(server.Url("/"));
  // The four values are read by the page's first script, before any load event. The report
  // therefore shows that `test`, `test.echo` and `window.isclient` already existed at that point.
  ASSERT_TRUE(WaitForReport("report object,function,true,string"));
  EXPECT_TRUE(client_->Has("start " + server.Url("/")));
  EXPECT_TRUE(client_->Has("end " + server.Url("/") + " 200"));
  EXPECT_TRUE(client_->Has("loading 1"));
}

// Native calls return their answer inline, so each `r.push` sees the real value. `describe` names
// each argument's type, and `echo` hands back what it was given.
TEST_F(EngineTest, NativeCallsGetRealValuesAndAnswerSynchronously) {
  HttpServer server([](const HttpRequest&) {
    return Page(R"(<script>
      var r = [], f = function () {};
      r.push(test.describe(1, 2.5, 'x\u4e2d', true, null, undefined));
      r.push(test.describe([1, [2, 'a']], {a: 1, b: {c: 'd'}}, f));
      r.push(JSON.stringify(test.echo({n: [1, 2, {x: 'y'}], s: 's', f: 3.25})));
      r.push(test.echo(f) === f);
      // Answers of every size and character, however they travel back.
      var odd = '\u4e2d\ud83d\ude00 "q" \\ \x7f\t\n', big = new Array(20001).join('\u00e9');
      r.push(test.echo(odd) === odd, test.echo(big) === big, test.echo([big, odd]).join() === big + ',' + odd);
      try { test.fail(); r.push('no throw'); } catch (e) { r.push('threw ' + e.message); }
      test.report(r.join('|'));
    </script>)");
  });
  Open(server.Url("/"));
  // Each '|' field matches one `r.push` in the page script, in order. Nested arrays and objects
  // are described recursively. A function passed to `echo` comes back as the same object, not a
  // copy. The three identity checks on `odd` and `big` must each be true. The last field is the
  // message of the exception `test.fail` raised.
  ASSERT_TRUE(WaitForReport(
      "report int:1 double:2.5 string:x\xE4\xB8\xAD bool:true null undefined|"
      "[int:1,[int:2,string:a]] {a=int:1,b={c=string:d}} function|"
      "{\"n\":[1,2,{\"x\":\"y\"}],\"s\":\"s\",\"f\":3.25}|true|true|true|true|threw failed on purpose"))
      << (client_->reports.empty() ? "no report" : client_->reports.back());
}

// The callback stored with `test.keep` doubles its argument and reports it. `test.callKept` is
// invoked while the page's own script is still inside a native call.
TEST_F(EngineTest, CallbacksRunLaterInTheirPageAndNeverWhileItWaits) {
  HttpServer server([](const HttpRequest& request) {
    if (request.path == "/other") return Page("other page");
    return Page(R"(<script>
      test.keep(function (x) { test.report('cb ' + x); return x * 2; });
      test.report('kept ' + test.callKept(5));
    </script>)");
  });
  Open(server.Url("/"));
  // Called while its page waits on a native call: refused.
  ASSERT_TRUE(WaitForReport("report kept false"));
  // Called later: runs in its page, which may call back in meanwhile.
  SendToPage(client_->browser, "call", 7);
  // The "call" message with 7 runs the kept callback. Its return value comes back as 7*2 = 14, and
  // its `test.report` call inside produces the second report.
  ASSERT_TRUE(WaitForReport("called int:14"));
  EXPECT_TRUE(WaitForReport("report cb 7"));
  // Its page gone, the callback fails quietly.
  client_->browser->GetMainFrame()->LoadURL(server.Url("/other"));
  ASSERT_TRUE(WaitFor("end " + server.Url("/other")));
  client_->reports.clear();
  // The client's records are cleared first, so the first entry after this call is its answer.
  SendToPage(client_->browser, "call", 8);
  ASSERT_TRUE(PumpUntil([&] { return !client_->reports.empty(); }));
  EXPECT_NE(client_->reports[0].find("called"), std::string::npos);
  // An answer still arrives, but it is not the doubled 8 (16), because the callback did not run.
  EXPECT_EQ(client_->reports[0].find("int:16"), std::string::npos) << client_->reports[0];
}

TEST_F(EngineTest, LoadErrorsCarryNumericCodes) {
  std::string refused;
  HttpServer server([&refused](const HttpRequest&) {
    return Page("<script>location.href = '" + refused + "x';</script>");
  });
  // Chosen while the server holds its own port, which it could else be.
  refused = "http://127.0.0.1:" + std::to_string(HttpServer::ClosedPort()) + "/";
  // The browser is created directly, rather than through Open, so that its very first load is the
  // one that fails.
  RECT rect;
  GetClientRect(parent_, &rect);
  CefWindowInfo info;
  info.SetAsChild(parent_, rect);
  // Loads the client asks for...
  CefBrowserHost::CreateBrowser(info, client_.get(), refused, CefBrowserSettings(), nullptr);
  ASSERT_TRUE(WaitFor("error ", 60000));
  // The failure is reported once, with the numeric code and the address that failed.
  EXPECT_EQ(client_->Find("error "), "error -102 " + refused);
  EXPECT_FALSE(client_->Has("end "));  // Chromium's own error page is not reported as a load
  // ... a page file that is not there, which had no response ...
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // The file name is only ever built here and never created, so the load has no file to read.
  std::string missing = "file:///" + CefString(std::wstring(temp) + L"talvo-missing-page.html").ToString();
  for (char& c : missing) c = c == '\\' ? '/' : c;
  client_->browser->GetMainFrame()->LoadURL(missing);
  EXPECT_TRUE(WaitFor("error -6 " + missing));
  // ... and the page's own.
  client_->browser->GetMainFrame()->LoadURL(server.Url("/"));
  // The served page itself moves to the closed port; the error names the address the page asked
  // for, ending in "x".
  EXPECT_TRUE(WaitFor("error -102 " + refused + "x"));
}

// Three resources are served: the page, an empty PNG response for the image, and an empty response
// for the fetch.
TEST_F(EngineTest, RequestsCarryTheClientsHeaderAndPassItsChecks) {
  HttpServer server([](const HttpRequest& request) {
    if (request.path == "/img.png") {
      HttpResponse r;
      r.content_type = "image/png";
      return r;
    }
    if (request.path == "/api") return HttpResponse();
    // The page's own value of the client's header does not win.
    return Page("<img src='/img.png'><script>fetch('/api', {headers: {talvomac: 'page'}})</script>");
  });
  Open(server.Url("/"));
  // The pause gives the image and fetch requests time to reach the server before the requests are
  // inspected.
  PumpFor(500);
  client_->browser->GetMainFrame()->ExecuteJavaScript("location.href = '/blocked';", "", 0);
  // The client first sees the navigation as "browse", then cancels it, which is reported as an
  // error with a numeric code.
  ASSERT_TRUE(WaitFor("browse " + server.Url("/blocked")));
  EXPECT_TRUE(WaitFor("error -3 " + server.Url("/blocked")));  // cancelled, as the client asked
  std::set<std::string> seen;
  for (auto& r : server.Requests()) {
    EXPECT_NE(r.path, "/blocked") << "a cancelled navigation reached the server";
    // Every request the server saw carries the client's value, including the fetch that set its
    // own value of "page". The user agent does not name a headless browser.
    EXPECT_EQ(r.headers["talvomac"], "AA-BB-CC") << r.path;
    EXPECT_EQ(r.headers["user-agent"].find("Headless"), std::string::npos) << r.path;
    seen.insert(r.path);
  }
  for (const char* path : {"/", "/img.png", "/api"}) EXPECT_TRUE(seen.count(path)) << path;
}

TEST_F(EngineTest, PopupsAreRefusedAndReportedWithTheirAddress) {
  HttpServer server([](const HttpRequest& request) {
    if (request.path == "/popup") return Page("popup");
    return Page("<a href='/popup' target='_blank' style='display:block;width:600px;height:400px'>open</a>");
  });
  Open(server.Url("/"));
  PumpFor(300);
  // The link is a 600x400 block at the page's top left, so a click at 100,100 lands on it.
  Click(100, 100);
  ASSERT_TRUE(WaitFor("popup "));
  EXPECT_EQ(client_->Find("popup "), "popup " + server.Url("/popup"));
  PumpFor(1000);
  // The extra second gives a pop-up that was not refused time to request its page.
  for (auto& r : server.Requests()) EXPECT_NE(r.path, "/popup") << "the refused pop-up loaded";
}

TEST_F(EngineTest, ContextMenuOfAnImageReachesTheClient) {
  HttpServer server([](const HttpRequest& request) {
    if (request.path == "/pic.png") {
      HttpResponse r;
      r.content_type = "image/svg+xml";
      r.body = "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='200'><rect width='200' height='200' fill='red'/></svg>";
      return r;
    }
    return Page("<img src='/pic.png' width=200 height=200 style='display:block'><p>text</p>");
  });
  server.Url("/");
  client_->events.clear();
  Open(server.Url("/"));
  PumpFor(300);
  // The 200x200 image fills the top-left corner, so 50,50 is on it. The third argument requests
  // the menu.
  Click(50, 50, true);
  ASSERT_TRUE(WaitFor("menu "));
  // The expected menu has the page and media type flags, an empty link, the image's address as its
  // source, and the image flag set.
  EXPECT_EQ(client_->Find("menu "), "menu " + std::to_string(CM_TYPEFLAG_PAGE | CM_TYPEFLAG_MEDIA) +
                                        " link= src=" + server.Url("/pic.png") + " image=1");
}

TEST_F(EngineTest, KeysPassTheClientFirstAndTextArrivesWhole) {
  HttpServer server([](const HttpRequest&) {
    return Page(R"(<input id=i autofocus><script>
      var keys = [];
      document.getElementById('i').addEventListener('keydown', function (e) { keys.push(e.key); });
      window.done = function () { test.report(keys.join(',') + '|' + document.getElementById('i').value); };
    </script>)");
  });
  Open(server.Url("/"));
  // Keys are posted straight to the browser's own window handle, which must also hold the focus.
  HWND window = client_->browser->GetHost()->GetWindowHandle();
  SetFocus(window);
  // Keys go out once the page has its field focused and answers (autofocus
  // may not have run yet: the field is focused here too).
  client_->browser->GetMainFrame()->ExecuteJavaScript(
      "document.getElementById('i').focus(); test.report('focus ' + document.activeElement.id)", "", 0);
  ASSERT_TRUE(WaitForReport("report focus i"));
  // For key messages, lParam 1 is a repeat count of one. 0xC0000001 also sets the previous-state
  // and transition bits that mark a key release.
  PostMessageW(window, WM_KEYDOWN, VK_CONTROL, 1);
  PostMessageW(window, WM_KEYUP, VK_CONTROL, 0xC0000001);
  PostMessageW(window, WM_KEYDOWN, 'A', 1);  // its WM_CHAR comes from TranslateMessage
  PostMessageW(window, WM_KEYUP, 'A', 0xC0000001);
  PumpFor(300);
  // 0x4E2D is a single UTF-16 unit and is inserted as it comes.
  PostMessageW(window, WM_CHAR, 0x4E2D, 1);  // Chinese text as an input method delivers it
  // The two halves of a surrogate pair arrive as separate WM_CHAR messages. They must be joined
  // into one character, which shows in the expected value as one four-byte UTF-8 sequence.
  PostMessageW(window, WM_CHAR, 0xD83D, 1);  // and a character beyond the basic plane
  PostMessageW(window, WM_CHAR, 0xDE00, 1);
  PumpFor(800);
  client_->browser->GetMainFrame()->ExecuteJavaScript("done()", "", 0);
  // Before the '|' are the keydown keys the page saw: only "a", because Control never reached it.
  // After it comes the field's text: "a" from TranslateMessage, then the posted characters.
  ASSERT_TRUE(WaitForReport("report a|a\xE4\xB8\xAD\xF0\x9F\x98\x80"))
      << (client_->reports.empty() ? "no report" : client_->reports.back());
  EXPECT_TRUE(client_->Has("key 0 17"));  // the raw Control went to the client, and no further
}

TEST_F(EngineTest, ServerChallengesGoToTheClient) {
  HttpServer server([](const HttpRequest& request) {
    // Requests without an Authorization header get a 401 Basic challenge. The page is served,
    // echoing the header, only once credentials are sent.
    if (!request.headers.count("authorization")) {
      HttpResponse r;
      r.status = 401;
      r.headers.push_back({"WWW-Authenticate", "Basic realm=\"talvo\""});
      r.body = "denied";
      return r;
    }
    return Page("<script>test.report('authed ' + " + std::string("'") + request.headers.at("authorization") + "')</script>");
  });
  // The test sets the client to answer the server's challenge. The client records the challenge as
  // "auth server" with the realm.
  client_->server_credentials = true;
  Open(server.Url("/"));
  ASSERT_TRUE(WaitForReport("report authed Basic YWRtaW46c2VjcmV0"));  // admin:secret
  EXPECT_TRUE(client_->Has("auth server talvo"));
}

TEST_F(EngineTest, DownloadsGoWhereTheClientSays) {
  HttpServer server([](const HttpRequest& request) {
    if (request.path == "/file.txt") {
      HttpResponse r;
      r.content_type = "application/octet-stream";
      r.headers.push_back({"Content-Disposition", "attachment; filename=\"file.txt\""});
      r.body = "downloaded content";
      return r;
    }
    return Page("start");
  });
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring target = std::wstring(temp) + L"talvo-download-test.txt";
  // A file left by an earlier run is removed, so only this download can make the content match.
  DeleteFileW(target.c_str());
  client_->download_path = chromium::Utf8(target);
  Open(server.Url("/"));
  client_->browser->GetMainFrame()->LoadURL(server.Url("/file.txt"));
  ASSERT_TRUE(WaitFor("download file.txt"));
  ASSERT_TRUE(WaitFor("downloaded "));
  // The zeroed buffer is read with at most 63 bytes, so it stays NUL-terminated. If the file
  // cannot be opened, it stays empty and the comparison fails.
  char text[64] = {};
  if (FILE* f = _wfopen(target.c_str(), L"rb")) {
    fread(text, 1, sizeof text - 1, f);
    fclose(f);
  }
  EXPECT_STREQ(text, "downloaded content");
  DeleteFileW(target.c_str());
}

TEST_F(EngineTest, PaintsThePageIntoItsWindow) {
  HttpServer server([](const HttpRequest&) {
    return Page("<div style='position:fixed;inset:0;background:rgb(10,200,30)'></div>");
  });
  // The hook writes these values. The test reads them in its pump condition and afterwards.
  std::atomic<uint32_t> pixel{0};
  std::atomic<int> width{0};
  Open(server.Url("/"));
  auto* engine = chromium::ChromiumBrowserEngine::Current();
  ASSERT_NE(engine, nullptr);
  engine->SetPaintedHook(client_->browser->GetIdentifier(), [&](const chromium::Bitmap& b) {
    width = b.width;
    // The pixel is sampled at the centre row and column. For an 800x600 bitmap that is index
    // 300*800 + 400 = 240400. The mask keeps the low three colour bytes and drops the top byte.
    pixel = b.pixels[(b.height / 2) * b.width + b.width / 2] & 0xFFFFFF;
  });
  // Any change makes a frame. Frames are JPEG: a flat colour comes within a few steps.
  auto close_to = [](uint32_t shown, uint32_t wanted) {
    // Every colour byte must be within 12 of the wanted one. The top byte is never compared.
    for (int shift : {0, 8, 16})
      if (abs(static_cast<int>((shown >> shift) & 0xFF) - static_cast<int>((wanted >> shift) & 0xFF)) > 12) return false;
    return true;
  };
  // The hook is installed after the page has loaded, so a change is made to force a new frame
  // through it.
  client_->browser->GetMainFrame()->ExecuteJavaScript("document.body.appendChild(document.createTextNode('x'))", "", 0);
  ASSERT_TRUE(PumpUntil([&] { return close_to(pixel, 0x0AC81E); }));
  RECT rect;
  GetClientRect(client_->browser->GetHost()->GetWindowHandle(), &rect);
  // The painted frame is as wide as the window's client area.
  EXPECT_EQ(width, rect.right);
  HDC dc = GetDC(client_->browser->GetHost()->GetWindowHandle());
  COLORREF shown = GetPixel(dc, rect.right / 2, rect.bottom / 2);
  ReleaseDC(client_->browser->GetHost()->GetWindowHandle(), dc);
  EXPECT_TRUE(close_to(shown, RGB(10, 200, 30))) << std::hex << shown;  // COLORREF: the same test, blue first
}

}  // namespace
}  // namespace chromium_test
