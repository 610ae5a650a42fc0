// Framework text: UTF-16 strings, as a C structure (cef_string_t, used in the
// settings records) and as the C++ wrapper CefString. Any thread; a CefString
// either owns its structure or refers to one that its creator keeps alive.
#pragma once

#include <cstddef>
#include <string>

#ifdef __cplusplus
extern "C" {
#endif

// On Windows the framework's 16-bit character is wchar_t.
typedef wchar_t char16;

typedef struct _cef_string_utf16_t {
  char16* str;
  size_t length;
  void (*dtor)(char16* str);  // frees str; null when str is not owned
} cef_string_utf16_t;

typedef cef_string_utf16_t cef_string_t;

// Sets output to src (copy != 0: output gets its own copy). Returns 1 on success.
int cef_string_utf16_set(const char16* src, size_t src_len, cef_string_utf16_t* output, int copy);
// Frees the text of str (through its dtor) and leaves it empty.
void cef_string_utf16_clear(cef_string_utf16_t* str);
int cef_string_utf16_cmp(const cef_string_utf16_t* str1, const cef_string_utf16_t* str2);

#define cef_string_set cef_string_utf16_set
#define cef_string_clear cef_string_utf16_clear
#define cef_string_cmp cef_string_utf16_cmp

#ifdef __cplusplus
}
#endif

class CefString {
 public:
  typedef cef_string_t struct_type;

  CefString() : string_(nullptr), owner_(false) {}
  CefString(const CefString& str) : string_(nullptr), owner_(false) { FromWString(str.c_str(), str.length()); }
  CefString(CefString&& str) noexcept : string_(str.string_), owner_(str.owner_) {
    str.string_ = nullptr;
    str.owner_ = false;
  }
  // UTF-8 input.
  CefString(const std::string& src) : string_(nullptr), owner_(false) { FromString(src); }
  CefString(const char* src) : string_(nullptr), owner_(false) {
    if (src) FromString(std::string(src));
  }
  CefString(const std::wstring& src) : string_(nullptr), owner_(false) { FromWString(src); }
  CefString(const wchar_t* src) : string_(nullptr), owner_(false) {
    if (src) FromWString(std::wstring(src));
  }
  CefString(const wchar_t* src, size_t length, bool copy = true);
  // Copies the text of an existing structure.
  CefString(const struct_type* src) : string_(nullptr), owner_(false) {
    if (src && src->str) FromWString(src->str, src->length);
  }
  // Refers to an existing structure without owning it: writes go into it.
  // The structure must outlive this object. CefString(&settings.locale) = ...
  CefString(struct_type* src) : string_(src), owner_(false) {}
  ~CefString() { ClearAndFree(); }

  CefString& operator=(const CefString& str) {
    if (this != &str) FromWString(str.c_str(), str.length());
    return *this;
  }
  CefString& operator=(const std::string& str) {
    FromString(str);
    return *this;
  }
  CefString& operator=(const char* str) {
    FromString(str ? std::string(str) : std::string());
    return *this;
  }
  CefString& operator=(const std::wstring& str) {
    FromWString(str);
    return *this;
  }
  CefString& operator=(const wchar_t* str) {
    FromWString(str ? std::wstring(str) : std::wstring());
    return *this;
  }

  const char16* c_str() const { return (string_ && string_->str) ? string_->str : L""; }
  size_t length() const { return string_ ? string_->length : 0; }
  size_t size() const { return length(); }
  bool empty() const { return length() == 0; }
  int compare(const CefString& str) const;
  void clear();

  // Converting reads.
  std::string ToString() const;   // UTF-8
  std::wstring ToWString() const;
  operator std::string() const { return ToString(); }
  operator std::wstring() const { return ToWString(); }

  // Converting writes. Return false when the text cannot be converted.
  bool FromString(const std::string& str);  // UTF-8
  bool FromWString(const std::wstring& str) { return FromWString(str.c_str(), str.length()); }
  bool FromWString(const wchar_t* str, size_t length);
  bool FromASCII(const char* str);

  const struct_type* GetStruct() const { return string_; }
  struct_type* GetWritableStruct() {
    AllocIfNeeded();
    return string_;
  }
  // Makes this object refer to (owner false) or take over (owner true) str.
  void Attach(struct_type* str, bool owner);
  // Hands the structure to the caller, who frees it with cef_string_clear and delete.
  struct_type* Detach();

  bool operator<(const CefString& str) const { return compare(str) < 0; }
  bool operator<=(const CefString& str) const { return compare(str) <= 0; }
  bool operator>(const CefString& str) const { return compare(str) > 0; }
  bool operator>=(const CefString& str) const { return compare(str) >= 0; }
  bool operator==(const CefString& str) const { return compare(str) == 0; }
  bool operator!=(const CefString& str) const { return compare(str) != 0; }

 private:
  void AllocIfNeeded();
  void ClearAndFree();

  struct_type* string_;
  bool owner_;
};
