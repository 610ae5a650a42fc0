// Processes in tests: the test program's own folder, and a child process that
// the test starts and that is ended by its handle if the test leaves it
// running. Owned by the test that starts it.
#pragma once

#include <windows.h>

#include <string>

namespace testing_support {

// Folder of the test program, ending in a backslash.
inline std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p = path;
  return p.substr(0, p.rfind(L'\\') + 1);
}

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() {
    if (!info_.hProcess) return;
    if (WaitForSingleObject(info_.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(info_.hProcess, 1);
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Runs exe with the command line "exe" arguments; false when it cannot start.
  bool Start(const std::wstring& exe, const std::wstring& arguments) {
    std::wstring line = L"\"" + exe + L"\" " + arguments;
    STARTUPINFOW si = {sizeof si};
    return CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &info_) != 0;
  }

  DWORD id() const { return info_.dwProcessId; }

  // Waits up to timeout_ms for the end; true with its exit code once ended.
  bool Wait(DWORD timeout_ms, DWORD* exit_code) {
    if (!info_.hProcess || WaitForSingleObject(info_.hProcess, timeout_ms) != WAIT_OBJECT_0) return false;
    GetExitCodeProcess(info_.hProcess, exit_code);
    return true;
  }

 private:
  PROCESS_INFORMATION info_ = {};
};

}  // namespace testing_support
