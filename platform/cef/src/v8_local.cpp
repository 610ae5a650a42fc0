// Script values and contexts that live in the render process.
//
// Numbers are one type, as in script: CreateInt, CreateUInt and CreateDouble
// all make numbers, and IsInt / IsUInt answer from the value (5.0 is an
// integer), which is how the script engine presents numbers to native code.
#include "src/v8_local.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "cef_engine/engine.h"
#include "include/cef_browser.h"
#include "include/cef_frame.h"

namespace cef_impl {

namespace {

// A liveness flag shared by a context and by every object created while it was current. Release
// sets it to false; after that, those objects report invalid and refuse property access.
struct ContextLife {
  bool alive = true;
};

// Contexts that have been entered: back() is the current one, front() the outermost.
std::vector<CefRefPtr<CefV8Context>>& ContextStack() {
  static auto* stack = new std::vector<CefRefPtr<CefV8Context>>();
  return *stack;
}

// Carries only a message; the resource name is always empty and the line is always 0.
class V8ExceptionImpl : public CefV8Exception {
 public:
  explicit V8ExceptionImpl(const CefString& message) : message_(message) {}
  CefString GetMessage() override { return message_; }
  CefString GetScriptResourceName() override { return CefString(); }
  int GetLineNumber() override { return 0; }

 private:
  CefString message_;
  IMPLEMENT_REFCOUNTING(V8ExceptionImpl);
};

std::shared_ptr<ContextLife> CurrentLife();

// One class for every script value, where kind_ decides which fields count. Primitives get no life
// and stay valid forever; objects, arrays and functions take the life of the context current when
// they were created.
class LocalValue : public CefV8Value {
 public:
  enum class Kind { kUndefined, kNull, kBool, kNumber, kString, kObject, kArray, kFunction };

  // A null life means the value is always valid.
  explicit LocalValue(Kind kind, std::shared_ptr<ContextLife> life = nullptr) : kind_(kind), life_(std::move(life)) {}

  static CefRefPtr<LocalValue> Number(double v) {
    CefRefPtr<LocalValue> value = new LocalValue(Kind::kNumber);
    value->number_ = v;
    return value;
  }

  bool IsValid() override { return !life_ || life_->alive; }
  bool IsUndefined() override { return kind_ == Kind::kUndefined; }
  bool IsNull() override { return kind_ == Kind::kNull; }
  bool IsBool() override { return kind_ == Kind::kBool; }
  // Examples: 5.0 is Int and UInt; 3e9 is UInt but not Int; -1 is Int but not UInt; 5.5 is
  // neither. Every number is IsDouble.
  bool IsInt() override { return IsIntegral() && number_ >= -2147483648.0 && number_ <= 2147483647.0; }
  bool IsUInt() override { return IsIntegral() && number_ >= 0 && number_ <= 4294967295.0; }
  bool IsDouble() override { return kind_ == Kind::kNumber; }
  bool IsString() override { return kind_ == Kind::kString; }
  bool IsObject() override { return kind_ == Kind::kObject || kind_ == Kind::kArray || kind_ == Kind::kFunction; }
  bool IsArray() override { return kind_ == Kind::kArray; }
  bool IsFunction() override { return kind_ == Kind::kFunction; }

  // Primitives compare by value, so two CreateInt(5) results are the same, while NaN never matches
  // because == is used. Objects match only when they are the same instance.
  bool IsSame(CefRefPtr<CefV8Value> that) override {
    if (!that) return false;
    if (that.get() == this) return true;
    auto* other = dynamic_cast<LocalValue*>(that.get());
    if (!other || other->kind_ != kind_) return false;
    switch (kind_) {
      case Kind::kUndefined:
      case Kind::kNull: return true;
      case Kind::kBool: return bool_ == other->bool_;
      case Kind::kNumber: return number_ == other->number_;
      case Kind::kString: return string_ == other->string_;
      default: return false;  // objects: the same object only
    }
  }

  bool GetBoolValue() override { return kind_ == Kind::kBool && bool_; }
  // A value in the UInt range only is reinterpreted as int32. Example: 3000000000 gives
  // -1294967296. Non-integral numbers and non-numbers give 0.
  int32 GetIntValue() override {
    if (IsInt()) return static_cast<int32>(number_);
    if (IsUInt()) return static_cast<int32>(static_cast<uint32>(number_));
    return 0;
  }
  // A negative Int is reinterpreted as uint32. Example: -1 gives 4294967295.
  uint32 GetUIntValue() override {
    if (IsUInt()) return static_cast<uint32>(number_);
    if (IsInt()) return static_cast<uint32>(static_cast<int32>(number_));
    return 0;
  }
  double GetDoubleValue() override { return kind_ == Kind::kNumber ? number_ : 0.0; }
  CefString GetStringValue() override { return kind_ == Kind::kString ? string_ : CefString(); }

