#include "chromium/renderer/chromium_renderer.h"

#include <bcrypt.h>

#include <cmath>
#include <cstdio>

#include "chromium/engine_messages.h"
#include "chromium/frame_decoder.h"
#include "chromium/renderer/page_script.h"
#include "src/debug_log.h"

namespace chromium {

namespace {

using cef_impl::LogError;
using cef_impl::LogInfo;
using cef_impl::LogWarning;

constexpr char kUndefined[] = "{\"t\":\"u\"}";
constexpr DWORD kPageCallTimeout = 30000;
constexpr DWORD kLingerMs = 8;
constexpr size_t kReplyHeaderMax = 16384;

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

// JSON text with everything outside printable ASCII written as \u escapes,
// fit for a header value. Our JSON has such bytes only inside its strings
// (control characters are escaped already), where the escapes mean the same.
// False for text that is not UTF-8.
bool HeaderSafeJson(const std::string& json, std::string* out) {
  out->clear();
  out->reserve(json.size() + 16);
  char escape[13];
  for (size_t i = 0; i < json.size();) {
    uint8_t c = static_cast<uint8_t>(json[i]);
    if (c >= 0x20 && c < 0x7F) {
      out->push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    uint32_t code;
    size_t length;
    if (c < 0x80) code = c, length = 1;
    else if ((c & 0xE0) == 0xC0) code = c & 0x1F, length = 2;
    else if ((c & 0xF0) == 0xE0) code = c & 0x0F, length = 3;
    else if ((c & 0xF8) == 0xF0) code = c & 0x07, length = 4;
    else return false;
    if (i + length > json.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      uint8_t next = static_cast<uint8_t>(json[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    if (code >= 0x10000) {
      code -= 0x10000;
      snprintf(escape, sizeof escape, "\\u%04x\\u%04x", 0xD800 + (code >> 10), 0xDC00 + (code & 0x3FF));
    } else {
      snprintf(escape, sizeof escape, "\\u%04x", code);
    }
    out->append(escape);
    i += length;
  }
  return true;
}

class PageException : public CefV8Exception {
 public:
  explicit PageException(const std::string& message) : message_(Wide(message)) {}
  CefString GetMessage() override { return message_; }
  CefString GetScriptResourceName() override { return CefString(); }
  int GetLineNumber() override { return 0; }

 private:
  std::wstring message_;
  IMPLEMENT_REFCOUNTING(PageException);
};

// A script value that lives in the page: everything answers "nothing"
// unless a subclass says otherwise.
class PageValue : public CefV8Value {
 public:
  explicit PageValue(CefRefPtr<PageContext> context) : context_(context) {}
  bool IsValid() override { return context_->IsValid(); }
  bool IsUndefined() override { return false; }
  bool IsNull() override { return false; }
  bool IsBool() override { return false; }
  bool IsInt() override { return false; }
  bool IsUInt() override { return false; }
  bool IsDouble() override { return false; }
  bool IsString() override { return false; }
  bool IsObject() override { return true; }
  bool IsArray() override { return false; }
  bool IsFunction() override { return false; }
  bool GetBoolValue() override { return false; }
  int32 GetIntValue() override { return 0; }
  uint32 GetUIntValue() override { return 0; }
  double GetDoubleValue() override { return 0; }
  CefString GetStringValue() override { return CefString(); }
  bool HasValue(const CefString& key) override { return false; }
  bool HasValue(int index) override { return false; }
  bool DeleteValue(const CefString& key) override { return false; }
  bool DeleteValue(int index) override { return false; }
  CefRefPtr<CefV8Value> GetValue(const CefString& key) override { return CefV8Value::CreateUndefined(); }
  CefRefPtr<CefV8Value> GetValue(int index) override { return CefV8Value::CreateUndefined(); }
  bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value, CefV8PropertyAttribute attribute) override {
    return false;
  }
  bool SetValue(int index, CefRefPtr<CefV8Value> value) override { return false; }
  bool GetKeys(std::vector<CefString>& keys) override { return false; }
  int GetArrayLength() override { return 0; }
  CefString GetFunctionName() override { return CefString(); }
  CefRefPtr<CefV8Handler> GetFunctionHandler() override { return nullptr; }
  CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) override {
    return nullptr;
  }
  CefRefPtr<CefV8Value> ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value> object,
                                                   const CefV8ValueList& arguments) override {
    return nullptr;
  }
  bool HasException() override { return exception_ != nullptr; }
  CefRefPtr<CefV8Exception> GetException() override { return exception_; }
  bool ClearException() override {
    exception_ = nullptr;
    return true;
  }
  PageContext* context() { return context_.get(); }

 protected:
  CefRefPtr<PageContext> context_;
  CefRefPtr<CefV8Exception> exception_;
};

// A function of the page, kept in its context's table.
class PageFunction : public PageValue {
 public:
  PageFunction(CefRefPtr<PageContext> context, ChromiumRendererEngine* engine, int64 id)
      : PageValue(context), engine_(engine), id_(id) {}
  bool IsFunction() override { return true; }
  bool IsSame(CefRefPtr<CefV8Value> that) override {
    auto* other = dynamic_cast<PageFunction*>(that.get());
    return other && other->context_.get() == context_.get() && other->id_ == id_;
  }
  CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) override {
    return ExecuteFunctionWithContext(context_.get(), object, arguments);
  }
  CefRefPtr<CefV8Value> ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value> object,
                                                   const CefV8ValueList& arguments) override {
    exception_ = nullptr;
    // A function always runs in the page that made it; a released page fails quietly.
    if (!context_->IsValid()) return nullptr;
    if (context_->busy()) {
      LogWarning("chromium: a page function was called while its page waits for a native call; not run");
      exception_ = new PageException("the page is waiting for a native call");
      return nullptr;
    }
    std::string args = "[";
    for (size_t i = 0; i < arguments.size(); ++i)
      args += (i ? "," : "") + engine_->Encode(arguments[i], context_.get());
    args += "]";
    rapidjson::Document result;
    std::string error;
    if (!engine_->CallPage(context_.get(), "invoke",
                           {std::to_string(id_), object ? engine_->Encode(object, context_.get()) : "null", args},
                           &result, &error)) {
      if (!error.empty()) exception_ = new PageException(error);
      return nullptr;
    }
    context_->Enter();
    CefRefPtr<CefV8Value> value = engine_->Decode(result, context_.get());
    context_->Exit();
    return value;
  }
  int64 id() const { return id_; }

