// The real Ondrel.exe run as a process beside a stand-in Pictra.dll that
// records the calls it receives and closes the viewer at once.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace {

std::wstring TestFolder() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p = path;
  return p.substr(0, p.rfind(L'\\') + 1);
}

std::wstring Utf8ToWide(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// One installation: Ondrel.exe, the stand-in library and an optional ini file.
class Installation {
 public:
  explicit Installation(bool with_library = true) {
    CopyFileW((TestFolder() + L"..\\bin\\Ondrel.exe").c_str(), folder_.File(L"Ondrel.exe").c_str(), FALSE);
    if (with_library) {
      CopyFileW((TestFolder() + L"fake_pictra\\Pictra.dll").c_str(), folder_.File(L"Pictra.dll").c_str(),
                FALSE);
    }
  }

  void WriteIni(const std::string& text) { folder_.Write(L"pictra.ini", text); }
  std::wstring WriteFile(const std::wstring& name, const std::string& bytes) {
    return folder_.Write(name, bytes);
  }

  // Runs Ondrel.exe with the arguments and returns its exit code.
  int Run(const std::wstring& arguments) {
    std::wstring exe = folder_.File(L"Ondrel.exe");
    std::wstring line = L"\"" + exe + L"\" " + arguments;
    STARTUPINFOW si = {sizeof si};
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      ADD_FAILURE() << "cannot start Ondrel.exe";
      return 1000;
    }
    DWORD code = 1001;
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) {
      GetExitCodeProcess(pi.hProcess, &code);
    } else {
      ADD_FAILURE() << "Ondrel.exe did not end";
      TerminateProcess(pi.hProcess, 1);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
  }

  // The calls recorded by the stand-in library, one per line.
  std::vector<std::wstring> Calls() {
    std::ifstream in(folder_.File(L"calls.txt").c_str(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::wstring> calls;
    std::wstringstream lines(Utf8ToWide(text.str()));
    for (std::wstring line; std::getline(lines, line);) calls.push_back(line);
    return calls;
  }

 private:
  TempFolder folder_;
};

TEST(LauncherProcess, CallsTheViewerInOrderAndEndsWhenItCloses) {
  Installation app;
  app.WriteIni("[set]\r\nshowmode=1\r\ncandragandpaste=1\r\nsavename=QA\r\ntitlename=Pictures\r\n"
               "tooltips=a;b\r\n");
  EXPECT_EQ(app.Run(L"0*opaque text*\"a.jpg\"\"http://h/x?id=1,1\"*1"), 0);
  const std::vector<std::wstring> expected = {
      L"InitViewer|opaque text|1",
      L"InitParam|4|Pictures",
      L"InitParam|3|QA",
      L"InitParam|1|1",
      L"InitParam|2|a;b",
      L"InitParam|5|1",
      L"InitParam|100|callback",
      L"ShowViewer|a.jpg\"http://h/x?id=1,1|1",
      L"close",
  };
  EXPECT_EQ(app.Calls(), expected);
}

TEST(LauncherProcess, MissingSettingsGiveDefaults) {
  Installation app;
  EXPECT_EQ(app.Run(L"0*X*a.jpg*abc"), 0);
  const std::vector<std::wstring> expected = {
      L"InitViewer|X|1",    L"InitParam|4|",  L"InitParam|3|",          L"InitParam|1|0",
      L"InitParam|2|",      L"InitParam|5|0", L"InitParam|100|callback", L"ShowViewer|a.jpg|0",
      L"close",
  };
  EXPECT_EQ(app.Calls(), expected);
}

TEST(LauncherProcess, TaskbarFlagAndLongTitleReachTheViewer) {
  Installation app;
  app.WriteIni("[set]\r\nshowintaskbar=0\r\ntitlename=" + std::string(1500, 'T') + "\r\n");
  EXPECT_EQ(app.Run(L"0*X*a.jpg*0"), 0);
  std::vector<std::wstring> calls = app.Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], L"InitViewer|X|0");
  EXPECT_EQ(calls[1], L"InitParam|4|" + std::wstring(1022, L'T'));
}

TEST(LauncherProcess, ListFileModeReadsTheFile) {
  Installation app;
  std::wstring list = app.WriteFile(L"my list.txt", "\xEF\xBB\xBF" "a.jpg\r\n\r\nb.mp4,5\r\n");
  EXPECT_EQ(app.Run(L"1*X*" + list + L"*1"), 0);
  std::vector<std::wstring> calls = app.Calls();
  ASSERT_GE(calls.size(), 8u);
  EXPECT_EQ(calls[7], L"ShowViewer|a.jpg\"b.mp4,5|1");
}

struct FailureCase {
  const wchar_t* arguments;
  int exit_code;
};

TEST(LauncherProcess, BadCommandLinesEndWithoutLoadingTheViewer) {
  const FailureCase cases[] = {
      {L"0*X*a.jpg", -1},
      {L"2*X*a.jpg*0", -1},
      {L"", -1},
      {L"0*X**0", -2},
      {L"0*X*\\\"\\\"*0", -2},
      {L"1*X*Z:\\no\\such\\file.txt*0", -2},
  };
  for (const FailureCase& c : cases) {
    Installation app;
    EXPECT_EQ(app.Run(c.arguments), c.exit_code) << c.arguments;
    EXPECT_TRUE(app.Calls().empty()) << c.arguments;
  }
}

TEST(LauncherProcess, MissingLibraryEndsWithMinusOne) {
  Installation app(/*with_library=*/false);
  EXPECT_EQ(app.Run(L"0*X*a.jpg*0"), -1);
}

}  // namespace
