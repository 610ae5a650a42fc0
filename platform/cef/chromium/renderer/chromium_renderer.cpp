/*
 * Drives the render half's DevTools side. OnBrowserMessage takes three kinds of browser-half
 * messages: frame mappings that release parked calls, per-origin extra headers, and attach. Attach
 * connects to the watchdog once per port, attaches to the page target, runs SetUpSession and
 * answers ready or failed. OnEvent runs on the DevTools reader thread, touches only the tables
 * guarded by lock_, and posts work on contexts_ to the render thread. Page contexts are indexed
 * both by nonce and by browser and frame; Release and InvalidateContexts retire them and mark them
 * invalid.
 */
#include "chromium/renderer/chromium_renderer.h"

#include <bcrypt.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "chromium/chromium_process.h"
#include "chromium/engine_messages.h"
#include "chromium/frame_decoder.h"
#include "chromium/renderer/page_script.h"
#include "chromium/renderer/renderer_internal.h"

namespace chromium {

using namespace renderer;

// ---- The engine ----

ChromiumRendererEngine::ChromiumRendererEngine() { calls_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr); }

ChromiumRendererEngine::~ChromiumRendererEngine() {
  // Stop runs first, so the timer and the DevTools client stop using this object before the event
  // handle is closed.
  Stop();
  CloseHandle(calls_event_);
}

bool ChromiumRendererEngine::Start(cef_engine::RendererHost* host, CefRefPtr<CefCommandLine> command_line) {
  host_ = host;
  unsigned char random[12] = {};
  // Twelve random bytes become 24 hex digits after the fixed prefix. Every script gets this same
  // token.
  BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  token_ = "__talvo_";
  char hex[3];
  for (unsigned char b : random) {
    snprintf(hex, sizeof hex, "%02x", b);
    token_ += hex;
  }
  // Order matters: the bridge first, then each extension, then the context-created script;
  // SetUpSession registers them in this order.
  scripts_.push_back(BridgeScript(token_));
  for (const cef_engine::Extension& e : host_->Extensions())
    scripts_.push_back(BindNativeFunctions(Utf8(e.code.ToWString()), token_));
  scripts_.push_back(ContextCreatedScript(token_));
  return true;
}

void ChromiumRendererEngine::Stop() {
  // Waits for a callback of the timer under way.
  if (origin_timer_) DeleteTimerQueueTimer(nullptr, origin_timer_, INVALID_HANDLE_VALUE);
  // With the handle cleared, an OnOriginTimer task that was already posted returns at once.
  origin_timer_ = nullptr;
  awaiting_origin_.clear();
  client_.Close();
  // Holders of a CefRefPtr to these contexts see IsValid turn false even though the objects live
  // on.
  for (auto& c : contexts_) c.second->valid_ = false;
  contexts_.clear();
  frame_contexts_.clear();
}

void ChromiumRendererEngine::ForgetPages() {
  // Collected first because Release erases from contexts_, which would break a loop over that map.
  std::vector<CefRefPtr<PageContext>> gone;
  for (auto& c : contexts_) gone.push_back(c.second);
  for (auto& c : gone) Release(c.get());
  // Browser entries stay, since a later attach refills them, but their frame maps empty.
  for (auto& b : browsers_) b.second.frames.clear();
  session_browser_.clear();
  parked_.clear();
  awaiting_origin_.clear();
  // The reader thread's tables are cleared under the lock. extra_headers_ is kept because it comes
  // from the browser half, not from Chromium.
  std::lock_guard<std::mutex> lock(lock_);
  queue_.clear();
  page_contexts_.clear();
  frame_origins_.clear();
  child_browser_.clear();
}

void ChromiumRendererEngine::BrowserDetached(int browser_id) {
  for (auto it = frame_contexts_.begin(); it != frame_contexts_.end();) {
    if (it->first.first == browser_id) {
      // Unlike Release, this sends no ContextReleased for the browser's contexts.
      it->second->valid_ = false;
      contexts_.erase(it->second->nonce_);
      it = frame_contexts_.erase(it);
    } else {
      ++it;
    }
  }
  browsers_.erase(browser_id);
}

