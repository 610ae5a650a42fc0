// The web's own notifications in real pages (Debian's Chromium behind the
// framework layer, the client's own application object in the render
// process): pages of the service's origin get a granted Notification whose
// notifications become the client's balloons, whose balloon clicks reach the
// notification; pages of another origin are refused. Pages report by
// fetching /r/<what> from the test's server.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/example_cef_app.h"
#include "app/paths.h"
#include "bridge/messages.h"
#include "bridge/web_notifications.h"
#include "cef_engine/engine.h"
#include "cef_testing/test_app.h"
#include "chromium/register.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "support/loopback_http.h"
#include "support/temp_folder.h"

namespace {

// Every process of this program: the Chromium engine, loopback only.
const bool engine_selected = [] {
  SetEnvironmentVariableW(L"TALVO_CHROMIUM_LOOPBACK_ONLY", L"1");
  chromium::RegisterChromiumEngine();
  cef_engine::SelectEngine(chromium::kEngineName);
  return true;
}();

CEF_TEST_APP([] { return CefRefPtr<CefApp>(new ExampleCefApp()); });

bool PumpUntil(const std::function<bool()>& done, DWORD timeout_ms = 30000) {
  ULONGLONG end = GetTickCount64() + timeout_ms;
  while (!done()) {
    if (GetTickCount64() > end) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    CefDoMessageLoopWork();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  return true;
}

class Client : public CefClient, public CefLifeSpanHandler, public CefLoadHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  void OnAfterCreated(CefRefPtr<CefBrowser> b) override { browser = b; }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override { browser = nullptr; }
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int) override {
    if (frame->IsMain()) ++loads;
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> m) override {
    messages.push_back(m->Copy());
    return true;
  }
  // The first message of that name (and, for balloons, that title).
  CefRefPtr<CefProcessMessage> Find(const std::string& name, const std::string& title = "") {
    for (auto& m : messages)
      if (m->GetName() == name && (title.empty() || m->GetArgumentList()->GetString(bridge::kNotifyTitle) == title))
        return m;
    return nullptr;
  }
  CefRefPtr<CefBrowser> browser;
  int loads = 0;
  std::vector<CefRefPtr<CefProcessMessage>> messages;
  IMPLEMENT_REFCOUNTING(Client);
};

class WebNotificationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The service is this test's server: its origin may notify.
    CreateDirectoryW((paths::ExeFolder() + L"\\app_data").c_str(), nullptr);
    testing_support::WriteFileBytes(config::File(), "[server]\r\nloginurl=" + server_.Url("/login?lang=") + "\r\n");
    server_.Set("/service", Html(kServicePage));
    server_.Set("/other", Html(kOtherPage));
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"WebNotificationTest";
    RegisterClassW(&wc);
    parent_ = CreateWindowW(wc.lpszClassName, L"web notifications", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE,
                            0, 0, 640, 480, nullptr, nullptr, wc.hInstance, nullptr);
  }
  void TearDown() override {
    if (client_->browser) {
      client_->browser->GetHost()->CloseBrowser(true);
      PumpUntil([this] { return !client_->browser; }, 10000);
    }
    DestroyWindow(parent_);
    DeleteFileW(config::File().c_str());
  }

  static testing_support::LoopbackHttp::Route Html(const char* body) {
    return testing_support::LoopbackHttp::Body(
        std::string("<!doctype html><html><head><meta charset='utf-8'></head><body><script>"
                    "function hit(what) { fetch('/r/' + what).catch(function () {}); }") +
            body + "</script></body></html>",
        "text/html; charset=utf-8");
  }
  bool Reported(const std::string& what, DWORD timeout_ms = 30000) {

    return PumpUntil([&] { return server_.Requests("/r/" + what) > 0; }, timeout_ms);
  }
  void Open(const std::string& url) {
    CefWindowInfo info;
    info.SetAsChild(parent_, RECT{0, 0, 640, 480});
    CefBrowserHost::CreateBrowser(info, client_.get(), url, CefBrowserSettings(), nullptr);
    ASSERT_TRUE(PumpUntil([this] { return client_->loads > 0; }, 90000)) << "the page did not load";
  }
  void SendToPage(const char* name, const std::string& text, int id) {
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create(name);
    m->GetArgumentList()->SetString(0, text);
    m->GetArgumentList()->SetInt(1, id);
    client_->browser->SendProcessMessage(PID_RENDERER, m);
  }

  static constexpr char kServicePage[] = R"(
    hit('permission-' + Notification.permission);
    Notification.requestPermission().then(function (p) { hit('requested-' + p); });
    navigator.permissions.query({name: 'notifications'}).then(function (s) { hit('query-' + s.state); });
    var n = new Notification('\u65b0\u6d88\u606f', {body: 'hello there', icon: '/face.png', tag: 'chat'});
    n.onshow = function () { hit('shown'); };
    n.onclick = function (e) { hit('clicked-' + e.type + '-' + (this === n)); };
    n.addEventListener('close', function () { hit('closed'); });
    window.second = function () {
      var m = new Notification('second', {silent: true});
      m.onclose = function () { hit('second-closed'); };
      m.onshow = function () { m.close(); };
    };
  )";
  static constexpr char kOtherPage[] = R"(
    hit('other-' + Notification.permission);
    Notification.requestPermission().then(function (p) { hit('other-requested-' + p); });
    var n = new Notification('foreign');
    n.onerror = function () { hit('other-error'); };
    n.onshow = function () { hit('other-shown'); };
  )";

  testing_support::LoopbackHttp server_;
  HWND parent_ = nullptr;
  CefRefPtr<Client> client_ = new Client();
};

