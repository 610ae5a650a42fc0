/*
 * Implements the text and value controls built on CControlUI: label, text, button, progress bar
 * and slider. CLabelUI adds text colors, a font index, text-layout flags and text padding, and
 * draws the text in PaintText. CButtonUI keeps UISTATE bits in m_uButtonState that mouse and key
 * events update, picks images and colors from those bits when painting, and sends its click
 * through Activate. CProgressUI maps m_nValue between m_nMin and m_nMax onto a filled part of its
 * rectangle. CSliderUI adds a draggable thumb, turning values into thumb positions with
 * GetThumbRect and pointer positions back into values with ValueFromPoint. Each SetAttribute
 * handles its own names and hands the rest to its base class.
 */
#include "UIControls.h"

#include <algorithm>

#include "UIInternal.h"
#include "UIRender.h"

namespace DuiLib {

/////////////////////////////////////////////////////////////////////////////
// CLabelUI

CLabelUI::CLabelUI()
    : m_dwTextColor(0),
      m_dwDisabledTextColor(0),
      m_iFont(-1),
      m_uTextStyle(DT_VCENTER | DT_SINGLELINE),
      m_rcTextPadding{0, 0, 0, 0},
      m_bShowHtml(false),
      m_bAutoCalcWidth(false) {}

LPCTSTR CLabelUI::GetClass() const { return L"LabelUI"; }

// A label answers to the label name and then to everything its base answers to.
LPVOID CLabelUI::GetInterface(LPCTSTR pstrName) {
  if (_wcsicmp(pstrName, DUI_CTR_LABEL) == 0) return static_cast<CLabelUI*>(this);
  return CControlUI::GetInterface(pstrName);
}

void CLabelUI::SetTextStyle(UINT uStyle) {
  m_uTextStyle = uStyle;
  Invalidate();
}
UINT CLabelUI::GetTextStyle() const { return m_uTextStyle; }
void CLabelUI::SetTextColor(DWORD dwTextColor) {
  m_dwTextColor = dwTextColor;
  Invalidate();
}
DWORD CLabelUI::GetTextColor() const { return m_dwTextColor; }
void CLabelUI::SetDisabledTextColor(DWORD dwTextColor) {
  m_dwDisabledTextColor = dwTextColor;
  Invalidate();
}
DWORD CLabelUI::GetDisabledTextColor() const { return m_dwDisabledTextColor; }
void CLabelUI::SetFont(int index) {
  m_iFont = index;
  Invalidate();
}
int CLabelUI::GetFont() const { return m_iFont; }
RECT CLabelUI::GetTextPadding() const { return m_rcTextPadding; }
void CLabelUI::SetTextPadding(RECT rc) {
  m_rcTextPadding = rc;
  Invalidate();
}
bool CLabelUI::IsShowHtml() const { return m_bShowHtml; }
void CLabelUI::SetShowHtml(bool bShowHtml) {
  m_bShowHtml = bShowHtml;
  Invalidate();
}

// With automatic width, new text changes the estimated width, so the parent lays out again on top
// of the base's repaint.
void CLabelUI::SetText(LPCTSTR pstrText) {
  CControlUI::SetText(pstrText);
  if (m_bAutoCalcWidth) NeedParentUpdate();
}

// The fixed size is the starting point, and with no manager it is returned as is. Automatic width
// measures the text on one line and adds the horizontal padding. A zero height becomes font height
// + 4 + vertical padding, e.g. tmHeight 16 with padding 2 and 2 gives 24.
SIZE CLabelUI::EstimateSize(SIZE szAvailable) {
  SIZE sz = m_cxyFixed;
  if (m_pManager == nullptr) return sz;
  if (m_bAutoCalcWidth && m_pManager->GetPaintDC() != NULL) {
    SIZE text = CRenderEngine::GetTextSize(m_pManager->GetPaintDC(), m_pManager, m_sText, m_iFont,
                                           DT_SINGLELINE);
    sz.cx = text.cx + m_rcTextPadding.left + m_rcTextPadding.right;
  }
  if (sz.cy == 0) {
    TFontInfo* f = m_pManager->GetFontInfo(m_iFont);
    if (f != nullptr) sz.cy = f->tm.tmHeight + 4 + m_rcTextPadding.top + m_rcTextPadding.bottom;
  }
  (void)szAvailable;
  return sz;
}

// Focus changes are recorded without the repaint the base version does.
void CLabelUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_SETFOCUS || event.Type == UIEVENT_KILLFOCUS) {
    m_bFocused = event.Type == UIEVENT_SETFOCUS;
    return;
  }
  CControlUI::DoEvent(event);
}