void ChromiumRendererEngine::OnBrowserMessage(int browser_id, const std::string& payload) {
  CefRefPtr<CefListValue> message = cef_engine::DecodeList(payload);
  if (!message) return;
  std::string kind = message->GetString(0).ToString();
  if (kind == kFrameMessage) {
    auto it = browsers_.find(browser_id);
    if (it == browsers_.end()) return;
    // Message: kind, Chromium frame id, and layer frame id as decimal text; text that is not a
    // number gives 0.
    it->second.frames[message->GetString(1).ToString()] = _strtoi64(message->GetString(2).ToString().c_str(), nullptr, 10);
    // Calls that waited for this frame to be known.
    std::vector<NativeCall> parked;
    // Swapping first means calls that park again land in a fresh parked_, not in the vector being
    // walked.
    parked.swap(parked_);
    for (auto& call : parked) Serve(call);
    return;
  }
  if (kind == kHeadersMessage) {
    std::vector<ExtraHeader> headers;
    // Triples of origin, name and value; an incomplete tail is ignored. With size 7, i runs 1 and
    // 4, then stops at 7.
    for (size_t i = 1; i + 2 < message->GetSize(); i += 3)
      headers.push_back({message->GetString(i).ToString(), message->GetString(i + 1).ToString(),
                         message->GetString(i + 2).ToString()});
    std::lock_guard<std::mutex> lock(lock_);
    extra_headers_[browser_id] = std::move(headers);
    return;
  }
  if (kind != kAttachMessage) return;
  if (Tracing()) LogInfo("chromium render attach of browser " + std::to_string(browser_id));
  auto fail = [this, browser_id](const std::string& why) {
    LogError("chromium: render half: " + why);
    CefRefPtr<CefListValue> failed = CefListValue::Create();
    failed->SetString(0, kFailedMessage);
    failed->SetString(1, why);
    host_->SendToBrowser(browser_id, cef_engine::EncodeList(failed));
  };
  // Attach message: kind, watchdog port, a string passed to ConnectToWatchdog, target id, main
  // frame id.
  uint16_t port = static_cast<uint16_t>(message->GetInt(1));
  // relay_port_ 0 means this process has not connected before.
  if (relay_port_ != 0 && port != relay_port_) {
    // Chromium was started again (its watchdog has a new port): the pages
    // this process knew are gone with the earlier one.
    client_.Close();
    ForgetPages();
  }
  if (!client_.connected()) {
    std::string error;
    int first_id = 0;
    // Recorded before connecting, so a failed attempt still counts as this port for the next
    // attach.
    relay_port_ = port;
    std::unique_ptr<Transport> watchdog = ConnectToWatchdog(port, message->GetString(2).ToString(), &first_id, &error);
    if (!watchdog) {
      fail("no DevTools connection: " + error);
      return;
    }
    client_.Connect(std::move(watchdog), first_id,
                    [this](const std::string& session, std::string_view method, JsonValue& params) {
                      OnEvent(session, method, params);
                    },
                    nullptr);
    if (Tracing()) LogInfo("chromium render connected to the watchdog");
  }
  Browser& b = browsers_[browser_id];
  b.browser_id = browser_id;
  b.target_id = message->GetString(3).ToString();
  b.main_frame_id = _strtoi64(message->GetString(4).ToString().c_str(), nullptr, 10);
  // The target id also keys the main frame, so main-frame calls resolve without a frame message.
  b.frames[b.target_id] = b.main_frame_id;
  DevToolsClient::Answer answer;
  // With flatten, the page session's messages share this connection and carry their sessionId.
  if (!client_.Call("", "Target.attachToTarget", Json().Str("targetId", b.target_id).Bool("flatten", true).Done(),
                    &answer)) {
    fail("cannot attach to the page: " + answer.error);
    return;
  }
  b.session = GetString(answer.result, "sessionId");
  if (Tracing()) LogInfo("chromium render attached " + b.session);
  session_browser_[b.session] = browser_id;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Also stored under the lock because ContinueWithHeaders looks the browser up on the reader
    // thread.
    child_browser_[b.session] = browser_id;
  }
  std::string error;
  if (!SetUpSession(b.session, &error)) {
    fail("cannot prepare the page: " + error);
    return;
  }
  LogInfo("chromium: render half attached to " + b.target_id + " with " + std::to_string(scripts_.size()) + " scripts");
  CefRefPtr<CefListValue> ready = CefListValue::Create();
  ready->SetString(0, kReadyMessage);
  ready->SetString(1, b.target_id);
  host_->SendToBrowser(browser_id, cef_engine::EncodeList(ready));
}

