// The Chromium engine's render half, in the layer's render process: it
// attaches its own DevTools session to its browser's page, puts the bridge
// and the registered extensions into every frame before the page's scripts,
// and serves the page's synchronous native calls on the render thread
// (RendererHost::InvokeNative) with the page's values copied across. Stored
// page functions and the page's global object are script values of their
// own (PageFunction, PageGlobal) that call into the page later, never while
// it waits for a native call. Render thread; the DevTools reader thread only
// queues the calls and keeps the table of the pages' script contexts.
#pragma once

#include <windows.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cef_engine/engine.h"
#include "chromium/devtools_client.h"

namespace chromium {

class ChromiumRendererEngine;

// The script context of one frame's page in Chromium.
class PageContext : public CefV8Context {
 public:
  PageContext(ChromiumRendererEngine* engine, int browser_id, int64 frame_id, const std::string& session,
              const std::string& frame, const std::string& nonce);

  bool IsValid() override { return valid_; }
  CefRefPtr<CefBrowser> GetBrowser() override;
  CefRefPtr<CefFrame> GetFrame() override;
  CefRefPtr<CefV8Value> GetGlobal() override;
  bool Enter() override;
  bool Exit() override;
  bool IsSame(CefRefPtr<CefV8Context> that) override { return that.get() == this; }
  bool Eval(const CefString& code, const CefString& script_url, int start_line, CefRefPtr<CefV8Value>& retval,
            CefRefPtr<CefV8Exception>& exception) override;

  // The page is waiting for a native call of its own: nothing may call into it.
  bool busy() const { return busy_ > 0; }
  // Global-object changes made while the page waits: applied by the page
  // when the call returns. Each: [key, value] to set, [key] to delete.
  std::vector<std::string>& pending_ops() { return pending_ops_; }

 private:
  friend class ChromiumRendererEngine;
  ChromiumRendererEngine* engine_;
  int browser_id_;
  int64 frame_id_;
  std::string session_, frame_, nonce_;
  int execution_context_ = 0;  // 0 until known
  bool valid_ = true;
  bool ready_ = false;  // the extensions ran: OnContextCreated was called
  int busy_ = 0;
  std::vector<std::string> pending_ops_;
  CefRefPtr<CefV8Value> global_;
  IMPLEMENT_REFCOUNTING(PageContext);
};

class ChromiumRendererEngine : public cef_engine::RendererEngine {
 public:
  ChromiumRendererEngine();
  ~ChromiumRendererEngine() override;

  bool Start(cef_engine::RendererHost* host, CefRefPtr<CefCommandLine> command_line) override;
  void Stop() override;
  void BrowserAttached(int browser_id) override {}
  void BrowserDetached(int browser_id) override;
  void OnBrowserMessage(int browser_id, const std::string& payload) override;

  // Calls op of the page's bridge in context (args: JSON texts). Waits for
  // the answer while serving the page's native calls that arrive meanwhile.
  // False with *exception set when the page threw; false with an empty one
  // when the call could not be made.
  bool CallPage(PageContext* context, const std::string& op, const std::vector<std::string>& args,
                rapidjson::Document* result, std::string* exception);
  cef_engine::RendererHost* host() { return host_; }

  // Values between this process and a page (see page_script.cpp).
  std::string Encode(CefRefPtr<CefV8Value> value, PageContext* context, int depth = 0);
  CefRefPtr<CefV8Value> Decode(const JsonValue& value, PageContext* context);

 private:
  struct NativeCall {
    std::string session, request_id, frame, body;
    std::string origin;  // the request's Origin header, set by Chromium
    ULONGLONG waiting_since = 0;  // parked until its frame's origin is known
    bool origin_waited = false;   // judged on what is known by now
  };
  struct Browser {
    int browser_id = 0;
    std::string target_id, session;
    int64 main_frame_id = 0;
    std::map<std::string, int64> frames;  // Chromium frame -> layer frame
  };

  void OnEvent(const std::string& session, std::string_view method, JsonValue& params);
  bool SetUpSession(const std::string& session, std::string* error);
  void ContinueWithHeaders(const std::string& session, const JsonValue& params);
  void ServeCalls();
  void Serve(const NativeCall& call);
  void Answer(const NativeCall& call, const std::string& json);
  void Refuse(const NativeCall& call);
  // Whether the call's frame shows a page of a trusted origin, by the
  // origin Chromium reported for its document (*key). A page's first script
  // can run before its frame's navigation reaches this process: until then
  // the frame's origin is not known (or is its earlier document's), and the
  // call waits for it (a while at most) instead of being judged.
  enum class Verdict { kTrusted, kRefused, kNotYet };
  Verdict JudgeFrame(const NativeCall& call, std::string* key);
  void AwaitOrigin(NativeCall call);
  void ServeAwaitingOrigin();
  void ArmOriginTimer(ULONGLONG due);
  void OnOriginTimer();
  static void CALLBACK OriginTimerFired(void* self, BOOLEAN);
  Browser* BrowserOfSession(const std::string& session, int* browser_id);
  void InvalidateContexts(const std::vector<int>& execution_contexts);
  void ForgetPages();  // Chromium ended: every page and its contexts are gone
  void Release(PageContext* context);

  cef_engine::RendererHost* host_ = nullptr;
  DevToolsClient client_;
  std::string token_;
  uint16_t relay_port_ = 0;  // the watchdog this process is connected to
  std::vector<std::string> scripts_;  // bridge, extensions, context created
  std::map<int, Browser> browsers_;
  std::map<std::string, int> session_browser_;  // session (page or frame) -> browser, render thread
  std::map<std::string, CefRefPtr<PageContext>> contexts_;  // by nonce
  std::map<std::pair<int, int64>, CefRefPtr<PageContext>> frame_contexts_;
  std::vector<NativeCall> parked_;  // calls from frames not known yet
  std::vector<NativeCall> awaiting_origin_;  // calls from frames whose document's origin is not known yet
  std::atomic<bool> origin_wanted_{false};   // the reader then wakes them on each frame's navigation
  HANDLE origin_timer_ = nullptr;            // wakes them when their wait is over

  HANDLE calls_event_ = nullptr;  // set when calls are queued
  std::atomic<bool> lingering_{false};  // the render thread waits for the next call itself
  bool serving_ = false;
  std::mutex lock_;               // guards what the reader thread writes
  std::vector<NativeCall> queue_;
  std::map<std::string, std::map<std::string, int>> page_contexts_;  // session -> frame -> context
  std::map<std::string, std::map<std::string, std::string>> frame_origins_;  // session -> frame -> origin key
  std::map<std::string, int> child_browser_;  // frame sessions attached by the reader -> browser
  struct ExtraHeader {
    std::string origin, name, value;  // origin: cef_engine::OriginKey
  };
  std::map<int, std::vector<ExtraHeader>> extra_headers_;  // browser -> client's headers
};

}  // namespace chromium
