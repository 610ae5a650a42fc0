#include "chromium/browser/engine_internal.h"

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

// When the next blank page of a request context is made: once a page of it
// has loaded and shows a frame of its document (at once when it showed one
// already, this long after the load when none comes), or this long after a
// page started when it keeps loading; never while another page is being
// opened, nor after a load while another page loads.
constexpr UINT kSpareAfterPaintMs = 50;
constexpr UINT kSpareUnpaintedMs = 1000;
constexpr UINT kSpareFallbackMs = 3000;
// How long a browser waits for the page being made ahead before it has one
// made for itself.
constexpr UINT kSpareAwaitMs = 2000;

}  // namespace

// ---- Browsers ----

ChromiumBrowserEngine::Target* ChromiumBrowserEngine::Find(int browser_id) {
  auto it = targets_.find(browser_id);
  return it == targets_.end() || it->second->closed ? nullptr : it->second.get();
}

ChromiumBrowserEngine::Target* ChromiumBrowserEngine::FindBySession(const std::string& session) {
  for (auto& t : targets_)
    if ((t.second->session == session || t.second->frame_sessions.count(session)) && !t.second->closed)
      return t.second.get();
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
      // The web's notifications are refused, as an embedded browser does: a
      // page the client trusts gets its own Notification from the client.
      Send("", "Browser.setPermission",
           Json().Raw("permission", "{\"name\":\"notifications\"}").Str("setting", "denied")
               .Str("browserContextId", s->context_id).Done());
    }
    // After a restart the pages come back with the cookies they had.
    RestoreCookies(storage_id, [this, storage_id] {
      Storage* s = storages_[storage_id].get();
      auto waiting = std::move(s->waiting);
      s->waiting.clear();
      for (auto& then : waiting) then(s->context_id);
    });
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
    // The next browser of this context finds a page ready: made once this
    // one's page has loaded (not while it loads), or a while after it
    // started when it keeps loading.
    int storage_id = t->params.storage_id;
    After(kSpareFallbackMs, [this, storage_id] { MakeSpare(storage_id, true); });
    if (TakeSpare(t, context_id)) return;
    if (spare_.creating && spare_.storage_id == storage_id && !t->spare_awaited) {
      // The page being made ahead comes sooner than one made now beside it.
      t->awaiting_spare = t->spare_awaited = true;
      int generation = generation_;
      After(kSpareAwaitMs, [this, id, generation] {
        Target* t = Find(id);
        if (!t || !t->awaiting_spare || generation != generation_) return;
        t->awaiting_spare = false;
        StartTarget(t);
      });
      return;
    }
    Json params;
    params.Str("url", "about:blank");
    if (!context_id.empty()) params.Str("browserContextId", context_id);
    if (own_windows_) AddOwnWindowBounds(t, &params);
    Send("", "Target.createTarget", params.Done(), [this, id](const JsonValue* result, const std::string& error) {
      Target* t = Find(id);
      std::string target_id = result ? Str(*result, "targetId") : "";
      if (!t) {
        if (!target_id.empty()) Send("", "Target.closeTarget", Json().Str("targetId", target_id).Done());
        ReleaseUnclaimed();
        return;
      }
      t->creating = false;
      if (target_id.empty()) {
        LogError("chromium: page of browser " + std::to_string(id) + " not created: " + error);
        ReleaseUnclaimed();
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
      ReleaseUnclaimed();
    });
  });
}

bool ChromiumBrowserEngine::MakingPage() const {
  if (spare_.creating) return true;
  for (auto& t : targets_)
    if (t.second->creating) return true;
  return false;
}

void ChromiumBrowserEngine::ReleaseUnclaimed() {
  if (MakingPage()) return;
  for (auto& u : unclaimed_) {
    Send(u.second.first, "Runtime.runIfWaitingForDebugger");
    Send("", "Target.detachFromTarget", Json().Str("sessionId", u.second.first).Done());
  }
  unclaimed_.clear();
}

void ChromiumBrowserEngine::OnAttached(const JsonValue& params) {
  std::string session = Str(params, "sessionId");
  const JsonValue* info = Member(params, "targetInfo");
  if (!info) return;
  std::string target_id = Str(*info, "targetId");
  if (!target_id.empty() && target_id == spare_.target_id) {
    spare_.session = session;
    Send(session, "Runtime.runIfWaitingForDebugger");
    SpareSettled();
    return;
  }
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
  if (MakingPage()) {
    unclaimed_[target_id] = {session, ""};
    return;
  }
  // Chromium's own first page: let it be.
  Send(session, "Runtime.runIfWaitingForDebugger");
  Send("", "Target.detachFromTarget", Json().Str("sessionId", session).Done());
}

