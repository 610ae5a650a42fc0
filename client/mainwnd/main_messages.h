// Private window messages of the main frame (CMainFrame) and their payload
// records. Senders: the bridge dispatcher, the browser client, the balloons,
// the capture callback and the window itself. A payload record belongs to
// the receiver (owned_message.h). Numbers are fixed.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "browser/host_messages.h"
#include "services/download_status.h"
#include "windows/balloon_request.h"

inline constexpr UINT UM_TRAYNOTIFY = 0x1403;          // shell; lParam = mouse message
inline constexpr UINT UM_SHOWBALLOON = 0x1406;         // posted; wParam = BalloonRequest
inline constexpr UINT UM_PROCESSEXIT = 0x1407;         // posted
inline constexpr UINT UM_CLOSEALLBALLOONS = 0x1409;    // posted
inline constexpr UINT UM_CLOSEBALLOONBYID = 0x1410;    // posted; wParam = id
inline constexpr UINT UM_CLOSEBALLOONBYTYPE = 0x1411;  // posted; wParam = BalloonKind
inline constexpr UINT UM_PLAYSOUND = 0x1413;           // posted; wParam = sound number
inline constexpr UINT UM_SETTOOLTIP = 0x1414;          // sent; lParam = TextBuffer (kTooltipCapacity)
inline constexpr UINT UM_SETBALLOONHINT = 0x1415;      // sent; wParam = BalloonRequest (id, badge, content)
inline constexpr UINT UM_CAPTUREFINISHED = 0x1417;     // posted by the capture callback; wParam = result
inline constexpr UINT UM_SETLEAVETIME = 0x1418;        // sent; wParam = seconds
inline constexpr UINT UM_OPENMAINWND = 0x1419;         // sent
inline constexpr UINT UM_SCREENSHOT = 0x1420;          // sent; wParam = 1 to minimise during the capture
inline constexpr UINT UM_SETSOUNDINFO = 0x1421;        // sent; wParam = SoundInfoRequest
inline constexpr UINT UM_SETOPENCLIENTKEY = 0x1422;    // sent; wParam = modifiers, lParam = key
inline constexpr UINT UM_SETSCREENSHOTKEY = 0x1423;    // sent; wParam = modifiers, lParam = key
inline constexpr UINT UM_DETECTNETWORK = 0x1424;       // sent
inline constexpr UINT UM_SETSTAFFSTATE = 0x1425;       // sent; lParam = state
inline constexpr UINT UM_OPENPAGEWINDOW = 0x1429;      // sent; wParam = PageWindowRequest (windows/page_messages.h)
inline constexpr UINT UM_LANGUAGECHANGED = 0x1430;     // sent
inline constexpr UINT UM_STARTDETECTNETWORK = 0x1431;  // sent
inline constexpr UINT UM_STOPDETECTNETWORK = 0x1432;   // sent
inline constexpr UINT UM_CLOSELEAVETIMEMONITOR = 0x1433;  // sent
inline constexpr UINT UM_REGISTERSHORTCUT = 0x1434;    // sent; wParam = ShortcutRequest
inline constexpr UINT UM_OPENSERVICEWND = 0x1435;      // sent; lParam = TextBuffer (kServiceChatAddressCapacity)
inline constexpr UINT UM_SERVICECAPTURE = 0x1445;      // sent by the service-chat window; wParam = hide
inline constexpr UINT UM_SETTOPMOST = 0x1446;          // sent; lParam = on
inline constexpr UINT UM_DEFERREDRESIZE = 0x1485;      // posted to itself on WM_SIZE
// Results of the main frame's own worker jobs, posted back to the UI thread.
inline constexpr UINT UM_SOUNDREADY = 0x1447;          // posted by the custom-sound job; wParam = SoundReady (mainwnd/sounds.h)
inline constexpr UINT UM_AVATARREADY = 0x1448;         // posted by an avatar fetch; wParam = AvatarReady (windows/balloon_pool.h)

// Capacities of the text payloads, terminator included.
inline constexpr size_t kTooltipCapacity = 1280;
inline constexpr size_t kServiceChatAddressCapacity = 128000;

// A custom sound for one sound number; the sound job frees it.
struct SoundInfoRequest {
  std::wstring address;
  int number = 0;
  std::shared_ptr<DownloadStatus> status = std::make_shared<DownloadStatus>();
};

// A page-defined global shortcut to register.
struct ShortcutRequest {
  int modifiers = 0;  // MOD_ALT 1, MOD_CONTROL 2, MOD_SHIFT 4
  int key = 0;        // virtual key
  std::string name;   // UTF-8, reported back to the page on a press
  std::wstring keyText;  // the page's key list, for example 17,65
};
