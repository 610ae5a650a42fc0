/*
 * Implements the base control and the parser for its image descriptions. TDrawInfo turns an image
 * string into a file name plus optional destination, source and corner rectangles, fade and tiling
 * flags. CControlUI holds one control's rectangle, size limits, colors, border, visibility and
 * focus, linked to a parent and to a CPaintManagerUI. Its setters either repaint the control's own
 * area through Invalidate or ask the parent to lay out again through NeedParentUpdate.
 * SetAttribute maps markup names onto those setters, and DoPaint paints in a fixed order:
 * background color, background image, status image, text, border. Events reach the virtual
 * DoEvent, and whatever it does not handle climbs the parent chain.
 */
#include "UIControl.h"

#include <algorithm>
#include <cwctype>

#include "UIInternal.h"
#include "UIRender.h"

namespace DuiLib {

/////////////////////////////////////////////////////////////////////////////
// TDrawInfo

void TDrawInfo::Clear() { *this = TDrawInfo(); }

// Clear runs first, so a null string or a second call leaves no fields from an earlier string.
// sDrawString keeps the raw text, leading spaces included, while the parsed fields come from the
// trimmed text.
void TDrawInfo::Parse(LPCTSTR pStrImage) {
  Clear();
  if (pStrImage == nullptr) return;
  sDrawString = pStrImage;
  const wchar_t* p = pStrImage;
  while (*p == L' ') ++p;
  // Pair mode needs both an '=' and an apostrophe somewhere in the string. Otherwise the whole
  // trimmed text is the image name, so a string quoted only with double quotes is taken as a plain
  // name.
  if (wcschr(p, L'=') == nullptr || wcschr(p, L'\'') == nullptr) {
    sImageName = p;
    return;
  }
  // key='value' pairs
  while (*p) {
    while (*p == L' ' || *p == L'\t' || *p == L'\r' || *p == L'\n') ++p;
    if (!*p) break;
    const wchar_t* keyStart = p;
    while (*p && *p != L'=' && *p != L' ') ++p;
    std::wstring key(keyStart, p);
    while (*p == L' ') ++p;
    // A key with no '=' after it, or a value not opened by a quote, ends parsing; pairs already
    // read stay applied.
    if (*p != L'=') break;
    ++p;
    while (*p == L' ') ++p;
    // Either quote character may open a value, and the value runs to the same character; an
    // unclosed value runs to the end of the string.
    if (*p != L'\'' && *p != L'"') break;
    wchar_t quote = *p++;
    const wchar_t* valStart = p;
    while (*p && *p != quote) ++p;
    std::wstring value(valStart, p);
    if (*p == quote) ++p;
    // v starts at zero, so any slot that ParseInts leaves unwritten reads as 0 in the rectangle.
    // Unknown keys fall through the chain and are ignored, and a repeated key overwrites the
    // earlier one.
    long v[4] = {0, 0, 0, 0};
    if (key == L"file" || key == L"res") {
      sImageName = value.c_str();
    } else if (key == L"dest") {
      kit::ParseInts(value.c_str(), v, 4);
      rcDest = {v[0], v[1], v[2], v[3]};
      // bDest and bSource record that the rectangle was given at all, so a given rectangle of all
      // zeros can be told apart from none; corner has no such flag.
      bDest = true;
    } else if (key == L"source") {
      kit::ParseInts(value.c_str(), v, 4);
      rcSource = {v[0], v[1], v[2], v[3]};
      bSource = true;
    } else if (key == L"corner") {
      kit::ParseInts(value.c_str(), v, 4);
      rcCorner = {v[0], v[1], v[2], v[3]};
    } else if (key == L"fade") {
      // The fade value is clamped to a byte, e.g. "300" gives 255 and "-5" gives 0; text that is
      // not a number gives 0 from _wtoi.
      uFade = static_cast<BYTE>(std::clamp(_wtoi(value.c_str()), 0, 255));
    } else if (key == L"hole") {
      // Only "true", in any case, sets these flags; unlike ParseBool, "1" reads as false here.
      bHole = _wcsicmp(value.c_str(), L"true") == 0;
    } else if (key == L"xtiled") {
      bTiledX = _wcsicmp(value.c_str(), L"true") == 0;
    } else if (key == L"ytiled") {
      bTiledY = _wcsicmp(value.c_str(), L"true") == 0;
    }
  }
}

/////////////////////////////////////////////////////////////////////////////
// CControlUI

CControlUI::CControlUI()
    : m_pManager(nullptr),
      m_pParent(nullptr),
      m_bUpdateNeeded(true),
      m_bMenuUsed(false),
      m_rcItem{0, 0, 0, 0},
      m_rcPadding{0, 0, 0, 0},
      m_cXY{0, 0},
      m_cxyFixed{0, 0},
      m_cxyMin{0, 0},
      m_cxyMax{9999, 9999},
      m_bVisible(true),
      m_bInternVisible(true),
      m_bEnabled(true),
      m_bMouseEnabled(true),
      m_bKeyboardEnabled(true),
      m_bFocused(false),
      m_bFloat(false),
      m_bSetPos(false),
      m_bRelativePos(false),
      m_szRelMove{0, 0},
      m_szRelZoom{0, 0},
      m_szRelParent{-1, -1},
      m_nTooltipWidth(300),
      m_pTag(0),
      m_dwBackColor(0),
      m_dwBorderColor(0),
      m_dwFocusBorderColor(0),
      m_nBorderSize(0),
      m_cxyBorderRound{0, 0},
      m_hCursor(NULL) {}

// Hands this control to the manager's ReapObjects as it is destroyed; a control never attached to
// a manager skips the call.
CControlUI::~CControlUI() {
  if (m_pManager != nullptr) m_pManager->ReapObjects(this);
}

CDuiString CControlUI::GetName() const { return m_sName; }
void CControlUI::SetName(LPCTSTR pstrName) { m_sName = pstrName; }
LPCTSTR CControlUI::GetClass() const { return L"ControlUI"; }

// The match ignores case. Subclasses test their own name first and then fall back to their base,
// so one object answers to every name along its class chain.
LPVOID CControlUI::GetInterface(LPCTSTR pstrName) {
  if (_wcsicmp(pstrName, DUI_CTR_CONTROL) == 0) return this;
  return nullptr;
}

// A control with a custom cursor asks for set-cursor events, which DoEvent answers with that
// cursor.
UINT CControlUI::GetControlFlags() const { return m_hCursor ? UIFLAG_SETCURSOR : 0; }

// The base version only reports whether the control can be activated; subclasses add the action.
bool CControlUI::Activate() { return IsVisible() && IsEnabled(); }

CPaintManagerUI* CControlUI::GetManager() const { return m_pManager; }

// Init runs only when bInit is set and a parent is given, so a control attached with no parent is
// not initialised here.
void CControlUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
  m_pManager = pManager;
  m_pParent = pParent;
  if (bInit && m_pParent) Init();
}

