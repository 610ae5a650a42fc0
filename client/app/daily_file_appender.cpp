/*
 * Defines a log4cplus appender that log4cplus creates by its factory name. On each event it opens
 * that day's file whenever the local date differs from the date of the file it has open. It then
 * formats the event with the appender's layout, converts it to UTF-8 with CRLF line ends and
 * appends it in one write. close releases the handle, and the next append opens the file again.
 */
#include "app/daily_file_appender.h"

#include <windows.h>

#include <cstdio>

#include <log4cplus/appender.h>
#include <log4cplus/helpers/property.h>
#include <log4cplus/layout.h>
#include <log4cplus/streams.h>
#include <sstream>
#include <log4cplus/spi/factory.h>

#include "app/paths.h"
#include "app/text.h"

namespace {

class DailyFileAppender : public log4cplus::Appender {
 public:
  explicit DailyFileAppender(const log4cplus::helpers::Properties& properties) : Appender(properties) {
    folder_ = properties.getProperty(LOG4CPLUS_TEXT("Folder"), paths::LogFolder());
    suffix_ = properties.getProperty(LOG4CPLUS_TEXT("Suffix"), LOG4CPLUS_TEXT("_talvo.log"));
  }
  ~DailyFileAppender() override { destructorImpl(); }

  void close() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    closed = true;
  }

 protected:
  void append(const log4cplus::spi::InternalLoggingEvent& event) override {
    SYSTEMTIME now;
    GetLocalTime(&now);
    // A failed open leaves file_ invalid, so every later event tries to open the file again.
    if (file_ == INVALID_HANDLE_VALUE || now.wDay != day_ || now.wMonth != month_ || now.wYear != year_) {
      Open(now);
    }
    if (file_ == INVALID_HANDLE_VALUE) return;
    log4cplus::tostringstream line;
    layout->formatAndAppend(line, event);
    // Windows line ends, as a text-mode file would have them.
    std::string bytes;
    for (char c : text::WideToUtf8(line.str())) {
      // A '\r' goes before each '\n' unless one is already there, so "a\r\nb\n" becomes
      // "a\r\nb\r\n".
      if (c == '\n' && (bytes.empty() || bytes.back() != '\r')) bytes += '\r';
      bytes += c;
    }
    DWORD written = 0;
    WriteFile(file_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }

 private:
  void Open(const SYSTEMTIME& now) {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    year_ = now.wYear;
    month_ = now.wMonth;
    day_ = now.wDay;
    wchar_t date[16];
    swprintf(date, 16, L"%04d-%02d-%02d", now.wYear, now.wMonth, now.wDay);
    paths::CreateFolder(folder_);
    std::wstring name = folder_ + L"\\" + date + suffix_;
    // FILE_APPEND_DATA sends each write to the end of the file even while other processes write to
    // it. The share flags let those processes and readers open the same file. OPEN_ALWAYS creates
    // the day's file on its first use.
    file_ = CreateFileW(name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  std::wstring folder_;
  std::wstring suffix_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  WORD year_ = 0, month_ = 0, day_ = 0;
};

}  // namespace

void RegisterDailyFileAppender() {
  log4cplus::spi::AppenderFactoryRegistry& registry = log4cplus::spi::getAppenderFactoryRegistry();
  // The factory is added only when the name is not registered yet, so a repeated call adds
  // nothing.
  if (!registry.exists(LOG4CPLUS_TEXT("talvo::DailyFileAppender"))) {
    registry.put(std::make_unique<log4cplus::spi::FactoryTempl<DailyFileAppender, log4cplus::spi::AppenderFactory>>(
        LOG4CPLUS_TEXT("talvo::DailyFileAppender")));
  }
}
