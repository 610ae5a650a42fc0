// The main frame's tray icon: presence pictures, tip, balloon text, the
// mouse on the icon, the two menus and the flashing that follows a
// notification.
#include "app/language.h"
#include "app/log.h"
#include "mainwnd/main_frame.h"

using namespace DuiLib;

namespace {

// The flash timer's period in milliseconds; each tick of OnFlashTimer toggles the tray picture, so
// it shows for 600 ms and is blank for 600 ms in turn.
constexpr UINT kFlashPeriod = 600;

// Pairs a menu item's name in the layout with the key passed to language::Text for its caption, so
// OpenTrayMenu relabels all items in one loop.
struct MenuText {
  const wchar_t* item;
  const char* text;
};

}  // namespace

// Each of the five status icons is loaded at the small-icon size and kept under its resource id; a
// failed load stores null. The online picture becomes the current one, which flashing and
// restoring go back to.
void CMainFrame::LoadStatusPictures() {
  HINSTANCE module = CPaintManagerUI::GetResourceDll();
  int size = GetSystemMetrics(SM_CXSMICON);
  for (int id : {kStatusOnline, kStatusBusy, kStatusHidden, kStatusAway, kStatusOffline}) {
    status_pictures_[id] = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0));
  }
  current_status_ = status_pictures_[kStatusOnline];
}

// States 2, 3, 4 and 5 pick busy, away, hidden and offline; every other value, 0 and 1 included,
// falls back to online. Null comes back when the map has no entry for the id or the load failed.
HICON CMainFrame::StatusPicture(int state) const {
  int id;
  switch (state) {
    case 2: id = kStatusBusy; break;
    case 3: id = kStatusAway; break;
    case 4: id = kStatusHidden; break;
    case 5: id = kStatusOffline; break;
    default: id = kStatusOnline; break;
  }
  auto found = status_pictures_.find(id);
  return found == status_pictures_.end() ? nullptr : found->second;
}

void CMainFrame::SetTrayIcon(HICON picture) {
  tray_icon_.hIcon = picture;
  tray_icon_.hWnd = m_hWnd;
  // With the phase reset to shown, the next flash tick blanks the picture first.
  tray_phase_ = true;
  // NIF_TIP resends the tip already held in tray_icon_ along with the new picture.
  tray_icon_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  tray_icon_.szInfo[0] = L'\0';
  tray_icon_.szInfoTitle[0] = L'\0';
  Shell_NotifyIconW(NIM_MODIFY, &tray_icon_);
}

bool CMainFrame::ShowTrayBalloon(const std::wstring& text) {
  // Only the message and the balloon are flagged, so the picture and tip are not resent; lstrcpynW
  // cuts the text to the field, terminator included. Returns whether the shell accepted it.
  tray_icon_.uFlags = NIF_MESSAGE | NIF_INFO;
  tray_icon_.uTimeout = 1000;
  tray_icon_.dwInfoFlags = NIIF_INFO;
  lstrcpynW(tray_icon_.szInfo, text.c_str(), ARRAYSIZE(tray_icon_.szInfo));
  lstrcpynW(tray_icon_.szInfoTitle, L"Talvo", ARRAYSIZE(tray_icon_.szInfoTitle));
  return Shell_NotifyIconW(NIM_MODIFY, &tray_icon_) != FALSE;
}

void CMainFrame::SetTrayTip(const std::wstring& tip) {
  lstrcpynW(tray_icon_.szTip, tip.c_str(), 128);  // at most 127 characters
  // Only the tip is flagged, so the picture stays as it is.
  tray_icon_.uFlags = NIF_TIP;
  Shell_NotifyIconW(NIM_MODIFY, &tray_icon_);
  // The version shares its field with the balloon timeout.
  tray_icon_.uVersion = NOTIFYICON_VERSION;
  Shell_NotifyIconW(NIM_SETVERSION, &tray_icon_);
}

void CMainFrame::RemoveTrayIcon() { Shell_NotifyIconW(NIM_DELETE, &tray_icon_); }

// ---------------------------------------------------------------------------
// Mouse and menus

void CMainFrame::OnTrayNotify(UINT mouse_message) {
  // A left click or double-click closes any open tray menu and brings the window back; a right
  // press opens the menu; other mouse messages are ignored.
  switch (mouse_message) {
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
      if (tray_menu()) CMenuWnd::DestroyMenu();
      // The pointer is cleared even when no menu was open, so later checks find none.
      tray_menu_ = nullptr;
      if (IsHiddenOrMinimised()) {
        shown_ = true;
        SetClientMinimised(0);
        // A window last maximised comes back maximised, shown first if it is invisible, then
        // repainted in full at once; any other window returns at its normal size.
        if (maximised_ == 1) {
          if (!IsWindowVisible(m_hWnd)) ::ShowWindow(m_hWnd, SW_SHOW);
          ::ShowWindow(m_hWnd, SW_SHOWMAXIMIZED);
          InvalidateRect(m_hWnd, nullptr, TRUE);
          UpdateWindow(m_hWnd);
        } else {
          ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
        }
      }
      // Brought forward in every case, even when already visible.
      BringToFront();
      CLog::OutPutInfo("WM_LBUTTONDBLCLK--bringtotop");
      break;
    case WM_RBUTTONDOWN:
      OpenTrayMenu();
      break;
    default:
      break;
  }
}

