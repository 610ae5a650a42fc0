/*
 * Implements the list control. CListUI is a vertical layout holding a header and an inner vertical
 * layout that owns the rows, and it keeps the shared row styling (font, colours, padding, text
 * style) in m_ListInfo. Rows derived from CListElementUI point back to their owning list and carry
 * their index: the list sets owner and index when rows are added and renumbers them after inserts
 * and removals. Selection runs both ways. A clicked row selects itself and asks the list to select
 * its index; the list deselects the previous row, selects the new one and sends an item-select
 * notification. Rows read m_ListInfo through ListInfo when sizing and painting, and use defaults
 * when they have no owner.
 */
#include <algorithm>

#include "UIControls.h"
#include "UIInternal.h"
#include "UIRender.h"

namespace DuiLib {

/////////////////////////////////////////////////////////////////////////////
// CListHeaderUI

CListHeaderUI::CListHeaderUI() = default;
LPCTSTR CListHeaderUI::GetClass() const { return L"ListHeaderUI"; }

LPVOID CListHeaderUI::GetInterface(LPCTSTR pstrName) {
  if (_wcsicmp(pstrName, DUI_CTR_LISTHEADER) == 0) return this;
  return CHorizontalLayoutUI::GetInterface(pstrName);
}

// The height is the fixed height when one is set, else 24 when the header has columns, else 1. The
// width comes from the fixed width, and the available size is not used.
SIZE CListHeaderUI::EstimateSize(SIZE szAvailable) {
  SIZE sz = m_cxyFixed;
  if (sz.cy == 0 && GetCount() > 0) sz.cy = 24;
  if (sz.cy == 0) sz.cy = 1;  // an empty header takes (almost) no room
  (void)szAvailable;
  return sz;
}

/////////////////////////////////////////////////////////////////////////////
// CListElementUI

CListElementUI::CListElementUI() : m_iIndex(-1), m_bSelected(false), m_uButtonState(0), m_pOwner(nullptr) {}

LPCTSTR CListElementUI::GetClass() const { return L"ListElementUI"; }

LPVOID CListElementUI::GetInterface(LPCTSTR pstrName) {
  if (_wcsicmp(pstrName, L"ListItem") == 0) return static_cast<CListElementUI*>(this);
  return CControlUI::GetInterface(pstrName);
}

UINT CListElementUI::GetControlFlags() const { return UIFLAG_WANTRETURN; }

// Setting the same state again does nothing. When selecting, the list is told first unless it
// already has this index. The list then calls back into Select(true), which returns at once
// because m_bSelected is already set, so the calls do not loop.
bool CListElementUI::Select(bool bSelect) {
  if (m_bSelected == bSelect) return true;
  m_bSelected = bSelect;
  if (bSelect && m_pOwner != nullptr && m_pOwner->GetCurSel() != m_iIndex) m_pOwner->SelectItem(m_iIndex);
  Invalidate();
  return true;
}

const TListInfoUI* CListElementUI::ListInfo() const {
  return m_pOwner != nullptr ? m_pOwner->GetListInfo() : nullptr;
}

// While mouse input is disabled, mouse events go to the owning list instead, so the list itself
// acts on clicks and wheel turns over the row.
void CListElementUI::DoEvent(TEventUI& event) {
  if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
    if (m_pOwner != nullptr) m_pOwner->DoEvent(event);
    else CControlUI::DoEvent(event);
    return;
  }
  switch (event.Type) {
    // Either button sends an item-click notification and then selects the row. The event stops
    // here, so the base class never sees button presses.
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_RBUTTONDOWN:
      if (IsEnabled()) {
        if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMCLICK);
        Select();
      }
      return;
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
    // Wheel turns are handed to the list, so scrolling over a row scrolls the list body.
    case UIEVENT_SCROLLWHEEL:
      if (m_pOwner != nullptr) {
        m_pOwner->DoEvent(event);
        return;
      }
      break;
    default:
      break;
  }
  CControlUI::DoEvent(event);
}

void CListElementUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (wcscmp(pstrName, L"selected") == 0) Select(ParseBool(pstrValue));
  else CControlUI::SetAttribute(pstrName, pstrValue);
}

