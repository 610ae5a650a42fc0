// Cookie stores. A cookie manager is created or fetched on the UI thread;
// visitors and callbacks are called on the UI thread.
#pragma once

#include <vector>

#include "include/cef_base.h"
#include "include/cef_callback.h"

class CefCookieVisitor;
class CefSetCookieCallback;
class CefDeleteCookiesCallback;

class CefCookieManager : public virtual CefBaseRefCounted {
 public:
  // The store of the global request context.
  static CefRefPtr<CefCookieManager> GetGlobalManager(CefRefPtr<CefCompletionCallback> callback);
  // A store of its own. path: the folder where persistent cookies are kept
  // (empty: in memory only); persist_session_cookies: whether cookies without
  // an end date are kept across runs. callback (may be null) runs once the
  // store is ready.
  static CefRefPtr<CefCookieManager> CreateManager(const CefString& path, bool persist_session_cookies,
                                                   CefRefPtr<CefCompletionCallback> callback);

  virtual CefString GetStoragePath() = 0;
  // Calls visitor once per cookie, ordered by domain, path, name.
  virtual bool VisitAllCookies(CefRefPtr<CefCookieVisitor> visitor) = 0;
  // url: where the cookie is set (its host becomes the domain of a host cookie).
  virtual bool SetCookie(const CefString& url, const CefCookie& cookie, CefRefPtr<CefSetCookieCallback> callback) = 0;
  // Empty url: every cookie; empty name: every cookie of url's host.
  virtual bool DeleteCookies(const CefString& url, const CefString& cookie_name,
                             CefRefPtr<CefDeleteCookiesCallback> callback) = 0;
  virtual bool FlushStore(CefRefPtr<CefCompletionCallback> callback) = 0;
};

class CefCookieVisitor : public virtual CefBaseRefCounted {
 public:
  // count: index of this cookie; total: number of cookies. Set deleteCookie
  // to remove it. Return false to stop the visit.
  virtual bool Visit(const CefCookie& cookie, int count, int total, bool& deleteCookie) = 0;
};

class CefSetCookieCallback : public virtual CefBaseRefCounted {
 public:
  virtual void OnComplete(bool success) = 0;
};

class CefDeleteCookiesCallback : public virtual CefBaseRefCounted {
 public:
  virtual void OnComplete(int num_deleted) = 0;
};

// CefCookieManager::CreateManager with one reference added for the caller.
extern "C" CefCookieManager* cef_cookie_manager_create_manager(const cef_string_t* path, int persist_session_cookies,
                                                               CefCompletionCallback* callback);
