/*
 * Implements the main window. InitWindow scales for DPI, finds the skin's controls and arms a
 * one-shot timer that later creates the main browser. The layout and button state change as the
 * page goes from log-in to main page. System commands, timers and private messages are dispatched
 * to the tray, balloon, sound, hot-key and capture handlers. Messages that carry heap objects are
 * turned into owning pointers with TakeOwned. maximised_, shown_ and pinned_ are kept in step with
 * the buttons and with the client's minimised flag.
 */
#include "mainwnd/main_frame.h"

#include <windowsx.h>

#include <cmath>

#include <curl/curl.h>

#include "app/capture_component.h"
#include "app/config.h"
#include "app/language.h"
#include "app/log.h"
#include "app/owned_message.h"
#include "app/paths.h"
#include "app/startup.h"
#include "app/text.h"
#include "browser/browser_settings.h"
#include "browser/request_context.h"
#include "browser/trusted_pages.h"
#include "include/cef_browser.h"
#include "windows/page_messages.h"

using namespace DuiLib;

namespace {

CMainFrame* g_main_frame = nullptr;
// The main browser's client is kept at file level, so the static MainClient and every method here
// reach the same one.
CefRefPtr<CBrowserClient> g_main_client;

// Milliseconds between set-up and creating the browser, used with kBrowserTimer.
constexpr UINT kBrowserCreateDelay = 1000;

}  // namespace

CMainFrame::CMainFrame() = default;

CMainFrame::~CMainFrame() {
  capture::Unload();
  // The main browser was this window's: a window made after it starts anew.
  g_main_client = nullptr;
}

CMainFrame* CMainFrame::Instance() { return g_main_frame; }
void CMainFrame::SetInstance(CMainFrame* frame) { g_main_frame = frame; }
CefRefPtr<CBrowserClient> CMainFrame::MainClient() { return g_main_client; }

UILIB_RESOURCETYPE CMainFrame::GetResourceType() const { return UILIB_ZIPRESOURCE; }

// ---------------------------------------------------------------------------
// Set-up

void CMainFrame::InitWindow() {
  sounds_.set_window(m_hWnd);
  balloons_.set_main_window(m_hWnd);
  hot_keys_.set_window(m_hWnd);

  double scale = 1.0;
  int dpi = CPaintManagerUI::GetScreenDpi();
  // Any DPI above 96 scales. For example, 120 DPI gives 1.25, and a window 1000 pixels wide is
  // asked for a client area of ceil(1250) pixels.
  if (dpi >= 97) scale = dpi / 96.0;
  if (scale != 1.0) {
    RECT rect;
    GetWindowRect(m_hWnd, &rect);
    ResizeCentered(m_hWnd, static_cast<int>(std::ceil((rect.right - rect.left) * scale)),
                   static_cast<int>(std::ceil((rect.bottom - rect.top) * scale)));
  }
  SetIcon(kWindowIcon);

  browser_layout_ = m_PaintManager.FindControl(L"BrowserClientLayout");
  main_layout_ = static_cast<CContainerUI*>(m_PaintManager.FindControl(L"mainlayout"));
  tab_ = static_cast<CTabLayoutUI*>(m_PaintManager.FindControl(L"webtab"));
  title_text_ = m_PaintManager.FindControl(L"titletext");
  title_text1_ = m_PaintManager.FindControl(L"titletext1");
  top_button_ = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"topbtn"));
  min_button_ = m_PaintManager.FindControl(L"minbtn");
  max_button_ = m_PaintManager.FindControl(L"btnmax");
  restore_button_ = m_PaintManager.FindControl(L"btnrestore");
  close_button_ = m_PaintManager.FindControl(L"btnclose");
  loading_ = m_PaintManager.FindControl(L"loadgif");

  if (scale != 1.0) {
    // The title texts get the same factor as the window.
    for (CControlUI* title : {title_text_, title_text1_}) {
      if (title) title->SetFixedWidth(static_cast<int>(std::ceil(title->GetFixedWidth() * scale)));
    }
  }
  if (title_text_) title_text_->SetText(L"");
  if (tab_) tab_->SelectItem(0);

  paths::CleanLegacyCache("UserData");
  SetTooltips();
  sounds_.Load();
  LoadStatusPictures();
  CLog::OutPutInfo("version:" + paths::FileVersion());
  // One-shot: OnTimer kills this timer and creates the browser when it fires.
  SetTimer(m_hWnd, kBrowserTimer, kBrowserCreateDelay, nullptr);
  // Initialises libcurl globally for the process.
  curl_global_init(CURL_GLOBAL_ALL);
}

