// CMainFrame: the client's main window. A frameless kit window that hosts
// the console's browser (log-in page, then main page), keeps the tray icon
// with its presence picture and menus, the notification balloons and the
// sounds, and receives the private messages of the bridge dispatcher and the
// browser client.
// UI thread of the browser process; one per process, created by start-up
// and never deleted: its final message ends the process.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <map>
#include <memory>
#include <string>

#include "UIlib.h"
#include "browser/browser_client.h"
#include "mainwnd/main_messages.h"
#include "mainwnd/sounds.h"
#include "windows/about_wnd.h"
#include "windows/balloon_pool.h"
#include "windows/page_windows.h"
#include "windows/service_window.h"

class CMainFrame : public DuiLib::WindowImplBase {
 public:
  // Timers of the main window.
  enum Timer : UINT_PTR {
    kFlashTimer = 1,         // 600 ms: tray and caption flashing
    kLeaveTimer = 2,         // 2,000 ms: leave-time monitor
    kSoundTimer = sounds::kMp3Timer,  // end of an MP3 sound
    kNetworkTimer = 102,     // 30 s: network detection
    kBrowserTimer = 103,     // once, 1 s after set-up: create the browser
  };
  // Icon resources: window icon and the tray's presence pictures.
  enum Icon : int {
    kWindowIcon = 134,
    kStatusOnline = 146,
    kStatusBusy = 142,
    kStatusHidden = 143,
    kStatusAway = 144,
    kStatusOffline = 147,
  };

  CMainFrame();
  ~CMainFrame() override;

  // The process-wide main window (null until start-up creates it).
  static CMainFrame* Instance();
  static void SetInstance(CMainFrame* frame);
  // The client of the main browser, through which scripts run in the main
  // page (null before the browser is asked for).
  static CefRefPtr<CBrowserClient> MainClient();

  // The notification-area record of the tray icon (id 1).
  NOTIFYICONDATAW& TrayIconData() { return tray_icon_; }

  // ---- Operations other windows use ----
  // Places the main browser's window over the browser area (or, hidden,
  // over the whole tab area).
  void FitBrowser(bool hide);
  void BringToFront();
  // Shows the window normally, maximised when it was maximised before.
  void RestoreWindow();
  void SetTopMost(bool on);
  // Gives window a client area of width x height, centred on the primary
  // screen, without repainting.
  static void ResizeCentered(HWND window, int width, int height);

  // ---- Tray ----
  void SetTrayIcon(HICON picture);
  bool ShowTrayBalloon(const std::wstring& text);
  // The picture of a staff state (146 for states without their own).
  HICON StatusPicture(int state) const;
  HICON current_status_picture() const { return current_status_; }

  // ---- State, for the windows and jobs that ask ----
  bool logged_in() const { return logged_in_; }
  bool pinned() const { return pinned_; }
  bool shown() const { return shown_; }
  int maximised() const { return maximised_; }
  bool flash_idle() const { return flash_idle_; }
  bool tray_phase() const { return tray_phase_; }
  BalloonPool& balloons() { return balloons_; }
  SoundPlayer& sounds() { return sounds_; }
  PageWindows& page_windows() { return page_windows_; }
  // The service-chat window, once the chat was first opened (else null).
  ServiceWindow* service_window() const { return service_window_.get(); }
  DuiLib::CMenuWnd* tray_menu() const { return DuiLib::CMenuWnd::IsAlive(tray_menu_) ? tray_menu_ : nullptr; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"CMainFrame"; }
  DuiLib::CDuiString GetSkinFile() override { return L"MainFrame.xml"; }
  DuiLib::UILIB_RESOURCETYPE GetResourceType() const override;
  LPCTSTR GetResourceID() const override { return MAKEINTRESOURCEW(137); }
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
  LRESULT HandleCustomMessage(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) override;

 private:
  // main_frame.cpp
  void OnTimer(UINT_PTR id);
  void CreateMainBrowser();
  void OnPageLoaded();
  void OnNetworkPageShown();
  void EnterMainPageLayout();
  void OnBalloonClicked(std::unique_ptr<BalloonRequest> request, int code);
  void OpenServiceChat(const std::wstring& address);
  bool OnSysCommand(WPARAM command);
  void CloseRule();
  void TogglePinned();
  void SetTooltips();
  void SetInset(int right_bottom);
  void RunScript(const std::string& code);
  // The main client's address contains word after its first character.
  bool AddressHas(const wchar_t* word) const;
  // The log-in page, or no page loaded yet (the first page counts as the
  // log-in page until it has loaded, so that the window can always be quit).
  bool OnLoginPage() const;
  bool IsHiddenOrMinimised() const;
  void SetClientMinimised(int minimised);
  // The exits confirmed on the log-in page: unregisters the fixed hot keys
  // (the menu's exit also deletes their atoms and sets the quit flag, the
  // close command unloads the capture component), removes the tray icon and
  // leaves the message loop.
  void QuitFromLoginPage(bool from_menu);

  // main_frame_tray.cpp
  void LoadStatusPictures();
  void OnTrayNotify(UINT mouse_message);
  void OpenTrayMenu();
  void OnMenuClick(const std::wstring& item);
  void StartFlashing(bool flash_caption);
  void OnFlashTimer();
  void SetTrayTip(const std::wstring& tip);
  void RemoveTrayIcon();

  // main_frame_duties.cpp: leave-time monitor, network detection, hot keys
  // and screenshots.
  void OnLeaveTimer();
  void OnNetworkTimer();
  void SetFixedHotKey(bool open_client, UINT modifiers, UINT key);
  void RegisterShortcut(std::unique_ptr<ShortcutRequest> request);
  void OnHotKey(int id);
  void UnregisterFixedHotKeys(bool delete_atoms);
  void StartCapture(bool hide, bool for_service);
  void OnCaptureFinished(int result);

  // Controls of "MainFrame.xml".
  DuiLib::CControlUI* browser_layout_ = nullptr;
  DuiLib::CContainerUI* main_layout_ = nullptr;
  DuiLib::CTabLayoutUI* tab_ = nullptr;
  DuiLib::CControlUI* title_text_ = nullptr;
  DuiLib::CControlUI* title_text1_ = nullptr;
  DuiLib::CButtonUI* top_button_ = nullptr;
  DuiLib::CControlUI* min_button_ = nullptr;
  DuiLib::CControlUI* max_button_ = nullptr;
  DuiLib::CControlUI* restore_button_ = nullptr;
  DuiLib::CControlUI* close_button_ = nullptr;
  DuiLib::CControlUI* loading_ = nullptr;

  DuiLib::CMenuWnd* tray_menu_ = nullptr;
  int maximised_ = 0;
  bool shown_ = true;
  std::map<int, HICON> status_pictures_;
  HICON current_status_ = nullptr;
  bool tray_phase_ = true;
  bool flash_idle_ = true;
  bool pinned_ = false;
  bool capture_for_main_ = true;
  NOTIFYICONDATAW tray_icon_{};
  ATOM screenshot_key_ = 0;
  ATOM open_client_key_ = 0;
  bool away_ = false;
  unsigned leave_seconds_ = 300;
  bool leave_monitor_closed_ = false;
  bool capture_minimised_ = false;
  SoundPlayer sounds_;
  std::map<std::string, ATOM> shortcuts_;
  bool logged_in_ = false;
  BalloonPool balloons_;
  PageWindows page_windows_;
  std::unique_ptr<ServiceWindow> service_window_;
  CAboutWnd* about_window_ = nullptr;  // while the about window runs
  std::wstring capture_shortcut_text_;  // kept alive for the capture component
};
