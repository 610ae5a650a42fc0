/*
 * Implements the viewer's floating picture controls. CControlUIEx paints a PictureSurface clipped
 * to its parent, sizes and places itself through the zoom helpers, and pans by moving itself in
 * view coordinates on mouse drags. While zooming or dragging it draws in quick mode, returning to
 * full quality when the settle timer fires 150 ms after the last change. CGifPictureUI paints
 * frames of a CGifImage advanced on its own timer instead; the two timers use distinct ids because
 * they arrive as the same control's timer events.
 */
#include "picture_control.h"

#include <cstdio>

#include "messages.h"
#include "zoom.h"

namespace DuiLib {

namespace {
constexpr UINT_PTR kSettleTimer = 2;  // the frame timer of the GIF control is 1
constexpr UINT kSettleDelayMs = 150;
}  // namespace

CControlUIEx::CControlUIEx() = default;

CControlUIEx::~CControlUIEx() = default;

LPCTSTR CControlUIEx::GetClass() const { return L"ControlUIEx"; }

LPVOID CControlUIEx::GetInterface(LPCTSTR pstrName) {
  if (wcscmp(pstrName, L"ControlEx") == 0) return this;
  return CControlUI::GetInterface(pstrName);
}

// Only a draggable control asks the kit for cursor events.
UINT CControlUIEx::GetControlFlags() const { return m_draggable ? UIFLAG_SETCURSOR : 0; }

void CControlUIEx::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_SETCURSOR:
      ::SetCursor(m_dragCursor ? m_dragCursor : ::LoadCursor(nullptr, IDC_ARROW));
      return;
    case UIEVENT_BUTTONDOWN:
      if (IsEnabled() && m_pan) Press(event.ptMouse);
      break;
    case UIEVENT_BUTTONUP:
      if (m_pan) m_dragging = false;
      break;
    case UIEVENT_MOUSEMOVE:
      if (m_pan) Drag(event.ptMouse);
      break;
    case UIEVENT_TIMER:
      // The settle timer is used once: it is killed, quick drawing ends and the control repaints
      // at full quality. Other timer ids go to the base handler.
      if (event.wParam == kSettleTimer) {
        if (m_pManager) m_pManager->KillTimer(this, kSettleTimer);
        m_quick = false;
        Invalidate();
        return;
      }
      break;
    default:
      break;
  }
  CControlUI::DoEvent(event);
}

void CControlUIEx::PaintBkImage(HDC hDC) {
  if (m_sBkImage.IsEmpty()) return;
  RECT clip = {};
  RECT visible = m_rcItem;
  // The painted area is the control's rectangle cut by the DC's clip box and by the parent, so a
  // picture larger than the view paints only what shows.
  if (::GetClipBox(hDC, &clip) > NULLREGION) ::IntersectRect(&visible, &visible, &clip);
  if (m_pParent) {
    const RECT& parent = m_pParent->GetPos();
    ::IntersectRect(&visible, &visible, &parent);
  }
  if (!::IsRectEmpty(&visible)) PaintPicture(hDC, visible);
}

void CControlUIEx::PaintPicture(HDC hDC, const RECT& visible) {
  if (m_picture) m_picture->Draw(hDC, m_rcItem, visible, m_quick);
}

void CControlUIEx::DrawQuicklyForNow() {
  if (!m_picture || !m_pManager) return;
  m_quick = true;
  // Restarting the timer on every call pushes full-quality drawing back until 150 ms after the
  // last zoom or drag step.
  m_pManager->KillTimer(this, kSettleTimer);
  m_pManager->SetTimer(this, kSettleTimer, kSettleDelayMs);
}

void CControlUIEx::SetPictureFile(const std::wstring& path) {
  // The test is against the stored path, so the same file is not read again; SetPicture stores the
  // path even when loading gave no picture.
  if (path == m_sBkImage.str()) return;
  SetPicture(path, pictra::PictureSurface::Load(path));
}

void CControlUIEx::SetPicture(const std::wstring& path, std::unique_ptr<pictra::PictureSurface> picture) {
  m_sBkImage = path.c_str();
  m_picture = std::move(picture);
  Invalidate();
}

void CControlUIEx::ClearPicture() {
  m_sBkImage.Empty();
  m_picture.reset();
  Invalidate();
}