void CMainFrame::SetTooltips() {
  // Text ids per control; the top button's id depends on pinned_, matching TogglePinned.
  struct {
    CControlUI* control;
    const char* text;
  } tips[] = {{top_button_, pinned_ ? "10008" : "10009"},
              {max_button_, "10024"},
              {restore_button_, "10026"},
              {min_button_, "10025"},
              {close_button_, "10027"}};
  for (const auto& tip : tips) {
    if (tip.control) tip.control->SetToolTip(language::Text(tip.text).c_str());
  }
  // Kept in a member because its pointer is handed to the capture component. SetTooltips runs
  // again on a language change, so the text and the pointer are refreshed together.
  capture_shortcut_text_ = language::Text("10028");
  capture::Component& component = capture::Loaded();
  if (component.ready()) component.InitCaptureParamW(25, reinterpret_cast<INT_PTR>(capture_shortcut_text_.c_str()));
}

void CMainFrame::CreateMainBrowser() {
  CefRefPtr<CBrowserClient> client = new CBrowserClient();
  // Stored before the browser exists, so MainClient already returns it while creation is under
  // way.
  g_main_client = client;
  client->SetHost(m_hWnd);

  CefWindowInfo info;
  // A 1x1 placeholder; FitBrowser sizes the view once UM_BROWSERCREATED arrives.
  info.SetAsChild(m_hWnd, RECT{0, 0, 1, 1});
  info.style = 0x56010000;  // child, visible, clip siblings and children, tab stop
  CefBrowserSettings settings = browser_settings::MainWindowBrowserSettings();
  std::wstring address = config::Get(config::kLoginUrl);
  trusted_pages::TrustService();
  CefRefPtr<CefRequestContext> context = request_context::CreateShared();
  // The language tag is appended to the log-in address.
  address += text::LocalToWide(language::LanguageTable::Instance().Tag());
  CefBrowserHost::CreateBrowser(info, client.get(), address, settings, context);
  StartLeaveMonitor();
}

// ---------------------------------------------------------------------------
// Operations

