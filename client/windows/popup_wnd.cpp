#include "windows/popup_wnd.h"

#include <shellapi.h>

#include <cwchar>

#include "app/clipboard.h"
#include "app/config.h"
#include "app/language.h"
#include "app/log.h"
#include "app/owned_message.h"
#include "app/text.h"
#include "browser/browser_settings.h"
#include "browser/host_messages.h"
#include "browser/request_context.h"
#include "include/cef_browser.h"
#include "mainwnd/main_frame.h"
#include "windows/page_messages.h"

using namespace DuiLib;

namespace {

// The C run-time's decimal conversion, as the settings have always been read.
int ConfigNumber(const config::Key& key) { return _wtoi(config::Get(key).c_str()); }

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
  size_t n = wcslen(prefix);
  return text.size() >= n && _wcsnicmp(text.c_str(), prefix, n) == 0;
}

}  // namespace

CPopuWnd::CPopuWnd()
    : width_(ConfigNumber(config::kLinkWidth)),
      height_(ConfigNumber(config::kLinkHeight)),
      client_(new CBrowserClient()) {}

CPopuWnd::~CPopuWnd() {
  if (m_hWnd && IsWindow(m_hWnd)) {
    // The object goes first (the owner ends): no handler may run on it.
    final_handler_ = nullptr;
    DestroyWindow(m_hWnd);
  }
  CToastWnd::ReleaseWhenHidden(std::move(toast_));
}

UILIB_RESOURCETYPE CPopuWnd::GetResourceType() const { return UILIB_ZIPRESOURCE; }

HWND CPopuWnd::CreateFrame() {
  destroyed_ = false;
  return Create(nullptr, L"Talvo", 0x10CF0000, WS_EX_ACCEPTFILES, 0, 0, width_, height_);
}

void CPopuWnd::InitWindow() {
  SetIcon(kWindowIcon);
  FindControls();
  if (back_button_) back_button_->SetEnabled(false);
  static const struct {
    const wchar_t* control;
    const char* text;
  } kTips[] = {{L"btnmax", "10024"},    {L"minbtn", "10025"},         {L"btnrestore", "10026"},
               {L"btnclose", "10027"},  {L"btngoback", "20012"},      {L"btnbrowseropen", "20013"},
               {L"btnrefresh", "20014"}, {L"btncopyurl", "20015"}};
  for (const auto& tip : kTips) {
    if (CControlUI* control = Control(tip.control)) control->SetToolTip(language::Text(tip.text).c_str());
  }
}

void CPopuWnd::FindControls() {
  browser_layout_ = Control(L"BrowserClientLayout");
  max_button_ = Control(L"btnmax");
  restore_button_ = Control(L"btnrestore");
  back_button_ = Control(L"btngoback");
  progress_ = static_cast<CProgressUI*>(Control(L"pgload"));
  progress_row_ = Control(L"horpg");
  toolbar_ = Control(L"hor_toolbar");
}

// ---------------------------------------------------------------------------
// Browser

CefRefPtr<CefBrowser> CPopuWnd::LiveBrowser() const {
  // A browser whose window is gone (it went with an earlier window of this
  // object) only waits for its end.
  CefRefPtr<CefBrowser> browser = client_->GetBrowser();
  return browser && IsWindow(browser->GetHost()->GetWindowHandle()) ? browser : nullptr;
}

std::wstring CPopuWnd::PageAddress() const {
  CefRefPtr<CefBrowser> browser = client_->GetBrowser();
  CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr;
  return frame ? frame->GetURL().ToWString() : std::wstring();
}

void CPopuWnd::Navigate(const std::wstring& address, int toolbar) {
  address_ = address;
  SetToolbarVisible(toolbar == 1);
  if (!m_hWnd) {
    CLog::OutPutInfo("page window: no window to show " + text::WideToUtf8(address));
    return;
  }
  if (CefRefPtr<CefBrowser> browser = LiveBrowser()) {
    if (CefRefPtr<CefFrame> frame = browser->GetMainFrame()) frame->LoadURL(address);
    return;
  }
  CreateBrowser();
  if (!placed_) CMainFrame::ResizeCentered(m_hWnd, width_, height_);
}

void CPopuWnd::CreateBrowser() {
  client_->SetHost(m_hWnd);
  CefWindowInfo info;
  info.SetAsChild(m_hWnd, RECT{0, 0, 1, 1});
  info.style = 0x56010000;  // child, visible, clip siblings and children, tab stop
  // The main browser's settings without its background colour, and the
  // request context every browser of the client shares.
  CefBrowserHost::CreateBrowser(info, client_.get(), address_, browser_settings::PageWindowBrowserSettings(),
                                request_context::Shared());
}

