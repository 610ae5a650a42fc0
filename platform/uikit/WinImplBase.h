// WindowImplBase: the base of a frameless kit window built from a layout.
// On WM_CREATE it loads the skin (archive resource when asked), builds
// GetSkinFile(), attaches it and calls InitWindow(); it answers hit tests
// with the layout's caption area and size box, keeps the minimum size,
// removes the system frame, and routes clicks to OnClick, which handles the
// conventional names "closebtn", "minbtn", "maxbtn" and "restorebtn".
// UI thread of its window. Owned by its creator; OnFinalMessage is the last
// call (subclasses that own themselves delete there).
#pragma once

#include "UIBase.h"
#include "UIManager.h"

namespace DuiLib {

class UILIB_API WindowImplBase : public CWindowWnd,
                                 public CNotifyPump,
                                 public INotifyUI,
                                 public IMessageFilterUI,
                                 public IDialogBuilderCallback,
                                 public IQueryControlText {
 public:
  WindowImplBase() = default;
  ~WindowImplBase() override = default;

  virtual void InitWindow() {}
  void OnFinalMessage(HWND hWnd) override;
  void Notify(TNotifyUI& msg) override;
  virtual void OnClick(TNotifyUI& msg);
  bool LoopDispatch(TNotifyUI& msg) override;

  CPaintManagerUI* GetPaintManager() { return &m_PaintManager; }

 protected:
  virtual CDuiString GetSkinFolder() { return CDuiString(); }
  virtual CDuiString GetSkinFile() = 0;
  LPCTSTR GetWindowClassName() const override = 0;
  // UILIB_ZIPRESOURCE: the skin is the "ZIPRES" resource GetResourceID() of
  // the resource module, loaded by the first window that asks for it.
  virtual UILIB_RESOURCETYPE GetResourceType() const;
  virtual LPCTSTR GetResourceID() const;
  virtual CDuiString GetZIPFileName() const;
  CControlUI* CreateControl(LPCTSTR pstrClass) override;
  LPCTSTR QueryControlText(LPCTSTR lpstrId, LPCTSTR lpstrType) override;
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

  virtual LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnNcActivate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnNcCalcSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnNcPaint(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnNcHitTest(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnGetMinMaxInfo(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnMouseHover(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnChar(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnKeyDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnKillFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnSetFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnLButtonDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnLButtonUp(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnMouseMove(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  // Messages the switch above does not handle; set bHandled to end them.
  virtual LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  UINT GetClassStyle() const override;
  // Enter and Escape reach here before the controls; the default does
  // nothing (return TRUE to swallow the key).
  virtual LRESULT ResponseDefaultKeyEvent(WPARAM wParam);

 protected:
  CPaintManagerUI m_PaintManager;
};

}  // namespace DuiLib
