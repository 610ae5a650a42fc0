// Containers: the generic container, the vertical, horizontal and tab
// layouts. A container owns its children and deletes them with itself.
// UI thread of its window.
#pragma once

#include "UIControl.h"

namespace DuiLib {

class IContainerUI {
 public:
  virtual ~IContainerUI() = default;
  virtual CControlUI* GetItemAt(int iIndex) const = 0;
  virtual int GetItemIndex(CControlUI* pControl) const = 0;
  virtual bool SetItemIndex(CControlUI* pControl, int iIndex) = 0;
  virtual int GetCount() const = 0;
  virtual bool Add(CControlUI* pControl) = 0;
  virtual bool AddAt(CControlUI* pControl, int iIndex) = 0;
  virtual bool Remove(CControlUI* pControl) = 0;
  virtual bool RemoveAt(int iIndex) = 0;
  virtual void RemoveAll() = 0;
};

// Children without float are stacked by the subclass; float children sit at
// their "pos" relative to the container's top-left corner. With
// "vscrollbar" the content scrolls vertically (wheel and a thin bar).
class UILIB_API CContainerUI : public CControlUI, public IContainerUI {
 public:
  CContainerUI();
  ~CContainerUI() override;

  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  CControlUI* GetItemAt(int iIndex) const override;
  int GetItemIndex(CControlUI* pControl) const override;
  bool SetItemIndex(CControlUI* pControl, int iIndex) override;
  int GetCount() const override;
  bool Add(CControlUI* pControl) override;
  bool AddAt(CControlUI* pControl, int iIndex) override;
  bool Remove(CControlUI* pControl) override;
  bool RemoveAt(int iIndex) override;
  void RemoveAll() override;

  void DoEvent(TEventUI& event) override;
  void SetVisible(bool bVisible = true) override;
  void SetInternVisible(bool bVisible = true) override;
  void SetMouseEnabled(bool bEnable = true) override;

  virtual RECT GetInset() const;
  virtual void SetInset(RECT rcInset);
  virtual int GetChildPadding() const;
  virtual void SetChildPadding(int iPadding);
  // Alignment of fixed-size children across the stacking direction, and of
  // the whole stack along it: DT_LEFT/DT_CENTER/DT_RIGHT, DT_TOP/DT_VCENTER/DT_BOTTOM.
  virtual UINT GetChildAlign() const;
  virtual void SetChildAlign(UINT iAlign);
  virtual UINT GetChildVAlign() const;
  virtual void SetChildVAlign(UINT iVAlign);
  virtual bool IsAutoDestroy() const;
  virtual void SetAutoDestroy(bool bAuto);
  virtual bool IsDelayedDestroy() const;
  virtual void SetDelayedDestroy(bool bDelayed);
  virtual bool IsMouseChildEnabled() const;
  virtual void SetMouseChildEnabled(bool bEnable = true);

  virtual int FindSelectable(int iIndex, bool bForward = true) const;

  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void Move(SIZE szOffset, bool bNeedInvalidate = true) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
  CControlUI* FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) override;

  // Vertical scrolling.
  virtual void EnableScrollBar(bool bEnableVertical = true, bool bEnableHorizontal = false);
  bool IsVScrollBarEnabled() const { return m_bVScroll; }
  virtual SIZE GetScrollPos() const;
  virtual SIZE GetScrollRange() const;
  virtual void SetScrollPos(SIZE szPos);
  virtual void LineUp();
  virtual void LineDown();
  virtual void PageUp();
  virtual void PageDown();
  virtual void HomeUp();
  virtual void EndDown();
  // Colour of the scroll bar's thumb (attribute "scrollthumbcolor").
  void SetScrollThumbColor(DWORD dwColor) { m_dwScrollThumbColor = dwColor; }

 protected:
  // Places one float child by its fixed position.
  virtual void SetFloatPos(int iIndex);
  // Content rectangle: the item minus inset, minus the scroll bar.
  RECT GetContentRect() const;
  // After a subclass stacked the children: total content height for scrolling.
  void ProcessScrollBar(RECT rc, int cyRequired);
  RECT GetScrollBarRect() const;
  RECT GetThumbRect() const;

  CStdPtrArray m_items;
  RECT m_rcInset;
  int m_iChildPadding;
  UINT m_iChildAlign;
  UINT m_iChildVAlign;
  bool m_bAutoDestroy;
  bool m_bDelayedDestroy;
  bool m_bMouseChildEnabled;

  bool m_bVScroll;
  int m_nScrollPos;
  int m_nScrollRange;
  bool m_bThumbDrag;
  int m_nThumbDragStart;
  int m_nThumbDragPos;
  bool m_bScrollHot;
  DWORD m_dwScrollThumbColor;
};

class UILIB_API CVerticalLayoutUI : public CContainerUI {
 public:
  CVerticalLayoutUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
};

class UILIB_API CHorizontalLayoutUI : public CContainerUI {
 public:
  CHorizontalLayoutUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
};

// Shows one child page at a time ("selectedid").
class UILIB_API CTabLayoutUI : public CContainerUI {
 public:
  CTabLayoutUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  bool Add(CControlUI* pControl) override;
  bool AddAt(CControlUI* pControl, int iIndex) override;
  bool Remove(CControlUI* pControl) override;
  void RemoveAll() override;
  int GetCurSel() const;
  virtual bool SelectItem(int iIndex);
  virtual bool SelectItem(CControlUI* pControl);

  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

 protected:
  int m_iCurSel;
};

}  // namespace DuiLib
