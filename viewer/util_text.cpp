// The viewer's text helpers (util.h): case and code-page conversions through
// Win32's string functions only, so that they also build natively for
// fuzzing.
#include <cwchar>

#include "util.h"

namespace pictra {

std::wstring ToLower(std::wstring text) {
  if (!text.empty()) CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
  size_t n = wcslen(prefix);
  return text.size() >= n && _wcsnicmp(text.c_str(), prefix, n) == 0;
}

namespace {
std::string WideTo(UINT code_page, const std::wstring& text) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string narrow(n, '\0');
  WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), narrow.data(), n,
                      nullptr, nullptr);
  return narrow;
}
}  // namespace

std::string WideToUtf8(const std::wstring& text) { return WideTo(CP_UTF8, text); }
std::string WideToAnsi(const std::wstring& text) { return WideTo(CP_ACP, text); }

}  // namespace pictra
