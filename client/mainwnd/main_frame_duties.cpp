// The main frame's timed and keyboard duties: the leave-time monitor (timer
// 2), network detection (timer 102), captures through the capture component
// for the main window and for the service-chat window, the two fixed hot
// keys, the page's shortcuts and their presses.
#include <cstdio>

#include "app/capture_component.h"
#include "app/key_input.h"
#include "app/log.h"
#include "app/paths.h"
#include "app/script_text.h"
#include "bridge/messages.h"
#include "include/cef_process_message.h"
#include "mainwnd/main_frame.h"
#include "windows/page_messages.h"

namespace {

constexpr UINT kLeavePeriod = 2000;
constexpr UINT kNetworkPeriod = 30000;
constexpr DWORD kServiceHideWait = 100;
constexpr DWORD kBeforeSaveScript = 100;
constexpr DWORD kBeforePaste = 200;

// Called by the capture component once per capture, on a thread of its own.
void OnCaptureDone(int result) {
  if (CMainFrame* frame = CMainFrame::Instance()) PostMessageW(frame->GetHWND(), UM_CAPTUREFINISHED, result, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Leave-time monitor and network detection

void CMainFrame::StartLeaveMonitor() { SetTimer(m_hWnd, kLeaveTimer, kLeavePeriod, nullptr); }

void CMainFrame::OnLeaveTimer() {
  for (const std::string& script : leave_monitor_.Tick()) RunScript(script);
}

void CMainFrame::OnSetLeaveTime(unsigned seconds) {
  if (leave_monitor_.SetLeaveSeconds(seconds)) StartLeaveMonitor();
}

void CMainFrame::CloseLeaveMonitor() {
  KillTimer(m_hWnd, kLeaveTimer);
  leave_monitor_.Close();
}

void CMainFrame::StartNetworkDetection() {
  KillTimer(m_hWnd, kNetworkTimer);
  SetTimer(m_hWnd, kNetworkTimer, kNetworkPeriod, nullptr);
  network_.Prepare();
}

void CMainFrame::OnNetworkTimer() {
  if (!network_.StartCycle())
    CLog::OutPutInfo("network detection: the last cycle still runs, this one is skipped");
}

// ---------------------------------------------------------------------------
// Screenshots

void CMainFrame::StartCapture(bool hide, bool for_service) {
  capture::Component& component = capture::Loaded();
  if (!component.ready()) {
    CLog::OutPutInfo("screenshot: the capture component is not available");
    return;
  }
  // One capture at a time: a second request would take over the first's
  // completion (and paste into the wrong window).
  if (capturing_) {
    CLog::OutPutInfo("screenshot: a capture is already running");
    return;
  }
  capture_for_main_ = !for_service;
  HWND service = service_window_ ? service_window_->GetHWND() : nullptr;
  if (for_service) {
    if (hide && IsWindow(service)) {
      ::ShowWindow(service, SW_MINIMIZE);
      Sleep(kServiceHideWait);
    }
  } else if (hide) {
    // Through the system command, so that the minimise bookkeeping applies.
    SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  }
  capture_minimised_ = hide;
  static const wchar_t kNoText[] = L"";
  component.InitCaptureParamW(23, reinterpret_cast<INT_PTR>(kNoText));
  component.InitCaptureParamW(2, 0);
  char path[256];
  snprintf(path, sizeof path, "%scapture\\%lu.jpg", paths::ExeFolderSlashNarrow().c_str(), GetTickCount());
  if (component.StartScreenCapture(path, &OnCaptureDone, 0, 0, 0, 0, 0, 0, 0, 0)) {
    capturing_ = true;
  } else {
    CLog::OutPutInfo("screenshot: the capture did not start");
    OnCaptureFinished(0);  // the window comes back
  }
}

void CMainFrame::OnCaptureFinished(int result) {
  capturing_ = false;
  if (!capture_for_main_) {
    capture_for_main_ = true;
    if (!service_window_) return;
    HWND service = service_window_->GetHWND();
    if (!IsWindow(service)) return;
    // Only a minimised window is restored: a maximised one stays maximised.
    if (IsIconic(service)) ::ShowWindow(service, SW_RESTORE);
    ::SendMessageW(service, UM_SERVICEPASTE, static_cast<WPARAM>(result), 0);
    return;
  }
  if (capture_minimised_) {
    RestoreWindow();
    BringToFront();
    CLog::OutPutInfo("WM_CAPTUREFINISH--bringtotop");
  }
  CefRefPtr<CBrowserClient> client = MainClient();
  CefRefPtr<CefBrowser> browser = client ? client->GetBrowser() : nullptr;
  if (browser) ::SetFocus(browser->GetHost()->GetWindowHandle());
  if (result == 1) {
    Sleep(kBeforeSaveScript);
    RunScript("talvo.saveScreenshot()");
    Sleep(kBeforePaste);
    key_input::PressControlV();
  }
}

// ---------------------------------------------------------------------------
// Hot keys

void CMainFrame::SetFixedHotKey(bool open_client, UINT modifiers, int key) {
  hot_keys_.SetFixed(open_client ? HotKeys::Fixed::kOpenClient : HotKeys::Fixed::kScreenShot, modifiers, key);
}

void CMainFrame::RegisterShortcut(std::unique_ptr<ShortcutRequest> request) {
  bool ok = hot_keys_.SetShortcut(request->name, request->keyText, static_cast<UINT>(request->modifiers),
                                  request->key);
  CefRefPtr<CBrowserClient> client = MainClient();
  if (!client) return;
  CefRefPtr<CefProcessMessage> answer = CefProcessMessage::Create(bridge::kRegistShortcutKeyResult);
  answer->GetArgumentList()->SetInt(0, ok ? 1 : 0);
  client->SendToPage(answer);
}

void CMainFrame::OnHotKey(int id) {
  std::string name;
  switch (hot_keys_.Find(id, &name)) {
    case HotKeys::Press::kScreenShot:
      StartCapture(false, false);
      break;
    case HotKeys::Press::kOpenClient:
      SendMessage(UM_OPENMAINWND);
      RunScript("talvo.backtoChatPanel()");
      break;
    case HotKeys::Press::kShortcut:
      // The name goes in as a string literal, whatever it holds.
      RunScript("talvo.shortcutKeyPress(" + script::Literal(name) + ")");
      break;
    case HotKeys::Press::kNone:
      break;
  }
}
