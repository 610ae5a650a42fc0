/*
 * Base for frameless skinned windows. On WM_CREATE it strips the caption, finds the skin
 * resources, builds the control tree from the layout with CDialogBuilder and attaches it to the
 * paint manager. HandleMessage routes each message to a virtual handler. Whatever a handler leaves
 * unhandled goes on to HandleCustomMessage, then to the paint manager, then to CWindowWnd's
 * default. The non-client handlers make the whole window client area, while hit testing supplies
 * the sizing borders and a caption that drags the window. Clicks on controls named closebtn,
 * minbtn, maxbtn and restorebtn become window commands.
 */
#include "WinImplBase.h"

#include <windowsx.h>

#include <algorithm>

#include "UIControl.h"
#include "UIDlgBuilder.h"
#include "UIInternal.h"

namespace DuiLib {

// Undoes the registrations made in OnCreate, so that the paint manager stops calling into this
// object once the window is gone.
void WindowImplBase::OnFinalMessage(HWND /*hWnd*/) {
  m_PaintManager.RemovePreMessageFilter(this);
  m_PaintManager.RemoveNotifier(this);
  m_PaintManager.ReapObjects(m_PaintManager.GetRoot());
}

void WindowImplBase::Notify(TNotifyUI& msg) { CNotifyPump::NotifyPump(msg); }

// Returns true only for click notifications, after OnClick has dealt with them; every other type
// reports false.
bool WindowImplBase::LoopDispatch(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK) {
    OnClick(msg);
    return true;
  }
  return false;
}

// SendMessage runs the system command synchronously through OnSysCommand, which also swaps the
// maximise and restore buttons.
void WindowImplBase::OnClick(TNotifyUI& msg) {
  if (msg.pSender == nullptr) return;
  CDuiString name = msg.pSender->GetName();
  if (name == L"closebtn") {
    Close();
  } else if (name == L"minbtn") {
    SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (name == L"maxbtn") {
    SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  } else if (name == L"restorebtn") {
    SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
  }
}

// Defaults for subclasses to override. Skins are read from files, with no resource id, archive
// name or custom controls. CS_DBLCLKS makes the window receive double-click messages.
UILIB_RESOURCETYPE WindowImplBase::GetResourceType() const { return UILIB_FILE; }
LPCTSTR WindowImplBase::GetResourceID() const { return L""; }
CDuiString WindowImplBase::GetZIPFileName() const { return CDuiString(); }
CControlUI* WindowImplBase::CreateControl(LPCTSTR /*pstrClass*/) { return nullptr; }
LPCTSTR WindowImplBase::QueryControlText(LPCTSTR /*lpstrId*/, LPCTSTR /*lpstrType*/) { return nullptr; }
UINT WindowImplBase::GetClassStyle() const { return CS_DBLCLKS; }
// FALSE means the key was not handled, so Enter and Escape go on to normal processing.
LRESULT WindowImplBase::ResponseDefaultKeyEvent(WPARAM /*wParam*/) { return FALSE; }

// Runs as the pre-message filter added in OnCreate. Enter and Escape key presses are offered to
// ResponseDefaultKeyEvent, and any nonzero result marks them handled.
LRESULT WindowImplBase::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM /*lParam*/, bool& bHandled) {
  if (uMsg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
    LRESULT lRes = ResponseDefaultKeyEvent(wParam);
    bHandled = lRes != FALSE;
    return lRes;
  }
  return FALSE;
}

LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  // Leaving bHandled FALSE passes WM_CLOSE on along the HandleMessage chain to default processing.
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

// Handled here without default processing, so the system draws no frame when activation changes.
// While minimised, the message goes on to the default handler. Returning TRUE when deactivating
// (wParam 0) lets the deactivation go ahead.
LRESULT WindowImplBase::OnNcActivate(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  if (::IsIconic(m_hWnd)) bHandled = FALSE;
  return (wParam == 0) ? TRUE : FALSE;
}

