#include "app/crash_dump.h"

#include <dbghelp.h>

#include <cstdio>

#include "app/paths.h"

namespace crash {

std::wstring DumpName(const SYSTEMTIME& utc) {
  FILETIME file_time;
  SystemTimeToFileTime(&utc, &file_time);
  ULARGE_INTEGER ticks;
  ticks.LowPart = file_time.dwLowDateTime;
  ticks.HighPart = file_time.dwHighDateTime;
  ticks.QuadPart += 8ULL * 3600 * 10000000;  // 100 ns units
  file_time.dwLowDateTime = ticks.LowPart;
  file_time.dwHighDateTime = ticks.HighPart;
  SYSTEMTIME t;
  FileTimeToSystemTime(&file_time, &t);
  wchar_t name[32];
  swprintf(name, 32, L"%d%02d%02d%02d%02d%02d.dmp", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  return name;
}

LONG WINAPI DumpFilter(EXCEPTION_POINTERS* exception) {
  SYSTEMTIME now;
  GetSystemTime(&now);
  std::wstring folder = paths::LogFolder() + L"\\";
  paths::CreateFolder(folder);
  std::wstring path = folder + DumpName(now);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    MINIDUMP_EXCEPTION_INFORMATION info;
    info.ThreadId = GetCurrentThreadId();
    info.ExceptionPointers = exception;
    info.ClientPointers = TRUE;
    MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &info, nullptr, nullptr);
    CloseHandle(file);
  }
  return EXCEPTION_EXECUTE_HANDLER;
}

void InstallDumpFilter() { SetUnhandledExceptionFilter(DumpFilter); }

}  // namespace crash