CControlUI* CControlUI::GetParent() const { return m_pParent; }

CDuiString CControlUI::GetText() const { return m_sText; }

// Setting the same text again returns early with no repaint.
void CControlUI::SetText(LPCTSTR pstrText) {
  if (m_sText == pstrText) return;
  m_sText = pstrText;
  Invalidate();
}

void CControlUI::SetBkColor(DWORD dwBackColor) {
  if (m_dwBackColor == dwBackColor) return;
  m_dwBackColor = dwBackColor;
  Invalidate();
}

LPCTSTR CControlUI::GetBkImage() { return m_sBkImage; }

// The raw string stays in m_sBkImage for GetBkImage, and the parsed copy in m_diBk is what
// PaintBkImage draws. The equality test avoids parsing the same string again.
void CControlUI::SetBkImage(LPCTSTR pStrImage) {
  if (m_sBkImage == pStrImage) return;
  m_sBkImage = pStrImage;
  m_diBk.Parse(pStrImage);
  Invalidate();
}

void CControlUI::SetBorderColor(DWORD dwBorderColor) {
  if (m_dwBorderColor == dwBorderColor) return;
  m_dwBorderColor = dwBorderColor;
  Invalidate();
}

void CControlUI::SetFocusBorderColor(DWORD dwBorderColor) {
  if (m_dwFocusBorderColor == dwBorderColor) return;
  m_dwFocusBorderColor = dwBorderColor;
  Invalidate();
}

