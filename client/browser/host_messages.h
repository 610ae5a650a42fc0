// Window messages that a browser client (CBrowserClient) sends to its host
// window, whichever window family hosts it: the main frame, a web page window
// or the service-chat window. Numbers are fixed; each family's header adds
// its own.
#pragma once

#include <windows.h>

// Posted once the browser exists; lParam = the browser's window.
inline constexpr UINT UM_BROWSERCREATED = 0x1401;
// Posted once, when the first finished load reaches the main page.
inline constexpr UINT UM_CREATEBALLOONS = 0x1402;
// Sent after every finished load.
inline constexpr UINT UM_PAGELOADED = 0x1404;
// Posted; wParam = TextBuffer (owned_message.h) with the address to open.
inline constexpr UINT UM_OPENLINK = 0x1426;
// Sent; wParam = can go back (0/1), lParam = is loading (0/1).
inline constexpr UINT UM_LOADINGSTATE = 0x1427;
// Posted; wParam = 1 when the download completed, 0 when it was cancelled.
inline constexpr UINT UM_DOWNLOADEND = 0x1428;
