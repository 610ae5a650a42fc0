// The render half's serving of a page's synchronous native calls: each call
// (a request paused by DevTools) runs the extension's handler on the render
// thread and is answered with the handler's result.
#include <algorithm>
#include <cstdio>

#include "bounded_json.h"
#include "chromium/engine_messages.h"
#include "chromium/transport.h"
#include "chromium/renderer/header_json.h"
#include "chromium/renderer/renderer_internal.h"

namespace chromium {

using namespace renderer;

namespace {

constexpr DWORD kLingerMs = 8;
constexpr size_t kReplyHeaderMax = 16384;
// How long a call waits for its frame's origin, and how many calls may wait.
constexpr ULONGLONG kOriginWaitMs = 2000;
constexpr size_t kAwaitingOriginMax = 32;

std::string Base64(const std::string& bytes) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) v |= uint8_t(bytes[i + 2]);
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? abc[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? abc[v & 63] : '=';
  }
  return out;
}

}  // namespace

void ChromiumRendererEngine::ServeCalls() {
  auto take = [this] {
    std::vector<NativeCall> calls;
    std::lock_guard<std::mutex> lock(lock_);
    calls.swap(queue_);
    return calls;
  };
  std::vector<NativeCall> calls = take();
  if (calls.empty() || serving_) {
    for (auto& call : calls) Serve(call);
    return;
  }
  // Pages often call again at once (a burst of calls, a call per item): the
  // render thread waits a moment for the next call instead of going back to
  // its loop and being woken again, which costs more than the call itself.
  serving_ = true;
  lingering_ = true;
  do {
    for (auto& call : calls) Serve(call);
    calls = take();
    if (calls.empty() && WaitForSingleObject(calls_event_, kLingerMs) == WAIT_OBJECT_0) calls = take();
  } while (!calls.empty());
  lingering_ = false;
  serving_ = false;
  for (auto& call : take()) Serve(call);  // queued just before the flag went down
}

ChromiumRendererEngine::Browser* ChromiumRendererEngine::BrowserOfSession(const std::string& session,
                                                                          int* browser_id) {
  auto it = session_browser_.find(session);
  if (it == session_browser_.end()) {
    std::lock_guard<std::mutex> lock(lock_);
    auto child = child_browser_.find(session);
    if (child == child_browser_.end()) return nullptr;
    session_browser_[session] = child->second;
    it = session_browser_.find(session);
  }
  *browser_id = it->second;
  auto b = browsers_.find(it->second);
  return b == browsers_.end() ? nullptr : &b->second;
}

void ChromiumRendererEngine::Answer(const NativeCall& call, const std::string& json) {
  // A short answer goes in a header with an empty body: Chromium then has no
  // body to stream to the page, which a call otherwise pays for. Only the
  // calling page may read it.
  std::string header;
  bool in_header = json.size() <= kReplyHeaderMax && HeaderSafeJson(json, &header);
  std::string headers = "[";
  if (!call.origin.empty()) headers += Json().Str("name", "Access-Control-Allow-Origin").Str("value", call.origin).Done() + ",";
  headers += "{\"name\":\"Access-Control-Expose-Headers\",\"value\":\"" + std::string(kNativeReplyHeader) + "\"},"
             "{\"name\":\"Cache-Control\",\"value\":\"no-store\"},";
  if (in_header)
    headers += Json().Str("name", kNativeReplyHeader).Str("value", header).Done() + "]";
  else
    headers += "{\"name\":\"Content-Type\",\"value\":\"application/json; charset=utf-8\"}]";
  Json params;
  params.Str("requestId", call.request_id).Int("responseCode", 200).Raw("responseHeaders", headers);
  if (!in_header) params.Str("body", Base64(json));
  client_.Send(call.session, "Fetch.fulfillRequest", params.Done());
}

void ChromiumRendererEngine::Refuse(const NativeCall& call) {
  // The page's call fails as a refused request: no answer reaches it.
  client_.Send(call.session, "Fetch.failRequest",
               Json().Str("requestId", call.request_id).Str("errorReason", "AccessDenied").Done());
}