 private:
  ChromiumRendererEngine* engine_;
  int64 id_;
  IMPLEMENT_REFCOUNTING(PageFunction);
};

// The global object of a page.
class PageGlobal : public PageValue {
 public:
  PageGlobal(CefRefPtr<PageContext> context, ChromiumRendererEngine* engine) : PageValue(context), engine_(engine) {}
  bool IsSame(CefRefPtr<CefV8Value> that) override {
    auto* other = dynamic_cast<PageGlobal*>(that.get());
    return other && other->context_.get() == context_.get();
  }
  bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value, CefV8PropertyAttribute attribute) override {
    if (!context_->IsValid()) return false;
    std::string name = JsonString(Utf8(key.ToWString()));
    std::string encoded = engine_->Encode(value, context_.get());
    if (context_->busy()) {
      context_->pending_ops().push_back("[" + name + "," + encoded + "]");
      return true;
    }
    rapidjson::Document result;
    std::string error;
    return engine_->CallPage(context_.get(), "set", {name, encoded}, &result, &error);
  }
  bool DeleteValue(const CefString& key) override {
    if (!context_->IsValid()) return false;
    std::string name = JsonString(Utf8(key.ToWString()));
    if (context_->busy()) {
      context_->pending_ops().push_back("[" + name + "]");
      return true;
    }
    rapidjson::Document result;
    std::string error;
    return engine_->CallPage(context_.get(), "del", {name}, &result, &error) && result.IsBool() && result.GetBool();
  }
  CefRefPtr<CefV8Value> GetValue(const CefString& key) override {
    if (!context_->IsValid()) return nullptr;
    std::string name = JsonString(Utf8(key.ToWString()));
    if (context_->busy()) {
      // Only what was set during this call is known without asking the page.
      for (auto it = context_->pending_ops().rbegin(); it != context_->pending_ops().rend(); ++it) {
        rapidjson::Document op;
        op.Parse(it->c_str());
        if (op.IsArray() && op.Size() >= 1 && op[0].IsString() && JsonString(op[0].GetString()) == name)
          return op.Size() > 1 ? engine_->Decode(op[1], context_.get()) : CefV8Value::CreateUndefined();
      }
      return CefV8Value::CreateUndefined();
    }
    rapidjson::Document result;
    std::string error;
    if (!engine_->CallPage(context_.get(), "get", {name}, &result, &error)) return nullptr;
    return engine_->Decode(result, context_.get());
  }
  bool HasValue(const CefString& key) override {
    if (!context_->IsValid() || context_->busy()) return false;
    rapidjson::Document result;
    std::string error;
    return engine_->CallPage(context_.get(), "has", {JsonString(Utf8(key.ToWString()))}, &result, &error) &&
           result.IsBool() && result.GetBool();
  }
  bool GetKeys(std::vector<CefString>& keys) override {
    if (!context_->IsValid() || context_->busy()) return false;
    rapidjson::Document result;
    std::string error;
    if (!engine_->CallPage(context_.get(), "keys", {}, &result, &error) || !result.IsArray()) return false;
    for (auto& k : result.GetArray())
      if (k.IsString()) keys.push_back(Wide(k.GetString()));
    return true;
  }

