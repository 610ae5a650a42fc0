// Downloads of a browser. Called on the UI thread.
#pragma once

#include "include/cef_base.h"
#include "include/cef_browser.h"
#include "include/cef_download_item.h"

// Lets a download start. Call Continue once (or never, to drop the download).
class CefBeforeDownloadCallback : public virtual CefBaseRefCounted {
 public:
  // download_path: full path to save to (empty: the suggested name in the
  // default folder); show_dialog: ask the user with download_path proposed.
  virtual void Continue(const CefString& download_path, bool show_dialog) = 0;
};

// Controls a running download.
class CefDownloadItemCallback : public virtual CefBaseRefCounted {
 public:
  virtual void Cancel() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
};

class CefDownloadHandler : public virtual CefBaseRefCounted {
 public:
  // A download is about to start; without callback->Continue it is dropped.
  virtual void OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                                const CefString& suggested_name, CefRefPtr<CefBeforeDownloadCallback> callback) = 0;
  // Progress, completion or cancellation.
  virtual void OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                                 CefRefPtr<CefDownloadItemCallback> callback) {}
};
