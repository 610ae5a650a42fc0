// The scripted engine: a deterministic browser engine for tests. It shows no
// pages of its own; a test drives everything a page would do (loads, errors,
// pop-ups, requests, downloads, menus, keys, auth challenges, render-process
// ends) and runs page "scripts" in the real render process of a browser as
// C++ functions that work on the script layer (CefV8Value / CefV8Context).
//
// Browser-process functions below run on the test's thread, which is the UI
// thread: each one hands its event to the framework and pumps
// cef_do_message_loop_work (and the thread's window messages) until the
// client's handlers have answered, then returns what they answered.
// Render-script functions run in the render process on the render thread.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "cef_engine/engine.h"
#include "include/cef_browser.h"
#include "include/cef_request.h"
#include "include/cef_v8.h"
#include "include/cef_values.h"

namespace scripted {

// ---- Pumping ------------------------------------------------------------

// Runs the framework's work and the thread's window messages until done()
// answers true; false when timeout_ms passed first (a safety net, not a timing).
bool PumpUntil(const std::function<bool()>& done, DWORD timeout_ms = 20000);
// Runs what is pending now.
void PumpPending();

// ---- Browsers -----------------------------------------------------------

// Every browser the engine shows, oldest first.
std::vector<CefRefPtr<CefBrowser>> Browsers();

// How the client created a browser.
struct BrowserInfo {
  std::wstring url;  // address given at creation
  HWND parent = nullptr;
  DWORD style = 0, ex_style = 0;
  RECT rect{};  // as given in the window information
  CefBrowserSettings settings;
  int storage_id = 0;  // equal ids: shared cookies and storage
  int opener_id = 0;
  DWORD render_process_id = 0;  // 0 while none runs
};
BrowserInfo Info(CefRefPtr<CefBrowser> browser);

// What the client asked of a browser, oldest first.
struct Command {
  enum Kind {
    kLoadURL,
    kReload,
    kReloadIgnoreCache,
    kGoBack,
    kGoForward,
    kStopLoad,
    kExecuteJavaScript,
    kCopy,
    kPaste,
    kSelectAll,
    kStartDownload,
    kSetFocus,
    kKillFocus,
    kWasResized,
    kNotifyMoveOrResizeStarted,
  };
  Kind kind;
  int64 frame_id = 0;
  std::wstring text;        // address or script
  std::wstring script_url;  // ExecuteJavaScript
  int start_line = 0;
};
std::vector<Command> Commands(CefRefPtr<CefBrowser> browser);
void ClearCommands(CefRefPtr<CefBrowser> browser);

// ---- Frames and loads ---------------------------------------------------

int64 AddFrame(CefRefPtr<CefBrowser> browser, int64 parent_id, const std::wstring& name);
void RemoveFrame(CefRefPtr<CefBrowser> browser, int64 frame_id);

// OnBeforeBrowse for a navigation of frame to url; true when the client cancelled it.
bool BeforeBrowse(CefRefPtr<CefBrowser> browser, int64 frame_id, const std::wstring& url, bool user_gesture = false,
                  bool is_redirect = false);
// The frame commits a document at url: loading starts (main frame), the
// address changes, OnLoadStart, and the frame's page gets a new script
// context in the render process (the old one is released).
void Commit(CefRefPtr<CefBrowser> browser, int64 frame_id, const std::wstring& url,
            cef_transition_type_t transition = TT_EXPLICIT);
// OnLoadEnd, then (main frame) loading stops.
void Finish(CefRefPtr<CefBrowser> browser, int64 frame_id, int http_status = 200);
// OnLoadError, then (main frame) loading stops.
void Fail(CefRefPtr<CefBrowser> browser, int64 frame_id, cef_errorcode_t error, const std::wstring& failed_url,
          const std::wstring& error_text = L"");
// BeforeBrowse, then Commit and Finish in the main frame unless cancelled.
// Returns false when the client cancelled.
bool LoadPage(CefRefPtr<CefBrowser> browser, const std::wstring& url, int http_status = 200);
void SetTitle(CefRefPtr<CefBrowser> browser, const std::wstring& title);
// Whether a close without force may go on (the page's before-unload answer).
void SetBeforeUnloadAnswer(CefRefPtr<CefBrowser> browser, bool proceed);

// ---- Decisions ----------------------------------------------------------

// window.open or a target=_blank link; true when the client cancelled the pop-up.
bool Popup(CefRefPtr<CefBrowser> browser, int64 frame_id, const std::wstring& target_url,
           cef_window_open_disposition_t disposition = WOD_NEW_FOREGROUND_TAB, bool user_gesture = true,
           const std::wstring& target_frame_name = L"");
// A link opened with modifier keys or a middle click; true when cancelled.
bool OpenURLFromTab(CefRefPtr<CefBrowser> browser, int64 frame_id, const std::wstring& target_url,
                    cef_window_open_disposition_t disposition = WOD_NEW_BACKGROUND_TAB, bool user_gesture = true);

struct RequestResult {
  bool allowed = false;
  std::wstring url;
  CefRequest::HeaderMap headers;  // as the request leaves after the handler
};
RequestResult Request(CefRefPtr<CefBrowser> browser, int64 frame_id, const std::wstring& url,
                      cef_resource_type_t type = RT_MAIN_FRAME, const CefRequest::HeaderMap& headers = {},
                      const std::wstring& method = L"GET");

struct AuthResult {
  bool answered = false;
  std::wstring user, password;
};
AuthResult Auth(CefRefPtr<CefBrowser> browser, int64 frame_id, bool is_proxy, const std::wstring& host, int port,
                const std::wstring& realm = L"", const std::wstring& scheme = L"basic");

// true when the client let the operating system handle url.
bool ProtocolExecution(CefRefPtr<CefBrowser> browser, const std::wstring& url);

struct DownloadResult {
  bool continued = false;
  std::wstring path;
  bool show_dialog = false;
};
// A download starts; returns what the client answered in OnBeforeDownload.
DownloadResult BeginDownload(CefRefPtr<CefBrowser> browser, uint32_t id, const std::wstring& url,
                             const std::wstring& suggested_name, const std::wstring& mime_type = L"",
                             int64 total_bytes = -1);
// Progress or end of download id. Returns the control the client used during
// the call (kResume when none).
cef_engine::DownloadControl UpdateDownload(CefRefPtr<CefBrowser> browser, uint32_t id, int64 received_bytes,
                                           bool complete, bool canceled);

// A right click: the engine's default items for state, then
// OnBeforeContextMenu. Returns the items the menu would show.
std::vector<cef_engine::MenuItem> ContextMenu(CefRefPtr<CefBrowser> browser, int64 frame_id,
                                              const cef_engine::ContextMenuState& state);
// The user chooses command_id from the last menu; true when the client handled it.
bool ContextMenuCommand(CefRefPtr<CefBrowser> browser, int command_id, int event_flags = 0);

struct KeyResult {
  bool pre_handled = false;   // OnPreKeyEvent consumed it
  bool is_shortcut = false;
  bool reached_page = false;  // the page's key handlers saw it
  bool post_handled = false;  // OnKeyEvent handled it
};
// page_consumes: whether the page's handlers take the event (no OnKeyEvent then).
KeyResult Key(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, bool page_consumes = false);

// ---- Render process -----------------------------------------------------

DWORD RenderProcessId(CefRefPtr<CefBrowser> browser);
// Ends the browser's render process from outside with exit_code; the client
// hears of it through OnRenderProcessTerminated (pump to let it arrive).
bool KillRenderProcess(CefRefPtr<CefBrowser> browser, UINT exit_code);
// A round trip through the render process: when it returns, everything sent
// to the render process before was handled there, and everything it sent
// back was delivered.
bool FlushRenderer(CefRefPtr<CefBrowser> browser);
// Runs the render script name (registered below) in the context of the
// frame's page, with args; returns its result (null when the script, the
// frame's context or the render process is missing).
CefRefPtr<CefValue> RunScript(CefRefPtr<CefBrowser> browser, int64 frame_id, const std::string& name,
                              CefRefPtr<CefListValue> args = nullptr);

// ---- Render scripts (render process) ------------------------------------

// A page script: runs with context current; its result goes back to RunScript.
using RenderScript = CefRefPtr<CefValue> (*)(CefRefPtr<CefV8Context> context, CefRefPtr<CefListValue> args);
void RegisterRenderScript(const char* name, RenderScript script);

// Defines and registers a render script:
//   SCRIPTED_RENDER_SCRIPT(notify_once) { ... return value; }
// with parameters context and args.
#define SCRIPTED_RENDER_SCRIPT(name)                                                                   \
  static CefRefPtr<CefValue> name##_render_script(CefRefPtr<CefV8Context> context,                   \
                                                  CefRefPtr<CefListValue> args);                     \
  static const bool name##_render_script_registered =                                                \
      (::scripted::RegisterRenderScript(#name, &name##_render_script), true);                        \
  static CefRefPtr<CefValue> name##_render_script(CefRefPtr<CefV8Context> context,                   \
                                                  CefRefPtr<CefListValue> args)

// What a page's call of a native function does: runs the extension's
// handler through the layer. retval gets the result (undefined when unset).
bool CallNative(CefRefPtr<CefV8Context> context, const std::wstring& name, const CefV8ValueList& arguments,
                CefRefPtr<CefV8Value>& retval);

// Value conversions between the script layer and plain values. Functions
// become the text "[function NAME]"; undefined becomes an empty (invalid)
// value; objects become dictionaries.
CefRefPtr<CefValue> ToValue(CefRefPtr<CefV8Value> value);
CefRefPtr<CefV8Value> ToV8(CefRefPtr<CefValue> value);
CefV8ValueList ToV8List(CefRefPtr<CefListValue> list);

// A page function that records its calls: each call appends [tag, argument
// values...] (a list) to the render process's call log and returns undefined.
CefRefPtr<CefV8Value> RecordingFunction(const std::string& tag);
// The log so far, oldest first, cleared by the call. From the browser
// process: TakeCallLog(browser) runs it in that browser's render process.
CefRefPtr<CefListValue> TakeCallLog();
CefRefPtr<CefListValue> TakeCallLog(CefRefPtr<CefBrowser> browser);

}  // namespace scripted