void ChromiumBrowserEngine::MakeSpare(int storage_id, bool even_while_loading) {
  // In the window display a page comes with a window of its own, made,
  // found and placed for its browser: none is made ahead.
  if (own_windows_) return;
  if (shutting_down_ || !connected_ || spare_.creating || !spare_.target_id.empty()) return;
  // Not beside a page being opened or loaded: that page asks again once loaded.
  for (auto& t : targets_)
    if (t.second->creating || !t.second->started || (t.second->loading && !even_while_loading)) return;
  int generation = generation_;
  spare_ = Spare();
  spare_.generation = generation;
  spare_.storage_id = storage_id;
  spare_.creating = true;
  EnsureContext(storage_id, [this, storage_id, generation](const std::string& context_id) {
    if (!spare_.creating || spare_.generation != generation || spare_.storage_id != storage_id) return;
    spare_.context_id = context_id;
    Json params;
    // Behind the page in use, which keeps its focus and input method.
    params.Str("url", "about:blank").Bool("background", true);
    if (!context_id.empty()) params.Str("browserContextId", context_id);
    // Answers of a Chromium that went never come here (Send drops them).
    Send("", "Target.createTarget", params.Done(), [this, generation](const JsonValue* result, const std::string&) {
      std::string target_id = result ? Str(*result, "targetId") : "";
      if (!spare_.creating || spare_.generation != generation) {
        if (!target_id.empty()) Send("", "Target.closeTarget", Json().Str("targetId", target_id).Done());
        ReleaseUnclaimed();
        return;
      }
      spare_.creating = false;
      spare_.target_id = target_id;
      if (target_id.empty()) {
        spare_ = Spare();
        ReleaseUnclaimed();
        SpareSettled();
        return;
      }
      LogInfo("chromium: a blank page made ahead in request context " + std::to_string(spare_.storage_id));
      auto it = unclaimed_.find(target_id);
      if (it != unclaimed_.end()) {  // attached before this answer named it
        spare_.session = it->second.first;
        unclaimed_.erase(it);
        Send(spare_.session, "Runtime.runIfWaitingForDebugger");
        SpareSettled();
      }
      ReleaseUnclaimed();
    });
  });
}

bool ChromiumBrowserEngine::TakeSpare(Target* t, const std::string& context_id) {
  if (spare_.creating || spare_.session.empty()) return false;
  if (spare_.generation != generation_) {  // made by a Chromium that went (its page went with it)
    spare_ = Spare();
    return false;
  }
  if (spare_.storage_id != t->params.storage_id) return false;
  if (spare_.context_id != context_id) {
    // Made before the context changed (its proxy): no page of it any more.
    CloseSpare();
    return false;
  }
  t->creating = false;
  t->target_id = spare_.target_id;
  t->session = spare_.session;
  t->frames[t->target_id] = t->params.main_frame_id;
  spare_ = Spare();
  LogInfo("chromium: browser " + std::to_string(t->params.browser_id) + " starts from the page made ahead");
  // Made behind: in front now, as a page made for the browser would be.
  Send("", "Target.activateTarget", Json().Str("targetId", t->target_id).Done());
  SetUpSession(t);
  return true;
}

void ChromiumBrowserEngine::SpareSettled() {
  std::vector<int> waiting;
  for (auto& t : targets_)
    if (t.second->awaiting_spare) {
      t.second->awaiting_spare = false;
      waiting.push_back(t.first);
    }
  for (int id : waiting)
    if (Target* t = Find(id)) StartTarget(t);
}

void ChromiumBrowserEngine::CloseSpare() {
  if (!spare_.target_id.empty() && spare_.generation == generation_)
    Send("", "Target.closeTarget", Json().Str("targetId", spare_.target_id).Done());
  spare_ = Spare();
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
  // Frames of other sites run in processes of their own: each gets the
  // client's user agent before it starts (SetUpFrameSession).
  Send(s, "Target.setAutoAttach",
       Json().Bool("autoAttach", true).Bool("waitForDebuggerOnStart", true).Bool("flatten", true)
           .Raw("filter", "[{\"type\":\"iframe\"}]").Done());
  Send(s, "Input.setInterceptDrags", Json().Bool("enabled", true).Done());  // drags inside the page: engine_input.cpp
  Send(s, "Runtime.addBinding", Json().Str("name", kEngineBinding).Str("executionContextName", kEngineWorld).Done());
  Send(s, "Page.addScriptToEvaluateOnNewDocument",
       Json().Str("source", kEnginePageScript).Str("worldName", kEngineWorld).Done());
  Send(s, "Fetch.enable",
       Json().Raw("patterns", "[{\"urlPattern\":\"*\",\"resourceType\":\"Document\",\"requestStage\":\"Request\"},"
                              "{\"urlPattern\":\"*\",\"resourceType\":\"Document\",\"requestStage\":\"Response\"}]")
           .Bool("handleAuthRequests", true).Done());
  UpdateViewport(t);
  // JPEG: Chromium encodes and this process decodes it several times faster
  // than PNG, with text as sharp at this quality. PNG stays for comparing
  // (the painting benchmark sets TALVO_CHROMIUM_SCREENCAST=png).
  wchar_t format[8] = L"";
  bool png = GetEnvironmentVariableW(L"TALVO_CHROMIUM_SCREENCAST", format, 8) > 0 && wcscmp(format, L"png") == 0;
  if (!own_windows_)
    Send(s, "Page.startScreencast",
         Json().Str("format", png ? "png" : "jpeg").Int("quality", 85).Int("maxWidth", 7680).Int("maxHeight", 4320)
             .Int("everyNthFrame", 1).Done());
  t->session_ready = true;
  if (own_windows_) FindOwnWindow(t);
  AttachRenderHalf(t);
}

