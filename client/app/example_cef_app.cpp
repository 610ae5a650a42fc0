// The application object: what it does in each process comes from the part
// of the client that owns that work.
#include "app/example_cef_app.h"

#include "bridge/render_side.h"
#include "browser/browser_settings.h"

ExampleCefApp::ExampleCefApp() = default;
ExampleCefApp::~ExampleCefApp() = default;

void ExampleCefApp::OnBeforeCommandLineProcessing(const CefString& process_type,
                                                  CefRefPtr<CefCommandLine> command_line) {
  // Every process gets the same switches, whatever its type.
  browser_settings::AppendSwitches(command_line);
}

void ExampleCefApp::OnWebKitInitialized() { handler_ = bridge::RegisterScriptApi().get(); }

void ExampleCefApp::OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefV8Context> context) {
  bridge::MarkClientPage(context);
}

bool ExampleCefApp::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                             CefRefPtr<CefProcessMessage> message) {
  // Before OnWebKitInitialized there is no handler, and nothing to call back.
  auto* handler = static_cast<applicationV8Handler*>(handler_.get());
  return handler && bridge::ReceiveFromBrowser(handler, message);
}