void CMainFrame::OpenTrayMenu() {
  POINT cursor;
  GetCursorPos(&cursor);
  // The old menu is destroyed first, so only one tray menu exists at a time.
  if (tray_menu()) CMenuWnd::DestroyMenu();
  tray_menu_ = nullptr;
  RECT work = {};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // A taskbar at the bottom: the cursor is on it, below the work area.
  int drop = cursor.y - work.bottom >= 15 ? 20 : 0;
  const wchar_t* layout = logged_in_ ? L"menu.xml" : L"menu_nologin.xml";
  POINT at = {cursor.x, cursor.y - (logged_in_ ? 240 : 62) - drop};
  tray_menu_ = CMenuWnd::CreateMenu(nullptr, layout, at, &m_PaintManager, nullptr,
                                    eMenuAlignment_Left | eMenuAlignment_Top);
  // If creation fails there is no menu and nothing to label.
  if (!tray_menu_) return;
  static const MenuText kTexts[] = {
      {L"menu_online", "10014"}, {L"menu_busy", "10015"},  {L"menu_offline", "10016"}, {L"menu_hide", "10017"},
      {L"menu_option", "10018"}, {L"menu_about", "10021"}, {L"menu_exit", "10020"},
  };
  for (const MenuText& t : kTexts) {
    // Items missing from the layout are skipped, so the not-logged-in layout need not contain them
    // all.
    if (CMenuElementUI* item = tray_menu_->FindMenuItem(t.item)) item->SetText(language::Text(t.text).c_str());
  }
  if (CMenuElementUI* lock = tray_menu_->FindMenuItem(L"menu_lock")) {
    // The lock item's caption key follows pinned_.
    lock->SetText(language::Text(pinned_ ? "10029" : "10019").c_str());
  }
}

void CMainFrame::OnMenuClick(const std::wstring& item) {
  // The menu is forgotten first, whatever item was chosen.
  tray_menu_ = nullptr;
  static const struct {
    const wchar_t* item;
    const char* script;
  } kScripts[] = {
      {L"menu_online", "talvo.setStaffStatus(1);"},
      {L"menu_busy", "talvo.setStaffStatus(2);"},
      {L"menu_offline", "talvo.setStaffStatus(3);"},
      {L"menu_hide", "talvo.setStaffStatus(4);"},
      {L"menu_option", "talvo.openTalvoPage('staffSetting');"},
  };
  // The first matching item runs its page script and returns; the remaining items are handled
  // below, and an unknown name does nothing.
  for (const auto& s : kScripts) {
    if (item == s.item) {
      RunScript(s.script);
      return;
    }
  }
  if (item == L"menu_lock") {
    TogglePinned();
  } else if (item == L"menu_about") {
    CAboutWnd::RunModal(m_hWnd, about_window_);
  } else if (item == L"menu_exit") {
    // On the log-in page or the network-detection page, exiting asks in a native box; OK quits,
    // and Cancel leaves everything as it is.
    if (OnLoginPage() || AddressHas(L"detect-network")) {
      std::wstring text = language::Text("10001");
      std::wstring caption = language::Text("10004");
      if (MessageBoxW(m_hWnd, text.c_str(), caption.c_str(), MB_OKCANCEL) == IDOK) QuitFromLoginPage(true);
      return;
    }
    // Otherwise the window is shown and brought forward, then the page's callExit runs; if it
    // throws, exit is called instead.
    if (IsHiddenOrMinimised()) {
      shown_ = true;
      RestoreWindow();
    }
    BringToFront();
    CLog::OutPutInfo("WM_MENUCLICK--bringtotop");
    RunScript("try{talvo.callExit();}catch(e){talvo.exit();}");
  }
}

// ---------------------------------------------------------------------------
// Flashing

void CMainFrame::StartFlashing(bool flash_caption) {
  // flash_idle_ is cleared by the first tick, so a call during flashing does nothing; a second
  // call before that tick only resets the same timer id.
  if (!flash_idle_) return;
  if (flash_caption) {
    FLASHWINFO info = {sizeof info, m_hWnd, FLASHW_ALL | FLASHW_TIMER, 1, 0};
    FlashWindowEx(&info);
  }
  SetTimer(m_hWnd, kFlashTimer, kFlashPeriod, nullptr);
}

void CMainFrame::OnFlashTimer() {
  // Flashing stops once the window is active and shown: the timer is killed, the idle flag is set
  // again so StartFlashing can begin anew, and the current status picture is restored.
  if (GetActiveWindow() == m_hWnd && shown_) {
    KillTimer(m_hWnd, kFlashTimer);
    flash_idle_ = true;
    tray_phase_ = true;
    tray_icon_.hIcon = current_status_;
    tray_icon_.uFlags = NIF_MESSAGE | NIF_ICON;
    Shell_NotifyIconW(NIM_MODIFY, &tray_icon_);
    CLog::OutPutInfo("CMainFrame::OnTimer--Cancel");
    return;
  }
  flash_idle_ = false;
  FlashWindow(m_hWnd, TRUE);
  tray_icon_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  // Each tick inverts the caption and alternates the tray between the status picture and no
  // picture, clearing the balloon text each time.
  tray_phase_ = !tray_phase_;
  tray_icon_.hIcon = tray_phase_ ? current_status_ : nullptr;
  tray_icon_.szInfo[0] = L'\0';
  tray_icon_.szInfoTitle[0] = L'\0';
  Shell_NotifyIconW(NIM_MODIFY, &tray_icon_);
}