// A frame of another site, in a process of its own: it gets what the page
// gets from Chromium (user agent, dialogs, its own frames alike), but no
// extension and no engine script; its frames and addresses are the
// browser's.
void ChromiumBrowserEngine::SetUpFrameSession(Target* t, const JsonValue& params) {
  std::string s = Str(params, "sessionId");
  if (s.empty()) return;
  t->frame_sessions.insert(s);
  Send(s, "Page.enable");
  if (!user_agent_.empty())
    Send(s, "Emulation.setUserAgentOverride",
         Json().Str("userAgent", user_agent_).Str("acceptLanguage", accept_language_).Done());
  Send(s, "Target.setAutoAttach",
       Json().Bool("autoAttach", true).Bool("waitForDebuggerOnStart", true).Bool("flatten", true)
           .Raw("filter", "[{\"type\":\"iframe\"}]").Done());
  Send(s, "Runtime.runIfWaitingForDebugger");
}

// The render half attaches its own session and injects the extensions.
void ChromiumBrowserEngine::AttachRenderHalf(Target* t) {
  int id = t->params.browser_id;
  CefRefPtr<CefListValue> attach = CefListValue::Create();
  attach->SetString(0, kAttachMessage);
  // The render half connects to the watchdog with a token good for one connection.
  std::string token = RandomToken();
  client_.SendToCarrier(ChromiumProcess::ClientTokenMessage(token));
  attach->SetInt(1, process_.relay_port());
  attach->SetString(2, token);
  attach->SetString(3, t->target_id);
  attach->SetString(4, IdText(t->params.main_frame_id));
  if (Tracing()) LogInfo("chromium: attach to the render half of browser " + std::to_string(id));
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
  for (auto& origin : t->extra_headers)
    for (auto& h : origin.second) {
      headers->SetString(i++, origin.first);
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
  if (!t->session_ready || !t->renderer_ready || t->own_window.finding) return;
  if (!t->started) {
    t->started = true;
    if (!t->params.url.empty()) Navigate(t, t->target_id, t->params.url);
    else if (t->restoring) EndRestoring(t);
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
  if (own_windows_) {  // the page's own window has the size of the browser's
    PlaceOwnWindow(t);
    return;
  }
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

void ChromiumBrowserEngine::WithHistory(int browser_id,
                                       std::function<void(Target*, const JsonValue& entries, int index)> then,
                                       int tries) {
  Target* t = Find(browser_id);
  if (!t) return;
  Send(t->session, "Page.getNavigationHistory", "{}",
       [this, browser_id, then = std::move(then), tries](const JsonValue* result, const std::string&) mutable {
         Target* t = Find(browser_id);
         if (!t) return;
         const JsonValue* entries = result ? Member(*result, "entries") : nullptr;
         if (entries && entries->IsArray()) {
           then(t, *entries, static_cast<int>(GetInt(*result, "currentIndex")));
         } else if (tries > 1) {
           After(100, [this, browser_id, then = std::move(then), tries]() mutable {
             WithHistory(browser_id, std::move(then), tries - 1);
           });
         }
       });
}

void ChromiumBrowserEngine::RefreshHistory(Target* t) {
  WithHistory(t->params.browser_id, [this](Target* t, const JsonValue& entries, int index) {
    int count = static_cast<int>(entries.Size());
    bool back = index > 0, forward = index + 1 < count;
    // The first entry is the blank page the browser was made with.
    if (index == 1 && Str(entries[0], "url") == "about:blank") back = false;
    if (back != t->can_back || forward != t->can_forward) {
      t->can_back = back;
      t->can_forward = forward;
      host_->LoadingStateChanged(t->params.browser_id, t->loading, back, forward);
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

void ChromiumBrowserEngine::HandleTargetEvent(Target* t, const std::string& session, const std::string& method,
                                              const JsonValue& p) {
  int id = t->params.browser_id;
  // The blank page a browser is made with is not the client's business.
  if (!t->started && method.compare(0, 5, "Page.") == 0) return;
  if (method == "Target.attachedToTarget") {
    SetUpFrameSession(t, p);
  } else if (method == "Target.detachedFromTarget") {
    t->frame_sessions.erase(Str(p, "sessionId"));
  } else if (method == "Fetch.requestPaused") {
    OnRequestPaused(t, p);
  } else if (method == "Fetch.authRequired") {
    OnAuthRequired(t, p);
  } else if (method == "Input.dragIntercepted") {
    OnDragIntercepted(t, p);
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
      t->committed.erase(frame);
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
      if (frame_id == t->target_id && t->restoring) EndRestoring(t);
      if (!t->failed.count(frame_id)) PageLoadError(t, frame_id, "net::ERR_FAILED", Str(*frame, "unreachableUrl"));
      return;
    }
    t->error_pages.erase(frame_id);
    t->committed.insert(frame_id);
    if (frame_id == t->target_id) {
      t->address = FromChromiumUrl(Wide(url));
      t->painted_at_commit = t->view->painted();
      if (t->restoring) EndRestoring(t);
    }
    host_->FrameNavigated(id, layer_id, FromChromiumUrl(Wide(url)));
    host_->LoadStarted(id, layer_id, TT_EXPLICIT);
    if (frame_id == t->target_id) RefreshHistory(t);
  } else if (method == "Page.navigatedWithinDocument") {
    std::string frame_id = Str(p, "frameId");
    if (frame_id == t->target_id) t->address = FromChromiumUrl(Wide(Str(p, "url")));
    if (int64 layer_id = LayerFrame(t, frame_id)) host_->FrameNavigated(id, layer_id, FromChromiumUrl(Wide(Str(p, "url"))));
    if (frame_id == t->target_id) RefreshHistory(t);
  } else if (method == "Page.lifecycleEvent") {
    if (Str(p, "name") != "load") return;
    std::string frame_id = Str(p, "frameId");
    int64 layer_id = LayerFrame(t, frame_id);
    // The blank page a browser is made with may report its load late.
    if (!layer_id || t->error_pages.count(frame_id) || !t->committed.count(frame_id)) return;
    auto status = t->status.find(frame_id);
    host_->LoadFinished(id, layer_id, status == t->status.end() ? 200 : status->second);
    // A log-in usually ends in a page load: its cookies are kept at once.
    if (frame_id == t->target_id) SaveCookies();
  } else if (method == "Page.frameStartedLoading") {
    if (Str(p, "frameId") != t->target_id || t->loading) return;
    t->loading = true;
    host_->LoadingStateChanged(id, true, t->can_back, t->can_forward);
  } else if (method == "Page.frameStoppedLoading") {
    if (Str(p, "frameId") != t->target_id || !t->loading) return;
    t->loading = false;
    host_->LoadingStateChanged(id, false, t->can_back, t->can_forward);
    RefreshHistory(t);
    // Its load is over: the next page may be made once this one is on
    // screen, not while its frames are still made and painted.
    int storage_id = t->params.storage_id;
    auto make = [this, storage_id] { MakeSpare(storage_id, false); };
    if (t->view->painted() > t->painted_at_commit) {
      After(kSpareAfterPaintMs, make);
    } else {
      cef_engine::EngineHost* host = host_;
      t->view->AfterNextPaint([host, make] { host->PostUiTask(make); });
      After(kSpareUnpaintedMs, make);  // a page that never changed its look
    }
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
    constexpr size_t kConsoleLineMax = 2000;
    const JsonValue* args = Member(p, "args");
    std::string text;
    if (args && args->IsArray())
      for (auto& a : args->GetArray()) {
        if (text.size() > kConsoleLineMax) break;  // the rest would be cut anyway
        const JsonValue* v = Member(a, "value");
        text += (text.empty() ? "" : " ") + (v ? (v->IsString() ? std::string(v->GetString()) : JsonText(*v))
                                               : Str(a, "description"));
      }
    cef_impl::Log(LOGSEVERITY_INFO, "console." + LogLine(Str(p, "type"), 20) + ": " + LogLine(text, kConsoleLineMax));
  } else if (method == "Page.windowOpen") {
    OnWindowOpen(t, p);
  } else if (method == "Page.javascriptDialogOpening") {
    OnDialog(t, session, p);
  } else if (method == "Inspector.targetCrashed" && session == t->session) {
    LogWarning("chromium: the page of browser " + std::to_string(id) + " crashed");
    host_->PageCrashed(id);  // the client reloads it, as after a render process's crash
  }
}

}  // namespace chromium
