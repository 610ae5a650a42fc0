/*
 * Implements a popup context menu built from an XML layout. CMenuUI is the vertical list that
 * holds the per-menu item colours, font, padding and heights and sums its children's heights. Each
 * CMenuElementUI reads those values from its parent menu when sizing and painting, falling back to
 * built-in defaults when it has no menu parent. CMenuWnd creates the popup, builds the layout in
 * WM_CREATE, sizes and places it on screen, and closes on a click, Escape or loss of focus; a
 * clicked item is reported to the main window as WM_MENUCLICK. Every CMenuWnd registers itself in
 * a process-wide set, so callers can tell whether a given menu object still exists and close every
 * open menu at once.
 */
#include "UIMenu.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "UIDlgBuilder.h"
#include "UIInternal.h"
#include "UIRender.h"
#include "UIShadow.h"

namespace DuiLib {

/////////////////////////////////////////////////////////////////////////////
// CMenuUI

CMenuUI::CMenuUI()
    : m_dwItemTextColor(0xFF323232),
      m_dwItemHotTextColor(0),
      m_dwItemHotBkColor(0xFFEEEEEE),
      m_dwItemDisabledTextColor(0xFFAAAAAA),
      m_dwLineColor(0xFFEEEEEE),
      m_rcItemTextPadding{30, 0, 12, 0},
      m_iItemFont(-1),
      m_nItemHeight(26),
      m_nLineHeight(9),
      m_szIcon{16, 16} {}

LPCTSTR CMenuUI::GetClass() const { return L"MenuUI"; }

LPVOID CMenuUI::GetInterface(LPCTSTR pstrName) {
  if (_wcsicmp(pstrName, DUI_CTR_MENU) == 0) return static_cast<CMenuUI*>(this);
  return CVerticalLayoutUI::GetInterface(pstrName);
}

// Item-level attributes are stored here rather than on each element, so one setting styles every
// item; names not listed fall through to the vertical layout.
void CMenuUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  const std::wstring name = pstrName;
  long v[2] = {0, 0};
  if (name == L"itemtextcolor") m_dwItemTextColor = ParseColor(pstrValue);
  else if (name == L"itemhottextcolor") m_dwItemHotTextColor = ParseColor(pstrValue);
  else if (name == L"itemhotbkcolor" || name == L"itemselectedbkcolor") m_dwItemHotBkColor = ParseColor(pstrValue);
  else if (name == L"itemdisabledtextcolor") m_dwItemDisabledTextColor = ParseColor(pstrValue);
  else if (name == L"linecolor") m_dwLineColor = ParseColor(pstrValue);
  else if (name == L"itemtextpadding") m_rcItemTextPadding = ParseRect(pstrValue);
  else if (name == L"itemfont") m_iItemFont = _wtoi(pstrValue);
  else if (name == L"itemheight") m_nItemHeight = _wtoi(pstrValue);
  else if (name == L"lineheight") m_nLineHeight = _wtoi(pstrValue);
  else if (name == L"iconsize") {
    // Reads up to two integers into v; a missing second value leaves it at 0.
    kit::ParseInts(pstrValue, v, 2);
    m_szIcon = SIZE{v[0], v[1]};
  } else {
    CVerticalLayoutUI::SetAttribute(pstrName, pstrValue);
  }
}

// Returns the height the popup needs: inset plus each visible, non-floating child's estimated
// height and vertical padding, plus child padding between them. For example, an inset of 4 and 4
// with items of 26, 9 and 26 and child padding 2 gives 8 + 61 + 4 = 73.
int CMenuUI::GetContentHeight() {
  int cy = m_rcInset.top + m_rcInset.bottom;
  int count = 0;
  for (int i = 0; i < GetCount(); ++i) {
    CControlUI* c = GetItemAt(i);
    if (!c->IsVisible() || c->IsFloat()) continue;
    RECT pad = c->GetPadding();
    cy += c->EstimateSize(SIZE{0, 0}).cy + pad.top + pad.bottom;
    ++count;
  }
  if (count > 1) cy += (count - 1) * m_iChildPadding;
  return cy;
}

