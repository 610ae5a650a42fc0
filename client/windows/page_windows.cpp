/*
 * Keeps the main frame's one link window and its page windows, one per address, and raises
 * whatever window a repeated request names. OpenPage checks the winConfig, then reuses an open
 * window from the address map or creates, sizes, navigates and shows a new one before recording
 * it. Page windows are released from unique ownership once created, and their final handler
 * removes them from the map by pointer and deletes them. BringWindowToFront is shared by raising
 * and may attach to another thread's input queue.
 */
#include "windows/page_windows.h"

#include "app/config.h"
#include "app/log.h"
#include "app/text.h"
#include "browser/dispatcher.h"
#include "mainwnd/main_frame.h"

PageWindows::~PageWindows() {
  // Each page window's final message forgets and deletes it.
  std::map<std::wstring, CPopuWnd*> pages;
  // Emptied first: each DestroyWindow runs the final handler, whose Forget then finds nothing to
  // erase and cannot disturb this loop.
  pages.swap(pages_);
  for (auto& page : pages) DestroyWindow(page.second->GetHWND());
}

void PageWindows::OpenLink(const std::wstring& address) {
  if (!link_) {
    auto window = std::make_unique<CPopuWnd>();
    if (!window->CreateFrame()) {
      CLog::OutPutInfo("link window not created for " + text::WideToUtf8(address));
      return;
    }
    window->CenterWindow();
    link_ = std::move(window);
  } else if (link_->destroyed() || !IsWindow(link_->GetHWND())) {
    // The user closed it: it comes back where and as large as it was.
    if (!link_->CreateFrame()) {
      CLog::OutPutInfo("link window not created again for " + text::WideToUtf8(address));
      return;
    }
    // The remembered place comes from RememberPlace when the user closed it; set_placed stops
    // Navigate from centring it.
    MoveWindow(link_->GetHWND(), link_->left(), link_->top(), link_->width(), link_->height(), TRUE);
    link_->set_placed(true);
  }
  link_->set_size(_wtoi(config::Get(config::kLinkWidth).c_str()), _wtoi(config::Get(config::kLinkHeight).c_str()));
  link_->Navigate(address, 1);
  link_->ShowWindow(true, true);
  // zoomed() is 1 only when RememberPlace found it maximised, so it returns maximised.
  if (link_->zoomed() == 1) {
    link_->SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    UpdateWindow(link_->GetHWND());
  }
}

void PageWindows::OpenPage(const PageWindowRequest& request) {
  std::optional<dispatch::Size> size = dispatch::LinkWindowSize(
      request.winConfig, {0, 0}, {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
  // Checked before Find: a bad winConfig does not even raise an open window.
  if (!size) {
    CLog::OutPutInfo("page window: winConfig is no JSON object, nothing opened");
    return;
  }
  if (CPopuWnd* open = Find(request.address)) {
    BringWindowToFront(open->GetHWND());
    return;
  }
  auto window = std::make_unique<CPopuWnd>();
  if (!window->CreateFrame()) {
    CLog::OutPutInfo("page window not created for " + text::WideToUtf8(request.address));
    return;
  }
  // Until here a failed CreateFrame lets the unique_ptr delete it.
  CPopuWnd* page = window.release();  // from here on it owns itself
  page->BecomePageWindow([this](CPopuWnd* closed) {
    Forget(closed);
    delete closed;
  });
  page->set_size(size->width, size->height);
  CMainFrame::ResizeCentered(page->GetHWND(), size->width, size->height);
  page->CenterWindow();
  page->Navigate(request.address, request.needToolbar);
  page->ShowWindow(true, true);
  pages_[request.address] = page;
}

CPopuWnd* PageWindows::Find(const std::wstring& address) const {
  auto found = pages_.find(address);
  return found == pages_.end() ? nullptr : found->second;
}

void PageWindows::Forget(CPopuWnd* window) {
  // By the window, not by its address: a page window that followed a link
  // has another address than the one it was opened for.
  for (auto it = pages_.begin(); it != pages_.end();) {
    // Erases every entry holding this window, not only the first.
    it = it->second == window ? pages_.erase(it) : std::next(it);
  }
}

void BringWindowToFront(HWND window) {
  if (!IsWindow(window)) return;
  HWND foreground = GetForegroundWindow();
  DWORD foreground_thread = GetWindowThreadProcessId(foreground, nullptr);
  DWORD this_thread = GetCurrentThreadId();
  // Attached only for another, known thread; the detach below runs only if this succeeded.
  bool attached = foreground_thread && foreground_thread != this_thread &&
                  AttachThreadInput(this_thread, foreground_thread, TRUE);
  SetForegroundWindow(window);
  SetFocus(window);
  if (attached) AttachThreadInput(this_thread, foreground_thread, FALSE);
  SwitchToThisWindow(window, TRUE);
}
