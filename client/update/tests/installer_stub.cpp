// Stands in for the installer "Update.exe" in tests: writes its command
// line and working folder, one per line in UTF-8, to "update-args.txt" in
// its working folder.
#include <windows.h>

#include <string>

namespace {

std::string Utf8(const std::wstring& wide) {
  int size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

int wmain() {
  wchar_t folder[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, folder);
  std::string record = Utf8(GetCommandLineW()) + "\n" + Utf8(folder) + "\n";
  HANDLE file = CreateFileW(L"update-args.txt.part", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
  CloseHandle(file);
  // Whole or not at all for the test that waits for it.
  MoveFileExW(L"update-args.txt.part", L"update-args.txt", MOVEFILE_REPLACE_EXISTING);
  return 0;
}
