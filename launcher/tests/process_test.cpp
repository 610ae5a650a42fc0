// The real Ondrel.exe run as a process beside a stand-in Pictra.dll that
// records the calls it receives and closes the viewer at once.
#include <gtest/gtest.h>

#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "basics.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace {

using testing_support::ProgramFolder;
using testing_support::TempFolder;

// One installation: Ondrel.exe, the stand-in library and an optional ini file.
class Installation {
 public:
  explicit Installation(bool with_library = true) {
    CopyFileW((ProgramFolder() + L"..\\bin\\Ondrel.exe").c_str(), (folder_ / L"Ondrel.exe").c_str(), FALSE);
    if (with_library) {
      CopyFileW((ProgramFolder() + L"fake_pictra\\Pictra.dll").c_str(), (folder_ / L"Pictra.dll").c_str(),
                FALSE);
    }
  }

  void WriteIni(const std::string& text) { folder_.Write(L"pictra.ini", text); }
  std::wstring WriteFile(const std::wstring& name, const std::string& bytes) {
    return folder_.Write(name, bytes);
  }

  // Runs Ondrel.exe with the arguments and returns its exit code.
  int Run(const std::wstring& arguments) {
    testing_support::ChildProcess ondrel;
    if (!ondrel.Start(folder_ / L"Ondrel.exe", arguments)) {
      ADD_FAILURE() << "cannot start Ondrel.exe";
      return 1000;
    }
    DWORD code = 1001;
    // One that does not end is ended when `ondrel` goes.
    if (!ondrel.Wait(60000, &code)) ADD_FAILURE() << "Ondrel.exe did not end";
    return static_cast<int>(code);
  }

  // The calls recorded by the stand-in library, one per line.
  std::vector<std::wstring> Calls() {
    std::vector<std::wstring> calls;
    std::wstringstream lines(basics::Utf8ToWide(testing_support::ReadFileBytes(folder_ / L"calls.txt")));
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
  // With no ini file, the taskbar flag is 1, the numbers are 0 and the strings are empty. "abc"
  // starts at 0.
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
  // A 1500-character title reaches the viewer cut to 1022 characters.
  EXPECT_EQ(calls[1], L"InitParam|4|" + std::wstring(1022, L'T'));
}

TEST(LauncherProcess, ListFileModeReadsTheFile) {
  Installation app;
  std::wstring list = app.WriteFile(L"my list.txt", "\xEF\xBB\xBF" "a.jpg\r\n\r\nb.mp4,5\r\n");
  EXPECT_EQ(app.Run(L"1*X*" + list + L"*1"), 0);
  std::vector<std::wstring> calls = app.Calls();
  ASSERT_GE(calls.size(), 8u);
  // Index 7 follows InitViewer and the six InitParam calls.
  EXPECT_EQ(calls[7], L"ShowViewer|a.jpg\"b.mp4,5|1");
}

struct FailureCase {
  const wchar_t* arguments;
  int exit_code;
};

// Each case gets a fresh installation. An empty call list shows that no entry point was reached.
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
    // A fresh folder each time, so no calls.txt from an earlier case can leak in.
    Installation app;
    EXPECT_EQ(app.Run(c.arguments), c.exit_code) << c.arguments;
    EXPECT_TRUE(app.Calls().empty()) << c.arguments;
  }
}

// A missing library shares -1 with bad command lines.
TEST(LauncherProcess, MissingLibraryEndsWithMinusOne) {
  Installation app(/*with_library=*/false);
  EXPECT_EQ(app.Run(L"0*X*a.jpg*0"), -1);
}

}  // namespace
