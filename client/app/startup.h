// The entry point's work: the start-up sequence of every process of the
// client, the framework's global settings, the message loop that pumps the
// framework, and the way the process ends after the main window's final
// message. Main thread of each process; the state here lives for the whole
// process.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "include/cef_app.h"

namespace startup {

// ---- Process-wide state ----

// Set by the main window when it quits; from then on the loop stops pumping
// the framework.
bool QuitFlag();
void SetQuitFlag();

// The update check (answers false when the client is to close for an
// update). Until the updater installs its check, the answer is "go on".
using UpdateCheck = bool (*)(std::string language_code);
void SetUpdateCheck(UpdateCheck check);
bool RunUpdateCheck(const std::string& language_code);
// What the update check will read, started early by the browser process so
// that the check at its place finds it there (nothing until installed).
using UpdateFetch = void (*)();
void SetUpdateFetch(UpdateFetch fetch);
void RunUpdateFetch();

// ---- Instance count ----

// Entries named exactly exe_name (case-sensitive, whole name).
int CountNamed(const std::vector<std::wstring>& names, const std::wstring& exe_name);
// Running processes named exactly exe_name, this one included; 0 when the
// process list cannot be read.
int CountRunning(const std::wstring& exe_name);

// ---- Framework settings ----

struct SettingsFacts {
  int instance_count = 0;       // the first count, before the update check
  int cache_count = 0;          // the second count, taken when settings are filled
  std::string language_code;    // "4" en_US, "3" zh_TW, "5" ja, anything else zh_CN
  std::wstring local_data;      // the local application-data folder, no trailing backslash
  std::wstring cache_path;      // local data + "\TalvoNew\UserData\"
  SYSTEMTIME today{};           // local date, for the daily debug log
  bool remote_debugging = false;  // [debug] remotedebugging is "1"
};
// Fills the fields the client sets; the others stay as they are (zero).
void FillSettings(const SettingsFacts& facts, cef_settings_t* settings);
// local data + "\talvo\log\YYYY-MM-DD_debug.log".
std::wstring DebugLogFile(const std::wstring& local_data, const SYSTEMTIME& today);

// ---- Message loop ----

// Gets messages until the quit message. Each goes to translate first (the UI
// kit); when not consumed, work runs once (unless the quit flag is set), then
// the message is translated and dispatched. Returns the quit message's code.
int RunMessageLoop(bool (*translate)(MSG* msg), void (*work)());

// ---- End of the process ----

// Ends the first running process whose image is "Ondrel.exe" (any letter
// case) in one of folders, with exit code 0. True when one was ended.
bool EndViewerLauncher(const std::vector<std::wstring>& folders);
// The main window's final message: ends a running viewer launcher of ours,
// then this process with exit code 0, with no further clean-up.
[[noreturn]] void EndAfterFinalMessage();

// ---- The sequence ----

// The steps of a process's start, in the order Run calls them.
class Steps {
 public:
  virtual ~Steps() = default;
  virtual void InstallCrashFilter() = 0;
  // The browser process starts fetching for the update check (a thread of
  // its own); other processes do nothing.
  virtual void StartUpdateFetch() {}
  virtual std::string ReadLanguageCode() = 0;
  virtual void SelectLanguage(const std::string& code) = 0;
  virtual void PrepareUiKit() = 0;
  virtual void LoadCaptureComponent() = 0;
  virtual void EnableHighDpi() = 0;
  virtual void CleanOldLogs() = 0;
  virtual bool InitializeCom() = 0;
  virtual void UninitializeCom() = 0;
  // Creates the application object and asks the framework for the role:
  // >= 0 in a sub-process (its exit code), < 0 in the browser process.
  virtual int ExecuteProcess() = 0;
  virtual void ReleaseApp() = 0;
  virtual int CountInstances() = 0;
  virtual bool UpdateCheck(const std::string& code) = 0;
  virtual void ShutdownFramework() = 0;
  virtual void PostQuit() = 0;
  // Creates local data + "\TalvoNew\" and returns the cache path in it.
  virtual std::wstring PrepareLocalFolders() = 0;
  virtual void CopyViewerFiles() = 0;
  virtual std::wstring LocalData() = 0;
  virtual SYSTEMTIME Today() = 0;
  virtual bool RemoteDebugging() = 0;
  virtual void InitializeFramework(const cef_settings_t& settings) = 0;
  virtual void CreateMainWindow() = 0;
  virtual void AddTrayIcon() = 0;
  virtual int RunMessageLoop() = 0;
};

// The start-up sequence; returns the process's exit code.
int Run(Steps& steps);
// wWinMain: Run with the real steps.
int Run(HINSTANCE instance);

}  // namespace startup
