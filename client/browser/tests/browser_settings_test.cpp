// Switches, proxies, proxy credentials, browser settings and the shared
// request context, with the framework running (the scripted engine) and the
// client's application object in every process of this program.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/config.h"
#include "app/example_cef_app.h"
#include "app/paths.h"
#include "browser/browser_settings.h"
#include "browser/request_context.h"
#include "cef_engine/scripted_engine.h"
#include "cef_testing/test_app.h"
#include "include/cef_client.h"
#include "support/temp_folder.h"

CEF_TEST_APP([] { return CefRefPtr<CefApp>(new ExampleCefApp()); });

namespace {

// "config.ini" beside the test program with the given content for one test;
// gone afterwards, so that the defaults apply again.
class ConfigFile {
 public:
  explicit ConfigFile(const std::string& content) {
    CreateDirectoryW((paths::ExeFolder() + L"\\app_data").c_str(), nullptr);
    if (!content.empty()) testing_support::WriteFileBytes(config::File(), content);
  }
  ~ConfigFile() { DeleteFileW(config::File().c_str()); }
};

// Keeps every switch exactly as the application passes it.
class RecordingCommandLine : public CefCommandLine {
 public:
  std::vector<std::string> appended;

  void AppendSwitch(const CefString& name) override { appended.push_back(name.ToString()); }
  void AppendSwitchWithValue(const CefString& name, const CefString& value) override {
    appended.push_back(name.ToString() + "=" + value.ToString());
  }
  bool IsValid() override { return true; }
  bool IsReadOnly() override { return false; }
  CefRefPtr<CefCommandLine> Copy() override { return nullptr; }
  void InitFromArgv(int, const char* const*) override {}
  void InitFromString(const CefString&) override {}
  void Reset() override {}
  void GetArgv(std::vector<CefString>&) override {}
  CefString GetCommandLineString() override { return CefString(); }
  CefString GetProgram() override { return CefString(); }
  void SetProgram(const CefString&) override {}
  bool HasSwitches() override { return !appended.empty(); }
  bool HasSwitch(const CefString&) override { return false; }
  CefString GetSwitchValue(const CefString&) override { return CefString(); }
  void GetSwitches(SwitchMap&) override {}
  bool HasArguments() override { return false; }
  void GetArguments(ArgumentList&) override {}
  void AppendArgument(const CefString&) override {}
  void PrependWrapper(const CefString&) override {}
  IMPLEMENT_REFCOUNTING(RecordingCommandLine);
};

const std::vector<std::string> kFixedSwitches = {
    "disable-gpu", "disable-gpu-compositing", "--ppapi-flash-version=32.0.0.192",
    "--ppapi-flash-path=ppflash/pepflashplayer32_32_0_0_192.dll"};

std::vector<std::string> Plus(std::vector<std::string> list, const std::string& item) {
  list.push_back(item);
  return list;
}

TEST(Switches, EveryProcessGetsTheSameListInOrder) {
  struct Case {
    const char* config;
    std::vector<std::string> expected;
  } cases[] = {
      {"", kFixedSwitches},
      {"[proxy]\r\nhttpproxy=1\r\n", Plus(kFixedSwitches, "proxy-server=http://127.0.0.1:7777")},
      {"[proxy]\r\nhttpproxy=1\r\nurl=http://10.1.1.1:8080\r\n", Plus(kFixedSwitches, "proxy-server=http://10.1.1.1:8080")},
      {"[proxy]\r\nhttpproxy=true\r\nurl=http://10.1.1.1:8080\r\n", kFixedSwitches},
      {"[proxy]\r\nhttpproxy=0\r\n", kFixedSwitches},
  };
  CefRefPtr<ExampleCefApp> app = new ExampleCefApp();
  for (const Case& c : cases) {
    ConfigFile config(c.config);
    for (const char* type : {"", "renderer", "gpu-process"}) {
      CefRefPtr<RecordingCommandLine> line = new RecordingCommandLine();
      app->OnBeforeCommandLineProcessing(type, line.get());
      EXPECT_EQ(line->appended, c.expected) << "config: " << c.config << " process: '" << type << "'";
    }
  }
}

TEST(Switches, TheProxyIsLoggedWithoutItsCredentials) {
  struct Case {
    const wchar_t* proxy;
    const wchar_t* logged;
  } cases[] = {
      {L"http://10.1.1.1:8080", L"http://10.1.1.1:8080"},
      {L"http://agent:s3cret@10.1.1.1:8080", L"http://10.1.1.1:8080"},
      {L"agent:p@ss@proxy.test:3128", L"proxy.test:3128"},
      {L"http=a:b@p1:80;https=https://c:d@p2:443", L"http=p1:80;https=https://p2:443"},
  };
  for (const Case& c : cases) EXPECT_EQ(browser_settings::ProxyForLog(c.proxy), c.logged);
}

TEST(Switches, TheFrameworkReadsDashedAndBareNamesAlike) {
  CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
  browser_settings::AppendSwitches(line);
  EXPECT_EQ(line->GetSwitchValue("ppapi-flash-version").ToString(), "32.0.0.192");
  EXPECT_TRUE(line->HasSwitch("disable-gpu"));
}

TEST(RequestContextProxy, PreferenceFollowsNewproxy) {
  struct Case {
    const char* config;
    const char* server;  // null: no preference
  } cases[] = {
      {"", nullptr},
      {"[newproxy]\r\nisuse=1\r\naddr=10.0.0.5\r\n", "http://10.0.0.5:80"},
      {"[newproxy]\r\nisuse=1\r\naddr=proxy.test\r\nport=3128\r\n", "http://proxy.test:3128"},
      {"[newproxy]\r\nisuse=1\r\n", "http://:80"},
      {"[newproxy]\r\nisuse=true\r\naddr=10.0.0.5\r\n", nullptr},
  };
  for (const Case& c : cases) {
    ConfigFile config(c.config);
    CefRefPtr<CefValue> preference = browser_settings::ProxyPreference();
    if (!c.server) {
      EXPECT_FALSE(preference) << c.config;
      continue;
    }
    ASSERT_TRUE(preference) << c.config;
    CefRefPtr<CefDictionaryValue> dict = preference->GetDictionary();
    ASSERT_TRUE(dict);
    EXPECT_EQ(dict->GetSize(), 2u);
    EXPECT_EQ(dict->GetString("mode").ToString(), "fixed_servers");
    EXPECT_EQ(dict->GetString("server").ToString(), c.server) << c.config;
  }
}

class RecordingAuth : public CefAuthCallback {
 public:
  void Continue(const CefString& user, const CefString& password) override {
    answer = user.ToString() + "/" + password.ToString();
  }
  void Cancel() override { answer = "cancel"; }
  std::string answer;
  IMPLEMENT_REFCOUNTING(RecordingAuth);
};

TEST(ProxyCredentials, GoOnlyToProxiesAndOnlyWhenConfigured) {
  struct Case {
    const char* config;
    bool is_proxy;
    bool answered;
    const char* answer;
  } cases[] = {
      {"[proxy]\r\nusername=admin\r\npassword=907153\r\n", true, true, "admin/907153"},  // 407
      {"[proxy]\r\nusername=admin\r\npassword=907153\r\n", false, false, ""},             // 401
      {"[proxy]\r\nusername=u\r\n", true, true, "u/"},
      {"[proxy]\r\npassword=907153\r\n", true, false, ""},  // no user name configured
      {"", true, false, ""},
  };
  for (const Case& c : cases) {
    ConfigFile config(c.config);
    CefRefPtr<RecordingAuth> callback = new RecordingAuth();
    EXPECT_EQ(browser_settings::AnswerProxyCredentials(c.is_proxy, callback.get()), c.answered) << c.config;
    EXPECT_EQ(callback->answer, c.answer) << c.config;
  }
}

TEST(BrowserSettings, MainAndPageWindowsTables) {
  CefBrowserSettings main = browser_settings::MainWindowBrowserSettings();
  CefBrowserSettings page = browser_settings::PageWindowBrowserSettings();
  for (const CefBrowserSettings* s : {&main, &page}) {
    EXPECT_EQ(CefString(&s->default_encoding).ToString(), "UTF-8");
    EXPECT_EQ(s->universal_access_from_file_urls, STATE_ENABLED);
    EXPECT_EQ(s->javascript, STATE_DEFAULT);
    EXPECT_EQ(s->web_security, STATE_DEFAULT);
  }
  EXPECT_EQ(main.background_color, 0x000000FFu);
  EXPECT_EQ(page.background_color, 0u);
}

// A client that uses the helpers the way the browser client does.
class HelperClient : public CefClient, public CefLifeSpanHandler, public CefRequestHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
  void OnAfterCreated(CefRefPtr<CefBrowser> b) override {
    browser = b;
    browser_settings::ApplyRequestContextProxy(b);
  }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override { browser = nullptr; }
  bool GetAuthCredentials(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, bool isProxy, const CefString&, int,
                          const CefString&, const CefString&, CefRefPtr<CefAuthCallback> callback) override {
    return browser_settings::AnswerProxyCredentials(isProxy, callback);
  }
  CefRefPtr<CefBrowser> browser;
  IMPLEMENT_REFCOUNTING(HelperClient);
};

