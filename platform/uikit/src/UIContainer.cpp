/*
 * Container controls that own an ordered list of child controls, lay them out inside an inset
 * content rectangle, paint them with clipping, and route hit tests and events to them.
 * CContainerUI holds the child array and an ownership policy. It also holds a thin vertical scroll
 * bar: ProcessScrollBar sets its range, and that range and the position feed GetContentRect,
 * GetThumbRect and the layouts' starting offset. The vertical and horizontal layouts override
 * SetPos to stack visible non-float children, sizing the fixed ones first and letting flexible
 * ones share the remaining space; float children are placed separately through SetFloatPos. The
 * tab layout shows only the child at m_iCurSel and keeps that index in step with adds and removes.
 * Most setters only call NeedUpdate, so the new values take effect on the next SetPos.
 */
#include "UIContainer.h"

#include <algorithm>

#include "UIInternal.h"
#include "UIRender.h"

namespace DuiLib {

namespace {
// Width of the drawn bar; GetContentRect reserves it plus two margins, 6 + 2*2 = 10 px, on the
// right while scrolling is active.
const int kScrollBarWidth = 6;
// Gap between the bar and the control's edges; hit tests also widen the bar by this much to the
// left.
const int kScrollBarMargin = 2;
// Pixels moved per wheel notch and per LineUp or LineDown.
const int kScrollLine = 24;

// Expects lo <= hi, e.g. Clamp(9, 0, 4) = 4; if lo > hi the result is always lo.
int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

// Layout code walks its own children: subclasses such as the list redirect
// the public item functions to an inner body.
inline CControlUI* ItemOf(const CStdPtrArray& items, int i) {
  return static_cast<CControlUI*>(items.GetAt(i));
}
}  // namespace

/////////////////////////////////////////////////////////////////////////////
// CContainerUI

CContainerUI::CContainerUI()
    : m_rcInset{0, 0, 0, 0},
      m_iChildPadding(0),
      m_iChildAlign(DT_LEFT),
      m_iChildVAlign(DT_TOP),
      m_bAutoDestroy(true),
      m_bDelayedDestroy(true),
      m_bMouseChildEnabled(true),
      m_bVScroll(false),
      m_nScrollPos(0),
      m_nScrollRange(0),
      m_bThumbDrag(false),
      m_nThumbDragStart(0),
      m_nThumbDragPos(0),
      m_bScrollHot(false),
      m_dwScrollThumbColor(0x55000000) {}

// Clearing the delayed flag first makes RemoveAll delete owned children at once instead of
// queueing them on the manager.
CContainerUI::~CContainerUI() {
  m_bDelayedDestroy = false;
  RemoveAll();
}

LPCTSTR CContainerUI::GetClass() const { return L"ContainerUI"; }

LPVOID CContainerUI::GetInterface(LPCTSTR pstrName) {
  // Names match case-insensitively; "IContainer" yields the interface pointer, and anything
  // unmatched falls back to the base control.
  if (_wcsicmp(pstrName, L"IContainer") == 0) return static_cast<IContainerUI*>(this);
  if (_wcsicmp(pstrName, DUI_CTR_CONTAINER) == 0) return static_cast<CContainerUI*>(this);
  return CControlUI::GetInterface(pstrName);
}

CControlUI* CContainerUI::GetItemAt(int iIndex) const {
  return static_cast<CControlUI*>(m_items.GetAt(iIndex));
}

int CContainerUI::GetItemIndex(CControlUI* pControl) const { return m_items.Find(pControl); }

// The target index is checked against the size before removal, so e.g. moving A to 2 in [A,B,C]
// removes it ([B,C]) and inserts at the end, giving [B,C,A].
bool CContainerUI::SetItemIndex(CControlUI* pControl, int iIndex) {
  int old = m_items.Find(pControl);
  if (old < 0 || iIndex < 0 || iIndex >= m_items.GetSize()) return false;
  m_items.Remove(old);
  m_items.InsertAt(iIndex, pControl);
  NeedUpdate();
  return true;
}

int CContainerUI::GetCount() const { return m_items.GetSize(); }

// The child is bound to this container as parent (through the manager when there is one) before it
// enters the array; a hidden container marks the child as invisibly inherited so it stays hidden.
bool CContainerUI::Add(CControlUI* pControl) {
  if (pControl == nullptr) return false;
  if (m_pManager != nullptr) m_pManager->InitControls(pControl, this);
  else pControl->SetManager(nullptr, this, false);
  if (IsVisible()) NeedUpdate();
  else pControl->SetInternVisible(false);
  return m_items.Add(pControl);
}

// Same binding as Add; the index is passed to InsertAt unchecked and its result is returned after
// the child is already bound.
bool CContainerUI::AddAt(CControlUI* pControl, int iIndex) {
  if (pControl == nullptr) return false;
  if (m_pManager != nullptr) m_pManager->InitControls(pControl, this);
  else pControl->SetManager(nullptr, this, false);
  if (IsVisible()) NeedUpdate();
  else pControl->SetInternVisible(false);
  return m_items.InsertAt(iIndex, pControl);
}

bool CContainerUI::Remove(CControlUI* pControl) {
  int i = m_items.Find(pControl);
  if (i < 0) return false;
  return RemoveAt(i);
}

// The pointer leaves m_items before any deletion, so the array never holds a freed child; with
// auto-destroy off, ownership stays with the caller.
bool CContainerUI::RemoveAt(int iIndex) {
  CControlUI* pControl = ItemOf(m_items, iIndex);
  if (pControl == nullptr) return false;
  m_items.Remove(iIndex);
  if (m_bAutoDestroy) {
    // A control may be removed from inside its own event; then it must
    // outlive the event.
    if (m_bDelayedDestroy && m_pManager) m_pManager->AddDelayedCleanup(pControl);
    else delete pControl;
  }
  NeedUpdate();
  return true;
}

// Removing from the back keeps every remaining index valid while looping.
void CContainerUI::RemoveAll() {
  while (m_items.GetSize() > 0) {
    CControlUI* pControl = ItemOf(m_items, m_items.GetSize() - 1);
    m_items.Remove(m_items.GetSize() - 1);
    if (m_bAutoDestroy) {
      if (m_bDelayedDestroy && m_pManager) m_pManager->AddDelayedCleanup(pControl);
      else delete pControl;
    }
  }
  // With no children there is nothing to scroll, so the offset goes back to the top.
  m_nScrollPos = 0;
  NeedUpdate();
}

bool CContainerUI::IsAutoDestroy() const { return m_bAutoDestroy; }
void CContainerUI::SetAutoDestroy(bool bAuto) { m_bAutoDestroy = bAuto; }
bool CContainerUI::IsDelayedDestroy() const { return m_bDelayedDestroy; }
void CContainerUI::SetDelayedDestroy(bool bDelayed) { m_bDelayedDestroy = bDelayed; }
RECT CContainerUI::GetInset() const { return m_rcInset; }

void CContainerUI::SetInset(RECT rcInset) {
  m_rcInset = rcInset;
  NeedUpdate();
}

int CContainerUI::GetChildPadding() const { return m_iChildPadding; }
void CContainerUI::SetChildPadding(int iPadding) {
  m_iChildPadding = iPadding;
  NeedUpdate();
}
UINT CContainerUI::GetChildAlign() const { return m_iChildAlign; }
void CContainerUI::SetChildAlign(UINT iAlign) {
  m_iChildAlign = iAlign;
  NeedUpdate();
}
UINT CContainerUI::GetChildVAlign() const { return m_iChildVAlign; }
void CContainerUI::SetChildVAlign(UINT iVAlign) {
  m_iChildVAlign = iVAlign;
  NeedUpdate();
}
bool CContainerUI::IsMouseChildEnabled() const { return m_bMouseChildEnabled; }
void CContainerUI::SetMouseChildEnabled(bool bEnable) { m_bMouseChildEnabled = bEnable; }

// Returns early when unchanged; otherwise each child receives the container's resulting visibility
// as its inherited state.
void CContainerUI::SetVisible(bool bVisible) {
  if (m_bVisible == bVisible) return;
  CControlUI::SetVisible(bVisible);
  for (int i = 0; i < m_items.GetSize(); ++i) ItemOf(m_items, i)->SetInternVisible(IsVisible());
}

// Always cascades, so nested containers propagate the inherited state down the whole tree.
void CContainerUI::SetInternVisible(bool bVisible) {
  CControlUI::SetInternVisible(bVisible);
  for (int i = 0; i < m_items.GetSize(); ++i) ItemOf(m_items, i)->SetInternVisible(IsVisible());
}

void CContainerUI::SetMouseEnabled(bool bEnabled) { CControlUI::SetMouseEnabled(bEnabled); }

// Clamps the start into range, then walks toward the chosen end for the first visible and enabled
// child; e.g. with 5 items, start 9 and backward, the search begins at 4. Returns -1 when empty or
// when nothing qualifies.
int CContainerUI::FindSelectable(int iIndex, bool bForward) const {
  int n = m_items.GetSize();
  if (n == 0) return -1;
  iIndex = Clamp(iIndex, 0, n - 1);
  for (int i = iIndex; i >= 0 && i < n; i += bForward ? 1 : -1) {
    CControlUI* c = ItemOf(m_items, i);
    if (c->IsVisible() && c->IsEnabled()) return i;
  }
  return -1;
}

// Children are rebound first, each with this container as parent, then the container itself.
void CContainerUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
  for (int i = 0; i < m_items.GetSize(); ++i) ItemOf(m_items, i)->SetManager(pManager, this, bInit);
  CControlUI::SetManager(pManager, pParent, bInit);
}

