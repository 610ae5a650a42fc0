/*
 * Wraps the Windows profile-string functions. Read returns the stored value or the default, cut to
 * buffer - 1 characters. Write first creates a missing file, together with its folder.
 */
#include "app/ini.h"

#include <windows.h>

#include <vector>

#include "app/paths.h"

namespace ini {

std::wstring Read(const std::wstring& file, const wchar_t* section, const wchar_t* key, const wchar_t* def,
                  size_t buffer) {
  std::vector<wchar_t> value(buffer, L'\0');
  DWORD n = GetPrivateProfileStringW(section, key, def, value.data(), static_cast<DWORD>(buffer), file.c_str());
  // n counts the characters copied without the terminating zero, so the string holds exactly the
  // value.
  return std::wstring(value.data(), n);
}

bool Write(const std::wstring& file, const wchar_t* section, const wchar_t* key, const std::wstring& value) {
  if (!paths::FileExists(file)) {
    size_t slash = file.find_last_of(L'\\');
    if (slash != std::wstring::npos) paths::CreateFolder(file.substr(0, slash));
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      // A UTF-16 little-endian byte order mark at the start makes WritePrivateProfileStringW keep
      // the file in Unicode instead of the ANSI code page.
      const unsigned char bom[] = {0xFF, 0xFE};
      DWORD written = 0;
      WriteFile(h, bom, sizeof bom, &written, nullptr);
      CloseHandle(h);
    }
  }
  return WritePrivateProfileStringW(section, key, value.c_str(), file.c_str()) != FALSE;
}

}  // namespace ini