/////////////////////////////////////////////////////////////////////////////
// CMenuElementUI

CMenuElementUI::CMenuElementUI() : m_bLine(false), m_bChecked(false), m_dwLineColor(0) {}

LPCTSTR CMenuElementUI::GetClass() const { return L"MenuElementUI"; }

LPVOID CMenuElementUI::GetInterface(LPCTSTR pstrName) {
  if (_wcsicmp(pstrName, DUI_CTR_MENUELEMENT) == 0) return static_cast<CMenuElementUI*>(this);
  return CListElementUI::GetInterface(pstrName);
}

// Separator lines do not take the Return key; ordinary items do, so Enter can activate them.
UINT CMenuElementUI::GetControlFlags() const { return m_bLine ? 0 : UIFLAG_WANTRETURN; }

void CMenuElementUI::SetIcon(LPCTSTR pstrIcon) {
  m_diIcon.Parse(pstrIcon);
  Invalidate();
}

LPCTSTR CMenuElementUI::GetIcon() { return m_diIcon.sDrawString; }

// Asks the parent to lay out again, because a line and an item have different heights.
void CMenuElementUI::SetLine(bool bLine) {
  m_bLine = bLine;
  NeedParentUpdate();
}

CMenuUI* CMenuElementUI::GetMenu() const {
  return m_pParent ? static_cast<CMenuUI*>(m_pParent->GetInterface(DUI_CTR_MENU)) : nullptr;
}

// A fixed height wins. Otherwise the height comes from the parent menu, 9 for a line and 26 for an
// item if there is no menu. Width is left to the layout.
SIZE CMenuElementUI::EstimateSize(SIZE /*szAvailable*/) {
  if (m_cxyFixed.cy > 0) return SIZE{0, m_cxyFixed.cy};
  CMenuUI* menu = GetMenu();
  if (m_bLine) return SIZE{0, menu ? menu->m_nLineHeight : 9};
  return SIZE{0, menu ? menu->m_nItemHeight : 26};
}

// Lines never activate. Otherwise the base activation must succeed before ITEMCLICK is sent, and
// CMenuWnd::Notify acts on that notification.
bool CMenuElementUI::Activate() {
  if (m_bLine || !CControlUI::Activate()) return false;
  if (m_pManager != nullptr) m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMCLICK);
  return true;
}