LRESULT WindowImplBase::OnNcCalcSize(UINT, WPARAM wParam, LPARAM lParam, BOOL& /*bHandled*/) {
  // No system frame: the client area is the whole window. A maximised
  // window with a sizing border overhangs the monitor; keep the client area
  // on the work area then.
  LPRECT pRect = wParam ? &reinterpret_cast<LPNCCALCSIZE_PARAMS>(lParam)->rgrc[0]
                        : reinterpret_cast<LPRECT>(lParam);
  // Returning 0 with the rectangle unchanged makes the whole window the client area. When
  // maximised, a rectangle of (-8,-8,1928,1088) on a work area of (0,0,1920,1040) is clamped to
  // (0,0,1920,1040).
  if (::IsZoomed(m_hWnd)) {
    MONITORINFO mi = {};
    mi.cbSize = sizeof(mi);
    if (::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &mi)) {
      pRect->left = std::max<LONG>(pRect->left, mi.rcWork.left);
      pRect->top = std::max<LONG>(pRect->top, mi.rcWork.top);
      pRect->right = std::min<LONG>(pRect->right, mi.rcWork.right);
      pRect->bottom = std::min<LONG>(pRect->bottom, mi.rcWork.bottom);
    }
  }
  return 0;
}

// Claims the message and paints nothing, so no system frame is drawn.
LRESULT WindowImplBase::OnNcPaint(UINT, WPARAM, LPARAM, BOOL& /*bHandled*/) { return 0; }

// Controls of these kinds take mouse input, so the caption area above them must stay client area
// instead of dragging the window.
static bool IsActiveControl(CControlUI* c) {
  return c->GetInterface(DUI_CTR_BUTTON) != nullptr || c->GetInterface(DUI_CTR_OPTION) != nullptr ||
         c->GetInterface(DUI_CTR_SLIDER) != nullptr || c->GetInterface(DUI_CTR_EDIT) != nullptr ||
         c->GetInterface(DUI_CTR_RICHEDIT) != nullptr || c->GetInterface(DUI_CTR_LIST) != nullptr ||
         c->GetInterface(L"ListItem") != nullptr;
}

// lParam is in screen coordinates and is converted to client coordinates. In a 400x300 client area
// with a 4-pixel size box, (2,2) gives HTTOPLEFT, (200,2) gives HTTOP and (398,150) gives HTRIGHT.
// A maximised window skips the borders.
LRESULT WindowImplBase::OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL& /*bHandled*/) {
  POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ::ScreenToClient(m_hWnd, &pt);
  RECT rcClient = {};
  ::GetClientRect(m_hWnd, &rcClient);
  if (!::IsZoomed(m_hWnd)) {
    RECT box = m_PaintManager.GetSizeBox();
    bool top = pt.y < rcClient.top + box.top;
    bool bottom = pt.y >= rcClient.bottom - box.bottom;
    bool left = pt.x < rcClient.left + box.left;
    bool right = pt.x >= rcClient.right - box.right;
    if (top) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
    if (bottom) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
  }
  RECT cap = m_PaintManager.GetCaptionRect();
  // cap.left and cap.right are insets from the sides, and cap.bottom is the caption height from
  // the top. Inside that band, empty space or passive controls give HTCAPTION, which lets the
  // system drag the window.
  if (pt.x >= rcClient.left + cap.left && pt.x < rcClient.right - cap.right && pt.y >= rcClient.top + cap.top &&
      pt.y < rcClient.top + cap.bottom) {
    CControlUI* pControl = m_PaintManager.FindControl(pt);
    if (pControl == nullptr || !IsActiveControl(pControl)) return HTCAPTION;
  }
  return HTCLIENT;
}

// ptMaxPosition is relative to the monitor's origin, so the work area is offset first. A second
// monitor at (1920,0,3840,1080) with work area (1920,0,3840,1040) gives position (0,0) and size
// 1920x1040. Skin limits apply only when positive, so a value of 0 keeps the system's default.
// bHandled FALSE lets the message continue after these writes.
LRESULT WindowImplBase::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
  LPMINMAXINFO mmi = reinterpret_cast<LPMINMAXINFO>(lParam);
  MONITORINFO mi = {};
  mi.cbSize = sizeof(mi);
  if (::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &mi)) {
    // Maximised: exactly the work area (the taskbar stays visible).
    RECT work = mi.rcWork;
    ::OffsetRect(&work, -mi.rcMonitor.left, -mi.rcMonitor.top);
    mmi->ptMaxPosition.x = work.left;
    mmi->ptMaxPosition.y = work.top;
    mmi->ptMaxSize.x = work.right - work.left;
    mmi->ptMaxSize.y = work.bottom - work.top;
  }
  SIZE minInfo = m_PaintManager.GetMinInfo();
  if (minInfo.cx > 0) mmi->ptMinTrackSize.x = minInfo.cx;
  if (minInfo.cy > 0) mmi->ptMinTrackSize.y = minInfo.cy;
  SIZE maxInfo = m_PaintManager.GetMaxInfo();
  if (maxInfo.cx > 0) mmi->ptMaxTrackSize.x = maxInfo.cx;
  if (maxInfo.cy > 0) mmi->ptMaxTrackSize.y = maxInfo.cy;
  bHandled = FALSE;
  return 0;
}

