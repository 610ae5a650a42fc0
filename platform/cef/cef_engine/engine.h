// The browser engine behind the framework layer.
//
// The layer (platform/cef/src) owns every object the client sees: browsers,
// frames, request contexts, process messages, values, the render processes
// and their channels, and the handler calls. An engine does the browsing. It has
// two halves, one per process, that the layer connects:
//
//   BrowserEngine  - browser process, UI thread. Carries out what the client
//                    asks of a browser (create, load, reload, run script,
//                    close, downloads, focus) and reports what pages do
//                    through EngineHost, which turns each report into the
//                    client's handler call and hands the client's answer back.
//   RendererEngine - render process, render thread. Gives the browser's
//                    frames their script contexts (RendererHost::ContextCreated
//                    / ContextReleased, which call OnContextCreated /
//                    OnContextReleased), runs the extensions in each context
//                    before the page's scripts, and turns a page's call of a
//                    "native function" into RendererHost::InvokeNative, which
//                    runs the extension's CefV8Handler synchronously on the
//                    render thread and returns its result to the page.
//
// The two halves of one browser talk through engine messages (opaque bytes)
// on the render process's channel: BrowserEngine::OnRendererMessage /
// EngineHost::SendToRenderer and RendererEngine::OnBrowserMessage /
// RendererHost::SendToBrowser. Engine messages, process messages and the
// layer's own frame updates share one ordered stream per direction, so an
// engine message sent after a frame navigated arrives after the render side
// knows the new address.
//
// Render processes: the layer starts one per browser from the same
// executable ("--type=renderer", the channel's handles, "--talvo-engine=<name>"),
// after BrowserEngine::OnRendererLaunching may add switches. The render
// process selects its RendererEngine by that name. When the process ends
// unexpectedly the layer reports OnRenderProcessTerminated and starts a new
// one for the browser's next navigation (the engine then gets a new
// OnRendererLaunching, and RendererEngine::BrowserAttached in the new process).
//
// Every handler call of the browser process runs on the UI thread inside
// cef_do_message_loop_work, including the request handler's resource and
// credential callbacks, which the client must also be able to take on
// another thread: they touch no state of the client's windows.
//
// Threads: the layer calls an engine only on the UI thread (browser half) or
// the render thread (render half), and an engine calls EngineHost /
// RendererHost only there. An engine with threads of its own hops back with
// EngineHost::PostUiTask or RendererHost::PostTask. Answers that the client
// gives through callbacks (auth, resource continuation, downloads) reach the
// engine through the std::function given with the report; they may arrive on
// any thread, at most once each, and a callback the client drops unanswered
// answers "cancel" when it goes.
//
// Script values: CefV8Value::Create* make local values (plain data, arrays,
// objects and native functions held in the render process). An engine whose
// pages live elsewhere (a real browser driven over a protocol) subclasses
// CefV8Context and CefV8Value for page-side objects and converts local values
// when they cross; RendererHost::PushContext / PopContext keep the current
// context stack that CefV8Context::GetCurrentContext reads.
//
// Engines available: "scripted" (deterministic test engine, see
// scripted_engine.h), selected with SelectEngine before cef_initialize.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "include/cef_base.h"
#include "include/cef_command_line.h"
#include "include/cef_life_span_handler.h"
#include "include/cef_request.h"
#include "include/cef_v8.h"
#include "include/cef_values.h"

