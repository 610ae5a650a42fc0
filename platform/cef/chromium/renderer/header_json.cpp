#include "chromium/renderer/header_json.h"

#include <cstdint>
#include <cstdio>

namespace chromium {

bool HeaderSafeJson(const std::string& json, std::string* out) {
  out->clear();
  out->reserve(json.size() + 16);
  char escape[13];
  for (size_t i = 0; i < json.size();) {
    uint8_t c = static_cast<uint8_t>(json[i]);
    // Printable ASCII passes through unchanged, one byte at a time.
    if (c >= 0x20 && c < 0x7F) {
      out->push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    uint32_t code;
    size_t length;
    // Control bytes and DEL are one byte each. The lead byte's top bits give the sequence length
    // and its low bits start the code point; continuation bytes and bytes from 0xF8 up cannot
    // lead.
    if (c < 0x80) code = c, length = 1;
    else if ((c & 0xE0) == 0xC0) code = c & 0x1F, length = 2;
    else if ((c & 0xF0) == 0xE0) code = c & 0x0F, length = 3;
    else if ((c & 0xF8) == 0xF0) code = c & 0x07, length = 4;
    else return false;
    if (i + length > json.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      uint8_t next = static_cast<uint8_t>(json[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Indexed by length: a sequence must encode at least this much. C0 80 decodes to 0, below
    // 0x80, and is refused.
    static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    if (code >= 0x10000) {
      code -= 0x10000;
      snprintf(escape, sizeof escape, "\\u%04x\\u%04x", 0xD800 + (code >> 10), 0xDC00 + (code & 0x3FF));
    } else {
      snprintf(escape, sizeof escape, "\\u%04x", code);
    }
    out->append(escape);
    i += length;
  }
  return true;
}

}  // namespace chromium
