// CBrowserClient: the client object of one browser (the main window's, the
// link and page windows', the service-chat window's). Decides how the client
// reacts to the framework's events for that browser (pop-ups and the
// open-link policy, loads and load errors, downloads, the context menu, keys,
// request headers, proxy credentials) and dispatches the page's bridge
// messages (dispatcher.cpp). Its host window owns it (a counted reference);
// the framework holds further references. UI thread, except
// OnBeforeResourceLoad and GetAuthCredentials (IO thread; they read no
// mutable member).
#pragma once

#include <windows.h>

#include <mutex>
#include <string>

#include "include/cef_client.h"
#include "windows/balloon_request.h"

class CBrowserClient : public CefClient,
                       public CefLifeSpanHandler,
                       public CefLoadHandler,
                       public CefRequestHandler,
                       public CefDownloadHandler,
                       public CefContextMenuHandler,
                       public CefKeyboardHandler {
 public:
  // Context-menu commands of the client.
  enum MenuCommand : int { kCopyLinkAddress = 100, kCopyImage = 200, kCopyImageAddress = 300 };

  // Reads the open-link mode from config.ini and becomes the latest client.
  CBrowserClient();

  // The most recently constructed client (the voice and video jobs answer
  // through its browser). Any thread.
  static CefRefPtr<CBrowserClient> Latest();

  // ---- Operations for the host window ----
  void SetHost(HWND window);
  HWND host() const { return host_; }
  // Runs code (UTF-8) in the main frame; nothing without a browser.
  void RunScript(const std::string& code);
  // Asks the browser to close; the page may object.
  void CloseBrowser();
  // Answers a balloon click to the page: the callback name for code
  // (BalloonClick) and the balloon's id.
  void SendRespondInfo(const BalloonRequest& request, int code);
  // Sends a bridge message to the render process of the main browser. Any
  // thread (jobs answer through the latest client).
  bool SendToPage(CefRefPtr<CefProcessMessage> message);

  CefRefPtr<CefBrowser> GetBrowser() const { return main_browser_; }
  int GetBrowserId() const { return first_browser_id_; }
  const std::wstring& current_address() const { return current_address_; }
  // True once a load of the browser has finished (the current address is
  // then the main frame's).
  bool has_loaded() const { return loaded_; }
  // Where the browser's window goes when it is created (FitBrowser).
  void SetBrowserRect(const RECT& rect) { browser_rect_ = rect; }
  RECT browser_rect() const { return browser_rect_; }
  // 1 while the host window is minimised or hidden.
  void SetMinimised(int minimised) { minimised_ = minimised; }
  int minimised() const { return minimised_; }
  const std::wstring& open_link_mode() const { return open_link_mode_; }
  int link_width() const { return link_width_; }
  int link_height() const { return link_height_; }

  // ---- CefClient ----
  CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
  CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
  CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
  // The bridge dispatcher (dispatcher.cpp).
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override;

  // ---- CefLifeSpanHandler ----
  bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
                     const CefString& target_frame_name, cef_window_open_disposition_t target_disposition, bool user_gesture,
                     const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo, CefRefPtr<CefClient>& client,
                     CefBrowserSettings& settings, bool* no_javascript_access) override;
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
  bool DoClose(CefRefPtr<CefBrowser> browser) override;
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

  // ---- CefLoadHandler ----
  void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                            bool canGoForward) override;
  void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode) override;
  void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                   const CefString& errorText, const CefString& failedUrl) override;

  // ---- CefRequestHandler ----
  bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                      bool user_gesture, bool is_redirect) override;
  bool OnOpenURLFromTab(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
                        cef_window_open_disposition_t target_disposition, bool user_gesture) override;
  ReturnValue OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefRequest> request, CefRefPtr<CefRequestCallback> callback) override;
  bool GetAuthCredentials(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, bool isProxy,
                          const CefString& host, int port, const CefString& realm, const CefString& scheme,
                          CefRefPtr<CefAuthCallback> callback) override;
  void OnProtocolExecution(CefRefPtr<CefBrowser> browser, const CefString& url, bool& allow_os_execution) override;
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status) override;

  // ---- CefDownloadHandler ----
  void OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                        const CefString& suggested_name, CefRefPtr<CefBeforeDownloadCallback> callback) override;
  void OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                         CefRefPtr<CefDownloadItemCallback> callback) override;

  // ---- CefContextMenuHandler ----
  void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) override;
  bool OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefContextMenuParams> params, int command_id, EventFlags event_flags) override;

  // ---- CefKeyboardHandler ----
  bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle os_event,
                     bool* is_keyboard_shortcut) override;

  // The network-fail page for a language tag ("file:///" + program folder +
  // "\app_data\detect-network-" + suffix).
  static std::wstring NetworkFailPage(const std::string& tag);

 private:
  friend class BridgeDispatcher;

  // Puts text (UTF-8) on the clipboard as plain text for the host window.
  void CopyToClipboard(const std::string& text);

  // Reloads the browser after a crash: at once the first time, then with a
  // wait that doubles (1 s up to a minute) while crashes follow each other.
  void ReloadAfterCrash(CefRefPtr<CefBrowser> browser);

  CefRefPtr<CefBrowser> main_browser_;
  // Guards main_browser_ against SendToPage calls from job threads; the UI
  // thread takes it only where it changes the browser.
  mutable std::mutex browser_lock_;
  RECT browser_rect_{};
  ULONGLONG last_crash_ = 0;
  DWORD crash_wait_ms_ = 0;
  int first_browser_id_ = 0;
  std::wstring current_address_;
  std::wstring failed_address_;
  int64 failed_frame_id_ = 0;
  bool main_page_reached_ = false;
  bool loaded_ = false;
  HWND host_ = nullptr;
  std::wstring open_link_mode_;
  int link_width_ = 0;
  int link_height_ = 0;
  int minimised_ = 0;

  IMPLEMENT_REFCOUNTING(CBrowserClient);
};
