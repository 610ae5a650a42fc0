// The start-up sequence and what it decides.
#include "app/startup.h"

#include <tlhelp32.h>

#include <atomic>
#include <cwchar>

#include "app/language.h"
#include "app/log.h"
#include "app/paths.h"

namespace startup {

namespace {

// Atomics let any thread set the quit flag or the update hooks while the start-up thread reads
// them.
std::atomic<bool> g_quit{false};
std::atomic<UpdateCheck> g_update_check{nullptr};
std::atomic<UpdateFetch> g_update_fetch{nullptr};

// Case-insensitive comparison of Windows paths.
bool SamePath(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::wstring ImagePath(HANDLE process) {
  wchar_t path[MAX_PATH * 2];
  DWORD size = ARRAYSIZE(path);
  return QueryFullProcessImageNameW(process, 0, path, &size) ? std::wstring(path, size) : std::wstring();
}

}  // namespace

bool QuitFlag() { return g_quit; }
void SetQuitFlag() { g_quit = true; }

void SetUpdateCheck(UpdateCheck check) { g_update_check = check; }

bool RunUpdateCheck(const std::string& language_code) {
  // The hook is loaded once into a local, so a concurrent change cannot clear it between the test
  // and the call. With no hook set, the check passes.
  UpdateCheck check = g_update_check;
  return check ? check(language_code) : true;
}

void SetUpdateFetch(UpdateFetch fetch) { g_update_fetch = fetch; }

void RunUpdateFetch() {
  UpdateFetch fetch = g_update_fetch;
  if (fetch) fetch();
}

int CountNamed(const std::vector<std::wstring>& names, const std::wstring& exe_name) {
  int count = 0;
  // Exact, case-sensitive match of process image names.
  for (const auto& name : names) count += name == exe_name ? 1 : 0;
  return count;
}

int CountRunning(const std::wstring& exe_name) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  // Without a snapshot the count is zero, so Run treats a failed snapshot as no instance running.
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  std::vector<std::wstring> names;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    names.push_back(entry.szExeFile);
  }
  CloseHandle(snapshot);
  return CountNamed(names, exe_name);
}

std::wstring DebugLogFile(const std::wstring& local_data, const SYSTEMTIME& today) {
  wchar_t name[64];
  // Month and day are zero-padded: month 3 and day 5 become 03 and 05.
  swprintf(name, 64, L"\\%4d-%02d-%02d_debug.log", today.wYear, today.wMonth, today.wDay);
  return local_data + L"\\talvo\\log" + name;
}

void FillSettings(const SettingsFacts& facts, cef_settings_t* settings) {
  settings->size = sizeof(cef_settings_t);
  settings->no_sandbox = 1;
  settings->command_line_args_disabled = 1;
  settings->persist_session_cookies = 1;
  settings->windowless_rendering_enabled = 0;
  settings->multi_threaded_message_loop = 0;
  settings->ignore_certificate_errors = 0;
  // The DevTools endpoint lets anyone on the machine drive the pages: open
  // only when the installation asks for it. One port per three processes
  // (browser, GPU, render) of each running instance.
  settings->remote_debugging_port = facts.remote_debugging ? 8888 + facts.instance_count / 3 : 0;
  // A second instance may not share the cache: it keeps its in memory.
  if (facts.cache_count <= 1) CefString(&settings->cache_path) = facts.cache_path;
  CefString(&settings->locale) = language::LocaleForCode(facts.language_code);
  CefString(&settings->log_file) = DebugLogFile(facts.local_data, facts.today);
}

int RunMessageLoop(bool (*translate)(MSG* msg), void (*work)()) {
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // A message the translate hook consumes skips both the work step and dispatch.
    if (translate && translate(&msg)) continue;
    // Work runs once per retrieved message until the quit flag is set; dispatch continues either
    // way.
    if (!QuitFlag()) work();
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // After WM_QUIT, wParam holds the exit code passed to PostQuitMessage.
  return static_cast<int>(msg.wParam);
}

bool EndViewerLauncher(const std::vector<std::wstring>& folders) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  bool ended = false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  // The scan stops after the first process is ended.
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !ended; more = Process32NextW(snapshot, &entry)) {
    if (CompareStringOrdinal(entry.szExeFile, -1, L"Ondrel.exe", -1, TRUE) != CSTR_EQUAL) continue;
    // A process that cannot be opened, for lack of rights or because it has already exited, is
    // skipped.
    HANDLE process = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    if (!process) continue;
    // Only our own launcher: a program of another vendor may carry the same name.
    std::wstring image = ImagePath(process);
    for (const auto& folder : folders) {
      if (!image.empty() && SamePath(image, folder + L"\\Ondrel.exe")) {
        // A failed termination leaves ended false, so the scan moves on to later processes.
        ended = TerminateProcess(process, 0) != 0;
        break;
      }
    }
    CloseHandle(process);
  }
  CloseHandle(snapshot);
  return ended;
}

void EndAfterFinalMessage() {
  EndViewerLauncher({paths::LocalData() + L"\\TalvoNew\\pictra", paths::ExeFolder() + L"\\pictra"});
  // ExitProcess does not return, so the launcher must be ended before it.
  ExitProcess(0);
}

int Run(Steps& steps) {
  steps.InstallCrashFilter();
  steps.StartUpdateFetch();
  std::string code = steps.ReadLanguageCode();
  // An empty choice falls back to code 2, which the code mappings treat as simplified Chinese.
  if (code.empty()) code = "2";
  steps.SelectLanguage(code);
  steps.PrepareUiKit();
  steps.LoadCaptureComponent();
  steps.EnableHighDpi();
  steps.CleanOldLogs();
  // Without COM the process ends with 0 before the framework decides its role.
  if (!steps.InitializeCom()) return 0;

  int role = steps.ExecuteProcess();
  // A non-negative result is the sub-process's exit code, returned as it is.
  if (role >= 0) {  // a sub-process of the framework, done
    steps.ReleaseApp();
    return role;
  }

  // The browser process.
  int count = steps.CountInstances();
  // More than three: another instance (browser, GPU, render) runs and checks itself.
  if (count <= 3 && !steps.UpdateCheck(code)) {
    // A failed update check tears down the framework, then COM, and ends with 0.
    steps.ShutdownFramework();
    steps.UninitializeCom();
    steps.PostQuit();
    steps.ReleaseApp();
    return 0;
  }
  SettingsFacts facts;
  facts.instance_count = count;
  facts.cache_path = steps.PrepareLocalFolders();
  steps.CopyViewerFiles();
  // Counted again after the folders and viewer files are prepared; a count of two or more keeps
  // the cache in memory.
  facts.cache_count = steps.CountInstances();
  facts.language_code = code;
  facts.local_data = steps.LocalData();
  facts.today = steps.Today();
  facts.remote_debugging = steps.RemoteDebugging();
  {
    CefSettings settings;
    FillSettings(facts, &settings);
    steps.InitializeFramework(settings);
    steps.CreateMainWindow();
    steps.AddTrayIcon();
    steps.RunMessageLoop();
    steps.UninitializeCom();
  }  // the settings are freed here
  // ReleaseApp comes last, after the settings scope has closed.
  steps.ReleaseApp();
  return 0;
}

}  // namespace startup
