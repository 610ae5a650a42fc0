// A browser: one page tree shown in one window, with its own render process.
// CefBrowser is usable in both processes; CefBrowserHost only in the browser
// process, on the UI thread. The framework keeps each browser until
// CefLifeSpanHandler::OnBeforeClose; clients keep references only until then.
#pragma once

#include <vector>

#include "include/cef_base.h"
#include "include/cef_frame.h"
#include "include/cef_process_message.h"
#include "include/cef_request_context.h"

class CefBrowserHost;
class CefClient;

class CefBrowser : public virtual CefBaseRefCounted {
 public:
  // Null in the render process.
  virtual CefRefPtr<CefBrowserHost> GetHost() = 0;

  virtual bool CanGoBack() = 0;
  virtual void GoBack() = 0;
  virtual bool CanGoForward() = 0;
  virtual void GoForward() = 0;
  virtual bool IsLoading() = 0;
  virtual void Reload() = 0;
  virtual void ReloadIgnoreCache() = 0;
  virtual void StopLoad() = 0;

  // Unique for the life of the browser process, from 1; the same in both processes.
  virtual int GetIdentifier() = 0;
  virtual bool IsSame(CefRefPtr<CefBrowser> that) = 0;
  virtual bool IsPopup() = 0;
  virtual bool HasDocument() = 0;

  virtual CefRefPtr<CefFrame> GetMainFrame() = 0;
  virtual CefRefPtr<CefFrame> GetFocusedFrame() = 0;
  virtual CefRefPtr<CefFrame> GetFrame(int64 identifier) = 0;
  virtual CefRefPtr<CefFrame> GetFrame(const CefString& name) = 0;
  virtual size_t GetFrameCount() = 0;
  virtual void GetFrameIdentifiers(std::vector<int64>& identifiers) = 0;
  virtual void GetFrameNames(std::vector<CefString>& names) = 0;

  // Sends message to the other process of this browser: from the browser
  // process to its render process (PID_RENDERER), or back (PID_BROWSER).
  // Messages arrive in the order sent. False when it cannot be sent.
  virtual bool SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) = 0;
};

class CefBrowserHost : public virtual CefBaseRefCounted {
 public:
  // Creates a browser asynchronously: its window appears and
  // CefLifeSpanHandler::OnAfterCreated is called later on the UI thread.
  // request_context null: the global context. False when the framework is
  // not initialised.
  static bool CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client, const CefString& url,
                            const CefBrowserSettings& settings, CefRefPtr<CefRequestContext> request_context);

  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  // force_close false: the page may object (before-unload); then
  // CefLifeSpanHandler::DoClose decides. true: close at once.
  virtual void CloseBrowser(bool force_close) = 0;
  // Starts closing and returns false, or returns true when already closed.
  virtual bool TryCloseBrowser() = 0;
  virtual void SetFocus(bool focus) = 0;
  virtual cef_window_handle_t GetWindowHandle() = 0;
  virtual cef_window_handle_t GetOpenerWindowHandle() = 0;
  virtual CefRefPtr<CefClient> GetClient() = 0;
  virtual CefRefPtr<CefRequestContext> GetRequestContext() = 0;
  // Downloads url as if the user had started it (download handler applies).
  virtual void StartDownload(const CefString& url) = 0;
  // The host window moved or is being resized: pop-ups (menus, selects) close.
  virtual void NotifyMoveOrResizeStarted() = 0;
  // The browser's window was resized by the client.
  virtual void WasResized() = 0;
};