CefRefPtr<HelperClient> OpenBrowser(HWND parent, CefRefPtr<CefRequestContext> context) {
  CefRefPtr<HelperClient> client = new HelperClient();
  CefWindowInfo info;
  info.SetAsChild(parent, RECT{0, 0, 200, 100});
  CefBrowserHost::CreateBrowser(info, client.get(), "https://console.test/login", browser_settings::PageWindowBrowserSettings(),
                                context);
  scripted::PumpUntil([&] { return client->browser != nullptr; });
  return client;
}

void Close(CefRefPtr<HelperClient> client) {
  if (!client->browser) return;
  client->browser->GetHost()->CloseBrowser(true);
  scripted::PumpUntil([&] { return client->browser == nullptr; });
}

class SharedContext : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_ = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override { DestroyWindow(parent_); }
  HWND parent_ = nullptr;
};

TEST_F(SharedContext, AllBrowsersShareOneStoreWithItsOwnCookieManager) {
  CefRefPtr<CefRequestContext> first = request_context::CreateShared();
  ASSERT_TRUE(first);
  EXPECT_TRUE(request_context::Shared()->IsSame(first));
  EXPECT_TRUE(first->IsSharingWith(CefRequestContext::GetGlobalContext()));
  EXPECT_FALSE(first->IsGlobal());

  // Its handler hands out a cookie manager of its own, kept beside the executable.
  CefRefPtr<CefRequestContextHandler> handler = first->GetHandler();
  ASSERT_TRUE(handler);
  CefRefPtr<CefCookieManager> cookies = handler->GetCookieManager();
  ASSERT_TRUE(cookies);
  EXPECT_EQ(cookies->GetStoragePath().ToWString(), paths::ExeFolder());
  EXPECT_EQ(first->GetCookieManager(nullptr).get(), cookies.get());
  EXPECT_FALSE(handler->OnBeforePluginLoad("application/x-shockwave-flash", "", true, "", nullptr, nullptr));

  // A new one replaces it.
  CefRefPtr<CefRequestContext> second = request_context::CreateShared();
  EXPECT_FALSE(second->IsSame(first));
  EXPECT_TRUE(request_context::Shared()->IsSame(second));

  // The main browser and a page window's browser use the same store.
  CefRefPtr<HelperClient> main = OpenBrowser(parent_, request_context::Shared());
  CefRefPtr<HelperClient> page = OpenBrowser(parent_, request_context::Shared());
  ASSERT_TRUE(main->browser && page->browser);
  EXPECT_TRUE(main->browser->GetHost()->GetRequestContext()->IsSame(request_context::Shared()));
  EXPECT_EQ(scripted::Info(main->browser).storage_id, scripted::Info(page->browser).storage_id);
  Close(main);
  Close(page);
}