// Each handler generated here only marks its message unhandled, so the message reaches the later
// stages unless a subclass overrides the handler.
#define DEFAULT_HANDLER(name)                                        \
  LRESULT WindowImplBase::name(UINT, WPARAM, LPARAM, BOOL& bHandled) { \
    bHandled = FALSE;                                                \
    return 0;                                                        \
  }
DEFAULT_HANDLER(OnMouseWheel)
DEFAULT_HANDLER(OnMouseHover)
DEFAULT_HANDLER(OnSize)
DEFAULT_HANDLER(OnChar)
DEFAULT_HANDLER(OnKeyDown)
DEFAULT_HANDLER(OnKillFocus)
DEFAULT_HANDLER(OnSetFocus)
DEFAULT_HANDLER(OnLButtonDown)
DEFAULT_HANDLER(OnLButtonUp)
DEFAULT_HANDLER(OnMouseMove)
#undef DEFAULT_HANDLER

LRESULT WindowImplBase::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // The system uses the low four bits of wParam, so they are masked off. Close goes through
  // WM_CLOSE, so that OnClose and the close handling run rather than the default handler alone.
  if ((wParam & 0xFFF0) == SC_CLOSE) {
    bHandled = TRUE;
    SendMessage(WM_CLOSE);
    return 0;
  }
  // The zoom state is compared before and after default handling. Going from normal to maximised
  // hides maxbtn and shows restorebtn; going the other way does the reverse. This only happens
  // when both buttons exist.
  BOOL zoomed = ::IsZoomed(m_hWnd);
  LRESULT lRes = CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  if (::IsZoomed(m_hWnd) != zoomed) {
    CControlUI* maxBtn = m_PaintManager.FindControl(L"maxbtn");
    CControlUI* restoreBtn = m_PaintManager.FindControl(L"restorebtn");
    if (maxBtn && restoreBtn) {
      maxBtn->SetVisible(zoomed != FALSE);
      restoreBtn->SetVisible(zoomed == FALSE);
    }
  }
  return lRes;
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, BOOL& /*bHandled*/) {
  // Without WS_CAPTION there is no title bar. SWP_FRAMECHANGED makes the system send WM_NCCALCSIZE
  // again, so OnNcCalcSize applies at once.
  LONG style = ::GetWindowLongW(m_hWnd, GWL_STYLE);
  style &= ~WS_CAPTION;
  ::SetWindowLongW(m_hWnd, GWL_STYLE, style | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  RECT rcClient = {};
  ::GetClientRect(m_hWnd, &rcClient);
  ::SetWindowPos(m_hWnd, NULL, rcClient.left, rcClient.top, rcClient.right - rcClient.left,
                 rcClient.bottom - rcClient.top, SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);

  // Init must come before the filter and the tree, because both use the window handle.
  m_PaintManager.Init(m_hWnd);
  m_PaintManager.AddPreMessageFilter(this);

  CDuiString skinFolder = GetSkinFolder();
  switch (GetResourceType()) {
    case UILIB_ZIPRESOURCE:
      // An archive applies to the whole process, so it is loaded only when none is loaded yet.
      if (!CPaintManagerUI::HasResourceZip()) {
        if (CPaintManagerUI::SetResourceZip(CPaintManagerUI::GetResourceDll(), GetResourceID())) {
          CPaintManagerUI::SetResourceType(UILIB_ZIPRESOURCE);
        } else {
          // An id made with MAKEINTRESOURCE is not a string, so it is logged as a number instead
          // of being printed.
          kit::Log(L"skin resource ZIPRES %ls missing", IS_INTRESOURCE(GetResourceID()) ? L"(number)" : GetResourceID());
        }
      }
      break;
    case UILIB_ZIP:
      if (!CPaintManagerUI::HasResourceZip()) {
        CPaintManagerUI::SetResourcePath(CPaintManagerUI::GetInstancePath() + skinFolder);
        CPaintManagerUI::SetResourceZip(GetZIPFileName(), true);
      }
      break;
    default:
      // A resource path set earlier is kept; the instance path plus the skin folder is only a
      // fallback.
      if (!CPaintManagerUI::HasResourceZip() && CPaintManagerUI::GetResourcePath().IsEmpty())
        CPaintManagerUI::SetResourcePath(CPaintManagerUI::GetInstancePath() + skinFolder);
      break;
  }

  CDialogBuilder builder;
  CControlUI* pRoot = builder.Create(GetSkinFile().GetData(), nullptr, this, &m_PaintManager);
  if (pRoot == nullptr) {
    // No layout, no window: creation fails and the caller sees a NULL handle.
    kit::Log(L"window %ls not created: %ls", GetWindowClassName(), builder.GetLastErrorMessage());
    // Returning -1 from WM_CREATE makes window creation fail.
    return -1;
  }
  // InitWindow runs after the tree is attached and the notifier is added, so subclasses can find
  // controls and receive their notifications.
  m_PaintManager.AttachDialog(pRoot);
  m_PaintManager.AddNotifier(this);
  InitWindow();
  return 0;
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  LRESULT lRes = 0;
  // bHandled starts as TRUE, so handlers that never touch it, such as OnNcCalcSize, OnNcHitTest
  // and OnNcPaint, count as handled and return their result directly.
  BOOL bHandled = TRUE;
  switch (uMsg) {
    case WM_CREATE: lRes = OnCreate(uMsg, wParam, lParam, bHandled); break;
    case WM_CLOSE: lRes = OnClose(uMsg, wParam, lParam, bHandled); break;
    case WM_DESTROY: lRes = OnDestroy(uMsg, wParam, lParam, bHandled); break;
    case WM_NCACTIVATE: lRes = OnNcActivate(uMsg, wParam, lParam, bHandled); break;
    case WM_NCCALCSIZE: lRes = OnNcCalcSize(uMsg, wParam, lParam, bHandled); break;
    case WM_NCPAINT: lRes = OnNcPaint(uMsg, wParam, lParam, bHandled); break;
    case WM_NCHITTEST: lRes = OnNcHitTest(uMsg, wParam, lParam, bHandled); break;
    case WM_GETMINMAXINFO: lRes = OnGetMinMaxInfo(uMsg, wParam, lParam, bHandled); break;
    case WM_MOUSEWHEEL: lRes = OnMouseWheel(uMsg, wParam, lParam, bHandled); break;
    case WM_SIZE: lRes = OnSize(uMsg, wParam, lParam, bHandled); break;
    case WM_CHAR: lRes = OnChar(uMsg, wParam, lParam, bHandled); break;
    case WM_SYSCOMMAND: lRes = OnSysCommand(uMsg, wParam, lParam, bHandled); break;
    case WM_KEYDOWN: lRes = OnKeyDown(uMsg, wParam, lParam, bHandled); break;
    case WM_KILLFOCUS: lRes = OnKillFocus(uMsg, wParam, lParam, bHandled); break;
    case WM_SETFOCUS: lRes = OnSetFocus(uMsg, wParam, lParam, bHandled); break;
    case WM_LBUTTONUP: lRes = OnLButtonUp(uMsg, wParam, lParam, bHandled); break;
    case WM_LBUTTONDOWN: lRes = OnLButtonDown(uMsg, wParam, lParam, bHandled); break;
    case WM_MOUSEMOVE: lRes = OnMouseMove(uMsg, wParam, lParam, bHandled); break;
    case WM_MOUSEHOVER: lRes = OnMouseHover(uMsg, wParam, lParam, bHandled); break;
    default: bHandled = FALSE; break;
  }
  if (bHandled) return lRes;
  lRes = HandleCustomMessage(uMsg, wParam, lParam, bHandled);
  if (bHandled) return lRes;
  if (m_PaintManager.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

}  // namespace DuiLib
