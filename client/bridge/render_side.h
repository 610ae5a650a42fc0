// What the application object does in a render process: register the script
// API when the script engine starts, mark every page as hosted by the
// client, and hand bridge messages from the browser process to the native
// handler. Render thread.
#pragma once

#include "bridge/v8_handler.h"
#include "include/cef_process_message.h"
#include "include/cef_v8.h"

namespace bridge {

// OnWebKitInitialized: a new native handler with empty tables, registered
// with the extension; the application object keeps it. The web's
// Notification for the service's pages comes with it (web_notifications.h).
CefRefPtr<applicationV8Handler> RegisterScriptApi();

// OnContextCreated: the page's global "isclient" becomes the text "true".
void MarkClientPage(CefRefPtr<CefV8Context> context);

// OnProcessMessageReceived: true when the message is one of the receiver's.
bool ReceiveFromBrowser(applicationV8Handler* handler, CefRefPtr<CefProcessMessage> message);

}  // namespace bridge