CControlUI* CContainerUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) {
  if ((uFlags & UIFIND_VISIBLE) != 0 && !IsVisible()) return nullptr;
  if ((uFlags & UIFIND_ENABLED) != 0 && !IsEnabled()) return nullptr;
  // For hit tests pData points to the mouse position, which must lie in m_rcItem; a point on the
  // widened scroll bar returns the container itself so bar clicks reach DoEvent here.
  if ((uFlags & UIFIND_HITTEST) != 0) {
    POINT pt = *static_cast<LPPOINT>(pData);
    if (!::PtInRect(&m_rcItem, pt)) return nullptr;
    if (m_bVScroll && m_nScrollRange > 0) {
      RECT bar = GetScrollBarRect();
      bar.left -= kScrollBarMargin;
      if (::PtInRect(&bar, pt)) return this;
    }
    // With child mouse input off, the children are skipped and only the container can be hit.
    if (!m_bMouseChildEnabled) return m_bMouseEnabled ? Proc(this, pData) : nullptr;
  }
  CControlUI* pResult = nullptr;
  // ME_FIRST tests the container before its children; if that fails, the check after the loop
  // returns null rather than testing the container again.
  if ((uFlags & UIFIND_ME_FIRST) != 0) {
    if ((uFlags & UIFIND_HITTEST) == 0 || m_bMouseEnabled) pResult = Proc(this, pData);
    if (pResult != nullptr) return pResult;
  }
  // TOP_FIRST searches from the last added child back, which is the one painted on top.
  if ((uFlags & UIFIND_TOP_FIRST) != 0) {
    // Float children lie above the stacked ones.
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = m_items.GetSize() - 1; i >= 0; --i) {
        CControlUI* c = ItemOf(m_items, i);
        // Pass 0 visits only float children and pass 1 only stacked ones.
        if (c->IsFloat() != (pass == 0)) continue;
        pResult = c->FindControl(Proc, pData, uFlags);
        if (pResult != nullptr) return pResult;
      }
    }
  } else {
    for (int i = 0; i < m_items.GetSize(); ++i) {
      pResult = ItemOf(m_items, i)->FindControl(Proc, pData, uFlags);
      if (pResult != nullptr) return pResult;
    }
  }
  if ((uFlags & UIFIND_ME_FIRST) != 0) return nullptr;
  // A mouse-disabled container is never itself the result of a hit test.
  if ((uFlags & UIFIND_HITTEST) != 0 && !m_bMouseEnabled) return nullptr;
  return CControlUI::FindControl(Proc, pData, uFlags);
}

