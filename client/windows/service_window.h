// ServiceWindow: the chat with the service itself (help and support), which
// the console opens with openServiceChat. A web page window (CPopuWnd)
// without its toolbar; closing it while a chat runs hides it to a tray icon
// of its own that flashes when messages arrive. The chat page reports its
// title, status, messages and staff through TalvoJsBridge; the window tells
// the main page about new messages and its focus by running scripts there.
// UI thread. One per process: made by the main frame on the first open and
// kept until the process ends; its window is hidden, never destroyed, while
// the client runs.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>

#include "UIlib.h"
#include "browser/browser_client.h"
#include "windows/popup_wnd.h"

class ServiceWindow : public CPopuWnd {
 public:
  enum ServiceTimer : UINT_PTR {
    kFlashTimer = 101,  // 600 ms while the tray icon flashes
  };
  static constexpr UINT kFlashPeriod = 600;
  static constexpr int kTrayPicture = 150;
  static constexpr UINT kTrayId = 2;

  ServiceWindow();
  ~ServiceWindow() override;

  // UM_OPENSERVICEWND: shows the chat page at address; when the chat is open
  // already, raises the window and lets the page start a chat instead.
  // Scripts for the main page run through main_client; screenshots are
  // asked of main_window.
  void Open(const std::wstring& address, HWND main_window, CefRefPtr<CBrowserClient> main_client);
  // UM_CLOSEWINDOW, UM_SERVICEEXIT: closes the browser, hides the window and
  // removes the tray icon.
  void CloseChat();
  // Hides the window and shows its tray icon instead.
  void HideToTray();
  // Removes the tray icon, if any (also when the process ends).
  void RemoveTrayIcon();

  bool open() const { return open_; }
  bool minimised() const { return minimised_; }
  bool closed() const { return closed_; }
  bool in_tray() const { return in_tray_; }
  const std::wstring& chat_status() const { return chat_status_; }
  const std::wstring& staff_info() const { return staff_info_; }
  const std::wstring& last_message() const { return last_message_; }
  const std::wstring& staff_nick_name() const { return staff_nick_name_; }
  const NOTIFYICONDATAW& tray_icon() const { return tray_icon_; }
  HICON tray_picture() const { return picture_; }
  DuiLib::CMenuWnd* tray_menu() const {
    return DuiLib::CMenuWnd::IsAlive(tray_menu_) ? tray_menu_ : nullptr;
  }

  // The client area of the chat on a work area: the smaller of 950 and half
  // its width, the larger of 700 and 0.64 of its height.
  static SIZE ChatSize(const RECT& work_area);
  // The main page's new-message script; every text enters as a string
  // literal, whatever quotes or backslashes it holds.
  static std::string NewMessageScript(const char* kind, const std::wstring& message, bool shown,
                                      const std::wstring& staff_info, const std::wstring& status, bool in_tray);

 protected:
  void Click(const std::wstring& control) override;
  bool OnSysCommand(WPARAM command) override;
  void OnDownloadEnd(bool completed) override;
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
  LRESULT HandleCustomMessage(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) override;

 private:
  bool StatusHas(const wchar_t* word) const { return chat_status_.find(word) != std::wstring::npos; }
  void RunMainScript(const std::string& code);
  void ShowAgain(bool maximise_when_zoomed);
  void StartFlashing();
  void OnFlashTimer();
  void SetTrayTip(const std::wstring& tip);
  void OnTrayNotify(UINT mouse_message);
  void OpenTrayMenu();
  void OnMenuExit();
  void OnChatStatus(const std::wstring& status);
  void OnNewMessage(const char* kind, const std::wstring& message);
  void OnStaffInfo(const std::string& json);
  void OnPaste(WPARAM paste);

  CefRefPtr<CBrowserClient> main_client_;
  HWND main_window_ = nullptr;
  std::wstring chat_status_;
  std::wstring staff_info_;
  std::wstring last_message_;
  std::wstring staff_nick_name_;
  NOTIFYICONDATAW tray_icon_{};
  HICON picture_ = nullptr;
  DuiLib::CMenuWnd* tray_menu_ = nullptr;
  bool open_ = false;
  bool minimised_ = false;
  bool closed_ = true;
  bool in_tray_ = false;
  bool flash_phase_ = true;
};
