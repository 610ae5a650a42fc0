// Reads what Windows counts of a running program, for the soak
// (tests/soak/soak.py): soak_probe.exe <program name, e.g. talvo.exe>
// prints one line of JSON: the process id, its private bytes (and page-file
// use), handles (as GetProcessHandleCount and as the system's handle table
// count them), GDI and USER objects (as GetGuiResources counts them) and the
// windows it owns (top-level and their children), or {"error": ...}. Wine
// answers 0 for some of these counters: the soak reports what it got.
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

// The system's handle table (NtQuerySystemInformation class 16): the
// handles the process holds. GetProcessHandleCount of another process
// answers 0 under Wine; this table is filled there too.
struct HandleEntry {
  USHORT process;
  USHORT back_trace;
  UCHAR type;
  UCHAR attributes;
  USHORT value;
  PVOID object;
  ULONG access;
};
struct HandleTable {
  ULONG count;
  HandleEntry entries[1];
};
using QuerySystemInformation = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

long HandlesOf(DWORD pid) {
  auto query = reinterpret_cast<QuerySystemInformation>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (!query) return -1;
  std::vector<char> buffer(1 << 20);
  for (int tries = 0; tries < 8; ++tries) {
    ULONG needed = 0;
    LONG status = query(16, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status == 0) {
      auto* table = reinterpret_cast<HandleTable*>(buffer.data());
      long n = 0;
      for (ULONG i = 0; i < table->count; ++i)
        if (table->entries[i].process == static_cast<USHORT>(pid)) ++n;
      return n;
    }
    buffer.resize(std::max<size_t>(buffer.size() * 2, needed + 4096));
  }
  return -1;
}

struct WindowCount {
  DWORD pid = 0;
  int windows = 0;
};

BOOL CALLBACK CountChild(HWND, LPARAM data) {
  ++reinterpret_cast<WindowCount*>(data)->windows;
  return TRUE;
}

BOOL CALLBACK CountTop(HWND window, LPARAM data) {
  auto* count = reinterpret_cast<WindowCount*>(data);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != count->pid) return TRUE;
  ++count->windows;
  EnumChildWindows(window, CountChild, data);
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: soak_probe.exe <program.exe>\n");
    return 2;
  }
  DWORD pid = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    // The browser process: the first one started (render processes are its children).
    if (_wcsicmp(entry.szExeFile, argv[1]) == 0 && (!pid || entry.th32ProcessID < pid)) {
      bool child = false;
      PROCESSENTRY32W parent{};
      parent.dwSize = sizeof parent;
      for (BOOL p = Process32FirstW(snapshot, &parent); p; p = Process32NextW(snapshot, &parent))
        if (parent.th32ProcessID == entry.th32ParentProcessID && _wcsicmp(parent.szExeFile, argv[1]) == 0) child = true;
      if (!child) pid = entry.th32ProcessID;
    }
  }
  CloseHandle(snapshot);
  if (!pid) {
    printf("{\"error\": \"no such process\"}\n");
    return 1;
  }
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (!process) {
    printf("{\"error\": \"cannot open process %lu\"}\n", pid);
    return 1;
  }
  PROCESS_MEMORY_COUNTERS_EX memory{};
  memory.cb = sizeof memory;
  GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory);
  DWORD handles = 0;
  GetProcessHandleCount(process, &handles);
  DWORD gdi = GetGuiResources(process, GR_GDIOBJECTS), user = GetGuiResources(process, GR_USEROBJECTS);
  WindowCount windows;
  windows.pid = pid;
  EnumWindows(CountTop, reinterpret_cast<LPARAM>(&windows));
  printf("{\"pid\": %lu, \"private_bytes\": %llu, \"pagefile\": %llu, \"working_set\": %llu, \"handles\": %lu, "
         "\"handle_table\": %ld, \"gdi\": %lu, \"user\": %lu, \"windows\": %d}\n",
         pid, static_cast<unsigned long long>(memory.PrivateUsage),
         static_cast<unsigned long long>(memory.PagefileUsage), static_cast<unsigned long long>(memory.WorkingSetSize),
         handles, HandlesOf(pid), gdi, user, windows.windows);
  CloseHandle(process);
  return 0;
}