// Background precedence is the list's selected colour, then its hot colour, then the row's own
// colour, then the list's row colour; a zero colour counts as unset and is skipped. A list line
// colour draws a one-pixel line along the row's bottom edge.
void CListElementUI::DrawItemBk(HDC hDC, const RECT& rcItem) {
  const TListInfoUI* info = ListInfo();
  DWORD color = m_dwBackColor;
  if (info != nullptr) {
    if (m_bSelected && info->dwSelectedBkColor) color = info->dwSelectedBkColor;
    else if ((m_uButtonState & UISTATE_HOT) && info->dwHotBkColor) color = info->dwHotBkColor;
    else if (!color) color = info->dwBkColor;
  }
  if (color) CRenderEngine::DrawColor(hDC, rcItem, color);
  if (info != nullptr && info->dwLineColor) {
    RECT line = {rcItem.left, rcItem.bottom - 1, rcItem.right, rcItem.bottom - 1};
    CRenderEngine::DrawLine(hDC, line, 1, info->dwLineColor);
  }
}

/////////////////////////////////////////////////////////////////////////////
// CListLabelElementUI

CListLabelElementUI::CListLabelElementUI() = default;
LPCTSTR CListLabelElementUI::GetClass() const { return L"ListLabelElementUI"; }

LPVOID CListLabelElementUI::GetInterface(LPCTSTR pstrName) {
  if (_wcsicmp(pstrName, DUI_CTR_LISTLABELELEMENT) == 0) return static_cast<CListLabelElementUI*>(this);
  return CListElementUI::GetInterface(pstrName);
}

// A fixed height wins and nothing is measured; without a manager no font can be measured.
// Multi-line styles measure the text wrapped to the available width minus padding (at least 1) and
// add 6. Single-line rows take the font height plus 8, or 16 plus 8 when the font is unknown; a
// 16-pixel font therefore gives 24. Vertical padding is added last and the result capped at the
// maximum height.
SIZE CListLabelElementUI::EstimateSize(SIZE szAvailable) {
  if (m_cxyFixed.cy > 0 || m_pManager == nullptr) return SIZE{0, m_cxyFixed.cy};
  const TListInfoUI* info = ListInfo();
  int font = info ? info->nFont : -1;
  RECT pad = info ? info->rcTextPadding : RECT{0, 0, 0, 0};
  UINT style = info ? info->uTextStyle : DT_SINGLELINE;
  int cy = 0;
  if ((style & DT_SINGLELINE) == 0 && m_pManager->GetPaintDC() != NULL && !m_sText.IsEmpty()) {
    // Wrapped lines: as high as the text at the available width.
    RECT rc = {0, 0, std::max<LONG>(1, szAvailable.cx - pad.left - pad.right), 9999};
    HGDIOBJ old = ::SelectObject(m_pManager->GetPaintDC(), m_pManager->GetFont(font));
    ::DrawTextW(m_pManager->GetPaintDC(), m_sText, -1, &rc, style | DT_CALCRECT | DT_NOPREFIX);
    ::SelectObject(m_pManager->GetPaintDC(), old);
    cy = rc.bottom + 6;
  } else {
    TFontInfo* f = m_pManager->GetFontInfo(font);
    cy = (f ? f->tm.tmHeight : 16) + 8;
  }
  cy += pad.top + pad.bottom;
  return SIZE{0, std::min<LONG>(cy, m_cxyMax.cy)};
}

void CListLabelElementUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  RECT rcTemp;
  if (!::IntersectRect(&rcTemp, &rcPaint, &m_rcItem)) return;
  DrawItemBk(hDC, m_rcItem);
  PaintBkImage(hDC);
  if (m_sText.IsEmpty() || m_pManager == nullptr) return;
  const TListInfoUI* info = ListInfo();
  // A row outside any list paints with default style values.
  TListInfoUI defaults;
  if (info == nullptr) info = &defaults;
  // The text colour starts as the list's text colour or the manager's default. It is then
  // overridden by the disabled colour when the row is disabled, else by the selected colour, else
  // by the hot colour.
  DWORD color = info->dwTextColor ? info->dwTextColor : m_pManager->GetDefaultFontColor();
  if (!IsEnabled() && info->dwDisabledTextColor) color = info->dwDisabledTextColor;
  else if (m_bSelected && info->dwSelectedTextColor) color = info->dwSelectedTextColor;
  else if ((m_uButtonState & UISTATE_HOT) && info->dwHotTextColor) color = info->dwHotTextColor;
  RECT rc = m_rcItem;
  rc.left += info->rcTextPadding.left;
  rc.right -= info->rcTextPadding.right;
  rc.top += info->rcTextPadding.top;
  rc.bottom -= info->rcTextPadding.bottom;
  CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, color, info->nFont, info->uTextStyle);
}