ChromiumRendererEngine::Verdict ChromiumRendererEngine::JudgeFrame(const NativeCall& call, std::string* key) {
  bool known = false;
  {
    std::lock_guard<std::mutex> lock(lock_);
    auto session = frame_origins_.find(call.session);
    if (session != frame_origins_.end()) {
      auto frame = session->second.find(call.frame);
      if (frame != session->second.end()) {
        *key = frame->second;
        known = true;
      }
    }
  }
  // The request's own origin, set by Chromium (a file page's is "null").
  const bool no_origin = call.origin.empty() || call.origin == "null";
  std::string request = no_origin ? "" : cef_engine::OriginKey(call.origin);
  if (!call.origin_waited) {
    // Not reported yet, or the frame's earlier document's: its new
    // document's navigation is on its way.
    if (!known || (!request.empty() && !key->empty() && request != *key)) return Verdict::kNotYet;
  }
  if (!host_->IsTrustedOrigin(*key)) return Verdict::kRefused;
  // The request's origin must agree.
  return no_origin || request == *key ? Verdict::kTrusted : Verdict::kRefused;
}

void ChromiumRendererEngine::AwaitOrigin(NativeCall call) {
  if (awaiting_origin_.size() >= kAwaitingOriginMax) {
    call.origin_waited = true;  // judged now, on what is known
    Serve(call);
    return;
  }
  bool first = call.waiting_since == 0;
  if (first) call.waiting_since = GetTickCount64();
  ULONGLONG due = call.waiting_since + kOriginWaitMs;
  awaiting_origin_.push_back(std::move(call));
  origin_wanted_ = true;
  if (first) {
    // The navigation may have been recorded since this call was judged,
    // before the reader saw that a call waits.
    host_->PostTask([this] { ServeAwaitingOrigin(); });
  }
  ArmOriginTimer(due);
}

void ChromiumRendererEngine::ServeAwaitingOrigin() {
  std::vector<NativeCall> calls;
  calls.swap(awaiting_origin_);
  ULONGLONG now = GetTickCount64();
  for (auto& call : calls) {
    if (now - call.waiting_since >= kOriginWaitMs) call.origin_waited = true;
    Serve(call);  // waits again while its origin is still not known
  }
  if (awaiting_origin_.empty()) origin_wanted_ = false;
}

void ChromiumRendererEngine::ArmOriginTimer(ULONGLONG due) {
  if (origin_timer_) return;  // it fires for the earliest call; later ones are judged then or re-armed
  ULONGLONG now = GetTickCount64();
  DWORD wait = due > now ? static_cast<DWORD>(due - now) : 0;
  if (!CreateTimerQueueTimer(&origin_timer_, nullptr, &OriginTimerFired, this, wait + 16, 0, WT_EXECUTEONLYONCE)) {
    origin_timer_ = nullptr;
    LogError("chromium: render half: no timer for calls waiting for their origin");
  }
}

// A thread of the timer queue.
void CALLBACK ChromiumRendererEngine::OriginTimerFired(void* self, BOOLEAN) {
  auto* engine = static_cast<ChromiumRendererEngine*>(self);
  engine->host_->PostTask([engine] { engine->OnOriginTimer(); });
}

void ChromiumRendererEngine::OnOriginTimer() {
  if (!origin_timer_) return;  // stopped
  DeleteTimerQueueTimer(nullptr, origin_timer_, nullptr);  // it has fired
  origin_timer_ = nullptr;
  ServeAwaitingOrigin();
  if (awaiting_origin_.empty()) return;
  ULONGLONG earliest = awaiting_origin_.front().waiting_since;
  for (auto& c : awaiting_origin_) earliest = std::min(earliest, c.waiting_since);
  ArmOriginTimer(earliest + kOriginWaitMs);
}

