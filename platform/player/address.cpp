/*
 * Turns a path or address in the ANSI code page into what the player hands FFmpeg. The text is
 * converted to UTF-8 and its scheme read. A path without a scheme becomes a file: URL limited to
 * the file protocol, and an http or https address with a host part keeps its text and allows the
 * web protocols. Any other scheme, empty input or failed conversion yields nothing.
 */
#include "address.h"

#include <windows.h>

#include <cctype>
#include <cstring>

namespace ffplayer {

namespace {

// Both conversions run twice: the first pass asks for the length, which counts the terminator, so
// 1 or less means empty or failed. The final resize drops that terminator.
std::string AnsiToUtf8(const char* text) {
  const int wide_len = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (wide_len <= 1) return std::string();
  std::wstring wide(static_cast<size_t>(wide_len), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], wide_len);
  const int len = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (len <= 1) return std::string();
  std::string utf8(static_cast<size_t>(len), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &utf8[0], len, nullptr, nullptr);
  utf8.resize(static_cast<size_t>(len) - 1);
  return utf8;
}

// The scheme of "scheme:..." in lower case; empty for a path. One letter
// before the colon is a drive, not a scheme.
std::string SchemeOf(const std::string& text) {
  size_t i = 0;
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return std::string();
  while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' || text[i] == '-' ||
                             text[i] == '.')) {
    ++i;
  }
  // At least two characters are needed before the colon, so C:\a.mp4 stops at i=1 and is treated
  // as a path.
  if (i < 2 || i >= text.size() || text[i] != ':') return std::string();
  std::string scheme = text.substr(0, i);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme;
}

}  // namespace

std::optional<MediaAddress> ResolveAddress(const char* text) {
  if (!text || !*text) return std::nullopt;
  const std::string utf8 = AnsiToUtf8(text);
  if (utf8.empty()) return std::nullopt;
  const std::string scheme = SchemeOf(utf8);
  MediaAddress address;
  if (scheme.empty()) {
    // A plain path: the file protocol, whatever the name looks like.
    address.url = "file:" + utf8;
    address.protocols = "file";
    return address;
  }
  const size_t after = scheme.size() + 1;
  if ((scheme == "http" || scheme == "https") && utf8.compare(after, 2, "//") == 0 && utf8.size() > after + 2) {
    address.url = utf8;
    address.protocols = "http,https,tcp,tls";
    address.web = true;
    return address;
  }
  return std::nullopt;
}

}  // namespace ffplayer
