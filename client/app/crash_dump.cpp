#include "app/crash_dump.h"

#include <dbghelp.h>

#include <cstdio>
#include <cwchar>

#include "app/paths.h"

namespace crash {
namespace {

constexpr int kMaxSameSecond = 99;
// How long a crashing thread waits for its dump before the process ends:
// only a writer that cannot go on (a lock the crashed thread holds) takes
// that long; under Wine a dump may take most of a minute.
constexpr DWORD kDumpWaitMs = 180000;

// Prepared at installation, read by the writer thread.
wchar_t g_folder[MAX_PATH * 2];
HANDLE g_request = nullptr;  // set by the filter: a dump is wanted
HANDLE g_done = nullptr;     // set by the writer: the dump is written
DWORD g_writer_id = 0;
EXCEPTION_POINTERS* g_exception = nullptr;
DWORD g_crashed_thread = 0;
volatile LONG g_taken = 0;  // the first crash of the process writes the dump

// The debug-help library is loaded by the writer thread when it starts, off
// the program's start and before any crash.
using WriteDumpFunction = decltype(&MiniDumpWriteDump);
WriteDumpFunction g_write_dump = nullptr;

void LoadDebugHelp() {
  HMODULE library = LoadLibraryW(L"dbghelp.dll");
  if (library) g_write_dump = reinterpret_cast<WriteDumpFunction>(
      reinterpret_cast<void*>(GetProcAddress(library, "MiniDumpWriteDump")));
}

// The time shifted to UTC+8, the date moving on past midnight.
SYSTEMTIME ChinaTime(const SYSTEMTIME& utc) {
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
  return t;
}

// Creates every missing level of folder (which ends in "\").
void CreateLevels(const wchar_t* folder) {
  wchar_t level[MAX_PATH * 2];
  size_t n = wcslen(folder);
  if (n >= ARRAYSIZE(level)) return;
  for (size_t i = 0; i < n; ++i) {
    level[i] = folder[i];
    if (folder[i] == L'\\' && i > 0 && folder[i - 1] != L':') {
      level[i] = 0;
      CreateDirectoryW(level, nullptr);
      level[i] = L'\\';
    }
  }
}

void WriteDump() {
  if (!g_write_dump) return;
  SYSTEMTIME now;
  GetSystemTime(&now);
  wchar_t path[MAX_PATH * 2 + 32];
  HANDLE file = CreateDumpFile(g_folder, now, path, ARRAYSIZE(path));
  if (file == INVALID_HANDLE_VALUE) return;
  MINIDUMP_EXCEPTION_INFORMATION info;
  info.ThreadId = g_crashed_thread;
  info.ExceptionPointers = g_exception;
  info.ClientPointers = TRUE;
  g_write_dump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &info, nullptr, nullptr);
  CloseHandle(file);
}

DWORD WINAPI Writer(void*) {
  LoadDebugHelp();
  WaitForSingleObject(g_request, INFINITE);
  WriteDump();
  SetEvent(g_done);
  return 0;
}

}  // namespace

std::wstring DumpName(const SYSTEMTIME& utc) {
  SYSTEMTIME t = ChinaTime(utc);
  wchar_t name[32];
  swprintf(name, 32, L"%d%02d%02d%02d%02d%02d.dmp", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  return name;
}

HANDLE CreateDumpFile(const wchar_t* folder, const SYSTEMTIME& utc, wchar_t* path, size_t size) {
  CreateLevels(folder);
  SYSTEMTIME t = ChinaTime(utc);
  for (int n = 0; n <= kMaxSameSecond; ++n) {
    int written = n == 0 ? swprintf(path, size, L"%ls%d%02d%02d%02d%02d%02d.dmp", folder, t.wYear, t.wMonth,
                                    t.wDay, t.wHour, t.wMinute, t.wSecond)
                         : swprintf(path, size, L"%ls%d%02d%02d%02d%02d%02d_%d.dmp", folder, t.wYear, t.wMonth,
                                    t.wDay, t.wHour, t.wMinute, t.wSecond, n);
    if (written < 0) return INVALID_HANDLE_VALUE;
    // A new file each time: two crashes of the same second keep both dumps.
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

LONG WINAPI DumpFilter(EXCEPTION_POINTERS* exception) {
  if (GetCurrentThreadId() == g_writer_id) return EXCEPTION_EXECUTE_HANDLER;  // the writer itself failed
  if (!g_request) {  // no writer thread could start: try from here
    LoadDebugHelp();
    g_exception = exception;
    g_crashed_thread = GetCurrentThreadId();
    WriteDump();
    return EXCEPTION_EXECUTE_HANDLER;
  }
  if (InterlockedExchange(&g_taken, 1) == 0) {
    g_exception = exception;
    g_crashed_thread = GetCurrentThreadId();
    SetEvent(g_request);
  }
  // A second crashing thread also waits, so the process does not end under
  // the writer.
  WaitForSingleObject(g_done, kDumpWaitMs);
  return EXCEPTION_EXECUTE_HANDLER;
}

void InstallDumpFilter() {
  if (!g_request) {
    std::wstring folder = paths::LogFolder() + L"\\";
    if (folder.size() < ARRAYSIZE(g_folder)) wcscpy(g_folder, folder.c_str());
    g_request = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE writer = CreateThread(nullptr, 0, Writer, nullptr, 0, &g_writer_id);
    if (writer) {
      CloseHandle(writer);
    } else {
      CloseHandle(g_request);
      g_request = nullptr;
    }
  }
  SetUnhandledExceptionFilter(DumpFilter);
}

}  // namespace crash
