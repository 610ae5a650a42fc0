// The kit's leaf controls: label and text, button, progress bar, slider,
// the list of text lines, and the animated GIF.
// UI thread of their window; owned by their parent container.
#pragma once

#include "UIContainer.h"

namespace DuiLib {

/////////////////////////////////////////////////////////////////////////////
// Text in one font and colour, aligned ("align", "valign"), optionally cut
// with an ellipsis ("endellipsis") and padded ("textpadding").
class UILIB_API CLabelUI : public CControlUI {
 public:
  CLabelUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  void SetTextStyle(UINT uStyle);
  UINT GetTextStyle() const;
  void SetTextColor(DWORD dwTextColor);
  DWORD GetTextColor() const;
  void SetDisabledTextColor(DWORD dwTextColor);
  DWORD GetDisabledTextColor() const;
  void SetFont(int index);
  int GetFont() const;
  RECT GetTextPadding() const;
  void SetTextPadding(RECT rc);
  bool IsShowHtml() const;
  void SetShowHtml(bool bShowHtml = true);

  SIZE EstimateSize(SIZE szAvailable) override;
  void SetText(LPCTSTR pstrText) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintText(HDC hDC) override;

 protected:
  DWORD m_dwTextColor;
  DWORD m_dwDisabledTextColor;
  int m_iFont;
  UINT m_uTextStyle;
  RECT m_rcTextPadding;
  bool m_bShowHtml;
  bool m_bAutoCalcWidth;
};

// A label that wraps its text over several lines by default.
class UILIB_API CTextUI : public CLabelUI {
 public:
  CTextUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
};

/////////////////////////////////////////////////////////////////////////////
// A clickable label with state images: normal, hot, pushed, focused,
// disabled ("normalimage", "hotimage", ...). A click sends "click".
class UILIB_API CButtonUI : public CLabelUI {
 public:
  CButtonUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;

  bool Activate() override;
  void SetEnabled(bool bEnable = true) override;
  void DoEvent(TEventUI& event) override;

  LPCTSTR GetNormalImage();
  void SetNormalImage(LPCTSTR pStrImage);
  LPCTSTR GetHotImage();
  void SetHotImage(LPCTSTR pStrImage);
  LPCTSTR GetPushedImage();
  void SetPushedImage(LPCTSTR pStrImage);
  LPCTSTR GetFocusedImage();
  void SetFocusedImage(LPCTSTR pStrImage);
  LPCTSTR GetDisabledImage();
  void SetDisabledImage(LPCTSTR pStrImage);
  LPCTSTR GetForeImage();
  void SetForeImage(LPCTSTR pStrImage);
  LPCTSTR GetHotForeImage();
  void SetHotForeImage(LPCTSTR pStrImage);

  void SetHotBkColor(DWORD dwColor);
  DWORD GetHotBkColor() const;
  void SetPushedBkColor(DWORD dwColor);
  DWORD GetPushedBkColor() const;
  void SetHotTextColor(DWORD dwColor);
  DWORD GetHotTextColor() const;
  void SetPushedTextColor(DWORD dwColor);
  DWORD GetPushedTextColor() const;
  void SetFocusedTextColor(DWORD dwColor);
  DWORD GetFocusedTextColor() const;

  // UISTATE_* bits: hot, pushed, captured, focused, disabled.
  UINT GetButtonState() const { return m_uButtonState; }

  SIZE EstimateSize(SIZE szAvailable) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintText(HDC hDC) override;
  void PaintStatusImage(HDC hDC) override;

