// The web's own notifications for the service's pages: a second extension
// that gives pages of the service's origin a Notification whose permission
// is "granted" and whose notifications are the client's balloons (kind
// notify, through talvo.notify): a click on the balloon fires the
// notification's click event, its close button the close event, and
// close() closes the balloon. Pages of other origins keep the browser's
// own Notification, which refuses. Data and text only; render thread.
#pragma once

#include <string>

namespace bridge {

inline constexpr char kNotificationExtensionName[] = "v8/notification";

// The origin whose pages may notify: the service's own, the origin of
// [server] loginurl ("scheme://host[:port]", as a page's self.origin names
// it), "" when that address is no http or https address.
std::string ServiceOrigin();

// The origin of an http or https address, as self.origin serialises it:
// lower-case scheme and host, the port only when it is not the scheme's
// default; "" for any other address.
std::string WebOrigin(const std::string& address);

// The extension's source for pages of origin (never empty for an empty
// origin: such a source grants nothing).
std::string NotificationSource(const std::string& origin);

}  // namespace bridge
