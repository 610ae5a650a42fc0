// The render half's page values and its calls into the page: functions and
// the global object of a page seen as script values of this process, the
// page's script context, and the values copied between the two.
#include <cmath>
#include <cstdio>

#include "bounded_json.h"
#include "chromium/renderer/page_script.h"
#include "chromium/renderer/renderer_internal.h"

namespace chromium {

using namespace renderer;

namespace {

// Thirty seconds, in milliseconds, counted from the start of one CallPage across every native call
// it serves while it waits.
constexpr DWORD kPageCallTimeout = 30000;

// Carries only a message; the script resource name is empty and the line number is 0.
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
  // The context is held by reference, so a value keeps its PageContext alive for as long as the
  // value lives.
  explicit PageValue(CefRefPtr<PageContext> context) : context_(context) {}
  // A page value is valid exactly as long as its context is; once CallPage sees that the context
  // is gone, every value of that page turns invalid.
  bool IsValid() override { return context_->IsValid(); }
  bool IsUndefined() override { return false; }
  bool IsNull() override { return false; }
  bool IsBool() override { return false; }
  bool IsInt() override { return false; }
  bool IsUInt() override { return false; }
  bool IsDouble() override { return false; }
  bool IsString() override { return false; }
  // Every page value reports itself as an object and nothing else; the subclasses only add
  // IsFunction or global-object behavior on top of that.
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
  // exception_ is set only by PageFunction when a call fails with a page error or while the page
  // is busy, and it is cleared at the start of each call.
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
  // id is the function's index in the bridge's fns table of this one context, so it has meaning
  // only together with that context.
  PageFunction(CefRefPtr<PageContext> context, ChromiumRendererEngine* engine, int64 id)
      : PageValue(context), engine_(engine), id_(id) {}
  bool IsFunction() override { return true; }
  // The bridge's keep gives the same page function the same id each time, so two decodes of one
  // function compare as the same.
  bool IsSame(CefRefPtr<CefV8Value> that) override {
    auto* other = dynamic_cast<PageFunction*>(that.get());
    return other && other->context_.get() == context_.get() && other->id_ == id_;
  }
  CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) override {
    return ExecuteFunctionWithContext(context_.get(), object, arguments);
  }
  // The given context is ignored: the call is always sent to context_.
  CefRefPtr<CefV8Value> ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value> object,
                                                   const CefV8ValueList& arguments) override {
    // A fresh call clears the exception left by the one before it.
    exception_ = nullptr;
    // A function always runs in the page that made it; a released page fails quietly.
    if (!context_->IsValid()) return nullptr;
    // While the page is blocked in a synchronous native call it cannot run anything, so the call
    // is refused with an exception instead of waiting.
    if (context_->busy()) {
      LogWarning("chromium: a page function was called while its page waits for a native call; not run");
      exception_ = new PageException("the page is waiting for a native call");
      return nullptr;
    }
    // Example: arguments 1 and "x" give [1,"x"]; a page function of another context would be
    // encoded as {"t":"u"}.
    std::string args = "[";
    for (size_t i = 0; i < arguments.size(); ++i)
      args += (i ? "," : "") + engine_->Encode(arguments[i], context_.get());
    args += "]";
    rapidjson::Document result;
    std::string error;
    // These map onto the bridge's invoke as a = id, b = this and c = the argument list; a missing
    // this object is sent as null, which decodes to null in the page.
    if (!engine_->CallPage(context_.get(), "invoke",
                           {std::to_string(id_), object ? engine_->Encode(object, context_.get()) : "null", args},
                           &result, &error)) {
      // An empty error means no exception was thrown in the page (a timeout, an unsent call or a
      // lost context), so the call only returns null.
      if (!error.empty()) exception_ = new PageException(error);
      return nullptr;
    }
    // Decoding runs with this context pushed as the host's current one and popped straight after.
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
  // All PageGlobal objects of one context compare as the same, whichever instance is used.
  bool IsSame(CefRefPtr<CefV8Value> that) override {
    auto* other = dynamic_cast<PageGlobal*>(that.get());
    return other && other->context_.get() == context_.get();
  }
  bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value, CefV8PropertyAttribute attribute) override {
    if (!context_->IsValid()) return false;
    std::string name = JsonString(Utf8(key.ToWString()));
    std::string encoded = engine_->Encode(value, context_.get());
    // While the page waits in a native call, the write is queued in the two-item form that the
    // bridge's reply list "o" treats as an assignment; true is returned before the page has seen
    // it.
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
      // A one-item entry is the form that the bridge's reply list "o" treats as a delete.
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
    // Newest entries are checked first, so after setting x to 1 and then to 2, reading x gives 2;
    // a queued delete reads as undefined.
    if (context_->busy()) {
      // Only what was set during this call is known without asking the page.
      for (auto it = context_->pending_ops().rbegin(); it != context_->pending_ops().rend(); ++it) {
        rapidjson::Document op;
        bounded_json::Parse(*it, bounded_json::kPageMessageBytes, &op);
        // The stored name is quoted again before the comparison, because name holds the
        // JSON-quoted key.
        if (op.IsArray() && op.Size() >= 1 && op[0].IsString() && JsonString(op[0].GetString()) == name)
          return op.Size() > 1 ? engine_->Decode(op[1], context_.get()) : CefV8Value::CreateUndefined();
      }
      // A key with no queued write reads as undefined, not as the page's value.
      return CefV8Value::CreateUndefined();
    }
    rapidjson::Document result;
    std::string error;
    if (!engine_->CallPage(context_.get(), "get", {name}, &result, &error)) return nullptr;
    return engine_->Decode(result, context_.get());
  }
  bool HasValue(const CefString& key) override {
    // While the page is busy, every key is reported as absent.
    if (!context_->IsValid() || context_->busy()) return false;
    rapidjson::Document result;
    std::string error;
    return engine_->CallPage(context_.get(), "has", {JsonString(Utf8(key.ToWString()))}, &result, &error) &&
           result.IsBool() && result.GetBool();
  }
  // Keys are appended to whatever the vector already holds; entries that are not strings are
  // skipped.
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