namespace cef_engine {

// What cef_initialize's settings and the command line ask of the engine.
struct EngineConfig {
  std::wstring cache_path;  // empty: keep everything in memory
  std::wstring locale;
  std::wstring user_agent;
  std::wstring log_file;
  int remote_debugging_port = 0;  // 0: no DevTools endpoint for outsiders
  bool persist_session_cookies = false;
  bool ignore_certificate_errors = false;
  cef_color_t background_color = 0;
  // The browser process's switches after CefApp::OnBeforeCommandLineProcessing
  // (for example "proxy-server").
  CefRefPtr<CefCommandLine> command_line;
};

// A browser the engine is to show.
struct BrowserParams {
  int browser_id = 0;
  HWND window = nullptr;     // the browser's own window, made by the layer
  int64 main_frame_id = 0;   // the layer's id of the main frame
  std::wstring url;          // first address; may be empty
  CefBrowserSettings settings;
  int storage_id = 0;        // request contexts sharing storage share this id
  int opener_id = 0;         // the browser whose page opened this pop-up, or 0
};

// A download as the engine knows it.
struct DownloadState {
  uint32_t id = 0;
  std::wstring url, original_url, suggested_name, mime_type, full_path;
  int64 total_bytes = -1, received_bytes = 0, current_speed = 0;
  bool in_progress = true, complete = false, canceled = false;
};
enum class DownloadControl { kCancel, kPause, kResume };

// Where a context menu was asked for.
struct ContextMenuState {
  int x = 0, y = 0;
  int type_flags = CM_TYPEFLAG_PAGE;
  std::wstring link_url, unfiltered_link_url, source_url, title_text, page_url, frame_url, selection_text;
  bool has_image_contents = false;
  bool is_editable = false;
  cef_context_menu_media_type_t media_type = CM_MEDIATYPE_NONE;
};
struct MenuItem {
  cef_menu_item_type_t type = MENUITEMTYPE_COMMAND;
  int command_id = -1;
  std::wstring label;
  bool enabled = true;
};

struct KeyDecision {
  bool handled = false;      // the page must not see the event
  bool is_shortcut = false;  // the client wants OnKeyEvent after the page
};

// The layer, as the browser half of an engine sees it. UI thread only unless noted.
class EngineHost {
 public:
  virtual ~EngineHost() = default;
  // Any thread: runs task on the UI thread inside cef_do_message_loop_work.
  virtual void PostUiTask(std::function<void()> task) = 0;
  // An engine message to the render half of browser_id (queued until its
  // render process is connected; dropped when it is gone).
  virtual void SendToRenderer(int browser_id, std::string payload) = 0;

  // The frame tree. Frame ids are unique in the process: the main frame's is
  // BrowserParams::main_frame_id, every other frame's comes from NewFrameId.
  virtual int64 NewFrameId() = 0;
  virtual void FrameAttached(int browser_id, int64 frame_id, int64 parent_id, const std::wstring& name) = 0;
  virtual void FrameDetached(int browser_id, int64 frame_id) = 0;
  // A frame committed a new document at url (OnAddressChange for the main frame).
  virtual void FrameNavigated(int browser_id, int64 frame_id, const std::wstring& url) = 0;
  virtual void FrameFocused(int browser_id, int64 frame_id) = 0;
  virtual void TitleChanged(int browser_id, const std::wstring& title) = 0;

  virtual void LoadingStateChanged(int browser_id, bool is_loading, bool can_go_back, bool can_go_forward) = 0;
  virtual void LoadStarted(int browser_id, int64 frame_id, cef_transition_type_t transition) = 0;
  virtual void LoadFinished(int browser_id, int64 frame_id, int http_status) = 0;
  virtual void LoadFailed(int browser_id, int64 frame_id, cef_errorcode_t error, const std::wstring& error_text,
                          const std::wstring& failed_url) = 0;

  // Decisions: each returns the client's answer.
  // true: cancel the navigation.
  virtual bool BeforeBrowse(int browser_id, int64 frame_id, CefRefPtr<CefRequest> request, bool user_gesture,
                            bool is_redirect) = 0;
  // true: the pop-up is cancelled. false: the layer has created a pop-up
  // browser (BrowserParams::opener_id = browser_id) for the engine to fill.
  virtual bool BeforePopup(int browser_id, int64 frame_id, const std::wstring& target_url,
                           const std::wstring& target_frame_name, cef_window_open_disposition_t disposition,
                           bool user_gesture, const CefPopupFeatures& features) = 0;
  // true: cancel; false: the engine treats it as a pop-up (BeforePopup).
  virtual bool OpenURLFromTab(int browser_id, int64 frame_id, const std::wstring& target_url,
                              cef_window_open_disposition_t disposition, bool user_gesture) = 0;
  // The handler may change request (headers); done(false) cancels the request.
  virtual void BeforeResourceLoad(int browser_id, int64 frame_id, CefRefPtr<CefRequest> request,
                                  std::function<void(bool allow)> done) = 0;
  // done(false, ...) cancels the authentication.
  virtual void AuthRequired(int browser_id, int64 frame_id, bool is_proxy, const std::wstring& host, int port,
                            const std::wstring& realm, const std::wstring& scheme,
                            std::function<void(bool answered, const std::wstring& user, const std::wstring& password)> done) = 0;
  // true: hand url to the operating system.
  virtual bool ProtocolExecution(int browser_id, const std::wstring& url) = 0;
  // done(true, path, show_dialog) lets the download go on; done(false, ...)
  // (also when the client gives no answer) drops it.
  virtual void DownloadStarting(int browser_id, const DownloadState& state,
                                std::function<void(bool proceed, const std::wstring& path, bool show_dialog)> done) = 0;
  virtual void DownloadUpdated(int browser_id, const DownloadState& state,
                               std::function<void(DownloadControl)> control) = 0;
  // The menu the client wants shown, from the engine's default items.
  virtual std::vector<MenuItem> ContextMenu(int browser_id, int64 frame_id, const ContextMenuState& state,
                                            const std::vector<MenuItem>& default_items) = 0;
  // true: the client handled command_id; false: the engine runs its own command.
  virtual bool ContextMenuCommand(int browser_id, int64 frame_id, const ContextMenuState& state, int command_id,
                                  int event_flags) = 0;
  virtual void ContextMenuDismissed(int browser_id, int64 frame_id) = 0;
  virtual KeyDecision PreKeyEvent(int browser_id, const CefKeyEvent& event, MSG* os_event) = 0;
  // After the page did not consume the event; true: the client handled it.
  virtual bool KeyEvent(int browser_id, const CefKeyEvent& event, MSG* os_event) = 0;
  // Answer to BrowserEngine::RequestClose: proceed false when the page objected.
  virtual void CloseAnswer(int browser_id, bool proceed) = 0;
  // The engine's own process that showed the browser's page crashed: the
  // page is gone until the client reloads it (OnRenderProcessTerminated).
  virtual void PageCrashed(int browser_id) = 0;
};

// The browser half of an engine. UI thread.
class BrowserEngine {
 public:
  virtual ~BrowserEngine() = default;

