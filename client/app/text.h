// Text conversions: UTF-16 at Win32 calls, UTF-8 inside the bridge and logs,
// the user's code page where narrow Windows interfaces need it.
// Free functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace text {

std::string WideToUtf8(std::wstring_view wide);
std::wstring Utf8ToWide(std::string_view utf8);

// Conversion through the C run-time in the user's default locale; the
// caller's locale is restored afterwards.
std::string WideToLocal(std::wstring_view wide);
std::wstring LocalToWide(std::string_view narrow);

}  // namespace text
