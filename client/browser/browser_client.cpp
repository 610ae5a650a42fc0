/*
 * Handles the embedded browser's events for the host window. It keeps one main browser and tells
 * the host window, through UM_ messages, about creation, loading, page arrival and finished
 * downloads. Popups, mailto links and external protocols go to the shell, the user's confirmation
 * or the client's link window; they never open in a new browser. A failed load shows a local,
 * language-specific network-fail page, and a crashed render process brings a reload with a growing
 * delay. main_browser_ is written under browser_lock_ so SendToPage can read it from another
 * thread, and the most recently constructed client is published through Latest().
 */
#include "browser/browser_client.h"

#include <shellapi.h>

#include <algorithm>
#include <map>

#include "app/clipboard.h"
#include "app/config.h"
#include "app/language.h"
#include "app/log.h"
#include "app/owned_message.h"
#include "app/paths.h"
#include "app/text.h"
#include "bridge/messages.h"
#include "browser/browser_settings.h"
#include "browser/external_links.h"
#include "browser/host_messages.h"
#include "browser/trusted_pages.h"
#include "services/client_info.h"
#include "services/image_save.h"

namespace {

// Never freed: jobs may still ask for it while the process ends.
std::mutex latest_lock;
// The slot lives on the heap so no static destructor runs at exit. Every read and write of it
// happens under latest_lock.
CefRefPtr<CBrowserClient>& LatestSlot() {
  static auto* latest = new CefRefPtr<CBrowserClient>();
  return *latest;
}

// rfind starting at position 0 can only match at the very start, so this is a case-sensitive
// prefix test.
bool StartsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

// Texts shorter than the prefix are false before any comparison; otherwise only the first
// wcslen(prefix) characters are compared, ignoring case.
bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
  size_t n = wcslen(prefix);
  return text.size() >= n && _wcsnicmp(text.c_str(), prefix, n) == 0;
}

// Case-sensitive: "MAILTO:x" is not taken as a mail link here.
bool IsMailLink(const std::wstring& address) { return StartsWith(address, L"mailto:"); }

// Only web addresses go to the system's default browser: the shell would
// run a program or open a local file for anything else a page names.
bool IsWebAddress(const std::wstring& address) {
  return StartsWithNoCase(address, L"http://") || StartsWithNoCase(address, L"https://");
}

// Contains what at a position after the first character.
bool ContainsAfterStart(const std::wstring& text, const wchar_t* what) {
  size_t at = text.find(what);
  return at != std::wstring::npos && at > 0;
}

// One of the local network-fail pages ("file:" + ... + "detect-network-"),
// however the browser spells the address.
bool IsNetworkFailPage(const std::wstring& address) {
  std::wstring lower = address;
  for (wchar_t& c : lower) c = c == L'\\' ? L'/' : towlower(c);
  return StartsWith(lower, L"file:") && lower.find(L"/app_data/detect-network-") != std::wstring::npos;
}

}  // namespace

// The link mode is read from the configuration once, here. The new client becomes the one Latest()
// returns.
CBrowserClient::CBrowserClient() : open_link_mode_(config::Get(config::kOpenMode)) {
  std::lock_guard<std::mutex> lock(latest_lock);
  LatestSlot() = this;
}

// Returns a new reference taken under the lock; it is null until the first client is constructed.
CefRefPtr<CBrowserClient> CBrowserClient::Latest() {
  std::lock_guard<std::mutex> lock(latest_lock);
  return LatestSlot();
}

void CBrowserClient::SetHost(HWND window) {
  host_ = window;
  // Clearing this flag lets OnLoadEnd post UM_CREATEBALLOONS again the next time main.html loads
  // for this host.
  main_page_reached_ = false;
  current_address_ += L"login";
}

void CBrowserClient::RunScript(const std::string& code) {
  // Does nothing until a browser exists. The script runs in the main frame, with the frame's own
  // URL as its source address.
  if (!main_browser_) return;
  CefRefPtr<CefFrame> frame = main_browser_->GetMainFrame();
  if (frame) frame->ExecuteJavaScript(code, frame->GetURL(), 0);
}

void CBrowserClient::CloseBrowser() {
  // A non-forced close, so the page's unload handling still runs.
  if (main_browser_ && main_browser_->GetHost()) main_browser_->GetHost()->CloseBrowser(false);
}

void CBrowserClient::SendRespondInfo(const BalloonRequest& request, int code) {
  std::string name = text::WideToUtf8(request.kindName);
  // A close click appends kCloseSuffix to the kind name, and accept or refuse replaces the name
  // entirely; any other code sends the kind name as it is. The render process receives the name
  // together with the balloon's id.
  if (code == kClickClose) {
    name += bridge::kCloseSuffix;
  } else if (code == kClickAccept) {
    name = bridge::kConfirmAccept;
  } else if (code == kClickRefuse) {
    name = bridge::kConfirmRefuse;
  }
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(bridge::kRespondInfo);
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  args->SetSize(2);
  args->SetString(0, name);
  args->SetInt(1, request.id);
  SendToPage(message);
}