bool ChromiumRendererEngine::SetUpSession(const std::string& session, std::string* error) {
  // The page may load only once all is in place, so every answer is awaited;
  // Chromium carries out a session's commands in their order, so they all go
  // at once and the page waits for one round trip instead of one each.
  std::vector<std::pair<const char*, std::string>> commands = {{"Runtime.enable", "{}"}, {"Page.enable", "{}"}};
  for (const std::string& script : scripts_)
    commands.emplace_back("Page.addScriptToEvaluateOnNewDocument", Json().Str("source", script).Done());
  // The native calls, and the page's other requests to carry the client's
  // headers. Documents pause in the browser half alone: paused in both, a
  // document could leave without the headers the browser half gave it.
  std::string patterns = "[";
  for (const char* type : {"Stylesheet", "Image", "Media", "Font", "Script", "XHR", "Fetch", "EventSource", "Ping",
                           "CSPViolationReport", "Other"})
    patterns += std::string(patterns.size() > 1 ? "," : "") + Json().Str("urlPattern", "*").Str("resourceType", type).Done();
  commands.emplace_back("Fetch.enable", Json().Raw("patterns", patterns + "]").Done());

  // Answers come on the reader thread, possibly after a timeout here: the
  // tally is shared with them.
  struct Tally {
    std::mutex lock;
    std::condition_variable answered;
    size_t left = 0;
    std::string error;  // the first failure
  };
  // Shared so that answers arriving after a timeout still find a live tally once this method has
  // returned.
  auto tally = std::make_shared<Tally>();
  tally->left = commands.size();
  for (const auto& command : commands) {
    std::string method = command.first;
    auto done = [tally, method](const JsonValue* result, const std::string& why) {
      std::lock_guard<std::mutex> hold(tally->lock);
      if (!result && tally->error.empty()) tally->error = method + ": " + why;
      if (--tally->left == 0) tally->answered.notify_all();
    };
    // A send that returns 0 is counted as answered with a failure, so the tally can still reach
    // zero.
    if (client_.Send(session, command.first, command.second, done) == 0) done(nullptr, "not sent");
  }
  std::unique_lock<std::mutex> hold(tally->lock);
  // Waits up to 15 seconds; the predicate guards against spurious wakeups.
  bool all = tally->answered.wait_for(hold, std::chrono::seconds(15), [&] { return tally->left == 0; });
  // A timeout with no reported failure gets a generic error; late answers still decrement the
  // tally harmlessly.
  if (!all && tally->error.empty()) tally->error = "no answer from Chromium";
  *error = tally->error;
  return tally->error.empty();
}

// Reader thread.
void ChromiumRendererEngine::OnEvent(const std::string& session, std::string_view method, JsonValue& params) {
  if (Tracing())
    LogInfo("chromium render event " + std::string(method) + " " + session +
            (method == "Runtime.exceptionThrown" ? " " + JsonText(params).substr(0, 600) : std::string()));
  if (method == "Fetch.requestPaused") {
    const JsonValue* request = Member(params, "request");
    // rfind at 0 is a starts-with test: any paused request whose URL lacks the native-call prefix
    // just continues.
    if (request && GetString(*request, "url").rfind(kNativeCallPrefix, 0) != 0) {
      ContinueWithHeaders(session, params);
      return;
    }
    NativeCall call;
    call.session = session;
    call.request_id = GetString(params, "requestId");
    call.frame = GetString(params, "frameId");
    if (request) {
      // The Origin header is kept both for JudgeFrame and for the reply's
      // Access-Control-Allow-Origin.
      if (const JsonValue* headers = Member(*request, "headers")) call.origin = GetString(*headers, "Origin");
      call.body = GetString(*request, "postData");
      const JsonValue* entries = Member(*request, "postDataEntries");
      // With no postData, the body is rebuilt from the base64 entries in order; entries that fail
      // to decode add nothing.
      if (call.body.empty() && entries && entries->IsArray()) {
        std::vector<uint8_t> bytes;
        for (auto& e : entries->GetArray())
          if (DecodeBase64(GetString(e, "bytes"), &bytes)) call.body.append(bytes.begin(), bytes.end());
      }
    }
    {
      std::lock_guard<std::mutex> lock(lock_);
      queue_.push_back(std::move(call));
    }
    // The event is set before any task is posted, so a render thread lingering in ServeCalls wakes
    // for this call.
    SetEvent(calls_event_);
    // A render thread that lingers after a call takes this one itself.
    if (!lingering_) host_->PostTask([this] { ServeCalls(); });
  } else if (method == "Page.frameNavigated") {
    // What a frame's document is trusted as comes from Chromium alone: its
    // address, or for a blank or srcdoc document the origin it inherited.
    const JsonValue* frame = Member(params, "frame");
    if (!frame) return;
    std::string url = GetString(*frame, "url");
    std::string key = url.compare(0, 5, "file:") == 0 ? cef_engine::OriginKey(FromChromiumUrl(Wide(url)))
                                                       : cef_engine::OriginKey(GetString(*frame, "securityOrigin"));
    {
      std::lock_guard<std::mutex> lock(lock_);
      // Overwrites the origin of the frame's earlier document.
      frame_origins_[session][GetString(*frame, "id")] = key;
    }
    // A task is posted only while some call is waiting for an origin.
    if (origin_wanted_) host_->PostTask([this] { ServeAwaitingOrigin(); });
  } else if (method == "Page.frameDetached") {
    // A detach for a swap keeps the frame's recorded origin.
    if (GetString(params, "reason") == "swap") return;
    std::lock_guard<std::mutex> lock(lock_);
    frame_origins_[session].erase(GetString(params, "frameId"));
  } else if (method == "Runtime.executionContextCreated") {
    const JsonValue* context = Member(params, "context");
    const JsonValue* aux = context ? Member(*context, "auxData") : nullptr;
    // Only default contexts are recorded, one per frame; other worlds are ignored.
    if (aux && GetBool(*aux, "isDefault")) {
      std::lock_guard<std::mutex> lock(lock_);
      page_contexts_[session][GetString(*aux, "frameId")] = static_cast<int>(GetInt(*context, "id"));
    }
  } else if (method == "Runtime.executionContextDestroyed") {
    std::vector<int> gone = {static_cast<int>(GetInt(params, "executionContextId"))};
    // Posted, because contexts_ belongs to the render thread.
    host_->PostTask([this, gone] { InvalidateContexts(gone); });
  } else if (method == "Runtime.executionContextsCleared") {
    std::vector<int> gone;
    {
      std::lock_guard<std::mutex> lock(lock_);
      // Every context of the session goes at once, and its table empties.
      for (auto& f : page_contexts_[session]) gone.push_back(f.second);
      page_contexts_[session].clear();
    }
    host_->PostTask([this, gone] { InvalidateContexts(gone); });
  }
}

