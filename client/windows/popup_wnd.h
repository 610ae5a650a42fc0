// CPopuWnd: a framed kit window ("popuwnd.xml") that shows one web page in a
// browser of its own, under a title row and a small toolbar (back, open in
// the system browser, reload, copy address) with a thin loading bar. The
// main frame's link window and its page windows are CPopuWnds; the
// service-chat window (service_window.h) builds on it.
// UI thread. The link window belongs to the main frame's PageWindows and
// outlives its window; a page window owns itself and ends in its final
// message (PageWindows sets the final handler that forgets and deletes it).
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "UIlib.h"
#include "browser/browser_client.h"
#include "windows/toast_wnd.h"

class CPopuWnd : public DuiLib::WindowImplBase {
 public:
  enum Timer : UINT_PTR {
    kLoadingBarTimer = 1,  // 100 ms while the page loads
    kLoadingEndTimer = 2,  // once, 200 ms after the load ended: hides the bar
  };
  static constexpr UINT kLoadingBarPeriod = 100;
  static constexpr UINT kLoadingEndDelay = 200;
  static constexpr int kWindowIcon = 134;

  // Reads the size from config.ini ([set] width and height) and makes the
  // window's browser client.
  CPopuWnd();
  ~CPopuWnd() override;

  // Creates the window: no parent, title "Talvo", visible overlapped window
  // that accepts dropped files, at 0,0 with the current width and height.
  HWND CreateFrame();

  // Remembers the address and shows the toolbar when toolbar is 1. Loads the
  // address in the browser, or creates the browser on it; a window that has
  // no place of its own yet then gets a client area of width x height,
  // centred on the primary screen.
  void Navigate(const std::wstring& address, int toolbar);
  // Places the browser's window over "BrowserClientLayout", one pixel short
  // each way, and shows the maximise or the restore button.
  void FitBrowser();
  // Shows text in the window's toast (made on first use) when it is ready.
  void ShowToast(const std::wstring& text);
  // Reacts as to a click on the named control of the title row or toolbar.
  virtual void Click(const std::wstring& control);

  // Runs code (UTF-8) in the page's main frame.
  void RunScript(const std::string& code);
  // Gives the keyboard focus to the browser's window; false without one.
  bool FocusBrowser();

  // Makes this a page window: a download that leaves it empty closes it
  // (rather than hiding it), and its final message ends with on_final, which
  // forgets and deletes it.
  void BecomePageWindow(std::function<void(CPopuWnd*)> on_final) {
    page_window_ = true;
    final_handler_ = std::move(on_final);
  }

  CefRefPtr<CBrowserClient> client() const { return client_; }
  const std::wstring& address() const { return address_; }
  int width() const { return width_; }
  int height() const { return height_; }
  void set_size(int width, int height) {
    width_ = width;
    height_ = height;
  }
  int left() const { return left_; }
  int top() const { return top_; }
  int zoomed() const { return zoomed_; }
  bool destroyed() const { return destroyed_; }
  // The window has a remembered place: it is moved there, not centred.
  void set_placed(bool placed) { placed_ = placed; }
  bool loading() const { return loading_; }
  int bar_position() const { return bar_position_; }
  CToastWnd* toast() const { return toast_.get(); }
  DuiLib::CControlUI* Control(const wchar_t* name) { return m_PaintManager.FindControl(name); }

  // The address the system browser is given for "btnbrowseropen": http and
  // https addresses only, with quotes, spaces and control characters
  // percent-encoded so that it stays one argument. Nothing otherwise.
  static std::optional<std::wstring> SystemBrowserAddress(const std::wstring& address);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"CPopuwnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"popuwnd.xml"; }
  DuiLib::UILIB_RESOURCETYPE GetResourceType() const override;
  LPCTSTR GetResourceID() const override { return MAKEINTRESOURCEW(137); }
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
  LRESULT HandleCustomMessage(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) override;

  // A system command; true when it ends here.
  virtual bool OnSysCommand(WPARAM command);
  // The page's download ended (completed or not).
  virtual void OnDownloadEnd(bool completed);

  // Records whether the window is maximised (zoomed) and, when it is not,
  // its client size and position.
  void RememberPlace();
  // Closes the browser, remembers the place, hides the window and stops the
  // loading bar: the common part of closing a web page window.
  void CloseAndHide();
  void StopLoadingBar();
  void SetToolbarVisible(bool visible);
  // The window's browser, unless it is closing or gone.
  CefRefPtr<CefBrowser> LiveBrowser() const;
  // Puts the address's UTF-8 text on the clipboard; false when the
  // clipboard could not be opened.
  bool CopyAddress();
  std::wstring PageAddress() const;

  int width_ = 0;
  int height_ = 0;
  int left_ = 0;
  int top_ = 0;
  int zoomed_ = 0;

 private:
  void FindControls();
  void CreateBrowser();
  void OnLoadingState(bool can_go_back, bool loading);
  void OnTimer(UINT_PTR id);

  DuiLib::CControlUI* browser_layout_ = nullptr;
  DuiLib::CControlUI* max_button_ = nullptr;
  DuiLib::CControlUI* restore_button_ = nullptr;
  DuiLib::CControlUI* back_button_ = nullptr;
  DuiLib::CProgressUI* progress_ = nullptr;
  DuiLib::CControlUI* progress_row_ = nullptr;
  DuiLib::CControlUI* toolbar_ = nullptr;

  bool loading_ = false;
  UINT_PTR loading_timer_ = 0;
  int bar_position_ = 0;
  bool placed_ = false;
  bool destroyed_ = false;
  bool page_window_ = false;
  std::unique_ptr<CToastWnd> toast_;
  CefRefPtr<CBrowserClient> client_;
  std::wstring address_;
  std::function<void(CPopuWnd*)> final_handler_;
};
