// The unhandled-exception filter: writes a minidump into the log folder and
// lets the process end. Installed first thing in every process of the client.
#pragma once

#include <windows.h>

#include <string>

namespace crash {

void InstallDumpFilter();
LONG WINAPI DumpFilter(EXCEPTION_POINTERS* exception);

// "YYYYMMDDhhmmss.dmp" of the given UTC time shifted to UTC+8.
std::wstring DumpName(const SYSTEMTIME& utc);

}  // namespace crash
