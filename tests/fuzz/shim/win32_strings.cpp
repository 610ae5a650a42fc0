// The shim's string helpers (windows.h here).
#include "windows.h"

#include <climits>
#include <cstring>
#include <cwctype>
#include <string>

namespace {

// Decodes UTF-8 into UTF-16. A byte that does not start a complete, shortest-form sequence for a
// non-surrogate code point up to U+10FFFF yields one U+FFFD, and decoding resumes at the very next
// byte.
std::u16string FromUtf8(const unsigned char* p, size_t n) {
  std::u16string out;
  for (size_t i = 0; i < n;) {
    unsigned char c = p[i];
    uint32_t code = 0xFFFD;
    // The sequence length comes from the lead byte: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx
    // gives 3, 11110xxx gives 4. Stray continuation bytes and 0xF8 or above give 0, which counts
    // as invalid.
    size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    bool ok = length && i + length <= n;
    if (ok) {
      // The mask keeps the lead byte's payload bits; for length 3 it is 0xFF >> 4 = 0x0F.
      code = length == 1 ? c : c & (0xFF >> (length + 1));
      for (size_t k = 1; k < length; ++k) {
        if ((p[i + k] & 0xC0) != 0x80) ok = false;
        code = code << 6 | (p[i + k] & 0x3F);
      }
      // Each length's smallest legal code rejects overlong forms; C0 80 decodes to 0, which is
      // below 0x80, so it becomes U+FFFD.
      static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
      if (ok && (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) ok = false;
    }
    if (!ok) {
      out += char16_t(0xFFFD);
      ++i;
      continue;
    }
    // Code points above the BMP become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, which
    // gives D83D then DE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out += char16_t(0xD800 + (code >> 10));
      out += char16_t(0xDC00 + (code & 0x3FF));
    } else {
      out += char16_t(code);
    }
    i += length;
  }
  return out;
}

// Reads each wchar_t as a 16-bit unit. A high surrogate directly followed by a low one combines
// into one code point; any other lone surrogate becomes U+FFFD.
std::string ToUtf8(const wchar_t* p, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    uint32_t code = static_cast<uint16_t>(p[i]);
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < n && static_cast<uint16_t>(p[i + 1]) >= 0xDC00 &&
        static_cast<uint16_t>(p[i + 1]) <= 0xDFFF) {
      // The ++i consumes the low surrogate, so the loop's own ++i moves past the pair.
      code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<uint16_t>(p[++i]) - 0xDC00);
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      out += char(code);
    } else if (code < 0x800) {
      out += char(0xC0 | code >> 6);
      out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += char(0xE0 | code >> 12);
      out += char(0x80 | (code >> 6 & 0x3F));
      out += char(0x80 | (code & 0x3F));
    } else {
      out += char(0xF0 | code >> 18);
      out += char(0x80 | (code >> 12 & 0x3F));
      out += char(0x80 | (code >> 6 & 0x3F));
      out += char(0x80 | (code & 0x3F));
    }
  }
  return out;
}

// Only the ASCII range is folded to lower case; every other unit compares as it is.
wchar_t Lower(wchar_t c) { return static_cast<wchar_t>(c < 0x80 ? towlower(c) : c); }

}  // namespace

int MultiByteToWideChar(UINT code_page, DWORD, const char* text, int size, wchar_t* out, int room) {
  // A negative size means the text is terminated, and the terminator is converted and counted too.
  size_t n = size < 0 ? strlen(text) + 1 : static_cast<size_t>(size);
  std::u16string wide;
  if (code_page == CP_UTF8) {
    wide = FromUtf8(reinterpret_cast<const unsigned char*>(text), n);
  } else {
    for (size_t i = 0; i < n; ++i) wide += char16_t(static_cast<unsigned char>(text[i]));
  }
  // A room of 0 asks only for the needed count; a room too small returns 0 and writes nothing.
  if (!room) return static_cast<int>(wide.size());
  if (wide.size() > static_cast<size_t>(room)) return 0;
  for (size_t i = 0; i < wide.size(); ++i) out[i] = wide[i];
  return static_cast<int>(wide.size());
}

int WideCharToMultiByte(UINT code_page, DWORD, const wchar_t* text, int size, char* out, int room, const char*,
                        BOOL*) {
  size_t n = size < 0 ? wcslen(text) + 1 : static_cast<size_t>(size);
  std::string narrow;
  if (code_page == CP_UTF8) {
    narrow = ToUtf8(text, n);
  } else {
    // Units below 0x100 map to the same byte and others become '?'; the default-character
    // arguments are ignored.
    for (size_t i = 0; i < n; ++i) narrow += text[i] < 0x100 ? char(text[i]) : '?';
  }
  if (!room) return static_cast<int>(narrow.size());
  if (narrow.size() > static_cast<size_t>(room)) return 0;
  narrow.copy(out, narrow.size());
  return static_cast<int>(narrow.size());
}

DWORD CharLowerBuffW(wchar_t* text, DWORD size) {
  for (DWORD i = 0; i < size; ++i) text[i] = Lower(text[i]);
  return size;
}

int _wcsnicmp(const wchar_t* a, const wchar_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    wchar_t x = Lower(a[i]), y = Lower(b[i]);
    if (x != y) return x < y ? -1 : 1;
    // Equal terminators end the comparison early.
    if (!x) return 0;
  }
  return 0;
}

// SIZE_MAX lets only a difference or a shared terminator end the comparison.
int _wcsicmp(const wchar_t* a, const wchar_t* b) { return _wcsnicmp(a, b, SIZE_MAX); }

int _wtoi(const wchar_t* text) {
  // As the C runtime's: white space, a sign, digits; out of range saturates.
  long long v = wcstoll(text, nullptr, 10);
  // wcstoll's result is clamped into int range, so overflow saturates.
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// Both always fail: no module path, and no copy.
DWORD GetModuleFileNameW(HMODULE, wchar_t*, DWORD) { return 0; }
BOOL CopyFileW(const wchar_t*, const wchar_t*, BOOL) { return FALSE; }
