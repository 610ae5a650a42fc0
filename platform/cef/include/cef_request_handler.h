// Navigation, resource and network events of a browser. Called on the UI
// thread of the browser process (OnBeforeResourceLoad and GetAuthCredentials
// included: write them so that they may run on any thread).
#pragma once

#include "include/cef_auth_callback.h"
#include "include/cef_base.h"
#include "include/cef_browser.h"
#include "include/cef_request.h"

// Continuation of a resource request held back by OnBeforeResourceLoad
// (RV_CONTINUE_ASYNC). Call once.
class CefRequestCallback : public virtual CefBaseRefCounted {
 public:
  virtual void Continue(bool allow) = 0;
  virtual void Cancel() = 0;
};

class CefRequestHandler : public virtual CefBaseRefCounted {
 public:
  typedef cef_return_value_t ReturnValue;
  typedef cef_termination_status_t TerminationStatus;
  typedef cef_window_open_disposition_t WindowOpenDisposition;

  // A frame is about to navigate to request's address. Return true to cancel.
  virtual bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                              bool user_gesture, bool is_redirect) {
    return false;
  }
  // A link asks for a new tab or window (modifier keys, middle click).
  // Return true to cancel; false handles it as a pop-up (OnBeforePopup).
  virtual bool OnOpenURLFromTab(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                const CefString& target_url, WindowOpenDisposition target_disposition,
                                bool user_gesture) {
    return false;
  }
  // Before every resource request: the handler may change request (headers).
  // RV_CONTINUE goes on, RV_CANCEL stops the request, RV_CONTINUE_ASYNC waits
  // for callback.
  virtual ReturnValue OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                           CefRefPtr<CefRequest> request, CefRefPtr<CefRequestCallback> callback) {
    return RV_CONTINUE;
  }
  // A server (isProxy false) or proxy (isProxy true) asks for credentials.
  // Return true and answer through callback; false cancels the request's
  // authentication.
  virtual bool GetAuthCredentials(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, bool isProxy,
                                  const CefString& host, int port, const CefString& realm, const CefString& scheme,
                                  CefRefPtr<CefAuthCallback> callback) {
    return false;
  }
  // An address with a scheme the browser cannot handle; set
  // allow_os_execution to hand it to the operating system.
  virtual void OnProtocolExecution(CefRefPtr<CefBrowser> browser, const CefString& url, bool& allow_os_execution) {}
  // The browser's render process ended unexpectedly.
  virtual void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status) {}
};
