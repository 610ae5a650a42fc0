// Private window messages and timers of the viewer window.
#pragma once

#include <windows.h>

namespace pictra {

constexpr UINT UM_SHOWCURRENT = 0x807A;      // wParam 3, lParam 3: load the current entry
constexpr UINT UM_DOWNLOADDONE = 0x807B;     // wParam 1 fetched, 0 failed
constexpr UINT UM_UPDATEVIDEORECT = 0x807D;  // the picture control moved
// Runs a std::function<void()>* given in wParam on the viewer thread; sent by
// the exports so that window state is only ever touched on that thread.
constexpr UINT UM_RUNTASK = WM_APP + 0x100;
// Posted by a picture decode when the full-size pixels of a picture first
// shown reduced are ready.
constexpr UINT UM_FULLPICTURE = WM_APP + 0x101;

// Posted by the player library to its window.
constexpr UINT kPlayerMessage = 0x8001;
constexpr WPARAM kPlayerEndOfStream = 0x454E4420;

constexpr UINT_PTR kTimerShowCurrent = 3;
constexpr UINT_PTR kTimerVideoTime = 4;

}  // namespace pictra
