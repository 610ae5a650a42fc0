// The Chromium engine's browser half: Chromium started by this process and
// driven over one DevTools connection. Each browser of the layer is a page
// target in the browser context of its storage (one per request context,
// with that context's proxy); its window shows the page's screencast frames
// (or, in the window display, Chromium's own window of the page:
// window_display.cpp) and forwards input; what the page does comes back as
// EngineHost reports.
// When Chromium ends (crash, kill, its connection broken) or stops answering
// (a heartbeat), it is started again in the same profile, with back-off when
// it keeps ending; every browser's page is made again at its address and
// the client hears of it as of a crashed render process (engine_restart.cpp).
// UI thread; the DevTools reader thread only hands frames to the painter and
// posts everything else to the UI thread. Created by the layer in
// cef_initialize, destroyed after Shutdown.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cef_engine/engine.h"
#include "chromium/chromium_process.h"
#include "chromium/devtools_client.h"
#include "chromium/screencast_view.h"

namespace chromium {

class ChromiumBrowserEngine : public cef_engine::BrowserEngine {
 public:
  ChromiumBrowserEngine();
  ~ChromiumBrowserEngine() override;

  bool Initialize(const cef_engine::EngineConfig& config, cef_engine::EngineHost* host) override;
  void Shutdown() override;
  void CreateStorage(int storage_id, const std::wstring& cache_path) override;
  bool SetPreference(int storage_id, const std::string& name, CefRefPtr<CefValue> value,
                     std::string* error) override;
  void CreateBrowser(const cef_engine::BrowserParams& params) override;
  void RequestClose(int browser_id) override;
  void CloseBrowser(int browser_id) override;
  void LoadURL(int browser_id, int64 frame_id, const std::wstring& url) override;
  void Reload(int browser_id, bool ignore_cache) override;
  void GoBack(int browser_id) override;
  void GoForward(int browser_id) override;
  void StopLoad(int browser_id) override;
  void ExecuteJavaScript(int browser_id, int64 frame_id, const std::wstring& code, const std::wstring& script_url,
                         int start_line) override;
  void Edit(int browser_id, int64 frame_id, EditCommand command) override;
  void StartDownload(int browser_id, const std::wstring& url) override;
  void SetFocus(int browser_id, bool focus) override;
  void WasResized(int browser_id) override;
  void NotifyMoveOrResizeStarted(int browser_id) override;
  bool HandleWindowMessage(int browser_id, HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                           LRESULT* result) override;
  void OnRendererMessage(int browser_id, const std::string& payload) override;
  void OnRendererGone(int browser_id, cef_termination_status_t status) override;

  // Input methods (WM_IME_* come here; tests call them directly): the text
  // being composed with the cursor in it (UTF-16 units), the text committed,
  // a composition given up. The page gets composition events as from a
  // browser's own input method.
  void Compose(int browser_id, const std::wstring& text, int cursor);
  void CommitComposition(int browser_id, const std::wstring& text);
  void CancelComposition(int browser_id);

  // Tests and the benchmark: runs after each frame painted into the
  // browser's window (painting thread).
  void SetPaintedHook(int browser_id, std::function<void(const Bitmap&)> hook);
  // The engine of this process, when it is the Chromium engine.
  static ChromiumBrowserEngine* Current();
  // Tests: the running Chromium's profile folder (its chromium.pid and
  // chromium.log), and the count of deaths in a row started afresh.
  const std::wstring& profile() const { return process_.profile(); }
  void ForgetDeaths() { deaths_in_row_ = 0; }

 private:
  struct Storage;
  struct Target;
  using Event = std::shared_ptr<rapidjson::Document>;

  // Connection. Each start of Chromium is a generation of its own: what the
  // connection of an earlier one reports is dropped.
  void StartChromium(bool again);
  void OnConnected(int generation, bool ok, const std::string& error);
  void OnEvent(int generation, const std::string& session, std::string_view method, JsonValue& params);
  void HandleEvent(const std::string& session, const std::string& method, Event params);
  void HandleRootEvent(const std::string& method, const JsonValue& params);
  // session: the page's own, or one of its out-of-process frames'.
  void HandleTargetEvent(Target* t, const std::string& session, const std::string& method, const JsonValue& params);
  // Sends a command; done (optional) runs on the UI thread.
  void Send(const std::string& session, const char* method, std::string params = "{}",
            std::function<void(const JsonValue* result, const std::string& error)> done = nullptr);

  // Chromium ended or hangs: pages forgotten, the client told, a new start
  // planned (engine_restart.cpp).
  void OnChromiumGone(int generation, const std::string& why);
  void ForgetPage(Target* t);
  void EndRestoring(Target* t);  // the page made again shows its document
  void Heartbeat();
  void SaveCookies();
  void RestoreCookies(int storage_id, std::function<void()> then);