// E.g. item 0..200 wide with inset 5 on each side and the bar active gives left 5 and right 200 -
// 5 - 10 = 185.
RECT CContainerUI::GetContentRect() const {
  RECT rc = m_rcItem;
  rc.left += m_rcInset.left;
  rc.top += m_rcInset.top;
  rc.right -= m_rcInset.right;
  rc.bottom -= m_rcInset.bottom;
  if (m_bVScroll && m_nScrollRange > 0) rc.right -= kScrollBarWidth + kScrollBarMargin * 2;
  return rc;
}

// Computed whether or not scrolling is active, e.g. right edge 200 with inset 5 gives a bar
// spanning x 187..193.
RECT CContainerUI::GetScrollBarRect() const {
  RECT rc = m_rcItem;
  rc.right -= m_rcInset.right + kScrollBarMargin;
  rc.left = rc.right - kScrollBarWidth;
  rc.top += m_rcInset.top + kScrollBarMargin;
  rc.bottom -= m_rcInset.bottom + kScrollBarMargin;
  return rc;
}

// The visible span is taken to be the track length, so the thumb is track*track/(track+range), at
// least 16 and at most the track. E.g. with track 100 and range 300 the thumb is 25; at position
// 150 its top is 75*150/300 = 37. 64-bit products avoid overflow.
RECT CContainerUI::GetThumbRect() const {
  RECT bar = GetScrollBarRect();
  int track = bar.bottom - bar.top;
  int view = track;
  int total = view + m_nScrollRange;
  if (total <= 0 || track <= 0) return bar;
  int thumb = std::max(16, static_cast<int>(static_cast<long long>(track) * view / total));
  thumb = std::min(thumb, track);
  int top = m_nScrollRange > 0
                ? static_cast<int>(static_cast<long long>(track - thumb) * m_nScrollPos / m_nScrollRange)
                : 0;
  return RECT{bar.left, bar.top + top, bar.right, bar.top + top + thumb};
}

// The range is how far the required height exceeds the view, e.g. 500 in a 300-tall rect gives
// 200; it is 0 when scrolling is off. The position is then clamped into the new range.
void CContainerUI::ProcessScrollBar(RECT rc, int cyRequired) {
  int range = m_bVScroll ? std::max<int>(0, cyRequired - (rc.bottom - rc.top)) : 0;
  m_nScrollRange = range;
  m_nScrollPos = Clamp(m_nScrollPos, 0, m_nScrollRange);
}

// Only the vertical flag is honoured; turning scrolling off also returns to the top.
void CContainerUI::EnableScrollBar(bool bEnableVertical, bool /*bEnableHorizontal*/) {
  if (m_bVScroll == bEnableVertical) return;
  m_bVScroll = bEnableVertical;
  if (!m_bVScroll) m_nScrollPos = 0;
  NeedUpdate();
}

