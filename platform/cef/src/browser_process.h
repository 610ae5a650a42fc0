// The framework in the browser process: settings, the UI task queue pumped by
// cef_do_message_loop_work, the browsers, the engine and the render
// processes. One object between cef_initialize and cef_shutdown; everything
// but PostUiTask runs on the UI thread (the thread that called cef_initialize).
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "cef_engine/engine.h"
#include "include/cef_app.h"
#include "include/cef_client.h"
#include "src/browser_impl.h"

namespace cef_impl {

class BrowserProcess : public cef_engine::EngineHost {
 public:
  // Null before cef_initialize and after cef_shutdown.
  static BrowserProcess* Get();
  static bool Initialize(const cef_settings_t& settings, CefRefPtr<CefApp> app);
  static void Shutdown();

  bool OnUiThread() const { return GetCurrentThreadId() == ui_thread_; }
  // Runs the queued tasks (cef_do_message_loop_work).
  void DoWork();

  bool CreateBrowser(const CefWindowInfo& window_info, CefRefPtr<CefClient> client, const std::wstring& url,
                     const CefBrowserSettings& settings, CefRefPtr<CefRequestContext> context, int opener_id);
  CefRefPtr<BrowserImpl> FindBrowser(int id);
  std::vector<CefRefPtr<BrowserImpl>> AllBrowsers();
  void ForgetBrowser(int id);

  cef_engine::BrowserEngine* engine() { return engine_.get(); }
  // Hands the trusted origins to every running render process.
  void SendTrustedOrigins();
  CefRefPtr<CefApp> app() { return app_; }
  const CefSettings& settings() const { return settings_; }
  const std::wstring& engine_name() const { return engine_name_; }
  HANDLE job() const { return job_; }
  CefRefPtr<CefRequestContext> global_context() { return global_context_; }
  int NewStorageId() { return ++last_storage_id_; }

  // Called from a watcher thread: the end of a render process.
  void OnRendererGone(int browser_id, int serial, DWORD exit_code);
  // The window whose messages make the embedder's loop call DoWork.
  HWND wake_window() const { return wake_window_; }
  // Program and switches of a new render process.
  CefRefPtr<CefCommandLine> RendererCommandLine(int browser_id);
  // A render process for a browser: the spare one, started earlier and
  // waiting, when there is one (its end now goes to callbacks), or a new
  // one. Either has had its process information; null when none starts.
  // Each call has a new spare started for the next browser.
  std::unique_ptr<RendererConnection> TakeRenderer(int browser_id, RendererConnection::Callbacks callbacks);

  // EngineHost.
  void PostUiTask(std::function<void()> task) override;
  void SendToRenderer(int browser_id, std::string payload) override;
  int64 NewFrameId() override { return ++last_frame_id_; }
  void FrameAttached(int browser_id, int64 frame_id, int64 parent_id, const std::wstring& name) override;
  void FrameDetached(int browser_id, int64 frame_id) override;
  void FrameNavigated(int browser_id, int64 frame_id, const std::wstring& url) override;
  void FrameFocused(int browser_id, int64 frame_id) override;
  void TitleChanged(int browser_id, const std::wstring& title) override;
  void LoadingStateChanged(int browser_id, bool is_loading, bool can_go_back, bool can_go_forward) override;
  void LoadStarted(int browser_id, int64 frame_id, cef_transition_type_t transition) override;
  void LoadFinished(int browser_id, int64 frame_id, int http_status) override;
  void LoadFailed(int browser_id, int64 frame_id, cef_errorcode_t error, const std::wstring& error_text,
                  const std::wstring& failed_url) override;
  bool BeforeBrowse(int browser_id, int64 frame_id, CefRefPtr<CefRequest> request, bool user_gesture,
                    bool is_redirect) override;
  bool BeforePopup(int browser_id, int64 frame_id, const std::wstring& target_url,
                   const std::wstring& target_frame_name, cef_window_open_disposition_t disposition,
                   bool user_gesture, const CefPopupFeatures& features) override;
  bool OpenURLFromTab(int browser_id, int64 frame_id, const std::wstring& target_url,
                      cef_window_open_disposition_t disposition, bool user_gesture) override;
  void BeforeResourceLoad(int browser_id, int64 frame_id, CefRefPtr<CefRequest> request,
                          std::function<void(bool allow)> done) override;
  void AuthRequired(int browser_id, int64 frame_id, bool is_proxy, const std::wstring& host, int port,
                    const std::wstring& realm, const std::wstring& scheme,
                    std::function<void(bool, const std::wstring&, const std::wstring&)> done) override;
  bool ProtocolExecution(int browser_id, const std::wstring& url) override;
  void DownloadStarting(int browser_id, const cef_engine::DownloadState& state,
                        std::function<void(bool, const std::wstring&, bool)> done) override;
  void DownloadUpdated(int browser_id, const cef_engine::DownloadState& state,
                       std::function<void(cef_engine::DownloadControl)> control) override;
  std::vector<cef_engine::MenuItem> ContextMenu(int browser_id, int64 frame_id,
                                                const cef_engine::ContextMenuState& state,
                                                const std::vector<cef_engine::MenuItem>& default_items) override;
  bool ContextMenuCommand(int browser_id, int64 frame_id, const cef_engine::ContextMenuState& state,
                          int command_id, int event_flags) override;
  void ContextMenuDismissed(int browser_id, int64 frame_id) override;
  cef_engine::KeyDecision PreKeyEvent(int browser_id, const CefKeyEvent& event, MSG* os_event) override;
  bool KeyEvent(int browser_id, const CefKeyEvent& event, MSG* os_event) override;
  void CloseAnswer(int browser_id, bool proceed) override;
  void PageCrashed(int browser_id) override;