void CMenuElementUI::DoEvent(TEventUI& event) {
  // Lines swallow every event and only keep the arrow cursor, so they never turn hot or pushed.
  if (m_bLine) {
    if (event.Type == UIEVENT_SETCURSOR) ::SetCursor(::LoadCursor(NULL, IDC_ARROW));
    return;
  }
  switch (event.Type) {
    case UIEVENT_MOUSEENTER:
      if (IsEnabled()) {
        m_uButtonState |= UISTATE_HOT;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSELEAVE:
      m_uButtonState &= ~UISTATE_HOT;
      Invalidate();
      return;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      if (IsEnabled()) m_uButtonState |= UISTATE_PUSHED;
      return;
    case UIEVENT_BUTTONUP:
      if ((m_uButtonState & UISTATE_PUSHED) != 0) {
        m_uButtonState &= ~UISTATE_PUSHED;
        // A click counts only if the button is released inside the item after being pressed on it.
        if (::PtInRect(&m_rcItem, event.ptMouse)) Activate();
      }
      return;
    case UIEVENT_KEYDOWN:
      if (event.chKey == VK_RETURN || event.chKey == VK_SPACE) Activate();
      return;
    default:
      break;
  }
  CListElementUI::DoEvent(event);
}

void CMenuElementUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  RECT rcTemp;
  if (!::IntersectRect(&rcTemp, &rcPaint, &m_rcItem)) return;
  CMenuUI* menu = GetMenu();
  if (m_bLine) {
    // The element's own line colour takes precedence over the menu's colour; the line sits at the
    // vertical middle.
    DWORD color = m_dwLineColor ? m_dwLineColor : (menu ? menu->m_dwLineColor : 0xFFEEEEEE);
    int y = (m_rcItem.top + m_rcItem.bottom) / 2;
    RECT line = {m_rcItem.left + m_rcPadding.left, y, m_rcItem.right - m_rcPadding.right, y};
    // With no padding, the line is inset 10 pixels on each side so it does not touch the popup
    // border.
    if (m_rcPadding.left == 0 && m_rcPadding.right == 0) {
      line.left += 10;
      line.right -= 10;
    }
    CRenderEngine::DrawLine(hDC, line, 1, color);
    return;
  }
  bool hot = (m_uButtonState & UISTATE_HOT) != 0 && IsEnabled();
  if (hot && menu && menu->m_dwItemHotBkColor) CRenderEngine::DrawColor(hDC, m_rcItem, menu->m_dwItemHotBkColor);
  else if (m_dwBackColor) CRenderEngine::DrawColor(hDC, m_rcItem, m_dwBackColor);
  PaintBkImage(hDC);

  // Icon and text positions use the menu's text padding; the icon is centred in its left margin,
  // so a left padding of 30 and an icon 16 wide put the icon 7 pixels in from the left.
  RECT pad = menu ? menu->m_rcItemTextPadding : RECT{30, 0, 12, 0};
  SIZE icon = menu ? menu->m_szIcon : SIZE{16, 16};
  if (!m_diIcon.IsEmpty()) {
    // Centred in the left margin that the text padding leaves.
    int x = m_rcItem.left + std::max<LONG>(0, (pad.left - icon.cx) / 2);
    int y = (m_rcItem.top + m_rcItem.bottom - icon.cy) / 2;
    RECT rcIcon = {x, y, x + icon.cx, y + icon.cy};
    CRenderEngine::DrawImageInfo(hDC, m_pManager, rcIcon, rcIcon, m_diIcon);
  }
  if (m_sText.IsEmpty() || m_pManager == nullptr) return;
  DWORD color = menu ? menu->m_dwItemTextColor : 0xFF323232;
  // Disabled colour takes priority over hot colour; a zero hot text colour keeps the normal
  // colour.
  if (!IsEnabled()) color = menu ? menu->m_dwItemDisabledTextColor : 0xFFAAAAAA;
  else if (hot && menu && menu->m_dwItemHotTextColor) color = menu->m_dwItemHotTextColor;
  RECT rc = {m_rcItem.left + pad.left, m_rcItem.top + pad.top, m_rcItem.right - pad.right,
             m_rcItem.bottom - pad.bottom};
  int font = menu ? menu->m_iItemFont : -1;
  CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, color, font,
                          DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS);
}

void CMenuElementUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  const std::wstring name = pstrName;
  if (name == L"icon") SetIcon(pstrValue);
  else if (name == L"line") SetLine(ParseBool(pstrValue));
  else if (name == L"linecolor") m_dwLineColor = ParseColor(pstrValue);
  else if (name == L"checked") SetChecked(ParseBool(pstrValue));
  else CListElementUI::SetAttribute(pstrName, pstrValue);
}

/////////////////////////////////////////////////////////////////////////////
// CMenuWnd

namespace {

// Registry of every CMenuWnd object that currently exists, guarded by its mutex.
struct LiveMenus {
  std::mutex lock;
  std::set<const CMenuWnd*> menus;
};

// Allocated once and never freed, so the registry stays usable from destructors that run during
// static teardown.
LiveMenus& Live() {
  static LiveMenus* live = new LiveMenus();
  return *live;
}

}  // namespace

CMenuWnd::CMenuWnd()
    : m_pOwner(nullptr),
      m_pLayout(nullptr),
      m_BasedPoint{0, 0},
      m_dwAlignment(eMenuAlignment_Left | eMenuAlignment_Top),
      m_pMainManager(nullptr),
      m_bClosing(false) {
  std::lock_guard<std::mutex> guard(Live().lock);
  Live().menus.insert(this);
}