SIZE CContainerUI::GetScrollPos() const { return SIZE{0, m_nScrollPos}; }
SIZE CContainerUI::GetScrollRange() const { return SIZE{0, m_nScrollRange}; }

// Only cy is used; the clamped value is ignored when unchanged, otherwise SetPos re-runs layout,
// which reads m_nScrollPos for the new offset.
void CContainerUI::SetScrollPos(SIZE szPos) {
  int pos = Clamp(szPos.cy, 0, m_nScrollRange);
  if (pos == m_nScrollPos) return;
  m_nScrollPos = pos;
  // Re-place the children at the new offset right away.
  SetPos(m_rcItem, false);
  Invalidate();
}

void CContainerUI::LineUp() { SetScrollPos(SIZE{0, m_nScrollPos - kScrollLine}); }
void CContainerUI::LineDown() { SetScrollPos(SIZE{0, m_nScrollPos + kScrollLine}); }
// One page is the item height minus the top and bottom insets.
void CContainerUI::PageUp() {
  SetScrollPos(SIZE{0, m_nScrollPos - (m_rcItem.bottom - m_rcItem.top - m_rcInset.top - m_rcInset.bottom)});
}
void CContainerUI::PageDown() {
  SetScrollPos(SIZE{0, m_nScrollPos + (m_rcItem.bottom - m_rcItem.top - m_rcInset.top - m_rcInset.bottom)});
}
void CContainerUI::HomeUp() { SetScrollPos(SIZE{0, 0}); }
void CContainerUI::EndDown() { SetScrollPos(SIZE{0, m_nScrollRange}); }

void CContainerUI::DoEvent(TEventUI& event) {
  // Scroll-bar handling runs only while there is something to scroll; the consumed cases return
  // before the base handler.
  if (m_bVScroll && m_nScrollRange > 0) {
    switch (event.Type) {
      case UIEVENT_SCROLLWHEEL:
        // The wheel direction is read from the low word of wParam; anything other than SB_LINEUP
        // scrolls down.
        if (LOWORD(event.wParam) == SB_LINEUP) LineUp();
        else LineDown();
        return;
      case UIEVENT_BUTTONDOWN:
      case UIEVENT_DBLCLICK: {
        RECT bar = GetScrollBarRect();
        bar.left -= kScrollBarMargin;
        // Clicks on the thumb start a drag and remember the mouse y and scroll position; clicks
        // above or below it page.
        if (::PtInRect(&bar, event.ptMouse)) {
          RECT thumb = GetThumbRect();
          if (::PtInRect(&thumb, event.ptMouse)) {
            m_bThumbDrag = true;
            m_nThumbDragStart = event.ptMouse.y;
            m_nThumbDragPos = m_nScrollPos;
          } else if (event.ptMouse.y < thumb.top) {
            PageUp();
          } else {
            PageDown();
          }
          return;
        }
        break;
      }
      case UIEVENT_MOUSEMOVE:
        if (m_bThumbDrag) {
          RECT bar = GetScrollBarRect();
          RECT thumb = GetThumbRect();
          // Maps the pixel delta over the thumb's free travel onto the range, e.g. range 300, free
          // 75 and a 10 px drag move the position by 40.
          int free = (bar.bottom - bar.top) - (thumb.bottom - thumb.top);
          if (free > 0) {
            int delta = event.ptMouse.y - m_nThumbDragStart;
            SetScrollPos(SIZE{0, m_nThumbDragPos + static_cast<int>(static_cast<long long>(delta) * m_nScrollRange / free)});
          }
          return;
        }
        break;
      case UIEVENT_BUTTONUP:
        if (m_bThumbDrag) {
          m_bThumbDrag = false;
          return;
        }
        break;
      case UIEVENT_MOUSEENTER:
        // The hot flag covers the whole container, not only the bar; it brightens the thumb in
        // DoPaint, and the event still falls through to the base.
        m_bScrollHot = true;
        Invalidate();
        break;
      case UIEVENT_MOUSELEAVE:
        m_bScrollHot = false;
        Invalidate();
        break;
      default:
        break;
    }
  }
  CControlUI::DoEvent(event);
}

// Each visible stacked child fills the content rect minus its padding, cut to any positive
// estimated size, so children overlap at the top-left; floats go through SetFloatPos.
void CContainerUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  if (m_items.IsEmpty()) return;
  RECT content = GetContentRect();
  for (int i = 0; i < m_items.GetSize(); ++i) {
    CControlUI* c = ItemOf(m_items, i);
    if (!c->IsVisible()) continue;
    if (c->IsFloat()) {
      SetFloatPos(i);
      continue;
    }
    RECT pad = c->GetPadding();
    RECT rcCtrl = {content.left + pad.left, content.top + pad.top, content.right - pad.right,
                   content.bottom - pad.bottom};
    SIZE fixed = c->EstimateSize(SIZE{rcCtrl.right - rcCtrl.left, rcCtrl.bottom - rcCtrl.top});
    if (fixed.cx > 0) rcCtrl.right = rcCtrl.left + fixed.cx;
    if (fixed.cy > 0) rcCtrl.bottom = rcCtrl.top + fixed.cy;
    c->SetPos(rcCtrl, false);
  }
}

