/*
 * Draws a soft drop shadow behind a top-level window, using a separate layered popup that lets
 * clicks through and sits just below the window in the z-order. The setters only store parameters
 * and set m_bUpdate, so nothing changes on screen until the next Update. Create makes the popup
 * once the shadow is shown, its size is positive and the desktop composes windows. Update hides
 * the popup, or renders a 32-bit premultiplied bitmap (a skin image or a computed ramp), pushes it
 * with UpdateLayeredWindow and moves the popup under the window. When the window's move, show,
 * size and destroy messages are passed to OnParentMessage, the shadow follows the window and is
 * destroyed with it.
 */
#include "UIShadow.h"

#include <dwmapi.h>

#include <algorithm>
#include <cmath>

#include "UIControl.h"
#include "UIInternal.h"
#include "UIRender.h"

namespace DuiLib {

namespace {

const wchar_t kShadowClass[] = L"TalvoKitShadow";

// The result is kept in a function-local static once registration succeeds. A class that is
// already registered also counts as success. After a failure, done stays false and the next call
// tries again. DefWindowProcW is enough because the popup is only drawn through
// UpdateLayeredWindow and handles no messages of its own.
bool RegisterShadowClass() {
  static bool done = false;
  if (done) return true;
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = ::DefWindowProcW;
  wc.hInstance = CPaintManagerUI::GetInstance();
  wc.lpszClassName = kShadowClass;
  wc.hCursor = ::LoadCursor(NULL, IDC_ARROW);
  done = ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  return done;
}

// A soft shadow is a window of half-transparent pixels: it needs a desktop
// that composes windows. Without one (Wine on a bare X server) it would show
// as a dark frame, so the window goes without.
bool DesktopComposes() {
  // -1 means the desktop has not been asked yet. The state is queried and logged once per process,
  // so a later change in composition is not seen.
  static int composes = -1;
  if (composes < 0) {
    BOOL enabled = FALSE;
    composes = (SUCCEEDED(::DwmIsCompositionEnabled(&enabled)) && enabled) ? 1 : 0;
    if (!composes) kit::Log(L"the desktop does not compose windows: no window shadows");
  }
  return composes == 1;
}

}  // namespace

// A size of 0 keeps Create from making any window until SetSize gives a positive value. m_bUpdate
// starts true so that the first Update draws the bitmap.
CShadowUI::CShadowUI()
    : m_pManager(nullptr),
      m_hWnd(NULL),
      m_bIsShowShadow(false),
      m_bIsDisableShadow(false),
      m_bUpdate(true),
      m_nSize(0),
      m_nxOffset(0),
      m_nyOffset(0),
      m_nDarkness(150),
      m_nSharpness(5),
      m_Color(RGB(0, 0, 0)),
      m_rcShadowCorner{0, 0, 0, 0},
      m_szLast{0, 0} {}

// The IsWindow check covers a handle that was destroyed elsewhere. OnParentMessage clears m_hWnd
// when the window is destroyed, so this only runs for a popup that still exists.
CShadowUI::~CShadowUI() {
  if (m_hWnd && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
}

// The flag is set before Create because Create returns early while it is false. With no paint
// manager yet, only the flag is kept, and a later Create applies it.
void CShadowUI::ShowShadow(bool bShow) {
  m_bIsShowShadow = bShow;
  if (!m_pManager) return;
  if (bShow) {
    if (!m_hWnd) Create(m_pManager);
    m_bUpdate = true;
    Update(m_pManager->GetPaintWindow());
  } else {
    Hide();
  }
}

// Disabling is kept apart from showing. Update draws only when the shadow is both shown and not
// disabled, so re-enabling brings back a shown shadow without touching the show flag.
void CShadowUI::DisableShadow(bool bDisable) {
  m_bIsDisableShadow = bDisable;
  if (!m_pManager) return;
  if (bDisable) Hide();
  else Update(m_pManager->GetPaintWindow());
}

bool CShadowUI::SetSize(int NewSize) {
  // Sizes from 0 to 35 pixels are accepted; a rejected value leaves the old size in place.
  if (NewSize < 0 || NewSize > 35) return false;
  m_nSize = NewSize;
  m_bUpdate = true;
  return true;
}

bool CShadowUI::SetSharpness(unsigned int NewSharpness) {
  // Only 0 to 20 is accepted, so narrowing to unsigned char keeps the value.
  if (NewSharpness > 20) return false;
  m_nSharpness = static_cast<unsigned char>(NewSharpness);
  m_bUpdate = true;
  return true;
}

bool CShadowUI::SetDarkness(unsigned int NewDarkness) {
  // Darkness scales the alpha of the computed ramp. With the default of 150, the pixel next to the
  // window edge gets about 123.
  if (NewDarkness > 255) return false;
  m_nDarkness = static_cast<unsigned char>(NewDarkness);
  m_bUpdate = true;
  return true;
}

bool CShadowUI::SetPosition(int NewXOffset, int NewYOffset) {
  m_nxOffset = NewXOffset;
  m_nyOffset = NewYOffset;
  m_bUpdate = true;
  return true;
}

bool CShadowUI::SetColor(COLORREF NewColor) {
  m_Color = NewColor;
  m_bUpdate = true;
  return true;
}

bool CShadowUI::SetImage(LPCTSTR szImage) {
  m_sShadowImage = szImage;
  m_bUpdate = true;
  return true;
}

bool CShadowUI::SetShadowCorner(RECT rcCorner) {
  m_rcShadowCorner = rcCorner;
  m_bUpdate = true;
  return true;
}

// Copies the drawing settings, but not m_bIsDisableShadow or the popup itself. ShowShadow on the
// target then creates or redraws its popup, provided the target already has a manager.
bool CShadowUI::CopyShadow(CShadowUI* pShadow) {
  if (pShadow == nullptr) return false;
  pShadow->m_nSize = m_nSize;
  pShadow->m_nxOffset = m_nxOffset;
  pShadow->m_nyOffset = m_nyOffset;
  pShadow->m_nDarkness = m_nDarkness;
  pShadow->m_nSharpness = m_nSharpness;
  pShadow->m_Color = m_Color;
  pShadow->m_sShadowImage = m_sShadowImage;
  pShadow->m_rcShadowCorner = m_rcShadowCorner;
  pShadow->ShowShadow(m_bIsShowShadow);
  return true;
}

void CShadowUI::Create(CPaintManagerUI* pPaintManager) {
  m_pManager = pPaintManager;
  // The manager is recorded even on an early return, so that a later ShowShadow(true) can create
  // the popup.
  if (!m_bIsShowShadow || m_hWnd || m_nSize <= 0 || !pPaintManager || !DesktopComposes()) return;
  HWND parent = pPaintManager->GetPaintWindow();
  if (!parent || !RegisterShadowClass()) return;
  // Not owned by the window (an owned window would lie above it): it sits
  // right below the window in the z-order instead, and lets clicks through.
  HWND owner = ::GetWindow(parent, GW_OWNER);
  // The layered style gives per-pixel alpha. No-activate and tool-window keep the popup from
  // taking focus or a taskbar button. A topmost window passes on its topmost style so that the
  // shadow can stay directly beneath it.
  DWORD ex = WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW;
  if (::GetWindowLongW(parent, GWL_EXSTYLE) & WS_EX_TOPMOST) ex |= WS_EX_TOPMOST;
  // Zero size and position are fine here, because UpdateLayeredWindow in Update sets both.
  m_hWnd = ::CreateWindowExW(ex, kShadowClass, NULL, WS_POPUP, 0, 0, 0, 0, owner, NULL,
                             CPaintManagerUI::GetInstance(), NULL);
  m_bUpdate = true;
  // A hidden window gets its shadow later, when WM_SHOWWINDOW reaches OnParentMessage.
  if (::IsWindowVisible(parent)) Update(parent);
}

void CShadowUI::Hide() {
  if (m_hWnd && ::IsWindowVisible(m_hWnd)) ::ShowWindow(m_hWnd, SW_HIDE);
}

// Moves the popup to the offset position, inserted after hParent (just below it in the z-order),
// without resizing or redrawing it.
void CShadowUI::Place(HWND hParent) {
  RECT rc = {};
  ::GetWindowRect(hParent, &rc);
  ::SetWindowPos(m_hWnd, hParent, rc.left + m_nxOffset - m_nSize, rc.top + m_nyOffset - m_nSize, 0, 0,
                 SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

void CShadowUI::Update(HWND hParent) {
  if (!m_hWnd || !hParent) return;
  // A minimised or maximised window has no free edge to shadow, so the popup is hidden instead.
  if (!m_bIsShowShadow || m_bIsDisableShadow || !::IsWindowVisible(hParent) || ::IsIconic(hParent) ||
      ::IsZoomed(hParent)) {
    Hide();
    return;
  }
  RECT rcParent = {};
  ::GetWindowRect(hParent, &rcParent);
  // Example: a 400x300 window at (100,100) with size 10 and offset (0,3) gives a 420x320 bitmap
  // placed at (90,93).
  int w = rcParent.right - rcParent.left + m_nSize * 2;
  int h = rcParent.bottom - rcParent.top + m_nSize * 2;
  // A window of zero or negative width or height leaves the popup as it is.
  if (w <= m_nSize * 2 || h <= m_nSize * 2) return;
  POINT ptDst = {rcParent.left + m_nxOffset - m_nSize, rcParent.top + m_nyOffset - m_nSize};
  // The bitmap is rebuilt only when a setting changed or the size differs from the last one drawn;
  // a plain move skips to SetWindowPos.
  if (m_bUpdate || w != m_szLast.cx || h != m_szLast.cy) {
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = w;
    // The negative height makes the DIB top-down, so px[y * w + x] counts rows from the top.
    bmi.bmiHeader.biHeight = -h;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC memDC = ::CreateCompatibleDC(NULL);
    HBITMAP bmp = ::CreateDIBSection(memDC, &bmi, DIB_RGB_COLORS, &bits, NULL, 0);
    if (!bmp) {
      ::DeleteDC(memDC);
      return;
    }
    HGDIOBJ old = ::SelectObject(memDC, bmp);
    // Zeroed pixels are fully transparent. In the ramp case the whole inner rectangle stays this
    // way.
    memset(bits, 0, static_cast<size_t>(w) * h * 4);
    RECT rc = {0, 0, w, h};
    const TImageInfo* img = m_sShadowImage.IsEmpty() ? nullptr : kit::ImageCacheGet(m_sShadowImage.str());
    if (img != nullptr) {
      RECT src = {0, 0, img->nX, img->nY};
      CRenderEngine::DrawImage(memDC, img->hBitmap, rc, rc, src, m_rcShadowCorner, true, 255, true);
    } else {
      // A soft ramp of the colour, darkest at the window's edge.
      auto* px = static_cast<DWORD*>(bits);
      int edge = m_nSize;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          // dx and dy are how far a pixel lies outside the inner rectangle; both are 0 inside it.
          // With size 10, x = 9 gives dx = 1 and x = 0 gives dx = 10.
          int dx = std::max({edge - x, x - (w - 1 - edge), 0});
          int dy = std::max({edge - y, y - (h - 1 - edge), 0});
          if (dx == 0 && dy == 0) continue;
          // Dividing by edge + 1 keeps every border pixel below 1. With size 10 and darkness 150:
          // dx = 1 gives d = 0.09, t = 0.91 and alpha 123; dx = 10 gives alpha 1. A corner pixel
          // with dx = dy = 10 gives d = 1.29 and stays clear, which rounds the corners.
          double d = std::sqrt(static_cast<double>(dx * dx + dy * dy)) / (edge + 1);
          if (d >= 1.0) continue;
          double t = 1.0 - d;
          BYTE a = static_cast<BYTE>(m_nDarkness * t * t);
          // The colour is premultiplied by alpha, which UpdateLayeredWindow expects with
          // AC_SRC_ALPHA.
          BYTE r = static_cast<BYTE>(GetRValue(m_Color) * a / 255);
          BYTE g = static_cast<BYTE>(GetGValue(m_Color) * a / 255);
          BYTE b = static_cast<BYTE>(GetBValue(m_Color) * a / 255);
          px[y * w + x] = (static_cast<DWORD>(a) << 24) | (r << 16) | (g << 8) | b;
        }
      }
    }
    SIZE size = {w, h};
    POINT ptSrc = {0, 0};
    // A constant alpha of 255 lets the per-pixel alpha alone decide how see-through each pixel is.
    BLENDFUNCTION bf = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ::UpdateLayeredWindow(m_hWnd, NULL, &ptDst, &size, memDC, &ptSrc, 0, &bf, ULW_ALPHA);
    ::SelectObject(memDC, old);
    ::DeleteObject(bmp);
    ::DeleteDC(memDC);
    m_szLast = size;
    m_bUpdate = false;
  }
  ::SetWindowPos(m_hWnd, hParent, ptDst.x, ptDst.y, 0, 0,
                 SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER | SWP_SHOWWINDOW);
}

// Reacts to the parent window's messages, so the shadow follows the window's moves, visibility and
// destruction.
void CShadowUI::OnParentMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (!m_hWnd || !m_pManager) return;
  HWND parent = m_pManager->GetPaintWindow();
  switch (uMsg) {
    case WM_WINDOWPOSCHANGED: {
      auto* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
      if (wp->flags & SWP_HIDEWINDOW) {
        Hide();
      } else if ((wp->flags & (SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_FRAMECHANGED)) !=
                     (SWP_NOMOVE | SWP_NOSIZE) ||
                 (wp->flags & SWP_NOZORDER) == 0) {
        // This update is skipped only for notices that neither moved, resized, showed nor reframed
        // the window and left its z-order alone. For example, NOMOVE|NOSIZE|NOZORDER|NOACTIVATE
        // masks to NOMOVE|NOSIZE, so nothing happens.
        Update(parent);
      }
      break;
    }
    case WM_SHOWWINDOW:
      if (wParam) Update(parent);
      else Hide();
      break;
    case WM_SIZE:
      // Minimising or maximising hides the shadow; any other resize redraws it at the new size.
      if (wParam == SIZE_MINIMIZED || wParam == SIZE_MAXIMIZED) Hide();
      else Update(parent);
      break;
    case WM_DESTROY:
      // The popup is not owned by the window, so it is destroyed here. Clearing the handle makes
      // later Update calls and the destructor do nothing.
      if (::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
      m_hWnd = NULL;
      break;
    default:
      break;
  }
}

}  // namespace DuiLib
