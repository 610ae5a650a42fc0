// The render half judges a page's native calls by the origin Chromium
// reported for the calling frame's document. A page's first script can call
// before that report reaches the render half: the call waits for it (a while
// at most), then is judged by the same rules. The render half runs here
// against a stand-in for the watchdog that plays Chromium's part, so that
// the order of the page's call and its frame's navigation is the test's.
#include <gtest/gtest.h>

#include <winsock2.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cef_engine/engine.h"
#include "chromium/engine_messages.h"
#include "chromium/json.h"
#include "chromium/renderer/chromium_renderer.h"
#include "chromium/transport.h"

namespace chromium_test {
namespace {

constexpr char kTarget[] = "TARGET1";
constexpr char kSession[] = "SESSION1";
constexpr char kService[] = "http://127.0.0.1:7001";
constexpr char kOther[] = "http://127.0.0.1:7002";

// The render process around the engine: tasks run when the test pumps them.
class FakeHost : public cef_engine::RendererHost {
 public:
  void PostTask(std::function<void()> task) override {
    std::lock_guard<std::mutex> hold(lock_);
    tasks_.push_back(std::move(task));
  }
  // Runs what is queued, and what those tasks queue, until nothing is left.
  void RunTasks() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }
  void SendToBrowser(int, std::string payload) override {
    CefRefPtr<CefListValue> list = cef_engine::DecodeList(payload);
    if (list) to_browser.push_back(list->GetString(0).ToString());
  }
  CefRefPtr<CefBrowser> GetBrowser(int) override { return nullptr; }
  CefRefPtr<CefFrame> GetFrame(int, int64) override { return nullptr; }
  void ContextCreated(int, int64, CefRefPtr<CefV8Context>) override {}
  void ContextReleased(int, int64) override {}
  CefRefPtr<CefV8Context> GetContext(int, int64) override { return nullptr; }
  const std::vector<cef_engine::Extension>& Extensions() override { return extensions_; }
  bool IsTrustedOrigin(const std::string& key) override { return trusted.count(key) > 0; }
  bool InvokeNative(CefRefPtr<CefV8Context>, const std::wstring&, CefRefPtr<CefV8Value>, const CefV8ValueList&,
                    CefRefPtr<CefV8Value>&, CefString&) override {
    return false;
  }
  void PushContext(CefRefPtr<CefV8Context>) override {}
  void PopContext() override {}

  std::set<std::string> trusted;
  std::vector<std::string> to_browser;  // kinds of the engine messages sent

 private:
  std::mutex lock_;
  std::deque<std::function<void()>> tasks_;
  std::vector<cef_engine::Extension> extensions_;
};

// The watchdog's side of the render half's connection, answering as
// Chromium would: every command succeeds; what the page's requests were
// answered with is kept by request id.
class FakeWatchdog {
 public:
  FakeWatchdog() {
    chromium::WinsockReady();
    listener_ = chromium::ListenOnLoopback(&port_);
    token_ = chromium::RandomToken();
    thread_ = std::thread([this] { Run(); });
  }
  // The reader here ends once the render half has closed its end.
  ~FakeWatchdog() {
    Hangup();
    closesocket(listener_);
    thread_.join();
  }
  uint16_t port() const { return port_; }
  void Hangup() {
    std::lock_guard<std::mutex> hold(send_lock_);
    if (transport_) transport_->Shutdown();
  }
  const std::string& token() const { return token_; }

  void Event(const std::string& method, const std::string& params) {
    std::lock_guard<std::mutex> hold(send_lock_);
    transport_->Send(chromium::Json().Str("method", method).Raw("params", params).Str("sessionId", kSession).Done());
  }
  // "answered", "refused", "continued" or "" (not yet) for the page's request id.
  std::string Verdict(const std::string& request_id) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = verdicts_.find(request_id);
    return it == verdicts_.end() ? "" : it->second;
  }

 private:
  void Run() {
    SOCKET s = accept(listener_, nullptr, nullptr);
    if (s == INVALID_SOCKET) return;
    std::string line;
    if (!chromium::ReadLine(s, 64, 10000, &line) || line != token_ || !chromium::WriteAll(s, "1\n", 2)) {
      closesocket(s);
      return;
    }
    {
      std::lock_guard<std::mutex> hold(send_lock_);
      transport_ = std::make_unique<chromium::PipeTransport>(s);
    }
    std::string message;
    while (transport_->Receive(&message)) {
      rapidjson::Document doc;
      doc.Parse(message.data(), message.size());
      if (!doc.IsObject()) continue;
      std::string method = chromium::GetString(doc, "method");
      const chromium::JsonValue* params = chromium::Member(doc, "params");
      std::string request = params ? chromium::GetString(*params, "requestId") : "";
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (method == "Fetch.fulfillRequest") verdicts_[request] = "answered";
        if (method == "Fetch.failRequest") verdicts_[request] = "refused";
        if (method == "Fetch.continueRequest") verdicts_[request] = "continued";
      }
      std::string result = method == "Target.attachToTarget" ? chromium::Json().Str("sessionId", kSession).Done() : "{}";
      std::lock_guard<std::mutex> hold(send_lock_);
      transport_->Send("{\"id\":" + std::to_string(chromium::GetInt(doc, "id")) + ",\"result\":" + result + "}");
    }
  }

  SOCKET listener_ = INVALID_SOCKET;
  uint16_t port_ = 0;
  std::string token_;
  std::thread thread_;
  std::mutex send_lock_;
  std::unique_ptr<chromium::PipeTransport> transport_;
  std::mutex lock_;
  std::map<std::string, std::string> verdicts_;
};