void CMainFrame::FitBrowser(bool hide) {
  // A local reference keeps the client alive through the call.
  CefRefPtr<CBrowserClient> client = g_main_client;
  CefRefPtr<CefBrowser> browser = client ? client->GetBrowser() : nullptr;
  // Acts only when the client's browser is the one whose id the client recorded.
  if (browser && browser->GetIdentifier() == client->GetBrowserId()) {
    UpdateWindow(m_hWnd);
    CControlUI* area = hide ? static_cast<CControlUI*>(tab_) : browser_layout_;
    // With no control, the rect is empty: it is still passed to the client, but the view is not
    // moved.
    RECT rect = area ? area->GetPos() : RECT{};
    client->SetBrowserRect(rect);
    if (!IsRectEmpty(&rect)) {
      HWND view = browser->GetHost()->GetWindowHandle();
      MoveWindow(view, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
      browser->GetHost()->NotifyMoveOrResizeStarted();
      ::SetFocus(view);
      if (hide) {
        ::ShowWindow(view, SW_HIDE);
      } else {
        ::ShowWindow(view, SW_SHOW);
        ::SetFocus(view);
      }
    }
  }
  // The max and restore buttons follow the real zoom state, except on an address containing
  // "login".
  if (max_button_ && restore_button_ && client && client->current_address().find(L"login") == std::wstring::npos) {
    bool zoomed = IsZoomed(m_hWnd) != FALSE;
    max_button_->SetVisible(!zoomed);
    restore_button_->SetVisible(zoomed);
  }
}

void CMainFrame::BringToFront() {
  HWND foreground = GetForegroundWindow();
  DWORD foreground_thread = GetWindowThreadProcessId(foreground, nullptr);
  DWORD this_thread = GetCurrentThreadId();
  // Attaching to the foreground window's input thread lets SetForegroundWindow take effect from
  // here; it is detached again after the focus calls.
  bool attached = foreground_thread && foreground_thread != this_thread &&
                  AttachThreadInput(this_thread, foreground_thread, TRUE);
  // Going topmost and then back raises the window above the others. Only a pinned window stays
  // topmost.
  SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  if (!pinned_) SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetForegroundWindow(m_hWnd);
  ::SetFocus(m_hWnd);
  if (attached) AttachThreadInput(this_thread, foreground_thread, FALSE);
  SwitchToThisWindow(m_hWnd, TRUE);
  shown_ = true;
  SetClientMinimised(0);
}

void CMainFrame::RestoreWindow() {
  ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
  // maximised_ is 1 when the window was last seen maximised, so a restore from the tray returns to
  // that state.
  if (maximised_ == 1) {
    SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    UpdateWindow(m_hWnd);
  }
}

void CMainFrame::SetTopMost(bool on) {
  const UINT flags = SWP_NOMOVE | SWP_NOSIZE;
  if (on) {
    SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, flags);
  } else if (!SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, flags)) {
    SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, flags);
  }
}

void CMainFrame::ResizeCentered(HWND window, int width, int height) {
  // An invalid window handle ends the process with exit code 1.
  if (!IsWindow(window)) ExitProcess(1);
  RECT outer, client;
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  // Adds the frame to the requested client size. For example, an outer width of 1216 with a client
  // width of 1200 gives a 16-pixel frame, so a 1200 request becomes a 1216-wide window.
  int w = width + (outer.right - outer.left) - (client.right - client.left);
  int h = height + (outer.bottom - outer.top) - (client.bottom - client.top);
  // Centred on the primary screen: on a 1920-wide screen a 1216-wide window gets x = 960 - 608 =
  // 352.
  int x = GetSystemMetrics(SM_CXSCREEN) / 2 - w / 2;
  int y = GetSystemMetrics(SM_CYSCREEN) / 2 - h / 2;
  MoveWindow(window, x, y, w, h, FALSE);
}

void CMainFrame::RunScript(const std::string& code) {
  if (g_main_client) g_main_client->RunScript(code);
}

bool CMainFrame::AddressHas(const wchar_t* word) const {
  // Searching from index 1 skips a match at the very start: "x/login" matches, but an address of
  // exactly "login" does not.
  return g_main_client && g_main_client->current_address().find(word, 1) != std::wstring::npos;
}

bool CMainFrame::OnLoginPage() const {
  return !g_main_client || !g_main_client->has_loaded() || AddressHas(L"login");
}

bool CMainFrame::IsHiddenOrMinimised() const { return !IsWindowVisible(m_hWnd) || IsIconic(m_hWnd); }

void CMainFrame::SetClientMinimised(int minimised) {
  if (g_main_client) g_main_client->SetMinimised(minimised);
}

void CMainFrame::SetInset(int right_bottom) {
  // Called with 0 when maximised and 1 otherwise; only the right and bottom insets change.
  if (main_layout_) main_layout_->SetInset(RECT{0, 0, right_bottom, right_bottom});
}

void CMainFrame::QuitFromLoginPage(bool from_menu) {
  // The hot keys and the network job stop before the tray icon goes and the loop ends.
  hot_keys_.Clear();
  network_.Stop();
  if (from_menu) {
    startup::SetQuitFlag();
  } else {
    capture::Unload();
  }
  RemoveTrayIcon();
  PostQuitMessage(0);
}

