// Helpers shared by the files of CFrameWnd (frame_wnd*.cpp): sizes of the
// window's floating parts and where the window may grow. Viewer thread only.
#pragma once

#include <windows.h>

#include <algorithm>

#include "UIlib.h"

namespace pictra {
namespace frame {

constexpr int kMenuWidth = 140;
constexpr int kMenuHeight = 148;
constexpr int kArrowSize = 56;
constexpr int kControlBarHeight = 60;

// The screen area a grown or full-window viewer may cover: the full-screen
// client size plus a caption, which on Windows is the work area; kept inside
// the work area where the system reports more (as Wine does).
inline RECT ScreenArea(HWND window) {
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  RECT work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor)) work = monitor.rcWork;
  const int width = std::min<int>(GetSystemMetrics(SM_CXFULLSCREEN), work.right - work.left);
  const int height =
      std::min<int>(GetSystemMetrics(SM_CYFULLSCREEN) + GetSystemMetrics(SM_CYCAPTION), work.bottom - work.top);
  return RECT{work.left, work.top, work.left + width, work.top + height};
}

inline bool IsActive(DuiLib::CControlUI* c) {
  return c && (c->GetInterface(DUI_CTR_BUTTON) || c->GetInterface(DUI_CTR_OPTION) ||
               c->GetInterface(DUI_CTR_SLIDER) || c->GetInterface(DUI_CTR_EDIT) ||
               c->GetInterface(DUI_CTR_RICHEDIT));
}

}  // namespace frame
}  // namespace pictra
