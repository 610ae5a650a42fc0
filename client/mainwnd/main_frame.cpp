// The main window, as far as start-up needs it.
#include "mainwnd/main_frame.h"

#include "app/capture_component.h"
#include "app/startup.h"

namespace {
CMainFrame* g_main_frame = nullptr;
}

CMainFrame::CMainFrame() = default;

CMainFrame::~CMainFrame() { capture::Unload(); }

CMainFrame* CMainFrame::Instance() { return g_main_frame; }
void CMainFrame::SetInstance(CMainFrame* frame) { g_main_frame = frame; }

void CMainFrame::Notify(DuiLib::TNotifyUI& msg) {
  if (msg.sType == L"click" && msg.pSender && msg.pSender->GetName() == L"btnclose") {
    Shell_NotifyIconW(NIM_DELETE, &tray_icon_);
    Close();
    return;
  }
  WindowImplBase::Notify(msg);
}

void CMainFrame::OnFinalMessage(HWND hWnd) {
  startup::SetQuitFlag();
  WindowImplBase::OnFinalMessage(hWnd);
  startup::EndAfterFinalMessage();
}