std::string Navigated(const std::string& origin) {
  return chromium::Json().Raw("frame", chromium::Json().Str("id", kTarget).Str("url", origin + "/page")
                                           .Str("securityOrigin", origin).Done()).Done();
}

// A page's "hello", its first native call, as Chromium pauses it.
std::string Hello(const std::string& request_id, const std::string& origin) {
  chromium::Json request;
  request.Str("url", chromium::kNativeCallUrl).Str("method", "POST")
      .Raw("headers", chromium::Json().Str("Origin", origin).Done())
      .Str("postData", "{\"k\":\"hello\",\"n\":\"\",\"c\":\"\",\"a\":[]}");
  return chromium::Json().Str("requestId", request_id).Str("frameId", kTarget).Raw("request", request.Done())
      .Str("resourceType", "XHR").Done();
}

// The engine attached to one page, as its render process would be.
class Rig {
 public:
  ~Rig() {
    // As when Chromium goes: the connection ends from its side first.
    watchdog.Hangup();
    engine.Stop();
  }
  bool Attach() {
    host.trusted = {kService};
    if (!engine.Start(&host, nullptr)) return false;
    CefRefPtr<CefListValue> attach = CefListValue::Create();
    attach->SetString(0, chromium::kAttachMessage);
    attach->SetInt(1, watchdog.port());
    attach->SetString(2, watchdog.token());
    attach->SetString(3, kTarget);
    attach->SetString(4, "1");
    engine.OnBrowserMessage(1, cef_engine::EncodeList(attach));
    return host.to_browser == std::vector<std::string>{chromium::kReadyMessage};
  }

  // Pumps the render thread's tasks until done() or a while has passed.
  bool PumpUntil(const std::function<bool()>& done, DWORD timeout_ms = 10000) {
    ULONGLONG end = GetTickCount64() + timeout_ms;
    while (!done()) {
      if (GetTickCount64() > end) return false;
      host.RunTasks();
      Sleep(1);
    }
    return true;
  }

  // Lets the render half take all that was sent so far, and brings in what
  // it answered: the stand-in's messages arrive in order, so once a request
  // sent last has been let through, the ones before it were handled; and
  // the render half's own messages arrive in order too, so once a second
  // request is let through, what it answered on the render thread before
  // has arrived.
  bool Settle() {
    for (int i = 0; i < 2; ++i) {
      std::string probe = "probe" + std::to_string(++probes_);
      chromium::Json request;
      request.Str("url", "http://127.0.0.1:7001/style.css").Str("method", "GET").Raw("headers", "{}");
      watchdog.Event("Fetch.requestPaused", chromium::Json().Str("requestId", probe).Str("frameId", kTarget)
                                                .Raw("request", request.Done()).Done());
      if (!PumpUntil([&] { return watchdog.Verdict(probe) == "continued"; })) return false;
      host.RunTasks();
    }
    return true;
  }

  FakeHost host;
  FakeWatchdog watchdog;
  chromium::ChromiumRendererEngine engine;  // first to go: its connection ends before the stand-in's

 private:
  int probes_ = 0;
};

struct Case {
  const char* name;
  const char* before;  // origin of the frame's document reported before the call ("" none)
  const char* caller;  // the call's Origin header
  const char* after;   // origin reported after the call ("" none ever)
  const char* verdict;
};

TEST(RendererOriginTest, AFramesFirstCallWaitsForItsDocumentsOriginAndIsJudgedByIt) {
  const Case cases[] = {
      {"a new page of the service", "", kService, kService, "answered"},
      {"a new page of another origin", "", kOther, kOther, "refused"},
      {"a page of the service after one of another origin", kOther, kService, kService, "answered"},
      {"a page whose frame's navigation never comes", "", kService, "", "refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    ASSERT_TRUE(rig.Attach());
    if (*c.before) rig.watchdog.Event("Page.frameNavigated", Navigated(c.before));
    rig.watchdog.Event("Fetch.requestPaused", Hello("hello", c.caller));
    ASSERT_TRUE(rig.Settle());
    // Until its frame's document is known the call is neither answered nor refused.
    EXPECT_EQ(rig.watchdog.Verdict("hello"), "");
    if (*c.after) rig.watchdog.Event("Page.frameNavigated", Navigated(c.after));
    EXPECT_TRUE(rig.PumpUntil([&] { return !rig.watchdog.Verdict("hello").empty(); })) << "no answer";
    EXPECT_EQ(rig.watchdog.Verdict("hello"), c.verdict);
  }
}

// A frame whose document is known is judged at once (before the render
// half lets the next request through), as before.
TEST(RendererOriginTest, AFrameOfAKnownOriginIsJudgedAtOnce) {
  const struct {
    const char* origin;
    const char* verdict;
  } cases[] = {{kService, "answered"}, {kOther, "refused"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.origin);
    Rig rig;
    ASSERT_TRUE(rig.Attach());
    rig.watchdog.Event("Page.frameNavigated", Navigated(c.origin));
    rig.watchdog.Event("Fetch.requestPaused", Hello("hello", c.origin));
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(rig.watchdog.Verdict("hello"), c.verdict);
  }
}

}  // namespace
}  // namespace chromium_test