// Shifts visible children by the same offset without invalidating them; the base call handles
// invalidation of the container.
void CContainerUI::Move(SIZE szOffset, bool bNeedInvalidate) {
  CControlUI::Move(szOffset, bNeedInvalidate);
  for (int i = 0; i < m_items.GetSize(); ++i) {
    CControlUI* c = ItemOf(m_items, i);
    if (c->IsVisible()) c->Move(szOffset, false);
  }
}

// The child's fixed XY is relative to the container's top-left; xy and fixed are handed to
// ApplyRelativePos with the container size before the rect is built from them.
void CContainerUI::SetFloatPos(int iIndex) {
  CControlUI* c = ItemOf(m_items, iIndex);
  if (c == nullptr || !c->IsVisible() || !c->IsFloat()) return;
  SIZE xy = c->GetFixedXY();
  SIZE fixed = {c->GetFixedWidth(), c->GetFixedHeight()};
  c->ApplyRelativePos(SIZE{m_rcItem.right - m_rcItem.left, m_rcItem.bottom - m_rcItem.top}, xy, fixed);
  RECT rc = {m_rcItem.left + xy.cx, m_rcItem.top + xy.cy, m_rcItem.left + xy.cx + fixed.cx,
             m_rcItem.top + xy.cy + fixed.cy};
  c->SetPos(rc, false);
}

void CContainerUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  RECT rcTemp;
  // Nothing is drawn unless the dirty rect overlaps this control; drawing is then clipped to the
  // overlap.
  if (!::IntersectRect(&rcTemp, &rcPaint, &m_rcItem)) return;
  CRenderClip clip;
  CRenderClip::GenerateClip(hDC, rcTemp, clip);
  PaintBkColor(hDC);
  PaintBkImage(hDC);
  PaintStatusImage(hDC);
  PaintText(hDC);

  if (!m_items.IsEmpty()) {
    RECT content = GetContentRect();
    RECT rcChildren;
    // When the dirty rect misses the content area, stacked children are skipped but floats can
    // still paint.
    bool anyStacked = ::IntersectRect(&rcChildren, &rcPaint, &content) != FALSE;
    for (int i = 0; i < m_items.GetSize(); ++i) {
      CControlUI* c = ItemOf(m_items, i);
      if (!c->IsVisible()) continue;
      RECT rcChild;
      if (!::IntersectRect(&rcChild, &rcPaint, &c->GetPos())) continue;
      if (c->IsFloat()) {
        // Floats are not clipped to the content rect, so they may draw over insets and the bar.
        c->DoPaint(hDC, rcPaint);
      } else if (anyStacked) {
        if (!::IntersectRect(&rcChild, &rcChildren, &c->GetPos())) continue;
        CRenderClip childClip;
        // Stacked children are clipped to the dirty part of the content area, so scrolled-out rows
        // do not spill over insets.
        CRenderClip::GenerateClip(hDC, rcChildren, childClip);
        c->DoPaint(hDC, rcPaint);
      }
    }
  }

  // The thumb is painted after the children so it stays on top of them.
  if (m_bVScroll && m_nScrollRange > 0) {
    RECT thumb = GetThumbRect();
    DWORD color = m_dwScrollThumbColor;
    if (m_bScrollHot || m_bThumbDrag) {
      // Hover or drag raises alpha by half, capped at 255; e.g. 0x55 = 85 becomes 127.
      DWORD a = std::min<DWORD>(255, ((color >> 24) & 0xFF) * 3 / 2);
      color = (color & 0x00FFFFFF) | (a << 24);
    }
    // The body is drawn 2 px short at each end, then 1 px-inset caps fill the ends, trimming the
    // corners.
    CRenderEngine::DrawColor(hDC, RECT{thumb.left, thumb.top + 2, thumb.right, thumb.bottom - 2}, color);
    CRenderEngine::DrawColor(hDC, RECT{thumb.left + 1, thumb.top + 1, thumb.right - 1, thumb.top + 2}, color);
    CRenderEngine::DrawColor(hDC, RECT{thumb.left + 1, thumb.bottom - 2, thumb.right - 1, thumb.bottom - 1}, color);
  }
  // The border is painted last so it covers any child overdraw at the edges.
  PaintBorder(hDC);
}

// Values compare case-insensitively; unknown text gives DT_LEFT. Both child alignments use this
// parser, so a value meant for the other axis is stored as given.
static UINT ParseAlign(LPCTSTR v) {
  if (_wcsicmp(v, L"center") == 0) return DT_CENTER;
  if (_wcsicmp(v, L"right") == 0) return DT_RIGHT;
  if (_wcsicmp(v, L"vcenter") == 0) return DT_VCENTER;
  if (_wcsicmp(v, L"bottom") == 0) return DT_BOTTOM;
  if (_wcsicmp(v, L"top") == 0) return DT_TOP;
  return DT_LEFT;
}

void CContainerUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  // Attribute names compare case-sensitively, unlike their alignment values; unmatched names go to
  // the base control.
  const std::wstring name = pstrName;
  if (name == L"inset") SetInset(ParseRect(pstrValue));
  else if (name == L"mousechild") SetMouseChildEnabled(ParseBool(pstrValue));
  else if (name == L"childpadding") SetChildPadding(_wtoi(pstrValue));
  else if (name == L"childalign") SetChildAlign(ParseAlign(pstrValue));
  else if (name == L"childvalign") SetChildVAlign(ParseAlign(pstrValue));
  else if (name == L"vscrollbar") EnableScrollBar(ParseBool(pstrValue), false);
  else if (name == L"scrollthumbcolor") SetScrollThumbColor(ParseColor(pstrValue));
  else CControlUI::SetAttribute(pstrName, pstrValue);
}

/////////////////////////////////////////////////////////////////////////////
// CVerticalLayoutUI

CVerticalLayoutUI::CVerticalLayoutUI() = default;
LPCTSTR CVerticalLayoutUI::GetClass() const { return L"VerticalLayoutUI"; }

LPVOID CVerticalLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (_wcsicmp(pstrName, DUI_CTR_VERTICALLAYOUT) == 0) return static_cast<CVerticalLayoutUI*>(this);
  return CContainerUI::GetInterface(pstrName);
}

void CVerticalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  if (m_items.IsEmpty()) {
    ProcessScrollBar(rc, 0);
    return;
  }
  // The first attempt measures and sets the scroll range; if that makes the bar appear or vanish,
  // the content width changes, so one more measuring pass runs. The second attempt always lays
  // out.
  for (int attempt = 0; attempt < 2; ++attempt) {
    RECT content = GetContentRect();
    SIZE avail = {content.right - content.left, content.bottom - content.top};
    int nAdjustables = 0, cyFixed = 0, nCount = 0;
    for (int i = 0; i < m_items.GetSize(); ++i) {
      CControlUI* c = ItemOf(m_items, i);
      if (!c->IsVisible() || c->IsFloat()) continue;
      SIZE sz = c->EstimateSize(avail);
      RECT pad = c->GetPadding();
      // A zero estimated height marks a flexible child; only its minimum height counts toward the
      // fixed total.
      if (sz.cy == 0) {
        ++nAdjustables;
        sz.cy = c->GetMinHeight();
      } else {
        sz.cy = Clamp(sz.cy, c->GetMinHeight(), c->GetMaxHeight());
      }
      cyFixed += sz.cy + pad.top + pad.bottom;
      ++nCount;
    }
    if (nCount > 1) cyFixed += (nCount - 1) * m_iChildPadding;
    // E.g. avail 301 with a fixed total of 70 leaves 231; two flexible children get 115 each, and
    // the last one gets 116.
    int cyLeft = std::max<int>(0, avail.cy - cyFixed);
    int cyExpand = nAdjustables > 0 ? cyLeft / nAdjustables : 0;
    // Leftover space given to flexible children counts as required, so overflow comes only from
    // the fixed parts.
    int cyRequired = cyFixed + (nAdjustables > 0 ? cyLeft : 0);
    bool hadBar = m_nScrollRange > 0;
    ProcessScrollBar(content, cyRequired);
    if (attempt == 0 && hadBar != (m_nScrollRange > 0)) continue;  // bar appeared or went

    // Children start above the content top by the scroll offset.
    int y = content.top - m_nScrollPos;
    // Vertical alignment applies only when no child is flexible, since otherwise the flexible
    // children fill the space.
    if (nAdjustables == 0 && cyFixed < avail.cy) {
      if (m_iChildVAlign == DT_VCENTER) y += (avail.cy - cyFixed) / 2;
      else if (m_iChildVAlign == DT_BOTTOM) y += avail.cy - cyFixed;
    }
    int adjustSeen = 0;
    for (int i = 0; i < m_items.GetSize(); ++i) {
      CControlUI* c = ItemOf(m_items, i);
      if (!c->IsVisible()) continue;
      if (c->IsFloat()) {
        SetFloatPos(i);
        continue;
      }
      RECT pad = c->GetPadding();
      // The size is estimated again here, so EstimateSize runs twice for each stacked child.
      SIZE sz = c->EstimateSize(avail);
      if (sz.cy == 0) {
        ++adjustSeen;
        sz.cy = cyExpand;
        // The last flexible child takes the remainder of the division.
        if (adjustSeen == nAdjustables) sz.cy += cyLeft - cyExpand * nAdjustables;
        // Clamping may leave the flexible total above or below cyLeft, so children can overrun or
        // leave a gap.
        sz.cy = Clamp(sz.cy, c->GetMinHeight(), c->GetMaxHeight());
      } else {
        sz.cy = Clamp(sz.cy, c->GetMinHeight(), c->GetMaxHeight());
      }
      int crossAvail = avail.cx - pad.left - pad.right;
      // A zero width means fill the padded cross space; horizontal alignment applies only when the
      // child ends up narrower.
      if (sz.cx == 0) sz.cx = crossAvail;
      sz.cx = Clamp(sz.cx, c->GetMinWidth(), c->GetMaxWidth());
      int x = content.left + pad.left;
      if (sz.cx < crossAvail) {
        if (m_iChildAlign == DT_CENTER) x += (crossAvail - sz.cx) / 2;
        else if (m_iChildAlign == DT_RIGHT) x += crossAvail - sz.cx;
      }
      RECT rcCtrl = {x, y + pad.top, x + sz.cx, y + pad.top + sz.cy};
      c->SetPos(rcCtrl, false);
      // Advances past the child, its vertical padding and the gap between children.
      y += sz.cy + pad.top + pad.bottom + m_iChildPadding;
    }
    break;
  }
}

