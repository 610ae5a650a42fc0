// Picture fixtures made with GDI+: starting GDI+ once for the program, the
// encoder of a MIME type, a bitmap encoded to bytes, and the screen saved for
// looking at the windows. Any thread.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cwchar>
#include <string>
#include <vector>

namespace testing_support {

// Starts GDI+ once for the program; it stays up until the program ends.
inline void EnsureGdiplus() {
  static ULONG_PTR token = [] {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR t = 0;
    Gdiplus::GdiplusStartup(&t, &input, nullptr);
    return t;
  }();
  (void)token;
}

// The encoder of mime ("image/png", "image/jpeg", "image/bmp", "image/gif").
inline bool EncoderClsid(const wchar_t* mime, CLSID* clsid) {
  UINT count = 0, size = 0;
  Gdiplus::GetImageEncodersSize(&count, &size);
  std::vector<BYTE> buffer(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  Gdiplus::GetImageEncoders(count, size, codecs);
  for (UINT i = 0; i < count; ++i) {
    if (wcscmp(codecs[i].MimeType, mime) == 0) {
      *clsid = codecs[i].Clsid;
      return true;
    }
  }
  return false;
}

// The bitmap as a file of type mime, in memory; empty without an encoder.
inline std::string EncodePicture(Gdiplus::Bitmap& bitmap, const wchar_t* mime) {
  CLSID clsid;
  if (!EncoderClsid(mime, &clsid)) return std::string();
  IStream* stream = nullptr;
  CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  bitmap.Save(stream, &clsid, nullptr);
  STATSTG stat = {};
  stream->Stat(&stat, STATFLAG_NONAME);
  std::string bytes(static_cast<size_t>(stat.cbSize.QuadPart), '\0');
  LARGE_INTEGER zero = {};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
  stream->Release();
  return bytes;
}

// Saves the whole screen as <folder>\<name>.png when the environment
// variable TALVO_SHOT_DIR names a folder (for looking at the windows; no test
// depends on it). True when a picture was saved.
inline bool SaveScreenWhenAsked(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  if (!GetEnvironmentVariableW(L"TALVO_SHOT_DIR", folder, MAX_PATH)) return false;
  EnsureGdiplus();
  int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, w, h, screen, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  bool saved = false;
  CLSID png;
  if (EncoderClsid(L"image/png", &png)) {
    Gdiplus::Bitmap image(bitmap, nullptr);
    saved = image.Save((std::wstring(folder) + L"\\" + name + L".png").c_str(), &png, nullptr) == Gdiplus::Ok;
  }
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return saved;
}

}  // namespace testing_support
