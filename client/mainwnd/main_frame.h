// The main window: the frameless window that will host the console. For now
// only what start-up needs: it is created and shown from "MainFrame.xml",
// keeps the tray icon's record, and ends the process in its final message.
// UI thread; one per browser process, owned by itself (it ends the process).
#pragma once

#include <windows.h>
#include <shellapi.h>

#include "UIlib.h"

class CMainFrame : public DuiLib::WindowImplBase {
 public:
  CMainFrame();
  ~CMainFrame() override;

  // The process-wide main window (null until start-up creates it).
  static CMainFrame* Instance();
  static void SetInstance(CMainFrame* frame);

  // The notification-area record of the tray icon (id 1).
  NOTIFYICONDATAW& TrayIconData() { return tray_icon_; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"CMainFrame"; }
  DuiLib::CDuiString GetSkinFile() override { return L"MainFrame.xml"; }
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  NOTIFYICONDATAW tray_icon_{};
};
