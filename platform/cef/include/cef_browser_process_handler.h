// Browser-process events of the application. Called on the UI thread.
#pragma once

#include "include/cef_base.h"
#include "include/cef_command_line.h"
#include "include/cef_print_handler.h"
#include "include/cef_values.h"

class CefBrowserProcessHandler : public virtual CefBaseRefCounted {
 public:
  // The global request context is ready (first message-loop work after cef_initialize).
  virtual void OnContextInitialized() {}
  // A sub-process is about to start with command_line; switches may be added.
  virtual void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> command_line) {}
  // A render process is starting: extra_info reaches its
  // CefRenderProcessHandler::OnRenderThreadCreated.
  virtual void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extra_info) {}
  virtual CefRefPtr<CefPrintHandler> GetPrintHandler() { return nullptr; }
  // Only for an external message pump, which this layer does not offer.
  virtual void OnScheduleMessagePumpWork(int64 delay_ms) {}
};
