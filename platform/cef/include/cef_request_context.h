// A request context: the storage (cache, cookies, local storage) and the
// preferences that browsers created with it share. Created and used on the
// UI thread.
#pragma once

#include <map>

#include "include/cef_base.h"
#include "include/cef_callback.h"
#include "include/cef_cookie.h"
#include "include/cef_request_context_handler.h"
#include "include/cef_values.h"

class CefRequestContext : public virtual CefBaseRefCounted {
 public:
  // The context of cef_initialize's settings (cache_path).
  static CefRefPtr<CefRequestContext> GetGlobalContext();
  // A context that shares other's storage and preferences but answers
  // through its own handler (may be null).
  static CefRefPtr<CefRequestContext> CreateContext(CefRefPtr<CefRequestContext> other,
                                                    CefRefPtr<CefRequestContextHandler> handler);

  // Same object, or (IsSharingWith) same storage.
  virtual bool IsSame(CefRefPtr<CefRequestContext> other) = 0;
  virtual bool IsSharingWith(CefRefPtr<CefRequestContext> other) = 0;
  virtual bool IsGlobal() = 0;
  virtual CefRefPtr<CefRequestContextHandler> GetHandler() = 0;
  virtual CefString GetCachePath() = 0;
  // The handler's store when it gives one, else the global store.
  virtual CefRefPtr<CefCookieManager> GetCookieManager(CefRefPtr<CefCompletionCallback> callback) = 0;

  // Preferences by dotted name. Only the framework's known preferences can be
  // set ("proxy": a dictionary with "mode" and, for "fixed_servers", "server").
  virtual bool HasPreference(const CefString& name) = 0;
  // A copy of the value; null when not set.
  virtual CefRefPtr<CefValue> GetPreference(const CefString& name) = 0;
  virtual bool CanSetPreference(const CefString& name) = 0;
  // Null value: back to the default. On failure error tells why.
  virtual bool SetPreference(const CefString& name, CefRefPtr<CefValue> value, CefString& error) = 0;
};

// The global context with one reference added for the caller.
extern "C" CefRequestContext* cef_request_context_get_global_context();
// CefRequestContext::CreateContext with one reference added for the caller.
extern "C" CefRequestContext* cef_create_context_shared(CefRequestContext* other, CefRequestContextHandler* handler);
