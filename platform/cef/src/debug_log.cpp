// The framework's debug log.
#include "src/debug_log.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <mutex>

namespace cef_impl {

namespace {

// One state shared by every thread. file is INVALID_HANDLE_VALUE while logging is off or the open
// failed. The lock covers Init and Log, but DebugLogPath and DebugLogSeverity read without it.
struct LogState {
  std::mutex lock;
  HANDLE file = INVALID_HANDLE_VALUE;
  std::wstring path;
  cef_log_severity_t severity = LOGSEVERITY_DISABLE;
};

LogState& State() {
  static LogState* state = new LogState();  // lives to the process end: logging may come late
  return *state;
}

const char* SeverityName(cef_log_severity_t severity) {
  switch (severity) {
    case LOGSEVERITY_VERBOSE: return "VERBOSE";
    case LOGSEVERITY_WARNING: return "WARNING";
    case LOGSEVERITY_ERROR: return "ERROR";
    default: return "INFO";
  }
}

}  // namespace

std::string Narrow(const std::wstring& text) { return CefString(text).ToString(); }

void InitDebugLog(const std::wstring& path, cef_log_severity_t severity) {
  LogState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.file != INVALID_HANDLE_VALUE) CloseHandle(s.file);
  s.file = INVALID_HANDLE_VALUE;
  // LOGSEVERITY_DEFAULT is stored as INFO. The path is resolved below even when logging is
  // disabled, so DebugLogPath still reports it.
  s.severity = severity == LOGSEVERITY_DEFAULT ? LOGSEVERITY_INFO : severity;
  s.path = path;
  if (s.path.empty()) {
    wchar_t module[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring folder(module, n);
    // Keeps everything up to and including the last backslash, so C:\app\x.exe leaves C:\app\.
    folder.erase(folder.find_last_of(L'\\') + 1);
    s.path = folder + L"debug.log";
  }
  if (s.severity == LOGSEVERITY_DISABLE) return;
  // For a path with no separator, find_last_of gives npos and substr returns the whole path; the
  // folder != s.path check then skips creating a directory.
  std::wstring folder = s.path.substr(0, s.path.find_last_of(L"\\/"));
  if (!folder.empty() && folder != s.path) SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  // Appends from several processes interleave by whole lines.
  s.file = CreateFileW(s.path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

const std::wstring& DebugLogPath() { return State().path; }
cef_log_severity_t DebugLogSeverity() { return State().severity; }

void Log(cef_log_severity_t severity, const std::string& message) {
  LogState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  // Messages below the configured severity are dropped; with WARNING set, an INFO message writes
  // nothing.
  if (s.file == INVALID_HANDLE_VALUE || severity < s.severity) return;
  SYSTEMTIME t;
  GetLocalTime(&t);
  char head[96];
  // The header reads pid:tid:MMDD/HHMMSS.mmm:SEVERITY:layer, and snprintf truncates it to fit the
  // 96 bytes.
  std::snprintf(head, sizeof head, "[%lu:%lu:%02u%02u/%02u%02u%02u.%03u:%s:layer] ", GetCurrentProcessId(),
                GetCurrentThreadId(), t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds,
                SeverityName(severity));
  std::string line = head + message + "\n";
  DWORD written = 0;
  // One WriteFile per whole line, made under the lock, so lines from this process never split.
  WriteFile(s.file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace cef_impl
