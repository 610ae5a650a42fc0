/*
 * Runs the service chat window, a web page window that, depending on the chat status, either
 * closes or hides to a tray icon of its own. Open does one of two things: it raises an already
 * open chat and asks its page to start a chat, or it creates and sizes the frame and navigates to
 * the address. The page's reports arrive as custom messages carrying owned text buffers, which are
 * taken and routed to the status, message and staff handlers. Those handlers update the shared
 * flags (open_, minimised_, closed_, in_tray_) and chat_status_, and send new-message and focus
 * scripts to the main page's client. A timer alternates the tray icon until the window is active
 * again.
 */
#include "windows/service_window.h"

#include <algorithm>

#include <cjson/cJSON.h>

#include "app/key_input.h"
#include "bounded_json.h"
#include "app/language.h"
#include "app/log.h"
#include "app/owned_message.h"
#include "app/script_text.h"
#include "app/text.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/main_messages.h"
#include "windows/page_messages.h"
#include "windows/page_windows.h"

using namespace DuiLib;

namespace {

constexpr char kStartChat[] = "callTalvoJs.startChat()";
// Falls back to serviceExit when closeChat throws, so the page still gets an exit call.
constexpr char kEndChat[] = "try{callTalvoJs.closeChat();}catch(e){callTalvoJs.serviceExit();}";
constexpr char kSaveScreenShot[] = "callTalvoJs.saveScreenShot()";
constexpr int kMenuRaise = 42;  // the menu opens above the cursor

// Returns the primary monitor's work area. If SystemParametersInfoW fails, the zeroed rect stays,
// and ChatSize then gives 0 wide by 700 high.
RECT WorkArea() {
  RECT work = {};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

}  // namespace

// The tray data gets its fixed id, callback message and small-icon-sized picture here. Its hWnd is
// set only when the window is first hidden to the tray.
ServiceWindow::ServiceWindow() {
  SIZE size = ChatSize(WorkArea());
  set_size(size.cx, size.cy);
  int icon_size = GetSystemMetrics(SM_CXSMICON);
  picture_ = static_cast<HICON>(LoadImageW(CPaintManagerUI::GetResourceDll(), MAKEINTRESOURCEW(kTrayPicture),
                                           IMAGE_ICON, icon_size, icon_size, 0));
  tray_icon_.cbSize = sizeof tray_icon_;
  tray_icon_.uID = kTrayId;
  tray_icon_.uCallbackMessage = UM_TRAYNOTIFY;
  tray_icon_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO | NIF_SHOWTIP;
  tray_icon_.uTimeout = 3;  // shares its field with the version: NOTIFYICON_VERSION
  tray_icon_.hIcon = picture_;
}

ServiceWindow::~ServiceWindow() {
  // The icon is deleted while its window still exists, and the flash timer is killed before the
  // window is destroyed.
  RemoveTrayIcon();
  if (m_hWnd && IsWindow(m_hWnd)) {
    KillTimer(m_hWnd, kFlashTimer);
    DestroyWindow(m_hWnd);
  }
  if (picture_) DestroyIcon(picture_);
}

SIZE ServiceWindow::ChatSize(const RECT& work_area) {
  int width = work_area.right - work_area.left;
  int height = work_area.bottom - work_area.top;
  // Example: a 1920 x 1040 work area gives min(950, 960) = 950 wide and max(700, 665) = 700 high,
  // and a 2560 x 1400 area gives 950 x 896.
  return SIZE{std::min(950, width / 2), std::max(700, static_cast<int>(0.64 * height))};
}

std::string ServiceWindow::NewMessageScript(const char* kind, const std::wstring& message, bool shown,
                                            const std::wstring& staff_info, const std::wstring& status,
                                            bool in_tray) {
  // shown goes in as a bare 0 or 1, but in_tray as a quoted '0' or '1' string.
  return std::string("talvo.serviceChatHasNewMsg(") + script::Literal(std::string(kind)) + ", " +
         script::Literal(message) + ",  " + (shown ? "1" : "0") + ", " + script::Literal(staff_info) + ", " +
         script::Literal(status) + ", '" + (in_tray ? "1" : "0") + "')";
}

void ServiceWindow::RunMainScript(const std::string& code) {
  // Does nothing until Open has stored a main client.
  if (main_client_) main_client_->RunScript(code);
}

// ---------------------------------------------------------------------------
// Opening, closing, the tray

void ServiceWindow::Open(const std::wstring& address, HWND main_window, CefRefPtr<CBrowserClient> main_client) {
  // Already open: this path only raises the window and restarts the chat. It never navigates, and
  // it refreshes main_client_ only when the window was minimised.
  if (m_hWnd && open_) {
    BringWindowToFront(m_hWnd);
    client()->SetMinimised(0);
    closed_ = false;
    RunScript(kStartChat);
    // minimised_ is set both by HideToTray and by minimising, so this also brings back a window
    // hidden to the tray and drops its icon.
    if (minimised_) {
      main_client_ = main_client;
      ShowWindow(true, true);
      RemoveTrayIcon();
      in_tray_ = false;
      minimised_ = false;
    }
    return;
  }
  // The frame is created once and reused, so an Open after CloseChat skips creation and centring.
  if (!m_hWnd) {
    if (!CreateFrame()) {
      CLog::OutPutInfo("service chat: window not created");
      return;
    }
    CenterWindow();
  }
  main_window_ = main_window;
  main_client_ = main_client;
  // Recomputed on every fresh open, so a changed work area is picked up.
  SIZE size = ChatSize(WorkArea());
  set_size(size.cx, size.cy);
  open_ = true;
  minimised_ = false;
  Navigate(address, 0);
  client()->SetMinimised(0);
  CMainFrame::ResizeCentered(m_hWnd, width_, height_);
  closed_ = false;
  ShowWindow(true, true);
  // zoomed_ is recorded when the user minimises, so a window that was maximised comes back
  // maximised.
  if (zoomed_ == 1) SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
}

void ServiceWindow::CloseChat() {
  CloseAndHide();
  KillTimer(m_hWnd, kFlashTimer);
  open_ = false;
  RemoveTrayIcon();
  in_tray_ = false;
  // closed_ makes OnNewMessage ignore the page until the next Open clears it.
  closed_ = true;
}

void ServiceWindow::HideToTray() {
  ShowWindow(false);
  tray_icon_.hWnd = m_hWnd;
  tray_icon_.hIcon = picture_;
  // The tip falls back to a language text until a staff nick name has arrived.
  std::wstring tip = staff_nick_name_.empty() ? language::Text("20016") : staff_nick_name_;
  lstrcpynW(tray_icon_.szTip, tip.c_str(), ARRAYSIZE(tray_icon_.szTip));
  tray_icon_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO | NIF_SHOWTIP;
  // With NIF_INFO set and an empty szInfo, no balloon notification is shown.
  tray_icon_.szInfo[0] = L'\0';
  // Hidden a second time: the icon is there already and takes the new tip.
  if (!Shell_NotifyIconW(NIM_ADD, &tray_icon_)) Shell_NotifyIconW(NIM_MODIFY, &tray_icon_);
  // Written only after the add, then applied separately with NIM_SETVERSION.
  tray_icon_.uVersion = NOTIFYICON_VERSION;
  Shell_NotifyIconW(NIM_SETVERSION, &tray_icon_);
  minimised_ = true;
  in_tray_ = true;
  client()->SetMinimised(1);
}

void ServiceWindow::RemoveTrayIcon() {
  // hWnd is set only once HideToTray has run; before that no icon was ever added.
  if (tray_icon_.hWnd) Shell_NotifyIconW(NIM_DELETE, &tray_icon_);
  in_tray_ = false;
}

void ServiceWindow::SetTrayTip(const std::wstring& tip) {
  lstrcpynW(tray_icon_.szTip, tip.c_str(), ARRAYSIZE(tray_icon_.szTip));
  // Only the tip changes. Without hWnd the text just waits in tray_icon_ for HideToTray.
  tray_icon_.uFlags = NIF_TIP;
  if (tray_icon_.hWnd) Shell_NotifyIconW(NIM_MODIFY, &tray_icon_);
}

void ServiceWindow::ShowAgain(bool maximise_when_zoomed) {
  open_ = true;
  minimised_ = false;
  client()->SetMinimised(0);
  // The maximise path uses the raw Win32 ShowWindow and forces a repaint. The other path uses
  // CPopuWnd's ShowWindow.
  if (maximise_when_zoomed && zoomed_ == 1) {
    ::ShowWindow(m_hWnd, SW_SHOWMAXIMIZED);
    InvalidateRect(m_hWnd, nullptr, TRUE);
    UpdateWindow(m_hWnd);
  } else {
    ShowWindow(true, true);
  }
}

void ServiceWindow::OnTrayNotify(UINT mouse_message) {
  switch (mouse_message) {
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
      // tray_menu() is null once the menu window has died, so DestroyMenu runs only for a live
      // menu. The raw pointer is cleared either way.
      if (tray_menu()) CMenuWnd::DestroyMenu();
      tray_menu_ = nullptr;
      if (!IsWindowVisible(m_hWnd) || IsIconic(m_hWnd)) ShowAgain(true);
      BringWindowToFront(m_hWnd);
      in_tray_ = false;
      break;
    case WM_RBUTTONDOWN:
      OpenTrayMenu();
      break;
    default:
      break;
  }
}

void ServiceWindow::OpenTrayMenu() {
  // Any previous menu is destroyed first, so at most one is open. The new one sits kMenuRaise
  // pixels above the cursor.
  if (tray_menu()) CMenuWnd::DestroyMenu();
  tray_menu_ = nullptr;
  POINT cursor = {};
  GetCursorPos(&cursor);
  POINT at = {cursor.x, cursor.y - kMenuRaise};
  tray_menu_ = CMenuWnd::CreateMenu(nullptr, L"menu_service.xml", at, &m_PaintManager, nullptr,
                                    eMenuAlignment_Left | eMenuAlignment_Top);
  if (!tray_menu_) return;
  if (CMenuElementUI* exit = tray_menu_->FindMenuItem(L"menu_exit")) exit->SetText(language::Text("10020").c_str());
}

void ServiceWindow::OnMenuExit() {
  tray_menu_ = nullptr;
  // A hidden or iconic window is restored first, so the end of the chat happens in view. The
  // window itself is not closed here; that is left to the page's script.
  if (!IsWindowVisible(m_hWnd) || IsIconic(m_hWnd)) {
    ShowAgain(false);
    if (zoomed_ == 1) SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    in_tray_ = false;
  }
  BringWindowToFront(m_hWnd);
  RunScript(kEndChat);
}

// ---------------------------------------------------------------------------
// Flashing

void ServiceWindow::StartFlashing() { ::SetTimer(m_hWnd, kFlashTimer, kFlashPeriod, nullptr); }

void ServiceWindow::OnFlashTimer() {
  // Once the window is active and open, flashing stops and the steady icon comes back. Otherwise
  // each tick flips flash_phase_, showing the picture on one tick and no icon on the next, and
  // also flashes the taskbar button.
  if (GetActiveWindow() == m_hWnd && open_) {
    KillTimer(m_hWnd, kFlashTimer);
    // Reset to true so that the next flashing starts by hiding the icon.
    flash_phase_ = true;
    tray_icon_.hIcon = picture_;
    tray_icon_.uFlags = NIF_MESSAGE | NIF_ICON;
    Shell_NotifyIconW(NIM_MODIFY, &tray_icon_);
    return;
  }
  FlashWindow(m_hWnd, TRUE);
  flash_phase_ = !flash_phase_;
  tray_icon_.hIcon = flash_phase_ ? picture_ : nullptr;
  tray_icon_.szInfo[0] = L'\0';
  tray_icon_.szInfoTitle[0] = L'\0';
  tray_icon_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  Shell_NotifyIconW(NIM_MODIFY, &tray_icon_);
}

// ---------------------------------------------------------------------------
// What the chat page reports

void ServiceWindow::OnChatStatus(const std::wstring& status) {
  // Every status is stored because StatusHas and the SC_CLOSE rule read it. Only the exact status
  // "chatting" starts a flash.
  chat_status_ = status;
  OutputDebugStringW((L"service chat status: " + status + L"\n").c_str());
  if (status != L"chatting") return;
  if (in_tray_) {
    StartFlashing();
  } else {
    FlashWindow(m_hWnd, TRUE);
  }
}

void ServiceWindow::OnNewMessage(const char* kind, const std::wstring& message) {
  if (closed_) return;
  last_message_ = message;
  // shown is true only when open and not minimised. For example, a chat hidden to the tray reports
  // 0 with in_tray '1'.
  RunMainScript(NewMessageScript(kind, message, open_ && !minimised_, staff_info_, chat_status_, in_tray_));
  if (in_tray_) {
    StartFlashing();
  } else if (GetForegroundWindow() != m_hWnd) {
    FlashWindow(m_hWnd, TRUE);
  }
}

void ServiceWindow::OnStaffInfo(const std::string& json) {
  // cJSON skips leading white space and control bytes itself; it recurses
  // once per nested value, so the page's text is bounded first.
  if (!bounded_json::NestingFits(json, bounded_json::kSettingBytes)) return;
  cJSON* root = cJSON_Parse(json.c_str());
  if (!root) return;
  // Stored whole and before the status check, so staff_info_ changes even when the nick name is
  // not used.
  staff_info_ = text::Utf8ToWide(json);
  // The nick name becomes the tray tip only during a chatting or robot status.
  if ((StatusHas(L"chatting") || StatusHas(L"robot")) && cJSON_IsObject(root)) {
    // The member's name is compared without regard to case.
    const cJSON* nick = cJSON_GetObjectItem(root, "staffNickName");
    if (cJSON_IsString(nick) && nick->valuestring) {
      staff_nick_name_ = text::Utf8ToWide(nick->valuestring);
      SetTrayTip(staff_nick_name_);
    }
  }
  cJSON_Delete(root);
}

void ServiceWindow::OnPaste(WPARAM paste) {
  Sleep(100);
  FocusBrowser();
  // paste 1 means: save a screenshot, then paste it. Any other value only refocuses the browser.
  // The sleeps block the UI thread for up to 400 ms to order the focus, the page's save and the
  // Ctrl+V keystroke.
  if (paste != 1) return;
  Sleep(100);
  RunScript(kSaveScreenShot);
  Sleep(200);
  key_input::PressControlV();
}

// ---------------------------------------------------------------------------
// Buttons and messages

void ServiceWindow::Click(const std::wstring& control) {
  if (control == L"btnclose") {
    // The close button hides to the tray only during a chatting or robot status.
    if (StatusHas(L"chatting") || StatusHas(L"robot")) {
      HideToTray();
    } else {
      CloseChat();
    }
  } else if (control == L"minbtn") {
    // Read later by Open, ShowAgain and OnMenuExit to decide whether to maximise again.
    zoomed_ = IsZoomed(m_hWnd) ? 1 : 0;
    minimised_ = true;
    FitBrowser();
    client()->SetMinimised(1);
  } else {
    CPopuWnd::Click(control);
  }
}

bool ServiceWindow::OnSysCommand(WPARAM command) {
  // The low four bits of system command values are used by the system, so they are masked off.
  switch (command & 0xFFF0) {
    case SC_CLOSE:
      // A different rule from the close button: any non-empty status without leaveToUrl or end-
      // hides to the tray, and an empty status closes.
      if (!chat_status_.empty() && !StatusHas(L"leaveToUrl") && !StatusHas(L"end-")) {
        HideToTray();
      } else {
        CloseChat();
      }
      return true;
    case SC_MINIMIZE:
      minimised_ = true;
      zoomed_ = IsZoomed(m_hWnd) ? 1 : 0;
      FitBrowser();
      client()->SetMinimised(1);
      // Returns false, unlike SC_CLOSE, leaving the command unhandled here.
      return false;
    case SC_RESTORE:
      minimised_ = false;
      client()->SetMinimised(0);
      return CPopuWnd::OnSysCommand(command);
    default:
      return CPopuWnd::OnSysCommand(command);
  }
}

void ServiceWindow::OnDownloadEnd(bool completed) {
  // The chat stays: its page is never there for a download alone.
  if (completed) ShowToast(language::Text("10007"));
}

LRESULT ServiceWindow::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_ACTIVATE) {
    // Activation by a click says nothing.
    if (LOWORD(wparam) == WA_ACTIVE) {
      RunMainScript("talvo.serviceChatFocusStatus(1)");
    } else if (LOWORD(wparam) == WA_INACTIVE) {
      RunMainScript("talvo.serviceChatFocusStatus(0)");
    }
  }
  return CPopuWnd::HandleMessage(message, wparam, lparam);
}

