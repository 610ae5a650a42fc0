// The framework application object: one per process of the client, created
// by the entry point and handed to cef_execute_process and cef_initialize.
// It is its own browser-process handler and render-process handler. Its
// switches (every process) are the browser host's (browser/browser_settings);
// its render side is the script bridge's (bridge/render_side): the script
// API registered when the script engine starts, the page marker in every
// context, and the bridge messages from the browser process.
// Main thread of each process (render thread in a render process).
#pragma once

#include "include/cef_app.h"

class ExampleCefApp : public CefApp, public CefRenderProcessHandler, public CefBrowserProcessHandler {
 public:
  ExampleCefApp();
  ~ExampleCefApp() override;

  // CefApp
  void OnBeforeCommandLineProcessing(const CefString& process_type, CefRefPtr<CefCommandLine> command_line) override;
  void OnRegisterCustomSchemes(CefRawPtr<CefSchemeRegistrar> registrar) override {}
  CefRefPtr<CefResourceBundleHandler> GetResourceBundleHandler() override { return nullptr; }
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

  // CefBrowserProcessHandler: the framework's defaults.

  // CefRenderProcessHandler
  void OnWebKitInitialized() override;
  void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override;
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override;

  // The render process's native handler (applicationV8Handler), set by
  // OnWebKitInitialized; null in the browser process.
  CefRefPtr<CefV8Handler> handler() const { return handler_; }

 private:
  CefRefPtr<CefV8Handler> handler_;
  IMPLEMENT_REFCOUNTING(ExampleCefApp);
};
