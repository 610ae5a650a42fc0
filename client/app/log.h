// The client log: informational events of the log4cplus logger
// "loggerPlatform", configured once per process from "config.cfg" beside the
// executable on first use. Any thread; log4cplus serialises the writing.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include <log4cplus/logger.h>

class CLog {
 public:
  // Configures log4cplus on the first call (thread-safe) and returns the
  // configured root logger.
  static log4cplus::Logger& instance();

  // Writes one INFO event. The text is UTF-8.
  static void OutPutInfo(std::string text);

  // Text a page chose, fit for one log line: line breaks and other control
  // characters written as escapes ("\n"), cut to at most max bytes of
  // whole UTF-8 characters, a cut text ending in "...".
  static std::string OneLine(std::string_view text, size_t max = kPageTextMax);
  static constexpr size_t kPageTextMax = 2000;
};

namespace logs {

// Deletes the .log files of the log folder (local data + \talvo\log) whose
// names start with a date 15 or more day numbers before today (UTC). Day
// numbers count 365-day years from 2017 and 30-day months. Names that do not
// start with year-month-day are left alone.
void CleanOldLogs();
void CleanOldLogsIn(const std::wstring& folder, const SYSTEMTIME& now_utc);
bool IsExpired(const std::wstring& name, const SYSTEMTIME& now_utc);

}  // namespace logs