POINT CControlUIEx::ViewOrigin() const {
  if (!m_pParent) return POINT{0, 0};
  const RECT& parent = m_pParent->GetPos();
  return POINT{parent.left, parent.top};
}

void CControlUIEx::SetViewSize(int width, int height) {
  m_viewWidth = width;
  m_viewHeight = height;
}

void CControlUIEx::SetImageSize(int width, int height) {
  m_imageWidth = width;
  m_imageHeight = height;
}

void CControlUIEx::SetCenter(float x, float y) {
  m_centerX = x;
  m_centerY = y;
}

void CControlUIEx::ApplyZoom(bool video) {
  const RECT before = m_rcItem;
  // The zoom is normalised first, so m_zoom afterwards holds the value actually used.
  m_zoom = pictra::NormalizeZoom(m_zoom, video);
  pictra::ZoomGeometry g;
  g.view_width = m_viewWidth;
  g.view_height = m_viewHeight;
  g.image_width = m_imageWidth;
  g.image_height = m_imageHeight;
  g.center_x = m_centerX;
  g.center_y = m_centerY;
  g.zoom = m_zoom;
  RECT window = {0, 0, m_viewWidth, m_viewHeight};
  // Window size comes from the owner's client area; without an owner the view size is used.
  if (m_owner) ::GetClientRect(m_owner, &window);
  g.window_width = window.right - window.left;
  g.window_height = window.bottom - window.top;
  RECT r = pictra::PlaceZoomed(g, video);
  POINT origin = ViewOrigin();
  ::OffsetRect(&r, origin.x, origin.y);
  // A picture already on screen changes size: draw the steps quickly.
  if (!::IsRectEmpty(&before) && !::EqualRect(&before, &r)) DrawQuicklyForNow();
  SetPos(r);
  // Posting UM_UPDATEVIDEORECT lets the window follow the control's new position.
  if (m_owner) ::PostMessageW(m_owner, pictra::UM_UPDATEVIDEORECT, 0, 0);
  NeedParentUpdate();
}

bool CControlUIEx::IsWindowDrag(POINT pt) const {
  // Outside the control, when hidden or with panning off, a press drags the window; inside, only
  // when the view is at least as large as the picture both ways.
  if (!m_pan || !IsVisible() || !::PtInRect(&m_rcItem, pt)) return true;
  return m_viewWidth >= GetWidth() && m_viewHeight >= GetHeight();
}

