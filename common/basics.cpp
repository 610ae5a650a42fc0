/*
 * Converts UTF-8 to wide text, splits strings at a separator and finds a module's folder through
 * Windows API calls, with no shared state.
 */
#include "basics.h"

namespace basics {

std::wstring Utf8ToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  // The first call only measures; the second fills a string of exactly that length.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::vector<std::wstring> SplitAt(const std::wstring& text, wchar_t separator) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::wstring::npos ? std::wstring::npos : at - start));
    if (at == std::wstring::npos) return parts;
    start = at + 1;
  }
}

std::wstring ModuleFolder(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::wstring();
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    // A result equal to the buffer size means the path was cut, so the buffer doubles and the call
    // repeats.
    path.resize(path.size() * 2);
  }
  // Without a backslash rfind gives npos, and npos + 1 wraps to 0, so the result is empty.
  return path.substr(0, path.rfind(L'\\') + 1);
}

}  // namespace basics
