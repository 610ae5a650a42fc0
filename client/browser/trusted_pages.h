// The pages that get the client's script API: the service's own (the origin
// of [server] loginurl), the page windows and the service chat that the
// service had the client open, and the client's own network-fail pages.
// Every other page (a link followed in the main window, a page in the link
// window, a frame of another site) gets no API and its messages are dropped.
// Browser process, UI thread.
#pragma once

#include <string>

namespace trusted_pages {

// The service's origin, from [server] loginurl (read here, once for every
// request that follows: the header check runs on each request).
void TrustService();
// A page the client opens itself: its origin (a file: just that file).
void Trust(const std::wstring& address);
// Whether address is on the service's origin (false before TrustService). Any thread.
bool IsService(const std::wstring& address);

}  // namespace trusted_pages