  // On arrays, canonical index strings address elements. Any other key, on any object kind,
  // searches the named properties.
  bool HasValue(const CefString& key) override {
    if (!Usable()) return false;
    long index;
    if (kind_ == Kind::kArray && AsIndex(key, &index)) return index < static_cast<long>(elements_.size());
    return Find(key.ToWString()) != nullptr;
  }
  bool HasValue(int index) override {
    if (!Usable() || index < 0) return false;
    if (kind_ == Kind::kArray) return index < static_cast<int>(elements_.size());
    return Find(std::to_wstring(index)) != nullptr;
  }
  bool DeleteValue(const CefString& key) override {
    if (!Usable()) return false;
    long index;
    if (kind_ == Kind::kArray && AsIndex(key, &index)) return DeleteValue(static_cast<int>(index));
    std::wstring k = key.ToWString();
    for (auto it = props_.begin(); it != props_.end(); ++it) {
      if (it->key == k) {
        // Properties marked DONTDELETE stay, and the call reports false.
        if (it->attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE) return false;
        props_.erase(it);
        return true;
      }
    }
    return true;  // deleting a missing property succeeds, as in script
  }
  bool DeleteValue(int index) override {
    if (!Usable() || index < 0) return false;
    if (kind_ == Kind::kArray) {
      // Leaves a hole, as delete does in script.
      if (index < static_cast<int>(elements_.size())) elements_[index] = new LocalValue(Kind::kUndefined);
      return true;
    }
    return DeleteValue(CefString(std::to_wstring(index)));
  }

  // A missing property gives an undefined value. Null means the receiver is not an object or its
  // context was released.
  CefRefPtr<CefV8Value> GetValue(const CefString& key) override {
    if (!Usable()) return nullptr;
    long index;
    if (kind_ == Kind::kArray && AsIndex(key, &index)) return GetValue(static_cast<int>(index));
    Property* p = Find(key.ToWString());
    return p ? p->value : Undefined();
  }
  CefRefPtr<CefV8Value> GetValue(int index) override {
    if (!Usable() || index < 0) return nullptr;
    if (kind_ == Kind::kArray) {
      return index < static_cast<int>(elements_.size()) ? elements_[index] : Undefined();
    }
    Property* p = Find(std::to_wstring(index));
    return p ? p->value : Undefined();
  }

  bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value, CefV8PropertyAttribute attribute) override {
    if (!Usable() || !value) return false;
    long index;
    if (kind_ == Kind::kArray && AsIndex(key, &index)) return SetValue(static_cast<int>(index), value);
    std::wstring k = key.ToWString();
    // An existing READONLY property refuses the write. Any other property takes the new value and
    // the new attribute. New names are appended, which keeps insertion order for GetKeys.
    if (Property* p = Find(k)) {
      if (p->attribute & V8_PROPERTY_ATTRIBUTE_READONLY) return false;
      p->value = value;
      p->attribute = attribute;
      return true;
    }
    props_.push_back({k, value, attribute});
    return true;
  }
  bool SetValue(int index, CefRefPtr<CefV8Value> value) override {
    if (!Usable() || !value || index < 0) return false;
    if (kind_ != Kind::kArray) return SetValue(CefString(std::to_wstring(index)), value, V8_PROPERTY_ATTRIBUTE_NONE);
    // Writing past the end pads with undefined. Example: on an array of length 2, SetValue(4, v)
    // gives length 5, with indices 2 and 3 undefined.
    if (index >= static_cast<int>(elements_.size())) {
      while (static_cast<int>(elements_.size()) < index) elements_.push_back(new LocalValue(Kind::kUndefined));
      elements_.push_back(value);
    } else {
      elements_[index] = value;
    }
    return true;
  }

  // Appends without clearing keys: element indices "0", "1", … come first, then named properties
  // in insertion order, skipping DONTENUM ones.
  bool GetKeys(std::vector<CefString>& keys) override {
    if (!Usable()) return false;
    for (size_t i = 0; i < elements_.size(); ++i) keys.push_back(std::to_wstring(i));
    for (auto& p : props_) {
      if (!(p.attribute & V8_PROPERTY_ATTRIBUTE_DONTENUM)) keys.push_back(p.key);
    }
    return true;
  }
  // Returns 0 for non-arrays and for arrays whose context was released.
  int GetArrayLength() override { return kind_ == Kind::kArray && IsValid() ? static_cast<int>(elements_.size()) : 0; }

