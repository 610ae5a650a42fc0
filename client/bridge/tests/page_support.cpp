/*
 * Lets browser-side tests act as a hosted page. Each browser-side helper packs a name and CefValue
 * arguments into a list and runs one of the render scripts below in the main frame of the
 * browser's render process through scripted::RunScript. It then reads back the list or dictionary
 * that script returns. On the render side, ToPage turns those values into page values, using
 * marked strings for functions and undefined, which the value builders produce. The render scripts
 * reach the client's native handler through the application object that MakeApp stores in a
 * process-wide slot, so MakeApp must have run in that process before Handler() gives anything but
 * null.
 */
#include "page_support.h"

#include "app/example_cef_app.h"
#include "bridge/render_side.h"
#include "cef_engine/engine.h"
#include "include/cef_browser.h"

namespace page {
namespace {

// Marks the strings that become script values other than texts.
constexpr char kFunctionMark[] = "\x01" "fn:";
// Both marks begin with the control character \x01, so only texts made by Fn and Undefined are
// expected to carry them. Any text starting with a mark is still decoded as one.
constexpr char kUndefinedMark[] = "\x01" "undefined";

// The client's own application object, as talvo.exe runs it.
CefRefPtr<ExampleCefApp>& AppSlot() {
  // Allocated with new and never deleted, so the slot's destructor never runs at process exit.
  static auto* app = new CefRefPtr<ExampleCefApp>();
  return *app;
}

// A browser-side value as a page value; runs in the render process.
CefRefPtr<CefV8Value> ToPage(CefRefPtr<CefValue> value) {
  // Recurses through lists and dictionaries so marked strings nested at any depth are decoded too.
  // Every other type goes unchanged to scripted::ToV8.
  switch (value->GetType()) {
    case VTYPE_STRING: {
      std::string text = value->GetString().ToString();
      // rfind at position 0 is a prefix test. sizeof kFunctionMark is 5 (four characters plus the
      // terminator), so Fn("ok"), carried as "\x01fn:ok", gives a recording function tagged "ok".
      if (text.rfind(kFunctionMark, 0) == 0) return scripted::RecordingFunction(text.substr(sizeof kFunctionMark - 1));
      if (text == kUndefinedMark) return CefV8Value::CreateUndefined();
      return CefV8Value::CreateString(text);
    }
    case VTYPE_LIST: {
      CefRefPtr<CefListValue> list = value->GetList();
      // The array is created at its final length, then each slot is filled by index.
      CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(static_cast<int>(list->GetSize()));
      for (size_t i = 0; i < list->GetSize(); ++i) array->SetValue(static_cast<int>(i), ToPage(list->GetValue(i)));
      return array;
    }
    case VTYPE_DICTIONARY: {
      CefRefPtr<CefDictionaryValue> dict = value->GetDictionary();
      CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
      CefDictionaryValue::KeyList keys;
      dict->GetKeys(keys);
      // Keys come in GetKeys order, and each member is an ordinary writable property.
      for (const CefString& key : keys) object->SetValue(key, ToPage(dict->GetValue(key)), V8_PROPERTY_ATTRIBUTE_NONE);
      return object;
    }
    default:
      return scripted::ToV8(value);
  }
}

CefRefPtr<CefListValue> ToList(const std::vector<CefRefPtr<CefValue>>& items) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  // Index i matches the position in items, so an empty vector gives an empty list.
  for (size_t i = 0; i < items.size(); ++i) list->SetValue(i, items[i]);
  return list;
}

CefRefPtr<CefValue> Wrap(CefRefPtr<CefListValue> list) {
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetList(list);
  return value;
}

}  // namespace

CefRefPtr<CefApp> MakeApp() {
  // Each call replaces the slot with a fresh application object, dropping the slot's hold on the
  // previous one. The returned pointer refers to the same object the slot keeps.
  AppSlot() = new ExampleCefApp();
  return AppSlot().get();
}
applicationV8Handler* Handler() {
  // Null when MakeApp has not run in this process. Otherwise the application's handler, cast to
  // the concrete type that the render scripts query.
  return AppSlot() ? static_cast<applicationV8Handler*>(AppSlot()->handler().get()) : nullptr;
}