bool CBrowserClient::SendToPage(CefRefPtr<CefProcessMessage> message) {
  CefRefPtr<CefBrowser> browser;
  {
    // Only the pointer copy happens under the lock; the send runs outside it. The method returns
    // false when there is no browser or the send fails.
    std::lock_guard<std::mutex> lock(browser_lock_);
    browser = main_browser_;
  }
  return browser && browser->SendProcessMessage(PID_RENDERER, message);
}

// ---- Life span ----

bool CBrowserClient::OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   const CefString& target_url, const CefString& target_frame_name,
                                   cef_window_open_disposition_t target_disposition, bool user_gesture,
                                   const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo,
                                   CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                                   bool* no_javascript_access) {
  std::wstring address = target_url.ToWString();
  // Mail links go to the system mail handler without their attachments. Web addresses in link mode
  // "1" go to the default browser; every other address goes to the host window as UM_OPENLINK.
  if (IsMailLink(address)) {
    std::wstring mail = external_links::WithoutAttachments(address);
    ShellExecuteW(nullptr, L"open", mail.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  } else if (open_link_mode_ == L"1" && IsWebAddress(address)) {
    ShellExecuteW(host_, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  } else {
    // The client's own link window; addresses that are no web address
    // (files, other schemes) open there as well, never through the shell.
    PostOwned(host_, UM_OPENLINK, TextBuffer::Make(address, address.size() + 8));
  }
  // True for every target, so the framework never creates a popup browser of its own.
  return true;
}

void CBrowserClient::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
  // The window may be null when the browser has no host.
  HWND window = browser->GetHost() ? browser->GetHost()->GetWindowHandle() : nullptr;
  // A held browser whose window is gone is on its way out (it went with its
  // host window): the host's new browser takes its place.
  if (!main_browser_ || !IsWindow(main_browser_->GetHost()->GetWindowHandle())) {
    {
      std::lock_guard<std::mutex> lock(browser_lock_);
      // The first browser, or the host's replacement for a dead one, becomes the main browser. Its
      // id is kept, the proxy settings are applied to it, and the host is told, with the browser's
      // window in lParam.
      main_browser_ = browser;
    }
    first_browser_id_ = browser->GetIdentifier();
    browser_settings::ApplyRequestContextProxy(browser);
    PostMessageW(host_, UM_BROWSERCREATED, 0, reinterpret_cast<LPARAM>(window));
  }
  // Every created browser's window, including a non-main one, is placed at browser_rect_.
  if (window) {
    MoveWindow(window, browser_rect_.left, browser_rect_.top, browser_rect_.right - browser_rect_.left,
               browser_rect_.bottom - browser_rect_.top, TRUE);
  }
}

bool CBrowserClient::DoClose(CefRefPtr<CefBrowser> browser) {
  // Returning false lets the framework close any non-main browser in its usual way.
  if (!main_browser_ || !main_browser_->IsSame(browser)) return false;
  // Closed here, at once: no close message reaches the host window.
  CefRefPtr<CefBrowserHost> host = browser->GetHost();
  HWND window = host ? host->GetWindowHandle() : nullptr;
  if (host) host->CloseBrowser(true);
  if (window && IsWindow(window)) DestroyWindow(window);
  return true;
}

void CBrowserClient::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
  // Only the main browser clears the slot; afterwards SendToPage and RunScript do nothing.
  if (main_browser_ && main_browser_->IsSame(browser)) {
    std::lock_guard<std::mutex> lock(browser_lock_);
    main_browser_ = nullptr;
  }
}

// ---- Load ----

void CBrowserClient::OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                                          bool canGoForward) {
  // Sent synchronously: wParam carries canGoBack and lParam isLoading, each as 1 or 0.
  SendMessageW(host_, UM_LOADINGSTATE, canGoBack ? 1 : 0, isLoading ? 1 : 0);
}

void CBrowserClient::OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode) {
  CefRefPtr<CefFrame> main = browser->GetMainFrame();
  // Runs for every frame's load, but always records the main frame's address.
  current_address_ = main ? main->GetURL().ToWString() : std::wstring();
  loaded_ = true;
  // UM_CREATEBALLOONS is posted only once per SetHost, on the first load of an address containing
  // "/main.html". UM_PAGELOADED follows on every load end.
  if (ContainsAfterStart(current_address_, L"/main.html") && !main_page_reached_) {
    main_page_reached_ = true;
    PostMessageW(host_, UM_CREATEBALLOONS, 0, 0);
  }
  SendMessageW(host_, UM_PAGELOADED, 0, 0);
}

