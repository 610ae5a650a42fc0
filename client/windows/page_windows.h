// PageWindows: the main frame's web page windows. The link window shows the
// links that the console opens in a new window (one window, made on the
// first link and made again, at its remembered place, after the user closed
// it); page windows show the pages of openPageInCef, one per address, and
// a second request for an address raises its window.
// UI thread. Owned by the main frame; it owns the link window, and page
// windows own themselves and leave the map in their final message.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>

#include "windows/page_messages.h"
#include "windows/popup_wnd.h"

class PageWindows {
 public:
  PageWindows() = default;
  ~PageWindows();
  PageWindows(const PageWindows&) = delete;
  PageWindows& operator=(const PageWindows&) = delete;

  // UM_OPENLINK: shows address in the link window, toolbar shown.
  void OpenLink(const std::wstring& address);
  // UM_OPENPAGEWINDOW: opens the page window of the request's address,
  // sized by its winConfig ({"width": w, "height": h}, each capped by the
  // primary screen, 0 when missing), or raises the one there is. A winConfig
  // that is no JSON object opens nothing.
  void OpenPage(const PageWindowRequest& request);

  CPopuWnd* link_window() const { return link_.get(); }
  // The page window of an address (exact comparison), or null.
  CPopuWnd* Find(const std::wstring& address) const;
  size_t page_count() const { return pages_.size(); }

 private:
  void Forget(CPopuWnd* window);

  std::unique_ptr<CPopuWnd> link_;
  std::map<std::wstring, CPopuWnd*> pages_;
};

// Makes window the foreground window with the focus: attaches to the input
// of the foreground window's thread meanwhile, and switches to it.
void BringWindowToFront(HWND window);