void CControlUI::SetBorderSize(int nSize) {
  if (m_nBorderSize == nSize) return;
  m_nBorderSize = nSize;
  Invalidate();
}

// Unlike the other border setters, this has no equality check and repaints on every call.
void CControlUI::SetBorderRound(SIZE cxyRound) {
  m_cxyBorderRound = cxyRound;
  Invalidate();
}

// The whole control rectangle is passed for both rectangle arguments of the render call.
bool CControlUI::DrawImage(HDC hDC, LPCTSTR pStrImage, LPCTSTR pStrModify) {
  return CRenderEngine::DrawImageString(hDC, m_pManager, m_rcItem, m_rcItem, pStrImage, pStrModify);
}

bool CControlUI::DrawImage(HDC hDC, const TDrawInfo& info) {
  return CRenderEngine::DrawImageInfo(hDC, m_pManager, m_rcItem, m_rcItem, info);
}

const RECT& CControlUI::GetPos() const { return m_rcItem; }

// An inverted rectangle collapses to zero size, e.g. left 20 with right 10 becomes right 20. The
// area repainted is the old rectangle joined with the new one, so both the spot left behind and
// the new spot redraw; an empty old rectangle means only the new one is used.
void CControlUI::SetPos(RECT rc, bool bNeedInvalidate) {
  if (rc.right < rc.left) rc.right = rc.left;
  if (rc.bottom < rc.top) rc.bottom = rc.top;
  CDuiRect invalidateRc = m_rcItem;
  if (::IsRectEmpty(&invalidateRc)) invalidateRc = rc;
  // A floating control stores its offset inside the parent and its size, so the parent's next
  // layout puts it back at the same place.
  if (m_bFloat && m_pParent != nullptr) {
    // Remember the place relative to the parent so that the next layout of
    // the parent keeps it (minus what "relativepos" adds there).
    const RECT& parent = m_pParent->GetPos();
    m_cXY.cx = rc.left - parent.left;
    m_cXY.cy = rc.top - parent.top;
    m_cxyFixed.cx = rc.right - rc.left;
    m_cxyFixed.cy = rc.bottom - rc.top;
    // Once ApplyRelativePos has recorded a baseline parent size, the shift it adds is taken back
    // out, so m_cXY and m_cxyFixed stay in baseline terms. Example: baseline width 200, parent now
    // 300, move 50% gives dx 100, so 50 is subtracted from x, and the next ApplyRelativePos adds
    // the 50 back.
    if (m_bRelativePos && m_szRelParent.cx >= 0) {
      int dx = (parent.right - parent.left) - m_szRelParent.cx;
      int dy = (parent.bottom - parent.top) - m_szRelParent.cy;
      m_cXY.cx -= dx * m_szRelMove.cx / 100;
      m_cXY.cy -= dy * m_szRelMove.cy / 100;
      m_cxyFixed.cx -= dx * m_szRelZoom.cx / 100;
      m_cxyFixed.cy -= dy * m_szRelZoom.cy / 100;
    }
  }
  m_rcItem = rc;
  // Placing the control counts as its update, so the pending-layout flag clears here.
  m_bUpdateNeeded = false;
  if (bNeedInvalidate && IsVisible() && m_pManager != nullptr) {
    invalidateRc.Join(m_rcItem);
    m_pManager->Invalidate(invalidateRc);
  }
}

// Moving goes through SetPos, so the float offset and the repaint follow the same rules as a
// direct placement.
void CControlUI::Move(SIZE szOffset, bool bNeedInvalidate) {
  RECT rc = m_rcItem;
  ::OffsetRect(&rc, szOffset.cx, szOffset.cy);
  SetPos(rc, bNeedInvalidate);
}