inline namespace values {

CefRefPtr<CefValue> Str(const std::string& utf8) {
  CefRefPtr<CefValue> v = CefValue::Create();
  v->SetString(utf8);
  return v;
}
CefRefPtr<CefValue> Int(int value) {
  CefRefPtr<CefValue> v = CefValue::Create();
  v->SetInt(value);
  return v;
}
CefRefPtr<CefValue> Bool(bool value) {
  CefRefPtr<CefValue> v = CefValue::Create();
  v->SetBool(value);
  return v;
}
CefRefPtr<CefValue> Null() { return CefValue::Create(); }
// Undefined and function values cannot be expressed as CefValue types, so they travel as marked
// strings and ToPage turns them back on the render side.
CefRefPtr<CefValue> Undefined() { return Str(kUndefinedMark); }
CefRefPtr<CefValue> Fn(const std::string& tag) { return Str(kFunctionMark + tag); }
CefRefPtr<CefValue> List(const std::vector<CefRefPtr<CefValue>>& items) { return Wrap(ToList(items)); }
CefRefPtr<CefValue> Dict(const std::vector<std::pair<std::string, CefRefPtr<CefValue>>>& members) {
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  // A repeated key keeps the value given last, since each SetValue overwrites.
  for (const auto& [key, value] : members) dict->SetValue(key, value);
  CefRefPtr<CefValue> v = CefValue::Create();
  v->SetDictionary(dict);
  return v;
}

}  // namespace values

// ---- Render scripts ----

// args: [name, arguments...] -> [handled, result]
SCRIPTED_RENDER_SCRIPT(page_call) {
  // Entry 0 is the function name. The remaining entries become the page arguments in order.
  std::wstring name = args->GetString(0).ToWString();
  CefV8ValueList arguments;
  for (size_t i = 1; i < args->GetSize(); ++i) arguments.push_back(ToPage(args->GetValue(i)));
  CefRefPtr<CefV8Value> retval;
  // handled reports whether the native function name was found. retval stays empty when the
  // function returned nothing.
  bool handled = scripted::CallNative(context, name, arguments, retval);
  CefRefPtr<CefListValue> out = CefListValue::Create();
  out->SetBool(0, handled);
  CefRefPtr<CefValue> result = retval ? scripted::ToValue(retval) : CefRefPtr<CefValue>();
  if (result && result->GetType() != VTYPE_INVALID) {
    out->SetValue(1, result);
  } else {
    // Leaving only entry 0 is how the browser side tells undefined apart: Call sees a one-entry
    // list and leaves its result null.
    out->SetSize(1);  // undefined: no entry
  }
  return Wrap(out);
}

// args: [name, arguments...] -> the receiver's answer
SCRIPTED_RENDER_SCRIPT(page_receive) {
  // Builds the message a browser would send, then runs the receiver on it in this process without
  // any process hop. Arguments shift down by one, because entry 0 of args is the message name.
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(args->GetString(0));
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  for (size_t i = 1; i < args->GetSize(); ++i) list->SetValue(i - 1, args->GetValue(i)->Copy());
  CefRefPtr<CefValue> out = CefValue::Create();
  out->SetBool(bridge::ReceiveFromBrowser(Handler(), message));
  return out;
}

SCRIPTED_RENDER_SCRIPT(page_state) {
  CefRefPtr<CefDictionaryValue> state = CefDictionaryValue::Create();
  applicationV8Handler* handler = Handler();
  // -1 marks the absence of a handler, which a real next id from the handler is expected not to
  // take.
  state->SetInt("next", handler ? handler->next_id() : -1);
  std::string open, videos;
  if (handler) {
    // Each entry ends with a comma, e.g. balloon 3 of kind 1 gives "3:1,"; an empty map gives "".
    for (const auto& [id, kind] : handler->open_balloons()) open += std::to_string(id) + ":" + std::to_string(kind) + ",";
    for (const auto& [key, record] : handler->video_downloads()) videos += key + ",";
  }
  state->SetString("open", open);
  state->SetString("videos", videos);
  CefRefPtr<CefValue> out = CefValue::Create();
  out->SetDictionary(state);
  return out;
}