// For "align", each word found switches its axis, and checks run left, center, right, then top,
// bottom, so "left right" ends right-aligned and "center top" sets both axes. "valign" clears
// every vertical flag first, and text naming neither top nor bottom gets vertical centering.
void CLabelUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  const std::wstring name = pstrName;
  if (name == L"align") {
    if (wcsstr(pstrValue, L"left")) {
      m_uTextStyle &= ~(DT_CENTER | DT_RIGHT);
      m_uTextStyle |= DT_LEFT;
    }
    if (wcsstr(pstrValue, L"center")) {
      m_uTextStyle &= ~(DT_LEFT | DT_RIGHT);
      m_uTextStyle |= DT_CENTER;
    }
    if (wcsstr(pstrValue, L"right")) {
      m_uTextStyle &= ~(DT_LEFT | DT_CENTER);
      m_uTextStyle |= DT_RIGHT;
    }
    if (wcsstr(pstrValue, L"top")) {
      m_uTextStyle &= ~(DT_BOTTOM | DT_VCENTER);
      m_uTextStyle |= DT_TOP;
    }
    if (wcsstr(pstrValue, L"bottom")) {
      m_uTextStyle &= ~(DT_TOP | DT_VCENTER);
      m_uTextStyle |= DT_BOTTOM;
    }
  } else if (name == L"valign") {
    m_uTextStyle &= ~(DT_TOP | DT_VCENTER | DT_BOTTOM);
    if (wcsstr(pstrValue, L"top")) m_uTextStyle |= DT_TOP;
    else if (wcsstr(pstrValue, L"bottom")) m_uTextStyle |= DT_BOTTOM;
    else m_uTextStyle |= DT_VCENTER;
  } else if (name == L"endellipsis") {
    if (ParseBool(pstrValue)) m_uTextStyle |= DT_END_ELLIPSIS;
    else m_uTextStyle &= ~DT_END_ELLIPSIS;
  } else if (name == L"wordbreak" || name == L"multiline") {
    // Multi-line text drops the single-line flag and adds word breaking; false restores
    // single-line.
    if (ParseBool(pstrValue)) {
      m_uTextStyle &= ~DT_SINGLELINE;
      m_uTextStyle |= DT_WORDBREAK | DT_EDITCONTROL;
    } else {
      m_uTextStyle &= ~(DT_WORDBREAK | DT_EDITCONTROL);
      m_uTextStyle |= DT_SINGLELINE;
    }
  } else if (name == L"font") {
    SetFont(_wtoi(pstrValue));
  } else if (name == L"textcolor") {
    SetTextColor(ParseColor(pstrValue));
  } else if (name == L"disabledtextcolor") {
    SetDisabledTextColor(ParseColor(pstrValue));
  } else if (name == L"textpadding") {
    SetTextPadding(ParseRect(pstrValue));
  } else if (name == L"showhtml") {
    SetShowHtml(ParseBool(pstrValue));
  } else if (name == L"autocalcwidth") {
    // This only stores the flag; layout picks it up on the next EstimateSize.
    m_bAutoCalcWidth = ParseBool(pstrValue);
  } else {
    CControlUI::SetAttribute(pstrName, pstrValue);
  }
}

// The label's own colors win over the manager's defaults, and when disabled the disabled color
// replaces the text color. The text is drawn inside the control rectangle shrunk by the text
// padding.
void CLabelUI::PaintText(HDC hDC) {
  if (m_sText.IsEmpty() || m_pManager == nullptr) return;
  DWORD color = m_dwTextColor != 0 ? m_dwTextColor : m_pManager->GetDefaultFontColor();
  if (!IsEnabled()) {
    color = m_dwDisabledTextColor != 0 ? m_dwDisabledTextColor : m_pManager->GetDefaultDisabledColor();
  }
  RECT rc = m_rcItem;
  rc.left += m_rcTextPadding.left;
  rc.right -= m_rcTextPadding.right;
  rc.top += m_rcTextPadding.top;
  rc.bottom -= m_rcTextPadding.bottom;
  CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, color, m_iFont, m_uTextStyle);
}

/////////////////////////////////////////////////////////////////////////////
// CTextUI

CTextUI::CTextUI() { m_uTextStyle = DT_WORDBREAK | DT_EDITCONTROL; }
LPCTSTR CTextUI::GetClass() const { return L"TextUI"; }
// A text control answers to its own name and then to the whole label chain.
LPVOID CTextUI::GetInterface(LPCTSTR pstrName) {
  if (_wcsicmp(pstrName, DUI_CTR_TEXT) == 0) return static_cast<CTextUI*>(this);
  return CLabelUI::GetInterface(pstrName);
}

/////////////////////////////////////////////////////////////////////////////
// CButtonUI