int CControlUI::GetWidth() const { return m_rcItem.right - m_rcItem.left; }
int CControlUI::GetHeight() const { return m_rcItem.bottom - m_rcItem.top; }
int CControlUI::GetX() const { return m_rcItem.left; }
int CControlUI::GetY() const { return m_rcItem.top; }
RECT CControlUI::GetPadding() const { return m_rcPadding; }

// Padding changes how the parent places this control, so the parent lays out again rather than
// only repainting this control.
void CControlUI::SetPadding(RECT rcPadding) {
  m_rcPadding = rcPadding;
  NeedParentUpdate();
}

SIZE CControlUI::GetFixedXY() const { return m_cXY; }

// The fixed offset is only used for floating controls, so only they trigger a new layout.
void CControlUI::SetFixedXY(SIZE szXY) {
  m_cXY = szXY;
  if (m_bFloat) NeedParentUpdate();
}

int CControlUI::GetFixedWidth() const { return m_cxyFixed.cx; }

// Negative sizes are ignored here and in the min and max setters below, which keeps the
// constructor defaults, e.g. a 9999 maximum, in place; zero is accepted.
void CControlUI::SetFixedWidth(int cx) {
  if (cx < 0) return;
  m_cxyFixed.cx = cx;
  NeedParentUpdate();
}

int CControlUI::GetFixedHeight() const { return m_cxyFixed.cy; }

void CControlUI::SetFixedHeight(int cy) {
  if (cy < 0) return;
  m_cxyFixed.cy = cy;
  NeedParentUpdate();
}

int CControlUI::GetMinWidth() const { return m_cxyMin.cx; }
void CControlUI::SetMinWidth(int cx) {
  if (cx < 0) return;
  m_cxyMin.cx = cx;
  NeedParentUpdate();
}
int CControlUI::GetMaxWidth() const { return m_cxyMax.cx; }
void CControlUI::SetMaxWidth(int cx) {
  if (cx < 0) return;
  m_cxyMax.cx = cx;
  NeedParentUpdate();
}
int CControlUI::GetMinHeight() const { return m_cxyMin.cy; }
void CControlUI::SetMinHeight(int cy) {
  if (cy < 0) return;
  m_cxyMin.cy = cy;
  NeedParentUpdate();
}
int CControlUI::GetMaxHeight() const { return m_cxyMax.cy; }
void CControlUI::SetMaxHeight(int cy) {
  if (cy < 0) return;
  m_cxyMax.cy = cy;
  NeedParentUpdate();
}

CDuiString CControlUI::GetToolTip() const { return m_sToolTip; }
// The marker "<n>" becomes a line break, e.g. "a<n>b" shows on two lines. No repaint follows,
// since the tooltip is not drawn by this control.
void CControlUI::SetToolTip(LPCTSTR pstrText) {
  CDuiString text(pstrText);
  text.Replace(L"<n>", L"\r\n");
  m_sToolTip = text;
}
void CControlUI::SetToolTipWidth(int nWidth) { m_nTooltipWidth = nWidth; }
int CControlUI::GetToolTipWidth() const { return m_nTooltipWidth; }
bool CControlUI::IsContextMenuUsed() const { return m_bMenuUsed; }
void CControlUI::SetContextMenuUsed(bool bMenuUsed) { m_bMenuUsed = bMenuUsed; }
const CDuiString& CControlUI::GetUserData() { return m_sUserData; }
void CControlUI::SetUserData(LPCTSTR pstrText) { m_sUserData = pstrText; }
UINT_PTR CControlUI::GetTag() const { return m_pTag; }
void CControlUI::SetTag(UINT_PTR pTag) { m_pTag = pTag; }

// Both the control's own flag and the flag set through SetInternVisible must be on for the control
// to count as visible.
bool CControlUI::IsVisible() const { return m_bVisible && m_bInternVisible; }

// Visibility is sampled before the change, so the parent lays out again only when the combined
// result changes; hiding a control that is already intern-hidden costs no layout. Any change
// clears the focus flag, and hiding also takes the manager's focus away.
void CControlUI::SetVisible(bool bVisible) {
  if (m_bVisible == bVisible) return;
  bool v = IsVisible();
  m_bVisible = bVisible;
  if (m_bFocused) m_bFocused = false;
  if (!bVisible && m_pManager && m_pManager->GetFocus() == this) m_pManager->SetFocus(nullptr);
  if (IsVisible() != v) NeedParentUpdate();
}