void ChromiumRendererEngine::Serve(const NativeCall& call) {
  int browser_id = 0;
  Browser* b = BrowserOfSession(call.session, &browser_id);
  rapidjson::Document body;
  if (!b || !bounded_json::Parse(call.body, bounded_json::kPageMessageBytes, &body) || !body.IsObject()) {
    Refuse(call);
    return;
  }
  auto frame = b->frames.find(call.frame);
  if (frame == b->frames.end()) {
    parked_.push_back(call);  // its frame is announced soon
    return;
  }
  int64 frame_id = frame->second;
  std::string kind = GetString(body, "k"), token = GetString(body, "c");
  if (kind == "hello" && call.frame == b->target_id) {
    // A blank frame that a page made has no frame of its own in Chromium:
    // its calls come as its parent's, and it must not take the page's
    // context (the page would lose its functions). It gets none.
    const JsonValue* a = Member(body, "a");
    if (a && a->IsArray() && a->Size() > 0 && (*a)[0].IsBool() && !(*a)[0].GetBool()) {
      Refuse(call);
      return;
    }
  }
  // The call's name only: arguments and answers may hold account data.
  if (Tracing())
    LogInfo("chromium native " + kind + " " + GetString(body, "n") + " frame " + std::to_string(frame_id) + ", " +
            std::to_string(call.body.size()) + " bytes");
  std::string origin;
  switch (JudgeFrame(call, &origin)) {
    case Verdict::kNotYet:
      AwaitOrigin(call);
      return;
    case Verdict::kRefused:
      if (kind == "hello")
        LogInfo("chromium: a page of " + (origin.empty() ? std::string("no web origin") : origin) +
                " gets no native functions");
      Refuse(call);
      return;
    case Verdict::kTrusted:
      break;
  }
  CefRefPtr<PageContext> context;
  if (kind == "hello") {
    // The page's calls carry this token from now on; it holds for this frame only.
    context = new PageContext(this, browser_id, frame_id, call.session, call.frame, RandomToken());
    {
      std::lock_guard<std::mutex> lock(lock_);
      auto& frames = page_contexts_[call.session];
      auto known = frames.find(call.frame);
      if (known != frames.end()) context->execution_context_ = known->second;
    }
    auto& slot = frame_contexts_[{browser_id, frame_id}];
    if (slot) Release(slot.get());
    frame_contexts_[{browser_id, frame_id}] = context;
    contexts_[context->nonce_] = context;
    Answer(call, "{\"v\":" + JsonString(context->nonce_) + "}");
    return;
  }
  auto it = contexts_.find(token);
  if (it != contexts_.end() && it->second->IsValid() && it->second->frame_ == call.frame &&
      it->second->session_ == call.session)
    context = it->second;
  if (!context) {
    Refuse(call);
    return;
  }

  std::string reply = "{\"v\":";
  if (kind == "call") {
    std::wstring name = Wide(GetString(body, "n"));
    CefV8ValueList args;
    context->Enter();
    if (const JsonValue* a = Member(body, "a"); a && a->IsArray())
      for (auto& v : a->GetArray()) args.push_back(Decode(v, context.get()));
    context->Exit();
    CefRefPtr<CefV8Value> retval;
    CefString exception;
    context->busy_++;
    host_->InvokeNative(context.get(), name, nullptr, args, retval, exception);
    context->busy_--;
    reply += Encode(retval, context.get());
    if (!exception.empty()) reply += ",\"x\":" + JsonString(Utf8(exception.ToWString()));
  } else {
    if (kind == "ready" && !context->ready_) {
      // The extensions have run in the page: the client's OnContextCreated.
      context->ready_ = true;
      context->busy_++;
      host_->ContextCreated(browser_id, frame_id, context.get());
      context->busy_--;
    }
    reply += kUndefined;
  }
  if (!context->pending_ops_.empty()) {
    reply += ",\"o\":[";
    for (size_t i = 0; i < context->pending_ops_.size(); ++i) reply += (i ? "," : "") + context->pending_ops_[i];
    reply += "]";
    context->pending_ops_.clear();
  }
  reply += "}";
  if (Tracing()) LogInfo("chromium native reply, " + std::to_string(reply.size()) + " bytes");
  Answer(call, reply);
}

}  // namespace chromium