CButtonUI::CButtonUI()
    : m_uButtonState(0),
      m_dwHotBkColor(0),
      m_dwPushedBkColor(0),
      m_dwHotTextColor(0),
      m_dwPushedTextColor(0),
      m_dwFocusedTextColor(0) {
  // Buttons default to single-line text centered both ways.
  m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_CENTER;
}

LPCTSTR CButtonUI::GetClass() const { return L"ButtonUI"; }

LPVOID CButtonUI::GetInterface(LPCTSTR pstrName) {
  if (_wcsicmp(pstrName, DUI_CTR_BUTTON) == 0) return static_cast<CButtonUI*>(this);
  return CLabelUI::GetInterface(pstrName);
}

// A button is a tab stop only when keyboard input is enabled, and it asks for cursor events only
// while enabled.
UINT CButtonUI::GetControlFlags() const {
  return (IsKeyboardEnabled() ? UIFLAG_TABSTOP : 0) | (IsEnabled() ? UIFLAG_SETCURSOR : 0);
}

// The click notification goes out only when the control is visible and enabled; otherwise nothing
// is sent.
bool CButtonUI::Activate() {
  if (!CControlUI::Activate()) return false;
  if (m_pManager != nullptr) m_pManager->SendNotify(this, DUI_MSGTYPE_CLICK);
  return true;
}

// Disabling clears every state bit, so a button cannot stay pushed, hot or captured while
// disabled.
void CButtonUI::SetEnabled(bool bEnable) {
  CControlUI::SetEnabled(bEnable);
  if (!IsEnabled()) m_uButtonState = 0;
}

