// The UTF-16 string structure and its C++ wrapper.
#include "include/internal/cef_string.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

// Installed as dtor only for text copied with new[] in cef_string_utf16_set, so the delete[]
// matches that allocation.
void FreeOwned(char16* str) { delete[] str; }

}  // namespace

extern "C" int cef_string_utf16_set(const char16* src, size_t src_len, cef_string_utf16_t* output, int copy) {
  if (!output) return 0;
  // A null or empty source leaves output cleared and still counts as success; only a null output
  // returns 0.
  if (!src || src_len == 0) {
    cef_string_utf16_clear(output);
    return 1;
  }
  // Without copy, output borrows src: dtor stays null, so clearing never frees it and src must
  // outlive output.
  char16* text = const_cast<char16*>(src);
  if (copy) {
    // Copy before clearing: src may be output's own text.
    text = new char16[src_len + 1];
    std::memcpy(text, src, src_len * sizeof(char16));
    text[src_len] = 0;
  }
  cef_string_utf16_clear(output);
  output->str = text;
  output->length = src_len;
  output->dtor = copy ? FreeOwned : nullptr;
  return 1;
}

extern "C" void cef_string_utf16_clear(cef_string_utf16_t* str) {
  if (!str) return;
  if (str->dtor && str->str) str->dtor(str->str);
  str->str = nullptr;
  str->length = 0;
  str->dtor = nullptr;
}

extern "C" int cef_string_utf16_cmp(const cef_string_utf16_t* a, const cef_string_utf16_t* b) {
  // A null string compares as empty. Example: "ab" against "abc" matches on both shared units,
  // then the shorter length gives -1.
  size_t la = a ? a->length : 0, lb = b ? b->length : 0;
  size_t n = la < lb ? la : lb;
  for (size_t i = 0; i < n; ++i) {
    // Compare as unsigned code units: the order of the UTF-16 text.
    unsigned ca = static_cast<unsigned short>(a->str[i]), cb = static_cast<unsigned short>(b->str[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return la == lb ? 0 : (la < lb ? -1 : 1);
}

CefString::CefString(const wchar_t* src, size_t length, bool copy) : string_(nullptr), owner_(false) {
  if (copy) {
    FromWString(src, length);
  } else {
    // The borrowed text is never freed by this object; ClearAndFree deletes only the structure
    // allocated here.
    AllocIfNeeded();
    cef_string_utf16_set(src, length, string_, 0);
  }
}

void CefString::AllocIfNeeded() {
  if (!string_) {
    string_ = new cef_string_t{nullptr, 0, nullptr};
    owner_ = true;
  }
}

// Without ownership only the pointer is dropped; the structure and its text stay with their owner.
void CefString::ClearAndFree() {
  if (owner_ && string_) {
    cef_string_utf16_clear(string_);
    delete string_;
  }
  string_ = nullptr;
  owner_ = false;
}

void CefString::clear() {
  // Keeps the structure allocated, only emptying it.
  if (string_) cef_string_utf16_clear(string_);
}

int CefString::compare(const CefString& str) const { return cef_string_utf16_cmp(string_, str.string_); }

std::wstring CefString::ToWString() const { return std::wstring(c_str(), length()); }

std::string CefString::ToString() const {
  if (empty()) return std::string();
  // The first call only measures the UTF-8 size in bytes; the second fills a buffer of exactly
  // that size.
  int n = WideCharToMultiByte(CP_UTF8, 0, c_str(), static_cast<int>(length()), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, c_str(), static_cast<int>(length()), out.data(), n, nullptr, nullptr);
  return out;
}

bool CefString::FromWString(const wchar_t* str, size_t length) {
  // With nothing to store and no structure yet, it stays unallocated rather than making an empty
  // one.
  if (!string_ && length == 0) return true;
  AllocIfNeeded();
  // The source may be this string's own text: copy before clearing.
  return cef_string_utf16_set(str, length, string_, 1) != 0;
}

bool CefString::FromString(const std::string& str) {
  if (str.empty()) {
    clear();
    return true;
  }
  int n = MultiByteToWideChar(CP_UTF8, 0, str.data(), static_cast<int>(str.size()), nullptr, 0);
  std::wstring wide(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, str.data(), static_cast<int>(str.size()), wide.data(), n);
  return FromWString(wide);
}

bool CefString::FromASCII(const char* str) {
  std::wstring wide;
  for (; str && *str; ++str) {
    // Stops at the first byte above 0x7F and returns false with the string unchanged, since
    // FromWString is never reached.
    if (static_cast<unsigned char>(*str) > 0x7F) return false;
    wide.push_back(static_cast<wchar_t>(*str));
  }
  return FromWString(wide);
}

void CefString::Attach(struct_type* str, bool owner) {
  // Releases what was held before, freeing it if owned.
  ClearAndFree();
  string_ = str;
  owner_ = owner;
}

CefString::struct_type* CefString::Detach() {
  struct_type* str = string_;
  // After this the object frees nothing; the caller takes over the structure.
  string_ = nullptr;
  owner_ = false;
  return str;
}