TEST_F(SharedContext, FirstBrowserSetsTheProxyOnTheSharedStore) {
  ConfigFile config("[newproxy]\r\nisuse=1\r\naddr=10.0.0.5\r\n");
  CefRefPtr<CefRequestContext> shared = request_context::CreateShared();
  CefRefPtr<HelperClient> client = OpenBrowser(parent_, shared);
  ASSERT_TRUE(client->browser);
  // Preferences belong to the store: every context sharing it sees the proxy.
  for (CefRefPtr<CefRequestContext> context : {shared, CefRequestContext::GetGlobalContext()}) {
    CefRefPtr<CefValue> proxy = context->GetPreference("proxy");
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->GetDictionary()->GetString("server").ToString(), "http://10.0.0.5:80");
  }
  Close(client);
}

TEST_F(SharedContext, ServersGetNoCredentialsProxiesTheConfiguredPair) {
  ConfigFile config("[proxy]\r\nusername=admin\r\npassword=907153\r\n");
  CefRefPtr<HelperClient> client = OpenBrowser(parent_, request_context::CreateShared());
  ASSERT_TRUE(client->browser);
  int64 frame = client->browser->GetMainFrame()->GetIdentifier();
  scripted::AuthResult server = scripted::Auth(client->browser, frame, false, L"console.test", 443, L"realm");
  EXPECT_FALSE(server.answered);
  scripted::AuthResult proxy = scripted::Auth(client->browser, frame, true, L"10.0.0.5", 80, L"proxy");
  EXPECT_TRUE(proxy.answered);
  EXPECT_EQ(proxy.user, L"admin");
  EXPECT_EQ(proxy.password, L"907153");
  Close(client);
}

}  // namespace