void CPopuWnd::FitBrowser() {
  CefRefPtr<CefBrowser> browser = client_->GetBrowser();
  if (browser && browser->GetIdentifier() == client_->GetBrowserId()) {
    UpdateWindow(m_hWnd);
    RECT rect = browser_layout_ ? browser_layout_->GetPos() : RECT{};
    client_->SetBrowserRect(rect);
    if (!IsRectEmpty(&rect)) {
      // One pixel short each way: the window's border stays visible.
      MoveWindow(browser->GetHost()->GetWindowHandle(), rect.left, rect.top, rect.right - rect.left - 1,
                 rect.bottom - rect.top - 1, TRUE);
    }
  }
  if (max_button_ && restore_button_) {
    bool zoomed = IsZoomed(m_hWnd) != FALSE;
    max_button_->SetVisible(!zoomed);
    restore_button_->SetVisible(zoomed);
  }
}

void CPopuWnd::RunScript(const std::string& code) { client_->RunScript(code); }

bool CPopuWnd::FocusBrowser() {
  CefRefPtr<CefBrowser> browser = client_->GetBrowser();
  HWND view = browser ? browser->GetHost()->GetWindowHandle() : nullptr;
  if (!view) return false;
  ::SetFocus(view);
  return true;
}

void CPopuWnd::SetToolbarVisible(bool visible) {
  if (toolbar_) toolbar_->SetVisible(visible);
}

// ---------------------------------------------------------------------------
// Closing and places

void CPopuWnd::RememberPlace() {
  zoomed_ = IsZoomed(m_hWnd) ? 1 : 0;
  if (zoomed_ || IsIconic(m_hWnd)) return;
  RECT client = {}, window = {};
  GetClientRect(m_hWnd, &client);
  GetWindowRect(m_hWnd, &window);
  width_ = client.right - client.left;
  height_ = client.bottom - client.top;
  left_ = window.left;
  top_ = window.top;
}

void CPopuWnd::CloseAndHide() {
  client_->CloseBrowser();
  RememberPlace();
  ShowWindow(false);
  StopLoadingBar();
}

void CPopuWnd::StopLoadingBar() {
  KillTimer(m_hWnd, kLoadingEndTimer);
  if (loading_timer_) {
    KillTimer(m_hWnd, kLoadingBarTimer);
    loading_timer_ = 0;
  }
  if (progress_) progress_->SetValue(100);
  if (progress_row_) progress_row_->SetVisible(false);
  bar_position_ = 0;
}

// ---------------------------------------------------------------------------
// Toolbar and title row

bool CPopuWnd::CopyAddress() { return clipboard::SetUtf8Text(m_hWnd, text::WideToUtf8(PageAddress())); }

void CPopuWnd::ShowToast(const std::wstring& text) {
  if (!toast_) {
    auto toast = std::make_unique<CToastWnd>();
    if (!toast->CreateToast()) return;
    toast_ = std::move(toast);
  }
  toast_->Show(text);
}

std::optional<std::wstring> CPopuWnd::SystemBrowserAddress(const std::wstring& address) {
  if (!StartsWithNoCase(address, L"http://") && !StartsWithNoCase(address, L"https://")) return std::nullopt;
  std::wstring safe;
  safe.reserve(address.size());
  for (wchar_t c : address) {
    if (c == L'"' || c <= L' ' || c == 0x7F) {
      wchar_t escaped[8];
      swprintf(escaped, 8, L"%%%02X", static_cast<unsigned>(c));
      safe += escaped;
    } else {
      safe += c;
    }
  }
  return safe;
}

void CPopuWnd::Click(const std::wstring& control) {
  CefRefPtr<CefBrowser> browser = client_->GetBrowser();
  if (control == L"btnclose") {
    CloseAndHide();
    Close();
  } else if (control == L"minbtn") {
    zoomed_ = IsZoomed(m_hWnd) ? 1 : 0;
    FitBrowser();  // the kit's own handling of "minbtn" minimises
  } else if (control == L"btnmax") {
    SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    if (max_button_) max_button_->SetVisible(false);
    if (restore_button_) restore_button_->SetVisible(true);
    zoomed_ = IsZoomed(m_hWnd) ? 1 : 0;
    FitBrowser();
  } else if (control == L"btnrestore") {
    zoomed_ = 0;
    SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    if (max_button_) max_button_->SetVisible(true);
    if (restore_button_) restore_button_->SetVisible(false);
    FitBrowser();
  } else if (control == L"btngoback") {
    if (browser && browser->CanGoBack()) browser->GoBack();
  } else if (control == L"btncopyurl") {
    if (CopyAddress()) ShowToast(language::Text("10006"));
  } else if (control == L"btnbrowseropen") {
    std::wstring address = PageAddress();
    // The shell is handed web addresses only: anything else would run a
    // program or open a local file.
    if (std::optional<std::wstring> safe = SystemBrowserAddress(address)) {
      ShellExecuteW(m_hWnd, L"open", safe->c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    } else {
      CLog::OutPutInfo("page window: not opened in the system browser: " + text::WideToUtf8(address));
    }
  } else if (control == L"btnrefresh") {
    if (browser) browser->Reload();
  }
}

void CPopuWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) Click(msg.pSender->GetName().str());
  WindowImplBase::Notify(msg);
}