void CControlUIEx::Press(POINT pt) {
  const int width = GetWidth(), height = GetHeight();
  // Unlike IsWindowDrag, this hands the press to the window only when both picture sides are
  // strictly smaller than the view.
  if (width < m_viewWidth && height < m_viewHeight) {
    // Nothing to pan: the press moves the whole window.
    m_dragging = false;
    if (m_owner) {
      POINT screen = pt;
      ::ClientToScreen(m_owner, &screen);
      ::ReleaseCapture();
      ::PostMessageW(m_owner, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
    }
    return;
  }
  m_lastMove = ::GetTickCount();
  // Measured in the view, the coordinates of the control's "pos" attribute.
  POINT origin = ViewOrigin();
  // The start rectangle is kept relative to the view so moves can be written back as the pos
  // attribute.
  m_dragStart = m_rcItem;
  ::OffsetRect(&m_dragStart, -origin.x, -origin.y);
  m_pressPoint = pt;
  m_pressWidth = width;
  m_pressHeight = height;
  m_dragging = true;
}

void CControlUIEx::Drag(POINT pt) {
  const DWORD now = ::GetTickCount();
  // Unsigned subtraction keeps the 40 ms limit working across a tick-count wrap.
  if (now - m_lastMove < 40) return;  // at most one move every 40 ms
  m_lastMove = now;
  if (!m_dragging || (pt.x == m_pressPoint.x && pt.y == m_pressPoint.y)) return;

  // Each move is computed from the press point and the start rectangle, not added to the previous
  // move.
  POINT offset = pictra::DragOffset(m_viewWidth, m_viewHeight, m_dragStart, m_pressPoint, pt);
  if (offset.x == 0 && offset.y == 0) return;
  RECT moved = m_dragStart;
  ::OffsetRect(&moved, offset.x, offset.y);
  // With a positive zoom the stored centre follows the move, so a later ApplyZoom keeps the panned
  // place.
  if (m_zoom > 0) {
    m_centerX = pictra::CenterAfterMove(m_viewWidth, m_imageWidth, m_zoom, moved.left);
    m_centerY = pictra::CenterAfterMove(m_viewHeight, m_imageHeight, m_zoom, moved.top);
  }
  wchar_t pos[64];
  swprintf(pos, 64, L"%d,%d,%d,%d", static_cast<int>(moved.left), static_cast<int>(moved.top),
           static_cast<int>(moved.right), static_cast<int>(moved.bottom));
  DrawQuicklyForNow();
  SetAttribute(L"pos", pos);
  NeedParentUpdate();
  // The new position is also written to the debugger output.
  wcscat(pos, L"\n");
  ::OutputDebugStringW(pos);
}

CPictureLayout::~CPictureLayout() = default;

LPCTSTR CPictureLayout::GetClass() const { return L"PictureLayout"; }

namespace {
constexpr UINT_PTR kFrameTimer = 1;
}

CGifPictureUI::CGifPictureUI() = default;

// The frame timer is killed so it cannot fire for a destroyed control.
CGifPictureUI::~CGifPictureUI() {
  if (m_pManager) m_pManager->KillTimer(this, kFrameTimer);
}

LPCTSTR CGifPictureUI::GetClass() const { return L"GifPictureUI"; }

void CGifPictureUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (wcscmp(pstrName, L"autoplay") == 0) {
    m_autoPlay = ParseBool(pstrValue);
  } else if (wcscmp(pstrName, L"autosize") == 0) {
    // The window sizes the control by the zoom.
  } else {
    CControlUIEx::SetAttribute(pstrName, pstrValue);
  }
}

bool CGifPictureUI::LoadGif(const std::wstring& path) {
  StopGif();
  // StopGif has already stopped any running animation before the load is tried.
  if (!m_gif.LoadFromFile(path.c_str())) {
    m_sBkImage.Empty();
    m_path.clear();
    Invalidate();
    return false;
  }
  m_path = path;
  m_sBkImage = path.c_str();
  m_frame = 0;
  if (m_autoPlay) PlayGif();
  Invalidate();
  return true;
}

void CGifPictureUI::PlayGif() {
  // A GIF with fewer than two frames is drawn but never timed.
  if (!m_gif.IsLoaded() || m_gif.GetFrameCount() < 2) return;
  m_playing = true;
  ScheduleFrame();
}

void CGifPictureUI::StopGif() {
  m_playing = false;
  if (m_pManager) m_pManager->KillTimer(this, kFrameTimer);
}

void CGifPictureUI::ScheduleFrame() {
  if (!m_pManager || !m_playing) return;
  m_pManager->KillTimer(this, kFrameTimer);
  // Each frame's own delay times the next step, and the timer is re-armed after every frame.
  m_pManager->SetTimer(this, kFrameTimer, m_gif.GetFrameDelay(m_frame));
}

void CGifPictureUI::SetVisible(bool bVisible) {
  CControlUIEx::SetVisible(bVisible);
  // Hiding stops the animation; showing again does not restart it.
  if (!bVisible) StopGif();
}

void CGifPictureUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_TIMER && event.wParam == kFrameTimer) {
    if (m_playing && m_gif.GetFrameCount() > 0) {
      // Frames wrap to 0 after the last: with 3 frames the order is 0, 1, 2, 0.
      m_frame = (m_frame + 1) % m_gif.GetFrameCount();
      Invalidate();
      ScheduleFrame();
    }
    // Frame timer events are consumed here even when stopped and never reach the base handler.
    return;
  }
  CControlUIEx::DoEvent(event);
}

void CGifPictureUI::PaintPicture(HDC hDC, const RECT& visible) {
  if (!m_gif.IsLoaded()) return;
  CRenderClip clip;
  // The clip keeps drawing inside the visible part while the frame is drawn over the whole control
  // rectangle.
  CRenderClip::GenerateClip(hDC, visible, clip);
  m_gif.Draw(hDC, m_rcItem, m_frame);
}

}  // namespace DuiLib
