// How the embedded browser is configured: the switches every process gets,
// the request-context proxy, the answer to a proxy's credential request, and
// the settings windows create their browsers with. Values of "config.ini"
// are read at each use. Free functions; the thread of each caller is noted.
#pragma once

#include "include/cef_auth_callback.h"
#include "include/cef_browser.h"
#include "include/cef_command_line.h"
#include "include/cef_values.h"

#include <string>

namespace browser_settings {

// CefApp::OnBeforeCommandLineProcessing, every process, in this order:
// "disable-gpu", "disable-gpu-compositing", the Flash version and path, and
// "proxy-server" = [proxy] url when [proxy] httpproxy is exactly "1".
void AppendSwitches(CefRefPtr<CefCommandLine> command_line);

// A proxy setting as the log shows it: every entry ("host:port",
// "scheme://user:password@host:port", "http=host:port;https=...") without
// its user name and password.
std::wstring ProxyForLog(const std::wstring& proxy);

// The "proxy" preference for [newproxy] ({"mode": "fixed_servers",
// "server": "http://" + addr + ":" + port}); null unless [newproxy] isuse is
// exactly "1".
CefRefPtr<CefValue> ProxyPreference();
// Sets ProxyPreference on the request context of browser's host, when there
// is one (UI thread, first browser of a client). A refused preference is
// logged; the browser then goes without this proxy.
void ApplyRequestContextProxy(CefRefPtr<CefBrowser> browser);

// CefRequestHandler::GetAuthCredentials: a proxy (isProxy) gets
// [proxy] username / password when a user name is configured, and the
// answer is true; an origin server gets nothing (false). IO or UI thread.
bool AnswerProxyCredentials(bool is_proxy, CefRefPtr<CefAuthCallback> callback);

// Settings of the main window's browser, and of the page and service-chat
// windows' browsers.
CefBrowserSettings MainWindowBrowserSettings();
CefBrowserSettings PageWindowBrowserSettings();

}  // namespace browser_settings
