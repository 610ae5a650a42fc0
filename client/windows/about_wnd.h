// CAboutWnd: the client's name, rights notice and version ("about.xml"),
// shown modally over the main window from the tray menu's "menu_about".
// UI thread. Exists only during its modal run; RunModal makes and ends it.
#pragma once

#include <windows.h>

#include "UIlib.h"

class CAboutWnd : public DuiLib::WindowImplBase {
 public:
  // Shows the about window over parent until the user closes it, unless one
  // is open already (open_window holds it meanwhile; then nothing happens).
  static void RunModal(HWND parent, CAboutWnd*& open_window);

  // Sets the title ("10023"), the rights notice ("10022") and the
  // executable's file version.
  void FillTexts();
  DuiLib::CControlUI* Control(const wchar_t* name) { return m_PaintManager.FindControl(name); }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"CAboutWnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"about.xml"; }
  DuiLib::UILIB_RESOURCETYPE GetResourceType() const override;
  LPCTSTR GetResourceID() const override { return MAKEINTRESOURCEW(137); }
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;

 private:
  DuiLib::CControlUI* title_ = nullptr;
  DuiLib::CControlUI* copyright_ = nullptr;
  DuiLib::CControlUI* version_ = nullptr;
};
