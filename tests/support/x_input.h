// Real keyboard and mouse input for GUI tests: xdotool on the X display that
// Wine draws on, so that events come the way a user's would (global hot
// keys only see these). Any thread; waits until xdotool has ended.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace testing_support {

namespace x_input_detail {

inline std::string ReadAll(const std::wstring& path) {
  std::string text;
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return text;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
  CloseHandle(file);
  return text;
}

}  // namespace x_input_detail

// Runs "xdotool <commands>" (for example L"key ctrl+alt+a" or L"mousemove 10
// 10 click 1") and waits up to timeout_ms for its end; true when it ran and
// succeeded, with its standard output in output when asked. Wine gives no
// usable handle of a Unix process, so the shell that runs it leaves marker
// files that are waited for instead.
inline bool XdoTool(const std::wstring& commands, std::string* output = nullptr, DWORD timeout_ms = 15000) {
  static LONG counter = 0;
  std::wstring name = L"talvo-xdo-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                      std::to_wstring(InterlockedIncrement(&counter));
  std::wstring unix_base = L"/tmp/" + name, base = L"Z:\\tmp\\" + name;
  std::wstring line = L"/bin/sh -c \"/usr/bin/xdotool " + commands + L" > " + unix_base + L".out 2>/dev/null; echo $? > " +
                      unix_base + L".part; mv " + unix_base + L".part " + unix_base + L".status\"";
  STARTUPINFOW si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  if (pi.hProcess) CloseHandle(pi.hProcess);
  if (pi.hThread) CloseHandle(pi.hThread);
  ULONGLONG end = GetTickCount64() + timeout_ms;
  const std::wstring status_file = base + L".status", output_file = base + L".out";
  while (GetFileAttributesW(status_file.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (GetTickCount64() > end) return false;
    Sleep(20);
  }
  std::string status = x_input_detail::ReadAll(status_file);
  if (output) *output = x_input_detail::ReadAll(output_file);
  DeleteFileW(status_file.c_str());
  DeleteFileW(output_file.c_str());
  return status.compare(0, 2, "0\n") == 0;
}

// The title of the X window with the keyboard focus ("" when none): keys
// from XdoTool go there. Wine gives a newly shown window the X focus a
// moment after Windows already calls it active.
inline std::string XFocusName() {
  std::string name;
  if (!XdoTool(L"getwindowfocus getwindowname", &name)) return std::string();
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name;
}

// Waits until the X focus is on the window titled name (UTF-8).
inline bool WaitForXFocus(const std::string& name, DWORD timeout_ms = 15000,
                          const std::function<void()>& between = nullptr) {
  ULONGLONG end = GetTickCount64() + timeout_ms;
  while (XFocusName() != name) {
    if (GetTickCount64() > end) return false;
    if (between) between();
  }
  return true;
}

}  // namespace testing_support
