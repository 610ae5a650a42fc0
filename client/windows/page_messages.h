// Private window messages of the web page windows (CPopuWnd) and the
// service-chat window (ServiceWindow), and the page-window request that the
// main frame receives. Payloads belong to the receiver (owned_message.h).
// Numbers are fixed.
#pragma once

#include <windows.h>

#include <string>

#include "browser/host_messages.h"

// Service-chat window, sent by the dispatcher of its own browser.
inline constexpr UINT UM_SETPAGETITLE = 0x1436;       // lParam = TextBuffer (kPageTitleCapacity)
inline constexpr UINT UM_CLOSEWINDOW = 0x1437;
inline constexpr UINT UM_SERVICESCREENSHOT = 0x1438;  // lParam = the page's integer
inline constexpr UINT UM_CHATSTATUS = 0x1439;         // lParam = TextBuffer (kChatStatusCapacity)
inline constexpr UINT UM_NEWMSG = 0x1440;             // lParam = TextBuffer (kNewMessageCapacity)
inline constexpr UINT UM_SERVICEPASTE = 0x1441;       // from the main frame; wParam = 1 to paste
inline constexpr UINT UM_SERVICEEXIT = 0x1442;
inline constexpr UINT UM_CHATSTAFFINFO = 0x1443;      // lParam = NarrowTextBuffer (kStaffInfoCapacity)
inline constexpr UINT UM_NEWSYSMSG = 0x1444;          // lParam = TextBuffer (kNewMessageCapacity)
inline constexpr UINT UM_POPUPDEFERREDRESIZE = 0x1495;  // posted by a page window to itself

// Capacities of the text payloads, terminator included (bytes for staff info).
inline constexpr size_t kPageTitleCapacity = 256;
inline constexpr size_t kChatStatusCapacity = 256;
inline constexpr size_t kNewMessageCapacity = 5120;
inline constexpr size_t kStaffInfoCapacity = 512;

// openPageInCef: sent to the main frame with UM_OPENPAGEWINDOW (main_messages.h).
struct PageWindowRequest {
  std::wstring address;
  int needToolbar = 0;    // 1 shows the toolbar
  std::string winConfig;  // UTF-8 JSON with "width" and "height"
};