  CefString GetFunctionName() override { return kind_ == Kind::kFunction ? name_ : CefString(); }
  CefRefPtr<CefV8Handler> GetFunctionHandler() override { return kind_ == Kind::kFunction ? handler_ : nullptr; }

  // Any earlier exception is cleared first. The call needs an entered, valid context, and with no
  // receiver it uses that context's global. An error string from the handler becomes this value's
  // exception and the result is null. An empty retval becomes undefined.
  CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) override {
    exception_ = nullptr;
    if (kind_ != Kind::kFunction || !IsValid() || !handler_ || ContextStack().empty()) return nullptr;
    CefRefPtr<CefV8Context> current = ContextStack().back();
    if (!current->IsValid()) return nullptr;
    CefRefPtr<CefV8Value> receiver = object ? object : current->GetGlobal();
    CefRefPtr<CefV8Value> retval;
    CefString error;
    handler_->Execute(name_, receiver, arguments, retval, error);
    if (!error.empty()) {
      exception_ = new V8ExceptionImpl(error);
      return nullptr;
    }
    return retval ? retval : Undefined();
  }

  CefRefPtr<CefV8Value> ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value> object,
                                                   const CefV8ValueList& arguments) override {
    ContextScope scope(context);
    // When scope reports it did not enter, the function is not called and null is returned.
    if (!scope.entered()) return nullptr;
    return ExecuteFunction(object, arguments);
  }

  bool HasException() override { return exception_ != nullptr; }
  CefRefPtr<CefV8Exception> GetException() override { return exception_; }
  bool ClearException() override {
    exception_ = nullptr;
    return true;
  }

  // Filled by the creators.
  bool bool_ = false;
  double number_ = 0;
  CefString string_;
  CefString name_;
  CefRefPtr<CefV8Handler> handler_;
  std::vector<CefRefPtr<CefV8Value>> elements_;

 private:
  struct Property {
    std::wstring key;
    CefRefPtr<CefV8Value> value;
    int attribute;
  };

  // A fresh undefined value with no life each time, so it is always valid.
  static CefRefPtr<CefV8Value> Undefined() { return new LocalValue(Kind::kUndefined); }
  bool IsIntegral() const { return kind_ == Kind::kNumber && std::isfinite(number_) && std::floor(number_) == number_; }
  bool Usable() { return IsObject() && IsValid(); }
  // Accepts only canonical decimals: no sign, no leading zero except "0" itself, and at most 9
  // digits so stol always fits. "007" and "1e3" stay property names.
  static bool AsIndex(const CefString& key, long* index) {
    std::wstring k = key.ToWString();
    if (k.empty() || k.size() > 9 || (k.size() > 1 && k[0] == L'0')) return false;
    for (wchar_t c : k) {
      if (c < L'0' || c > L'9') return false;
    }
    *index = std::stol(k);
    return true;
  }
  Property* Find(const std::wstring& key) {
    for (auto& p : props_) {
      if (p.key == key) return &p;
    }
    return nullptr;
  }

  Kind kind_;
  std::shared_ptr<ContextLife> life_;
  std::vector<Property> props_;
  CefRefPtr<CefV8Exception> exception_;
  IMPLEMENT_REFCOUNTING(LocalValue);
};

// Owns a global object that shares its life. Enter pushes it onto the stack, and Exit pops it only
// when it is on top.
class LocalContext : public CefV8Context {
 public:
  LocalContext(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame)
      : browser_(browser), frame_(frame), life_(std::make_shared<ContextLife>()) {
    global_ = new LocalValue(LocalValue::Kind::kObject, life_);
  }

  bool IsValid() override { return life_->alive; }
  CefRefPtr<CefBrowser> GetBrowser() override { return browser_; }
  CefRefPtr<CefFrame> GetFrame() override { return frame_; }
  CefRefPtr<CefV8Value> GetGlobal() override { return life_->alive ? global_ : nullptr; }
  bool Enter() override {
    if (!life_->alive) return false;
    PushCurrentContext(this);
    return true;
  }
  bool Exit() override {
    auto& stack = ContextStack();
    // Leaving out of order returns false and leaves the stack untouched.
    if (stack.empty() || stack.back().get() != this) return false;
    PopCurrentContext();
    return true;
  }
  bool IsSame(CefRefPtr<CefV8Context> that) override { return that.get() == this; }
  bool Eval(const CefString& code, const CefString& script_url, int start_line, CefRefPtr<CefV8Value>& retval,
            CefRefPtr<CefV8Exception>& exception) override {
    // Always fails, reporting the reason through exception.
    exception = new V8ExceptionImpl("script evaluation is not available in this engine");
    return false;
  }