// This neither repaints nor triggers layout; it only drops the manager's focus when hiding.
void CControlUI::SetInternVisible(bool bVisible) {
  m_bInternVisible = bVisible;
  if (!bVisible && m_pManager && m_pManager->GetFocus() == this) m_pManager->SetFocus(nullptr);
}

bool CControlUI::IsEnabled() const { return m_bEnabled; }

void CControlUI::SetEnabled(bool bEnabled) {
  if (m_bEnabled == bEnabled) return;
  m_bEnabled = bEnabled;
  Invalidate();
}

bool CControlUI::IsMouseEnabled() const { return m_bMouseEnabled; }
void CControlUI::SetMouseEnabled(bool bEnabled) { m_bMouseEnabled = bEnabled; }
bool CControlUI::IsKeyboardEnabled() const { return m_bKeyboardEnabled; }
void CControlUI::SetKeyboardEnabled(bool bEnabled) { m_bKeyboardEnabled = bEnabled; }
bool CControlUI::IsFocused() const { return m_bFocused; }

// The request goes through the manager; m_bFocused itself changes when the manager's set-focus
// event reaches DoEvent.
void CControlUI::SetFocus() {
  if (m_pManager != nullptr) m_pManager->SetFocus(this);
}

bool CControlUI::IsFloat() const { return m_bFloat; }

void CControlUI::SetFloat(bool bFloat) {
  if (m_bFloat == bFloat) return;
  m_bFloat = bFloat;
  NeedParentUpdate();
}

// Resetting m_szRelParent to -1 makes the next ApplyRelativePos take the parent size at that
// moment as its baseline.
void CControlUI::SetRelativePos(SIZE szMove, SIZE szZoom) {
  m_bRelativePos = true;
  m_szRelMove = szMove;
  m_szRelZoom = szZoom;
  m_szRelParent = SIZE{-1, -1};
  NeedParentUpdate();
}

// The first call records the parent size; later calls add the given percentage of the parent's
// growth. Example: baseline 400x300, parent now 500x300, move {50,0}: dx 100, so xy.cx grows by
// 50. Integer division truncates toward zero, so dx -3 at 50% moves by -1.
void CControlUI::ApplyRelativePos(SIZE szParent, SIZE& xy, SIZE& size) {
  if (!m_bRelativePos) return;
  if (m_szRelParent.cx < 0) m_szRelParent = szParent;
  int dx = szParent.cx - m_szRelParent.cx;
  int dy = szParent.cy - m_szRelParent.cy;
  xy.cx += dx * m_szRelMove.cx / 100;
  xy.cy += dy * m_szRelMove.cy / 100;
  size.cx += dx * m_szRelZoom.cx / 100;
  size.cy += dy * m_szRelZoom.cy / 100;
}

// Filters are tested in order, and any failing one returns null before Proc runs. The hit-test
// flag reads pData as a POINT, so callers using it must pass one; Proc decides the final result.
CControlUI* CControlUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) {
  if ((uFlags & UIFIND_VISIBLE) != 0 && !IsVisible()) return nullptr;
  if ((uFlags & UIFIND_ENABLED) != 0 && !IsEnabled()) return nullptr;
  if ((uFlags & UIFIND_HITTEST) != 0 &&
      (!m_bMouseEnabled || !::PtInRect(&m_rcItem, *static_cast<LPPOINT>(pData))))
    return nullptr;
  if ((uFlags & UIFIND_UPDATETEST) != 0 && !m_bUpdateNeeded) return nullptr;
  return Proc(this, pData);
}