// ---------------------------------------------------------------------------
// Page progress

void CMainFrame::OnPageLoaded() {
  // The first load moves the tab from item 0, selected since InitWindow, to the browser's item and
  // shows the view.
  if (tab_ && tab_->GetCurSel() == 0) {
    tab_->SelectItem(1);
    FitBrowser(false);
  }
  // The titles appear the first time the address contains "main".
  if (AddressHas(L"main") && title_text_ && !title_text_->IsVisible()) {
    title_text_->SetVisible(true);
    if (title_text1_) title_text1_->SetVisible(true);
  }
  // The network-detection page gets picture 5; any other page gets the current presence picture.
  SetTrayIcon(AddressHas(L"detect-network") ? StatusPicture(5) : current_status_);
}

void CMainFrame::OnNetworkPageShown() {
  if (tab_ && tab_->GetCurSel() == 0) {
    tab_->SelectItem(1);
    FitBrowser(false);
  }
  // The network page hides both titles again.
  if (title_text_ && title_text_->IsVisible()) {
    title_text_->SetVisible(false);
    if (title_text1_) title_text1_->SetVisible(false);
  }
}

void CMainFrame::EnterMainPageLayout() {
  // The client size is set before maximising, so a later restore returns to 1200 x 680, centred.
  ResizeCentered(m_hWnd, 1200, 680);
  for (CControlUI* c : {title_text_, title_text1_, static_cast<CControlUI*>(top_button_)}) {
    if (c) c->SetVisible(true);
  }
  SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  SetInset(0);
  if (max_button_) max_button_->SetVisible(false);
  if (restore_button_) restore_button_->SetVisible(true);
  maximised_ = 1;
  logged_in_ = true;
  // Balloons are created only once, on the browser view's window, or on null while there is no
  // browser.
  if (balloons_.empty()) {
    CefRefPtr<CBrowserClient> client = g_main_client;
    CefRefPtr<CefBrowser> browser = client ? client->GetBrowser() : nullptr;
    balloons_.Create(browser ? browser->GetHost()->GetWindowHandle() : nullptr);
  }
}

void CMainFrame::OnBalloonClicked(std::unique_ptr<BalloonRequest> request, int code) {
  // A second click queued before the first was handled finds it closed.
  if (!balloons_.IsShown(request->id)) return;
  // Any click other than close brings the window forward; it is maximised again only after log-in.
  if (code != kClickClose) {
    if (IsHiddenOrMinimised()) {
      ::ShowWindow(m_hWnd, SW_SHOW);
      ::SetFocus(m_hWnd);
      if (logged_in_) {
        SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        SetInset(1);
      }
    }
    BringToFront();
  }
  // The page hears the click code before the balloon is closed.
  if (g_main_client) g_main_client->SendRespondInfo(*request, code);
  balloons_.CloseById(request->id);
}

void CMainFrame::OpenServiceChat(const std::wstring& address) {
  // Created on the first open and reused after that.
  if (!service_window_) service_window_ = std::make_unique<ServiceWindow>();
  service_window_->Open(address, m_hWnd, g_main_client);
}

// ---------------------------------------------------------------------------
// Buttons and system commands

void CMainFrame::TogglePinned() {
  pinned_ = !pinned_;
  if (top_button_) {
    top_button_->SetNormalImage(pinned_ ? L"top.png" : L"untop.png");
    top_button_->SetHotImage(pinned_ ? L"top_hover.png" : L"untop_hover.png");
    top_button_->SetPushedImage(pinned_ ? L"top_hover.png" : L"untop_hover.png");
    top_button_->SetToolTip(language::Text(pinned_ ? "10008" : "10009").c_str());
  }
  SetTopMost(pinned_);
  // The client is told the window is not minimised after each toggle.
  SetClientMinimised(0);
}