// Event types strictly between the two mouse markers count as mouse events; while mouse input is
// off they go to the parent, or to the label handling when there is no parent.
void CButtonUI::DoEvent(TEventUI& event) {
  if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
    if (m_pParent != nullptr) m_pParent->DoEvent(event);
    else CLabelUI::DoEvent(event);
    return;
  }
  switch (event.Type) {
    case UIEVENT_SETFOCUS:
    case UIEVENT_KILLFOCUS:
      m_bFocused = event.Type == UIEVENT_SETFOCUS;
      Invalidate();
      return;
    case UIEVENT_KEYDOWN:
      // Space and Enter click the button; other keys go on to the label handling.
      if (IsKeyboardEnabled() && (event.chKey == VK_SPACE || event.chKey == VK_RETURN)) {
        Activate();
        return;
      }
      break;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      // A press inside an enabled button sets both pushed and captured; later moves and the
      // release are judged by the captured bit.
      if (::PtInRect(&m_rcItem, event.ptMouse) && IsEnabled()) {
        m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSEMOVE:
      // While captured, pushed follows whether the pointer is inside, so dragging off the button
      // and back shows it pressed again.
      if ((m_uButtonState & UISTATE_CAPTURED) != 0) {
        if (::PtInRect(&m_rcItem, event.ptMouse)) m_uButtonState |= UISTATE_PUSHED;
        else m_uButtonState &= ~UISTATE_PUSHED;
        Invalidate();
      }
      return;
    case UIEVENT_BUTTONUP:
      if ((m_uButtonState & UISTATE_CAPTURED) != 0) {
        // Releasing inside clicks; releasing outside cancels and also drops the hot bit, since the
        // pointer is no longer over the button.
        bool inside = ::PtInRect(&m_rcItem, event.ptMouse) != FALSE;
        m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
        if (!inside) m_uButtonState &= ~UISTATE_HOT;
        Invalidate();
        // Last: the click handler may hide or close the window.
        if (inside) Activate();
      }
      return;
    // The context menu is handled here in every case and never bubbles to the parent, even when
    // the menu flag is off.
    case UIEVENT_CONTEXTMENU:
      if (IsContextMenuUsed() && m_pManager) {
        m_pManager->SendNotify(this, DUI_MSGTYPE_MENU, event.wParam, event.lParam);
      }
      return;
    case UIEVENT_MOUSEENTER:
      if (IsEnabled()) {
        m_uButtonState |= UISTATE_HOT;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSELEAVE:
      if ((m_uButtonState & UISTATE_HOT) != 0) {
        m_uButtonState &= ~UISTATE_HOT;
        Invalidate();
      }
      return;
    case UIEVENT_SETCURSOR:
      ::SetCursor(m_hCursor ? m_hCursor : ::LoadCursor(NULL, IDC_ARROW));
      return;
    default:
      break;
  }
  CLabelUI::DoEvent(event);
}

// Each image getter returns the raw string last given to Parse, not a rebuilt one.
LPCTSTR CButtonUI::GetNormalImage() { return m_diNormal.sDrawString; }
void CButtonUI::SetNormalImage(LPCTSTR pStrImage) {
  m_diNormal.Parse(pStrImage);
  Invalidate();
}
LPCTSTR CButtonUI::GetHotImage() { return m_diHot.sDrawString; }
void CButtonUI::SetHotImage(LPCTSTR pStrImage) {
  m_diHot.Parse(pStrImage);
  Invalidate();
}
LPCTSTR CButtonUI::GetPushedImage() { return m_diPushed.sDrawString; }
void CButtonUI::SetPushedImage(LPCTSTR pStrImage) {
  m_diPushed.Parse(pStrImage);
  Invalidate();
}
LPCTSTR CButtonUI::GetFocusedImage() { return m_diFocused.sDrawString; }
void CButtonUI::SetFocusedImage(LPCTSTR pStrImage) {
  m_diFocused.Parse(pStrImage);
  Invalidate();
}
LPCTSTR CButtonUI::GetDisabledImage() { return m_diDisabled.sDrawString; }
void CButtonUI::SetDisabledImage(LPCTSTR pStrImage) {
  m_diDisabled.Parse(pStrImage);
  Invalidate();
}
LPCTSTR CButtonUI::GetForeImage() { return m_diFore.sDrawString; }
void CButtonUI::SetForeImage(LPCTSTR pStrImage) {
  m_diFore.Parse(pStrImage);
  Invalidate();
}
LPCTSTR CButtonUI::GetHotForeImage() { return m_diHotFore.sDrawString; }
void CButtonUI::SetHotForeImage(LPCTSTR pStrImage) {
  m_diHotFore.Parse(pStrImage);
  Invalidate();
}

// These color setters store without repainting; the new colors show at the next paint.
void CButtonUI::SetHotBkColor(DWORD dwColor) { m_dwHotBkColor = dwColor; }
DWORD CButtonUI::GetHotBkColor() const { return m_dwHotBkColor; }
void CButtonUI::SetPushedBkColor(DWORD dwColor) { m_dwPushedBkColor = dwColor; }
DWORD CButtonUI::GetPushedBkColor() const { return m_dwPushedBkColor; }
void CButtonUI::SetHotTextColor(DWORD dwColor) { m_dwHotTextColor = dwColor; }
DWORD CButtonUI::GetHotTextColor() const { return m_dwHotTextColor; }
void CButtonUI::SetPushedTextColor(DWORD dwColor) { m_dwPushedTextColor = dwColor; }
DWORD CButtonUI::GetPushedTextColor() const { return m_dwPushedTextColor; }
void CButtonUI::SetFocusedTextColor(DWORD dwColor) { m_dwFocusedTextColor = dwColor; }
DWORD CButtonUI::GetFocusedTextColor() const { return m_dwFocusedTextColor; }

// A zero fixed height becomes font height + 8, keeping the fixed width, e.g. tmHeight 16 gives 24;
// otherwise the plain fixed size is used.
SIZE CButtonUI::EstimateSize(SIZE szAvailable) {
  if (m_cxyFixed.cy == 0 && m_pManager != nullptr) {
    TFontInfo* f = m_pManager->GetFontInfo(m_iFont);
    if (f != nullptr) return SIZE{m_cxyFixed.cx, f->tm.tmHeight + 8};
  }
  return CControlUI::EstimateSize(szAvailable);
}

void CButtonUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  const std::wstring name = pstrName;
  if (name == L"normalimage") SetNormalImage(pstrValue);
  else if (name == L"hotimage") SetHotImage(pstrValue);
  else if (name == L"pushedimage") SetPushedImage(pstrValue);
  else if (name == L"focusedimage") SetFocusedImage(pstrValue);
  else if (name == L"disabledimage") SetDisabledImage(pstrValue);
  else if (name == L"foreimage") SetForeImage(pstrValue);
  else if (name == L"hotforeimage") SetHotForeImage(pstrValue);
  else if (name == L"hotbkcolor") SetHotBkColor(ParseColor(pstrValue));
  else if (name == L"pushedbkcolor") SetPushedBkColor(ParseColor(pstrValue));
  else if (name == L"hottextcolor") SetHotTextColor(ParseColor(pstrValue));
  else if (name == L"pushedtextcolor") SetPushedTextColor(ParseColor(pstrValue));
  else if (name == L"focusedtextcolor") SetFocusedTextColor(ParseColor(pstrValue));
  else CLabelUI::SetAttribute(pstrName, pstrValue);
}

