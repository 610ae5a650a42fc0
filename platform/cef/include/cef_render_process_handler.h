// Render-process events of the application. Called on the render thread (the
// render process's main thread).
#pragma once

#include "include/cef_base.h"
#include "include/cef_browser.h"
#include "include/cef_load_handler.h"
#include "include/cef_process_message.h"
#include "include/cef_v8.h"
#include "include/cef_values.h"

class CefRenderProcessHandler : public virtual CefBaseRefCounted {
 public:
  // extra_info: what the browser process put in OnRenderProcessThreadCreated.
  virtual void OnRenderThreadCreated(CefRefPtr<CefListValue> extra_info) {}
  // The script engine is ready; register extensions here. Once per process,
  // before any context exists.
  virtual void OnWebKitInitialized() {}
  virtual void OnBrowserCreated(CefRefPtr<CefBrowser> browser) {}
  virtual void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) {}
  virtual CefRefPtr<CefLoadHandler> GetLoadHandler() { return nullptr; }
  // A frame's new page has its context, before the page's own scripts run
  // (extensions have already run in it).
  virtual void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                CefRefPtr<CefV8Context> context) {}
  // The context goes; it is still valid during this call.
  virtual void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                 CefRefPtr<CefV8Context> context) {}
  // A message from the browser process (source_process is PID_BROWSER).
  // Return true when handled.
  virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                        CefRefPtr<CefProcessMessage> message) {
    return false;
  }
};