void CMainFrame::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
    CDuiString name = msg.pSender->GetName();
    // A close away from the log-in page hides to the tray and then takes the minimise path below.
    bool minimise = name == L"minbtn";
    if (name == L"btnclose") {
      // On the log-in page the close button quits at once, without the confirmation that CloseRule
      // asks for.
      if (OnLoginPage()) {
        RemoveTrayIcon();
        PostQuitMessage(0);
      } else {
        ::ShowWindow(m_hWnd, SW_HIDE);
        ShowTrayBalloon(language::Text("10010"));
        minimise = true;
      }
    } else if (name == L"btnmax") {
      SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
      if (max_button_) max_button_->SetVisible(false);
      if (restore_button_) restore_button_->SetVisible(true);
      // Read back after the command, in case the window did not maximise.
      maximised_ = IsZoomed(m_hWnd) ? 1 : 0;
      SetClientMinimised(0);
      SetInset(0);
    } else if (name == L"btnrestore") {
      maximised_ = 0;
      SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
      if (max_button_) max_button_->SetVisible(true);
      if (restore_button_) restore_button_->SetVisible(false);
      SetClientMinimised(0);
      SetInset(1);
    } else if (name == L"topbtn") {
      TogglePinned();
    }
    // Records the zoom state, so that SC_RESTORE and RestoreWindow can maximise again.
    if (minimise) {
      maximised_ = IsZoomed(m_hWnd) ? 1 : 0;
      shown_ = false;
      SetClientMinimised(1);
    }
  }
  // Every notification also goes to the base class.
  WindowImplBase::Notify(msg);
}

void CMainFrame::CloseRule() {
  // The log-in and network pages quit after an OK/Cancel box. Elsewhere the window is shown and
  // the page decides through "talvo.callExit()".
  if (OnLoginPage() || AddressHas(L"detect-network")) {
    std::wstring text = language::Text("10001");
    std::wstring caption = language::Text("10004");
    if (MessageBoxW(m_hWnd, text.c_str(), caption.c_str(), MB_OKCANCEL) == IDOK) QuitFromLoginPage(false);
    return;
  }
  if (IsHiddenOrMinimised()) ::ShowWindow(m_hWnd, SW_SHOW);
  if (maximised_ == 1) {
    SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    SetInset(0);
    UpdateWindow(m_hWnd);
  }
  BringToFront();
  CLog::OutPutInfo("talvo.callExit--bringtotop");
  RunScript("talvo.callExit()");
}

// True when the command ends here.
bool CMainFrame::OnSysCommand(WPARAM command) {
  // The system uses the low four bits of the command, so they are masked off.
  switch (command & 0xFFF0) {
    case SC_MINIMIZE:
      shown_ = false;
      SetClientMinimised(1);
      // A minimise still goes on to the default handling.
      return false;
    case SC_CLOSE:
      CloseRule();
      return true;
    case SC_KEYMENU:
      // SC_KEYMENU ends here, so keyboard access to the window menu never reaches the default
      // handler.
      return true;
    case SC_RESTORE:
      shown_ = true;
      SetClientMinimised(0);
      // A restore to the maximised state is done here, and the default restore is skipped.
      if (maximised_ == 1) {
        ::ShowWindow(m_hWnd, SW_SHOWMAXIMIZED);
        SetInset(0);
        return true;
      }
      return false;
    default:
      return false;
  }
}