CMenuWnd::~CMenuWnd() {
  std::lock_guard<std::mutex> guard(Live().lock);
  Live().menus.erase(this);
}

// Only answers whether the pointer belongs to a live object. It is used where the object may
// already have deleted itself.
bool CMenuWnd::IsAlive(const CMenuWnd* p) {
  if (p == nullptr) return false;
  std::lock_guard<std::mutex> guard(Live().lock);
  return Live().menus.count(p) > 0;
}

// Copies the set under the lock before destroying windows. DestroyWindow leads to OnFinalMessage,
// and the destructor erases from the set and takes the same lock.
void CMenuWnd::DestroyMenu() {
  std::vector<CMenuWnd*> open;
  {
    std::lock_guard<std::mutex> guard(Live().lock);
    for (const CMenuWnd* m : Live().menus) open.push_back(const_cast<CMenuWnd*>(m));
  }
  for (CMenuWnd* m : open) {
    if (::IsWindow(m->GetHWND())) ::DestroyWindow(m->GetHWND());
  }
}

// Only in-memory XML text is accepted; integer resource IDs return null. The menu-check map
// argument is ignored. The returned window deletes itself when it is destroyed.
CMenuWnd* CMenuWnd::CreateMenu(CMenuElementUI* pOwner, STRINGorID xml, POINT point,
                               CPaintManagerUI* pMainPaintManager, CStdStringPtrMap* /*pMenuCheckInfo*/,
                               DWORD dwAlignment) {
  if (IS_INTRESOURCE(xml.m_lpstr)) return nullptr;
  CMenuWnd* menu = new CMenuWnd();
  menu->m_pOwner = pOwner;
  menu->m_sXml = xml.m_lpstr;
  menu->m_BasedPoint = point;
  menu->m_dwAlignment = dwAlignment;
  menu->m_pMainManager = pMainPaintManager;
  HWND owner = pMainPaintManager ? pMainPaintManager->GetPaintWindow() : NULL;
  HWND hWnd = menu->Create(owner, L"TalvoMenu", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                           WS_EX_TOOLWINDOW | WS_EX_TOPMOST, 0, 0, 0, 0);
  if (hWnd == NULL) {
    // A failed WM_CREATE already ended the object in OnFinalMessage.
    if (IsAlive(menu)) delete menu;
    return nullptr;
  }
  // Placement runs after Create because the layout, and so the height, exists only once WM_CREATE
  // has built it.
  menu->ResizeMenu();
  ::ShowWindow(hWnd, SW_SHOW);
  // A menu opened from the tray must own the foreground, or it would not
  // learn that the user clicked elsewhere.
  ::SetForegroundWindow(hWnd);
  ::SetFocus(hWnd);
  return menu;
}

CMenuElementUI* CMenuWnd::FindMenuItem(LPCTSTR pstrName) const {
  CControlUI* c = const_cast<CPaintManagerUI&>(m_pm).FindControl(pstrName);
  return c ? static_cast<CMenuElementUI*>(c->GetInterface(DUI_CTR_MENUELEMENT)) : nullptr;
}

// Width comes from the layout's initial size, or 160 if none is set; height is the menu's content
// height. The Right or Bottom alignment puts that edge at the base point. The result is then moved
// inside the work area of the monitor nearest the point, so with a width of 160, x 1900 and a
// right edge of 1920, x becomes 1760.
void CMenuWnd::ResizeMenu() {
  if (!::IsWindow(m_hWnd) || m_pLayout == nullptr) return;
  int cx = m_pm.GetInitSize().cx;
  if (cx <= 0) cx = 160;
  int cy = m_pLayout->GetContentHeight();
  int x = (m_dwAlignment & eMenuAlignment_Right) ? m_BasedPoint.x - cx : m_BasedPoint.x;
  int y = (m_dwAlignment & eMenuAlignment_Bottom) ? m_BasedPoint.y - cy : m_BasedPoint.y;
  MONITORINFO mi = {};
  mi.cbSize = sizeof(mi);
  if (::GetMonitorInfoW(::MonitorFromPoint(m_BasedPoint, MONITOR_DEFAULTTONEAREST), &mi)) {
    const RECT& area = mi.rcWork;
    if (x + cx > area.right) x = area.right - cx;
    if (x < area.left) x = area.left;
    if (y + cy > area.bottom) y = area.bottom - cy;
    if (y < area.top) y = area.top;
  }
  ::SetWindowPos(m_hWnd, HWND_TOPMOST, x, y, cx, cy, SWP_NOACTIVATE);
}

