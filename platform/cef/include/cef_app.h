// The application object and the framework's process-level calls.
//
// Every process of the program starts the same way: the entry point creates
// its application object and calls cef_execute_process first. In a
// sub-process (started by the framework from this same executable with a
// "--type=..." switch) that call runs the sub-process to its end and returns
// its exit code (>= 0); the entry point returns it. In the browser process it
// returns -1 at once; the entry point then calls cef_initialize, creates its
// windows and pumps cef_do_message_loop_work from its own message loop on the
// main (UI) thread. All framework callbacks of the browser process run inside
// cef_do_message_loop_work on that thread.
#pragma once

#include "include/cef_base.h"
#include "include/cef_browser_process_handler.h"
#include "include/cef_command_line.h"
#include "include/cef_render_process_handler.h"
#include "include/cef_resource_bundle_handler.h"
#include "include/cef_scheme.h"

class CefApp : public virtual CefBaseRefCounted {
 public:
  // In every process before the framework reads its switches: add or change
  // switches. process_type is empty in the browser process, "renderer" in a
  // render process.
  virtual void OnBeforeCommandLineProcessing(const CefString& process_type, CefRefPtr<CefCommandLine> command_line) {}
  // In every process at start.
  virtual void OnRegisterCustomSchemes(CefRawPtr<CefSchemeRegistrar> registrar) {}
  virtual CefRefPtr<CefResourceBundleHandler> GetResourceBundleHandler() { return nullptr; }
  virtual CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() { return nullptr; }
  virtual CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() { return nullptr; }
};

extern "C" {
// Per-monitor DPI awareness for this process. Call first.
void cef_enable_highdpi_support();
// Sub-process: runs it and returns its exit code (>= 0). Browser process: -1.
// application may be null; windows_sandbox_info must be null (no sandbox).
int cef_execute_process(const cef_main_args_t* args, CefApp* application, void* windows_sandbox_info);
// Browser process: starts the framework. Returns 1 on success.
int cef_initialize(const cef_main_args_t* args, const cef_settings_t* settings, CefApp* application,
                   void* windows_sandbox_info);
// Does the framework's pending work (callbacks, messages from render
// processes) and returns. Call from the UI thread's message loop for every
// message; the framework posts a message to a window of that thread whenever
// new work arrives.
void cef_do_message_loop_work();
// Closes every browser, ends the render processes and frees the framework.
void cef_shutdown();
}

// C++ spellings of the same calls.
inline void CefEnableHighDPISupport() { cef_enable_highdpi_support(); }
inline int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application, void* windows_sandbox_info) {
  return cef_execute_process(&args, application.get(), windows_sandbox_info);
}
inline bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application,
                          void* windows_sandbox_info) {
  return cef_initialize(&args, &settings, application.get(), windows_sandbox_info) != 0;
}
inline void CefDoMessageLoopWork() { cef_do_message_loop_work(); }
inline void CefShutdown() { cef_shutdown(); }
