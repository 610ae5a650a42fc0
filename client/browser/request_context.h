// The one request context every browser of the client is created with: it
// shares the global context's storage and answers cookie requests with a
// cookie manager of its own. Created by the main window right before its
// browser (UI thread); the process-wide reference is written on the UI
// thread only and lives to the end of the process.
#pragma once

#include "include/cef_request_context.h"
#include "include/cef_request_context_handler.h"

// Hands out the cookie manager it made at construction (stored beside the
// executable; cookies of the browsing session are not kept).
class WXRequestContextHandler : public CefRequestContextHandler {
 public:
  WXRequestContextHandler();

  void OnRequestContextInitialized(CefRefPtr<CefRequestContext> request_context) override {}
  // Null when the manager could not be made: the global one applies then.
  CefRefPtr<CefCookieManager> GetCookieManager() override { return cookie_manager_; }
  bool OnBeforePluginLoad(const CefString& mime_type, const CefString& plugin_url, bool is_main_frame,
                          const CefString& top_origin_url, CefRefPtr<CefWebPluginInfo> plugin_info,
                          cef_plugin_policy_t* plugin_policy) override {
    return false;
  }

 private:
  CefRefPtr<CefCookieManager> cookie_manager_;
  IMPLEMENT_REFCOUNTING(WXRequestContextHandler);
};

namespace request_context {

// Makes a new shared request context (replacing and releasing any earlier
// one) and returns it.
CefRefPtr<CefRequestContext> CreateShared();
// The shared request context; null before CreateShared.
CefRefPtr<CefRequestContext> Shared();

}  // namespace request_context
