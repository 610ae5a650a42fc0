#include "chromium/browser/chromium_engine.h"

#include <commdlg.h>
#include <imm.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>

#include "chromium/browser/page_script.h"
#include "chromium/engine_messages.h"
#include "chromium/net_errors.h"
#include "include/cef_request.h"
#include "src/debug_log.h"

namespace chromium {

namespace {

ChromiumBrowserEngine* g_engine = nullptr;

using cef_impl::LogError;
using cef_impl::LogInfo;
using cef_impl::LogWarning;

constexpr UINT kTimerMessage = WM_APP + 0x3A1;

std::string Str(const JsonValue& o, const char* key) { return GetString(o, key); }

std::string IdText(int64 id) { return std::to_string(id); }

// A Windows text for the clipboard (CF_UNICODETEXT).
void SetClipboardText(HWND owner, const std::wstring& text) {
  if (!OpenClipboard(owner)) return;
  EmptyClipboard();
  size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    if (void* p = GlobalLock(block)) {
      memcpy(p, text.c_str(), bytes);
      GlobalUnlock(block);
      if (!SetClipboardData(CF_UNICODETEXT, block)) GlobalFree(block);
    } else {
      GlobalFree(block);
    }
  }
  CloseClipboard();
}

std::wstring ClipboardText(HWND owner) {
  std::wstring text;
  if (!OpenClipboard(owner)) return text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* p = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = p;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

int CdpModifiers() {
  int m = 0;
  if (GetKeyState(VK_MENU) < 0) m |= 1;
  if (GetKeyState(VK_CONTROL) < 0) m |= 2;
  if (GetKeyState(VK_LWIN) < 0 || GetKeyState(VK_RWIN) < 0) m |= 4;
  if (GetKeyState(VK_SHIFT) < 0) m |= 8;
  return m;
}

uint32 CefModifiers() {
  uint32 m = 0;
  if (GetKeyState(VK_SHIFT) < 0) m |= EVENTFLAG_SHIFT_DOWN;
  if (GetKeyState(VK_CONTROL) < 0) m |= EVENTFLAG_CONTROL_DOWN;
  if (GetKeyState(VK_MENU) < 0) m |= EVENTFLAG_ALT_DOWN;
  if (GetKeyState(VK_CAPITAL) & 1) m |= EVENTFLAG_CAPS_LOCK_ON;
  if (GetKeyState(VK_NUMLOCK) & 1) m |= EVENTFLAG_NUM_LOCK_ON;
  if (GetKeyState(VK_LBUTTON) < 0) m |= EVENTFLAG_LEFT_MOUSE_BUTTON;
  if (GetKeyState(VK_MBUTTON) < 0) m |= EVENTFLAG_MIDDLE_MOUSE_BUTTON;
  if (GetKeyState(VK_RBUTTON) < 0) m |= EVENTFLAG_RIGHT_MOUSE_BUTTON;
  return m;
}

// DOM "key" and "code" of a virtual key (the character keys get theirs
// from the layout).
void DomKey(UINT vk, bool shift, std::string* key, std::string* code) {
  struct Named {
    UINT vk;
    const char* key;
    const char* code;
  };
  static const Named kNamed[] = {
      {VK_BACK, "Backspace", "Backspace"}, {VK_TAB, "Tab", "Tab"}, {VK_RETURN, "Enter", "Enter"},
      {VK_SHIFT, "Shift", "ShiftLeft"}, {VK_CONTROL, "Control", "ControlLeft"}, {VK_MENU, "Alt", "AltLeft"},
      {VK_PAUSE, "Pause", "Pause"}, {VK_CAPITAL, "CapsLock", "CapsLock"}, {VK_ESCAPE, "Escape", "Escape"},
      {VK_SPACE, " ", "Space"}, {VK_PRIOR, "PageUp", "PageUp"}, {VK_NEXT, "PageDown", "PageDown"},
      {VK_END, "End", "End"}, {VK_HOME, "Home", "Home"}, {VK_LEFT, "ArrowLeft", "ArrowLeft"},
      {VK_UP, "ArrowUp", "ArrowUp"}, {VK_RIGHT, "ArrowRight", "ArrowRight"}, {VK_DOWN, "ArrowDown", "ArrowDown"},
      {VK_INSERT, "Insert", "Insert"}, {VK_DELETE, "Delete", "Delete"}, {VK_LWIN, "Meta", "MetaLeft"},
      {VK_RWIN, "Meta", "MetaRight"}, {VK_APPS, "ContextMenu", "ContextMenu"}, {VK_NUMLOCK, "NumLock", "NumLock"},
      {VK_SCROLL, "ScrollLock", "ScrollLock"},
  };
  for (const Named& n : kNamed) {
    if (n.vk == vk) {
      *key = n.key;
      *code = n.code;
      return;
    }
  }
  if (vk >= VK_F1 && vk <= VK_F24) {
    *key = *code = "F" + std::to_string(vk - VK_F1 + 1);
    return;
  }
  if (vk >= 'A' && vk <= 'Z') {
    *code = std::string("Key") + static_cast<char>(vk);
    *key = std::string(1, static_cast<char>(shift ? vk : vk - 'A' + 'a'));
    return;
  }
  if (vk >= '0' && vk <= '9') {
    *code = std::string("Digit") + static_cast<char>(vk);
    *key = std::string(1, static_cast<char>(vk));
    return;
  }
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
    *code = "Numpad" + std::to_string(vk - VK_NUMPAD0);
    *key = std::to_string(vk - VK_NUMPAD0);
    return;
  }
  UINT ch = MapVirtualKeyW(vk, MAPVK_VK_TO_CHAR) & 0x7FFF;
  if (ch >= 0x20) *key = Utf8(std::wstring(1, static_cast<wchar_t>(ch)));
  else *key = "Unidentified";
  *code = "";
}

HCURSOR CursorFor(const std::string& css) {
  LPCWSTR id = IDC_ARROW;
  if (css == "pointer") id = IDC_HAND;
  else if (css == "text" || css == "vertical-text") id = IDC_IBEAM;
  else if (css == "wait") id = IDC_WAIT;
  else if (css == "progress") id = IDC_APPSTARTING;
  else if (css == "crosshair") id = IDC_CROSS;
  else if (css == "move" || css == "all-scroll" || css == "grab" || css == "grabbing") id = IDC_SIZEALL;
  else if (css == "not-allowed" || css == "no-drop") id = IDC_NO;
  else if (css == "help") id = IDC_HELP;
  else if (css == "ew-resize" || css == "col-resize" || css == "e-resize" || css == "w-resize") id = IDC_SIZEWE;
  else if (css == "ns-resize" || css == "row-resize" || css == "n-resize" || css == "s-resize") id = IDC_SIZENS;
  else if (css == "nwse-resize" || css == "nw-resize" || css == "se-resize") id = IDC_SIZENWSE;
  else if (css == "nesw-resize" || css == "ne-resize" || css == "sw-resize") id = IDC_SIZENESW;
  return LoadCursorW(nullptr, id);
}

// Host and port of an origin such as "http://proxy:3128".
void SplitOrigin(const std::string& origin, std::wstring* host, int* port) {
  std::string rest = origin;
  size_t scheme = rest.find("://");
  bool https = rest.compare(0, 5, "https") == 0;
  if (scheme != std::string::npos) rest = rest.substr(scheme + 3);
  size_t slash = rest.find('/');
  if (slash != std::string::npos) rest = rest.substr(0, slash);
  size_t colon = rest.rfind(':');
  *port = https ? 443 : 80;
  if (colon != std::string::npos && rest.find(']') == std::string::npos) {
    *port = atoi(rest.c_str() + colon + 1);
    rest = rest.substr(0, colon);
  }
  *host = Wide(rest);
}

struct DelayedTasks {
  HWND window = nullptr;
  UINT_PTR next = 0;
  std::map<UINT_PTR, std::function<void()>> tasks;
};
DelayedTasks g_delayed;

LRESULT CALLBACK TimerWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_TIMER) {
    KillTimer(window, wparam);
    auto it = g_delayed.tasks.find(wparam);
    if (it != g_delayed.tasks.end()) {
      auto task = std::move(it->second);
      g_delayed.tasks.erase(it);
      task();
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void After(UINT ms, std::function<void()> task) {
  if (!g_delayed.window) return;
  UINT_PTR id = ++g_delayed.next;
  g_delayed.tasks[id] = std::move(task);
  SetTimer(g_delayed.window, id, ms, nullptr);
}

}  // namespace

struct ChromiumBrowserEngine::Storage {
  std::wstring cache_path;
  std::string proxy;          // wanted: "" = the browser's own
  std::string context_id;     // Chromium's browser context, once made
  std::string context_proxy;  // the proxy it was made with
  bool creating = false;
  std::vector<std::function<void(const std::string&)>> waiting;
};

struct ChromiumBrowserEngine::Target {
  cef_engine::BrowserParams params;
  std::string target_id, session;
  bool creating = false, session_ready = false, renderer_ready = false, started = false, closed = false;
  std::vector<std::function<void(Target*)>> queued;
  std::map<std::string, int64> frames;                 // Chromium frame id -> layer frame id
  std::map<std::string, int> main_world, engine_world;  // frame -> execution context
  std::map<int, std::string> context_frames;           // execution context -> frame
  std::map<std::string, int> status;                   // frame -> HTTP status of its document
  // Load errors: while the client's own navigation of a frame is pending,
  // its answer reports them; otherwise its document's response does.
  std::set<std::string> failed;                        // frames whose load error was reported
  std::map<std::string, int> navigating;               // frame -> the client's navigations not answered
  std::set<std::string> error_pages;                   // frames showing Chromium's own error page
  std::map<std::string, std::string> extra_headers;
  std::shared_ptr<ScreencastView> view;
  int width = 0, height = 0;
  double scale = 1;
  bool loading = false, can_back = false, can_forward = false;
  HCURSOR cursor = LoadCursorW(nullptr, IDC_ARROW);
  // Input.
  ULONGLONG last_down_time = 0;
  int last_down_x = -100, last_down_y = -100, click_count = 0;
  bool move_in_flight = false, move_waiting = false;
  int waiting_x = 0, waiting_y = 0;
  wchar_t high_surrogate = 0;
  bool composing = false;
  ULONGLONG modified_click_time = 0;  // a click with Ctrl/Shift or the middle button opens "from tab"
  std::function<void(const Bitmap&)> painted_hook;
};

struct ChromiumBrowserEngine::Download {
  uint32_t id = 0;
  int browser_id = 0;
  std::string guid, context_id;
  cef_engine::DownloadState state;
  bool answered = false, proceed = false, finished_early = false;
  std::wstring path;
};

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
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = TimerWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"TalvoChromiumTimers";
  RegisterClassExW(&wc);
  g_delayed.window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                                     nullptr);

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
  ConnectInBackground(std::move(switches), root);
  return true;  // the browsers wait for the connection
}

