#include "app/script_text.h"

#include <cstdio>

#include "app/text.h"

namespace script {

std::string Literal(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 2);
  out.push_back('\'');
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    switch (c) {
      case '\'': out += "\\'"; continue;
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      // "<" and ">" as escapes keep "</script>" and "<!--" out of the text
      // when the script is ever embedded in markup.
      case '<': out += "\\x3C"; continue;
      case '>': out += "\\x3E"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      char escape[8];
      snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
      continue;
    }
    // U+2028 and U+2029 (E2 80 A8/A9) end a line inside older script
    // engines' string literals.
    if (c == 0xE2 && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(utf8[i + 2]) == 0xA8 || static_cast<unsigned char>(utf8[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(utf8[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    out.push_back(static_cast<char>(c));
  }
  out.push_back('\'');
  return out;
}

std::string Literal(std::wstring_view wide) { return Literal(text::WideToUtf8(wide)); }

}  // namespace script