// -> the page global "isclient" as a value.
SCRIPTED_RENDER_SCRIPT(page_isclient) {
  return scripted::ToValue(context->GetGlobal()->GetValue("isclient"));
}

// args: [name, tag]
SCRIPTED_RENDER_SCRIPT(page_define) {
  // The new global records its calls under the tag given in entry 1, readable through Calls.
  context->GetGlobal()->SetValue(args->GetString(0), scripted::RecordingFunction(args->GetString(1).ToString()),
                                 V8_PROPERTY_ATTRIBUTE_NONE);
  return CefValue::Create();
}

// ---- Browser side ----

namespace {

// Every render script runs in the main frame, so all page helpers act on the top-level page.
int64 MainFrame(CefRefPtr<CefBrowser> browser) { return browser->GetMainFrame()->GetIdentifier(); }

CefRefPtr<CefListValue> Arguments(const std::string& name, const std::vector<CefRefPtr<CefValue>>& arguments) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  list->SetString(0, name);
  // Builds the [name, arguments...] layout that page_call and page_receive read, with name at 0
  // and argument i at i + 1.
  for (size_t i = 0; i < arguments.size(); ++i) list->SetValue(i + 1, arguments[i]->Copy());
  return list;
}

}  // namespace

CallResult Call(CefRefPtr<CefBrowser> browser, const std::string& name,
                const std::vector<CefRefPtr<CefValue>>& arguments) {
  CallResult result;
  CefRefPtr<CefValue> out = scripted::RunScript(browser, MainFrame(browser), "page_call", Arguments(name, arguments));
  // A failed script or a non-list answer leaves handled false and result null.
  if (!out || out->GetType() != VTYPE_LIST) return result;
  CefRefPtr<CefListValue> list = out->GetList();
  result.handled = list->GetBool(0);
  result.result = list->GetSize() > 1 ? list->GetValue(1) : CefValue::Create();
  if (list->GetSize() <= 1) result.result = nullptr;
  // Whatever the call sent has arrived in the browser process.
  scripted::FlushRenderer(browser);
  return result;
}

std::string Describe(CefRefPtr<CefValue> value) {
  // A null pointer and VTYPE_INVALID both print as undefined.
  if (!value) return "undefined";
  switch (value->GetType()) {
    case VTYPE_INVALID: return "undefined";
    case VTYPE_NULL: return "null";
    case VTYPE_BOOL: return value->GetBool() ? "true" : "false";
    case VTYPE_INT: return std::to_string(value->GetInt());
    // std::to_string prints six decimals, so 1.5 appears as "1.500000".
    case VTYPE_DOUBLE: return std::to_string(value->GetDouble());
    // Quotes are added but inner quotes and backslashes are not escaped.
    case VTYPE_STRING: return "\"" + value->GetString().ToString() + "\"";
    case VTYPE_LIST: {
      std::string out = "[";
      CefRefPtr<CefListValue> list = value->GetList();
      for (size_t i = 0; i < list->GetSize(); ++i) out += (i ? "," : "") + Describe(list->GetValue(i));
      return out + "]";
    }
    case VTYPE_DICTIONARY: {
      std::string out = "{";
      CefRefPtr<CefDictionaryValue> dict = value->GetDictionary();
      CefDictionaryValue::KeyList keys;
      dict->GetKeys(keys);
      // Keys are printed bare, in GetKeys order, e.g. {a:1,b:"x"}.
      for (size_t i = 0; i < keys.size(); ++i) out += (i ? "," : "") + keys[i].ToString() + ":" + Describe(dict->GetValue(keys[i]));
      return out + "}";
    }
    default: return "?";
  }
}

std::string DescribeEntries(CefRefPtr<CefListValue> list) {
  std::string out;
  for (size_t i = 0; i < list->GetSize(); ++i) {
    if (i) out += ", ";
    switch (list->GetType(i)) {
      case VTYPE_INT: out += "i:" + std::to_string(list->GetInt(i)); break;
      case VTYPE_STRING: out += "s:\"" + list->GetString(i).ToString() + "\""; break;
      case VTYPE_BOOL: out += std::string("b:") + (list->GetBool(i) ? "true" : "false"); break;
      case VTYPE_NULL: out += "null"; break;
      // Types without a short tag fall back to Describe with a "?" prefix, e.g. a double 2 gives
      // "?2.000000".
      default: out += "?" + Describe(list->GetValue(i)); break;
    }
  }
  return out;
}

