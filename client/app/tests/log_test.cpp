#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include <log4cplus/hierarchy.h>

#include "app/crash_dump.h"
#include "app/log.h"
#include "app/paths.h"
#include "support/temp_folder.h"

using testing_support::Exists;
using testing_support::ReadFileBytes;
using testing_support::TempFolder;
using testing_support::WriteFileBytes;

namespace {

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

std::wstring TodayFileName() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t name[32];
  swprintf(name, 32, L"%04d-%02d-%02d_talvo.log", now.wYear, now.wMonth, now.wDay);
  return name;
}

}  // namespace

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
  logs::CleanOldLogsIn(dir.path(), Date(2019, 3, 7));
  EXPECT_FALSE(Exists(dir / L"2019-01-01_talvo.log"));
  EXPECT_TRUE(Exists(dir / L"2019-03-06_talvo.log"));
  EXPECT_TRUE(Exists(dir / L"readme.log"));
  EXPECT_TRUE(Exists(dir / L"2019-01-01.dmp"));
  logs::CleanOldLogsIn(dir / L"missing", Date(2019, 3, 7));  // no folder: nothing happens
}

TEST(CrashDump, NameIsTheTimeInUtcPlusEight) {
  EXPECT_EQ(crash::DumpName(Date(2019, 3, 7, 20, 30, 5)), L"20190308043005.dmp");
  EXPECT_EQ(crash::DumpName(Date(2019, 12, 31, 16, 0, 0)), L"20200101000000.dmp");
  EXPECT_EQ(crash::DumpName(Date(2020, 2, 28, 23, 59, 59)), L"20200229075959.dmp");
}

// The child program: installs the filter and crashes.
TEST(CrashDump, DISABLED_CrashHere) {
  crash::InstallDumpFilter();
  volatile int* nowhere = nullptr;
  *nowhere = 1;
}

TEST(CrashDump, ACrashingProgramLeavesADumpInTheLogFolder) {
  auto list_dumps = [] {
    std::wstring names;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((paths::LogFolder() + L"\\*.dmp").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do names += std::wstring(entry.cFileName) + L";";
      while (FindNextFileW(find, &entry));
      FindClose(find);
    }
    return names;
  };
  std::wstring before = list_dumps();

  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) +
                         L"\" --gtest_also_run_disabled_tests --gtest_filter=CrashDump.DISABLED_CrashHere";
  STARTUPINFOW startup{sizeof startup};
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                             &process));
  WaitForSingleObject(process.hProcess, 120000);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_EQ(code, EXCEPTION_ACCESS_VIOLATION);

  std::wstring after = list_dumps();
  ASSERT_NE(after, before) << "no new dump in " << testing::PrintToString(paths::LogFolder());
  // The newest dump is a real minidump ("MDMP" signature).
  std::wstring newest = after.substr(0, after.size() - 1);
  newest = newest.substr(newest.find_last_of(L';') + 1);
  EXPECT_EQ(ReadFileBytes(paths::LogFolder() + L"\\" + newest).substr(0, 4), "MDMP");
}

TEST(ClientLog, WritesUtf8LinesIntoTodaysFile) {
  TempFolder dir;
  std::wstring folder = dir / L"log";
  std::string config =
      "log4cplus.rootLogger=INFO, daily\n"
      "log4cplus.appender.daily=talvo::DailyFileAppender\n"
      "log4cplus.appender.daily.Folder=" +
      std::string(folder.begin(), folder.end()) +
      "\n"
      "log4cplus.appender.daily.layout=log4cplus::PatternLayout\n"
      "log4cplus.appender.daily.layout.ConversionPattern=%p %m%n\n";
  WriteFileBytes(dir / L"config.cfg", config);
  wchar_t saved[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, saved);
  SetCurrentDirectoryW(dir.path().c_str());

  CLog::OutPutInfo("version:2.1.0.3");
  CLog::OutPutInfo("writeLog: \xE5\xAE\xA2\xE6\x9C\x8D");  // 客服 in UTF-8
  SetCurrentDirectoryW(saved);
  CLog::instance().getHierarchy().shutdown();

  std::string content = ReadFileBytes(folder + L"\\" + TodayFileName());
  EXPECT_EQ(content, "INFO version:2.1.0.3\r\nINFO writeLog: \xE5\xAE\xA2\xE6\x9C\x8D\r\n");
}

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