// Both lookups go through the host by id each time; nothing is cached here.
CefRefPtr<CefBrowser> PageContext::GetBrowser() { return engine_->host()->GetBrowser(browser_id_); }
CefRefPtr<CefFrame> PageContext::GetFrame() { return engine_->host()->GetFrame(browser_id_, frame_id_); }

// Made once and cached, so every caller gets the same global object for this context.
CefRefPtr<CefV8Value> PageContext::GetGlobal() {
  if (!global_) global_ = new PageGlobal(this, engine_);
  return global_;
}

// An invalid context pushes nothing, so Exit must follow only an Enter that returned true.
bool PageContext::Enter() {
  if (!valid_) return false;
  engine_->host()->PushContext(this);
  return true;
}

// Pops whatever is on top of the host's context stack, with no check that it is this context.
bool PageContext::Exit() {
  engine_->host()->PopContext();
  return true;
}

// The code runs in the page through the bridge's indirect eval, so it sees only global scope.
bool PageContext::Eval(const CefString& code, const CefString& script_url, int start_line,
                       CefRefPtr<CefV8Value>& retval, CefRefPtr<CefV8Exception>& exception) {
  // Busy and gone are told apart only by valid_: a valid context that cannot be called is busy.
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

// ---- Calls into the page and values across ----

bool ChromiumRendererEngine::CallPage(PageContext* context, const std::string& op,
                                      const std::vector<std::string>& args, rapidjson::Document* result,
                                      std::string* exception) {
  // exception is left non-empty only when the page itself threw.
  exception->clear();
  // The DevTools execution context id is looked up under lock_ in page_contexts_, by session and
  // then by frame; while it is unknown it stays 0 and the call fails.
  if (!context->execution_context_) {
    std::lock_guard<std::mutex> lock(lock_);
    auto& frames = page_contexts_[context->session_];
    auto known = frames.find(context->frame_);
    if (known != frames.end()) context->execution_context_ = known->second;
  }
  if (!context->execution_context_ || !context->valid_) return false;
  // Example: op "get" with the argument "\"x\"" gives [{"value":"get"},{"value":"x"}]; the args
  // are already JSON text and are inserted as they are.
  std::string arguments = "[{\"value\":" + JsonString(op) + "}";
  for (const std::string& a : args) arguments += ",{\"value\":" + a + "}";
  arguments += "]";

  // The callback holds its own shared reference, so the event handle and the answer stay alive
  // until it runs, even when this function has returned after a timeout.
  struct Wait {
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool ok = false;
    std::string error;
    rapidjson::Document answer;
    ~Wait() { CloseHandle(done); }
  };
  auto wait = std::make_shared<Wait>();
  // With returnByValue the page's result comes back as plain JSON, which is the bridge's encoding.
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
  // An id of 0 means the request was not sent, so no callback will come.
  if (!id) return false;
  // The page may itself make native calls before it answers: serve them.
  HANDLE handles[2] = {wait->done, calls_event_};
  // The deadline is fixed once, and each wait gets only the time left: after 12 s spent serving
  // calls, 18 s remain.
  ULONGLONG end = GetTickCount64() + kPageCallTimeout;
  for (;;) {
    ULONGLONG now = GetTickCount64();
    if (now >= end) {
      LogWarning("chromium: a page did not answer within " + std::to_string(kPageCallTimeout / 1000) + " s");
      return false;
    }
    DWORD r = WaitForMultipleObjects(2, handles, FALSE, static_cast<DWORD>(end - now));
    if (r == WAIT_OBJECT_0) break;
    // Any other wake-up loops back to the deadline check, which ends a timed-out call.
    if (r == WAIT_OBJECT_0 + 1) ServeCalls();
  }
  if (!wait->ok) {
    // An error naming a missing context marks this context invalid for good, so later calls and
    // IsValid fail at once.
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
  // With no value, the result becomes the undefined marker kUndefined.
  if (value) DeepCopy(*value, result);
  else result->Parse(kUndefined);
  return true;
}

// The limit of 31 matches the bridge's own, so both sides cut nesting at the same depth.
std::string ChromiumRendererEngine::Encode(CefRefPtr<CefV8Value> value, PageContext* context, int depth) {
  if (!value || !value->IsValid() || value->IsUndefined() || depth > 31) return kUndefined;
  // A page function or global is sent as a reference only to its own context; the table ids mean
  // nothing in any other context.
  if (auto* f = dynamic_cast<PageFunction*>(value.get()))
    return f->context() == context ? "{\"t\":\"f\",\"id\":" + std::to_string(f->id()) + "}" : kUndefined;
  if (auto* g = dynamic_cast<PageGlobal*>(value.get())) return g->context() == context ? "{\"t\":\"g\"}" : kUndefined;
  if (value->IsNull()) return "null";
  if (value->IsBool()) return value->GetBoolValue() ? "true" : "false";
  if (value->IsInt()) return std::to_string(value->GetIntValue());
  if (value->IsUInt()) return std::to_string(value->GetUIntValue());
  if (value->IsDouble()) {
    double d = value->GetDoubleValue();
    // JSON has no literal for NaN or the infinities, so they travel as tagged strings that the
    // bridge reads back with Number.
    if (std::isnan(d)) return "{\"t\":\"n\",\"v\":\"NaN\"}";
    if (std::isinf(d)) return d > 0 ? "{\"t\":\"n\",\"v\":\"Infinity\"}" : "{\"t\":\"n\",\"v\":\"-Infinity\"}";
    char text[40];
    // Seventeen significant digits keep every double exact across the round trip: 0.1 is sent as
    // 0.10000000000000001.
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
    // Names and values are parallel arrays, as the bridge's dec expects: {a:1} gives
    // {"t":"o","k":["a"],"v":[1]}.
    return "{\"t\":\"o\",\"k\":[" + names + "],\"v\":[" + values + "]}";
  }
  return kUndefined;
}

// Order matters: 5 becomes an int and 3000000000 a uint, while 1.5 and -3000000000 fall through to
// double.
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
  // A missing id becomes -1; fns[-1] is not a function, so invoking it gives undefined in the
  // page.
  if (tag == "f") return new PageFunction(context, this, GetInt(v, "id", -1));
  // The cached global, so it compares as the same as every other decode of it.
  if (tag == "g") return context->GetGlobal();
  if (tag == "n") {
    std::string n = GetString(v, "v");
    // "NaN" gives NaN, a leading "-" gives minus infinity and any other text gives plus infinity.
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
    // Pairs are read up to the shorter of the two arrays, and pairs whose key is not a string are
    // dropped.
    if (keys && values && keys->IsArray() && values->IsArray())
      for (rapidjson::SizeType i = 0; i < keys->Size() && i < values->Size(); ++i)
        if ((*keys)[i].IsString())
          object->SetValue(Wide((*keys)[i].GetString()), Decode((*values)[i], context), V8_PROPERTY_ATTRIBUTE_NONE);
    return object;
  }
  // Anything else, including the bridge's {t:'u'} and unknown tags, becomes undefined.
  return CefV8Value::CreateUndefined();
}

}  // namespace chromium
