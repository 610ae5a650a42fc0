/*
 * Converts UTF-16 text to and from UTF-8 through the Win32 code-page functions, and to and from
 * the user's narrow code page through wcstombs and mbstowcs. For the narrow pair, a UserLocale
 * guard switches LC_CTYPE to the user's default locale for the call and restores it afterwards.
 * The guard holds a shared mutex the whole time, so narrow conversions on different threads never
 * see each other's locale. Every function returns an empty string for empty input, and the narrow
 * pair also return an empty string for text they cannot convert.
 */
#include "app/text.h"

#include <windows.h>

#include <clocale>
#include <cstdlib>
#include <mutex>

namespace text {
namespace {

// setlocale is process-wide: conversions that switch it must not interleave.
std::mutex locale_lock;

// lock_ is declared before saved_, so it is destroyed last: the destructor's restore of the locale
// still runs under the mutex.
class UserLocale {
 public:
  UserLocale() : lock_(locale_lock) {
    // The name is copied because the pointer setlocale returns may be overwritten by the next
    // setlocale call. It stays "C" if the query yields null.
    if (const char* current = setlocale(LC_CTYPE, nullptr)) saved_ = current;
    setlocale(LC_CTYPE, "");
  }
  ~UserLocale() { setlocale(LC_CTYPE, saved_.c_str()); }

 private:
  std::lock_guard<std::mutex> lock_;
  std::string saved_ = "C";
};

}  // namespace

std::string WideToUtf8(std::wstring_view wide) {
  // Empty input returns early because a zero length makes WideCharToMultiByte fail and return 0.
  if (wide.empty()) return {};
  // The first call only measures and the second fills. The explicit length means no terminator is
  // counted or written.
  int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr,
                      nullptr);
  return out;
}

std::wstring Utf8ToWide(std::string_view utf8) {
  if (utf8.empty()) return {};
  int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
  return out;
}

std::string WideToLocal(std::wstring_view wide) {
  std::wstring source(wide);  // the C run-time wants a terminated text
  UserLocale locale;
  // With a null destination, wcstombs returns the byte count without the terminator, or -1 at the
  // first character the locale cannot represent.
  size_t size = wcstombs(nullptr, source.c_str(), 0);
  if (size == static_cast<size_t>(-1)) return {};
  std::string out(size, '\0');
  wcstombs(out.data(), source.c_str(), size);
  return out;
}

std::wstring LocalToWide(std::string_view narrow) {
  std::string source(narrow);
  UserLocale locale;
  size_t size = mbstowcs(nullptr, source.c_str(), 0);
  if (size == static_cast<size_t>(-1)) return {};
  std::wstring out(size, L'\0');
  mbstowcs(out.data(), source.c_str(), size);
  return out;
}

}  // namespace text
