// The client's hooks into a request context. Called on the UI thread, except
// GetCookieManager, which the framework may call whenever it needs the store.
#pragma once

#include "include/cef_base.h"
#include "include/cef_cookie.h"

class CefRequestContext;
class CefWebPluginInfo;

class CefRequestContextHandler : public virtual CefBaseRefCounted {
 public:
  virtual void OnRequestContextInitialized(CefRefPtr<CefRequestContext> request_context) {}
  // The cookie store for requests of this context; null: the global store.
  virtual CefRefPtr<CefCookieManager> GetCookieManager() { return nullptr; }
  // Return true with plugin_policy set to decide for a plug-in; false keeps
  // the framework's default policy.
  virtual bool OnBeforePluginLoad(const CefString& mime_type, const CefString& plugin_url, bool is_main_frame,
                                  const CefString& top_origin_url, CefRefPtr<CefWebPluginInfo> plugin_info,
                                  cef_plugin_policy_t* plugin_policy) {
    return false;
  }
};

// What the framework knows of a plug-in.
class CefWebPluginInfo : public virtual CefBaseRefCounted {
 public:
  virtual CefString GetName() = 0;
  virtual CefString GetPath() = 0;
  virtual CefString GetVersion() = 0;
};