  std::shared_ptr<ContextLife> life() const { return life_; }

  // After this call, every value created under this context reports invalid, including values
  // still held elsewhere.
  void Release() {
    life_->alive = false;
    // Drop the page's objects: they may hold handlers that hold this context.
    global_ = nullptr;
  }

 private:
  CefRefPtr<CefBrowser> browser_;
  CefRefPtr<CefFrame> frame_;
  std::shared_ptr<ContextLife> life_;
  CefRefPtr<CefV8Value> global_;
  IMPLEMENT_REFCOUNTING(LocalContext);
};

// Objects belong to the current context and die with it.
std::shared_ptr<ContextLife> CurrentLife() {
  // With no context, or a top context of another type, values get no life and stay valid forever.
  auto& stack = ContextStack();
  if (stack.empty()) return nullptr;
  auto* local = dynamic_cast<LocalContext*>(stack.back().get());
  return local ? local->life() : nullptr;
}

}  // namespace

// Does not check validity; Enter is where a released context is refused.
void PushCurrentContext(CefRefPtr<CefV8Context> context) { ContextStack().push_back(context); }

// Popping an empty stack is ignored.
void PopCurrentContext() {
  if (!ContextStack().empty()) ContextStack().pop_back();
}

CefRefPtr<CefV8Exception> NewV8Exception(const CefString& message) { return new V8ExceptionImpl(message); }

}  // namespace cef_impl

using cef_impl::LocalValue;

CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() {
  auto& stack = cef_impl::ContextStack();
  return stack.empty() ? nullptr : stack.back();
}

// The entered context is the outermost one still on the stack; the current context is the
// innermost.
CefRefPtr<CefV8Context> CefV8Context::GetEnteredContext() {
  auto& stack = cef_impl::ContextStack();
  return stack.empty() ? nullptr : stack.front();
}

bool CefV8Context::InContext() { return !cef_impl::ContextStack().empty(); }

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() { return new LocalValue(LocalValue::Kind::kUndefined); }
CefRefPtr<CefV8Value> CefV8Value::CreateNull() { return new LocalValue(LocalValue::Kind::kNull); }

CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value) {
  CefRefPtr<LocalValue> v = new LocalValue(LocalValue::Kind::kBool);
  v->bool_ = value;
  return v.get();
}

// All three number creators go through Number; every int32 and uint32 converts to double exactly.
CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32 value) { return LocalValue::Number(value).get(); }
CefRefPtr<CefV8Value> CefV8Value::CreateUInt(uint32 value) { return LocalValue::Number(value).get(); }
CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double value) { return LocalValue::Number(value).get(); }

CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& value) {
  CefRefPtr<LocalValue> v = new LocalValue(LocalValue::Kind::kString);
  v->string_ = value;
  return v.get();
}

CefRefPtr<CefV8Value> CefV8Value::CreateObject(CefRefPtr<CefV8Accessor> accessor,
                                               CefRefPtr<CefV8Interceptor> interceptor) {
  // Asking for an accessor or an interceptor yields null.
  if (accessor || interceptor) return nullptr;  // not supported by this layer
  return new LocalValue(LocalValue::Kind::kObject, cef_impl::CurrentLife());
}

CefRefPtr<CefV8Value> CefV8Value::CreateArray(int length) {
  CefRefPtr<LocalValue> v = new LocalValue(LocalValue::Kind::kArray, cef_impl::CurrentLife());
  // A zero or negative length gives an empty array.
  for (int i = 0; i < length; ++i) v->elements_.push_back(CreateUndefined());
  return v.get();
}

CefRefPtr<CefV8Value> CefV8Value::CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler) {
  // A function needs a handler; without one the result is null.
  if (!handler) return nullptr;
  CefRefPtr<LocalValue> v = new LocalValue(LocalValue::Kind::kFunction, cef_impl::CurrentLife());
  v->name_ = name;
  v->handler_ = handler;
  return v.get();
}

namespace cef_engine {

CefRefPtr<CefV8Context> CreateLocalContext(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) {
  return new cef_impl::LocalContext(browser, frame);
}

void ReleaseLocalContext(CefRefPtr<CefV8Context> context) {
  // Contexts not made by CreateLocalContext are ignored.
  if (auto* local = dynamic_cast<cef_impl::LocalContext*>(context.get())) local->Release();
}

}  // namespace cef_engine