/////////////////////////////////////////////////////////////////////////////
// CListUI

CListUI::CListUI() : m_pHeader(new CListHeaderUI()), m_pList(new CVerticalLayoutUI()), m_iCurSel(-1) {
  // Row text is padded 4 pixels left and right by default. The header and the row body then become
  // the list's two children, in that order; rows never go into the outer layout.
  m_ListInfo.rcTextPadding = RECT{4, 0, 4, 0};
  CVerticalLayoutUI::Add(m_pHeader);
  CVerticalLayoutUI::Add(m_pList);
  m_pList->EnableScrollBar(true, false);
}

LPCTSTR CListUI::GetClass() const { return L"ListUI"; }

LPVOID CListUI::GetInterface(LPCTSTR pstrName) {
  if (_wcsicmp(pstrName, DUI_CTR_LIST) == 0) return static_cast<CListUI*>(this);
  return CVerticalLayoutUI::GetInterface(pstrName);
}

CControlUI* CListUI::GetItemAt(int iIndex) const { return m_pList->GetItemAt(iIndex); }
int CListUI::GetItemIndex(CControlUI* pControl) const { return m_pList->GetItemIndex(pControl); }

bool CListUI::SetItemIndex(CControlUI* pControl, int iIndex) {
  bool ok = m_pList->SetItemIndex(pControl, iIndex);
  Reindex();
  return ok;
}

int CListUI::GetCount() const { return m_pList->GetCount(); }

// Header controls replace the current header at the top of the outer layout, and other controls go
// to the row body. An appended row gets the current count as its index, which is its position once
// added, so no renumbering is needed.
bool CListUI::Add(CControlUI* pControl) {
  if (pControl == nullptr) return false;
  if (pControl->GetInterface(DUI_CTR_LISTHEADER) != nullptr) {
    // A header from the layout replaces the empty built-in one.
    CListHeaderUI* header = static_cast<CListHeaderUI*>(pControl->GetInterface(DUI_CTR_LISTHEADER));
    int index = CVerticalLayoutUI::GetItemIndex(m_pHeader);
    CVerticalLayoutUI::RemoveAt(index);
    m_pHeader = header;
    return CVerticalLayoutUI::AddAt(header, 0);
  }
  if (auto* element = static_cast<CListElementUI*>(pControl->GetInterface(L"ListItem"))) {
    element->SetOwner(this);
    element->SetIndex(GetCount());
  }
  return m_pList->Add(pControl);
}

// An insert in the middle shifts the later rows, so every index is renumbered afterwards.
bool CListUI::AddAt(CControlUI* pControl, int iIndex) {
  if (pControl == nullptr) return false;
  if (auto* element = static_cast<CListElementUI*>(pControl->GetInterface(L"ListItem")))
    element->SetOwner(this);
  bool ok = m_pList->AddAt(pControl, iIndex);
  Reindex();
  return ok;
}

bool CListUI::Remove(CControlUI* pControl) {
  bool ok = m_pList->Remove(pControl);
  Reindex();
  return ok;
}

bool CListUI::RemoveAt(int iIndex) {
  bool ok = m_pList->RemoveAt(iIndex);
  Reindex();
  return ok;
}

// The selection is dropped first; nothing needs renumbering once every row is gone.
void CListUI::RemoveAll() {
  m_iCurSel = -1;
  m_pList->RemoveAll();
}

// Makes each row's stored index match its position. Controls that are not rows keep their slot but
// get no index.
void CListUI::Reindex() {
  for (int i = 0; i < m_pList->GetCount(); ++i) {
    if (auto* e = static_cast<CListElementUI*>(m_pList->GetItemAt(i)->GetInterface(L"ListItem"))) e->SetIndex(i);
  }
}

// Asking for the current index succeeds at once, which also makes SelectItem(-1) a no-op when
// nothing is selected. Otherwise the old row is deselected and the selection reset before the
// target is checked. A missing, hidden, disabled or non-row target therefore leaves nothing
// selected and returns false. The notification carries the new index in wParam and the old one in
// lParam.
bool CListUI::SelectItem(int iIndex, bool bTakeFocus) {
  if (iIndex == m_iCurSel) return true;
  int old = m_iCurSel;
  if (old >= 0) {
    if (auto* e = static_cast<CListElementUI*>(GetItemAt(old) ? GetItemAt(old)->GetInterface(L"ListItem") : nullptr))
      e->Select(false);
  }
  m_iCurSel = -1;
  CControlUI* c = GetItemAt(iIndex);
  if (c == nullptr) return false;
  auto* e = static_cast<CListElementUI*>(c->GetInterface(L"ListItem"));
  if (e == nullptr || !c->IsVisible() || !c->IsEnabled()) return false;
  // m_iCurSel is set before Select(true), so the row's call back into SelectItem sees its own
  // index and returns.
  m_iCurSel = iIndex;
  e->Select(true);
  if (bTakeFocus) c->SetFocus();
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(m_iCurSel), old);
  return true;
}