LRESULT ServiceWindow::HandleCustomMessage(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  // Preset, because each matched case returns 0 at once. Unmatched messages, including other
  // timers, go to CPopuWnd.
  handled = TRUE;
  switch (message) {
    case WM_TIMER:
      if (wparam == kFlashTimer) {
        OnFlashTimer();
        return 0;
      }
      break;
    case WM_MENUCLICK:
      // The item's name is owned by the message and taken here; only menu_exit acts on it.
      if (std::unique_ptr<CDuiString> item = TakeMenuClickName(wparam)) {
        if (*item == L"menu_exit") OnMenuExit();
      }
      return 0;
    case UM_TRAYNOTIFY:
      OnTrayNotify(LOWORD(lparam));
      return 0;
    case UM_OPENLINK:
      TakeOwned<TextBuffer>(wparam);  // the chat opens no link windows
      return 0;
    case UM_SETPAGETITLE:
      if (auto title = TakeOwned<TextBuffer>(lparam)) SetWindowTextW(m_hWnd, title->text.c_str());
      return 0;
    case UM_CLOSEWINDOW:
    case UM_SERVICEEXIT:
      CloseChat();
      return 0;
    case UM_SERVICESCREENSHOT:
      // Passes lparam to the main window synchronously. Before Open has stored a main window, the
      // request is dropped.
      if (main_window_) ::SendMessageW(main_window_, UM_SERVICECAPTURE, static_cast<WPARAM>(lparam), 0);
      return 0;
    case UM_CHATSTATUS:
      if (auto status = TakeOwned<TextBuffer>(lparam)) OnChatStatus(status->text);
      return 0;
    case UM_NEWMSG:
    case UM_NEWSYSMSG:
      // Both kinds share one handler, and the kind string tells the main page which one it was.
      if (auto text = TakeOwned<TextBuffer>(lparam)) OnNewMessage(message == UM_NEWMSG ? "newMsg" : "newSysMsg", text->text);
      return 0;
    case UM_CHATSTAFFINFO:
      if (auto info = TakeOwned<NarrowTextBuffer>(lparam)) OnStaffInfo(info->text);
      return 0;
    case UM_SERVICEPASTE:
      OnPaste(wparam);
      return 0;
    default:
      break;
  }
  return CPopuWnd::HandleCustomMessage(message, wparam, lparam, handled);
}
