// The main frame's timed and keyboard duties: the leave-time monitor, the
// network detection timer, the global hot keys and page shortcuts, and
// screenshots through the capture component.
#include <cstdio>

#include "app/capture_component.h"
#include "app/key_input.h"
#include "app/log.h"
#include "app/paths.h"
#include "app/script_text.h"
#include "bridge/messages.h"
#include "include/cef_process_message.h"
#include "mainwnd/main_frame.h"

namespace {

// Called by the capture component, possibly on a thread of its own.
void OnCaptureDone(int result) {
  if (CMainFrame* frame = CMainFrame::Instance()) PostMessageW(frame->GetHWND(), UM_CAPTUREFINISHED, result, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Leave-time monitor and network detection

void CMainFrame::OnLeaveTimer() {
  LASTINPUTINFO input = {sizeof input};
  if (!GetLastInputInfo(&input)) return;
  DWORD idle = (GetTickCount() - input.dwTime) / 1000;  // unsigned: survives the wrap-around
  if (idle >= leave_seconds_ && !away_) {
    away_ = true;
    RunScript("talvo.staffLeave(1)");
  }
  if (idle <= 5 && away_) {
    away_ = false;
    RunScript("talvo.staffLeave(0)");
  }
}

void CMainFrame::OnNetworkTimer() {
  // The measuring cycle itself (echo requests and the two HTTP probes) is
  // the network diagnostics' work; the timer only marks its place.
  CLog::OutPutInfo("network detection cycle");
}

// ---------------------------------------------------------------------------
// Hot keys

void CMainFrame::SetFixedHotKey(bool open_client, UINT modifiers, UINT key) {
  ATOM& id = open_client ? open_client_key_ : screenshot_key_;
  if (!id) {
    id = GlobalAddAtomW(open_client ? L"OpenClient" : L"ScreenShot");
  } else {
    UnregisterHotKey(m_hWnd, id);
  }
  if (key != static_cast<UINT>(-1)) RegisterHotKey(m_hWnd, id, modifiers, key);
}

void CMainFrame::RegisterShortcut(std::unique_ptr<ShortcutRequest> request) {
  ATOM id = GlobalAddAtomW(request->keyText.c_str());
  auto found = shortcuts_.find(request->name);
  if (found == shortcuts_.end()) {
    shortcuts_.emplace(request->name, id);
  } else {
    UnregisterHotKey(m_hWnd, found->second);
    found->second = id;
  }
  bool ok = false;
  if (request->key != -1) ok = RegisterHotKey(m_hWnd, id, request->modifiers, request->key) != FALSE;
  CefRefPtr<CBrowserClient> client = MainClient();
  if (!client) return;
  CefRefPtr<CefProcessMessage> answer = CefProcessMessage::Create(bridge::kRegistShortcutKeyResult);
  answer->GetArgumentList()->SetInt(0, ok ? 1 : 0);
  client->SendToPage(answer);
}

void CMainFrame::OnHotKey(int id) {
  if (screenshot_key_ && id == screenshot_key_) {
    capture_for_main_ = true;
    StartCapture(false, false);
  } else if (open_client_key_ && id == open_client_key_) {
    SendMessage(UM_OPENMAINWND);
    RunScript("talvo.backtoChatPanel()");
  } else {
    for (const auto& shortcut : shortcuts_) {
      if (shortcut.second == id) {
        // The name goes in as a string literal, whatever it holds.
        RunScript("talvo.shortcutKeyPress(" + script::Literal(shortcut.first) + ")");
        break;
      }
    }
  }
}

void CMainFrame::UnregisterFixedHotKeys(bool delete_atoms) {
  for (ATOM* id : {&screenshot_key_, &open_client_key_}) {
    if (!*id) continue;
    UnregisterHotKey(m_hWnd, *id);
    if (delete_atoms) {
      GlobalDeleteAtom(*id);
      *id = 0;
    }
  }
}

// ---------------------------------------------------------------------------
// Screenshots

void CMainFrame::StartCapture(bool hide, bool for_service) {
  capture::Component& component = capture::Loaded();
  if (!component.ready()) {
    CLog::OutPutInfo("screenshot: the capture component is not available");
    capture_for_main_ = true;
    return;
  }
  // The service-chat window minimises itself for its captures.
  if (hide && !for_service) SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  capture_minimised_ = hide;
  component.InitCaptureParamW(23, reinterpret_cast<INT_PTR>(L""));
  component.InitCaptureParamW(2, 0);
  char path[256];
  snprintf(path, sizeof path, "%scapture\\%lu.jpg", paths::ExeFolderSlashNarrow().c_str(), GetTickCount());
  component.StartScreenCapture(path, &OnCaptureDone, 0, 0, 0, 0, 0, 0, 0, 0);
}

void CMainFrame::OnCaptureFinished(int result) {
  if (!capture_for_main_) {
    // The service-chat window pastes its own captures.
    capture_for_main_ = true;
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
    Sleep(100);
    RunScript("talvo.saveScreenshot()");
    Sleep(200);
    key_input::PressControlV();
  }
}
