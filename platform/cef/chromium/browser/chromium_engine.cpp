#include "chromium/browser/chromium_engine.h"

#include <commdlg.h>
#include <imm.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>

#include "chromium/browser/engine_internal.h"
#include "chromium/browser/input_map.h"
#include "chromium/browser/page_script.h"
#include "chromium/engine_messages.h"
#include "chromium/net_errors.h"
#include "include/cef_request.h"

namespace chromium {

using namespace engine;

namespace {

ChromiumBrowserEngine* g_engine = nullptr;

}  // namespace

ChromiumBrowserEngine::ChromiumBrowserEngine() { g_engine = this; }

ChromiumBrowserEngine::~ChromiumBrowserEngine() {
  Shutdown();
  if (g_engine == this) g_engine = nullptr;
}

ChromiumBrowserEngine* ChromiumBrowserEngine::Current() { return g_engine; }

// ---- Start and end ----

bool ChromiumBrowserEngine::Initialize(const cef_engine::EngineConfig& config, cef_engine::EngineHost* host) {
  host_ = host;
  config_ = config;
  StartDelayedTasks();

  std::wstring locale = config.locale.empty() ? L"zh-CN" : config.locale;
  std::replace(locale.begin(), locale.end(), L'_', L'-');
  std::string lang = Utf8(locale);
  accept_language_ = lang + "," + lang.substr(0, lang.find('-')) + ";q=0.9";

  std::vector<std::wstring> switches = {L"--lang=" + locale, L"--accept-lang=" + Wide(accept_language_),
                                        L"--window-size=1280,800"};
  if (config.command_line) {
    std::wstring proxy = config.command_line->GetSwitchValue("proxy-server").ToWString();
    if (!proxy.empty()) {
      switches.push_back(L"--proxy-server=" + proxy);
      switches.push_back(L"--proxy-bypass-list=<-loopback>");
    }
  }
  if (config.ignore_certificate_errors) switches.push_back(L"--ignore-certificate-errors");
  std::wstring root = config.cache_path;
  if (root.empty()) {
    wchar_t temp[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, temp);
    root.assign(temp, n);
    root += L"TalvoChromium";
  } else {
    if (root.back() != L'\\' && root.back() != L'/') root += L'\\';
    root += L"Chromium";
  }
  launch_.profile_root = root;
  launch_.switches = std::move(switches);
  // Tests and the demo keep Chromium off every network but loopback.
  wchar_t flag[8] = {};
  launch_.loopback_only = GetEnvironmentVariableW(L"TALVO_CHROMIUM_LOOPBACK_ONLY", flag, 8) > 0 && flag[0] == L'1';
  // Diagnosis: more switches from the environment (for example --enable-logging=stderr).
  if (const char* extra = getenv("TALVO_CHROMIUM_SWITCHES")) {
    std::string all = extra;
    for (size_t at = 0; at < all.size();) {
      size_t end = all.find(' ', at);
      if (end == std::string::npos) end = all.size();
      if (end > at) launch_.switches.push_back(Wide(all.substr(at, end - at)));
      at = end + 1;
    }
  }
  launch_.debugging_port = config_.remote_debugging_port;
  // The display: Chromium's own windows inside the browsers' windows, or
  // (by default) the pages' screencast painted into them.
  wchar_t display[16] = {};
  own_windows_ = GetEnvironmentVariableW(L"TALVO_CHROMIUM_DISPLAY", display, 16) > 0 && wcscmp(display, L"window") == 0;
  launch_.own_windows = own_windows_;
  if (own_windows_) FollowOwnWindows();
  // Chromium starts at the first turn of the program's message loop, once its
  // first window is up: clearing the profiles of earlier runs and starting
  // Chromium's processes would compete with that window for the processor
  // and the wine server, and no page is asked for before then. A browser
  // created earlier waits for the connection as any other.
  host_->PostUiTask([this] {
    if (!shutting_down_) StartChromium(false);
  });
  return true;
}

void ChromiumBrowserEngine::StartChromium(bool again) {
  if (connector_.joinable()) connector_.join();  // the earlier start's thread has posted its result
  LaunchOptions options = launch_;
  options.same_profile = again;  // its cache and downloads folder stay
  int generation = generation_;
  // Clearing the profiles of earlier runs and starting Chromium take a
  // while: the UI thread goes on meanwhile.
  // What is set here is read on the UI thread only after OnConnected.
  connector_ = std::thread([this, options = std::move(options), generation] {
    std::string error;
    if (!process_.Start(options, &error)) {
      host_->PostUiTask([this, generation, error] { OnConnected(generation, false, error); });
      return;
    }
    downloads_windows_ = process_.profile() + L"\\downloads";
    CreateDirectoryW(downloads_windows_.c_str(), nullptr);
    downloads_unix_ = UnixPath(downloads_windows_);
    std::unique_ptr<Transport> chromium = process_.WaitForConnection(60000, &error);
    bool ok = chromium != nullptr;
    if (!ok) error += " (see " + Utf8(process_.profile()) + "\\chromium.log)";
    if (ok) {
      client_.Connect(
          std::move(chromium), 1,
          [this, generation](const std::string& session, std::string_view method, JsonValue& params) {
            OnEvent(generation, session, method, params);
          },
          [this, generation] {
            // Chromium ended, or its watchdog, or the connection broke.
            if (!shutting_down_)
              host_->PostUiTask([this, generation] { OnChromiumGone(generation, "the DevTools connection ended"); });
          });
    }
    host_->PostUiTask([this, generation, ok, error] { OnConnected(generation, ok, error); });
  });
}

void ChromiumBrowserEngine::OnConnected(int generation, bool ok, const std::string& error) {
  if (shutting_down_ || generation != generation_) return;
  if (!ok) {
    OnChromiumGone(generation, "chromium did not start: " + error);
    return;
  }
  started_at_ = GetTickCount64();
  LogInfo("chromium: connected through its pipe, profile " + Utf8(process_.profile()));
  if (config_.remote_debugging_port > 0)
    LogWarning("chromium: remote debugging for developers on port " + std::to_string(config_.remote_debugging_port) +
               ": any program of this computer can drive the pages");
  Send("", "Target.setAutoAttach",
       Json().Bool("autoAttach", true).Bool("waitForDebuggerOnStart", true).Bool("flatten", true)
           .Raw("filter", "[{\"type\":\"page\"}]").Done());
  Send("", "Target.setDiscoverTargets", Json().Bool("discover", true).Raw("filter", "[{\"type\":\"page\"}]").Done());
  Send("", "Browser.getVersion", "{}", [this](const JsonValue* result, const std::string&) {
    if (!config_.user_agent.empty()) {
      user_agent_ = Utf8(config_.user_agent);
    } else if (result) {
      user_agent_ = Str(*result, "userAgent");
      size_t at = user_agent_.find("HeadlessChrome");
      if (at != std::string::npos) user_agent_.replace(at, 14, "Chrome");
    }
    connected_ = true;
    if (!heartbeat_running_) {
      heartbeat_running_ = true;
      Heartbeat();
    }
    for (auto& t : targets_)
      if (!t.second->creating && t.second->target_id.empty()) StartTarget(t.second.get());
  });
}

void ChromiumBrowserEngine::Shutdown() {
  if (shutting_down_) return;
  shutting_down_ = true;
  {
    std::lock_guard<std::mutex> lock(views_lock_);
    views_.clear();
  }
  for (auto& t : targets_) t.second->view.reset();
  // A start under way gives up: a watchdog that has not connected yet goes
  // without starting Chromium.
  process_.Cancel();
  if (connector_.joinable()) connector_.join();
  if (client_.connected()) {
    DevToolsClient::Answer answer;
    client_.Call("", "Browser.close", "{}", &answer, 3000);
    // Chromium writes into its profile until it has gone; its connection ends then.
    for (int i = 0; i < 30 && client_.connected(); ++i) Sleep(100);
  }
  client_.Close();  // the watchdog ends what is left of Chromium
  process_.Detach();
  if (!Tracing()) process_.RemoveProfile();  // kept for its chromium.log
  targets_.clear();
  StopDelayedTasks();
}

// ---- Commands and events ----

void ChromiumBrowserEngine::Send(const std::string& session, const char* method, std::string params,
                                 std::function<void(const JsonValue*, const std::string&)> done) {
  if (Tracing()) {
    // Typed keys, scripts and their answers, and cookies, may hold passwords
    // and account data: of those only the size.
    std::string_view m = method;
    bool quiet = m.substr(0, 6) == "Input." || m.substr(0, 8) == "Runtime." || m.substr(0, 6) == "Fetch." ||
                 m.substr(0, 8) == "Storage.";  // cookies
    LogInfo("chromium send " + std::string(method) + " " + session + " " +
            (quiet ? std::to_string(params.size()) + " bytes" : params.substr(0, 200)));
  }
  if (!client_.connected()) return;
  if (!done) {
    client_.Send(session, method, params);
    return;
  }
  std::string name = method;
  int generation = generation_;
  client_.Send(session, method, params, [this, done, name, generation](const JsonValue* result,
                                                                       const std::string& error) {
    bool ok = result != nullptr;
    // Commands that Chromium's end left unanswered: forgotten with its pages.
    if (!ok && !client_.connected()) return;
    auto copy = std::make_shared<rapidjson::Document>();
    if (result) DeepCopy(*result, copy.get());
    if (!ok && !shutting_down_) LogWarning("chromium: " + name + " failed: " + error);
    if (Tracing()) LogInfo("chromium answer " + name);
    host_->PostUiTask([this, done, copy, ok, error, name, generation] {
      if (Tracing()) LogInfo("chromium answer handled " + name);
      if (!shutting_down_ && generation == generation_) done(ok ? copy.get() : nullptr, error);
    });
  });
}

void ChromiumBrowserEngine::OnEvent(int generation, const std::string& session, std::string_view method,
                                    JsonValue& params) {
  if (Tracing()) LogInfo("chromium event " + std::string(method) + " " + session);
  // Frames go straight to their painter; the ack lets Chromium make the next.
  if (method == "Page.screencastFrame") {
    std::shared_ptr<ScreencastView> view;
    {
      std::lock_guard<std::mutex> lock(views_lock_);
      auto it = views_.find(session);
      if (it != views_.end()) view = it->second;
    }
    const JsonValue* data = Member(params, "data");
    if (view && data && data->IsString()) view->Submit(std::string_view(data->GetString(), data->GetStringLength()));
    client_.Send(session, "Page.screencastFrameAck", Json().Int("sessionId", GetInt(params, "sessionId")).Done());
    return;
  }
  if (method == "Page.screencastVisibilityChanged" || method == "Page.frameResized")
    return;  // not used; spare the UI thread
  auto copy = std::make_shared<rapidjson::Document>();
  DeepCopy(params, copy.get());
  host_->PostUiTask([this, session, name = std::string(method), copy, generation] {
    if (Tracing()) LogInfo("chromium event handled " + name);
    if (!shutting_down_ && generation == generation_) HandleEvent(session, name, copy);
  });
}

void ChromiumBrowserEngine::HandleEvent(const std::string& session, const std::string& method, Event params) {
  if (session.empty()) {
    HandleRootEvent(method, *params);
    return;
  }
  if (popups_.count(session)) {
    if (method == "Fetch.requestPaused") {
      // The refused pop-up's first request: stop it, then close the page.
      Send(session, "Fetch.failRequest",
           Json().Str("requestId", Str(*params, "requestId")).Str("errorReason", "BlockedByClient").Done());
      std::string target = Str(*params, "frameId");
      Send("", "Target.closeTarget", Json().Str("targetId", target).Done());
    }
    return;
  }
  if (Target* t = FindBySession(session)) HandleTargetEvent(t, session, method, *params);
}

void ChromiumBrowserEngine::HandleRootEvent(const std::string& method, const JsonValue& params) {
  if (method == "Target.attachedToTarget") {
    OnAttached(params);
  } else if (method == "Target.targetInfoChanged") {
    const JsonValue* info = Member(params, "targetInfo");
    if (!info) return;
    if (Target* t = FindByTargetId(Str(*info, "targetId"))) {
      if (!t->closed && t->started) host_->TitleChanged(t->params.browser_id, Wide(Str(*info, "title")));
    }
  } else if (method == "Target.detachedFromTarget" || method == "Target.targetDestroyed") {
    std::string session = Str(params, "sessionId");
    popups_.erase(session);
    // The page made ahead went (it was closed, or its renderer ended).
    if (!spare_.target_id.empty() &&
        ((!session.empty() && session == spare_.session) || Str(params, "targetId") == spare_.target_id)) {
      spare_ = Spare();
      SpareSettled();
    }
  } else if (method == "Target.targetCrashed") {
    if (!spare_.target_id.empty() && Str(params, "targetId") == spare_.target_id) {
      CloseSpare();
      SpareSettled();
    }
  } else if (method == "Browser.downloadWillBegin") {
    OnDownloadWillBegin(params);
  } else if (method == "Browser.downloadProgress") {
    OnDownloadProgress(params);
  }
}

}  // namespace chromium
