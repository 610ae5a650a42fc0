// Script text built from outside values. Every value that a page, the user or
// a server supplied enters a script only as a string literal made here, so
// that quotes, backslashes, line breaks, U+2028/U+2029 and "</script>" inside
// it cannot change what the script does. Free functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace script {

// A single-quoted script string literal (UTF-8) whose value is exactly the
// given text. Invalid UTF-8 bytes are kept as they are; the browser turns
// them into U+FFFD when it reads the script.
std::string Literal(std::string_view utf8);
std::string Literal(std::wstring_view wide);

}  // namespace script
