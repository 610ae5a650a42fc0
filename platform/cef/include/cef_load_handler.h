// Load progress of a browser's frames. In the browser process called on the
// UI thread; a render-process handler may give one too (render thread).
#pragma once

#include "include/cef_base.h"
#include "include/cef_browser.h"

class CefLoadHandler : public virtual CefBaseRefCounted {
 public:
  typedef cef_errorcode_t ErrorCode;
  typedef cef_transition_type_t TransitionType;

  virtual void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                                    bool canGoForward) {}
  // The frame's new document is committed and starts loading.
  virtual void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, TransitionType transition_type) {}
  // The frame finished loading (httpStatusCode 0 for non-HTTP documents).
  virtual void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode) {}
  // A navigation failed or was aborted; errorCode is a network error number.
  virtual void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                           const CefString& errorText, const CefString& failedUrl) {}
};