// The focused and disabled bits are set from the current flags at paint time, not by events. Color
// priority is disabled, then pushed, then hot, then focused, and a state color is used only when
// it is not 0.
void CButtonUI::PaintText(HDC hDC) {
  if (IsFocused()) m_uButtonState |= UISTATE_FOCUSED;
  else m_uButtonState &= ~UISTATE_FOCUSED;
  if (!IsEnabled()) m_uButtonState |= UISTATE_DISABLED;
  else m_uButtonState &= ~UISTATE_DISABLED;
  if (m_sText.IsEmpty() || m_pManager == nullptr) return;
  DWORD color = m_dwTextColor != 0 ? m_dwTextColor : m_pManager->GetDefaultFontColor();
  if ((m_uButtonState & UISTATE_DISABLED) != 0) {
    color = m_dwDisabledTextColor != 0 ? m_dwDisabledTextColor : m_pManager->GetDefaultDisabledColor();
  } else if ((m_uButtonState & UISTATE_PUSHED) != 0 && m_dwPushedTextColor != 0) {
    color = m_dwPushedTextColor;
  } else if ((m_uButtonState & UISTATE_HOT) != 0 && m_dwHotTextColor != 0) {
    color = m_dwHotTextColor;
  } else if ((m_uButtonState & UISTATE_FOCUSED) != 0 && m_dwFocusedTextColor != 0) {
    color = m_dwFocusedTextColor;
  }
  RECT rc = m_rcItem;
  rc.left += m_rcTextPadding.left;
  rc.right -= m_rcTextPadding.right;
  rc.top += m_rcTextPadding.top;
  rc.bottom -= m_rcTextPadding.bottom;
  CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, color, m_iFont, m_uTextStyle);
}

// This refreshes the same bits, since it runs before PaintText. A pushed button uses the pushed
// background color or else the hot one, and the pushed image or else the hot one. When the state
// image is missing or fails, the normal image is drawn. The hot fore image replaces the fore image
// while hot, and either is drawn last, on top.
void CButtonUI::PaintStatusImage(HDC hDC) {
  if (IsFocused()) m_uButtonState |= UISTATE_FOCUSED;
  else m_uButtonState &= ~UISTATE_FOCUSED;
  if (!IsEnabled()) m_uButtonState |= UISTATE_DISABLED;
  else m_uButtonState &= ~UISTATE_DISABLED;

  // An empty image returns false without drawing, which lets the || and the !drawn fallback chain
  // through the images.
  auto draw = [&](const TDrawInfo& info) {
    return !info.IsEmpty() && CRenderEngine::DrawImageInfo(hDC, m_pManager, m_rcItem, m_rcItem, info);
  };
  bool drawn = false;
  if ((m_uButtonState & UISTATE_DISABLED) != 0) {
    drawn = draw(m_diDisabled);
  } else if ((m_uButtonState & UISTATE_PUSHED) != 0) {
    if (m_dwPushedBkColor != 0) CRenderEngine::DrawColor(hDC, m_rcItem, m_dwPushedBkColor);
    else if (m_dwHotBkColor != 0) CRenderEngine::DrawColor(hDC, m_rcItem, m_dwHotBkColor);
    drawn = draw(m_diPushed) || draw(m_diHot);
  } else if ((m_uButtonState & UISTATE_HOT) != 0) {
    if (m_dwHotBkColor != 0) CRenderEngine::DrawColor(hDC, m_rcItem, m_dwHotBkColor);
    drawn = draw(m_diHot);
  } else if ((m_uButtonState & UISTATE_FOCUSED) != 0) {
    drawn = draw(m_diFocused);
  }
  if (!drawn) draw(m_diNormal);

  if ((m_uButtonState & UISTATE_HOT) != 0 && !m_diHotFore.IsEmpty()) draw(m_diHotFore);
  else draw(m_diFore);
}

/////////////////////////////////////////////////////////////////////////////
// CProgressUI

CProgressUI::CProgressUI()
    : m_bHorizontal(true), m_bStretchForeImage(true), m_nMax(100), m_nMin(0), m_nValue(0), m_dwForeColor(0) {
  // Progress text is single-line and centered both ways.
  m_uTextStyle = DT_SINGLELINE | DT_CENTER | DT_VCENTER;
}

LPCTSTR CProgressUI::GetClass() const { return L"ProgressUI"; }

LPVOID CProgressUI::GetInterface(LPCTSTR pstrName) {
  if (_wcsicmp(pstrName, DUI_CTR_PROGRESS) == 0) return static_cast<CProgressUI*>(this);
  return CLabelUI::GetInterface(pstrName);
}