LPCTSTR CMenuWnd::GetWindowClassName() const { return L"TalvoMenuWnd"; }
UINT CMenuWnd::GetClassStyle() const { return CS_DBLCLKS; }

// The XML may contain only built-in control classes.
CControlUI* CMenuWnd::CreateControl(LPCTSTR /*pstrClass*/) { return nullptr; }

// The window owns its object: destroying the HWND deletes it.
void CMenuWnd::OnFinalMessage(HWND /*hWnd*/) { delete this; }

// m_bClosing makes sure only one close path runs when a click is followed by the focus change that
// closing causes.
void CMenuWnd::Notify(TNotifyUI& msg) {
  if (msg.sType != DUI_MSGTYPE_ITEMCLICK || msg.pSender == nullptr || m_bClosing) return;
  auto* item = static_cast<CMenuElementUI*>(msg.pSender->GetInterface(DUI_CTR_MENUELEMENT));
  if (item == nullptr || item->IsLine()) return;
  HWND target = m_pMainManager ? m_pMainManager->GetPaintWindow() : NULL;
  if (target != NULL && ::IsWindow(target)) {
    // The heap string travels in wParam; if posting succeeds, the receiving window takes ownership
    // and must delete it. lParam carries the item's checked state.
    auto* name = new CDuiString(item->GetName());
    if (!::PostMessageW(target, WM_MENUCLICK, reinterpret_cast<WPARAM>(name), item->GetChecked() ? 1 : 0)) {
      delete name;
      kit::Log(L"menu click %ls could not be posted", item->GetName().GetData());
    }
  }
  m_bClosing = true;
  Close();
}

LRESULT CMenuWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CREATE: {
      // The paint manager must be bound to the HWND before the builder creates controls into it.
      m_pm.Init(m_hWnd);
      CDialogBuilder builder;
      CControlUI* root = builder.Create(m_sXml.GetData(), nullptr, this, &m_pm);
      if (root == nullptr) {
        kit::Log(L"menu %ls not created: %ls", m_sXml.GetData(), builder.GetLastErrorMessage());
        // Returning -1 makes window creation fail, and CreateMenu then returns null.
        return -1;
      }
      m_pLayout = static_cast<CMenuUI*>(root->GetInterface(DUI_CTR_MENU));
      if (m_pLayout == nullptr) {
        // The root was never attached to the manager, so it is deleted here.
        delete root;
        kit::Log(L"menu %ls has no Menu element", m_sXml.GetData());
        return -1;
      }
      m_pm.AttachDialog(root);
      m_pm.AddNotifier(this);
      return 0;
    }
    case WM_KILLFOCUS: {
      HWND gaining = reinterpret_cast<HWND>(wParam);
      // Focus moving within this window itself does not close the menu.
      if (gaining != m_hWnd && !m_bClosing) {
        m_bClosing = true;
        Close();
      }
      break;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE && !m_bClosing) {
        m_bClosing = true;
        Close();
      }
      break;
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) {
        m_bClosing = true;
        Close();
        return 0;
      }
      break;
    case WM_MOUSEACTIVATE:
      // Clicks do not activate the popup, so keyboard focus stays where SetFocus put it.
      return MA_NOACTIVATE;
    default:
      break;
  }
  LRESULT lRes = 0;
  if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

}  // namespace DuiLib