std::vector<std::string> Calls(CefRefPtr<CefBrowser> browser) {
  std::vector<std::string> out;
  // Each log entry is itself a list of [tag, arguments...]; no log gives an empty vector.
  CefRefPtr<CefListValue> log = scripted::TakeCallLog(browser);
  if (!log) return out;
  for (size_t i = 0; i < log->GetSize(); ++i) {
    CefRefPtr<CefListValue> call = log->GetList(i);
    std::string line = call->GetString(0).ToString() + "(";
    // E.g. ["ok", "x", 5] becomes ok("x",5), with commas only between arguments.
    for (size_t a = 1; a < call->GetSize(); ++a) line += (a > 1 ? "," : "") + Describe(call->GetValue(a));
    out.push_back(line + ")");
  }
  return out;
}

CefRefPtr<CefBrowser> OpenBrowser(CefRefPtr<CefClient> client, const std::wstring& url, HWND parent) {
  CefWindowInfo info;
  if (parent) {
    // A child window gets a fixed 200 by 150 rectangle at the parent's origin.
    info.SetAsChild(parent, RECT{0, 0, 200, 150});
  } else {
    info.SetAsPopup(nullptr, "page");
  }
  CefBrowserSettings settings;
  // Browser creation is asynchronous, so the count taken before creation is how the wait notices
  // the new browser. The newest one is then taken from the back of the list.
  const size_t before = scripted::Browsers().size();
  CefBrowserHost::CreateBrowser(info, client, "", settings, nullptr);
  // Null when the pump gives up before a browser appears.
  if (!scripted::PumpUntil([&] { return scripted::Browsers().size() > before; })) return nullptr;
  CefRefPtr<CefBrowser> browser = scripted::Browsers().back();
  // The origin is trusted before the load, so the page is already trusted when its scripts start.
  cef_engine::TrustOrigin(url);  // as the client trusts the service's pages
  scripted::LoadPage(browser, url);
  scripted::FlushRenderer(browser);
  return browser;
}

void SendToPage(CefRefPtr<CefBrowser> browser, const std::string& name,
                const std::vector<CefRefPtr<CefValue>>& arguments) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
  // Argument i goes to slot i of the message, with no name entry in front, unlike Arguments.
  for (size_t i = 0; i < arguments.size(); ++i) message->GetArgumentList()->SetValue(i, arguments[i]->Copy());
  browser->SendProcessMessage(PID_RENDERER, message);
  // Flushing makes the call return only after the render process has handled the message.
  scripted::FlushRenderer(browser);
}

bool Receive(CefRefPtr<CefBrowser> browser, const std::string& name,
             const std::vector<CefRefPtr<CefValue>>& arguments) {
  CefRefPtr<CefValue> out = scripted::RunScript(browser, MainFrame(browser), "page_receive", Arguments(name, arguments));
  // False when the script produced no value, as well as when the receiver declined.
  return out && out->GetBool();
}

HandlerState State(CefRefPtr<CefBrowser> browser) {
  HandlerState state;
  CefRefPtr<CefValue> out = scripted::RunScript(browser, MainFrame(browser), "page_state");
  // On failure the state keeps its defaults: next_id 0 and empty strings.
  if (!out || out->GetType() != VTYPE_DICTIONARY) return state;
  state.next_id = out->GetDictionary()->GetInt("next");
  state.open_balloons = out->GetDictionary()->GetString("open").ToString();
  state.video_downloads = out->GetDictionary()->GetString("videos").ToString();
  return state;
}

void DefinePageFunction(CefRefPtr<CefBrowser> browser, const std::string& name, const std::string& tag) {
  CefRefPtr<CefListValue> args = CefListValue::Create();
  args->SetString(0, name);
  args->SetString(1, tag);
  // The script's result is not read, so a failed definition goes unnoticed here.
  scripted::RunScript(browser, MainFrame(browser), "page_define", args);
}

}  // namespace page