  virtual bool Initialize(const EngineConfig& config, EngineHost* host) = 0;
  // Browsers are closed already; end everything the engine started.
  virtual void Shutdown() = 0;

  // Storage (cookies, cache, local storage) shared by request contexts.
  virtual void CreateStorage(int storage_id, const std::wstring& cache_path) = 0;
  // A preference of a storage that the layer has checked (name known, value
  // well formed); false with error when the engine cannot apply it.
  virtual bool SetPreference(int storage_id, const std::string& name, CefRefPtr<CefValue> value,
                             std::string* error) = 0;

  // The browser and its window exist; start with params.url.
  virtual void CreateBrowser(const BrowserParams& params) = 0;
  // Closing was asked without force: run the page's before-unload handling,
  // then answer EngineHost::CloseAnswer.
  virtual void RequestClose(int browser_id) = 0;
  // The browser is gone (its window is destroyed); free what belongs to it.
  virtual void CloseBrowser(int browser_id) = 0;

  virtual void LoadURL(int browser_id, int64 frame_id, const std::wstring& url) = 0;
  virtual void Reload(int browser_id, bool ignore_cache) = 0;
  virtual void GoBack(int browser_id) = 0;
  virtual void GoForward(int browser_id) = 0;
  virtual void StopLoad(int browser_id) = 0;
  virtual void ExecuteJavaScript(int browser_id, int64 frame_id, const std::wstring& code,
                                 const std::wstring& script_url, int start_line) = 0;
  enum class EditCommand { kCopy, kPaste, kSelectAll };
  virtual void Edit(int browser_id, int64 frame_id, EditCommand command) = 0;
  virtual void StartDownload(int browser_id, const std::wstring& url) = 0;
  virtual void SetFocus(int browser_id, bool focus) = 0;
  virtual void WasResized(int browser_id) = 0;
  virtual void NotifyMoveOrResizeStarted(int browser_id) = 0;
  // Every message of the browser's window comes here first; return true with
  // *result set to consume it (painting and input of a real engine).
  virtual bool HandleWindowMessage(int browser_id, HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                   LRESULT* result) {
    return false;
  }

  // The render process of browser_id is about to start: add the switches
  // the render half needs.
  virtual void OnRendererLaunching(int browser_id, CefRefPtr<CefCommandLine> command_line) {}
  virtual void OnRendererMessage(int browser_id, const std::string& payload) {}
  // The render process of browser_id ended while the browser lived.
  virtual void OnRendererGone(int browser_id, cef_termination_status_t status) {}
};

// An extension registered with CefRegisterExtension.
struct Extension {
  CefString name;
  CefString code;
  CefRefPtr<CefV8Handler> handler;
  std::vector<std::wstring> native_functions;  // names declared "native function NAME"
};

// The layer, as the render half of an engine sees it. Render thread unless noted.
class RendererHost {
 public:
  virtual ~RendererHost() = default;
  // Any thread: runs task on the render thread.
  virtual void PostTask(std::function<void()> task) = 0;
  virtual void SendToBrowser(int browser_id, std::string payload) = 0;

