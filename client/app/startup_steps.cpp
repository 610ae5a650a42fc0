// The real steps of a process's start.
#include <objbase.h>
#include <shellapi.h>

#include "UIlib.h"
#include "app/capture_component.h"
#include "app/config.h"
#include "app/crash_dump.h"
#include "app/example_cef_app.h"
#include "app/language.h"
#include "app/log.h"
#include "app/paths.h"
#include "app/startup.h"
#include "cef_engine/engine.h"
#include "chromium/register.h"
#include "include/cef_command_line.h"
#include "mainwnd/main_frame.h"

namespace startup {

namespace {

// Resource id of the archive that PrepareUiKit hands to the UI kit; every layout and image is read
// from it in the kit's resource module.
constexpr int kSkinResource = 137;
// Window message the shell sends to the main window for events on the tray icon; AddTrayIcon
// stores it as the icon's callback message.
constexpr UINT kTrayCallbackMessage = 0x1403;
constexpr int kTrayIconResource = 146;

// Adapts the UI kit's static translate to the plain function pointer RunMessageLoop takes; true
// means the kit consumed the message, so the loop neither runs framework work for it nor
// dispatches it.
bool KitTranslate(MSG* msg) { return DuiLib::CPaintManagerUI::TranslateMessage(msg); }

// Holds what the steps share: the module instance for the UI kit, the main arguments that both
// ExecuteProcess and InitializeFramework pass to the framework, and the application object that
// ExecuteProcess creates and InitializeFramework hands on, so ExecuteProcess must come first.
class ProcessSteps : public Steps {
 public:
  explicit ProcessSteps(HINSTANCE instance) : instance_(instance), args_(instance) {}

  void InstallCrashFilter() override { crash::InstallDumpFilter(); }
  void StartUpdateFetch() override {
    // The release file travels while COM and the rest of the sequence start;
    // the framework's sub-processes (with a --type) check nothing.
    if (!CefCommandLine::GetGlobalCommandLine()->HasSwitch("type")) RunUpdateFetch();
  }
  std::string ReadLanguageCode() override { return language::ReadChoice(); }
  void SelectLanguage(const std::string& code) override { language::LanguageTable::Instance().SetLanguage(code); }

  void PrepareUiKit() override {
    DuiLib::CPaintManagerUI::SetInstance(instance_);
    DuiLib::CPaintManagerUI::SetResourceType(DuiLib::UILIB_ZIPRESOURCE);
    // Every layout and image comes from the archive among our own resources.
    DuiLib::CPaintManagerUI::SetResourceZip(DuiLib::CPaintManagerUI::GetResourceDll(), MAKEINTRESOURCEW(kSkinResource));
  }

  void LoadCaptureComponent() override { capture::Load(paths::ExeFolderSlash(), language::Text("10028")); }
  void EnableHighDpi() override { cef_enable_highdpi_support(); }
  void CleanOldLogs() override { logs::CleanOldLogs(); }
  bool InitializeCom() override { return SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)); }
  void UninitializeCom() override { CoUninitialize(); }

  // The engine is registered and selected before the first framework call, and app_ is created
  // here because cef_initialize later takes the same object.
  int ExecuteProcess() override {
    // The pages run in Chromium, driven by the framework's Chromium engine.
    chromium::RegisterChromiumEngine();
    cef_engine::SelectEngine(chromium::kEngineName);
    app_ = new ExampleCefApp();
    return cef_execute_process(&args_, app_.get(), nullptr);
  }
  // Assigning null only drops this reference; the application object lives on as long as the
  // framework still holds one.
  void ReleaseApp() override { app_ = nullptr; }

  int CountInstances() override { return CountRunning(L"talvo.exe"); }
  bool UpdateCheck(const std::string& code) override { return RunUpdateCheck(std::string(code)); }
  void ShutdownFramework() override { cef_shutdown(); }
  void PostQuit() override { PostQuitMessage(0); }

  // Only the TalvoNew level is created when missing; the UserData folder inside it is returned as
  // the cache path but not created here.
  std::wstring PrepareLocalFolders() override {
    std::wstring folder = paths::LocalData() + L"\\TalvoNew\\";
    if (!paths::FolderExists(folder)) paths::CreateFolder(folder);
    return folder + L"UserData\\";
  }
  void CopyViewerFiles() override {
    // The viewer runs from this copy, so an updated executable folder reaches it
    // at the next start; files in use are skipped.
    paths::CopyFolder(paths::ExeFolder() + L"\\pictra", paths::LocalData() + L"\\TalvoNew\\pictra");
  }
  std::wstring LocalData() override { return paths::LocalData(); }
  SYSTEMTIME Today() override {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return now;
  }
  bool RemoteDebugging() override { return config::IsOn(config::kRemoteDebugging); }

  void InitializeFramework(const cef_settings_t& settings) override {
    // A failed start is only logged; the sequence goes on to create the main window.
    if (!cef_initialize(&args_, &settings, app_.get(), nullptr)) CLog::OutPutInfo("framework did not start");
  }

  // The frame is registered as the instance before Create, and AddTrayIcon reads it back through
  // that same instance.
  void CreateMainWindow() override {
    CMainFrame* frame = new CMainFrame();
    CMainFrame::SetInstance(frame);
    frame->Create(nullptr, L"Talvo", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, WS_EX_ACCEPTFILES,
                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
    frame->CenterWindow();
    frame->ShowWindow(true, true);
  }

  // Does nothing without a main window or its handle. The icon data lives in the frame, so later
  // shell calls on this icon can reuse it; uID 1 together with the window identifies the icon.
  void AddTrayIcon() override {
    CMainFrame* frame = CMainFrame::Instance();
    if (!frame || !frame->GetHWND()) return;
    NOTIFYICONDATAW& tray = frame->TrayIconData();
    tray = NOTIFYICONDATAW{};
    tray.cbSize = sizeof tray;
    tray.hWnd = frame->GetHWND();
    tray.uID = 1;
    tray.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO | NIF_SHOWTIP;
    tray.uCallbackMessage = kTrayCallbackMessage;
    tray.hIcon = LoadIconW(DuiLib::CPaintManagerUI::GetInstance(), MAKEINTRESOURCEW(kTrayIconResource));
    std::wstring tip = language::Text("10002");
    // szTip holds 128 wide characters, and lstrcpynW copies at most 127 plus the terminator, so a
    // longer text is cut.
    lstrcpynW(tray.szTip, tip.c_str(), 128);  // at most 127 characters
    Shell_NotifyIconW(NIM_ADD, &tray);
    // NIM_SETVERSION, sent after NIM_ADD, chooses the form in which the shell reports events
    // through kTrayCallbackMessage.
    tray.uVersion = NOTIFYICON_VERSION;
    Shell_NotifyIconW(NIM_SETVERSION, &tray);
  }

  // The framework gets one slice of work for each message the UI kit leaves unconsumed.
  int RunMessageLoop() override { return startup::RunMessageLoop(&KitTranslate, &cef_do_message_loop_work); }

 private:
  HINSTANCE instance_;
  CefMainArgs args_;
  CefRefPtr<ExampleCefApp> app_;
};

}  // namespace

int Run(HINSTANCE instance) {
  ProcessSteps steps(instance);
  return Run(steps);
}

}  // namespace startup
