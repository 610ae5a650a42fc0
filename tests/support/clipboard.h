// The clipboard for tests: put a text there, read the text or the device-
// independent bitmap back. Any thread with a message queue.
#pragma once

#include <windows.h>

#include <string>

namespace testing_support {

inline bool PutClipboardText(const std::wstring& text) {
  if (!OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  memcpy(GlobalLock(block), text.c_str(), bytes);
  GlobalUnlock(block);
  bool ok = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
  if (!ok) GlobalFree(block);
  CloseClipboard();
  return ok;
}

inline std::wstring ClipboardText() {
  std::wstring text;
  if (!OpenClipboard(nullptr)) return text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    text = static_cast<const wchar_t*>(GlobalLock(data));
    GlobalUnlock(data);
  }
  CloseClipboard();
  return text;
}

// The clipboard's CF_DIB: its size and the colour at (x, y) counted from the
// top (24- and 32-bit bottom-up pictures).
struct ClipboardPicture {
  bool present = false;
  int width = 0, height = 0, bits = 0;
  std::string pixels;
  COLORREF At(int x, int y) const {
    const size_t stride = (static_cast<size_t>(width) * (bits / 8) + 3) & ~size_t{3};
    const BYTE* p = reinterpret_cast<const BYTE*>(pixels.data()) + stride * (height - 1 - y) +
                    static_cast<size_t>(x) * (bits / 8);
    return RGB(p[2], p[1], p[0]);
  }
};

inline ClipboardPicture ReadClipboardPicture() {
  ClipboardPicture picture;
  if (!OpenClipboard(nullptr)) return picture;
  if (HANDLE data = GetClipboardData(CF_DIB)) {
    auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(data));
    picture.present = true;
    picture.width = header->biWidth;
    picture.height = header->biHeight;
    picture.bits = header->biBitCount;
    picture.pixels.assign(reinterpret_cast<const char*>(header + 1), GlobalSize(data) - sizeof *header);
    GlobalUnlock(data);
  }
  CloseClipboard();
  return picture;
}

}  // namespace testing_support