 protected:
  UINT m_uButtonState;
  DWORD m_dwHotBkColor;
  DWORD m_dwPushedBkColor;
  DWORD m_dwHotTextColor;
  DWORD m_dwPushedTextColor;
  DWORD m_dwFocusedTextColor;
  TDrawInfo m_diNormal;
  TDrawInfo m_diHot;
  TDrawInfo m_diPushed;
  TDrawInfo m_diFocused;
  TDrawInfo m_diDisabled;
  TDrawInfo m_diFore;
  TDrawInfo m_diHotFore;
};

/////////////////////////////////////////////////////////////////////////////
// A bar from "min" to "max" showing "value": background image or colour,
// and the fore image stretched over the filled part.
class UILIB_API CProgressUI : public CLabelUI {
 public:
  CProgressUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  bool IsHorizontal() const;
  void SetHorizontal(bool bHorizontal = true);
  bool IsStretchForeImage() const;
  void SetStretchForeImage(bool bStretchForeImage = true);
  int GetMinValue() const;
  void SetMinValue(int nMin);
  int GetMaxValue() const;
  void SetMaxValue(int nMax);
  int GetValue() const;
  virtual void SetValue(int nValue);
  LPCTSTR GetForeImage();
  void SetForeImage(LPCTSTR pStrImage);
  // Colour of the filled part when there is no fore image ("forecolor").
  void SetForeColor(DWORD dwColor);

  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintStatusImage(HDC hDC) override;

 protected:
  bool m_bHorizontal;
  bool m_bStretchForeImage;
  int m_nMax;
  int m_nMin;
  int m_nValue;
  DWORD m_dwForeColor;
  TDrawInfo m_diFore;
};

/////////////////////////////////////////////////////////////////////////////
// A progress bar with a thumb the user drags. Sends "valuechanged" when the
// user sets a value (click or end of a drag) and, with "sendmove", also
// "movevaluechanged" while dragging.
class UILIB_API CSliderUI : public CProgressUI {
 public:
  CSliderUI();
  LPCTSTR GetClass() const override;
  UINT GetControlFlags() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  void SetEnabled(bool bEnable = true) override;

  int GetChangeStep() const;
  void SetChangeStep(int step);
  void SetThumbSize(SIZE szXY);
  SIZE GetThumbSize() const { return m_szThumb; }
  RECT GetThumbRect() const;
  LPCTSTR GetThumbImage();
  void SetThumbImage(LPCTSTR pStrImage);
  LPCTSTR GetThumbHotImage();
  void SetThumbHotImage(LPCTSTR pStrImage);
  LPCTSTR GetThumbPushedImage();
  void SetThumbPushedImage(LPCTSTR pStrImage);
  void SetCanSendMove(bool bCanSend);
  bool GetCanSendMove() const;
  // Ignored while the user drags the thumb, so that a value the program
  // updates periodically (a playing video) does not pull it away.
  void SetValue(int nValue) override;
  bool IsDragging() const { return (m_uButtonState & UISTATE_CAPTURED) != 0; }

  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintStatusImage(HDC hDC) override;

 protected:
  int ValueFromPoint(POINT pt) const;

  SIZE m_szThumb;
  UINT m_uButtonState;
  int m_nStep;
  bool m_bSendMove;
  TDrawInfo m_diThumb;
  TDrawInfo m_diThumbHot;
  TDrawInfo m_diThumbPushed;
};

/////////////////////////////////////////////////////////////////////////////
// List of text lines: an optional header row above a scrolling body of
// elements. Elements draw with the list's item font, colours and padding.
struct TListInfoUI {
  int nFont = -1;
  UINT uTextStyle = DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
  RECT rcTextPadding = {0, 0, 0, 0};
  DWORD dwTextColor = 0;  // 0: the window's default text colour
  DWORD dwBkColor = 0;
  DWORD dwHotTextColor = 0;
  DWORD dwHotBkColor = 0;
  DWORD dwSelectedTextColor = 0;
  DWORD dwSelectedBkColor = 0;
  DWORD dwDisabledTextColor = 0;
  DWORD dwLineColor = 0;
};

class UILIB_API CListHeaderUI : public CHorizontalLayoutUI {
 public:
  CListHeaderUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  SIZE EstimateSize(SIZE szAvailable) override;
};

class CListUI;

class UILIB_API CListElementUI : public CControlUI {
 public:
  CListElementUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;

  int GetIndex() const { return m_iIndex; }
  void SetIndex(int iIndex) { m_iIndex = iIndex; }
  CListUI* GetOwner() const { return m_pOwner; }
  void SetOwner(CListUI* pOwner) { m_pOwner = pOwner; }
  bool IsSelected() const { return m_bSelected; }
  virtual bool Select(bool bSelect = true);

  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

 protected:
  void DrawItemBk(HDC hDC, const RECT& rcItem);
  const TListInfoUI* ListInfo() const;