// The area is clipped against every ancestor's rectangle, and a control lying wholly outside one
// of them repaints nothing. Hidden controls and controls with no manager return at once.
void CControlUI::Invalidate() {
  if (!IsVisible() || m_pManager == nullptr) return;
  RECT invalidateRc = m_rcItem;
  // Only the part the ancestors show.
  for (CControlUI* p = m_pParent; p != nullptr; p = p->GetParent()) {
    RECT parentRc = p->GetPos();
    if (!::IntersectRect(&invalidateRc, &invalidateRc, &parentRc)) return;
  }
  m_pManager->Invalidate(invalidateRc);
}

bool CControlUI::IsUpdateNeeded() const { return m_bUpdateNeeded; }

// A hidden control is not marked, so it is skipped until it is shown again.
void CControlUI::NeedUpdate() {
  if (!IsVisible()) return;
  m_bUpdateNeeded = true;
  Invalidate();
  if (m_pManager != nullptr) m_pManager->NeedUpdate();
}

// The parent is both marked and repainted, and the manager is told. A control with no parent marks
// itself instead.
void CControlUI::NeedParentUpdate() {
  if (GetParent()) {
    GetParent()->NeedUpdate();
    GetParent()->Invalidate();
  } else {
    NeedUpdate();
  }
  if (m_pManager != nullptr) m_pManager->NeedUpdate();
}

// Init only forwards to the virtual DoInit, whose base version does nothing.
void CControlUI::Init() { DoInit(); }
void CControlUI::DoInit() {}

void CControlUI::Event(TEventUI& event) { DoEvent(event); }

// The base handles cursor, focus, timer and, when enabled, the context menu. Every other event
// goes on to the parent's DoEvent, so containers see input their children leave unhandled; a
// context menu also bubbles when the menu flag is off.
void CControlUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_SETCURSOR) {
    ::SetCursor(m_hCursor ? m_hCursor : ::LoadCursor(NULL, IDC_ARROW));
    return;
  }
  if (event.Type == UIEVENT_SETFOCUS) {
    m_bFocused = true;
    Invalidate();
    return;
  }
  if (event.Type == UIEVENT_KILLFOCUS) {
    m_bFocused = false;
    Invalidate();
    return;
  }
  if (event.Type == UIEVENT_TIMER) {
    if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_TIMER, event.wParam, event.lParam);
    return;
  }
  if (event.Type == UIEVENT_CONTEXTMENU && IsContextMenuUsed()) {
    if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_MENU, event.wParam, event.lParam);
    return;
  }
  if (m_pParent != nullptr) m_pParent->DoEvent(event);
}

// Leading spaces, '#' and an optional "0x" are skipped, and the rest is read as hex. Six or fewer
// digits gets the high byte set, e.g. "#FF0000" gives 0xFFFF0000, while eight digits keep their
// own high byte, e.g. "#80FF0000" gives 0x80FF0000. "000000" thus gives 0xFF000000, which the
// painters draw, since they skip only 0. A null string gives 0.
DWORD CControlUI::ParseColor(LPCTSTR pstrValue) {
  if (pstrValue == nullptr) return 0;
  while (*pstrValue == L' ' || *pstrValue == L'#') ++pstrValue;
  if (pstrValue[0] == L'0' && (pstrValue[1] == L'x' || pstrValue[1] == L'X')) pstrValue += 2;
  wchar_t* end = nullptr;
  unsigned long v = wcstoul(pstrValue, &end, 16);
  if (end - pstrValue <= 6) v |= 0xFF000000;
  return static_cast<DWORD>(v);
}

RECT CControlUI::ParseRect(LPCTSTR pstrValue) {
  long v[4] = {0, 0, 0, 0};
  kit::ParseInts(pstrValue, v, 4);
  return RECT{v[0], v[1], v[2], v[3]};
}

// True only for "true" in any case or exactly "1"; null and all other text give false.
bool CControlUI::ParseBool(LPCTSTR pstrValue) {
  return pstrValue != nullptr && (_wcsicmp(pstrValue, L"true") == 0 || wcscmp(pstrValue, L"1") == 0);
}

