// The unhandled-exception filter: writes a minidump into the log folder and
// lets the process end. Installed first thing in every process of the client.
//
// The dump is written by a thread started with the filter, not by the
// crashing thread: that one may have no stack left (a stack overflow), and
// the heap may be corrupted, so the filter itself neither allocates nor
// calls more than a few system functions. Everything the writer needs is
// prepared at installation.
#pragma once

#include <windows.h>

#include <string>

namespace crash {

// Installs the filter and starts the writer thread (once per process).
void InstallDumpFilter();
LONG WINAPI DumpFilter(EXCEPTION_POINTERS* exception);

// "YYYYMMDDhhmmss.dmp" of the given UTC time shifted to UTC+8.
std::wstring DumpName(const SYSTEMTIME& utc);

// Creates a new dump file in folder (ending in "\", created with every
// missing level) named after the time: DumpName, or when a crash of the same
// second already has that name, "YYYYMMDDhhmmss_N.dmp" with the first free N
// from 1. Writes the path into path (size characters); no heap is used.
// INVALID_HANDLE_VALUE when no file can be made.
HANDLE CreateDumpFile(const wchar_t* folder, const SYSTEMTIME& utc, wchar_t* path, size_t size);

}  // namespace crash