  // Browsers.
  Target* Find(int browser_id);
  Target* FindBySession(const std::string& session);  // the page's session or one of its frames
  Target* FindByTargetId(const std::string& target_id);
  void StartTarget(Target* t);
  // A blank page made ahead in a request context's browser context, its
  // renderer running, so that the context's next browser starts from it
  // instead of waiting for Chromium to make a page and start a renderer. It
  // belongs to the Chromium it was made in and is forgotten with it; one
  // whose context changed (its proxy) is closed instead of taken.
  void MakeSpare(int storage_id, bool even_while_loading);
  bool TakeSpare(Target* t, const std::string& context_id);
  void CloseSpare();
  // The page being made ahead is ready or did not come: browsers that
  // waited for it start (one from it).
  void SpareSettled();
  // Whether a page of ours is being made: pages attached meanwhile wait to
  // be claimed by its answer; the others are let go (Chromium's own).
  bool MakingPage() const;
  void ReleaseUnclaimed();
  void EnsureContext(int storage_id, std::function<void(const std::string& context_id)> then);
  void OnAttached(const JsonValue& params);
  void SetUpSession(Target* t);
  void SetUpFrameSession(Target* t, const JsonValue& params);
  void AttachRenderHalf(Target* t);
  void SendHeaders(Target* t);
  void Run(Target* t, std::function<void(Target*)> command);  // now, or once the page is ready
  void MaybeStartLoading(Target* t);
  void UpdateViewport(Target* t);
  int64 LayerFrame(Target* t, const std::string& frame);
  std::string ChromiumFrame(Target* t, int64 frame_id);
  int MainWorldContext(Target* t, int64 frame_id);
  void RefreshHistory(Target* t);
  // Reads the browser's history and hands it to `then` with the current
  // entry's index. While a new document is being committed Chromium answers
  // the question with an error: it is asked again shortly, a few times.
  void WithHistory(int browser_id, std::function<void(Target*, const JsonValue& entries, int index)> then,
                   int tries = 20);
  void Evaluate(Target* t, int64 frame_id, const std::string& expression, bool user_gesture = false);

  // Page events.
  void OnRequestPaused(Target* t, const JsonValue& params);
  void OnDocumentResponse(Target* t, const JsonValue& params);
  void Navigate(Target* t, const std::string& frame, const std::wstring& url);
  void PageLoadError(Target* t, const std::string& frame, const std::string& error_text, const std::string& url);
  void ReportLoadError(Target* t, const std::string& frame, const std::string& error_text, const std::string& url);
  void OnAuthRequired(Target* t, const JsonValue& params);
  void OnEngineBinding(Target* t, const JsonValue& params);
  void OnWindowOpen(Target* t, const JsonValue& params);
  void RefusePopup(const std::string& target_id, const std::string& session);
  void ShowContextMenu(Target* t, int64 frame_id, const JsonValue& state);
  void RunDefaultMenuCommand(Target* t, int64 frame_id, int command, const cef_engine::ContextMenuState& state);
  void OnDialog(Target* t, const std::string& session, const JsonValue& params);
  void OnDownloadWillBegin(const JsonValue& params);
  void OnDownloadProgress(const JsonValue& params);
  void PasteText(Target* t);

  // Input.
  bool HandleInput(Target* t, HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
  void SendMouse(Target* t, const char* type, int x, int y, WPARAM keys, const char* button, int click_count,
                 double delta_x = 0, double delta_y = 0);
  void SendMove(Target* t);  // the newest move (waiting_*), or the drag's next position
  void OnDragIntercepted(Target* t, const JsonValue& params);
  void SendDrag(Target* t, const char* type, std::function<void(const JsonValue*, const std::string&)> done = nullptr);
  bool SendKey(Target* t, UINT message, WPARAM wparam, LPARAM lparam);
  void PlaceImeWindows(Target* t);
  void OnCaret(Target* t, const JsonValue& message);

  // Window display (window_display.cpp): each page in a window of
  // Chromium's own, shown inside the browser's window, instead of its
  // screencast painted there.
  void AddOwnWindowBounds(Target* t, Json* params);  // for Target.createTarget
  void FindOwnWindow(Target* t);     // the page's session is set up: its window is found and shown
  void PlaceOwnWindow(Target* t);    // follows the browser window's place, size and visibility
  void ReleaseOwnWindow(Target* t);  // before the page is closed
  // The page's own window covers the browser's (not while Chromium is
  // started again, when the browser's window shows the notice).
  bool ShowsOwnWindow(const Target* t) const;
  void FollowOwnWindows();

  cef_engine::EngineHost* host_ = nullptr;
  cef_engine::EngineConfig config_;
  ChromiumProcess process_;
  DevToolsClient client_;  // the watchdog's first connection, which the render halves share
  std::thread connector_;
  LaunchOptions launch_;
  std::atomic<int> generation_{0};
  bool connected_ = false;
  std::atomic<bool> shutting_down_{false};
  // Restarts: when the running Chromium was connected, how many ended in a
  // row without running long, the heartbeat's question under way.
  ULONGLONG started_at_ = 0;
  int deaths_in_row_ = 0;
  bool heartbeat_running_ = false;
  ULONGLONG beat_sent_ = 0;
  std::atomic<bool> beat_answered_{true};
  int beats_ = 0;
  std::string user_agent_;
  std::string accept_language_;
  // Window display: on (TALVO_CHROMIUM_DISPLAY=window), and the width of
  // Chromium's window frame at its sides and bottom and above the page (tab
  // strip and toolbar), as the last page measured them.
  bool own_windows_ = false;
  int frame_side_ = 0, frame_top_ = 87;
  std::string downloads_unix_;
  std::wstring downloads_windows_;

  std::map<int, std::unique_ptr<Storage>> storages_;
  std::map<int, std::unique_ptr<Target>> targets_;
  // Sessions attached before their createTarget answer named the browser.
  std::map<std::string, std::pair<std::string, std::string>> unclaimed_;  // target id -> (session, opener)
  std::set<std::string> popups_;  // target ids being refused
  struct Spare {
    int generation = -1;  // of the Chromium it was made in
    int storage_id = 0;
    std::string context_id;
    std::string target_id;
    std::string session;  // empty until it attached
    bool creating = false;
  };
  Spare spare_;

  struct Download;
  std::map<std::string, std::unique_ptr<Download>> downloads_;  // by guid
  uint32_t next_download_id_ = 0;

  // Screencast views by session, for the reader thread.
  std::mutex views_lock_;
  std::map<std::string, std::shared_ptr<ScreencastView>> views_;
};

}  // namespace chromium
