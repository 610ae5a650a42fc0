// The start-up sequence in every role, the framework settings it fills, the
// instance count, the message loop, the capture component and the exit path.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/capture_component.h"
#include "app/paths.h"
#include "app/startup.h"
#include "support/temp_folder.h"

namespace {

// ---- The sequence ----

class RecordingSteps : public startup::Steps {
 public:
  // The step names in the order the sequence called them. Each case compares this list with the
  // expected order.
  std::vector<std::string> calls;
  // Returned by ReadLanguageCode, which is why kCommon expects "select language 4".
  std::string language = "4";
  bool com_ok = true;
  // Returned by ExecuteProcess. The cases show that 0 or more ends the run with that code after
  // "release app", while -1 goes on to the browser-process steps.
  int role = -1;
  int count = 1;
  bool update_goes_on = true;
  // Stays -1 until InitializeFramework copies the port out of the settings it was given.
  int port = -1;

  void InstallCrashFilter() override { calls.push_back("crash filter"); }
  std::string ReadLanguageCode() override {
    calls.push_back("read language");
    return language;
  }
  void SelectLanguage(const std::string& code) override { calls.push_back("select language " + code); }
  void PrepareUiKit() override { calls.push_back("ui kit"); }
  void LoadCaptureComponent() override { calls.push_back("capture"); }
  void EnableHighDpi() override { calls.push_back("high dpi"); }
  void CleanOldLogs() override { calls.push_back("clean logs"); }
  bool InitializeCom() override {
    calls.push_back("com");
    return com_ok;
  }
  void UninitializeCom() override { calls.push_back("uninit com"); }
  int ExecuteProcess() override {
    calls.push_back("execute process");
    return role;
  }
  void ReleaseApp() override { calls.push_back("release app"); }
  int CountInstances() override {
    calls.push_back("count");
    return count;
  }
  bool UpdateCheck(const std::string& code) override {
    calls.push_back("update check " + code);
    return update_goes_on;
  }
  void ShutdownFramework() override { calls.push_back("shutdown"); }
  void PostQuit() override { calls.push_back("post quit"); }
  std::wstring PrepareLocalFolders() override {
    calls.push_back("local folders");
    // Handed back as the cache folder the sequence goes on with.
    return L"C:\\data\\TalvoNew\\UserData\\";
  }
  void CopyViewerFiles() override { calls.push_back("viewer files"); }
  std::wstring LocalData() override { return L"C:\\data"; }
  SYSTEMTIME Today() override { return SYSTEMTIME{2026, 3, 0, 9}; }
  bool RemoteDebugging() override { return false; }
  void InitializeFramework(const cef_settings_t& settings) override {
    calls.push_back("initialize");
    port = settings.remote_debugging_port;
  }
  void CreateMainWindow() override { calls.push_back("main window"); }
  void AddTrayIcon() override { calls.push_back("tray icon"); }
  int RunMessageLoop() override {
    calls.push_back("message loop");
    return 0;
  }
};

// The steps every role runs, in this order, before its role-specific tail.
const std::vector<std::string> kCommon = {"crash filter", "read language", "select language 4", "ui kit", "capture",
                                          "high dpi",     "clean logs",    "com",               "execute process"};

// head is taken by value, so the shared kCommon is never changed.
std::vector<std::string> With(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Exit codes: a role number of 0 or more is returned as is, and the browser process returns the
// message loop's 0. A count of 4 skips the update check that a count of 3 runs. A refused update
// check shuts the framework down and posts a quit, with no window. Instances are counted twice,
// the second time just before initialising.
TEST(StartupSequence, RunsItsStepsInOrderForEveryRole) {
  struct Case {
    const char* role;
    int execute;
    int count;
    bool update_goes_on;
    int exit_code;
    std::vector<std::string> tail;
  } cases[] = {
      {"render process", 0, 0, true, 0, {"release app"}},
      {"sub-process with its own code", 7, 0, true, 7, {"release app"}},
      {"browser process",
       -1,
       3,
       true,
       0,
       {"count", "update check 4", "local folders", "viewer files", "count", "initialize", "main window", "tray icon",
        "message loop", "uninit com", "release app"}},
      {"browser process beside a running instance",
       -1,
       4,
       true,
       0,
       {"count", "local folders", "viewer files", "count", "initialize", "main window", "tray icon", "message loop",
        "uninit com", "release app"}},
      {"browser process closing for an update",
       -1,
       1,
       false,
       0,
       {"count", "update check 4", "shutdown", "uninit com", "post quit", "release app"}},
  };
  for (const Case& c : cases) {
    // A fresh recorder for each case, so calls never carry over.
    RecordingSteps steps;
    steps.role = c.execute;
    steps.count = c.count;
    steps.update_goes_on = c.update_goes_on;
    EXPECT_EQ(startup::Run(steps), c.exit_code) << c.role;
    EXPECT_EQ(steps.calls, With(kCommon, c.tail)) << c.role;
  }
}

TEST(StartupSequence, StopsSilentlyWhenComCannotStart) {
  RecordingSteps steps;
  steps.com_ok = false;
  EXPECT_EQ(startup::Run(steps), 0);
  // Nothing after COM runs, not even "execute process" or "release app".
  EXPECT_EQ(steps.calls.back(), "com");
}

TEST(StartupSequence, AnEmptyLanguageChoiceMeansCode2) {
  RecordingSteps steps;
  steps.language = "";
  // Role 0 keeps the run short. Index 2 follows "crash filter" and "read language".
  steps.role = 0;
  startup::Run(steps);
  EXPECT_EQ(steps.calls[2], "select language 2");
}

TEST(StartupSequence, UpdateCheckGoesOnUntilTheUpdaterAnswers) {
  // With no hook installed, the check lets start-up go on.
  EXPECT_TRUE(startup::RunUpdateCheck("2"));
  startup::SetUpdateCheck([](std::string code) { return code != "close"; });
  EXPECT_FALSE(startup::RunUpdateCheck("close"));
  // Clears the process-wide hook so later tests in the run do not inherit it.
  startup::SetUpdateCheck(nullptr);
}

// ---- Framework settings ----

TEST(FrameworkSettings, FollowTheInstanceCountsLanguageAndDebugSetting) {
  // The expected results, read across the cases. The cache path is kept only while cache_count is
  // at most 1. The port is 0 without debugging, 8888 for a single instance and 8889 otherwise.
  // Only the exact codes "4", "3" and "5" pick their locale, so "03", "" and "3 " fall back to
  // zh_CN.
  struct Case {
    int count, cache_count;
    const char* code;
    bool debug;
    int port;
    bool cache;
    const char* locale;
  } cases[] = {
      {1, 1, "4", true, 8888, true, "en_US"},
      {4, 4, "3", true, 8889, false, "zh_TW"},   // second instance: no shared cache
      {3, 0, "03", true, 8889, true, "zh_CN"},   // unreadable process list counts 0
      {7, 2, "5", false, 0, false, "ja"},        // no debugging unless asked for
      {0, 1, "", false, 0, true, "zh_CN"},
      {1, 1, "3 ", false, 0, true, "zh_CN"},
  };
  for (const Case& c : cases) {
    startup::SettingsFacts facts;
    facts.instance_count = c.count;
    facts.cache_count = c.cache_count;
    facts.language_code = c.code;
    facts.remote_debugging = c.debug;
    facts.local_data = L"C:\\Users\\a\\AppData\\Local";
    facts.cache_path = L"C:\\Users\\a\\AppData\\Local\\TalvoNew\\UserData\\";
    facts.today = SYSTEMTIME{2026, 12, 0, 3};
    CefSettings settings;
    startup::FillSettings(facts, &settings);
    // Names the failing case in each expectation's message.
    std::string label = std::string("count ") + std::to_string(c.count) + " code '" + c.code + "'";
    EXPECT_EQ(settings.remote_debugging_port, c.port) << label;
    EXPECT_EQ(CefString(&settings.cache_path).ToWString(), c.cache ? facts.cache_path : L"") << label;
    EXPECT_EQ(CefString(&settings.locale).ToString(), c.locale) << label;
    // The log name joins local_data, talvo\log and facts.today as zero-padded year-month-day.
    EXPECT_EQ(CefString(&settings.log_file).ToWString(), L"C:\\Users\\a\\AppData\\Local\\talvo\\log\\2026-12-03_debug.log");
    EXPECT_EQ(settings.no_sandbox, 1);
    EXPECT_EQ(settings.command_line_args_disabled, 1);
    EXPECT_EQ(settings.persist_session_cookies, 1);
    EXPECT_EQ(settings.multi_threaded_message_loop, 0);
    EXPECT_EQ(settings.windowless_rendering_enabled, 0);
    EXPECT_EQ(settings.ignore_certificate_errors, 0);
    EXPECT_EQ(settings.log_severity, LOGSEVERITY_DEFAULT);
  }
}

// ---- Instance count ----

TEST(InstanceCount, CountsOnlyTheExactCaseSensitiveName) {
  // Exactly two entries match. Other cases, the ".old" suffix and the "my" prefix do not count.
  std::vector<std::wstring> names = {L"talvo.exe",     L"Talvo.exe",   L"TALVO.EXE",   L"talvo.exe",
                                     L"talvo.exe.old", L"mytalvo.exe", L"explorer.exe"};
  EXPECT_EQ(startup::CountNamed(names, L"talvo.exe"), 2);
  EXPECT_EQ(startup::CountNamed({}, L"talvo.exe"), 0);
}

// Ends and closes a started helper at scope exit, so a failed assertion leaves no process running.
struct Started {
  PROCESS_INFORMATION info{};
  ~Started() {
    // hProcess stays null when Start failed or was never reached.
    if (info.hProcess) {
      TerminateProcess(info.hProcess, 0);
      CloseHandle(info.hProcess);
      CloseHandle(info.hThread);
    }
  }
};

bool Start(const std::wstring& exe, Started* started) {
  // The path is quoted so a folder with spaces stays one argument. CreateProcessW may write into
  // the command line, hence the writable line.data().
  std::wstring line = L"\"" + exe + L"\"";
  STARTUPINFOW si{sizeof si};
  return CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &started->info);
}

TEST(InstanceCount, CountsRunningProcessesByName) {
  testing_support::TempFolder folder;
  std::wstring helper = paths::ExeFolderSlash() + L"idle_helper.exe";
  // The process id keeps the name apart from copies made by other runs.
  std::wstring name = L"talvo-count-" + std::to_wstring(GetCurrentProcessId()) + L".exe";
  std::wstring upper = L"TALVO-COUNT-" + std::to_wstring(GetCurrentProcessId()) + L".exe";
  // Two folders let two files carry the same name.
  CreateDirectoryW((folder / L"a").c_str(), nullptr);
  CreateDirectoryW((folder / L"b").c_str(), nullptr);
  ASSERT_TRUE(CopyFileW(helper.c_str(), (folder / (L"a\\" + name)).c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(helper.c_str(), (folder / (L"b\\" + name)).c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(helper.c_str(), (folder / upper).c_str(), FALSE));
  // Nothing runs under the name before the helpers start.
  EXPECT_EQ(startup::CountRunning(name), 0);
  Started a, b, c;
  ASSERT_TRUE(Start(folder / (L"a\\" + name), &a));
  ASSERT_TRUE(Start(folder / (L"b\\" + name), &b));
  ASSERT_TRUE(Start(folder / upper, &c));
  // Both same-named copies count although they live in different folders. The upper-case copy
  // counts only under its own spelling.
  EXPECT_EQ(startup::CountRunning(name), 2);
  EXPECT_EQ(startup::CountRunning(upper), 1);
}

// ---- Exit path ----

TEST(FinalExit, EndsOnlyAViewerLauncherOfOurOwnFolders) {
  testing_support::TempFolder folder;
  std::wstring helper = paths::ExeFolderSlash() + L"idle_helper.exe";
  CreateDirectoryW((folder / L"ours").c_str(), nullptr);
  CreateDirectoryW((folder / L"other").c_str(), nullptr);
  ASSERT_TRUE(CopyFileW(helper.c_str(), (folder / L"ours\\Ondrel.exe").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(helper.c_str(), (folder / L"other\\ondrel.exe").c_str(), FALSE));
  Started other, ours;
  ASSERT_TRUE(Start(folder / L"other\\ondrel.exe", &other));
  // The two helpers differ by folder as well as letter case. Only the folder passed to
  // EndViewerLauncher decides which one ends.
  ASSERT_TRUE(Start(folder / L"ours\\Ondrel.exe", &ours));

  EXPECT_TRUE(startup::EndViewerLauncher({folder / L"ours"}));
  ASSERT_EQ(WaitForSingleObject(ours.info.hProcess, 10000), WAIT_OBJECT_0);
  // Preset so that an exit code never read cannot pass as 0.
  DWORD code = 99;
  GetExitCodeProcess(ours.info.hProcess, &code);
  EXPECT_EQ(code, 0u);
  // A zero wait timing out means the other folder's helper is still alive.
  EXPECT_EQ(WaitForSingleObject(other.info.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "a stranger was ended";
  // Nothing is left to end, so the second call reports false.
  EXPECT_FALSE(startup::EndViewerLauncher({folder / L"ours"}));
}

// ---- Message loop ----

int g_dispatched = 0;
// Counts calls to the framework work callback the loop is given.
int g_worked = 0;
LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Only WM_APP and above are counted, so system messages sent to the window do not count.
  if (message >= WM_APP) ++g_dispatched;
  return DefWindowProcW(window, message, wparam, lparam);
}

// The kit consumes WM_APP + 1; WM_APP + 3 is the main window quitting.
bool KitTranslate(MSG* msg) {
  // The quit flag is set while translating WM_APP + 3, before the loop decides about framework
  // work for it.
  if (msg->message == WM_APP + 3) startup::SetQuitFlag();
  return msg->message == WM_APP + 1;
}

TEST(MessageLoop, PumpsTheFrameworkForMessagesTheKitLeavesUntilTheQuitFlag) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = CountingProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"LoopTestWindow";
  RegisterClassW(&wc);
  // A message-only window receives posted messages without showing anything.
  HWND window = CreateWindowExW(0, L"LoopTestWindow", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  for (UINT m : {WM_APP, WM_APP + 1, WM_APP + 2, WM_APP + 3, WM_APP + 4}) PostMessageW(window, m, 0, 0);
  // WM_QUIT is retrieved only after the five posted messages. Its code, 5, is what the loop must
  // return.
  PostQuitMessage(5);
  EXPECT_EQ(startup::RunMessageLoop(&KitTranslate, [] { ++g_worked; }), 5);
  // WM_APP + 3 gets no framework work, because the kit set the flag while translating it.
  EXPECT_EQ(g_worked, 2);      // WM_APP and WM_APP + 2; none after the quit flag
  EXPECT_EQ(g_dispatched, 4);  // all but the one the kit consumed
  EXPECT_TRUE(startup::QuitFlag());
  DestroyWindow(window);
}

// ---- Capture component ----

using RecordedFn = const wchar_t* (*)();

std::wstring Recorded(HMODULE module) {
  // A missing "RecordedCalls" export shows as "?".
  auto fn = reinterpret_cast<RecordedFn>(reinterpret_cast<void*>(GetProcAddress(module, "RecordedCalls")));
  return fn ? fn() : L"?";
}

TEST(CaptureComponent, IsSetUpWhenCompleteAndSkippedCleanlyOtherwise) {
  std::wstring base = paths::ExeFolderSlash();
  // Missing file: nothing loaded.
  EXPECT_FALSE(capture::Load(base + L"no-such-folder\\", L"x"));
  EXPECT_FALSE(capture::Loaded().module);

  // An entry point missing: none of them is called, nothing stays loaded.
  HMODULE partial = LoadLibraryW((base + L"capture_partial\\QuollaCapturex64.dll").c_str());
  ASSERT_TRUE(partial);
  EXPECT_FALSE(capture::Load(base + L"capture_partial\\", L"x"));
  EXPECT_FALSE(capture::Loaded().ready());
  // An empty record proves that no entry point ran.
  EXPECT_EQ(Recorded(partial), L"");
  FreeLibrary(partial);

  // Complete: started once, then the ten options in their order.
  ASSERT_TRUE(capture::Load(base + L"capture_full\\", L"Ctrl+Alt+A 截图"));
  ASSERT_TRUE(capture::Loaded().ready());
  // The hotkey text passed to Load comes back as option 25, after init and options 1 to 10 in the
  // order 1, 2, 3, 4, 5, 8, 9, 10, 6.
  EXPECT_EQ(Recorded(capture::Loaded().module),
            L"init Talvo\n1=2\n2=0\n3=14064706\n4=16756224\n5=240\n8=\"\"\n9=16777215\n10=\"\"\n6=1\n25=\"Ctrl+Alt+A 截图\"\n");
  // Once per process.
  EXPECT_TRUE(capture::Load(base + L"capture_full\\", L"again"));
  EXPECT_EQ(Recorded(capture::Loaded().module).find(L"again"), std::wstring::npos);
  capture::Unload();
  EXPECT_FALSE(capture::Loaded().module);
}

}  // namespace
