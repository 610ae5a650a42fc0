/*
 * Connects the script API to a render process: one call registers both extensions and makes the
 * native handler, one marks each new script context with the isclient text, and one forwards
 * browser messages to that handler's receiver.
 */
#include "bridge/render_side.h"

#include "app/log.h"
#include "bridge/script_api.h"
#include "bridge/web_notifications.h"

namespace bridge {

CefRefPtr<applicationV8Handler> RegisterScriptApi() {
  CefRefPtr<applicationV8Handler> handler = new applicationV8Handler();
  // A failed registration is only logged; the handler is returned either way.
  if (!CefRegisterExtension(kExtensionName, ExtensionSource(), handler.get())) {
    CLog::OutPutInfo("script api: extension not registered");
  }
  // After the script API, which it is built on.
  if (!CefRegisterExtension(kNotificationExtensionName, NotificationSource(ServiceOrigin()), nullptr)) {
    CLog::OutPutInfo("script api: web notifications not registered");
  }
  return handler;
}

void MarkClientPage(CefRefPtr<CefV8Context> context) {
  if (!context || !context->Enter()) return;
  CefRefPtr<CefV8Value> global = context->GetGlobal();
  if (global) global->SetValue("isclient", CefV8Value::CreateString("true"), V8_PROPERTY_ATTRIBUTE_NONE);
  context->Exit();
}

bool ReceiveFromBrowser(applicationV8Handler* handler, CefRefPtr<CefProcessMessage> message) {
  // False for a null handler or message.
  return handler && message && handler->OnBrowserMessage(message);
}

}  // namespace bridge