LRESULT CMainFrame::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_MOVE:
      FitBrowser(false);
      // Turns the shadow back on; it was turned off when the caption was pressed.
      if (CShadowUI* shadow = m_PaintManager.GetShadow()) shadow->DisableShadow(false);
      break;
    case WM_SIZE:
      // Posted, so that FitBrowser runs after this WM_SIZE has gone through the base handler.
      PostMessage(UM_DEFERREDRESIZE);
      break;
    case WM_NCLBUTTONDOWN:
      // The shadow is off while the caption is pressed.
      if (CShadowUI* shadow = m_PaintManager.GetShadow()) shadow->DisableShadow(true);
      SetInset(1);
      FitBrowser(false);
      break;
    case WM_NCLBUTTONDBLCLK:
      FitBrowser(false);
      if (wparam == HTCAPTION) {
        // The log-in and network pages keep their size.
        if (OnLoginPage() || AddressHas(L"detect-network")) return 0;
        // A caption double-click swaps the visible button; the base handler does the maximise or
        // restore.
        if (max_button_ && restore_button_) {
          bool max_visible = max_button_->IsVisible();
          max_button_->SetVisible(!max_visible);
          restore_button_->SetVisible(max_visible);
        }
      }
      break;
    case WM_KEYDOWN:
      // Enter and Space are not passed to the base handler.
      if (wparam == VK_RETURN || wparam == VK_SPACE) return 0;
      break;
    case WM_SYSCOMMAND:
      if (OnSysCommand(wparam)) return 0;
      break;
    case WM_HOTKEY:
      // wparam is the hot key id, which is the atom it was registered with.
      OnHotKey(static_cast<int>(wparam));
      break;
    default:
      break;
  }
  return WindowImplBase::HandleMessage(message, wparam, lparam);
}

void CMainFrame::OnFinalMessage(HWND hWnd) {
  // The quit flag is set first, then hot keys and network detection stop. EndAfterFinalMessage
  // runs only after the base class has handled the final message.
  startup::SetQuitFlag();
  hot_keys_.Clear();
  network_.Stop();
  WindowImplBase::OnFinalMessage(hWnd);
  startup::EndAfterFinalMessage();
}

// ---------------------------------------------------------------------------
// Timers and private messages

void CMainFrame::OnTimer(UINT_PTR id) {
  switch (id) {
    case kFlashTimer:
      OnFlashTimer();
      break;
    case kLeaveTimer:
      OnLeaveTimer();
      break;
    case kSoundTimer:
      sounds_.OnMp3Timer();
      break;
    case kNetworkTimer:
      OnNetworkTimer();
      break;
    case kBrowserTimer:
      // Killed first, so the browser is created only once.
      KillTimer(m_hWnd, kBrowserTimer);
      if (loading_) loading_->SetBkImage(L"second_loading.gif");
      CreateMainBrowser();
      BringToFront();
      break;
    default:
      break;
  }
}

