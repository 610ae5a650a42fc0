/*
 * Tests log housekeeping, crash dumps and the client log. Expiry is judged only from the date at
 * the start of a log file's name. Dumps are named from the given time plus eight hours and never
 * overwrite each other. Three disabled tests crash on purpose, and a parent test reruns this
 * program as a child for each of them and looks for the single minidump the child leaves.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <log4cplus/hierarchy.h>

#include "app/crash_dump.h"
#include "app/log.h"
#include "app/paths.h"
#include "support/process.h"
#include "support/temp_folder.h"

using testing_support::Exists;
using testing_support::ReadFileBytes;
using testing_support::TempFolder;
using testing_support::WriteFileBytes;

namespace {

// Fields not passed, the weekday included, stay zero.
SYSTEMTIME Date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  SYSTEMTIME t{};
  t.wYear = year;
  t.wMonth = month;
  t.wDay = day;
  t.wHour = hour;
  t.wMinute = minute;
  t.wSecond = second;
  return t;
}

// The name the daily appender gives today's file, built from the local date.
std::wstring TodayFileName() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t name[32];
  swprintf(name, 32, L"%04d-%02d-%02d_talvo.log", now.wYear, now.wMonth, now.wDay);
  return name;
}

}  // namespace

// By the expected numbers, day numbers count every month as 30 days and every year as 365, and a
// file becomes expired once the difference passes 14. So 2018-12-28 to 2019-01-05 gives 12, and
// 2019-02-15 to 2019-03-01 gives 16 rather than the calendar's 14. Debug logs are judged the same
// way, and names without a full date are never judged.
TEST(LogHousekeeping, DayNumbersDecide) {
  struct Case {
    const wchar_t* name;
    SYSTEMTIME today;
    bool expired;
  } cases[] = {
      {L"2019-03-07_talvo.log", Date(2019, 3, 7), false},
      {L"2019-03-07_talvo.log", Date(2019, 3, 21), false},  // 14 day numbers
      {L"2019-03-07_talvo.log", Date(2019, 3, 22), true},   // 15
      {L"2018-12-28_talvo.log", Date(2019, 1, 5), false},   // year boundary: 12
      {L"2018-12-10_talvo.log", Date(2019, 1, 5), true},    // 30
      {L"2019-02-15_talvo.log", Date(2019, 3, 1), true},    // 30-day months: 16
      {L"2019-03-07_debug.log", Date(2019, 6, 1), true},
      {L"talvo.log", Date(2030, 1, 1), false},  // no date: never judged
      {L"2019-03_talvo.log", Date(2030, 1, 1), false},
      {L"notes-2019-03-07.log", Date(2030, 1, 1), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(logs::IsExpired(c.name, c.today), c.expired) << c.name;
  }
}

TEST(LogHousekeeping, DeletesOnlyOldDatedLogFiles) {
  TempFolder dir;
  for (const wchar_t* name : {L"2019-01-01_talvo.log", L"2019-03-06_talvo.log", L"readme.log", L"2019-01-01.dmp"}) {
    WriteFileBytes(dir / name, "x");
  }
  // Only the dated log file more than 14 day numbers old goes; the undated .log and the .dmp stay.
  logs::CleanOldLogsIn(dir.path(), Date(2019, 3, 7));
  EXPECT_FALSE(Exists(dir / L"2019-01-01_talvo.log"));
  EXPECT_TRUE(Exists(dir / L"2019-03-06_talvo.log"));
  EXPECT_TRUE(Exists(dir / L"readme.log"));
  EXPECT_TRUE(Exists(dir / L"2019-01-01.dmp"));
  logs::CleanOldLogsIn(dir / L"missing", Date(2019, 3, 7));  // no folder: nothing happens
}

// Eight hours are added across day, year and leap-day boundaries: 2019-12-31 16:00:00 becomes
// 2020-01-01 00:00:00.
TEST(CrashDump, NameIsTheTimeInUtcPlusEight) {
  EXPECT_EQ(crash::DumpName(Date(2019, 3, 7, 20, 30, 5)), L"20190308043005.dmp");
  EXPECT_EQ(crash::DumpName(Date(2019, 12, 31, 16, 0, 0)), L"20200101000000.dmp");
  EXPECT_EQ(crash::DumpName(Date(2020, 2, 28, 23, 59, 59)), L"20200229075959.dmp");
}

// Two crashes of the same second keep both dumps.
TEST(CrashDump, EachCrashGetsAFileOfItsOwn) {
  TempFolder dir;
  std::wstring folder = dir / L"log\\nested\\";  // missing levels are created
  std::wstring names[3];
  for (std::wstring& name : names) {
    wchar_t path[MAX_PATH];
    // CreateDumpFile creates the missing folder levels and, when the name is taken, adds _1, _2
    // and so on before the extension; path receives the full file name.
    HANDLE file = crash::CreateDumpFile(folder.c_str(), Date(2019, 3, 7, 20, 30, 5), path, MAX_PATH);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    name = std::wstring(path).substr(folder.size());
  }
  EXPECT_EQ(names[0], L"20190308043005.dmp");
  EXPECT_EQ(names[1], L"20190308043005_1.dmp");
  EXPECT_EQ(names[2], L"20190308043005_2.dmp");
}

// The child programs: each installs the filter and crashes in its own way.
TEST(CrashDump, DISABLED_CrashByAccess) {
  crash::InstallDumpFilter();
  volatile int* nowhere = nullptr;
  *nowhere = 1;
}

// The crashes below are meant.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#pragma GCC diagnostic ignored "-Winfinite-recursion"

// Tramples the bookkeeping of the C run-time heap: freed blocks of many
// sizes get their list links overwritten, so the heap's next allocations
// fail.
void CorruptHeap() {
  for (size_t size = 16; size <= 1024; size += 16) {
    auto* block = static_cast<char*>(malloc(size));
    free(block);
    memset(block, 0x41, size);  // written after it was freed
  }
}

// The 4 KB volatile frame and the addition after the call keep every level on the stack, so the
// recursion ends only in a stack overflow.
int Deeper(volatile int depth) {
  volatile char frame[4096];
  frame[depth % 4096] = static_cast<char>(depth);
  return Deeper(depth + 1) + frame[0];  // not a tail call
}

TEST(CrashDump, DISABLED_CrashByStackOverflow) {
  crash::InstallDumpFilter();
  Deeper(0);
}

#pragma GCC diagnostic pop

TEST(CrashDump, DISABLED_CrashOnCorruptHeap) {
  crash::InstallDumpFilter();
  CorruptHeap();
  volatile int* nowhere = nullptr;
  *nowhere = 1;
}

// Each child must end with its crash's exception code and leave exactly one new .dmp in the log
// folder that starts with the minidump signature. A child still running after 120 seconds is
// terminated.
TEST(CrashDump, ACrashingProgramLeavesADumpInTheLogFolder) {
  auto list_dumps = [] {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((paths::LogFolder() + L"\\*.dmp").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do names.push_back(entry.cFileName);
      while (FindNextFileW(find, &entry));
      FindClose(find);
    }
    return names;
  };
  struct Case {
    const wchar_t* child;
    DWORD code;
  } cases[] = {
      {L"DISABLED_CrashByAccess", EXCEPTION_ACCESS_VIOLATION},
      {L"DISABLED_CrashByStackOverflow", EXCEPTION_STACK_OVERFLOW},
      {L"DISABLED_CrashOnCorruptHeap", EXCEPTION_ACCESS_VIOLATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.child);
    std::vector<std::wstring> before = list_dumps();
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) +
                           L"\" --gtest_also_run_disabled_tests --gtest_filter=CrashDump." + c.child;
    STARTUPINFOW startup{sizeof startup};
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));
    if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(code, c.code);

    std::vector<std::wstring> added = list_dumps();
    // Dumps that were there before the child started are dropped, so dumps from earlier runs don't
    // count.
    added.erase(std::remove_if(added.begin(), added.end(),
                               [&](const std::wstring& name) {
                                 return std::find(before.begin(), before.end(), name) != before.end();
                               }),
                added.end());
    ASSERT_EQ(added.size(), 1u) << "new dumps in " << testing::PrintToString(paths::LogFolder());
    // A real minidump ("MDMP" signature).
    EXPECT_EQ(ReadFileBytes(paths::LogFolder() + L"\\" + added[0]).substr(0, 4), "MDMP");
  }
}

// A shortcut or autostart may start the client in any working folder: the
// log configuration and the language table are found beside the program.
TEST(ClientLog, WritesUtf8LinesIntoTodaysFileWhateverTheWorkingFolder) {
  TempFolder dir;
  TempFolder elsewhere;
  std::wstring folder = dir / L"log";
  // The configuration points the daily appender at a folder inside the temporary folder and prints
  // only level and message.
  std::string config =
      "log4cplus.rootLogger=INFO, daily\n"
      "log4cplus.appender.daily=talvo::DailyFileAppender\n"
      "log4cplus.appender.daily.Folder=" +
      std::string(folder.begin(), folder.end()) +
      "\n"
      "log4cplus.appender.daily.layout=log4cplus::PatternLayout\n"
      "log4cplus.appender.daily.layout.ConversionPattern=%p %m%n\n";
  // The probe reads config.cfg from its own folder; the file is deleted again after the run.
  const std::wstring probe_folder = testing_support::ProgramFolder() + L"folder_probe\\";
  ASSERT_TRUE(WriteFileBytes(probe_folder + L"config.cfg", config));

  std::wstring text_file = dir / L"text.txt";
  std::wstring command = L"\"" + probe_folder + L"folder_probe.exe\" \"" + text_file + L"\"";
  STARTUPINFOW startup{sizeof startup};
  PROCESS_INFORMATION process{};
  // The working folder is a different temporary folder, so anything looked up relative to it would
  // not be found.
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, elsewhere.path().c_str(),
                             &startup, &process));
  WaitForSingleObject(process.hProcess, 60000);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  DeleteFileW((probe_folder + L"config.cfg").c_str());
  EXPECT_EQ(code, 0u);

  EXPECT_EQ(ReadFileBytes(text_file), "Quit");
  std::string content = ReadFileBytes(folder + L"\\" + TodayFileName());
  // Lines end in CRLF, and the UTF-8 bytes are written unchanged.
  EXPECT_EQ(content, "INFO version:2.1.0.3\r\nINFO writeLog: \xE5\xAE\xA2\xE6\x9C\x8D\r\n");
}

// OneLine writes CR and LF as \r and \n and other control bytes as \xNN, so a page's text stays on
// one line. It then cuts to at most max bytes of whole characters and whole escapes before adding
// "...": with max 4, "ab" followed by a three-byte character keeps only "ab".
TEST(ClientLog, PageTextBecomesOneBoundedLine) {
  struct Case {
    std::string text;
    size_t max;
    std::string line;
  } cases[] = {
      {"plain \xE5\xAE\xA2", 100, "plain \xE5\xAE\xA2"},
      // A page cannot start a line of its own in the log.
      {"a\r\nINFO forged\nb", 100, "a\\r\\nINFO forged\\nb"},
      {std::string("t\tz\x01\x7f", 5), 100, "t\\x09z\\x01\\x7f"},
      // Cut to whole characters, never inside one or inside an escape.
      {"abcdef", 4, "abcd..."},
      {"ab\xE5\xAE\xA2", 4, "ab..."},
      {"ab\ncd", 3, "ab..."},
      {std::string(100000, 'x'), CLog::kPageTextMax, std::string(CLog::kPageTextMax, 'x') + "..."},
  };
  for (const Case& c : cases) EXPECT_EQ(CLog::OneLine(c.text, c.max), c.line) << c.text.substr(0, 40);
}
