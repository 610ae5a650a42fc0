// One notification balloon's content and identity. The dispatcher creates it
// from the page's bridge message and posts it to the main frame
// (UM_SHOWBALLOON) or sends it as a hint update (UM_SETBALLOONHINT); from
// then on the balloons own it (owned_message.h).
#pragma once

#include <windows.h>

#include <string>

enum BalloonKind : int { kBalloonNotify = 0, kBalloonWarning = 1, kBalloonConfirm = 2 };

// How a balloon was clicked (lParam of UM_BALLOONCLICKED).
enum BalloonClick : int { kClickBody = 0, kClickClose = 9, kClickAccept = 10, kClickRefuse = 11 };

struct BalloonRequest {
  std::wstring title;
  std::wstring content;
  std::wstring picture;  // address, built-in icon name, or empty for "pc.png"
  int kind = kBalloonNotify;
  int id = 0;              // chosen by the page's render process
  std::wstring kindName;   // "notify", "warning" or "confirm"
  std::wstring acceptText;  // confirm only
  std::wstring refuseText;  // confirm only
  int sound = 0;
  int badge = 0;  // 0 hides the badge
};

// Posted by a balloon to the main frame; wParam = its BalloonRequest (owned),
// lParam = BalloonClick.
inline constexpr UINT UM_BALLOONCLICKED = 0x1412;