 private:
  ChromiumRendererEngine* engine_;
  IMPLEMENT_REFCOUNTING(PageGlobal);
};

}  // namespace

// ---- PageContext ----

PageContext::PageContext(ChromiumRendererEngine* engine, int browser_id, int64 frame_id, const std::string& session,
                         const std::string& frame, const std::string& nonce)
    : engine_(engine), browser_id_(browser_id), frame_id_(frame_id), session_(session), frame_(frame), nonce_(nonce) {}

CefRefPtr<CefBrowser> PageContext::GetBrowser() { return engine_->host()->GetBrowser(browser_id_); }
CefRefPtr<CefFrame> PageContext::GetFrame() { return engine_->host()->GetFrame(browser_id_, frame_id_); }

CefRefPtr<CefV8Value> PageContext::GetGlobal() {
  if (!global_) global_ = new PageGlobal(this, engine_);
  return global_;
}

bool PageContext::Enter() {
  if (!valid_) return false;
  engine_->host()->PushContext(this);
  return true;
}

bool PageContext::Exit() {
  engine_->host()->PopContext();
  return true;
}

bool PageContext::Eval(const CefString& code, const CefString& script_url, int start_line,
                       CefRefPtr<CefV8Value>& retval, CefRefPtr<CefV8Exception>& exception) {
  if (!valid_ || busy()) {
    exception = new PageException(valid_ ? "the page is waiting for a native call" : "the page is gone");
    return false;
  }
  rapidjson::Document result;
  std::string error;
  if (!engine_->CallPage(this, "eval", {JsonString(Utf8(code.ToWString()))}, &result, &error)) {
    exception = new PageException(error.empty() ? "the page could not be reached" : error);
    return false;
  }
  Enter();
  retval = engine_->Decode(result, this);
  Exit();
  return true;
}

// ---- The engine ----

ChromiumRendererEngine::ChromiumRendererEngine() { calls_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr); }

ChromiumRendererEngine::~ChromiumRendererEngine() {
  Stop();
  CloseHandle(calls_event_);
}

bool ChromiumRendererEngine::Start(cef_engine::RendererHost* host, CefRefPtr<CefCommandLine> command_line) {
  host_ = host;
  unsigned char random[12] = {};
  BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  token_ = "__talvo_";
  char hex[3];
  for (unsigned char b : random) {
    snprintf(hex, sizeof hex, "%02x", b);
    token_ += hex;
  }
  scripts_.push_back(BridgeScript(token_));
  for (const cef_engine::Extension& e : host_->Extensions())
    scripts_.push_back(BindNativeFunctions(Utf8(e.code.ToWString()), token_));
  scripts_.push_back(ContextCreatedScript(token_));
  return true;
}

void ChromiumRendererEngine::Stop() {
  client_.Close();
  for (auto& c : contexts_) c.second->valid_ = false;
  contexts_.clear();
  frame_contexts_.clear();
}

