// The shared request context.
#include "browser/request_context.h"

#include "app/paths.h"

// Cookies are kept in the executable's folder, session cookies are not persisted, and no
// completion callback is given.
WXRequestContextHandler::WXRequestContextHandler()
    : cookie_manager_(CefCookieManager::CreateManager(paths::ExeFolder(), false, nullptr)) {}

namespace request_context {

namespace {

// A function-local static, so CreateShared can overwrite it and release any earlier context.
CefRefPtr<CefRequestContext>& SharedSlot() {
  static CefRefPtr<CefRequestContext> shared;
  return shared;
}

}  // namespace

CefRefPtr<CefRequestContext> CreateShared() {
  CefRefPtr<CefRequestContext> global = CefRequestContext::GetGlobalContext();
  // The new context shares the global context's storage but uses this handler, and so its cookie
  // manager.
  SharedSlot() = CefRequestContext::CreateContext(global, new WXRequestContextHandler());
  return SharedSlot();
}

CefRefPtr<CefRequestContext> Shared() { return SharedSlot(); }

}  // namespace request_context
