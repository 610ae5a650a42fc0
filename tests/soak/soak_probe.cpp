// Reads what Windows counts of a running program, for the soak
// (tests/soak/soak.py): soak_probe.exe <program name, e.g. talvo.exe>
// prints one line of JSON: the process id, its private bytes, handles, GDI
// and USER objects (as GetGuiResources counts them; Wine may answer 0) and
// the windows it owns (top-level and their children), or {"error": ...}.
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>

namespace {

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
  printf("{\"pid\": %lu, \"private_bytes\": %llu, \"working_set\": %llu, \"handles\": %lu, \"gdi\": %lu, "
         "\"user\": %lu, \"windows\": %d}\n",
         pid, static_cast<unsigned long long>(memory.PrivateUsage),
         static_cast<unsigned long long>(memory.WorkingSetSize), handles, gdi, user, windows.windows);
  CloseHandle(process);
  return 0;
}