bool CProgressUI::IsHorizontal() const { return m_bHorizontal; }
void CProgressUI::SetHorizontal(bool bHorizontal) {
  m_bHorizontal = bHorizontal;
  Invalidate();
}
bool CProgressUI::IsStretchForeImage() const { return m_bStretchForeImage; }
void CProgressUI::SetStretchForeImage(bool b) {
  m_bStretchForeImage = b;
  Invalidate();
}
int CProgressUI::GetMinValue() const { return m_nMin; }
void CProgressUI::SetMinValue(int nMin) {
  m_nMin = nMin;
  Invalidate();
}
int CProgressUI::GetMaxValue() const { return m_nMax; }
void CProgressUI::SetMaxValue(int nMax) {
  m_nMax = nMax;
  Invalidate();
}
int CProgressUI::GetValue() const { return m_nValue; }
// The value is stored unclamped; PaintStatusImage clamps it when drawing.
void CProgressUI::SetValue(int nValue) {
  if (m_nValue == nValue) return;
  m_nValue = nValue;
  Invalidate();
}
LPCTSTR CProgressUI::GetForeImage() { return m_diFore.sDrawString; }
void CProgressUI::SetForeImage(LPCTSTR pStrImage) {
  m_diFore.Parse(pStrImage);
  Invalidate();
}
void CProgressUI::SetForeColor(DWORD dwColor) {
  m_dwForeColor = dwColor;
  Invalidate();
}

void CProgressUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  const std::wstring name = pstrName;
  if (name == L"foreimage") SetForeImage(pstrValue);
  else if (name == L"hor") SetHorizontal(ParseBool(pstrValue));
  else if (name == L"min") SetMinValue(_wtoi(pstrValue));
  else if (name == L"max") SetMaxValue(_wtoi(pstrValue));
  else if (name == L"value") SetValue(_wtoi(pstrValue));
  else if (name == L"isstretchfore") SetStretchForeImage(ParseBool(pstrValue));
  else if (name == L"forecolor") SetForeColor(ParseColor(pstrValue));
  else CLabelUI::SetAttribute(pstrName, pstrValue);
}

// Nothing is drawn unless max exceeds min. The clamped value sets the fill fraction, growing from
// the left or up from the bottom. Example: min 0, max 200, value 50 and width 400 give 0.25, so
// the fill ends at left + 100. An empty fill draws nothing, and with neither a fore image nor a
// fore color nothing is drawn.
void CProgressUI::PaintStatusImage(HDC hDC) {
  if (m_nMax <= m_nMin) return;
  int value = std::clamp(m_nValue, m_nMin, m_nMax);
  RECT rc = m_rcItem;
  double frac = static_cast<double>(value - m_nMin) / (m_nMax - m_nMin);
  if (m_bHorizontal) rc.right = rc.left + static_cast<LONG>((m_rcItem.right - m_rcItem.left) * frac);
  else rc.top = rc.bottom - static_cast<LONG>((m_rcItem.bottom - m_rcItem.top) * frac);
  if (rc.right <= rc.left || rc.bottom <= rc.top) return;
  if (m_diFore.IsEmpty()) {
    if (m_dwForeColor != 0) CRenderEngine::DrawColor(hDC, rc, m_dwForeColor);
    return;
  }
  // Stretching squeezes the whole image into the filled rectangle.
  if (m_bStretchForeImage) {
    CRenderEngine::DrawImageInfo(hDC, m_pManager, rc, rc, m_diFore);
  } else {
    // The image keeps its scale; only the filled part of it shows.
    CRenderEngine::DrawImageInfo(hDC, m_pManager, m_rcItem, rc, m_diFore);
  }
}

/////////////////////////////////////////////////////////////////////////////
// CSliderUI

CSliderUI::CSliderUI() : m_szThumb{10, 10}, m_uButtonState(0), m_nStep(1), m_bSendMove(false) {
  // Slider text is single-line and centered horizontally.
  m_uTextStyle = DT_SINGLELINE | DT_CENTER;
}

LPCTSTR CSliderUI::GetClass() const { return L"SliderUI"; }
UINT CSliderUI::GetControlFlags() const { return IsEnabled() ? UIFLAG_SETCURSOR : 0; }

LPVOID CSliderUI::GetInterface(LPCTSTR pstrName) {
  if (_wcsicmp(pstrName, DUI_CTR_SLIDER) == 0) return static_cast<CSliderUI*>(this);
  return CProgressUI::GetInterface(pstrName);
}

// Disabling clears every state bit, so an active drag or hover ends with it.
void CSliderUI::SetEnabled(bool bEnable) {
  CControlUI::SetEnabled(bEnable);
  if (!IsEnabled()) m_uButtonState = 0;
}

int CSliderUI::GetChangeStep() const { return m_nStep; }
void CSliderUI::SetChangeStep(int step) { m_nStep = step; }
void CSliderUI::SetThumbSize(SIZE szXY) { m_szThumb = szXY; }