void ChromiumBrowserEngine::ConnectInBackground(std::vector<std::wstring> switches, std::wstring profile_root) {
  LaunchOptions options;
  options.profile_root = profile_root;
  options.switches = std::move(switches);
  // Tests and the demo keep Chromium off every network but loopback.
  wchar_t flag[8] = {};
  options.loopback_only = GetEnvironmentVariableW(L"TALVO_CHROMIUM_LOOPBACK_ONLY", flag, 8) > 0 && flag[0] == L'1';
  // Diagnosis: more switches from the environment (for example --enable-logging=stderr).
  if (const char* extra = getenv("TALVO_CHROMIUM_SWITCHES")) {
    std::string all = extra;
    for (size_t at = 0; at < all.size();) {
      size_t end = all.find(' ', at);
      if (end == std::string::npos) end = all.size();
      if (end > at) options.switches.push_back(Wide(all.substr(at, end - at)));
      at = end + 1;
    }
  }
  std::string error;
  if (!process_.Start(options, &error)) {
    LogError("chromium: " + error);
    connect_failed_ = true;
    return;
  }
  downloads_windows_ = process_.profile() + L"\\downloads";
  CreateDirectoryW(downloads_windows_.c_str(), nullptr);
  downloads_unix_ = UnixPath(downloads_windows_);
  connector_ = std::thread([this] {
    std::string error;
    bool ok = process_.WaitForEndpoint(60000, &port_, &endpoint_path_);
    if (!ok) error = "Chromium did not open its DevTools endpoint (see " + Utf8(process_.profile()) + "\\chromium.log)";
    if (ok) {
      ok = client_.Connect(
          port_, endpoint_path_,
          [this](const std::string& session, std::string_view method, JsonValue& params) {
            OnEvent(session, method, params);
          },
          [this] {
            if (!shutting_down_) LogError("chromium: the DevTools connection ended");
          },
          &error);
    }
    host_->PostUiTask([this, ok, error] { OnConnected(ok, error); });
  });
}

void ChromiumBrowserEngine::OnConnected(bool ok, const std::string& error) {
  if (shutting_down_) return;
  if (!ok) {
    LogError("chromium: " + error);
    connect_failed_ = true;
    return;
  }
  LogInfo("chromium: connected on port " + std::to_string(port_) + ", profile " + Utf8(process_.profile()));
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
  if (connector_.joinable()) connector_.join();
  if (client_.connected()) {
    DevToolsClient::Answer answer;
    client_.Call("", "Browser.close", "{}", &answer, 3000);
  }
  client_.Close();
  process_.Detach();
  // Chromium writes into its profile until it has gone.
  for (int i = 0; i < 30 && port_; ++i) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool gone = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
    closesocket(s);
    if (gone) break;
    Sleep(100);
  }
  if (!Tracing()) process_.RemoveProfile();  // kept for its chromium.log
  targets_.clear();
  if (g_delayed.window) DestroyWindow(g_delayed.window);
  g_delayed = DelayedTasks();
}

// ---- Commands and events ----

void ChromiumBrowserEngine::Send(const std::string& session, const char* method, std::string params,
                                 std::function<void(const JsonValue*, const std::string&)> done) {
  if (Tracing()) LogInfo("chromium send " + std::string(method) + " " + session + " " + params.substr(0, 200));
  if (!client_.connected()) return;
  if (!done) {
    client_.Send(session, method, params);
    return;
  }
  std::string name = method;
  client_.Send(session, method, params, [this, done, name](const JsonValue* result, const std::string& error) {
    auto copy = std::make_shared<rapidjson::Document>();
    if (result) DeepCopy(*result, copy.get());
    bool ok = result != nullptr;
    if (!ok && !shutting_down_) LogWarning("chromium: " + name + " failed: " + error);
    if (Tracing()) LogInfo("chromium answer " + name);
    host_->PostUiTask([this, done, copy, ok, error, name] {
      if (Tracing()) LogInfo("chromium answer handled " + name);
      if (!shutting_down_) done(ok ? copy.get() : nullptr, error);
    });
  });
}

