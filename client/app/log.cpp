/*
 * Logs through log4cplus, formats page text into single escaped log lines, and deletes dated log
 * files past an age limit. The configuration runs once, from the file beside the executable.
 * OutPutInfo calls instance first, so that configuration is done before any event reaches the
 * platform logger. Log cleanup lists the .log files of a folder and parses a year-month-day prefix
 * from each name to decide whether to delete it.
 */
#include "app/log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include <log4cplus/configurator.h>
#include <log4cplus/loggingmacros.h>

#include "app/daily_file_appender.h"
#include "app/paths.h"
#include "app/text.h"

namespace {

// Obtained during static initialisation, before wWinMain runs.
log4cplus::Logger platform_logger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("loggerPlatform"));

}  // namespace

log4cplus::Logger& CLog::instance() {
  // A function-local static is initialised exactly once, even when two
  // threads log their first line at the same time.
  static log4cplus::Logger configured = [] {
    // The daily appender type must be registered before the configuration file can name it.
    RegisterDailyFileAppender();
    // Beside the program, whatever folder a shortcut or autostart starts it in.
    log4cplus::PropertyConfigurator::doConfigure(paths::ExeFolderSlash() + L"config.cfg",
                                                log4cplus::Logger::getDefaultHierarchy(), 0);
    return log4cplus::Logger::getRoot();
  }();
  return configured;
}

void CLog::OutPutInfo(std::string text) {
  // Forces the one-time configuration before the level check.
  instance();
  if (!platform_logger.isEnabledFor(log4cplus::INFO_LOG_LEVEL)) return;
  log4cplus::tostringstream& stream = log4cplus::detail::get_macro_body_oss();
  stream << text::Utf8ToWide(text);
  log4cplus::detail::macro_forced_log(platform_logger, log4cplus::INFO_LOG_LEVEL, stream.str(), "log", 28,
                                      "static void CLog::OutPutInfo(std::string)");
}

std::string CLog::OneLine(std::string_view text, size_t max) {
  std::string line;
  line.reserve(std::min(text.size(), max) + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char escaped[8] = {};
    if (c == '\n') snprintf(escaped, sizeof escaped, "\\n");
    else if (c == '\r') snprintf(escaped, sizeof escaped, "\\r");
    else if (c < 0x20 || c == 0x7F) snprintf(escaped, sizeof escaped, "\\x%02x", c);
    // An escaped byte takes its escape's length. A plain byte takes one, or the whole sequence
    // when it is a UTF-8 lead byte; for example, 0xE4 gives 3.
    size_t length = escaped[0] ? strlen(escaped) : 1;
    // Whole characters only: a cut never leaves half of a UTF-8 sequence.
    if (!escaped[0] && c >= 0xC0) length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    // The limit counts output bytes, escapes included. With max 4, the text "ab", line break, "cd"
    // gives ab\n... : the two-character escape still fits, and c is cut.
    if (line.size() + length > max) return line + "...";
    if (escaped[0]) {
      line += escaped;
      continue;
    }
    line.append(text.substr(i, length));
    // Skips the continuation bytes just appended.
    i += length - 1;
  }
  return line;
}

namespace logs {
namespace {

// Only differences between day numbers matter. For example, year 2018, month 1, day 20 gives 365 +
// 30 + 20 = 415.
long DayNumber(int year, int month, int day) { return 365L * (year - 2017) + 30L * month + day; }

}  // namespace

bool IsExpired(const std::wstring& name, const SYSTEMTIME& now_utc) {
  int y = 0, m = 0, d = 0;
  // Three integers must lead the name; anything else keeps the file.
  if (swscanf(name.c_str(), L"%d-%d-%d", &y, &m, &d) != 3) return false;
  return DayNumber(now_utc.wYear, now_utc.wMonth, now_utc.wDay) - DayNumber(y, m, d) >= 15;
}

void CleanOldLogsIn(const std::wstring& folder, const SYSTEMTIME& now_utc) {
  if (!paths::FolderExists(folder)) return;
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((folder + L"\\*.log").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (IsExpired(entry.cFileName, now_utc)) DeleteFileW((folder + L"\\" + entry.cFileName).c_str());
  } while (FindNextFileW(find, &entry));
  FindClose(find);
}

void CleanOldLogs() {
  SYSTEMTIME now;
  GetSystemTime(&now);
  CleanOldLogsIn(paths::LogFolder(), now);
}

}  // namespace logs
