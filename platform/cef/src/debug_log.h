// The framework's own debug log (settings.log_file): one line per event, in
// the browser process and its render processes alike. Any thread.
#pragma once

#include <string>

#include "include/internal/cef_types.h"

namespace cef_impl {

// path empty: "debug.log" beside the executable. LOGSEVERITY_DISABLE: no log.
void InitDebugLog(const std::wstring& path, cef_log_severity_t severity);
const std::wstring& DebugLogPath();
cef_log_severity_t DebugLogSeverity();

void Log(cef_log_severity_t severity, const std::string& message);
inline void LogInfo(const std::string& message) { Log(LOGSEVERITY_INFO, message); }
inline void LogWarning(const std::string& message) { Log(LOGSEVERITY_WARNING, message); }
inline void LogError(const std::string& message) { Log(LOGSEVERITY_ERROR, message); }

std::string Narrow(const std::wstring& text);  // UTF-8

}  // namespace cef_impl