void CListUI::EnableScrollBar(bool bEnableVertical, bool bEnableHorizontal) {
  m_pList->EnableScrollBar(bEnableVertical, bEnableHorizontal);
}

SIZE CListUI::GetScrollPos() const { return m_pList->GetScrollPos(); }
SIZE CListUI::GetScrollRange() const { return m_pList->GetScrollRange(); }
void CListUI::SetScrollPos(SIZE szPos) { m_pList->SetScrollPos(szPos); }

// Row-styling attributes update m_ListInfo, which rows read when they paint. Scrolling, inset and
// child padding go to the row body, and everything else goes to the outer layout. Every attribute
// ends with a repaint.
void CListUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  const std::wstring name = pstrName;
  if (name == L"header") {
    m_pHeader->SetVisible(_wcsicmp(pstrValue, L"hidden") != 0);
  } else if (name == L"itemfont") {
    m_ListInfo.nFont = _wtoi(pstrValue);
  } else if (name == L"itemalign") {
    // The horizontal alignment bits are cleared first; "left" needs no flag because DT_LEFT is
    // zero.
    m_ListInfo.uTextStyle &= ~(DT_LEFT | DT_CENTER | DT_RIGHT);
    if (wcsstr(pstrValue, L"center")) m_ListInfo.uTextStyle |= DT_CENTER;
    else if (wcsstr(pstrValue, L"right")) m_ListInfo.uTextStyle |= DT_RIGHT;
  } else if (name == L"itemendellipsis") {
    if (ParseBool(pstrValue)) m_ListInfo.uTextStyle |= DT_END_ELLIPSIS;
    else m_ListInfo.uTextStyle &= ~DT_END_ELLIPSIS;
  } else if (name == L"itemwordbreak") {
    // Word breaking turns off single-line, ellipsis and vertical centring, so row measuring takes
    // the multi-line path in CListLabelElementUI::EstimateSize.
    if (ParseBool(pstrValue)) {
      m_ListInfo.uTextStyle &= ~(DT_SINGLELINE | DT_END_ELLIPSIS | DT_VCENTER);
      m_ListInfo.uTextStyle |= DT_WORDBREAK | DT_EDITCONTROL;
    }
  } else if (name == L"itemtextpadding") {
    m_ListInfo.rcTextPadding = ParseRect(pstrValue);
  } else if (name == L"itemtextcolor") {
    m_ListInfo.dwTextColor = ParseColor(pstrValue);
  } else if (name == L"itembkcolor") {
    m_ListInfo.dwBkColor = ParseColor(pstrValue);
  } else if (name == L"itemhottextcolor") {
    m_ListInfo.dwHotTextColor = ParseColor(pstrValue);
  } else if (name == L"itemhotbkcolor") {
    m_ListInfo.dwHotBkColor = ParseColor(pstrValue);
  } else if (name == L"itemselectedtextcolor") {
    m_ListInfo.dwSelectedTextColor = ParseColor(pstrValue);
  } else if (name == L"itemselectedbkcolor") {
    m_ListInfo.dwSelectedBkColor = ParseColor(pstrValue);
  } else if (name == L"itemdisabledtextcolor") {
    m_ListInfo.dwDisabledTextColor = ParseColor(pstrValue);
  } else if (name == L"itemlinecolor") {
    m_ListInfo.dwLineColor = ParseColor(pstrValue);
  } else if (name == L"vscrollbar") {
    m_pList->EnableScrollBar(ParseBool(pstrValue), false);
  } else if (name == L"scrollthumbcolor") {
    m_pList->SetScrollThumbColor(ParseColor(pstrValue));
  } else if (name == L"inset" || name == L"childpadding") {
    m_pList->SetAttribute(pstrName, pstrValue);
  } else {
    CVerticalLayoutUI::SetAttribute(pstrName, pstrValue);
  }
  Invalidate();
}

}  // namespace DuiLib