 private:
  BrowserProcess() = default;
  bool Start(const cef_settings_t& settings, CefRefPtr<CefApp> app);
  void Stop();
  void CreateBrowserNow(int id, const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                        const std::wstring& url, const CefBrowserSettings& settings,
                        CefRefPtr<CefRequestContext> context, int opener_id);
  // Handles what the render processes sent since the last call.
  void ReadRenderers();
  void HandleRendererFrame(int browser_id, int serial, const std::string& body);
  void HandleFrameCommand(BrowserImpl* browser, class WireReader& in);
  // A process message from a page: delivered when its frame's origin is
  // trusted. The frame's address may lag behind the render process (its
  // update can still wait in the task queue): an untrusted one waits for the
  // tasks queued before it and is checked again, holding back the browser's
  // later messages meanwhile.
  void ReceiveProcessMessage(BrowserImpl* browser, int64 frame_id, CefRefPtr<CefProcessMessage> message);
  void ReleaseHeldMessages(int browser_id);
  bool MayUseNative(BrowserImpl* browser, int64 frame_id, std::string* key);
  // The first frame a render process gets (the app's extra information).
  std::string ProcessInfoFrame();
  void StartSpareRenderer();
  void DropEndedSpare();

  DWORD ui_thread_ = 0;
  CefSettings settings_;
  CefRefPtr<CefApp> app_;
  std::wstring engine_name_;
  std::unique_ptr<cef_engine::BrowserEngine> engine_;
  CefRefPtr<CefRequestContext> global_context_;
  HWND wake_window_ = nullptr;
  HANDLE job_ = nullptr;

  std::mutex queue_lock_;
  std::deque<std::function<void()>> queue_;
  bool wake_posted_ = false;

  std::map<int, CefRefPtr<BrowserImpl>> browsers_;
  // A render process started ahead, so that a new browser need not wait for
  // one to start (the slowest part of showing its first page). A thread of
  // its own starts it; spare_lock_ guards the hand-over.
  std::mutex spare_lock_;
  std::unique_ptr<RendererConnection> spare_renderer_;
  std::thread spare_thread_;
  std::atomic<bool> spare_launching_{false};
  int last_browser_id_ = 0;
  int last_storage_id_ = 0;
  int64 last_frame_id_ = 0;
};

// The browser's handlers, or null.
template <typename Getter>
auto HandlerOf(BrowserImpl* browser, Getter getter) -> decltype((browser->GetClient().get()->*getter)()) {
  CefRefPtr<CefClient> client = browser->GetClient();
  if (!client) return nullptr;
  return (client.get()->*getter)();
}

}  // namespace cef_impl
