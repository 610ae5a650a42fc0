// CShadowUI: the drop shadow of a kit window, a click-through layered window
// that follows the window and is painted from a nine-grid image (layout
// attributes "showshadow", "shadowimage", "shadowcorner", "shadowsize") or,
// without an image, from a soft colour ramp ("shadowcolor", "shadowdarkness").
// UI thread of the window; owned by the window's paint manager.
#pragma once

#include "UIManager.h"

namespace DuiLib {

class UILIB_API CShadowUI {
 public:
  CShadowUI();
  ~CShadowUI();
  CShadowUI(const CShadowUI&) = delete;
  CShadowUI& operator=(const CShadowUI&) = delete;

  // Turns the shadow on or off; it exists while the window is shown normally.
  void ShowShadow(bool bShow);
  bool IsShowShadow() const { return m_bIsShowShadow; }
  // Keeps the shadow hidden while the window is being dragged or sized.
  void DisableShadow(bool bDisable);
  bool IsDisableShadow() const { return m_bIsDisableShadow; }

  bool SetSize(int NewSize = 0);
  int GetSize() const { return m_nSize; }
  bool SetSharpness(unsigned int NewSharpness = 5);
  bool SetDarkness(unsigned int NewDarkness = 200);
  bool SetPosition(int NewXOffset = 5, int NewYOffset = 5);
  bool SetColor(COLORREF NewColor = 0);
  bool SetImage(LPCTSTR szImage);
  LPCTSTR GetImage() const { return m_sShadowImage; }
  bool SetShadowCorner(RECT rcCorner);
  bool CopyShadow(CShadowUI* pShadow);

  // Creates the shadow window for the manager's window (done by the manager
  // once the layout is attached).
  void Create(CPaintManagerUI* pPaintManager);
  HWND GetShadowWindow() const { return m_hWnd; }
  // Follows a message of the shadowed window.
  void OnParentMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);

 private:
  void Update(HWND hParent);
  void Place(HWND hParent);
  void Hide();

  CPaintManagerUI* m_pManager;
  HWND m_hWnd;
  bool m_bIsShowShadow;
  bool m_bIsDisableShadow;
  bool m_bUpdate;
  int m_nSize;
  int m_nxOffset;
  int m_nyOffset;
  unsigned char m_nDarkness;
  unsigned char m_nSharpness;
  COLORREF m_Color;
  CDuiString m_sShadowImage;
  RECT m_rcShadowCorner;
  SIZE m_szLast;
};

}  // namespace DuiLib