TEST_F(WebNotificationTest, TheServicesNotificationsAreBalloonsWhoseClickReachesThem) {
  Open(server_.Url("/service"));
  for (const char* what : {"permission-granted", "requested-granted", "query-granted", "shown"})
    EXPECT_TRUE(Reported(what)) << what;

  // A balloon of kind notify with the notification's title, body and icon.
  ASSERT_TRUE(PumpUntil([this] { return client_->Find(bridge::kSendNotify) != nullptr; }));
  CefRefPtr<CefListValue> balloon = client_->Find(bridge::kSendNotify)->GetArgumentList();
  EXPECT_EQ(balloon->GetString(bridge::kNotifyTitle).ToString(), "\xE6\x96\xB0\xE6\xB6\x88\xE6\x81\xAF");
  EXPECT_EQ(balloon->GetString(bridge::kNotifyContent).ToString(), "hello there");
  EXPECT_EQ(balloon->GetString(bridge::kNotifyPicture).ToString(), server_.Url("/face.png"));
  EXPECT_EQ(balloon->GetInt(bridge::kNotifyKind), 0);
  EXPECT_EQ(balloon->GetString(bridge::kNotifyKindName).ToString(), "notify");
  EXPECT_EQ(balloon->GetInt(bridge::kNotifySound), 3);

  // The balloon's click, as the client answers it, fires click and then close.
  SendToPage(bridge::kRespondInfo, "notify", balloon->GetInt(bridge::kNotifyId));
  EXPECT_TRUE(Reported("clicked-click-true"));
  EXPECT_TRUE(Reported("closed"));

  // close() closes its balloon and fires close; a silent one has no sound.
  client_->browser->GetMainFrame()->ExecuteJavaScript("second()", "", 0);
  ASSERT_TRUE(PumpUntil([this] { return client_->Find(bridge::kSendNotify, "second") != nullptr; }));
  int second = client_->Find(bridge::kSendNotify, "second")->GetArgumentList()->GetInt(bridge::kNotifyId);
  EXPECT_EQ(client_->Find(bridge::kSendNotify, "second")->GetArgumentList()->GetInt(bridge::kNotifySound), 0);
  ASSERT_TRUE(PumpUntil([this] { return client_->Find(bridge::kCloseById) != nullptr; }));
  EXPECT_EQ(client_->Find(bridge::kCloseById)->GetArgumentList()->GetInt(0), second);
  EXPECT_TRUE(Reported("second-closed"));
}

TEST_F(WebNotificationTest, AnotherOriginIsRefused) {
  // The same server under another name is another origin.
  const std::string loopback = "http://127.0.0.1:";
  Open("http://localhost:" + server_.Url("/other").substr(loopback.size()));
  EXPECT_TRUE(Reported("other-denied"));
  EXPECT_TRUE(Reported("other-requested-denied"));
  EXPECT_TRUE(Reported("other-error"));
  EXPECT_EQ(server_.Requests("/r/other-shown"), 0);
  EXPECT_EQ(client_->Find(bridge::kSendNotify), nullptr);
}

struct OriginCase {
  const char* address;
  const char* origin;
};

TEST(WebOrigin, IsWhatAPageCallsItsOrigin) {
  const OriginCase cases[] = {
      {"http://127.0.0.1:8765/login?lang=", "http://127.0.0.1:8765"},
      {"HTTPS://Console.Example.COM/login", "https://console.example.com"},
      {"https://console.example.com:443/x", "https://console.example.com"},
      {"http://console.example.com:80", "http://console.example.com"},
      {"http://host:08080/", "http://host:8080"},
      {"http://user:secret@host:81/", "http://host:81"},
      {"http://[::1]:9000/a", "http://[::1]:9000"},
      {"file:///c:/talvo/page.html", ""},
      {"javascript:alert(1)", ""},
      {"http://host:99999/", ""},
      {"http://ho'st/", ""},
      {"not an address", ""},
  };
  for (const OriginCase& c : cases) EXPECT_EQ(bridge::WebOrigin(c.address), c.origin) << c.address;
}

TEST(WebOrigin, EntersTheScriptOnlyAsAStringLiteral) {
  std::string source = bridge::NotificationSource("http://a.example'+alert(1)+'");
  EXPECT_EQ(source.find("'+alert(1)+'"), std::string::npos);
  EXPECT_NE(bridge::NotificationSource("").find("G.origin !== '-'"), std::string::npos);  // nobody's origin
}

}  // namespace
