// Makes a crash on any thread of a test program end it at once with the
// exception's code and where it happened, so that it counts as a failure and
// never waits on a debugger.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace testing_support {

namespace crash_detail {

// "module+offset", ready for addr2line on an unstripped build.
inline void PrintAddress(const void* address) {
  HMODULE module = nullptr;
  wchar_t path[MAX_PATH] = L"?";
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCWSTR>(address), &module))
    GetModuleFileNameW(module, path, MAX_PATH);
  const wchar_t* name = wcsrchr(path, L'\\');
  fwprintf(stderr, L"  %ls+0x%llx\n", name ? name + 1 : path,
           static_cast<unsigned long long>(reinterpret_cast<const char*>(address) -
                                           reinterpret_cast<const char*>(module)));
}

inline LONG WINAPI OnCrash(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD& record = *info->ExceptionRecord;
  fwprintf(stderr, L"\nunhandled exception 0x%08lx in thread %lu at\n", record.ExceptionCode, GetCurrentThreadId());
  PrintAddress(record.ExceptionAddress);
  void* frames[32];
  USHORT count = RtlCaptureStackBackTrace(0, 32, frames, nullptr);
  fwprintf(stderr, L"stack (the handler and the dispatcher, then the crash):\n");
  for (USHORT i = 0; i < count; ++i) PrintAddress(frames[i]);
  fflush(stderr);
  TerminateProcess(GetCurrentProcess(), record.ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace crash_detail

inline void EndOnCrash() { SetUnhandledExceptionFilter(crash_detail::OnCrash); }

}  // namespace testing_support