// Names are matched ignoring case, and "size" and "sizeall" give the same cursor. An unknown name
// gives NULL, which leaves DoEvent on the arrow cursor.
static HCURSOR CursorFromName(LPCTSTR name) {
  struct Entry {
    const wchar_t* name;
    LPCWSTR id;
  };
  static const Entry kCursors[] = {
      {L"arrow", IDC_ARROW}, {L"ibeam", IDC_IBEAM},   {L"wait", IDC_WAIT},
      {L"cross", IDC_CROSS}, {L"uparrow", IDC_UPARROW}, {L"size", IDC_SIZEALL},
      {L"sizeall", IDC_SIZEALL}, {L"sizenwse", IDC_SIZENWSE}, {L"sizenesw", IDC_SIZENESW},
      {L"sizewe", IDC_SIZEWE}, {L"sizens", IDC_SIZENS}, {L"no", IDC_NO},
      {L"hand", IDC_HAND},
  };
  for (const auto& e : kCursors) {
    if (_wcsicmp(name, e.name) == 0) return ::LoadCursor(NULL, e.id);
  }
  return NULL;
}

// Names are compared exactly, with case, and unknown names are ignored; subclasses check their own
// names first and pass the rest here. For "pos", "10,20,110,60" gives offset (10,20) and size
// 100x40; a right edge left of the left edge gives a negative width, which SetFixedWidth ignores.
void CControlUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  const std::wstring name = pstrName;
  if (name == L"pos") {
    RECT rc = ParseRect(pstrValue);
    SIZE szXY = {rc.left, rc.top};
    SetFixedXY(szXY);
    SetFixedWidth(rc.right - rc.left);
    SetFixedHeight(rc.bottom - rc.top);
  } else if (name == L"padding") {
    SetPadding(ParseRect(pstrValue));
  } else if (name == L"bkcolor" || name == L"bkcolor1") {
    SetBkColor(ParseColor(pstrValue));
  } else if (name == L"bordercolor") {
    SetBorderColor(ParseColor(pstrValue));
  } else if (name == L"focusbordercolor") {
    SetFocusBorderColor(ParseColor(pstrValue));
  } else if (name == L"bordersize") {
    SetBorderSize(_wtoi(pstrValue));
  } else if (name == L"borderround") {
    long v[2] = {0, 0};
    kit::ParseInts(pstrValue, v, 2);
    SetBorderRound(SIZE{v[0], v[1]});
  } else if (name == L"bkimage") {
    SetBkImage(pstrValue);
  } else if (name == L"width") {
    SetFixedWidth(_wtoi(pstrValue));
  } else if (name == L"height") {
    SetFixedHeight(_wtoi(pstrValue));
  } else if (name == L"minwidth") {
    SetMinWidth(_wtoi(pstrValue));
  } else if (name == L"minheight") {
    SetMinHeight(_wtoi(pstrValue));
  } else if (name == L"maxwidth") {
    SetMaxWidth(_wtoi(pstrValue));
  } else if (name == L"maxheight") {
    SetMaxHeight(_wtoi(pstrValue));
  } else if (name == L"name") {
    SetName(pstrValue);
  } else if (name == L"text") {
    SetText(pstrValue);
  } else if (name == L"tooltip") {
    SetToolTip(pstrValue);
  } else if (name == L"tooltipwidth") {
    SetToolTipWidth(_wtoi(pstrValue));
  } else if (name == L"userdata") {
    SetUserData(pstrValue);
  } else if (name == L"tag") {
    // The tag is read as a 64-bit number so a value as wide as a pointer fits.
    SetTag(static_cast<UINT_PTR>(_wtoi64(pstrValue)));
  } else if (name == L"enabled") {
    SetEnabled(ParseBool(pstrValue));
  } else if (name == L"mouse") {
    SetMouseEnabled(ParseBool(pstrValue));
  } else if (name == L"keyboard") {
    SetKeyboardEnabled(ParseBool(pstrValue));
  } else if (name == L"visible") {
    SetVisible(ParseBool(pstrValue));
  } else if (name == L"float") {
    SetFloat(ParseBool(pstrValue));
  } else if (name == L"menu") {
    SetContextMenuUsed(ParseBool(pstrValue));
  } else if (name == L"relativepos") {
    long v[4] = {0, 0, 0, 0};
    kit::ParseInts(pstrValue, v, 4);
    SetRelativePos(SIZE{v[0], v[1]}, SIZE{v[2], v[3]});
  } else if (name == L"cursor") {
    // The cursor is stored directly, with no repaint; GetControlFlags then asks for set-cursor
    // events whenever it is not NULL.
    m_hCursor = CursorFromName(pstrValue);
  }
}