// The range is kept at least 1 so the division is safe when max does not exceed min. The thumb
// travels over the track length minus the thumb size, centered on the other axis. Example: left 0,
// right 110, thumb 10, range 0..100, value 50 gives left 50, so the thumb spans 50..60; vertical
// values grow up from the bottom. The product is computed in 64 bits.
RECT CSliderUI::GetThumbRect() const {
  int range = std::max(1, m_nMax - m_nMin);
  int value = std::clamp(m_nValue, m_nMin, m_nMax);
  if (m_bHorizontal) {
    int left = m_rcItem.left +
               static_cast<int>(static_cast<long long>(m_rcItem.right - m_rcItem.left - m_szThumb.cx) *
                                (value - m_nMin) / range);
    int top = (m_rcItem.bottom + m_rcItem.top - m_szThumb.cy) / 2;
    return RECT{left, top, left + m_szThumb.cx, top + m_szThumb.cy};
  }
  int top = m_rcItem.bottom - m_szThumb.cy -
            static_cast<int>(static_cast<long long>(m_rcItem.bottom - m_rcItem.top - m_szThumb.cy) *
                             (value - m_nMin) / range);
  int left = (m_rcItem.right + m_rcItem.left - m_szThumb.cx) / 2;
  return RECT{left, top, left + m_szThumb.cx, top + m_szThumb.cy};
}

LPCTSTR CSliderUI::GetThumbImage() { return m_diThumb.sDrawString; }
void CSliderUI::SetThumbImage(LPCTSTR pStrImage) {
  m_diThumb.Parse(pStrImage);
  Invalidate();
}
LPCTSTR CSliderUI::GetThumbHotImage() { return m_diThumbHot.sDrawString; }
void CSliderUI::SetThumbHotImage(LPCTSTR pStrImage) {
  m_diThumbHot.Parse(pStrImage);
  Invalidate();
}
LPCTSTR CSliderUI::GetThumbPushedImage() { return m_diThumbPushed.sDrawString; }
void CSliderUI::SetThumbPushedImage(LPCTSTR pStrImage) {
  m_diThumbPushed.Parse(pStrImage);
  Invalidate();
}
void CSliderUI::SetCanSendMove(bool bCanSend) { m_bSendMove = bCanSend; }

// Outside changes are ignored while the thumb is being dragged, so they do not fight the drag.
void CSliderUI::SetValue(int nValue) {
  if ((m_uButtonState & UISTATE_CAPTURED) != 0) return;
  CProgressUI::SetValue(nValue);
}
bool CSliderUI::GetCanSendMove() const { return m_bSendMove; }

// This inverts GetThumbRect: the pointer's offset minus half a thumb, scaled to the range, with
// span / 2 added to round to nearest. Example: left 0, width 110, thumb 10 (span 100), range 100,
// x 56: (56 - 5) * 100 + 50 = 5150, divided by 100 gives 51. A track no longer than the thumb
// gives min, and the result is clamped to min..max.
int CSliderUI::ValueFromPoint(POINT pt) const {
  int range = m_nMax - m_nMin;
  int value;
  if (m_bHorizontal) {
    int span = m_rcItem.right - m_rcItem.left - m_szThumb.cx;
    if (span <= 0) return m_nMin;
    value = m_nMin + static_cast<int>((static_cast<long long>(pt.x - m_rcItem.left - m_szThumb.cx / 2) * range +
                                       span / 2) / span);
  } else {
    int span = m_rcItem.bottom - m_rcItem.top - m_szThumb.cy;
    if (span <= 0) return m_nMin;
    value = m_nMin + static_cast<int>((static_cast<long long>(m_rcItem.bottom - pt.y - m_szThumb.cy / 2) * range +
                                       span / 2) / span);
  }
  return std::clamp(value, m_nMin, m_nMax);
}