std::wstring CBrowserClient::NetworkFailPage(const std::string& tag) {
  std::wstring page = L"file:///" + paths::ExeFolder() + L"\\app_data\\detect-network-";
  if (tag == "zh") {
    page += L"zh.html";
  } else if (tag == "zh-tw") {
    page += L"zhtw.html";
  } else if (tag == "en") {
    page += L"en.html";
  } else if (tag == "ja") {
    page += L"ja.html";
  }
  return page;
}

void CBrowserClient::OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                                 const CefString& errorText, const CefString& failedUrl) {
  // Aborted loads, such as a navigation cancelled by a newer one, are not failures.
  if (errorCode == ERR_ABORTED) return;
  // Unknown-scheme errors are ignored only when the failing frame's own current address starts
  // with "spotify:".
  if (errorCode == ERR_UNKNOWN_URL_SCHEME && StartsWith(frame->GetURL().ToWString(), L"spotify:")) return;
  // The network-fail page that did not load itself would be loaded again
  // and again: one try per failure.
  if (IsNetworkFailPage(failedUrl.ToWString())) {
    CLog::OutPutInfo("network-fail page did not load: " + failedUrl.ToString());
    return;
  }
  // The failed address and frame are kept in members before the frame is moved to the fail page.
  failed_address_ = failedUrl.ToWString();
  failed_frame_id_ = frame->GetIdentifier();
  std::wstring page = NetworkFailPage(language::LanguageTable::Instance().Tag());
  trusted_pages::Trust(page);  // it asks for "WM_RELOAD"
  // The fail page loads into the frame that failed, which may be a subframe.
  frame->LoadURL(page);
}

// ---- Requests ----

bool CBrowserClient::OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefRequest> request, bool user_gesture, bool is_redirect) {
  // True cancels the navigation: mailto: addresses never load in a frame, and every other address
  // proceeds.
  return IsMailLink(request->GetURL().ToWString());
}

bool CBrowserClient::OnOpenURLFromTab(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                      const CefString& target_url, cef_window_open_disposition_t target_disposition,
                                      bool user_gesture) {
  // True for every target, so links meant for a new tab or window are dropped.
  return true;
}

CefRequestHandler::ReturnValue CBrowserClient::OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser,
                                                                    CefRefPtr<CefFrame> frame,
                                                                    CefRefPtr<CefRequest> request,
                                                                    CefRefPtr<CefRequestCallback> callback) {
  // The machine's addresses are for the service alone, not every host its pages load from.
  if (!trusted_pages::IsService(request->GetURL().ToWString())) return RV_CONTINUE;
  CefRequest::HeaderMap headers;
  request->GetHeaderMap(headers);
  // The MAC header is added only for service addresses, and only to the request's copied header
  // map, which is then written back.
  headers.emplace("talvomac", client_info::MacHeaderValue());
  request->SetHeaderMap(headers);
  return RV_CONTINUE;
}

bool CBrowserClient::GetAuthCredentials(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, bool isProxy,
                                        const CefString& host, int port, const CefString& realm,
                                        const CefString& scheme, CefRefPtr<CefAuthCallback> callback) {
  // The return value tells the framework whether the callback will be answered.
  return browser_settings::AnswerProxyCredentials(isProxy, callback);
}

void CBrowserClient::OnProtocolExecution(CefRefPtr<CefBrowser> browser, const CefString& url,
                                         bool& allow_os_execution) {
  std::wstring address = url.ToWString();
  std::wstring scheme = external_links::Scheme(address);
  // Starts refused, and each branch decides in order. Web addresses go to the system; mail links
  // open through the shell while the framework's own execution stays refused. Schemes shorter than
  // two characters, such as a drive letter, and file are refused. Anything else depends on the
  // user's answer.
  allow_os_execution = false;
  if (IsWebAddress(address)) {
    allow_os_execution = true;
  } else if (IsMailLink(address)) {
    std::wstring mail = external_links::WithoutAttachments(address);
    ShellExecuteW(nullptr, L"open", mail.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  } else if (scheme.size() < 2 || scheme == L"file") {
    // A drive path or a file address would start a program: never from a page.
    CLog::OutPutInfo("external link refused: not an address of a scheme");
  } else {
    allow_os_execution = external_links::AskToOpen(host_, address);
  }
}

void CBrowserClient::OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status) {
  // Every termination status, crash or kill, leads to a reload.
  ReloadAfterCrash(browser);
}

