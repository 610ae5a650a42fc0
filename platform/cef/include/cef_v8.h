// The script engine of a render process: contexts (one per frame's page),
// values of every script type, native functions and extensions. Everything
// here is used on the render thread only (the render process's main thread),
// and only while a context is current (inside a render-process callback, a
// native function call, or between CefV8Context::Enter and Exit).
#pragma once

#include <vector>

#include "include/cef_base.h"

class CefBrowser;
class CefFrame;
class CefV8Exception;
class CefV8Handler;
class CefV8Value;

typedef cef_v8_propertyattribute_t CefV8PropertyAttribute;
typedef std::vector<CefRefPtr<CefV8Value>> CefV8ValueList;

// One script context: the global object of one frame's page. A context is
// released when its page goes (navigation, frame removal, render-process
// end); after that IsValid() is false, Enter() fails and the values that
// belong to it can no longer be used.
class CefV8Context : public virtual CefBaseRefCounted {
 public:
  // The context whose code is running now (the innermost Enter or call).
  static CefRefPtr<CefV8Context> GetCurrentContext();
  // The context of the outermost entry (the page that started the call chain).
  static CefRefPtr<CefV8Context> GetEnteredContext();
  static bool InContext();

  virtual bool IsValid() = 0;
  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  virtual CefRefPtr<CefFrame> GetFrame() = 0;
  virtual CefRefPtr<CefV8Value> GetGlobal() = 0;
  // Makes this the current context; pairs with Exit. Fails on a released context.
  virtual bool Enter() = 0;
  virtual bool Exit() = 0;
  virtual bool IsSame(CefRefPtr<CefV8Context> that) = 0;
  // Runs code in this context. On failure exception describes the error.
  virtual bool Eval(const CefString& code, const CefString& script_url, int start_line,
                    CefRefPtr<CefV8Value>& retval, CefRefPtr<CefV8Exception>& exception) = 0;
};

// A native function: called when script calls a function created with
// CefV8Value::CreateFunction or declared "native function" in an extension.
class CefV8Handler : public virtual CefBaseRefCounted {
 public:
  // name: the function's name; object: the receiver ("this"); retval: the
  // result (undefined when left unset); exception: set to throw a script
  // exception with that message. Returns true when the call was handled.
  virtual bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                       CefRefPtr<CefV8Value>& retval, CefString& exception) = 0;
};

// Property accessors of objects made by CreateObject. This layer does not
// support them: objects are plain, and CreateObject refuses a non-null accessor.
class CefV8Accessor : public virtual CefBaseRefCounted {
 public:
  virtual bool Get(const CefString& name, const CefRefPtr<CefV8Value> object, CefRefPtr<CefV8Value>& retval,
                   CefString& exception) = 0;
  virtual bool Set(const CefString& name, const CefRefPtr<CefV8Value> object, const CefRefPtr<CefV8Value> value,
                   CefString& exception) = 0;
};

// Property interceptors of objects made by CreateObject; not supported either.
class CefV8Interceptor : public virtual CefBaseRefCounted {
 public:
  virtual bool Get(const CefString& name, const CefRefPtr<CefV8Value> object, CefRefPtr<CefV8Value>& retval,
                   CefString& exception) = 0;
  virtual bool Set(const CefString& name, const CefRefPtr<CefV8Value> object, const CefRefPtr<CefV8Value> value,
                   CefString& exception) = 0;
};

// A script exception caught by the framework.
class CefV8Exception : public virtual CefBaseRefCounted {
 public:
  virtual CefString GetMessage() = 0;
  virtual CefString GetScriptResourceName() = 0;
  virtual int GetLineNumber() = 0;
};

class CefV8Value : public virtual CefBaseRefCounted {
 public:
  // Constructors (a context must be current).
  static CefRefPtr<CefV8Value> CreateUndefined();
  static CefRefPtr<CefV8Value> CreateNull();
  static CefRefPtr<CefV8Value> CreateBool(bool value);
  static CefRefPtr<CefV8Value> CreateInt(int32 value);
  static CefRefPtr<CefV8Value> CreateUInt(uint32 value);
  static CefRefPtr<CefV8Value> CreateDouble(double value);
  static CefRefPtr<CefV8Value> CreateString(const CefString& value);
  // accessor and interceptor must be null here.
  static CefRefPtr<CefV8Value> CreateObject(CefRefPtr<CefV8Accessor> accessor,
                                            CefRefPtr<CefV8Interceptor> interceptor);
  static CefRefPtr<CefV8Value> CreateArray(int length);
  static CefRefPtr<CefV8Value> CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler);

  // False once the value's context is released.
  virtual bool IsValid() = 0;
  virtual bool IsUndefined() = 0;
  virtual bool IsNull() = 0;
  virtual bool IsBool() = 0;
  // A number that fits a signed / unsigned 32-bit integer.
  virtual bool IsInt() = 0;
  virtual bool IsUInt() = 0;
  // Any number.
  virtual bool IsDouble() = 0;
  virtual bool IsString() = 0;
  // Objects, arrays and functions are all objects.
  virtual bool IsObject() = 0;
  virtual bool IsArray() = 0;
  virtual bool IsFunction() = 0;
  // The same value (for objects: the same object).
  virtual bool IsSame(CefRefPtr<CefV8Value> that) = 0;

  // Read as a type; a value of another type gives false, 0, 0.0 or empty text.
  virtual bool GetBoolValue() = 0;
  virtual int32 GetIntValue() = 0;
  virtual uint32 GetUIntValue() = 0;
  virtual double GetDoubleValue() = 0;
  virtual CefString GetStringValue() = 0;

  // Object properties by name; array elements by index.
  virtual bool HasValue(const CefString& key) = 0;
  virtual bool HasValue(int index) = 0;
  virtual bool DeleteValue(const CefString& key) = 0;
  virtual bool DeleteValue(int index) = 0;
  // A missing property gives undefined; a non-object gives null.
  virtual CefRefPtr<CefV8Value> GetValue(const CefString& key) = 0;
  virtual CefRefPtr<CefV8Value> GetValue(int index) = 0;
  virtual bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value, CefV8PropertyAttribute attribute) = 0;
  virtual bool SetValue(int index, CefRefPtr<CefV8Value> value) = 0;
  // Own enumerable property names in insertion order.
  virtual bool GetKeys(std::vector<CefString>& keys) = 0;
  virtual int GetArrayLength() = 0;

  virtual CefString GetFunctionName() = 0;
  virtual CefRefPtr<CefV8Handler> GetFunctionHandler() = 0;
  // Calls the function with object as "this" (null: the global object) in
  // the current context. Returns the result, or null when the call failed
  // (not a function, released context, or an exception: see HasException).
  virtual CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) = 0;
  // The same, entering context for the duration of the call.
  virtual CefRefPtr<CefV8Value> ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context,
                                                           CefRefPtr<CefV8Value> object,
                                                           const CefV8ValueList& arguments) = 0;
  // The exception of the last call through this value, if any.
  virtual bool HasException() = 0;
  virtual CefRefPtr<CefV8Exception> GetException() = 0;
  virtual bool ClearException() = 0;
};

// Registers an extension: script source run in every new context of this
// render process before the page's own scripts. Each "native function NAME"
// declared in the source calls handler->Execute with NAME. Call from
// CefRenderProcessHandler::OnWebKitInitialized.
bool CefRegisterExtension(const CefString& extension_name, const CefString& javascript_code,
                          CefRefPtr<CefV8Handler> handler);

extern "C" int cef_register_extension(const cef_string_t* extension_name, const cef_string_t* javascript_code,
                                      CefV8Handler* handler);