void ChromiumRendererEngine::BrowserDetached(int browser_id) {
  for (auto it = frame_contexts_.begin(); it != frame_contexts_.end();) {
    if (it->first.first == browser_id) {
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
    it->second.frames[message->GetString(1).ToString()] = _strtoi64(message->GetString(2).ToString().c_str(), nullptr, 10);
    // Calls that waited for this frame to be known.
    std::vector<NativeCall> parked;
    parked.swap(parked_);
    for (auto& call : parked) Serve(call);
    return;
  }
  if (kind == kHeadersMessage) {
    std::vector<std::pair<std::string, std::string>> headers;
    for (size_t i = 1; i + 1 < message->GetSize(); i += 2)
      headers.emplace_back(message->GetString(i).ToString(), message->GetString(i + 1).ToString());
    std::lock_guard<std::mutex> lock(lock_);
    extra_headers_[browser_id] = std::move(headers);
    return;
  }
  if (kind != kAttachMessage) return;
  auto fail = [this, browser_id](const std::string& why) {
    LogError("chromium: render half: " + why);
    CefRefPtr<CefListValue> failed = CefListValue::Create();
    failed->SetString(0, kFailedMessage);
    failed->SetString(1, why);
    host_->SendToBrowser(browser_id, cef_engine::EncodeList(failed));
  };
  if (!client_.connected()) {
    std::string error;
    if (!client_.Connect(
            static_cast<uint16_t>(message->GetInt(1)), message->GetString(2).ToString(),
            [this](const std::string& session, std::string_view method, JsonValue& params) {
              OnEvent(session, method, params);
            },
            nullptr, &error)) {
      fail("no DevTools connection: " + error);
      return;
    }
  }
  Browser& b = browsers_[browser_id];
  b.browser_id = browser_id;
  b.target_id = message->GetString(3).ToString();
  b.main_frame_id = _strtoi64(message->GetString(4).ToString().c_str(), nullptr, 10);
  b.frames[b.target_id] = b.main_frame_id;
  DevToolsClient::Answer answer;
  if (!client_.Call("", "Target.attachToTarget", Json().Str("targetId", b.target_id).Bool("flatten", true).Done(),
                    &answer)) {
    fail("cannot attach to the page: " + answer.error);
    return;
  }
  b.session = GetString(answer.result, "sessionId");
  session_browser_[b.session] = browser_id;
  {
    std::lock_guard<std::mutex> lock(lock_);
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
  // Each answer is awaited: the page may load only once all is in place.
  DevToolsClient::Answer answer;
  auto call = [&](const char* method, const std::string& params) {
    if (client_.Call(session, method, params, &answer)) return true;
    *error = std::string(method) + ": " + answer.error;
    return false;
  };
  if (!call("Runtime.enable", "{}") || !call("Page.enable", "{}")) return false;
  for (const std::string& script : scripts_)
    if (!call("Page.addScriptToEvaluateOnNewDocument", Json().Str("source", script).Done())) return false;
  // The native calls, and every other request of the page to carry the
  // client's headers (the documents pause in the browser half too).
  return call("Fetch.enable", Json().Raw("patterns", "[{\"urlPattern\":\"*\"}]").Done());
}

// Reader thread.
void ChromiumRendererEngine::OnEvent(const std::string& session, std::string_view method, JsonValue& params) {
  if (Tracing())
    LogInfo("chromium render event " + std::string(method) + " " + session +
            (method == "Runtime.exceptionThrown" ? " " + JsonText(params).substr(0, 600) : std::string()));
  if (method == "Fetch.requestPaused") {
    const JsonValue* request = Member(params, "request");
    if (request && GetString(*request, "url").rfind(kNativeCallPrefix, 0) != 0) {
      ContinueWithHeaders(session, params);
      return;
    }
    NativeCall call;
    call.session = session;
    call.request_id = GetString(params, "requestId");
    call.frame = GetString(params, "frameId");
    if (request) {
      call.body = GetString(*request, "postData");
      const JsonValue* entries = Member(*request, "postDataEntries");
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
    SetEvent(calls_event_);
    // A render thread that lingers after a call takes this one itself.
    if (!lingering_) host_->PostTask([this] { ServeCalls(); });
  } else if (method == "Runtime.executionContextCreated") {
    const JsonValue* context = Member(params, "context");
    const JsonValue* aux = context ? Member(*context, "auxData") : nullptr;
    if (aux && GetBool(*aux, "isDefault")) {
      std::lock_guard<std::mutex> lock(lock_);
      page_contexts_[session][GetString(*aux, "frameId")] = static_cast<int>(GetInt(*context, "id"));
    }
  } else if (method == "Runtime.executionContextDestroyed") {
    std::vector<int> gone = {static_cast<int>(GetInt(params, "executionContextId"))};
    host_->PostTask([this, gone] { InvalidateContexts(gone); });
  } else if (method == "Runtime.executionContextsCleared") {
    std::vector<int> gone;
    {
      std::lock_guard<std::mutex> lock(lock_);
      for (auto& f : page_contexts_[session]) gone.push_back(f.second);
      page_contexts_[session].clear();
    }
    host_->PostTask([this, gone] { InvalidateContexts(gone); });
  }
}

// Reader thread: a request of the page leaves with the client's headers.
void ChromiumRendererEngine::ContinueWithHeaders(const std::string& session, const JsonValue& params) {
  std::vector<std::pair<std::string, std::string>> extra;
  {
    std::lock_guard<std::mutex> lock(lock_);
    auto browser = child_browser_.find(session);
    if (browser != child_browser_.end()) {
      auto headers = extra_headers_.find(browser->second);
      if (headers != extra_headers_.end()) extra = headers->second;
    }
  }
  Json answer;
  answer.Str("requestId", GetString(params, "requestId"));
  const JsonValue* request = Member(params, "request");
  const JsonValue* original = request ? Member(*request, "headers") : nullptr;
  if (!extra.empty() && original && original->IsObject()) {
    std::string list;
    auto add = [&list](const char* name, const std::string& value) {
      list += (list.empty() ? "[" : ",") + Json().Str("name", name).Str("value", value).Done();
    };
    for (auto h = original->MemberBegin(); h != original->MemberEnd(); ++h) {
      bool replaced = false;  // the client's value wins over the page's
      for (auto& e : extra) replaced |= _stricmp(e.first.c_str(), h->name.GetString()) == 0;
      if (!replaced && h->value.IsString()) add(h->name.GetString(), h->value.GetString());
    }
    for (auto& e : extra) add(e.first.c_str(), e.second);
    answer.Raw("headers", list + "]");
  }
  client_.Send(session, "Fetch.continueRequest", answer.Done());
}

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
  // body to stream to the page, which a call otherwise pays for.
  std::string header;
  bool in_header = json.size() <= kReplyHeaderMax && HeaderSafeJson(json, &header);
  std::string headers =
      "[{\"name\":\"Access-Control-Allow-Origin\",\"value\":\"*\"},"
      "{\"name\":\"Access-Control-Expose-Headers\",\"value\":\"" + std::string(kNativeReplyHeader) + "\"},"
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

void ChromiumRendererEngine::Serve(const NativeCall& call) {
  int browser_id = 0;
  Browser* b = BrowserOfSession(call.session, &browser_id);
  rapidjson::Document body;
  body.Parse(call.body.c_str());
  if (Tracing()) LogInfo("chromium native call body " + call.body.substr(0, 300) + " frame " + call.frame);
  if (!b || body.HasParseError() || !body.IsObject()) {
    Answer(call, "{\"v\":{\"t\":\"u\"}}");
    return;
  }
  auto frame = b->frames.find(call.frame);
  if (frame == b->frames.end()) {
    parked_.push_back(call);  // its frame is announced soon
    return;
  }
  int64 frame_id = frame->second;
  std::string kind = GetString(body, "k"), nonce = GetString(body, "c");
  if (Tracing())
    LogInfo("chromium native " + kind + " " + GetString(body, "n") + " frame " + std::to_string(frame_id) + " context " + nonce);
  CefRefPtr<PageContext> context;
  if (kind == "hello") {
    context = new PageContext(this, browser_id, frame_id, call.session, call.frame, nonce);
    {
      std::lock_guard<std::mutex> lock(lock_);
      auto& frames = page_contexts_[call.session];
      auto known = frames.find(call.frame);
      if (known != frames.end()) context->execution_context_ = known->second;
    }
    auto& slot = frame_contexts_[{browser_id, frame_id}];
    if (slot) {
      slot->valid_ = false;
      contexts_.erase(slot->nonce_);
    }
    slot = context;
    contexts_[nonce] = context;
    context->busy_++;
    host_->ContextCreated(browser_id, frame_id, context.get());
    context->busy_--;
  } else {
    auto it = contexts_.find(nonce);
    if (it != contexts_.end() && it->second->IsValid()) context = it->second;
  }
  if (!context) {
    Answer(call, "{\"v\":{\"t\":\"u\"}}");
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
    reply += kUndefined;
  }
  if (!context->pending_ops_.empty()) {
    reply += ",\"o\":[";
    for (size_t i = 0; i < context->pending_ops_.size(); ++i) reply += (i ? "," : "") + context->pending_ops_[i];
    reply += "]";
    context->pending_ops_.clear();
  }
  reply += "}";
  if (Tracing()) LogInfo("chromium native reply " + reply.substr(0, 300));
  Answer(call, reply);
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
  bool current = slot != frame_contexts_.end() && slot->second.get() == context;
  if (current) {
    frame_contexts_.erase(slot);
    host_->ContextReleased(context->browser_id_, context->frame_id_);  // calls OnContextReleased
  }
  context->valid_ = false;
}

bool ChromiumRendererEngine::CallPage(PageContext* context, const std::string& op,
                                      const std::vector<std::string>& args, rapidjson::Document* result,
                                      std::string* exception) {
  exception->clear();
  if (!context->execution_context_) {
    std::lock_guard<std::mutex> lock(lock_);
    auto& frames = page_contexts_[context->session_];
    auto known = frames.find(context->frame_);
    if (known != frames.end()) context->execution_context_ = known->second;
  }
  if (!context->execution_context_ || !context->valid_) return false;
  std::string arguments = "[{\"value\":" + JsonString(op) + "}";
  for (const std::string& a : args) arguments += ",{\"value\":" + a + "}";
  arguments += "]";

  struct Wait {
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool ok = false;
    std::string error;
    rapidjson::Document answer;
    ~Wait() { CloseHandle(done); }
  };
  auto wait = std::make_shared<Wait>();
  int id = client_.Send(context->session_, "Runtime.callFunctionOn",
                        Json().Str("functionDeclaration", PageOperationFunction(token_))
                            .Int("executionContextId", context->execution_context_).Raw("arguments", arguments)
                            .Bool("returnByValue", true).Done(),
                        [wait](const JsonValue* r, const std::string& error) {
                          wait->ok = r != nullptr;
                          wait->error = error;
                          if (r) DeepCopy(*r, &wait->answer);
                          SetEvent(wait->done);
                        });
  if (!id) return false;
  // The page may itself make native calls before it answers: serve them.
  HANDLE handles[2] = {wait->done, calls_event_};
  ULONGLONG end = GetTickCount64() + kPageCallTimeout;
  for (;;) {
    ULONGLONG now = GetTickCount64();
    if (now >= end) {
      LogWarning("chromium: a page did not answer within " + std::to_string(kPageCallTimeout / 1000) + " s");
      return false;
    }
    DWORD r = WaitForMultipleObjects(2, handles, FALSE, static_cast<DWORD>(end - now));
    if (r == WAIT_OBJECT_0) break;
    if (r == WAIT_OBJECT_0 + 1) ServeCalls();
  }
  if (!wait->ok) {
    if (wait->error.find("Cannot find context") != std::string::npos) context->valid_ = false;
    return false;
  }
  if (const JsonValue* details = Member(wait->answer, "exceptionDetails")) {
    const JsonValue* thrown = Member(*details, "exception");
    *exception = thrown ? GetString(*thrown, "description") : GetString(*details, "text");
    if (exception->empty()) *exception = "exception";
    return false;
  }
  const JsonValue* remote = Member(wait->answer, "result");
  const JsonValue* value = remote ? Member(*remote, "value") : nullptr;
  if (value) DeepCopy(*value, result);
  else result->Parse(kUndefined);
  return true;
}

std::string ChromiumRendererEngine::Encode(CefRefPtr<CefV8Value> value, PageContext* context, int depth) {
  if (!value || !value->IsValid() || value->IsUndefined() || depth > 31) return kUndefined;
  if (auto* f = dynamic_cast<PageFunction*>(value.get()))
    return f->context() == context ? "{\"t\":\"f\",\"id\":" + std::to_string(f->id()) + "}" : kUndefined;
  if (auto* g = dynamic_cast<PageGlobal*>(value.get())) return g->context() == context ? "{\"t\":\"g\"}" : kUndefined;
  if (value->IsNull()) return "null";
  if (value->IsBool()) return value->GetBoolValue() ? "true" : "false";
  if (value->IsInt()) return std::to_string(value->GetIntValue());
  if (value->IsUInt()) return std::to_string(value->GetUIntValue());
  if (value->IsDouble()) {
    double d = value->GetDoubleValue();
    if (std::isnan(d)) return "{\"t\":\"n\",\"v\":\"NaN\"}";
    if (std::isinf(d)) return d > 0 ? "{\"t\":\"n\",\"v\":\"Infinity\"}" : "{\"t\":\"n\",\"v\":\"-Infinity\"}";
    char text[40];
    snprintf(text, sizeof text, "%.17g", d);
    return text;
  }
  if (value->IsString()) return JsonString(Utf8(value->GetStringValue().ToWString()));
  if (value->IsFunction()) return kUndefined;  // functions of this process stay here
  if (value->IsArray()) {
    std::string out = "{\"t\":\"a\",\"v\":[";
    for (int i = 0; i < value->GetArrayLength(); ++i)
      out += (i ? "," : "") + Encode(value->GetValue(i), context, depth + 1);
    return out + "]}";
  }
  if (value->IsObject()) {
    std::vector<CefString> keys;
    value->GetKeys(keys);
    std::string names, values;
    for (size_t i = 0; i < keys.size(); ++i) {
      names += (i ? "," : "") + JsonString(Utf8(keys[i].ToWString()));
      values += (i ? "," : "") + Encode(value->GetValue(keys[i]), context, depth + 1);
    }
    return "{\"t\":\"o\",\"k\":[" + names + "],\"v\":[" + values + "]}";
  }
  return kUndefined;
}

CefRefPtr<CefV8Value> ChromiumRendererEngine::Decode(const JsonValue& v, PageContext* context) {
  if (v.IsNull()) return CefV8Value::CreateNull();
  if (v.IsBool()) return CefV8Value::CreateBool(v.GetBool());
  if (v.IsInt()) return CefV8Value::CreateInt(v.GetInt());
  if (v.IsUint()) return CefV8Value::CreateUInt(v.GetUint());
  if (v.IsNumber()) return CefV8Value::CreateDouble(v.GetDouble());
  if (v.IsString()) return CefV8Value::CreateString(Wide(std::string_view(v.GetString(), v.GetStringLength())));
  if (v.IsArray()) {  // not made by the page, but harmless
    CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(static_cast<int>(v.Size()));
    for (rapidjson::SizeType i = 0; i < v.Size(); ++i) array->SetValue(static_cast<int>(i), Decode(v[i], context));
    return array;
  }
  std::string tag = GetString(v, "t");
  if (tag == "f") return new PageFunction(context, this, GetInt(v, "id", -1));
  if (tag == "g") return context->GetGlobal();
  if (tag == "n") {
    std::string n = GetString(v, "v");
    return CefV8Value::CreateDouble(n == "NaN" ? NAN : n[0] == '-' ? -INFINITY : INFINITY);
  }
  if (tag == "a") {
    const JsonValue* items = Member(v, "v");
    int n = items && items->IsArray() ? static_cast<int>(items->Size()) : 0;
    CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(n);
    for (int i = 0; i < n; ++i) array->SetValue(i, Decode((*items)[i], context));
    return array;
  }
  if (tag == "o") {
    CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
    const JsonValue* keys = Member(v, "k");
    const JsonValue* values = Member(v, "v");
    if (keys && values && keys->IsArray() && values->IsArray())
      for (rapidjson::SizeType i = 0; i < keys->Size() && i < values->Size(); ++i)
        if ((*keys)[i].IsString())
          object->SetValue(Wide((*keys)[i].GetString()), Decode((*values)[i], context), V8_PROPERTY_ATTRIBUTE_NONE);
    return object;
  }
  return CefV8Value::CreateUndefined();
}

}  // namespace chromium
