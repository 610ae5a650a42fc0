// Pop-up menus built from a layout ("menu.xml"): a "Menu" element holding
// "MenuElement" items (icon, text, separator line). The menu opens at a
// point with an alignment, closes when it loses the focus or on Escape, and a
// click on an item posts WM_MENUCLICK to the window of the owning paint
// manager with the item's name, then closes the menu.
// UI thread. A CMenuWnd deletes itself when its window ends; a pointer kept
// by the owner is valid only while CMenuWnd::IsAlive says so.
#pragma once

#include <memory>

#include "UIControls.h"

namespace DuiLib {

// wParam: a CDuiString* with the item's name, owned by the receiver (take it
// with TakeMenuClickName); lParam: 1 when the item is checked, else 0.
#define WM_MENUCLICK (WM_USER + 3)

enum MenuAlignment {
  eMenuAlignment_Left = 1 << 1,
  eMenuAlignment_Top = 1 << 2,
  eMenuAlignment_Right = 1 << 3,
  eMenuAlignment_Bottom = 1 << 4,
};

// Takes ownership of the name a WM_MENUCLICK carries.
inline std::unique_ptr<CDuiString> TakeMenuClickName(WPARAM wParam) {
  return std::unique_ptr<CDuiString>(reinterpret_cast<CDuiString*>(wParam));
}

// The item list. Item look comes from its attributes: "itemtextcolor",
// "itemhotbkcolor", "itemhottextcolor", "itemdisabledtextcolor",
// "itemtextpadding", "itemfont", "itemheight", "iconsize", "linecolor".
class UILIB_API CMenuUI : public CVerticalLayoutUI {
 public:
  CMenuUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  // Height of the visible items plus the inset.
  int GetContentHeight();

  DWORD m_dwItemTextColor;
  DWORD m_dwItemHotTextColor;
  DWORD m_dwItemHotBkColor;
  DWORD m_dwItemDisabledTextColor;
  DWORD m_dwLineColor;
  RECT m_rcItemTextPadding;
  int m_iItemFont;
  int m_nItemHeight;
  int m_nLineHeight;
  SIZE m_szIcon;
};

// One item: "icon", "text", "checked"; or a separator with "line='true'".
class UILIB_API CMenuElementUI : public CListElementUI {
 public:
  CMenuElementUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;

  void SetIcon(LPCTSTR pstrIcon);
  LPCTSTR GetIcon();
  void SetLine(bool bLine);
  bool IsLine() const { return m_bLine; }
  void SetChecked(bool bChecked) { m_bChecked = bChecked; Invalidate(); }
  bool GetChecked() const { return m_bChecked; }
  CMenuUI* GetMenu() const;

  SIZE EstimateSize(SIZE szAvailable) override;
  void DoEvent(TEventUI& event) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  bool Activate() override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

 protected:
  TDrawInfo m_diIcon;
  bool m_bLine;
  bool m_bChecked;
  DWORD m_dwLineColor;
};

class UILIB_API CMenuWnd : public CWindowWnd, public INotifyUI, public IDialogBuilderCallback {
 public:
  // Builds the menu from xml, places it at point with the alignment (left:
  // the menu's left edge at point.x, right: its right edge; top/bottom
  // likewise), keeps it inside the work area, and shows it with the focus.
  // pOwner (a parent menu item) is not used by our menus; pass NULL.
  static CMenuWnd* CreateMenu(CMenuElementUI* pOwner, STRINGorID xml, POINT point,
                              CPaintManagerUI* pMainPaintManager,
                              CStdStringPtrMap* pMenuCheckInfo = NULL,
                              DWORD dwAlignment = eMenuAlignment_Left | eMenuAlignment_Top);
  // Closes every open menu.
  static void DestroyMenu();
  // Whether p is a menu whose window still exists.
  static bool IsAlive(const CMenuWnd* p);

  // Fits the window to the visible items (after items were hidden or texts
  // changed) keeping the anchor point and alignment.
  void ResizeMenu();
  CMenuUI* GetMenuUI() const { return m_pLayout; }
  CMenuElementUI* FindMenuItem(LPCTSTR pstrName) const;

  void Notify(TNotifyUI& msg) override;
  CControlUI* CreateControl(LPCTSTR pstrClass) override;

  CPaintManagerUI m_pm;
  CMenuElementUI* m_pOwner;
  CMenuUI* m_pLayout;

 protected:
  CMenuWnd();
  ~CMenuWnd() override;
  LPCTSTR GetWindowClassName() const override;
  UINT GetClassStyle() const override;
  void OnFinalMessage(HWND hWnd) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  CDuiString m_sXml;
  POINT m_BasedPoint;
  DWORD m_dwAlignment;
  CPaintManagerUI* m_pMainManager;
  bool m_bClosing;
};

}  // namespace DuiLib
