/*
 * Switches the window between full-window mode and its saved placement, and shows or hides the
 * control bar, title buttons, side arrows and in-window menu as the pointer moves. EnterFullWindow
 * stores the window rectangle in saved_rect_, and LeaveFullWindow moves the window back to it, so
 * leaving only makes sense after entering. ShowControlBar picks the picture or video bar from
 * video_ and lays it along the bottom of ViewSize(). OnClose stops the player, leaves full-window
 * mode, hides the window and reports through the close callback.
 */
#include "frame_wnd.h"

#include "frame_wnd_parts.h"
#include "util.h"

using namespace DuiLib;

namespace pictra {

using namespace frame;

/////////////////////////////////////////////////////////////////////////////
// Full-window mode, bars, menu

void CFrameWnd::EnterFullWindow() {
  ::GetWindowRect(m_hWnd, &saved_rect_);
  full_window_ = true;
  if (current_) current_->SetFullWindow(true);
  const RECT screen = ScreenArea(m_hWnd);
  ::SetWindowPos(m_hWnd, nullptr, screen.left, screen.top, screen.right - screen.left, screen.bottom - screen.top,
                 SWP_NOZORDER | SWP_FRAMECHANGED);
  Show(L"showmax", false);
  Show(L"fullscreen", false);
  Show(L"shownormal", true);
  Show(L"restore", true);
  // The bar is hidden first because ShowControlBar returns early while it is visible; hiding
  // forces it to be laid out again for the new window size.
  Show(L"controlbar", false);
  ShowControlBar();
}

void CFrameWnd::LeaveFullWindow() {
  // The window is restored from any minimised or maximised state before it is moved back to the
  // rectangle saved on entry.
  full_window_ = false;
  if (current_) current_->SetFullWindow(false);
  ::SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
  ::SetWindowPos(m_hWnd, nullptr, saved_rect_.left, saved_rect_.top, saved_rect_.right - saved_rect_.left,
                 saved_rect_.bottom - saved_rect_.top, SWP_NOZORDER | SWP_FRAMECHANGED);
  Show(L"fullscreen", true);
  Show(L"showmax", true);
  Show(L"restore", false);
  Show(L"shownormal", false);
  Show(L"controlbar", false);
  ShowControlBar();
}

void CFrameWnd::ShowControlBar() {
  CControlUI* bar = m_PaintManager.FindControl(L"controlbar");
  if (!bar || bar->IsVisible()) return;
  Show(L"piccontrolbar", !video_);
  Show(L"videocontrolbar", video_);
  const SIZE view = ViewSize();
  bar->SetPos(RECT{0, view.cy - kControlBarHeight, view.cx, view.cy});
  bar->SetVisible(true);
  // The logo images are set only on the first showing of the bar; a file missing from
  // library_folder_ leaves the skin's own image for that state.
  if (!logo_set_) {
    logo_set_ = true;
    if (auto* logo = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"quolla"))) {
      const std::wstring normal = library_folder_ + L"viewerlogo.png";
      const std::wstring hover = library_folder_ + L"viewerlogo_hover.png";
      if (FileExists(normal)) logo->SetNormalImage(normal.c_str());
      if (FileExists(hover)) {
        logo->SetHotImage(hover.c_str());
        logo->SetPushedImage(hover.c_str());
      }
      logo->SetVisible(true);
    }
  }
}

void CFrameWnd::HideControlBar() {
  CControlUI* bar = m_PaintManager.FindControl(L"controlbar");
  if (!bar || !bar->IsVisible()) return;
  bar->SetVisible(false);
  // A paused picture is not drawn again by the player: after the window
  // has painted where the bar was, the player puts the picture back.
  if (video_ && player_ && !playing_) {
    ::UpdateWindow(m_hWnd);
    MoveVideo();
  }
}

