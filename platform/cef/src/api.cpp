// The framework's process-level calls.
#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "src/browser_process.h"
#include "src/debug_log.h"
#include "src/engines.h"
#include "src/render_process.h"

using cef_impl::BrowserProcess;

// The newer call is looked up at run time, so the program still starts on systems whose user32
// lacks it; if the lookup or the call fails, the older system-wide call is used.
extern "C" void cef_enable_highdpi_support() {
  using SetContext = BOOL(WINAPI*)(HANDLE);
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  auto set_context = user32 ? reinterpret_cast<SetContext>(
                                  reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")))
                            : nullptr;
  // Per-monitor (v2) when the system has it, system-wide otherwise.
  if (!set_context || !set_context(reinterpret_cast<HANDLE>(-4))) SetProcessDPIAware();
}

// No --type switch marks the browser process, and -1 tells the caller to go on. A sub-process gets
// its exit code here.
extern "C" int cef_execute_process(const cef_main_args_t* args, CefApp* application, void* windows_sandbox_info) {
  CefRefPtr<CefApp> app = application;
  CefRefPtr<CefCommandLine> line = CefCommandLine::GetGlobalCommandLine()->Copy();
  std::wstring type = line->GetSwitchValue("type").ToWString();
  if (type.empty()) return -1;  // the browser process

  // _wtoi returns 0 for a missing or non-numeric switch, which is mapped to LOGSEVERITY_DEFAULT;
  // "--log-severity=4" gives LOGSEVERITY_ERROR.
  int severity = _wtoi(line->GetSwitchValue("log-severity").ToWString().c_str());
  cef_impl::InitDebugLog(line->GetSwitchValue("log-file").ToWString(),
                         severity ? static_cast<cef_log_severity_t>(severity) : LOGSEVERITY_DEFAULT);
  // The application may change the switches before schemes are registered and the renderer runs.
  if (app) app->OnBeforeCommandLineProcessing(type, line);
  cef_impl::RegisterSchemes(app);
  // Only renderer sub-processes run; any other type is logged and exits with 0.
  if (type == L"renderer") return cef_impl::RenderProcess::Run(app, line);
  cef_impl::LogWarning("sub-process type " + cef_impl::Narrow(type) + " is not run by this framework");
  return 0;
}

extern "C" int cef_initialize(const cef_main_args_t* args, const cef_settings_t* settings, CefApp* application,
                              void* windows_sandbox_info) {
  // Without settings, initialisation reports failure (0).
  if (!settings) return 0;
  return BrowserProcess::Initialize(*settings, application) ? 1 : 0;
}

// Does nothing before initialisation or when called off the UI thread.
extern "C" void cef_do_message_loop_work() {
  if (BrowserProcess* p = BrowserProcess::Get()) {
    if (p->OnUiThread()) p->DoWork();
  }
}

// Shutdown happens only when called on the UI thread of an initialised process.
extern "C" void cef_shutdown() {
  BrowserProcess* p = BrowserProcess::Get();
  if (p && p->OnUiThread()) BrowserProcess::Shutdown();
}

// Returns false when the framework is not initialised; a browser made here has no opener (id 0).
bool CefBrowserHost::CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client, const CefString& url,
                                   const CefBrowserSettings& settings, CefRefPtr<CefRequestContext> request_context) {
  BrowserProcess* p = BrowserProcess::Get();
  if (!p) return false;
  return p->CreateBrowser(windowInfo, client, url.ToWString(), settings, request_context, 0);
}