/////////////////////////////////////////////////////////////////////////////
// CHorizontalLayoutUI

CHorizontalLayoutUI::CHorizontalLayoutUI() = default;
LPCTSTR CHorizontalLayoutUI::GetClass() const { return L"HorizontalLayoutUI"; }

LPVOID CHorizontalLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (_wcsicmp(pstrName, DUI_CTR_HORIZONTALLAYOUT) == 0) return static_cast<CHorizontalLayoutUI*>(this);
  return CContainerUI::GetInterface(pstrName);
}

// Mirrors the vertical layout along x, in a single pass and with no scroll range handling.
void CHorizontalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  if (m_items.IsEmpty()) return;
  RECT content = GetContentRect();
  SIZE avail = {content.right - content.left, content.bottom - content.top};
  int nAdjustables = 0, cxFixed = 0, nCount = 0;
  for (int i = 0; i < m_items.GetSize(); ++i) {
    CControlUI* c = ItemOf(m_items, i);
    if (!c->IsVisible() || c->IsFloat()) continue;
    SIZE sz = c->EstimateSize(avail);
    RECT pad = c->GetPadding();
    if (sz.cx == 0) {
      ++nAdjustables;
      // A flexible child, with zero estimated width, contributes only its minimum width.
      sz.cx = c->GetMinWidth();
    } else {
      sz.cx = Clamp(sz.cx, c->GetMinWidth(), c->GetMaxWidth());
    }
    cxFixed += sz.cx + pad.left + pad.right;
    ++nCount;
  }
  if (nCount > 1) cxFixed += (nCount - 1) * m_iChildPadding;
  // E.g. avail 200 with a fixed total of 80 leaves 120; three flexible children get 40 each.
  int cxLeft = std::max<int>(0, avail.cx - cxFixed);
  int cxExpand = nAdjustables > 0 ? cxLeft / nAdjustables : 0;

  int x = content.left;
  // Horizontal alignment applies only when no child is flexible.
  if (nAdjustables == 0 && cxFixed < avail.cx) {
    if (m_iChildAlign == DT_CENTER) x += (avail.cx - cxFixed) / 2;
    else if (m_iChildAlign == DT_RIGHT) x += avail.cx - cxFixed;
  }
  int adjustSeen = 0;
  for (int i = 0; i < m_items.GetSize(); ++i) {
    CControlUI* c = ItemOf(m_items, i);
    if (!c->IsVisible()) continue;
    if (c->IsFloat()) {
      SetFloatPos(i);
      continue;
    }
    RECT pad = c->GetPadding();
    SIZE sz = c->EstimateSize(avail);
    if (sz.cx == 0) {
      ++adjustSeen;
      sz.cx = cxExpand;
      // The last flexible child absorbs the remainder of the integer division before clamping.
      if (adjustSeen == nAdjustables) sz.cx += cxLeft - cxExpand * nAdjustables;
      sz.cx = Clamp(sz.cx, c->GetMinWidth(), c->GetMaxWidth());
    } else {
      sz.cx = Clamp(sz.cx, c->GetMinWidth(), c->GetMaxWidth());
    }
    int crossAvail = avail.cy - pad.top - pad.bottom;
    // Across a row only a fixed height counts; a label's natural text
    // height does not shrink it.
    sz.cy = c->GetFixedHeight();
    if (sz.cy == 0) sz.cy = crossAvail;
    sz.cy = Clamp(sz.cy, c->GetMinHeight(), c->GetMaxHeight());
    int y = content.top + pad.top;
    if (sz.cy < crossAvail) {
      if (m_iChildVAlign == DT_VCENTER) y += (crossAvail - sz.cy) / 2;
      else if (m_iChildVAlign == DT_BOTTOM) y += crossAvail - sz.cy;
    }
    RECT rcCtrl = {x + pad.left, y, x + pad.left + sz.cx, y + sz.cy};
    c->SetPos(rcCtrl, false);
    x += sz.cx + pad.left + pad.right + m_iChildPadding;
  }
}

/////////////////////////////////////////////////////////////////////////////
// CTabLayoutUI

CTabLayoutUI::CTabLayoutUI() : m_iCurSel(-1) {}
LPCTSTR CTabLayoutUI::GetClass() const { return L"TabLayoutUI"; }

