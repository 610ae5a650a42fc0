// A look at XML text before TinyXML parses it: TinyXML recurses once per
// nested element, so text from another program or a server must be small and
// shallow enough. Header only; any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace bounded_xml {

inline constexpr unsigned kMaxDepth = 256;

// Sizes of the XML texts the programs accept.
inline constexpr size_t kServerFileBytes = 1u << 20;  // a file fetched from a server
inline constexpr size_t kLocalFileBytes = 8u << 20;   // a file of the client's own
inline constexpr size_t kClipboardBytes = 4u << 20;   // XML another program put on the clipboard

namespace detail {

inline bool IsDeclaration(std::string_view rest) {
  if (rest.size() < 5 || rest.substr(0, 2) != "<?") return false;
  for (size_t k = 2; k < 5; ++k) {
    if ((rest[k] | 0x20) != "xml"[k - 2]) return false;
  }
  return true;
}

// The end of <?xml name="value" ...?> whose values are plain words; npos for
// any other form.
inline size_t PlainDeclarationEnd(std::string_view text, size_t at) {
  auto word = [](char c) {
    return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
  };
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  size_t i = at + 5;
  for (;;) {
    while (i < text.size() && space(text[i])) ++i;
    if (text.substr(i, 2) == "?>") return i + 2;
    size_t name = i;
    while (i < text.size() && word(text[i])) ++i;
    if (i == name) return std::string_view::npos;
    while (i < text.size() && space(text[i])) ++i;
    if (i >= text.size() || text[i] != '=') return std::string_view::npos;
    ++i;
    while (i < text.size() && space(text[i])) ++i;
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return std::string_view::npos;
    char quote = text[i++];
    while (i < text.size() && word(text[i])) ++i;
    if (i >= text.size() || text[i] != quote) return std::string_view::npos;
    ++i;
  }
}

}  // namespace detail

// Whether text is at most max_bytes long, has no cut-off characters, and nests
// elements at most max_depth deep. The count follows TinyXML's reading (comments, CDATA and other markup
// skipped, quoted attribute values inside a tag skipped) and errs only
// towards counting too deep, never too shallow.
inline bool Fits(std::string_view text, size_t max_bytes, unsigned max_depth = kMaxDepth) {
  if (text.size() > max_bytes) return false;
  // TinyXML takes a byte from 0xC2 to 0xF4 as the start of a 2- to 4-byte
  // character and steps over that many bytes, a terminating zero included:
  // such a byte must be followed by as many bytes of a character's tail
  // (which are no zero, line break or markup).
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 1;
    if (length > text.size() - i) return false;
    for (size_t k = 1; k < length; ++k)
      if (static_cast<unsigned char>(text[i + k]) < 0x80) return false;
  }
  auto skip_past = [&](size_t from, std::string_view end) {
    size_t at = text.find(end, from);
    return at == std::string_view::npos ? text.size() : at + end.size();
  };
  unsigned depth = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '<') {
      ++i;
      continue;
    }
    std::string_view rest = text.substr(i);
    if (rest.substr(0, 4) == "<!--") {
      i = skip_past(i + 4, "-->");
    } else if (rest.substr(0, 9) == "<![CDATA[") {
      i = skip_past(i + 9, "]]>");
    } else if (rest.substr(0, 2) == "</") {
      if (depth) --depth;
      i = skip_past(i + 2, ">");
    } else if (detail::IsDeclaration(rest)) {
      // TinyXML reads a declaration's quoted values its own way, so only the
      // plain form at the very start is taken (quotes could hide markup).
      if (i != text.find_first_not_of(" \t\r\n\xEF\xBB\xBF")) return false;
      i = detail::PlainDeclarationEnd(text, i);
      if (i == std::string_view::npos) return false;
    } else if (rest.size() < 2 || rest[1] == '!' || rest[1] == '?' ||
               !(rest[1] == '_' || ((rest[1] | 0x20) >= 'a' && (rest[1] | 0x20) <= 'z') ||
                 static_cast<unsigned char>(rest[1]) >= 0x80)) {
      i = skip_past(i + 1, ">");  // markup TinyXML keeps as unknown, up to its '>'
    } else {
      if (++depth > max_depth) return false;
      // The start tag runs to the first '>' outside quotes; "/>" closes it.
      size_t j = i + 1;
      char quote = 0;
      for (; j < text.size(); ++j) {
        char c = text[j];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      if (j < text.size() && text[j - 1] == '/' && !quote) --depth;
      i = j + 1;
    }
  }
  return true;
}

}  // namespace bounded_xml