  // The browser and frame objects of this process (null when unknown).
  virtual CefRefPtr<CefBrowser> GetBrowser(int browser_id) = 0;
  virtual CefRefPtr<CefFrame> GetFrame(int browser_id, int64 frame_id) = 0;

  // A frame's page has a new context: extensions must already have run in
  // it. Releases the frame's previous context first.
  virtual void ContextCreated(int browser_id, int64 frame_id, CefRefPtr<CefV8Context> context) = 0;
  // The frame's page went; its context stops being valid.
  virtual void ContextReleased(int browser_id, int64 frame_id) = 0;
  virtual CefRefPtr<CefV8Context> GetContext(int browser_id, int64 frame_id) = 0;

  virtual const std::vector<Extension>& Extensions() = 0;
  // Whether pages of origin key (OriginKey) may use the native functions:
  // the engine gives a frame the extensions and answers its native calls
  // only then, judging the frame by the origin the engine itself reports
  // for its document, never by what the page says.
  virtual bool IsTrustedOrigin(const std::string& key) = 0;
  // A page called the native function name in context: runs the extension
  // handler that declares it with context current. Numbers in args are
  // presented as the script engine types them (whole numbers as integers).
  // False when no extension declares name or the handler did not handle it.
  virtual bool InvokeNative(CefRefPtr<CefV8Context> context, const std::wstring& name, CefRefPtr<CefV8Value> object,
                            const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                            CefString& exception) = 0;

  // The current-context stack behind CefV8Context::GetCurrentContext.
  virtual void PushContext(CefRefPtr<CefV8Context> context) = 0;
  virtual void PopContext() = 0;
};

// The render half of an engine. Render thread.
class RendererEngine {
 public:
  virtual ~RendererEngine() = default;

  // After OnWebKitInitialized (extensions are registered).
  virtual bool Start(RendererHost* host, CefRefPtr<CefCommandLine> command_line) = 0;
  virtual void Stop() = 0;
  // A browser of this process: its frames are known (RendererHost::GetFrame).
  virtual void BrowserAttached(int browser_id) = 0;
  virtual void BrowserDetached(int browser_id) = 0;
  virtual void OnBrowserMessage(int browser_id, const std::string& payload) = 0;
};

// A context whose global object and values live in this process: what the
// scripted engine gives every frame. Its global starts empty.
CefRefPtr<CefV8Context> CreateLocalContext(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame);
// Ends a local context (ContextReleased does it for the frame's context).
void ReleaseLocalContext(CefRefPtr<CefV8Context> context);

// A request for EngineHost::BeforeBrowse and BeforeResourceLoad (the
// handler may change it where the handler's interface allows).
CefRefPtr<CefRequest> NewRequest(const std::wstring& url, const std::wstring& method, cef_resource_type_t type,
                                 cef_transition_type_t transition, const CefRequest::HeaderMap& headers);

// Engine messages are bytes; these encode a list of values into them.
std::string EncodeList(CefRefPtr<CefListValue> list);
CefRefPtr<CefListValue> DecodeList(const std::string& bytes);  // null when malformed

using BrowserEngineFactory = std::unique_ptr<BrowserEngine> (*)();
using RendererEngineFactory = std::unique_ptr<RendererEngine> (*)();
// Makes an engine available under name (in both processes, before
// cef_execute_process). "scripted" is always available.
void RegisterEngine(const char* name, BrowserEngineFactory browser, RendererEngineFactory renderer);
// The engine cef_initialize starts (default "scripted"). Browser process.
void SelectEngine(const char* name);

// ---- Pages that may use the native functions ----
// Where the framework the client was written for gives every frame the
// extensions, this layer gives them only to pages of the origins the client
// trusts: other frames get neither the extensions nor answers to native
// calls, and the browser process drops the process messages they would send.
// TrustOrigin trusts the origin of address from now on, for every browser
// and render process. Browser process, any time (before cef_initialize too).
void TrustOrigin(const std::wstring& address);
// What an address is trusted as: "scheme://host[:port]" for http and https
// (lower case, default port and user name left out); for a file, the file
// itself ("file:///c:/dir/page.html": decoded, forward slashes, lower case,
// no query or fragment); "" for any other address, which is never trusted.
std::string OriginKey(std::string_view address);
std::string OriginKey(const std::wstring& address);

}  // namespace cef_engine