LRESULT CMainFrame::HandleCustomMessage(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  handled = TRUE;
  switch (message) {
    case WM_TIMER:
      OnTimer(wparam);
      // The kit runs its own control timers through WM_TIMER as well.
      handled = FALSE;
      return 0;
    case WM_MENUCLICK: {
      std::unique_ptr<CDuiString> item = TakeMenuClickName(wparam);
      if (item) OnMenuClick(item->str());
      return 0;
    }
    case UM_BROWSERCREATED:
      FitBrowser(true);
      return 0;
    case UM_CREATEBALLOONS:
      EnterMainPageLayout();
      return 0;
    case UM_TRAYNOTIFY:
      OnTrayNotify(static_cast<UINT>(lparam));
      return 0;
    case UM_PAGELOADED:
      OnPageLoaded();
      return 0;
    case UM_SHOWBALLOON:
      // Flashing starts only when Show returns true, and without the caption.
      if (balloons_.Show(TakeOwned<BalloonRequest>(wparam))) StartFlashing(false);
      return 0;
    case UM_PROCESSEXIT:
      RemoveTrayIcon();
      if (service_window_) service_window_->RemoveTrayIcon();
      Close();
      return 0;
    case UM_CLOSEALLBALLOONS:
      balloons_.CloseAll();
      return 0;
    case UM_CLOSEBALLOONBYID:
      balloons_.CloseById(static_cast<int>(wparam));
      return 0;
    case UM_CLOSEBALLOONBYTYPE:
      balloons_.CloseByType(static_cast<int>(wparam));
      return 0;
    case UM_BALLOONCLICKED:
      if (auto request = TakeOwned<BalloonRequest>(wparam)) OnBalloonClicked(std::move(request), static_cast<int>(lparam));
      return 0;
    case UM_SETBALLOONHINT:
      if (auto hint = TakeOwned<BalloonRequest>(wparam)) balloons_.SetHint(*hint);
      return 0;
    case UM_AVATARREADY:
      if (auto ready = TakeOwned<AvatarReady>(wparam)) balloons_.OnAvatarReady(*ready);
      return 0;
    case UM_PLAYSOUND:
      sounds_.Play(static_cast<int>(wparam));
      // A sound also flashes the caption.
      StartFlashing(true);
      return 0;
    case UM_SOUNDREADY:
      if (auto ready = TakeOwned<SoundReady>(wparam)) sounds_.OnSoundReady(*ready);
      return 0;
    case UM_SETSOUNDINFO:
      if (auto request = TakeOwned<SoundInfoRequest>(wparam)) sounds_.StartCustomSound(std::move(request));
      return 0;
    case UM_SETTOOLTIP:
      // This message carries its text in lparam, unlike UM_OPENLINK.
      if (auto tip = TakeOwned<TextBuffer>(lparam)) {
        SetWindowTextW(m_hWnd, tip->text.c_str());
        SetTrayTip(tip->text);
      }
      return 0;
    case UM_SETSTAFFSTATE:
      // The staff state arrives in lparam and is kept as the current picture, which OnPageLoaded
      // reuses.
      current_status_ = StatusPicture(static_cast<int>(lparam));
      SetTrayIcon(current_status_);
      return 0;
    case UM_OPENMAINWND:
      if (IsHiddenOrMinimised()) RestoreWindow();
      BringToFront();
      return 0;
    case UM_DETECTNETWORK:
      OnNetworkPageShown();
      return 0;
    case UM_LANGUAGECHANGED:
      SetTooltips();
      SetTrayTip(language::Text("10002"));
      return 0;
    case UM_SETTOPMOST:
      // Ignored unless pinned; lparam 1 makes the window topmost, and any other value drops it.
      if (pinned_) SetTopMost(lparam == 1);
      return 0;
    case UM_DEFERREDRESIZE:
      FitBrowser(false);
      return 0;
    case UM_SETLEAVETIME:
      OnSetLeaveTime(static_cast<unsigned>(wparam));
      return 0;
    case UM_CLOSELEAVETIMEMONITOR:
      CloseLeaveMonitor();
      return 0;
    case UM_STARTDETECTNETWORK:
      StartNetworkDetection();
      return 0;
    case UM_STOPDETECTNETWORK:
      KillTimer(m_hWnd, kNetworkTimer);
      return 0;
    case UM_SCREENSHOT:
      // wparam 1 asks for a hidden window; the second argument tells a screenshot for the service
      // window from one for the main window.
      StartCapture(wparam == 1, false);
      return 0;
    case UM_SERVICECAPTURE:
      StartCapture(wparam == 1, true);
      return 0;
    case UM_CAPTUREFINISHED:
      OnCaptureFinished(static_cast<int>(wparam));
      return 0;
    case UM_SETOPENCLIENTKEY:
    case UM_SETSCREENSHOTKEY:
      // Both keys share one handler, and the message picks which one is set.
      SetFixedHotKey(message == UM_SETOPENCLIENTKEY, static_cast<UINT>(wparam), static_cast<int>(lparam));
      return 0;
    case UM_REGISTERSHORTCUT:
      if (auto request = TakeOwned<ShortcutRequest>(wparam)) RegisterShortcut(std::move(request));
      return 0;
    case UM_OPENLINK:
      if (auto link = TakeOwned<TextBuffer>(wparam)) page_windows_.OpenLink(link->text);
      return 0;
    case UM_OPENPAGEWINDOW:
      if (auto request = TakeOwned<PageWindowRequest>(wparam)) page_windows_.OpenPage(*request);
      return 0;
    case UM_OPENSERVICEWND:
      if (auto address = TakeOwned<TextBuffer>(lparam)) OpenServiceChat(address->text);
      return 0;
    default:
      // Anything else goes to the kit.
      handled = FALSE;
      return 0;
  }
}