void CFrameWnd::OnMouseMoveOverWindow(POINT pt) {
  const SIZE view = ViewSize();
  // Inside the view the title buttons and bar appear; outside it the bar is hidden only while some
  // control shows an entry.
  if (pt.x < view.cx && pt.y < view.cy) {
    if (!IsShown(L"titlebtnshow")) Show(L"titlebtnshow", true);
    ShowControlBar();
  } else {
    Show(L"titlebtnshow", false);
    if (current_) HideControlBar();
  }
  CControlUI* prev = m_PaintManager.FindControl(L"prepic");
  CControlUI* next = m_PaintManager.FindControl(L"nextpic");
  // Arrows show within 200 px of the left edge or of the right edge of the view, placed 20 px in
  // from each edge and centred vertically; with a view 1000 wide, x = 850 shows them and x = 500
  // hides them.
  if (pt.x <= 200 || (pt.x > view.cx - 200 && pt.x < view.cx)) {
    const int top = (view.cy - kArrowSize) / 2;
    if (prev) {
      prev->SetPos(RECT{20, top, 20 + kArrowSize, top + kArrowSize});
      prev->SetVisible(true);
    }
    if (next) {
      next->SetPos(RECT{view.cx - 20 - kArrowSize, top, view.cx - 20, top + kArrowSize});
      next->SetVisible(true);
    }
  } else {
    if (prev) prev->SetVisible(false);
    if (next) next->SetVisible(false);
  }
}

void CFrameWnd::HideMenu() { Show(L"menubk", false); }

void CFrameWnd::OpenContextMenu(POINT pt) {
  CControlUI* menu = m_PaintManager.FindControl(L"menubk");
  if (!menu) return;
  // The menu offers full-window while the bar's "fullscreen" button is shown, and restore
  // otherwise.
  const bool full = IsShown(L"fullscreen");
  Show(L"menu_fullscreen", full);
  Show(L"menu_restore", !full);
  if (video_) {
    Show(L"menu_rotate", false);
    Show(L"menu_origin", false);
    // For video, the menu copies the visibility of the bar's mute, unmute, play and pause buttons,
    // so both offer the same action.
    Show(L"menu_mute", IsShown(L"mute"));
    Show(L"menu_unmute", IsShown(L"unmute"));
    Show(L"menu_play", IsShown(L"play"));
    Show(L"menu_pause", IsShown(L"pause"));
  } else {
    for (const wchar_t* name : {L"menu_mute", L"menu_unmute", L"menu_play", L"menu_pause"}) Show(name, false);
    Show(L"menu_rotate", true);
    Show(L"menu_origin", true);
  }
  CControlUI* origin = m_PaintManager.FindControl(L"origin");
  CControlUI* rotate = m_PaintManager.FindControl(L"rotate");
  Enable(L"menu_origin", !video_ && origin && origin->IsEnabled());
  Enable(L"menu_rotate", !video_ && rotate && rotate->IsEnabled());
  Show(L"menu_quolla", false);

  const SIZE view = ViewSize();
  // The menu flips to the left of the pointer near the right edge: with a view 800 wide, a click
  // at x = 700 gives 845 > 800, so left = 550; at x = 300 left = 305. The top flips upward by 158
  // px the same way near the bottom.
  const int left = view.cx < pt.x + 145 ? pt.x - 150 : pt.x + 5;
  const int top = view.cy < pt.y + kMenuHeight + 5 ? pt.y - 158 : pt.y + 5;
  menu->SetPos(RECT{left, top, left + kMenuWidth, top + kMenuHeight});
  menu->SetVisible(true);
  menu->SetFocus();
}

bool CFrameWnd::IsOnActiveControl(POINT pt) { return IsActive(m_PaintManager.FindControl(pt)); }

void CFrameWnd::OnClose() {
  ClosePlayer();
  duration_ = 0;
  video_width_ = video_height_ = 0;
  // Full-window mode is left before hiding, so the window reappears at its saved placement.
  if (full_window_) LeaveFullWindow();
  Show(L"piclayer", false);
  Show(L"gif", false);
  Show(L"controlbar", false);
  m_PaintManager.Invalidate();
  ::ShowWindow(m_hWnd, SW_HIDE);
  if (close_callback_) close_callback_(0);
}

}  // namespace pictra
