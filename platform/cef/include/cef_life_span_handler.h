// Browser life span: pop-ups, creation and closing. Called on the UI thread.
#pragma once

#include "include/cef_base.h"
#include "include/cef_browser.h"

class CefClient;

// Features a page asked for with window.open.
struct CefPopupFeatures {
  int x = 0, y = 0, width = 0, height = 0;
  int xSet = 0, ySet = 0, widthSet = 0, heightSet = 0;
  int menuBarVisible = 1, statusBarVisible = 1, toolBarVisible = 1, scrollbarsVisible = 1;
};

class CefLifeSpanHandler : public virtual CefBaseRefCounted {
 public:
  typedef cef_window_open_disposition_t WindowOpenDisposition;

  // A page wants a new window for target_url. Return true to cancel it;
  // false lets the framework create a pop-up browser with windowInfo, client
  // and settings (which the handler may change).
  virtual bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
                             const CefString& target_frame_name, WindowOpenDisposition target_disposition,
                             bool user_gesture, const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo,
                             CefRefPtr<CefClient>& client, CefBrowserSettings& settings, bool* no_javascript_access) {
    return false;
  }
  // The browser and its window exist.
  virtual void OnAfterCreated(CefRefPtr<CefBrowser> browser) {}
  // Closing was asked for and the page agreed. Return true when the client
  // closes the window itself; false: the framework sends WM_CLOSE to the
  // browser's top-level window, whose destruction ends the browser.
  virtual bool DoClose(CefRefPtr<CefBrowser> browser) { return false; }
  // Last call for this browser: release every reference to it.
  virtual void OnBeforeClose(CefRefPtr<CefBrowser> browser) {}
};