// Reader thread: a request of the page leaves with the client's headers.
void ChromiumRendererEngine::ContinueWithHeaders(const std::string& session, const JsonValue& params) {
  const JsonValue* request = Member(params, "request");
  std::vector<std::pair<std::string, std::string>> extra;
  {
    std::lock_guard<std::mutex> lock(lock_);
    auto browser = child_browser_.find(session);
    // Session to browser to header list; a miss at either step means no extra headers.
    auto headers = browser != child_browser_.end() ? extra_headers_.find(browser->second) : extra_headers_.end();
    if (headers != extra_headers_.end() && request) {
      // Only to the origin the client gave them for.
      std::string origin = cef_engine::OriginKey(GetString(*request, "url"));
      for (const ExtraHeader& h : headers->second)
        if (h.origin == origin) extra.emplace_back(h.name, h.value);
    }
  }
  Json answer;
  answer.Str("requestId", GetString(params, "requestId"));
  const JsonValue* original = request ? Member(*request, "headers") : nullptr;
  // Headers are rewritten only when some extra applies; otherwise continueRequest carries none and
  // the page's own stay.
  if (!extra.empty() && original && original->IsObject()) {
    std::string list;
    auto add = [&list](const char* name, const std::string& value) {
      list += (list.empty() ? "[" : ",") + Json().Str("name", name).Str("value", value).Done();
    };
    for (auto h = original->MemberBegin(); h != original->MemberEnd(); ++h) {
      bool replaced = false;  // the client's value wins over the page's
      // Names compare case-insensitively: a page's "authorization" is dropped when the client
      // gives "Authorization". Page headers with non-string values are dropped too.
      for (auto& e : extra) replaced |= _stricmp(e.first.c_str(), h->name.GetString()) == 0;
      if (!replaced && h->value.IsString()) add(h->name.GetString(), h->value.GetString());
    }
    // The client's headers go after the page's remaining ones.
    for (auto& e : extra) add(e.first.c_str(), e.second);
    answer.Raw("headers", list + "]");
  }
  client_.Send(session, "Fetch.continueRequest", answer.Done());
}

void ChromiumRendererEngine::InvalidateContexts(const std::vector<int>& execution_contexts) {
  std::vector<CefRefPtr<PageContext>> gone;
  for (auto& c : contexts_)
    for (int id : execution_contexts)
      if (c.second->execution_context_ == id && id != 0) gone.push_back(c.second);
  for (auto& c : gone) Release(c.get());
}

void ChromiumRendererEngine::Release(PageContext* context) {
  contexts_.erase(context->nonce_);
  auto slot = frame_contexts_.find({context->browser_id_, context->frame_id_});
  // A newer context may already hold the slot; then it stays, and no ContextReleased is sent for
  // the old one.
  bool current = slot != frame_contexts_.end() && slot->second.get() == context;
  if (current) {
    frame_contexts_.erase(slot);
    host_->ContextReleased(context->browser_id_, context->frame_id_);  // calls OnContextReleased
  }
  context->valid_ = false;
}

}  // namespace chromium
