/*
 * Tries clipboard formats in a fixed order and keeps the first that yields a path: the rich-edit
 * format through PathFromRichEdit, then the HTML fragment through HtmlFragmentToText, then a GDI
 * bitmap, then a checked DIB. Both bitmap routes end in SaveBitmapAsJpeg, which encodes into
 * memory and names the file by the MD5 of the encoded bytes. OLE is set up for the length of one
 * read. CR and LF are stripped from whatever path comes out.
 */
#include "clipboard_reader.h"

#include <objidl.h>
#include <gdiplus.h>
#include <ole2.h>

#include <cstdlib>
#include <memory>

#include "dib_check.h"
#include "util.h"

namespace pictra {

const wchar_t kRichEditFormat[] = L"QQ_Unicode_RichEdit_Format";

namespace {

bool ContainsNoCase(const std::wstring& text, const std::wstring& what) {
  // Both sides are lowered, so "<IMG" matches "<img".
  return ToLower(text).find(ToLower(what)) != std::wstring::npos;
}

bool ClipboardHas(IDataObject* data, CLIPFORMAT format, DWORD tymed) {
  FORMATETC fmt = {format, nullptr, DVASPECT_CONTENT, -1, tymed};
  // Only S_OK counts; S_FALSE and any error mean the format is absent.
  return data->QueryGetData(&fmt) == S_OK;
}

// The bytes of a global-memory clipboard format, up to the first zero byte.
bool ClipboardBytes(IDataObject* data, UINT format, std::string* bytes) {
  FORMATETC fmt = {static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium = {};
  if (FAILED(data->GetData(&fmt, &medium))) return false;
  bool ok = false;
  if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal) {
    const char* p = static_cast<const char*>(GlobalLock(medium.hGlobal));
    if (p) {
      size_t size = GlobalSize(medium.hGlobal);
      size_t length = 0;
      while (length < size && p[length]) ++length;
      bytes->assign(p, length);
      GlobalUnlock(medium.hGlobal);
      ok = true;
    }
  }
  ReleaseStgMedium(&medium);
  return ok;
}

std::wstring BitmapFromDib(IDataObject* data, const std::wstring& folder) {
  FORMATETC fmt = {CF_DIB, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium = {};
  if (FAILED(data->GetData(&fmt, &medium))) return std::wstring();
  std::wstring result;
  if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal) {
    auto* info = static_cast<BITMAPINFO*>(GlobalLock(medium.hGlobal));
    // Another program wrote the block: the system reads the pixels only when
    // the header's picture lies inside it.
    std::optional<size_t> offset =
        info ? DibPixelOffset(reinterpret_cast<const unsigned char*>(info), GlobalSize(medium.hGlobal)) : std::nullopt;
    if (offset) {
      const BITMAPINFOHEADER& header = info->bmiHeader;
      {
        HDC screen = GetDC(nullptr);
        // The pixels are read from *offset past the start of the block, where DibPixelOffset puts
        // them after the header.
        HBITMAP bitmap = CreateDIBitmap(screen, &header, CBM_INIT, reinterpret_cast<const BYTE*>(info) + *offset,
                                        info, DIB_RGB_COLORS);
        ReleaseDC(nullptr, screen);
        if (bitmap) {
          result = SaveBitmapAsJpeg(bitmap, folder);
          DeleteObject(bitmap);
        }
      }
    }
    // The block is unlocked only when the lock succeeded.
    if (info) GlobalUnlock(medium.hGlobal);
  }
  ReleaseStgMedium(&medium);
  return result;
}

}  // namespace

std::wstring SaveBitmapAsJpeg(HBITMAP bitmap, const std::wstring& folder) {
  CLSID jpeg;
  if (!EncoderForMime(L"image/jpeg", &jpeg)) return std::wstring();
  std::unique_ptr<Gdiplus::Bitmap> image(Gdiplus::Bitmap::FromHBITMAP(bitmap, nullptr));
  if (!image || image->GetLastStatus() != Gdiplus::Ok) return std::wstring();
  IStream* stream = nullptr;
  // TRUE makes the stream free its memory on Release.
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return std::wstring();
  std::string bytes;
  if (image->Save(stream, &jpeg, nullptr) == Gdiplus::Ok) {
    STATSTG stat = {};
    LARGE_INTEGER zero = {};
    // Save leaves the position at the end, so it is moved back to the start before reading the
    // size Stat reports.
    if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) && SUCCEEDED(stream->Seek(zero, STREAM_SEEK_SET, nullptr))) {
      bytes.resize(static_cast<size_t>(stat.cbSize.QuadPart));
      ULONG read = 0;
      stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
      bytes.resize(read);
    }
  }
  stream->Release();
  std::string digest = Md5Hex(bytes);
  // Empty bytes mean encoding or reading failed.
  if (bytes.empty() || digest.empty()) return std::wstring();
  // The name is the digest of exactly these bytes, so they are written as is.
  std::wstring path = folder + Utf8ToWide(digest) + L".jpg";
  if (!WriteWholeFile(path, bytes)) return std::wstring();
  return path;
}

std::wstring ReadClipboardImage(const std::wstring& folder) {
  // S_FALSE (already set up on this thread) also succeeds, so the paired OleUninitialize keeps the
  // count balanced; a failure skips it.
  HRESULT ole = OleInitialize(nullptr);
  std::wstring result;
  IDataObject* data = nullptr;
  if (SUCCEEDED(OleGetClipboard(&data)) && data) {
    std::string bytes;
    if (ClipboardBytes(data, RegisterClipboardFormatW(kRichEditFormat), &bytes)) {
      result = PathFromRichEdit(bytes, folder);
    }
    if (result.empty() && ClipboardBytes(data, RegisterClipboardFormatW(L"HTML Format"), &bytes)) {
      std::wstring fragment;
      if (HtmlFormatFragment(bytes, &fragment)) {
        bool has_text = ClipboardHas(data, CF_UNICODETEXT, TYMED_HGLOBAL) || ClipboardHas(data, CF_TEXT, TYMED_HGLOBAL);
        // When the clipboard also holds text, the HTML is used only if it contains an img tag;
        // otherwise a text-only copy falls through to the bitmap formats.
        if (!has_text || ContainsNoCase(fragment, L"<img")) result = HtmlFragmentToText(fragment);
      }
    }
    if (result.empty()) {
      FORMATETC fmt = {CF_BITMAP, nullptr, DVASPECT_CONTENT, -1, TYMED_GDI};
      STGMEDIUM medium = {};
      if (SUCCEEDED(data->GetData(&fmt, &medium))) {
        if (medium.tymed == TYMED_GDI && medium.hBitmap) result = SaveBitmapAsJpeg(medium.hBitmap, folder);
        ReleaseStgMedium(&medium);
      }
    }
    // The DIB is tried last and only when every earlier format gave nothing.
    if (result.empty()) result = BitmapFromDib(data, folder);
    data->Release();
  }
  if (SUCCEEDED(ole)) OleUninitialize();

  // For example, a path ending in "\r\n" comes back without those two characters.
  std::wstring clean;
  for (wchar_t c : result) {
    if (c != L'\r' && c != L'\n') clean += c;
  }
  return clean;
}

}  // namespace pictra