void CSliderUI::DoEvent(TEventUI& event) {
  if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
    if (m_pParent != nullptr) m_pParent->DoEvent(event);
    else CProgressUI::DoEvent(event);
    return;
  }
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      // A press jumps the value straight to the pointer and captures the thumb; m_nValue is
      // written directly because SetValue rejects changes while captured.
      if (IsEnabled()) {
        m_uButtonState |= UISTATE_CAPTURED | UISTATE_PUSHED;
        m_nValue = ValueFromPoint(event.ptMouse);
        Invalidate();
        // Values during the drag are announced only when sending on move is enabled.
        if (m_bSendMove && m_pManager)
          m_pManager->SendNotify(this, DUI_MSGTYPE_MOVEVALUECHANGED);
      }
      return;
    case UIEVENT_MOUSEMOVE:
      // While dragging, a notification and repaint happen only when the value actually changes.
      // Otherwise the hot bit follows whether the pointer is over the thumb, repainting only when
      // it flips.
      if ((m_uButtonState & UISTATE_CAPTURED) != 0) {
        int v = ValueFromPoint(event.ptMouse);
        if (v != m_nValue) {
          m_nValue = v;
          Invalidate();
          if (m_bSendMove && m_pManager)
            m_pManager->SendNotify(this, DUI_MSGTYPE_MOVEVALUECHANGED);
        }
      } else {
        RECT thumb = GetThumbRect();
        bool hot = ::PtInRect(&thumb, event.ptMouse) != FALSE;
        if (hot != ((m_uButtonState & UISTATE_HOT) != 0)) {
          if (hot) m_uButtonState |= UISTATE_HOT;
          else m_uButtonState &= ~UISTATE_HOT;
          Invalidate();
        }
      }
      return;
    case UIEVENT_BUTTONUP:
      if ((m_uButtonState & UISTATE_CAPTURED) != 0) {
        // Release sets the final value and always sends the value-changed notification, even when
        // the value is unchanged.
        m_nValue = ValueFromPoint(event.ptMouse);
        m_uButtonState &= ~(UISTATE_CAPTURED | UISTATE_PUSHED);
        Invalidate();
        if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_VALUECHANGED);
      }
      return;
    case UIEVENT_SCROLLWHEEL:
      if (IsEnabled()) {
        // A wheel event whose low word is SB_LINEUP adds one step, and any other subtracts one.
        // The result is clamped, and a notification goes out only when it changes.
        int v = m_nValue + (LOWORD(event.wParam) == SB_LINEUP ? m_nStep : -m_nStep);
        v = std::clamp(v, m_nMin, m_nMax);
        if (v != m_nValue) {
          m_nValue = v;
          Invalidate();
          if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_VALUECHANGED);
        }
      }
      return;
    case UIEVENT_MOUSEENTER:
    case UIEVENT_MOUSELEAVE:
      // Entering only repaints; leaving also clears the hot bit.
      if (event.Type == UIEVENT_MOUSELEAVE) m_uButtonState &= ~UISTATE_HOT;
      Invalidate();
      return;
    case UIEVENT_SETCURSOR:
      ::SetCursor(m_hCursor ? m_hCursor : ::LoadCursor(NULL, IDC_ARROW));
      return;
    default:
      break;
  }
  CProgressUI::DoEvent(event);
}

void CSliderUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  const std::wstring name = pstrName;
  if (name == L"thumbimage") SetThumbImage(pstrValue);
  else if (name == L"thumbhotimage") SetThumbHotImage(pstrValue);
  else if (name == L"thumbpushedimage") SetThumbPushedImage(pstrValue);
  else if (name == L"thumbsize") {
    // The thumb size is read as width then height.
    long v[2] = {0, 0};
    kit::ParseInts(pstrValue, v, 2);
    SetThumbSize(SIZE{v[0], v[1]});
  } else if (name == L"step") SetChangeStep(_wtoi(pstrValue));
  else if (name == L"sendmove") SetCanSendMove(ParseBool(pstrValue));
  else CProgressUI::SetAttribute(pstrName, pstrValue);
}

// This replaces the progress fill. The fore image needs a valid range; otherwise, or with no
// image, the fore color fills up to the thumb. The thumb then draws on top.
void CSliderUI::PaintStatusImage(HDC hDC) {
  // The filled part ends under the middle of the thumb.
  RECT thumb = GetThumbRect();
  if (m_nMax > m_nMin && !m_diFore.IsEmpty()) {
    RECT rc = m_rcItem;
    if (m_bHorizontal) rc.right = (thumb.left + thumb.right) / 2;
    else rc.top = (thumb.top + thumb.bottom) / 2;
    if (rc.right > rc.left && rc.bottom > rc.top) {
      if (m_bStretchForeImage) CRenderEngine::DrawImageInfo(hDC, m_pManager, rc, rc, m_diFore);
      else CRenderEngine::DrawImageInfo(hDC, m_pManager, m_rcItem, rc, m_diFore);
    }
  } else if (m_dwForeColor != 0) {
    RECT rc = m_rcItem;
    if (m_bHorizontal) rc.right = (thumb.left + thumb.right) / 2;
    else rc.top = (thumb.top + thumb.bottom) / 2;
    CRenderEngine::DrawColor(hDC, rc, m_dwForeColor);
  }
  // The pushed thumb image shows while captured, and the hot image while hovered or captured when
  // no pushed image is set; otherwise the normal thumb image is drawn, if any.
  const TDrawInfo* info = &m_diThumb;
  if ((m_uButtonState & UISTATE_CAPTURED) != 0 && !m_diThumbPushed.IsEmpty()) info = &m_diThumbPushed;
  else if ((m_uButtonState & (UISTATE_HOT | UISTATE_CAPTURED)) != 0 && !m_diThumbHot.IsEmpty()) info = &m_diThumbHot;
  if (!info->IsEmpty()) CRenderEngine::DrawImageInfo(hDC, m_pManager, thumb, thumb, *info);
}

}  // namespace DuiLib