  int m_iIndex;
  bool m_bSelected;
  UINT m_uButtonState;
  CListUI* m_pOwner;
};

// One line of text in a list.
class UILIB_API CListLabelElementUI : public CListElementUI {
 public:
  CListLabelElementUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  SIZE EstimateSize(SIZE szAvailable) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
};

class UILIB_API CListUI : public CVerticalLayoutUI {
 public:
  CListUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  CListHeaderUI* GetHeader() const { return m_pHeader; }
  CContainerUI* GetList() const { return m_pList; }
  TListInfoUI* GetListInfo() { return &m_ListInfo; }

  // Items go to the body; the header is not an item.
  CControlUI* GetItemAt(int iIndex) const override;
  int GetItemIndex(CControlUI* pControl) const override;
  bool SetItemIndex(CControlUI* pControl, int iIndex) override;
  int GetCount() const override;
  bool Add(CControlUI* pControl) override;
  bool AddAt(CControlUI* pControl, int iIndex) override;
  bool Remove(CControlUI* pControl) override;
  bool RemoveAt(int iIndex) override;
  void RemoveAll() override;

  int GetCurSel() const { return m_iCurSel; }
  bool SelectItem(int iIndex, bool bTakeFocus = false);

  void EnableScrollBar(bool bEnableVertical = true, bool bEnableHorizontal = false) override;
  SIZE GetScrollPos() const override;
  SIZE GetScrollRange() const override;
  void SetScrollPos(SIZE szPos) override;

  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

 protected:
  void Reindex();

  CListHeaderUI* m_pHeader;
  CVerticalLayoutUI* m_pList;
  TListInfoUI m_ListInfo;
  int m_iCurSel;
};

/////////////////////////////////////////////////////////////////////////////
// Frames of an animated GIF decoded through GDI+; reusable by controls that
// draw a GIF themselves. Frames are decoded on first use; a GIF of the skin
// is decoded once per process and shared.
class UILIB_API CGifImage {
 public:
  CGifImage();
  ~CGifImage();
  CGifImage(const CGifImage&) = delete;
  CGifImage& operator=(const CGifImage&) = delete;

  bool LoadFromMemory(const void* pData, size_t nSize);
  bool LoadFromFile(LPCTSTR pstrPath);
  // A file of the skin (archive or resource path), else a disk path.
  bool Load(LPCTSTR pstrName);
  void Clear();
  bool IsLoaded() const;

  UINT GetFrameCount() const;
  // Delay of a frame in milliseconds (at least 20; 100 when the file says 0).
  UINT GetFrameDelay(UINT nFrame) const;
  SIZE GetSize() const;
  // Draws a frame stretched over rcDest (alpha-blended).
  bool Draw(HDC hDC, const RECT& rcDest, UINT nFrame);

 private:
  struct Impl;
  Impl* m_pImpl;
};

// Plays the GIF named by "bkimage" ("autoplay", "autosize").
class UILIB_API CGifAnimUI : public CControlUI {
 public:
  CGifAnimUI();
  ~CGifAnimUI() override;

  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void DoInit() override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  void DoEvent(TEventUI& event) override;
  void SetVisible(bool bVisible = true) override;
  void SetInternVisible(bool bVisible = true) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

  // A skin file name or a disk path; replaces the playing GIF.
  void SetBkImage(LPCTSTR pStrImage) override;
  LPCTSTR GetBkImage() override;

  void SetAutoPlay(bool bIsAuto = true);
  bool IsAutoPlay() const;
  void SetAutoSize(bool bIsAuto = true);
  bool IsAutoSize() const;
  void PlayGif();
  void PauseGif();
  void StopGif();
  bool IsPlaying() const { return m_bIsPlaying; }
  UINT GetCurrentFrame() const { return m_nFramePosition; }
  UINT GetFrameCount() const;

 protected:
  void InitGifImage();
  void DeleteGif();
  void OnTimer(UINT_PTR idEvent);

  CGifImage m_gif;
  UINT m_nFramePosition;
  bool m_bIsAutoPlay;
  bool m_bIsAutoSize;
  bool m_bIsPlaying;
  bool m_bLoaded;
  bool m_bPlayPending;  // asked to play before its first paint decoded it
};

}  // namespace DuiLib
