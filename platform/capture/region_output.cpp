/*
 * Sends a chosen Picture out in two ways. WriteJpeg converts the ANSI path to wide text, creates
 * any missing folders, starts GDI+ just for the call, wraps the pixels in a Bitmap and saves them
 * with the JPEG encoder at quality 90; when saving fails it deletes the file. PutOnClipboard
 * converts the pixels into a bottom-up 24-bit DIB in moveable global memory and hands that to the
 * clipboard under the given owner window.
 */
#include "capture/region_output.h"

#include <objidl.h>
#include <gdiplus.h>

#include <cstring>
#include <memory>
#include <vector>

namespace quolla {
namespace {

constexpr ULONG kJpegQuality = 90;

std::wstring FromAnsi(const std::string& text) {
  // The first call measures and the second fills; a failed measurement gives an empty string.
  int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(n, L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

// Creates the folder of file and every missing level above it.
void CreateFoldersOf(const std::wstring& file) {
  size_t end = file.find_last_of(L"\\/");
  // A file directly under a root, such as "\a.jpg", needs no folder.
  if (end == std::wstring::npos || end == 0) return;
  // Past a drive ("C:\") or a share ("\\server\share\"): those exist or not.
  size_t from = 0;
  // For "C:\a\b.jpg" the search starts at 3, finds the separator at 4, creates "C:\a" and stops
  // there, since that is the last separator.
  if (file.size() > 2 && file[1] == L':') from = 3;
  // For "\\srv\sh\d\f.jpg" the separators after "srv" and "sh" are skipped, so only "\\srv\sh\d"
  // is created.
  if (file.compare(0, 2, L"\\\\") == 0) {
    size_t share = file.find_first_of(L"\\/", 2);
    share = share == std::wstring::npos ? share : file.find_first_of(L"\\/", share + 1);
    if (share == std::wstring::npos) return;
    from = share + 1;
  }
  for (size_t at = file.find_first_of(L"\\/", from); at != std::wstring::npos && at <= end;
       at = file.find_first_of(L"\\/", at + 1)) {
    // Failures, including folders that already exist, are ignored; the save reports the outcome.
    CreateDirectoryW(file.substr(0, at).c_str(), nullptr);
  }
}

// GDI+ must already be started. The buffer holds the codec array followed by its strings, and the
// first encoder with the JPEG MIME type is taken.
bool JpegEncoder(CLSID* clsid) {
  UINT count = 0, bytes = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || bytes == 0) return false;
  std::vector<BYTE> buffer(bytes);
  auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (Gdiplus::GetImageEncoders(count, bytes, encoders) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < count; ++i) {
    if (wcscmp(encoders[i].MimeType, L"image/jpeg") == 0) {
      *clsid = encoders[i].Clsid;
      return true;
    }
  }
  return false;
}

}  // namespace

bool WriteJpeg(const std::string& ansi_path, const Picture& picture) {
  if (ansi_path.empty() || picture.pixels.empty()) return false;
  std::wstring path = FromAnsi(ansi_path);
  CreateFoldersOf(path);
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return false;
  bool written = false;
  {
    CLSID jpeg;
    // The pixels stay the caller's; the bitmap only reads them.
    Gdiplus::Bitmap bitmap(picture.width, picture.height, picture.width * 4, PixelFormat32bppRGB,
                           reinterpret_cast<BYTE*>(const_cast<uint32_t*>(picture.pixels.data())));
    if (bitmap.GetLastStatus() == Gdiplus::Ok && JpegEncoder(&jpeg)) {
      ULONG quality = kJpegQuality;
      Gdiplus::EncoderParameters parameters;
      parameters.Count = 1;
      parameters.Parameter[0].Guid = Gdiplus::EncoderQuality;
      parameters.Parameter[0].Type = Gdiplus::EncoderParameterValueTypeLong;
      parameters.Parameter[0].NumberOfValues = 1;
      parameters.Parameter[0].Value = &quality;
      written = bitmap.Save(path.c_str(), &jpeg, &parameters) == Gdiplus::Ok;
    }
  }
  Gdiplus::GdiplusShutdown(token);
  // Removes any partial file a failed save left behind.
  if (!written) DeleteFileW(path.c_str());
  return written;
}

bool PutOnClipboard(HWND owner, const Picture& picture) {
  if (picture.pixels.empty()) return false;
  const int w = picture.width, h = picture.height;
  // Rows are padded to whole 4-byte units: a width of 5 needs 15 bytes, which rounds up to 16.
  const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~static_cast<size_t>(3);
  const size_t size = sizeof(BITMAPINFOHEADER) + stride * h;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!block) return false;
  auto* bytes = static_cast<BYTE*>(GlobalLock(block));
  if (!bytes) {
    GlobalFree(block);
    return false;
  }
  BITMAPINFOHEADER header = {};
  header.biSize = sizeof header;
  header.biWidth = w;
  header.biHeight = h;  // bottom-up, as most readers expect
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(stride * h);
  memcpy(bytes, &header, sizeof header);
  for (int y = 0; y < h; ++y) {
    // A positive height means bottom-up storage, so DIB row y takes picture row h-1-y.
    const uint32_t* from = picture.pixels.data() + static_cast<size_t>(h - 1 - y) * w;
    BYTE* to = bytes + sizeof header + stride * y;
    for (int x = 0; x < w; ++x) {
      // The low three bytes of each BGRX pixel are stored in blue, green, red order; the top byte
      // is dropped.
      to[3 * x] = static_cast<BYTE>(from[x]);
      to[3 * x + 1] = static_cast<BYTE>(from[x] >> 8);
      to[3 * x + 2] = static_cast<BYTE>(from[x] >> 16);
    }
    memset(to + 3 * static_cast<size_t>(w), 0, stride - 3 * static_cast<size_t>(w));
  }
  GlobalUnlock(block);

  bool placed = false;
  // Another program may hold the clipboard for a moment.
  bool open = false;
  // Up to 10 attempts 20 ms apart, about 200 ms in all.
  for (int attempt = 0; attempt < 10 && !(open = OpenClipboard(owner) != FALSE); ++attempt) Sleep(20);
  if (open) {
    // Emptying the clipboard after opening it makes owner the clipboard's owner.
    EmptyClipboard();
    placed = SetClipboardData(CF_DIB, block) != nullptr;  // the clipboard owns the block now
    CloseClipboard();
  }
  // Freed only when the clipboard did not take the block.
  if (!placed) GlobalFree(block);
  return placed;
}

}  // namespace quolla
