// Payload records that travel with a window message. The sender hands the
// record over with PostOwned or SendOwned; the receiving window procedure
// takes it back with TakeOwned, and the unique_ptr frees it. Nobody deletes a
// wParam or lParam by hand. Any thread may send or post.
//
// A sent record that the receiver does not take (a window that ignores the
// number, or no window at all) is freed by SendOwned when the call returns.
// A posted record belongs to the queue: a window that receives a posted
// number it does not want must still TakeOwned it. A post that fails frees
// the record at once.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace owned {
namespace detail {
// Records handed out by SendOwned and not yet taken; process-wide.
void Lend(const void* record);
bool Claim(const void* record);  // true when the record was lent and is now taken
}  // namespace detail

// Payload in wParam.
template <class T>
bool PostOwned(HWND window, UINT message, std::unique_ptr<T> record, LPARAM lparam = 0) {
  if (!PostMessageW(window, message, reinterpret_cast<WPARAM>(record.get()), lparam)) return false;
  record.release();
  return true;
}

template <class T>
LRESULT SendOwned(HWND window, UINT message, std::unique_ptr<T> record, LPARAM lparam = 0) {
  T* raw = record.release();
  detail::Lend(raw);
  LRESULT result = SendMessageW(window, message, reinterpret_cast<WPARAM>(raw), lparam);
  if (detail::Claim(raw)) delete raw;  // the receiver did not take it
  return result;
}

// Payload in lParam.
template <class T>
bool PostOwned(HWND window, UINT message, WPARAM wparam, std::unique_ptr<T> record) {
  if (!PostMessageW(window, message, wparam, reinterpret_cast<LPARAM>(record.get()))) return false;
  record.release();
  return true;
}

template <class T>
LRESULT SendOwned(HWND window, UINT message, WPARAM wparam, std::unique_ptr<T> record) {
  T* raw = record.release();
  detail::Lend(raw);
  LRESULT result = SendMessageW(window, message, wparam, reinterpret_cast<LPARAM>(raw));
  if (detail::Claim(raw)) delete raw;
  return result;
}

// The receiver's side: ownership of the record passes to the caller. Use the
// parameter that carries the record (wParam or lParam) and its record type.
template <class T>
std::unique_ptr<T> TakeOwned(WPARAM value) {
  T* record = reinterpret_cast<T*>(value);
  if (record) detail::Claim(record);
  return std::unique_ptr<T>(record);
}

template <class T>
std::unique_ptr<T> TakeOwned(LPARAM value) {
  return TakeOwned<T>(static_cast<WPARAM>(value));
}

}  // namespace owned

using owned::PostOwned;
using owned::SendOwned;
using owned::TakeOwned;

// Text payloads: a zero-terminated text that fits a fixed capacity (in
// characters, or bytes for the narrow one, terminator included). The sender
// cuts the text to capacity - 1; receivers may rely on that limit.
struct TextBuffer {
  std::wstring text;
  static std::unique_ptr<TextBuffer> Make(std::wstring value, size_t capacity) {
    if (capacity > 0 && value.size() > capacity - 1) value.resize(capacity - 1);
    return std::unique_ptr<TextBuffer>(new TextBuffer{std::move(value)});
  }
};

struct NarrowTextBuffer {
  std::string text;  // UTF-8
  // Cuts at a character boundary so the text stays valid UTF-8.
  static std::unique_ptr<NarrowTextBuffer> Make(std::string value, size_t capacity) {
    if (capacity > 0 && value.size() > capacity - 1) {
      size_t end = capacity - 1;
      while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
      value.resize(end);
    }
    return std::unique_ptr<NarrowTextBuffer>(new NarrowTextBuffer{std::move(value)});
  }
};