// Each name runs to '=' with trailing spaces trimmed, and the value runs inside matching quotes.
// The first malformed entry ends parsing, and the entries before it are applied in order, so a
// repeated name keeps its last value. A null list does nothing, and the control is returned for
// chaining.
CControlUI* CControlUI::ApplyAttributeList(LPCTSTR pstrList) {
  // name="value" name2='value2' ...
  const wchar_t* p = pstrList;
  while (p && *p) {
    while (*p == L' ' || *p == L'\t' || *p == L'\r' || *p == L'\n') ++p;
    if (!*p) break;
    const wchar_t* n = p;
    while (*p && *p != L'=') ++p;
    if (*p != L'=') break;
    std::wstring attr(n, p);
    while (!attr.empty() && attr.back() == L' ') attr.pop_back();
    ++p;
    while (*p == L' ') ++p;
    if (*p != L'"' && *p != L'\'') break;
    wchar_t quote = *p++;
    const wchar_t* v = p;
    while (*p && *p != quote) ++p;
    std::wstring value(v, p);
    if (*p == quote) ++p;
    SetAttribute(attr.c_str(), value.c_str());
  }
  return this;
}

// The base size ignores the available space and is just the fixed size.
SIZE CControlUI::EstimateSize(SIZE /*szAvailable*/) { return m_cxyFixed; }

// Nothing paints when the dirty area misses the control. With rounded corners, roundClip lives
// across all five paint steps, which is why the same sequence is repeated inside that branch.
void CControlUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  RECT rcTemp;
  if (!::IntersectRect(&rcTemp, &rcPaint, &m_rcItem)) return;
  if (m_cxyBorderRound.cx > 0 || m_cxyBorderRound.cy > 0) {
    CRenderClip roundClip;
    CRenderClip::GenerateRoundClip(hDC, rcTemp, m_rcItem, m_cxyBorderRound.cx, m_cxyBorderRound.cy,
                                   roundClip);
    PaintBkColor(hDC);
    PaintBkImage(hDC);
    PaintStatusImage(hDC);
    PaintText(hDC);
    PaintBorder(hDC);
  } else {
    PaintBkColor(hDC);
    PaintBkImage(hDC);
    PaintStatusImage(hDC);
    PaintText(hDC);
    PaintBorder(hDC);
  }
}

// A color of 0 means no background color.
void CControlUI::PaintBkColor(HDC hDC) {
  if (m_dwBackColor != 0) CRenderEngine::DrawColor(hDC, m_rcItem, m_dwBackColor);
}

void CControlUI::PaintBkImage(HDC hDC) {
  if (!m_diBk.IsEmpty()) CRenderEngine::DrawImageInfo(hDC, m_pManager, m_rcItem, m_rcItem, m_diBk);
}

void CControlUI::PaintStatusImage(HDC /*hDC*/) {}
void CControlUI::PaintText(HDC /*hDC*/) {}

// The focus color applies only while focused and only when set. A border size of zero or less, or
// a resulting color of 0, draws nothing, and rounded corners switch to a rounded rectangle.
void CControlUI::PaintBorder(HDC hDC) {
  if (m_nBorderSize <= 0) return;
  DWORD color = (m_bFocused && m_dwFocusBorderColor != 0) ? m_dwFocusBorderColor : m_dwBorderColor;
  if (color == 0) return;
  if (m_cxyBorderRound.cx > 0 || m_cxyBorderRound.cy > 0)
    CRenderEngine::DrawRoundRect(hDC, m_rcItem, m_cxyBorderRound.cx, m_cxyBorderRound.cy,
                                 m_nBorderSize, color);
  else
    CRenderEngine::DrawRect(hDC, m_rcItem, m_nBorderSize, color);
}

}  // namespace DuiLib