void ChromiumBrowserEngine::OnEvent(const std::string& session, std::string_view method, JsonValue& params) {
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
  host_->PostUiTask([this, session, name = std::string(method), copy] {
    if (Tracing()) LogInfo("chromium event handled " + name);
    if (!shutting_down_) HandleEvent(session, name, copy);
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
  if (Target* t = FindBySession(session)) HandleTargetEvent(t, method, *params);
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
  } else if (method == "Browser.downloadWillBegin") {
    OnDownloadWillBegin(params);
  } else if (method == "Browser.downloadProgress") {
    OnDownloadProgress(params);
  }
}

// ---- Browsers ----

ChromiumBrowserEngine::Target* ChromiumBrowserEngine::Find(int browser_id) {
  auto it = targets_.find(browser_id);
  return it == targets_.end() || it->second->closed ? nullptr : it->second.get();
}

ChromiumBrowserEngine::Target* ChromiumBrowserEngine::FindBySession(const std::string& session) {
  for (auto& t : targets_)
    if (t.second->session == session && !t.second->closed) return t.second.get();
  return nullptr;
}

ChromiumBrowserEngine::Target* ChromiumBrowserEngine::FindByTargetId(const std::string& target_id) {
  for (auto& t : targets_)
    if (t.second->target_id == target_id && !t.second->closed) return t.second.get();
  return nullptr;
}

void ChromiumBrowserEngine::CreateStorage(int storage_id, const std::wstring& cache_path) {
  auto& s = storages_[storage_id];
  if (!s) s = std::make_unique<Storage>();
  s->cache_path = cache_path;
}

bool ChromiumBrowserEngine::SetPreference(int storage_id, const std::string& name, CefRefPtr<CefValue> value,
                                          std::string* error) {
  auto it = storages_.find(storage_id);
  if (it == storages_.end()) {
    *error = "unknown request context";
    return false;
  }
  if (name != "proxy") {
    *error = "preference " + name + " is not supported";
    return false;
  }
  CefRefPtr<CefDictionaryValue> dict = value ? value->GetDictionary() : nullptr;
  std::string mode = dict ? dict->GetString("mode").ToString() : "";
  std::string proxy;
  if (mode == "fixed_servers") {
    proxy = dict->GetString("server").ToString();
  } else if (!mode.empty() && mode != "direct" && mode != "system") {
    *error = "proxy mode " + mode + " is not supported";
    return false;
  }
  Storage* s = it->second.get();
  s->proxy = proxy;
  if (!s->context_id.empty() && s->context_proxy != proxy)
    LogWarning("chromium: proxy of a request context changed after its first page; it applies to its new pages only");
  return true;
}

void ChromiumBrowserEngine::EnsureContext(int storage_id, std::function<void(const std::string&)> then) {
  auto& s = storages_[storage_id];
  if (!s) s = std::make_unique<Storage>();
  if (!s->context_id.empty() && s->context_proxy == s->proxy) {
    then(s->context_id);
    return;
  }
  s->waiting.push_back(std::move(then));
  if (s->creating) return;
  s->creating = true;
  Json params;
  params.Bool("disposeOnDetach", true);
  if (!s->proxy.empty()) params.Str("proxyServer", s->proxy).Str("proxyBypassList", "<-loopback>");
  std::string proxy = s->proxy;
  Send("", "Target.createBrowserContext", params.Done(), [this, storage_id, proxy](const JsonValue* result,
                                                                                 const std::string&) {
    Storage* s = storages_[storage_id].get();
    s->creating = false;
    s->context_id = result ? Str(*result, "browserContextId") : "";
    s->context_proxy = proxy;
    if (!s->context_id.empty()) {
      Send("", "Browser.setDownloadBehavior",
           Json().Str("behavior", "allowAndName").Str("browserContextId", s->context_id)
               .Str("downloadPath", downloads_unix_).Bool("eventsEnabled", true).Done());
    }
    auto waiting = std::move(s->waiting);
    for (auto& then : waiting) then(s->context_id);
  });
}

void ChromiumBrowserEngine::CreateBrowser(const cef_engine::BrowserParams& params) {
  auto t = std::make_unique<Target>();
  t->params = params;
  t->view = std::make_shared<ScreencastView>(params.window);
  Target* raw = t.get();
  targets_[params.browser_id] = std::move(t);
  // After the client's OnAfterCreated (which may set the context's proxy).
  int id = params.browser_id;
  host_->PostUiTask([this, id] {
    Target* t = Find(id);
    if (t && connected_ && !t->creating && t->target_id.empty()) StartTarget(t);
  });
  (void)raw;
}

void ChromiumBrowserEngine::StartTarget(Target* t) {
  t->creating = true;
  int id = t->params.browser_id;
  EnsureContext(t->params.storage_id, [this, id](const std::string& context_id) {
    Target* t = Find(id);
    if (!t) return;
    RECT rect;
    GetClientRect(t->params.window, &rect);
    Json params;
    params.Str("url", "about:blank");
    if (!context_id.empty()) params.Str("browserContextId", context_id);
    Send("", "Target.createTarget", params.Done(), [this, id](const JsonValue* result, const std::string& error) {
      Target* t = Find(id);
      std::string target_id = result ? Str(*result, "targetId") : "";
      if (!t) {
        if (!target_id.empty()) Send("", "Target.closeTarget", Json().Str("targetId", target_id).Done());
        return;
      }
      t->creating = false;
      if (target_id.empty()) {
        LogError("chromium: page of browser " + std::to_string(id) + " not created: " + error);
        return;
      }
      t->target_id = target_id;
      t->frames[target_id] = t->params.main_frame_id;
      auto it = unclaimed_.find(target_id);
      if (it != unclaimed_.end()) {
        t->session = it->second.first;
        unclaimed_.erase(it);
        Send(t->session, "Runtime.runIfWaitingForDebugger");
        SetUpSession(t);
      }
      // Pages attached while no page was being made are not ours.
      bool any_creating = false;
      for (auto& other : targets_) any_creating |= other.second->creating;
      if (!any_creating) {
        for (auto& u : unclaimed_) {
          Send(u.second.first, "Runtime.runIfWaitingForDebugger");
          Send("", "Target.detachFromTarget", Json().Str("sessionId", u.second.first).Done());
        }
        unclaimed_.clear();
      }
    });
  });
}

void ChromiumBrowserEngine::OnAttached(const JsonValue& params) {
  std::string session = Str(params, "sessionId");
  const JsonValue* info = Member(params, "targetInfo");
  if (!info) return;
  std::string target_id = Str(*info, "targetId");
  if (Target* t = FindByTargetId(target_id)) {
    t->session = session;
    // Our own blank page starts at once; it loads nothing until both halves are ready.
    Send(session, "Runtime.runIfWaitingForDebugger");
    SetUpSession(t);
    return;
  }
  if (!Str(*info, "openerId").empty() || !Str(*info, "openerFrameId").empty()) {
    RefusePopup(target_id, session);
    return;
  }
  bool any_creating = false;
  for (auto& t : targets_) any_creating |= t.second->creating;
  if (any_creating) {
    unclaimed_[target_id] = {session, ""};
    return;
  }
  // Chromium's own first page: let it be.
  Send(session, "Runtime.runIfWaitingForDebugger");
  Send("", "Target.detachFromTarget", Json().Str("sessionId", session).Done());
}

void ChromiumBrowserEngine::RefusePopup(const std::string& target_id, const std::string& session) {
  // Closing a page that still waits for the debugger stalls its opener's
  // input: let it start, fail its first request, then close it.
  popups_.insert(session);
  Send(session, "Fetch.enable", Json().Raw("patterns", "[{\"urlPattern\":\"*\"}]").Done());
  Send(session, "Runtime.runIfWaitingForDebugger");
  After(1500, [this, target_id, session] {
    if (!popups_.count(session)) return;
    Send("", "Target.closeTarget", Json().Str("targetId", target_id).Done());
  });
}

void ChromiumBrowserEngine::SetUpSession(Target* t) {
  const std::string& s = t->session;
  {
    std::lock_guard<std::mutex> lock(views_lock_);
    views_[s] = t->view;
  }
  if (t->painted_hook) t->view->SetPaintedHook(t->painted_hook);
  Send(s, "Page.enable");
  Send(s, "Page.setLifecycleEventsEnabled", Json().Bool("enabled", true).Done());
  Send(s, "Runtime.enable");
  // Chromium's Network domain stays off: with it on, Chromium reports every
  // request of the page, the synchronous native calls too, and each call pays
  // for it. Documents pause here instead (navigation checks, the client's
  // headers, their status and load errors); the render half puts the client's
  // headers on the page's other requests.
  if (!user_agent_.empty())
    Send(s, "Emulation.setUserAgentOverride",
         Json().Str("userAgent", user_agent_).Str("acceptLanguage", accept_language_).Done());
  Send(s, "Emulation.setFocusEmulationEnabled", Json().Bool("enabled", true).Done());
  Send(s, "Runtime.addBinding", Json().Str("name", kEngineBinding).Str("executionContextName", kEngineWorld).Done());
  Send(s, "Page.addScriptToEvaluateOnNewDocument",
       Json().Str("source", kEnginePageScript).Str("worldName", kEngineWorld).Done());
  Send(s, "Fetch.enable",
       Json().Raw("patterns", "[{\"urlPattern\":\"*\",\"resourceType\":\"Document\",\"requestStage\":\"Request\"},"
                              "{\"urlPattern\":\"*\",\"resourceType\":\"Document\",\"requestStage\":\"Response\"}]")
           .Bool("handleAuthRequests", true).Done());
  UpdateViewport(t);
  Send(s, "Page.startScreencast",
       Json().Str("format", "png").Int("maxWidth", 7680).Int("maxHeight", 4320).Int("everyNthFrame", 1).Done());
  t->session_ready = true;
  AttachRenderHalf(t);
}

// The render half attaches its own session and injects the extensions.
void ChromiumBrowserEngine::AttachRenderHalf(Target* t) {
  int id = t->params.browser_id;
  CefRefPtr<CefListValue> attach = CefListValue::Create();
  attach->SetString(0, kAttachMessage);
  attach->SetInt(1, port_);
  attach->SetString(2, endpoint_path_);
  attach->SetString(3, t->target_id);
  attach->SetString(4, IdText(t->params.main_frame_id));
  host_->SendToRenderer(id, cef_engine::EncodeList(attach));
  for (auto& f : t->frames) {
    if (f.first == t->target_id) continue;
    CefRefPtr<CefListValue> frame = CefListValue::Create();
    frame->SetString(0, kFrameMessage);
    frame->SetString(1, f.first);
    frame->SetString(2, IdText(f.second));
    host_->SendToRenderer(id, cef_engine::EncodeList(frame));
  }
  if (!t->extra_headers.empty()) SendHeaders(t);
}

void ChromiumBrowserEngine::SendHeaders(Target* t) {
  CefRefPtr<CefListValue> headers = CefListValue::Create();
  headers->SetString(0, kHeadersMessage);
  size_t i = 1;
  for (auto& h : t->extra_headers) {
    headers->SetString(i++, h.first);
    headers->SetString(i++, h.second);
  }
  host_->SendToRenderer(t->params.browser_id, cef_engine::EncodeList(headers));
}

void ChromiumBrowserEngine::OnRendererMessage(int browser_id, const std::string& payload) {
  Target* t = Find(browser_id);
  CefRefPtr<CefListValue> list = cef_engine::DecodeList(payload);
  if (!t || !list) return;
  std::string kind = list->GetString(0).ToString();
  if (kind == kReadyMessage) {
    t->renderer_ready = true;
    MaybeStartLoading(t);
  } else if (kind == kFailedMessage) {
    LogError("chromium: render half of browser " + std::to_string(browser_id) + " failed: " +
             list->GetString(1).ToString());
    t->renderer_ready = true;  // the page loads without its extensions rather than not at all
    MaybeStartLoading(t);
  }
}

void ChromiumBrowserEngine::OnRendererGone(int browser_id, cef_termination_status_t status) {
  Target* t = Find(browser_id);
  if (!t || !t->session_ready) return;
  t->renderer_ready = false;
  AttachRenderHalf(t);  // a new render process starts for the message
}

void ChromiumBrowserEngine::MaybeStartLoading(Target* t) {
  if (!t->session_ready || !t->renderer_ready) return;
  if (!t->started) {
    t->started = true;
    if (!t->params.url.empty()) Navigate(t, t->target_id, t->params.url);
  }
  auto queued = std::move(t->queued);
  t->queued.clear();
  for (auto& command : queued) command(t);
}

void ChromiumBrowserEngine::Run(Target* t, std::function<void(Target*)> command) {
  if (t->started && t->renderer_ready) command(t);
  else t->queued.push_back(std::move(command));
}

void ChromiumBrowserEngine::UpdateViewport(Target* t) {
  RECT rect;
  GetClientRect(t->params.window, &rect);
  int w = rect.right - rect.left, h = rect.bottom - rect.top;
  UINT dpi = GetDpiForWindow(t->params.window);
  double scale = dpi >= 96 ? dpi / 96.0 : 1.0;
  if (w <= 1 || h <= 1 || t->session.empty()) return;
  if (w == t->width && h == t->height && scale == t->scale) return;
  t->width = w;
  t->height = h;
  t->scale = scale;
  Send(t->session, "Emulation.setDeviceMetricsOverride",
       Json().Int("width", static_cast<int>(w / scale)).Int("height", static_cast<int>(h / scale))
           .Num("deviceScaleFactor", scale).Bool("mobile", false).Done());
}

int64 ChromiumBrowserEngine::LayerFrame(Target* t, const std::string& frame) {
  auto it = t->frames.find(frame);
  return it == t->frames.end() ? 0 : it->second;
}

std::string ChromiumBrowserEngine::ChromiumFrame(Target* t, int64 frame_id) {
  for (auto& f : t->frames)
    if (f.second == frame_id) return f.first;
  return "";
}

int ChromiumBrowserEngine::MainWorldContext(Target* t, int64 frame_id) {
  auto it = t->main_world.find(ChromiumFrame(t, frame_id));
  return it == t->main_world.end() ? 0 : it->second;
}

void ChromiumBrowserEngine::RefreshHistory(Target* t) {
  int id = t->params.browser_id;
  Send(t->session, "Page.getNavigationHistory", "{}", [this, id](const JsonValue* result, const std::string&) {
    Target* t = Find(id);
    if (!t || !result) return;
    int index = static_cast<int>(GetInt(*result, "currentIndex"));
    const JsonValue* entries = Member(*result, "entries");
    int count = entries && entries->IsArray() ? static_cast<int>(entries->Size()) : 0;
    bool back = index > 0, forward = index + 1 < count;
    // The first entry is the blank page the browser was made with.
    if (index == 1 && entries && Str((*entries)[0], "url") == "about:blank") back = false;
    if (back != t->can_back || forward != t->can_forward) {
      t->can_back = back;
      t->can_forward = forward;
      host_->LoadingStateChanged(id, t->loading, back, forward);
    }
  });
}

void ChromiumBrowserEngine::Evaluate(Target* t, int64 frame_id, const std::string& expression, bool user_gesture) {
  Json params;
  params.Str("expression", expression).Bool("userGesture", user_gesture).Bool("awaitPromise", false);
  int context = MainWorldContext(t, frame_id);
  if (context) params.Int("contextId", context);
  Send(t->session, "Runtime.evaluate", params.Done());
}

void ChromiumBrowserEngine::HandleTargetEvent(Target* t, const std::string& method, const JsonValue& p) {
  int id = t->params.browser_id;
  // The blank page a browser is made with is not the client's business.
  if (!t->started && method.compare(0, 5, "Page.") == 0) return;
  if (method == "Fetch.requestPaused") {
    OnRequestPaused(t, p);
  } else if (method == "Fetch.authRequired") {
    OnAuthRequired(t, p);
  } else if (method == "Page.frameAttached") {
    std::string frame = Str(p, "frameId");
    if (t->frames.count(frame)) return;
    int64 layer_id = host_->NewFrameId();
    t->frames[frame] = layer_id;
    host_->FrameAttached(id, layer_id, LayerFrame(t, Str(p, "parentFrameId")), L"");
    CefRefPtr<CefListValue> message = CefListValue::Create();
    message->SetString(0, kFrameMessage);
    message->SetString(1, frame);
    message->SetString(2, IdText(layer_id));
    host_->SendToRenderer(id, cef_engine::EncodeList(message));
  } else if (method == "Page.frameDetached") {
    std::string frame = Str(p, "frameId");
    if (Str(p, "reason") == "swap") return;  // the frame moves to another process and stays
    int64 layer_id = LayerFrame(t, frame);
    if (layer_id && frame != t->target_id) {
      host_->FrameDetached(id, layer_id);
      t->frames.erase(frame);
    }
  } else if (method == "Page.frameNavigated") {
    const JsonValue* frame = Member(p, "frame");
    if (!frame) return;
    std::string frame_id = Str(*frame, "id");
    std::string url = Str(*frame, "url") + Str(*frame, "urlFragment");
    int64 layer_id = LayerFrame(t, frame_id);
    if (!layer_id) return;
    if (url.compare(0, 15, "chrome-error://") == 0) {
      // Errors of documents are reported from their response, or from the
      // answer to the client's navigation; one that had neither only shows
      // this page.
      t->error_pages.insert(frame_id);
      if (!t->failed.count(frame_id)) PageLoadError(t, frame_id, "net::ERR_FAILED", Str(*frame, "unreachableUrl"));
      return;
    }
    t->error_pages.erase(frame_id);
    host_->FrameNavigated(id, layer_id, FromChromiumUrl(Wide(url)));
    host_->LoadStarted(id, layer_id, TT_EXPLICIT);
    if (frame_id == t->target_id) RefreshHistory(t);
  } else if (method == "Page.navigatedWithinDocument") {
    std::string frame_id = Str(p, "frameId");
    if (int64 layer_id = LayerFrame(t, frame_id)) host_->FrameNavigated(id, layer_id, FromChromiumUrl(Wide(Str(p, "url"))));
    if (frame_id == t->target_id) RefreshHistory(t);
  } else if (method == "Page.lifecycleEvent") {
    if (Str(p, "name") != "load") return;
    std::string frame_id = Str(p, "frameId");
    int64 layer_id = LayerFrame(t, frame_id);
    if (!layer_id || t->error_pages.count(frame_id)) return;
    auto status = t->status.find(frame_id);
    host_->LoadFinished(id, layer_id, status == t->status.end() ? 200 : status->second);
  } else if (method == "Page.frameStartedLoading") {
    if (Str(p, "frameId") != t->target_id || t->loading) return;
    t->loading = true;
    host_->LoadingStateChanged(id, true, t->can_back, t->can_forward);
  } else if (method == "Page.frameStoppedLoading") {
    if (Str(p, "frameId") != t->target_id || !t->loading) return;
    t->loading = false;
    host_->LoadingStateChanged(id, false, t->can_back, t->can_forward);
  } else if (method == "Runtime.executionContextCreated") {
    const JsonValue* context = Member(p, "context");
    const JsonValue* aux = context ? Member(*context, "auxData") : nullptr;
    if (!aux) return;
    int context_id = static_cast<int>(GetInt(*context, "id"));
    std::string frame = Str(*aux, "frameId");
    if (GetBool(*aux, "isDefault")) {
      t->main_world[frame] = context_id;
      t->context_frames[context_id] = frame;
    } else if (Str(*context, "name") == kEngineWorld) {
      t->engine_world[frame] = context_id;
      t->context_frames[context_id] = frame;
    }
  } else if (method == "Runtime.executionContextDestroyed") {
    t->context_frames.erase(static_cast<int>(GetInt(p, "executionContextId")));
  } else if (method == "Runtime.bindingCalled") {
    if (Str(p, "name") == kEngineBinding) OnEngineBinding(t, p);
  } else if (method == "Runtime.consoleAPICalled") {
    // Page messages help when a page misbehaves inside the client.
    const JsonValue* args = Member(p, "args");
    std::string text;
    if (args && args->IsArray())
      for (auto& a : args->GetArray()) {
        const JsonValue* v = Member(a, "value");
        text += (text.empty() ? "" : " ") + (v ? (v->IsString() ? std::string(v->GetString()) : JsonText(*v))
                                               : Str(a, "description"));
      }
    cef_impl::Log(LOGSEVERITY_INFO, "console." + Str(p, "type") + ": " + text.substr(0, 2000));
  } else if (method == "Page.windowOpen") {
    OnWindowOpen(t, p);
  } else if (method == "Page.javascriptDialogOpening") {
    OnDialog(t, p);
  } else if (method == "Inspector.targetCrashed") {
    LogWarning("chromium: the page of browser " + std::to_string(id) + " crashed; reloading");
    Send(t->session, "Page.reload");
  }
}

// ---- Requests ----

void ChromiumBrowserEngine::OnRequestPaused(Target* t, const JsonValue& p) {
  std::string request_id = Str(p, "requestId");
  const JsonValue* request = Member(p, "request");
  int64 frame = LayerFrame(t, Str(p, "frameId"));
  if (!request || !frame) {
    Send(t->session, "Fetch.continueRequest", Json().Str("requestId", request_id).Done());
    return;
  }
  if (Member(p, "responseStatusCode") || Member(p, "responseErrorReason")) {
    OnDocumentResponse(t, p);
    return;
  }
  const std::string frame_id = Str(p, "frameId"), address = Str(*request, "url");
  t->failed.erase(frame_id);
  std::wstring url = FromChromiumUrl(Wide(address));
  CefRequest::HeaderMap original;
  if (const JsonValue* headers = Member(*request, "headers"); headers && headers->IsObject())
    for (auto h = headers->MemberBegin(); h != headers->MemberEnd(); ++h)
      if (h->value.IsString()) original.emplace(Wide(h->name.GetString()), Wide(h->value.GetString()));
  CefRefPtr<CefRequest> check = CefRequest::Create();
  check->SetURL(url);
  check->SetMethod(Wide(Str(*request, "method")));
  check->SetHeaderMap(original);
  bool redirect = !Str(p, "redirectedRequestId").empty();
  int id = t->params.browser_id;
  if (host_->BeforeBrowse(id, frame, check, false, redirect)) {
    Send(t->session, "Fetch.failRequest", Json().Str("requestId", request_id).Str("errorReason", "Aborted").Done());
    PageLoadError(t, frame_id, "net::ERR_ABORTED", address);
    return;
  }
  CefRefPtr<CefRequest> load = CefRequest::Create();
  load->SetURL(url);
  load->SetMethod(Wide(Str(*request, "method")));
  load->SetHeaderMap(original);
  std::string session = t->session;
  auto resume = [this, id, session, request_id, load, original, frame_id, address](bool allow) {
    host_->PostUiTask([this, id, session, request_id, load, original, frame_id, address, allow] {
      if (!allow) {
        Send(session, "Fetch.failRequest",
             Json().Str("requestId", request_id).Str("errorReason", "BlockedByClient").Done());
        if (Target* t = Find(id)) PageLoadError(t, frame_id, "net::ERR_BLOCKED_BY_CLIENT", address);
        return;
      }
      CefRequest::HeaderMap headers;
      load->GetHeaderMap(headers);
      std::string list = "[";
      bool added = false;
      Target* t = Find(id);
      for (auto& h : headers) {
        std::string name = Utf8(h.first.ToWString()), value = Utf8(h.second.ToWString());
        list += (list.size() > 1 ? "," : "") + Json().Str("name", name).Str("value", value).Done();
        bool known = false;
        for (auto range = original.equal_range(h.first); range.first != range.second; ++range.first)
          known |= range.first->second == h.second;
        // A header the client adds here goes on every request of the page.
        if (!known && t && t->extra_headers[name] != value) {
          t->extra_headers[name] = value;
          added = true;
        }
      }
      list += "]";
      if (added && t) SendHeaders(t);
      Send(session, "Fetch.continueRequest", Json().Str("requestId", request_id).Raw("headers", list).Done());
    });
  };
  host_->BeforeResourceLoad(id, frame, load, resume);
}

// A document's response, or its load error.
void ChromiumBrowserEngine::OnDocumentResponse(Target* t, const JsonValue& p) {
  std::string frame = Str(p, "frameId");
  if (const JsonValue* reason = Member(p, "responseErrorReason"); reason && reason->IsString()) {
    const JsonValue* request = Member(p, "request");
    PageLoadError(t, frame, FetchErrorText(reason->GetString()), request ? Str(*request, "url") : "");
  } else {
    t->status[frame] = static_cast<int>(GetInt(p, "responseStatusCode", 200));
  }
  Send(t->session, "Fetch.continueRequest", Json().Str("requestId", Str(p, "requestId")).Done());
}

// A navigation the client asked for. Its answer names the error of a load
// that had no response (a page file that is not there...).
void ChromiumBrowserEngine::Navigate(Target* t, const std::string& frame, const std::wstring& url) {
  std::string address = Utf8(ToChromiumUrl(url));
  Json params;
  params.Str("url", address);
  if (frame != t->target_id) params.Str("frameId", frame);
  t->failed.erase(frame);
  ++t->navigating[frame];
  int id = t->params.browser_id;
  Send(t->session, "Page.navigate", params.Done(), [this, id, frame, address](const JsonValue* result,
                                                                                const std::string&) {
    Target* t = Find(id);
    if (!t) return;
    if (--t->navigating[frame] <= 0) t->navigating.erase(frame);
    std::string error = result ? Str(*result, "errorText") : "";
    if (error.empty()) return;
    t->failed.insert(frame);
    ReportLoadError(t, frame, error, address);
  });
}

void ChromiumBrowserEngine::PageLoadError(Target* t, const std::string& frame, const std::string& error_text,
                                          const std::string& url) {
  if (t->navigating.count(frame)) return;
  t->failed.insert(frame);
  ReportLoadError(t, frame, error_text, url);
}

void ChromiumBrowserEngine::ReportLoadError(Target* t, const std::string& frame, const std::string& error_text,
                                            const std::string& url) {
  int64 layer_id = LayerFrame(t, frame);
  if (!layer_id) return;
  host_->LoadFailed(t->params.browser_id, layer_id, static_cast<cef_errorcode_t>(NetErrorCode(error_text)),
                    Wide(error_text), FromChromiumUrl(Wide(url)));
}

void ChromiumBrowserEngine::OnAuthRequired(Target* t, const JsonValue& p) {
  std::string request_id = Str(p, "requestId");
  const JsonValue* challenge = Member(p, "authChallenge");
  if (!challenge) return;
  std::wstring host;
  int port = 0;
  SplitOrigin(Str(*challenge, "origin"), &host, &port);
  std::string session = t->session;
  DevToolsClient* client = &client_;
  host_->AuthRequired(
      t->params.browser_id, LayerFrame(t, Str(p, "frameId")), Str(*challenge, "source") == "Proxy", host, port,
      Wide(Str(*challenge, "realm")), Wide(Str(*challenge, "scheme")),
      [client, session, request_id](bool answered, const std::wstring& user, const std::wstring& password) {
        Json response;
        response.Str("response", answered ? "ProvideCredentials" : "CancelAuth");
        if (answered) response.Str("username", Utf8(user)).Str("password", Utf8(password));
        client->Send(session, "Fetch.continueWithAuth",
                     Json().Str("requestId", request_id).Raw("authChallengeResponse", response.Done()).Done());
      });
}

// ---- Page requests: pop-ups, menus, dialogs ----

void ChromiumBrowserEngine::OnWindowOpen(Target* t, const JsonValue& p) {
  std::wstring url = FromChromiumUrl(Wide(Str(p, "url")));
  bool gesture = GetBool(p, "userGesture");
  int id = t->params.browser_id;
  int64 frame = t->params.main_frame_id;
  // A link opened with Ctrl or Shift or the middle button is "opened from a tab".
  if (GetTickCount64() - t->modified_click_time < 1000) {
    t->modified_click_time = 0;
    if (host_->OpenURLFromTab(id, frame, url, WOD_NEW_BACKGROUND_TAB, gesture)) return;
  }
  CefPopupFeatures features;
  const JsonValue* window_features = Member(p, "windowFeatures");
  cef_window_open_disposition_t disposition =
      window_features && window_features->IsArray() && window_features->Size() > 0 ? WOD_NEW_POPUP
                                                                                   : WOD_NEW_FOREGROUND_TAB;
  host_->BeforePopup(id, frame, url, Wide(Str(p, "windowName")), disposition, gesture, features);
}

void ChromiumBrowserEngine::OnEngineBinding(Target* t, const JsonValue& p) {
  auto frame_it = t->context_frames.find(static_cast<int>(GetInt(p, "executionContextId")));
  int64 frame = frame_it == t->context_frames.end() ? t->params.main_frame_id : LayerFrame(t, frame_it->second);
  if (!frame) frame = t->params.main_frame_id;
  std::string payload = Str(p, "payload");
  rapidjson::Document message;
  message.Parse(payload.c_str());
  if (message.HasParseError() || !message.IsObject()) return;
  std::string kind = Str(message, "kind");
  int id = t->params.browser_id;
  if (kind == "menu") {
    ShowContextMenu(t, frame, message);
  } else if (kind == "cursor") {
    t->cursor = CursorFor(Str(message, "cursor"));
    POINT pt;
    GetCursorPos(&pt);
    if (WindowFromPoint(pt) == t->params.window) SetCursor(t->cursor);
  } else if (kind == "copy") {
    SetClipboardText(t->params.window, Wide(Str(message, "text")));
  } else if (kind == "external") {
    std::wstring url = Wide(Str(message, "url"));
    if (GetBool(message, "popup")) {
      CefPopupFeatures features;
      host_->BeforePopup(id, frame, url, L"", WOD_NEW_FOREGROUND_TAB, true, features);
      return;
    }
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(url);
    if (host_->BeforeBrowse(id, frame, request, true, false)) return;
    if (host_->ProtocolExecution(id, url))
      ShellExecuteW(t->params.window, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }
}

void ChromiumBrowserEngine::ShowContextMenu(Target* t, int64 frame, const JsonValue& m) {
  cef_engine::ContextMenuState state;
  state.x = static_cast<int>(GetNumber(m, "x") * t->scale);
  state.y = static_cast<int>(GetNumber(m, "y") * t->scale);
  state.link_url = state.unfiltered_link_url = Wide(Str(m, "link"));
  state.source_url = Wide(Str(m, "src"));
  state.selection_text = Wide(Str(m, "selection"));
  state.frame_url = Wide(Str(m, "frame"));
  state.title_text = Wide(Str(m, "title"));
  state.is_editable = GetBool(m, "editable");
  std::string media = Str(m, "media");
  state.media_type = media == "img" ? CM_MEDIATYPE_IMAGE
                     : media == "video" ? CM_MEDIATYPE_VIDEO
                     : media == "audio" ? CM_MEDIATYPE_AUDIO
                                        : CM_MEDIATYPE_NONE;
  state.has_image_contents = media == "img";
  int flags = CM_TYPEFLAG_PAGE;
  if (frame != t->params.main_frame_id) flags |= CM_TYPEFLAG_FRAME;
  if (!state.link_url.empty()) flags |= CM_TYPEFLAG_LINK;
  if (state.media_type != CM_MEDIATYPE_NONE) flags |= CM_TYPEFLAG_MEDIA;
  if (!state.selection_text.empty()) flags |= CM_TYPEFLAG_SELECTION;
  if (state.is_editable) flags |= CM_TYPEFLAG_EDITABLE;
  state.type_flags = flags;
  for (auto& f : t->frames)
    if (f.second == t->params.main_frame_id) state.page_url = state.frame_url;
  if (frame != t->params.main_frame_id) state.page_url = L"";

  bool chinese = config_.locale.empty() || _wcsnicmp(config_.locale.c_str(), L"zh", 2) == 0;
  auto item = [chinese](int id, const wchar_t* zh, const wchar_t* en) {
    cef_engine::MenuItem i;
    i.command_id = id;
    i.label = chinese ? zh : en;
    return i;
  };
  cef_engine::MenuItem separator;
  separator.type = MENUITEMTYPE_SEPARATOR;
  std::vector<cef_engine::MenuItem> defaults;
  if (state.is_editable) {
    defaults = {item(MENU_ID_UNDO, L"撤销", L"Undo"), item(MENU_ID_REDO, L"重做", L"Redo"), separator,
                item(MENU_ID_CUT, L"剪切", L"Cut"), item(MENU_ID_COPY, L"复制", L"Copy"),
                item(MENU_ID_PASTE, L"粘贴", L"Paste"), item(MENU_ID_DELETE, L"删除", L"Delete"), separator,
                item(MENU_ID_SELECT_ALL, L"全选", L"Select All")};
  } else if (!state.selection_text.empty()) {
    defaults = {item(MENU_ID_COPY, L"复制", L"Copy")};
  } else {
    defaults = {item(MENU_ID_BACK, L"后退", L"Back"), item(MENU_ID_FORWARD, L"前进", L"Forward"),
                item(MENU_ID_RELOAD, L"重新加载", L"Reload")};
    defaults[0].enabled = t->can_back;
    defaults[1].enabled = t->can_forward;
  }
  int id = t->params.browser_id;
  HWND window = t->params.window;
  std::vector<cef_engine::MenuItem> items = host_->ContextMenu(id, frame, state, defaults);
  bool any = false;
  for (auto& i : items) any |= i.type != MENUITEMTYPE_SEPARATOR;
  if (!any) {
    host_->ContextMenuDismissed(id, frame);
    return;
  }
  HMENU menu = CreatePopupMenu();
  for (auto& i : items) {
    if (i.type == MENUITEMTYPE_SEPARATOR) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    else AppendMenuW(menu, MF_STRING | (i.enabled ? 0 : MF_GRAYED), i.command_id, i.label.c_str());
  }
  POINT at{state.x, state.y};
  ClientToScreen(window, &at);
  SetForegroundWindow(GetAncestor(window, GA_ROOT));
  int command = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN, at.x, at.y, 0,
                               window, nullptr);
  DestroyMenu(menu);
  if (command > 0 && Find(id)) {
    if (!host_->ContextMenuCommand(id, frame, state, command, 0)) RunDefaultMenuCommand(Find(id), frame, command, state);
  }
  if (Find(id)) host_->ContextMenuDismissed(id, frame);
}

void ChromiumBrowserEngine::RunDefaultMenuCommand(Target* t, int64 frame, int command,
                                                  const cef_engine::ContextMenuState& state) {
  if (!t) return;
  switch (command) {
    case MENU_ID_BACK: GoBack(t->params.browser_id); break;
    case MENU_ID_FORWARD: GoForward(t->params.browser_id); break;
    case MENU_ID_RELOAD: Reload(t->params.browser_id, false); break;
    case MENU_ID_RELOAD_NOCACHE: Reload(t->params.browser_id, true); break;
    case MENU_ID_STOPLOAD: StopLoad(t->params.browser_id); break;
    case MENU_ID_UNDO: Evaluate(t, frame, "document.execCommand('undo')", true); break;
    case MENU_ID_REDO: Evaluate(t, frame, "document.execCommand('redo')", true); break;
    case MENU_ID_CUT: Evaluate(t, frame, "document.execCommand('cut')", true); break;
    case MENU_ID_COPY: Evaluate(t, frame, "document.execCommand('copy')", true); break;
    case MENU_ID_PASTE: PasteText(t); break;
    case MENU_ID_DELETE: Evaluate(t, frame, "document.execCommand('delete')", true); break;
    case MENU_ID_SELECT_ALL: Evaluate(t, frame, "document.execCommand('selectAll')", true); break;
    default: break;
  }
}

void ChromiumBrowserEngine::PasteText(Target* t) {
  std::wstring text = ClipboardText(t->params.window);
  if (!text.empty()) Send(t->session, "Input.insertText", Json().Str("text", Utf8(text)).Done());
}

void ChromiumBrowserEngine::OnDialog(Target* t, const JsonValue& p) {
  std::string type = Str(p, "type");
  std::wstring message = Wide(Str(p, "message"));
  bool accept = true;
  if (type == "alert") {
    MessageBoxW(GetAncestor(t->params.window, GA_ROOT), message.c_str(), L"Talvo", MB_OK | MB_ICONINFORMATION);
  } else if (type == "confirm" || type == "prompt") {
    accept = MessageBoxW(GetAncestor(t->params.window, GA_ROOT), message.c_str(), L"Talvo",
                         MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
  }
  Json answer;
  answer.Bool("accept", accept);
  if (type == "prompt") answer.Str("promptText", Str(p, "defaultPrompt"));
  Send(t->session, "Page.handleJavaScriptDialog", answer.Done());
}

// ---- Downloads ----

void ChromiumBrowserEngine::OnDownloadWillBegin(const JsonValue& p) {
  std::string frame = Str(p, "frameId");
  Target* owner = nullptr;
  for (auto& t : targets_)
    if (!t.second->closed && t.second->frames.count(frame)) owner = t.second.get();
  if (!owner && !targets_.empty()) owner = targets_.begin()->second.get();
  if (!owner) return;
  auto d = std::make_unique<Download>();
  d->id = ++next_download_id_;
  d->browser_id = owner->params.browser_id;
  d->guid = Str(p, "guid");
  auto storage = storages_.find(owner->params.storage_id);
  if (storage != storages_.end()) d->context_id = storage->second->context_id;
  d->state.id = d->id;
  d->state.url = d->state.original_url = Wide(Str(p, "url"));
  d->state.suggested_name = Wide(Str(p, "suggestedFilename"));
  std::string guid = d->guid;
  cef_engine::DownloadState state = d->state;
  int browser_id = d->browser_id;
  downloads_[guid] = std::move(d);
  host_->DownloadStarting(browser_id, state, [this, guid](bool proceed, const std::wstring& path, bool show_dialog) {
    host_->PostUiTask([this, guid, proceed, path, show_dialog] {
      auto it = downloads_.find(guid);
      if (it == downloads_.end()) return;
      Download* d = it->second.get();
      d->answered = true;
      d->proceed = proceed;
      std::wstring target = path.empty() ? d->state.suggested_name : path;
      if (proceed && show_dialog) {
        wchar_t file[MAX_PATH] = {};
        std::wstring proposal = target.substr(0, MAX_PATH - 1);
        for (wchar_t& c : proposal)
          if (wcschr(L"/:*?\"<>|", c)) c = L'_';
        wcsncpy(file, proposal.c_str(), MAX_PATH - 1);
        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof ofn;
        Target* t = Find(d->browser_id);
        ofn.hwndOwner = t ? GetAncestor(t->params.window, GA_ROOT) : nullptr;
        ofn.lpstrFile = file;
        ofn.nMaxFile = MAX_PATH;
        ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
        d->proceed = GetSaveFileNameW(&ofn) != 0;
        target = file;
      }
      d->path = target;
      if (!d->proceed) {
        Send("", "Browser.cancelDownload", Json().Str("guid", guid).Str("browserContextId", d->context_id).Done());
        d->state.in_progress = false;
        d->state.canceled = true;
        host_->DownloadUpdated(d->browser_id, d->state, [](cef_engine::DownloadControl) {});
        downloads_.erase(guid);
        return;
      }
      d->state.full_path = d->path;
      if (d->finished_early) {
        rapidjson::Document doc;
        doc.Parse(("{\"guid\":" + JsonString(guid) + ",\"state\":\"completed\",\"receivedBytes\":" +
                   std::to_string(d->state.received_bytes) + ",\"totalBytes\":" +
                   std::to_string(d->state.total_bytes) + "}").c_str());
        OnDownloadProgress(doc);
      }
    });
  });
}

void ChromiumBrowserEngine::OnDownloadProgress(const JsonValue& p) {
  std::string guid = Str(p, "guid");
  auto it = downloads_.find(guid);
  if (it == downloads_.end()) return;
  Download* d = it->second.get();
  std::string state = Str(p, "state");
  d->state.received_bytes = GetInt(p, "receivedBytes");
  d->state.total_bytes = GetInt(p, "totalBytes", -1);
  if (!d->answered) {
    if (state == "completed") d->finished_early = true;
    return;
  }
  if (state == "completed") {
    // Chromium saved the file under its guid; it goes where the client asked.
    std::wstring saved = downloads_windows_ + L"\\" + Wide(guid);
    bool moved = MoveFileExW(saved.c_str(), d->path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
    if (!moved) LogWarning("chromium: download not moved to " + Utf8(d->path) + ": error " + std::to_string(GetLastError()));
    d->state.in_progress = false;
    d->state.complete = moved;
    d->state.canceled = !moved;
  } else if (state == "canceled") {
    d->state.in_progress = false;
    d->state.canceled = true;
  }
  std::string context = d->context_id;
  host_->DownloadUpdated(d->browser_id, d->state, [this, guid, context](cef_engine::DownloadControl control) {
    if (control != cef_engine::DownloadControl::kCancel) return;
    client_.Send("", "Browser.cancelDownload", Json().Str("guid", guid).Str("browserContextId", context).Done());
  });
  if (!d->state.in_progress) downloads_.erase(guid);
}

// ---- What the layer asks ----

void ChromiumBrowserEngine::RequestClose(int browser_id) {
  // No before-unload prompts: a headless page cannot show one.
  host_->PostUiTask([this, browser_id] {
    if (Find(browser_id)) host_->CloseAnswer(browser_id, true);
  });
}

void ChromiumBrowserEngine::CloseBrowser(int browser_id) {
  auto it = targets_.find(browser_id);
  if (it == targets_.end()) return;
  Target* t = it->second.get();
  t->closed = true;
  {
    std::lock_guard<std::mutex> lock(views_lock_);
    views_.erase(t->session);
  }
  if (!t->target_id.empty()) Send("", "Target.closeTarget", Json().Str("targetId", t->target_id).Done());
  targets_.erase(it);
}

void ChromiumBrowserEngine::LoadURL(int browser_id, int64 frame_id, const std::wstring& url) {
  Target* t = Find(browser_id);
  if (!t) return;
  Run(t, [this, frame_id, url](Target* t) {
    std::string frame = ChromiumFrame(t, frame_id);
    Navigate(t, frame.empty() ? t->target_id : frame, url);
  });
}

void ChromiumBrowserEngine::Reload(int browser_id, bool ignore_cache) {
  if (Target* t = Find(browser_id))
    Run(t, [this, ignore_cache](Target* t) {
      Send(t->session, "Page.reload", Json().Bool("ignoreCache", ignore_cache).Done());
    });
}

void ChromiumBrowserEngine::GoBack(int browser_id) {
  Target* t = Find(browser_id);
  if (!t) return;
  Send(t->session, "Page.getNavigationHistory", "{}", [this, browser_id](const JsonValue* r, const std::string&) {
    Target* t = Find(browser_id);
    const JsonValue* entries = r ? Member(*r, "entries") : nullptr;
    int index = r ? static_cast<int>(GetInt(*r, "currentIndex")) : 0;
    if (!t || !entries || !entries->IsArray() || index <= 0) return;
    Send(t->session, "Page.navigateToHistoryEntry", Json().Int("entryId", GetInt((*entries)[index - 1], "id")).Done());
  });
}

void ChromiumBrowserEngine::GoForward(int browser_id) {
  Target* t = Find(browser_id);
  if (!t) return;
  Send(t->session, "Page.getNavigationHistory", "{}", [this, browser_id](const JsonValue* r, const std::string&) {
    Target* t = Find(browser_id);
    const JsonValue* entries = r ? Member(*r, "entries") : nullptr;
    int index = r ? static_cast<int>(GetInt(*r, "currentIndex")) : 0;
    if (!t || !entries || !entries->IsArray() || index + 1 >= static_cast<int>(entries->Size())) return;
    Send(t->session, "Page.navigateToHistoryEntry", Json().Int("entryId", GetInt((*entries)[index + 1], "id")).Done());
  });
}

void ChromiumBrowserEngine::StopLoad(int browser_id) {
  if (Target* t = Find(browser_id)) Send(t->session, "Page.stopLoading");
}

void ChromiumBrowserEngine::ExecuteJavaScript(int browser_id, int64 frame_id, const std::wstring& code,
                                              const std::wstring& script_url, int start_line) {
  Target* t = Find(browser_id);
  if (!t) return;
  std::string expression = Utf8(code);
  if (!script_url.empty()) expression += "\n//# sourceURL=" + Utf8(script_url);
  // Never waits for the page: it may be waiting for a native call.
  Run(t, [this, frame_id, expression](Target* t) { Evaluate(t, frame_id, expression); });
}

void ChromiumBrowserEngine::Edit(int browser_id, int64 frame_id, EditCommand command) {
  Target* t = Find(browser_id);
  if (!t) return;
  switch (command) {
    case EditCommand::kCopy: Evaluate(t, frame_id, "document.execCommand('copy')", true); break;
    case EditCommand::kPaste: PasteText(t); break;
    case EditCommand::kSelectAll: Evaluate(t, frame_id, "document.execCommand('selectAll')", true); break;
  }
}

void ChromiumBrowserEngine::StartDownload(int browser_id, const std::wstring& url) {
  Target* t = Find(browser_id);
  if (!t) return;
  std::string link = JsonString(Utf8(url));
  Evaluate(t, t->params.main_frame_id,
           "(function(){var a=document.createElement('a');a.href=" + link +
               ";a.download='';document.documentElement.appendChild(a);a.click();a.remove();})()",
           true);
}

void ChromiumBrowserEngine::SetFocus(int browser_id, bool focus) {
  Target* t = Find(browser_id);
  if (t && focus && GetFocus() != t->params.window) ::SetFocus(t->params.window);
}

void ChromiumBrowserEngine::WasResized(int browser_id) {
  if (Target* t = Find(browser_id)) UpdateViewport(t);
}

void ChromiumBrowserEngine::NotifyMoveOrResizeStarted(int browser_id) {
  if (Target* t = Find(browser_id)) UpdateViewport(t);
}

void ChromiumBrowserEngine::SetPaintedHook(int browser_id, std::function<void(const Bitmap&)> hook) {
  auto it = targets_.find(browser_id);
  if (it == targets_.end()) return;
  it->second->painted_hook = hook;
  it->second->view->SetPaintedHook(hook);
}

// ---- The browser's window ----

bool ChromiumBrowserEngine::HandleWindowMessage(int browser_id, HWND window, UINT message, WPARAM wparam,
                                                LPARAM lparam, LRESULT* result) {
  Target* t = Find(browser_id);
  if (!t) return false;
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      if (t->view->has_frame()) t->view->Paint(dc);
      else FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      EndPaint(window, &ps);
      *result = 0;
      return true;
    }
    case WM_ERASEBKGND:
      if (!t->view->has_frame()) return false;
      *result = 1;
      return true;
    case WM_SIZE:
      UpdateViewport(t);
      return false;
    case WM_SETCURSOR:
      if (LOWORD(lparam) != HTCLIENT) return false;
      SetCursor(t->cursor);
      *result = TRUE;
      return true;
    default:
      return HandleInput(t, window, message, wparam, lparam, result);
  }
}

void ChromiumBrowserEngine::SendMouse(Target* t, const char* type, int x, int y, const char* button,
                                      int click_count, int modifiers, double delta_x, double delta_y) {
  int buttons = 0;
  if (GetKeyState(VK_LBUTTON) < 0) buttons |= 1;
  if (GetKeyState(VK_RBUTTON) < 0) buttons |= 2;
  if (GetKeyState(VK_MBUTTON) < 0) buttons |= 4;
  Json params;
  params.Str("type", type).Num("x", x / t->scale).Num("y", y / t->scale).Int("modifiers", modifiers)
      .Str("button", button).Int("buttons", buttons).Int("clickCount", click_count);
  if (strcmp(type, "mouseWheel") == 0) params.Num("deltaX", delta_x).Num("deltaY", delta_y);
  if (strcmp(type, "mouseMoved") != 0) {
    Send(t->session, "Input.dispatchMouseEvent", params.Done());
    return;
  }
  // Moves are coalesced: one in flight, the newest waiting.
  if (t->move_in_flight) {
    t->move_waiting = true;
    t->waiting_x = x;
    t->waiting_y = y;
    return;
  }
  t->move_in_flight = true;
  int id = t->params.browser_id;
  Send(t->session, "Input.dispatchMouseEvent", params.Done(), [this, id](const JsonValue*, const std::string&) {
    Target* t = Find(id);
    if (!t) return;
    t->move_in_flight = false;
    if (t->move_waiting) {
      t->move_waiting = false;
      SendMouse(t, "mouseMoved", t->waiting_x, t->waiting_y, "none", 0, CdpModifiers());
    }
  });
}

bool ChromiumBrowserEngine::SendKey(Target* t, UINT message, WPARAM wparam, LPARAM lparam) {
  bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  bool is_char = message == WM_CHAR || message == WM_SYSCHAR;
  CefKeyEvent event;
  event.type = is_char ? KEYEVENT_CHAR : down ? KEYEVENT_RAWKEYDOWN : KEYEVENT_KEYUP;
  event.modifiers = CefModifiers();
  event.windows_key_code = static_cast<int>(wparam);
  event.native_key_code = static_cast<int>(lparam);
  event.is_system_key = message == WM_SYSKEYDOWN || message == WM_SYSKEYUP || message == WM_SYSCHAR;
  if (is_char) event.character = event.unmodified_character = static_cast<char16>(wparam);
  MSG msg{t->params.window, message, wparam, lparam, static_cast<DWORD>(GetMessageTime()), {}};
  cef_engine::KeyDecision decision = host_->PreKeyEvent(t->params.browser_id, event, &msg);
  if (decision.handled) return true;

  int modifiers = CdpModifiers();
  if (is_char) {
    wchar_t c = static_cast<wchar_t>(wparam);
    if (c >= 0xD800 && c <= 0xDBFF) {  // the first half of a pair: wait for the second
      t->high_surrogate = c;
      return true;
    }
    std::wstring text(1, c);
    if (c >= 0xDC00 && c <= 0xDFFF && t->high_surrogate) text = std::wstring{t->high_surrogate, c};
    t->high_surrogate = 0;
    // Control characters other than Enter and Tab come with their key already.
    if (c < 0x20 && c != L'\r' && c != L'\t') return true;
    if ((modifiers & 2) && !(modifiers & 1)) return true;  // Ctrl+letter: a shortcut, not text
    Send(t->session, "Input.dispatchKeyEvent",
         Json().Str("type", "char").Str("text", Utf8(text)).Str("unmodifiedText", Utf8(text))
             .Int("modifiers", modifiers).Done());
    return true;
  }
  UINT vk = static_cast<UINT>(wparam);
  // Paste takes the Windows clipboard (the page's own clipboard is Chromium's).
  if (down && vk == 'V' && (modifiers & 2) && !(modifiers & 1)) {
    PasteText(t);
    return true;
  }
  std::string key, code;
  DomKey(vk, (modifiers & 8) != 0, &key, &code);
  Json params;
  params.Str("type", down ? "rawKeyDown" : "keyUp").Int("modifiers", modifiers)
      .Int("windowsVirtualKeyCode", vk).Int("nativeVirtualKeyCode", vk).Str("key", key).Str("code", code)
      .Bool("autoRepeat", down && (lparam & (1 << 30))).Bool("isKeypad", vk >= VK_NUMPAD0 && vk <= VK_DIVIDE)
      .Bool("isSystemKey", event.is_system_key != 0);
  Send(t->session, "Input.dispatchKeyEvent", params.Done());
  if (decision.is_shortcut && down) host_->KeyEvent(t->params.browser_id, event, &msg);
  return true;
}

bool ChromiumBrowserEngine::HandleInput(Target* t, HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                        LRESULT* result) {
  if (t->session.empty()) return false;
  *result = 0;
  int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
  int modifiers = CdpModifiers();
  switch (message) {
    case WM_MOUSEMOVE:
      SendMouse(t, "mouseMoved", x, y, "none", 0, modifiers);
      return true;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK: {
      if (GetFocus() != window) ::SetFocus(window);
      SetCapture(window);
      const char* button = (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK)   ? "left"
                           : (message == WM_RBUTTONDOWN || message == WM_RBUTTONDBLCLK) ? "right"
                                                                                        : "middle";
      ULONGLONG now = GetTickCount64();
      bool close_by = abs(x - t->last_down_x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                  abs(y - t->last_down_y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
      t->click_count = (close_by && now - t->last_down_time <= GetDoubleClickTime()) ? t->click_count + 1 : 1;
      t->last_down_time = now;
      t->last_down_x = x;
      t->last_down_y = y;
      if (strcmp(button, "middle") == 0 || (modifiers & (2 | 8))) t->modified_click_time = now;
      SendMouse(t, "mousePressed", x, y, button, t->click_count, modifiers);
      return true;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      const char* button = message == WM_LBUTTONUP ? "left" : message == WM_RBUTTONUP ? "right" : "middle";
      SendMouse(t, "mouseReleased", x, y, button, std::max(1, t->click_count), modifiers);
      if (GetCapture() == window && !(GetKeyState(VK_LBUTTON) < 0 || GetKeyState(VK_RBUTTON) < 0 ||
                                      GetKeyState(VK_MBUTTON) < 0))
        ReleaseCapture();
      return true;
    }
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
      POINT pt{x, y};
      ScreenToClient(window, &pt);
      double delta = GET_WHEEL_DELTA_WPARAM(wparam) * 100.0 / WHEEL_DELTA;
      if (message == WM_MOUSEWHEEL) SendMouse(t, "mouseWheel", pt.x, pt.y, "none", 0, modifiers, 0, -delta);
      else SendMouse(t, "mouseWheel", pt.x, pt.y, "none", 0, modifiers, delta, 0);
      return true;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_CHAR:
    case WM_SYSCHAR:
      if ((message == WM_SYSKEYDOWN || message == WM_SYSKEYUP || message == WM_SYSCHAR) && wparam == VK_F4)
        return false;  // Alt+F4 belongs to the window
      return SendKey(t, message, wparam, lparam);
    case WM_IME_STARTCOMPOSITION:
      t->composing = true;
      return true;
    case WM_IME_COMPOSITION: {
      HIMC imc = ImmGetContext(window);
      if (!imc) return false;
      if (lparam & GCS_RESULTSTR) {
        LONG bytes = ImmGetCompositionStringW(imc, GCS_RESULTSTR, nullptr, 0);
        std::wstring text(bytes / sizeof(wchar_t), L'\0');
        if (bytes > 0) ImmGetCompositionStringW(imc, GCS_RESULTSTR, text.data(), bytes);
        if (!text.empty()) Send(t->session, "Input.insertText", Json().Str("text", Utf8(text)).Done());
        t->composing = false;
      }
      if (lparam & GCS_COMPSTR) {
        LONG bytes = ImmGetCompositionStringW(imc, GCS_COMPSTR, nullptr, 0);
        std::wstring text(bytes / sizeof(wchar_t), L'\0');
        if (bytes > 0) ImmGetCompositionStringW(imc, GCS_COMPSTR, text.data(), bytes);
        int cursor = ImmGetCompositionStringW(imc, GCS_CURSORPOS, nullptr, 0) & 0xFFFF;
        std::string utf8 = Utf8(text);
        Send(t->session, "Input.imeSetComposition",
             Json().Str("text", utf8).Int("selectionStart", cursor).Int("selectionEnd", cursor).Done());
        t->composing = !text.empty();
      }
      ImmReleaseContext(window, imc);
      return true;  // no WM_IME_CHAR: the text went in above
    }
    case WM_IME_ENDCOMPOSITION:
      if (t->composing) Send(t->session, "Input.imeSetComposition",
                             Json().Str("text", "").Int("selectionStart", 0).Int("selectionEnd", 0).Done());
      t->composing = false;
      return false;
    case WM_IME_CHAR:
      return true;
    case WM_CAPTURECHANGED:
    case WM_KILLFOCUS:
    case WM_SETFOCUS:
      return false;
  }
  return false;
}

}  // namespace chromium
