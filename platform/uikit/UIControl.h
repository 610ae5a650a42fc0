// CControlUI: the base of every windowless control of a kit window: name,
// position and size rules, colours, images, border, text, tooltip,
// visibility, enabled and mouse state, cursor, events and painting.
// UI thread of its window. Owned by its parent container (or, for the root,
// by the paint manager); deleted with it.
#pragma once

#include "UIManager.h"

namespace DuiLib {

class CControlUI;
typedef CControlUI*(CALLBACK* FINDCONTROLPROC)(CControlUI*, LPVOID);

// One image attribute parsed once: "name.png" or
// "file='name.png' source='l,t,r,b' corner='l,t,r,b' dest='l,t,r,b' fade='255' hole='false' xtiled='false' ytiled='false'".
struct UILIB_API TDrawInfo {
  CDuiString sDrawString;
  CDuiString sImageName;
  RECT rcDest = {0, 0, 0, 0};
  RECT rcSource = {0, 0, 0, 0};
  RECT rcCorner = {0, 0, 0, 0};
  bool bDest = false;
  bool bSource = false;
  BYTE uFade = 255;
  bool bHole = false;
  bool bTiledX = false;
  bool bTiledY = false;
  void Parse(LPCTSTR pStrImage);
  void Clear();
  bool IsEmpty() const { return sImageName.IsEmpty(); }
};

class UILIB_API CControlUI {
 public:
  CControlUI();
  virtual ~CControlUI();
  CControlUI(const CControlUI&) = delete;
  CControlUI& operator=(const CControlUI&) = delete;

  virtual CDuiString GetName() const;
  virtual void SetName(LPCTSTR pstrName);
  virtual LPCTSTR GetClass() const;
  virtual LPVOID GetInterface(LPCTSTR pstrName);
  virtual UINT GetControlFlags() const;

  virtual bool Activate();
  virtual CPaintManagerUI* GetManager() const;
  virtual void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true);
  virtual CControlUI* GetParent() const;

  // Text
  virtual CDuiString GetText() const;
  virtual void SetText(LPCTSTR pstrText);

  // Background and border
  DWORD GetBkColor() const { return m_dwBackColor; }
  void SetBkColor(DWORD dwBackColor);
  virtual LPCTSTR GetBkImage();
  virtual void SetBkImage(LPCTSTR pStrImage);
  DWORD GetBorderColor() const { return m_dwBorderColor; }
  void SetBorderColor(DWORD dwBorderColor);
  DWORD GetFocusBorderColor() const { return m_dwFocusBorderColor; }
  void SetFocusBorderColor(DWORD dwBorderColor);
  int GetBorderSize() const { return m_nBorderSize; }
  void SetBorderSize(int nSize);
  SIZE GetBorderRound() const { return m_cxyBorderRound; }
  void SetBorderRound(SIZE cxyRound);
  // Draws an image attribute value into this control's rectangle.
  bool DrawImage(HDC hDC, LPCTSTR pStrImage, LPCTSTR pStrModify = NULL);
  bool DrawImage(HDC hDC, const TDrawInfo& info);

  // Position. Float controls keep their place relative to the parent's
  // top-left corner ("pos"); the others are placed by their container.
  virtual const RECT& GetPos() const;
  virtual void SetPos(RECT rc, bool bNeedInvalidate = true);
  virtual void Move(SIZE szOffset, bool bNeedInvalidate = true);
  virtual int GetWidth() const;
  virtual int GetHeight() const;
  virtual int GetX() const;
  virtual int GetY() const;
  virtual RECT GetPadding() const;
  virtual void SetPadding(RECT rcPadding);
  virtual SIZE GetFixedXY() const;
  virtual void SetFixedXY(SIZE szXY);
  virtual int GetFixedWidth() const;
  virtual void SetFixedWidth(int cx);
  virtual int GetFixedHeight() const;
  virtual void SetFixedHeight(int cy);
  virtual int GetMinWidth() const;
  virtual void SetMinWidth(int cx);
  virtual int GetMaxWidth() const;
  virtual void SetMaxWidth(int cx);
  virtual int GetMinHeight() const;
  virtual void SetMinHeight(int cy);
  virtual int GetMaxHeight() const;
  virtual void SetMaxHeight(int cy);