LPVOID CTabLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (_wcsicmp(pstrName, DUI_CTR_TABLAYOUT) == 0) return static_cast<CTabLayoutUI*>(this);
  return CContainerUI::GetInterface(pstrName);
}

bool CTabLayoutUI::Add(CControlUI* pControl) {
  if (!CContainerUI::Add(pControl)) return false;
  int index = m_items.GetSize() - 1;
  // The first visible page becomes the selection; any page not at the selected index is hidden. A
  // selection stored by SelectItem before any pages existed keeps the page that lands at that
  // index visible.
  if (m_iCurSel == -1 && pControl->IsVisible()) m_iCurSel = index;
  else if (index != m_iCurSel) pControl->SetVisible(false);
  return true;
}

bool CTabLayoutUI::AddAt(CControlUI* pControl, int iIndex) {
  if (!CContainerUI::AddAt(pControl, iIndex)) return false;
  // An insert at or before the selected page shifts the stored index up by one; the new page is
  // hidden unless it becomes the selection.
  if (m_iCurSel == -1 && pControl->IsVisible()) m_iCurSel = GetItemIndex(pControl);
  else if (iIndex <= m_iCurSel) ++m_iCurSel, pControl->SetVisible(false);
  else pControl->SetVisible(false);
  return true;
}

bool CTabLayoutUI::Remove(CControlUI* pControl) {
  // The index is read before the base removal, which would make it unfindable.
  int index = GetItemIndex(pControl);
  if (!CContainerUI::Remove(pControl)) return false;
  // Removing the selected page selects the first remaining one; removing an earlier page shifts
  // the index down.
  if (m_iCurSel == index) {
    m_iCurSel = -1;
    if (m_items.GetSize() > 0) SelectItem(0);
  } else if (m_iCurSel > index) {
    --m_iCurSel;
  }
  return true;
}

void CTabLayoutUI::RemoveAll() {
  // Cleared first, so a later Add picks the first visible page again.
  m_iCurSel = -1;
  CContainerUI::RemoveAll();
}

int CTabLayoutUI::GetCurSel() const { return m_iCurSel; }

bool CTabLayoutUI::SelectItem(int iIndex) {
  // An index out of range normally fails, but with no pages yet a non-negative index is stored and
  // reported as success.
  if (iIndex < 0 || iIndex >= m_items.GetSize()) {
    // Before the pages exist ("selectedid" is read first) remember the wish.
    if (m_items.GetSize() == 0 && iIndex >= 0) {
      m_iCurSel = iIndex;
      return true;
    }
    return false;
  }
  // Reselecting the visible current page does nothing and sends no notification.
  if (iIndex == m_iCurSel && ItemOf(m_items, iIndex)->IsVisible()) return true;
  int iOldSel = m_iCurSel;
  m_iCurSel = iIndex;
  // Only the chosen page stays visible; the parent and this layout are then flagged for relayout.
  for (int i = 0; i < m_items.GetSize(); ++i) ItemOf(m_items, i)->SetVisible(i == iIndex);
  NeedParentUpdate();
  NeedUpdate();
  if (m_pManager != nullptr) {
    // The notification carries the new index and the old one, which is -1 when there was no prior
    // selection.
    m_pManager->SendNotify(this, DUI_MSGTYPE_TABSELECT, static_cast<WPARAM>(m_iCurSel),
                           static_cast<LPARAM>(iOldSel));
  }
  return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* pControl) {
  int index = GetItemIndex(pControl);
  // Fails for a control that is not a child.
  return index >= 0 && SelectItem(index);
}

// Like the container layout, but the estimated size is capped at the padded content size; only
// visible children are placed, which is usually the selected page and any floats.
void CTabLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  RECT content = GetContentRect();
  for (int i = 0; i < m_items.GetSize(); ++i) {
    CControlUI* c = ItemOf(m_items, i);
    if (!c->IsVisible()) continue;
    if (c->IsFloat()) {
      SetFloatPos(i);
      continue;
    }
    RECT pad = c->GetPadding();
    RECT rcCtrl = {content.left + pad.left, content.top + pad.top, content.right - pad.right,
                   content.bottom - pad.bottom};
    SIZE sz = c->EstimateSize(SIZE{rcCtrl.right - rcCtrl.left, rcCtrl.bottom - rcCtrl.top});
    if (sz.cx > 0) rcCtrl.right = rcCtrl.left + std::min<LONG>(sz.cx, rcCtrl.right - rcCtrl.left);
    if (sz.cy > 0) rcCtrl.bottom = rcCtrl.top + std::min<LONG>(sz.cy, rcCtrl.bottom - rcCtrl.top);
    c->SetPos(rcCtrl, false);
  }
}

void CTabLayoutUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  // The name match is exact and case-sensitive; _wtoi turns non-numeric text into 0.
  if (wcscmp(pstrName, L"selectedid") == 0) SelectItem(_wtoi(pstrValue));
  else CContainerUI::SetAttribute(pstrName, pstrValue);
}

}  // namespace DuiLib
