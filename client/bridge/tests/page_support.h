// Test support for programs that drive hosted pages through the scripted
// engine: the render side of the client (script API, page marker, receiver)
// in every render process of the program, page calls of the script API from
// the browser process, and small value builders. UI thread of the test
// program (browser side); the render scripts run in the render processes.
#pragma once

#include <string>
#include <vector>

#include "bridge/v8_handler.h"
#include "cef_engine/scripted_engine.h"
#include "include/cef_app.h"
#include "include/cef_client.h"
#include "include/cef_values.h"

namespace page {

// The application object of the test programs: the client's own
// (ExampleCefApp), so every render process runs the real script API.
CefRefPtr<CefApp> MakeApp();
// The native handler of this render process (render scripts only).
applicationV8Handler* Handler();

// ---- Values for page calls ----
// A test brings them all in with `using namespace page::values;`.
inline namespace values {
CefRefPtr<CefValue> Str(const std::string& utf8);
CefRefPtr<CefValue> Int(int value);
CefRefPtr<CefValue> Bool(bool value);
CefRefPtr<CefValue> Null();
CefRefPtr<CefValue> Undefined();
// A page function that records its calls under tag (scripted::TakeCallLog).
CefRefPtr<CefValue> Fn(const std::string& tag);
CefRefPtr<CefValue> List(const std::vector<CefRefPtr<CefValue>>& items);
CefRefPtr<CefValue> Dict(const std::vector<std::pair<std::string, CefRefPtr<CefValue>>>& members);
}  // namespace values

// The page of browser's main frame calls the native function name with
// arguments, as the extension's wrapper does. The result as a value:
// VTYPE_INVALID for undefined; null when the call was not handled.
struct CallResult {
  bool handled = false;
  CefRefPtr<CefValue> result;
};
CallResult Call(CefRefPtr<CefBrowser> browser, const std::string& name,
                const std::vector<CefRefPtr<CefValue>>& arguments = {});

// The recorded page-function calls since the last take, each as
// "tag(arg,arg)" with texts quoted.
std::vector<std::string> Calls(CefRefPtr<CefBrowser> browser);

// A value as short text: 5, "text", true, null, undefined, [..], {k:v}.
std::string Describe(CefRefPtr<CefValue> value);
// A list as "name: entry, entry" with typed entries (i:5, s:"x", b:true, null).
std::string DescribeEntries(CefRefPtr<CefListValue> list);

// Creates a browser with client (a top-level window, or a child of parent)
// and waits until it exists, then loads url into its main frame.
CefRefPtr<CefBrowser> OpenBrowser(CefRefPtr<CefClient> client, const std::wstring& url, HWND parent = nullptr);

// Sends a bridge message to the page and waits until it was handled there.
void SendToPage(CefRefPtr<CefBrowser> browser, const std::string& name,
                const std::vector<CefRefPtr<CefValue>>& arguments = {});

// Runs the receiver of browser's render process directly with a message;
// its answer (handled or not).
bool Receive(CefRefPtr<CefBrowser> browser, const std::string& name,
             const std::vector<CefRefPtr<CefValue>>& arguments = {});

// Handler state of browser's render process: next id, open balloons
// ("id:kind,..."), video download keys ("key,...").
struct HandlerState {
  int next_id = 0;
  std::string open_balloons;
  std::string video_downloads;
};
HandlerState State(CefRefPtr<CefBrowser> browser);

// Defines a page global function name that records under tag.
void DefinePageFunction(CefRefPtr<CefBrowser> browser, const std::string& name, const std::string& tag);

}  // namespace page