// ---------------------------------------------------------------------------
// Loading bar and downloads

void CPopuWnd::OnLoadingState(bool can_go_back, bool loading) {
  loading_ = loading;
  if (loading_ && !loading_timer_) loading_timer_ = ::SetTimer(m_hWnd, kLoadingBarTimer, kLoadingBarPeriod, nullptr);
  if (back_button_) back_button_->SetEnabled(can_go_back);
}

void CPopuWnd::OnTimer(UINT_PTR id) {
  if (id == kLoadingEndTimer) {
    KillTimer(m_hWnd, kLoadingEndTimer);
    if (!loading_timer_) {
      if (progress_row_) progress_row_->SetVisible(false);
      bar_position_ = 0;
    }
    return;
  }
  if (loading_) {
    KillTimer(m_hWnd, kLoadingEndTimer);
    if (progress_row_ && !progress_row_->IsVisible()) progress_row_->SetVisible(true);
    if (progress_) progress_->SetValue(bar_position_);
    if (++bar_position_ > 100) bar_position_ = 0;
    return;
  }
  // The load ended: the full bar shows a moment longer, on a timer of its
  // own rather than a wait that would stop every window of the thread.
  KillTimer(m_hWnd, kLoadingBarTimer);
  loading_timer_ = 0;
  if (progress_) progress_->SetValue(100);
  ::SetTimer(m_hWnd, kLoadingEndTimer, kLoadingEndDelay, nullptr);
}

void CPopuWnd::OnDownloadEnd(bool completed) {
  if (completed) ShowToast(language::Text("10007"));
  // A window whose page is only the download's main frame was opened for
  // the download: it goes.
  CefRefPtr<CefBrowser> browser = client_->GetBrowser();
  if (!browser || browser->GetFrameCount() != 1) return;
  client_->CloseBrowser();
  ShowWindow(false);
  // A hidden page window without a browser would stay in the owner's map
  // for good, and asking for its address again would raise nothing.
  if (page_window_) Close();
}

// ---------------------------------------------------------------------------
// Messages

bool CPopuWnd::OnSysCommand(WPARAM command) {
  switch (command & 0xFFF0) {
    case SC_RESTORE:
      if (zoomed_ == 1 && !IsZoomed(m_hWnd)) {
        // From the taskbar or the tray: back to maximised.
        ::ShowWindow(m_hWnd, SW_SHOW);
        ::ShowWindow(m_hWnd, SW_SHOWMAXIMIZED);
        return true;
      }
      // Un-maximising (caption double-click, system menu): the window is to
      // come back in its normal size from now on.
      if (IsZoomed(m_hWnd)) zoomed_ = 0;
      return false;
    case SC_CLOSE:
      // Keyboard and title-bar menu close like the close button.
      Click(L"btnclose");
      return true;
    default:
      return false;
  }
}

LRESULT CPopuWnd::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_MOVE:
    case WM_SIZE:
      PostMessage(UM_POPUPDEFERREDRESIZE);
      FitBrowser();
      InvalidateRect(m_hWnd, nullptr, FALSE);
      break;
    case WM_NCLBUTTONDBLCLK:
      FitBrowser();
      InvalidateRect(m_hWnd, nullptr, FALSE);
      if (wparam == HTCAPTION && max_button_ && restore_button_) {
        bool max_visible = max_button_->IsVisible();
        max_button_->SetVisible(!max_visible);
        restore_button_->SetVisible(max_visible);
      }
      break;
    case WM_SYSCOMMAND:
      if (OnSysCommand(wparam)) return 0;
      break;
    default:
      break;
  }
  return WindowImplBase::HandleMessage(message, wparam, lparam);
}

LRESULT CPopuWnd::HandleCustomMessage(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  handled = TRUE;
  switch (message) {
    case WM_TIMER:
      if (wparam == kLoadingBarTimer || wparam == kLoadingEndTimer) {
        OnTimer(wparam);
        return 0;
      }
      handled = FALSE;
      return 0;
    case UM_BROWSERCREATED:
    case UM_POPUPDEFERREDRESIZE:
      FitBrowser();
      return 0;
    case UM_OPENLINK:
      // A link of this window's page that opens a new window: shown here.
      if (auto link = TakeOwned<TextBuffer>(wparam)) Navigate(link->text, 1);
      return 0;
    case UM_LOADINGSTATE:
      OnLoadingState(wparam != 0, lparam != 0);
      return 0;
    case UM_DOWNLOADEND:
      OnDownloadEnd(wparam == 1);
      return 0;
    case UM_PAGELOADED:
    case UM_CREATEBALLOONS:
      return 0;  // the main window's concerns
    default:
      handled = FALSE;
      return 0;
  }
}

void CPopuWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  client_->CloseBrowser();
  destroyed_ = true;
  // Last: a page window's handler deletes it.
  if (final_handler_) final_handler_(this);
}