  // Tooltip, user data
  virtual CDuiString GetToolTip() const;
  virtual void SetToolTip(LPCTSTR pstrText);
  virtual void SetToolTipWidth(int nWidth);
  virtual int GetToolTipWidth() const;
  virtual bool IsContextMenuUsed() const;
  virtual void SetContextMenuUsed(bool bMenuUsed);
  virtual const CDuiString& GetUserData();
  virtual void SetUserData(LPCTSTR pstrText);
  virtual UINT_PTR GetTag() const;
  virtual void SetTag(UINT_PTR pTag);

  // State
  virtual bool IsVisible() const;
  virtual void SetVisible(bool bVisible = true);
  // Visibility given by the parent (a hidden container hides its children).
  virtual void SetInternVisible(bool bVisible = true);
  virtual bool IsEnabled() const;
  virtual void SetEnabled(bool bEnable = true);
  virtual bool IsMouseEnabled() const;
  virtual void SetMouseEnabled(bool bEnable = true);
  virtual bool IsKeyboardEnabled() const;
  virtual void SetKeyboardEnabled(bool bEnable = true);
  virtual bool IsFocused() const;
  virtual void SetFocus();
  virtual bool IsFloat() const;
  virtual void SetFloat(bool bFloat = true);
  // Cursor over the control: "arrow", "hand", "ibeam", "wait", "cross",
  // "sizewe", "sizens", "sizeall", "no" (attribute "cursor").
  HCURSOR GetCursor() const { return m_hCursor; }
  void SetCursor(HCURSOR hCursor) { m_hCursor = hCursor; }

  // Float controls only: "relativepos" = "moveX,moveY,zoomX,zoomY" in
  // percent of the parent's growth since the first layout (100,0,0,0 keeps
  // a control at the right edge; 0,0,100,0 stretches it with the parent).
  void SetRelativePos(SIZE szMove, SIZE szZoom);
  // Shifts a float control's fixed place and size for the parent's size.
  void ApplyRelativePos(SIZE szParent, SIZE& xy, SIZE& size);

  virtual CControlUI* FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags);

  void Invalidate();
  bool IsUpdateNeeded() const;
  void NeedUpdate();
  void NeedParentUpdate();

  virtual void Init();
  virtual void DoInit();

  virtual void Event(TEventUI& event);
  virtual void DoEvent(TEventUI& event);

  virtual void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue);
  CControlUI* ApplyAttributeList(LPCTSTR pstrList);

  // Size the control asks for in its container (0 = take what is left).
  virtual SIZE EstimateSize(SIZE szAvailable);

  virtual void DoPaint(HDC hDC, const RECT& rcPaint);
  virtual void PaintBkColor(HDC hDC);
  virtual void PaintBkImage(HDC hDC);
  virtual void PaintStatusImage(HDC hDC);
  virtual void PaintText(HDC hDC);
  virtual void PaintBorder(HDC hDC);

  // Parses "#AARRGGBB", "#RRGGBB", "0xAARRGGBB" (6 digits: opaque).
  static DWORD ParseColor(LPCTSTR pstrValue);
  // Parses "l,t,r,b".
  static RECT ParseRect(LPCTSTR pstrValue);
  static bool ParseBool(LPCTSTR pstrValue);

 protected:
  CPaintManagerUI* m_pManager;
  CControlUI* m_pParent;
  CDuiString m_sName;
  bool m_bUpdateNeeded;
  bool m_bMenuUsed;
  RECT m_rcItem;
  RECT m_rcPadding;
  SIZE m_cXY;
  SIZE m_cxyFixed;
  SIZE m_cxyMin;
  SIZE m_cxyMax;
  bool m_bVisible;
  bool m_bInternVisible;
  bool m_bEnabled;
  bool m_bMouseEnabled;
  bool m_bKeyboardEnabled;
  bool m_bFocused;
  bool m_bFloat;
  bool m_bSetPos;  // guards against recursion while placing
  bool m_bRelativePos;
  SIZE m_szRelMove;
  SIZE m_szRelZoom;
  SIZE m_szRelParent;  // parent size at the first layout; {-1,-1} before

  CDuiString m_sText;
  CDuiString m_sToolTip;
  int m_nTooltipWidth;
  CDuiString m_sUserData;
  UINT_PTR m_pTag;

  DWORD m_dwBackColor;
  DWORD m_dwBorderColor;
  DWORD m_dwFocusBorderColor;
  int m_nBorderSize;
  SIZE m_cxyBorderRound;
  CDuiString m_sBkImage;
  TDrawInfo m_diBk;
  HCURSOR m_hCursor;
};

}  // namespace DuiLib