void CBrowserClient::ReloadAfterCrash(CefRefPtr<CefBrowser> browser) {
  constexpr DWORD kFirstWaitMs = 1000, kLongestWaitMs = 60000, kCalmMs = 60000;
  ULONGLONG now = GetTickCount64();
  // A page that crashes its render process again at once would else be reloaded in a loop.
  bool again = last_crash_ && now - last_crash_ < crash_wait_ms_ + kCalmMs;
  crash_wait_ms_ = again ? std::min(std::max(crash_wait_ms_ * 2, kFirstWaitMs), kLongestWaitMs) : 0;
  last_crash_ = now;
  CLog::OutPutInfo("render process of browser " + std::to_string(browser->GetIdentifier()) +
                   " ended; reloading in " + std::to_string(crash_wait_ms_) + " ms");
  if (!crash_wait_ms_) {
    browser->Reload();
    return;
  }
  // The map, never freed, maps thread timer ids to the browsers to reload. Holding the reference
  // keeps each browser object alive until its timer fires.
  static std::map<UINT_PTR, CefRefPtr<CefBrowser>>* waiting = new std::map<UINT_PTR, CefRefPtr<CefBrowser>>();
  // A timer with no window and a capture-free callback fires on this thread's message loop. The
  // callback kills the timer first, so each reload happens only once.
  UINT_PTR timer = SetTimer(nullptr, 0, crash_wait_ms_, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    auto it = waiting->find(id);
    if (it == waiting->end()) return;
    CefRefPtr<CefBrowser> later = it->second;
    waiting->erase(it);
    later->Reload();  // nothing happens when it has closed meanwhile
  });
  // When SetTimer fails it returns 0, and no reload is scheduled.
  if (timer) (*waiting)[timer] = browser;
}

// ---- Downloads ----

void CBrowserClient::OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                                      const CefString& suggested_name,
                                      CefRefPtr<CefBeforeDownloadCallback> callback) {
  std::string address = download_item->GetURL().ToString();
  // Only addresses longer than 20 characters that contain a PNG data prefix anywhere are saved
  // this way. Returning without calling Continue leaves the download unstarted.
  if (address.size() > 20 && address.find("data:image/png;base64") != std::string::npos) {
    image_save::SaveDataImage(address);  // the framework's download is dropped
    return;
  }
  // The browser's own save dialog, proposing the download's file name.
  callback->Continue(suggested_name, true);
}

void CBrowserClient::OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                                       CefRefPtr<CefDownloadItemCallback> callback) {
  // wParam is 1 for completion and 0 for cancellation; progress updates post nothing.
  if (download_item->IsComplete()) {
    PostMessageW(host_, UM_DOWNLOADEND, 1, 0);
  } else if (download_item->IsCanceled()) {
    PostMessageW(host_, UM_DOWNLOADEND, 0, 0);
  }
}

// ---- Context menu ----

void CBrowserClient::OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) {
  const int flags = params->GetTypeFlags();
  // The flags are compared exactly: a plain page or frame context gets an empty menu, and a link
  // gets only "copy link address". Other combinations, such as a selection or an editable field,
  // keep the framework's menu.
  if (flags == CM_TYPEFLAG_PAGE || flags == (CM_TYPEFLAG_PAGE | CM_TYPEFLAG_FRAME)) {
    model->Clear();
  } else if (flags == (CM_TYPEFLAG_PAGE | CM_TYPEFLAG_LINK) ||
             flags == (CM_TYPEFLAG_PAGE | CM_TYPEFLAG_LINK | CM_TYPEFLAG_FRAME)) {
    model->Clear();
    model->AddItem(kCopyLinkAddress, language::Text("10011"));
  }
  // Checked last, so an image, even inside a link, replaces whatever was set above with the two
  // image items.
  if (params->HasImageContents()) {
    model->Clear();
    model->AddItem(kCopyImage, L"复制图片");
    model->AddItem(kCopyImageAddress, L"复制图片地址");
  }
}

bool CBrowserClient::OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          CefRefPtr<CefContextMenuParams> params, int command_id,
                                          EventFlags event_flags) {
  // True marks the client's three commands as handled; false lets the framework run its own.
  switch (command_id) {
    case kCopyLinkAddress:
      CopyToClipboard(params->GetLinkUrl().ToString());
      return true;
    case kCopyImage:
      image_save::StartCopyToClipboard(params->GetSourceUrl().ToString());
      return true;
    case kCopyImageAddress:
      CopyToClipboard(params->GetSourceUrl().ToString());
      return true;
    default:
      return false;
  }
}

// The text is given as UTF-8, with the host window passed to the clipboard helper.
void CBrowserClient::CopyToClipboard(const std::string& text) { clipboard::SetUtf8Text(host_, text); }

// ---- Keyboard ----

bool CBrowserClient::OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle os_event,
                                   bool* is_keyboard_shortcut) {
  // A bare Control key-down never reaches the page; Control+C and the like
  // arrive as events of their other key.
  return event.type == KEYEVENT_RAWKEYDOWN && event.windows_key_code == VK_CONTROL;
}
