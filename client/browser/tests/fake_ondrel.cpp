// Stands in for the viewer launcher in tests. "--stay": runs until it is
// ended. Otherwise writes its command line (UTF-8) to "launched.txt" beside
// itself and ends.
#include <windows.h>

#include <string>

int wmain() {
  std::wstring line = GetCommandLineW();
  if (line.find(L"--stay") != std::wstring::npos) {
    Sleep(INFINITE);
    return 0;
  }
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring out = path;
  out = out.substr(0, out.rfind(L'\\') + 1) + L"launched.txt";
  int size = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), bytes.data(), size, nullptr, nullptr);
  std::wstring temp = out + L".part";
  HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  MoveFileExW(temp.c_str(), out.c_str(), MOVEFILE_REPLACE_EXISTING);
  return 0;
}
