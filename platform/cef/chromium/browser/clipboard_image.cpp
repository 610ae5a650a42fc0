/*
 * Takes the picture on the clipboard, redraws it through GDI and turns it into a PNG, and builds
 * the page script that hands that PNG to a page as a paste. ClipboardPng checks that the block's
 * header, colour table and rows all fit before it draws, then passes the 32-bit pixels to
 * EncodePng. EncodePng writes the IHDR, IDAT and IEND chunks with Chunk and Put32.
 * ImagePasteScript puts the PNG into its script only through Base64. ClipboardPng opens and closes
 * the clipboard itself on every path.
 */
#include "chromium/browser/clipboard_image.h"

#include <zlib.h>

#include <cstring>

namespace chromium {
namespace {

// Writes big-endian, as PNG needs for sizes, lengths and CRCs: 13 becomes the bytes 00 00 00 0D.
void Put32(std::string* out, uint32_t value) {
  const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                         static_cast<char>(value)};
  out->append(bytes, 4);
}

// The length counts only the data, while the CRC covers the type and the data but not the length.
// That is why start is taken after Put32. The type must have exactly four bytes.
void Chunk(std::string* out, const char type[4], const std::string& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out->size();
  out->append(type, 4);
  out->append(data);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out->data() + start), static_cast<uInt>(out->size() - start));
  Put32(out, static_cast<uint32_t>(crc));
}

// Standard alphabet with '=' padding. For the two bytes 0x61 0x62, n is 0x616200, whose six-bit
// groups 24, 22, 8 give "YWI", followed by "=".
std::string Base64(const std::string& bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Takes only whole three-byte groups; one or two leftover bytes are handled below.
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t n = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                 static_cast<uint8_t>(bytes[i + 2]);
    text += digits[n >> 18];
    text += digits[(n >> 12) & 63];
    text += digits[(n >> 6) & 63];
    text += digits[n & 63];
  }
  if (i < bytes.size()) {
    uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    text += digits[n >> 18];
    text += digits[(n >> 12) & 63];
    // With a single leftover byte, the third character is '=' as well.
    text += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

// Bytes of the colour table that follows a DIB's header.
size_t ColourTableBytes(const BITMAPINFOHEADER& h) {
  size_t entries = h.biClrUsed;
  // No count given for a depth of 8 bits or less means a full palette: 8 bits gives 256 entries of
  // 4 bytes, 1024 in all.
  if (entries == 0 && h.biBitCount <= 8) entries = size_t{1} << h.biBitCount;
  size_t bytes = entries * sizeof(RGBQUAD);
  // Three colour masks follow a plain header for bit fields.
  if (h.biCompression == BI_BITFIELDS && h.biSize == sizeof(BITMAPINFOHEADER)) bytes += 3 * sizeof(DWORD);
  return bytes;
}

}  // namespace

// Keeps bits 16-23, 8-15 and 0-7 of each pixel as R, G, B and drops the top byte. Each row starts
// with filter byte 0, so a width of 3 makes rows of 10 bytes. Returns empty on a non-positive
// size, null pixels or a failed compression.
std::string EncodePng(int width, int height, const uint32_t* pixels) {
  if (width <= 0 || height <= 0 || !pixels) return std::string();
  // Rows of filter byte 0 and RGB.
  const size_t row = 1 + static_cast<size_t>(width) * 3;
  std::string raw(row * height, '\0');
  for (int y = 0; y < height; ++y) {
    char* out = &raw[row * y + 1];
    const uint32_t* in = pixels + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      *out++ = static_cast<char>(in[x] >> 16);
      *out++ = static_cast<char>(in[x] >> 8);
      *out++ = static_cast<char>(in[x]);
    }
  }
  // compressBound gives the worst case; the buffer is cut to the real size afterwards.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  // Fast over small: a screenshot is mostly flat areas anyway.
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), Z_BEST_SPEED) != Z_OK) {
    return std::string();
  }
  packed.resize(packed_size);

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  Put32(&header, static_cast<uint32_t>(width));
  Put32(&header, static_cast<uint32_t>(height));
  header += '\x08';  // bit depth
  header += '\x02';  // RGB
  // Compression, filter and interlace methods are all zero.
  header.append(3, '\0');  // deflate, adaptive filtering, no interlace
  Chunk(&png, "IHDR", header);
  Chunk(&png, "IDAT", packed);
  Chunk(&png, "IEND", std::string());
  return png;
}

std::string ClipboardPng(HWND owner) {
  if (!IsClipboardFormatAvailable(CF_DIB) || !OpenClipboard(owner)) return std::string();
  std::string png;
  HANDLE data = GetClipboardData(CF_DIB);
  const auto* info = data ? static_cast<const BITMAPINFO*>(GlobalLock(data)) : nullptr;
  const size_t size = data ? GlobalSize(data) : 0;
  // Checks that the header lies inside the block before any of its fields are read.
  if (info && size >= sizeof(BITMAPINFOHEADER) && info->bmiHeader.biSize >= sizeof(BITMAPINFOHEADER) &&
      info->bmiHeader.biSize <= size) {
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // A negative biHeight marks rows stored top-down; only its magnitude counts here.
    const int width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // Rows are padded to 4 bytes: width 3 at 24 bits gives (72+31)/32*4 = 12.
    const size_t stride = ((static_cast<size_t>(width) * h.biBitCount + 31) / 32) * 4;
    const size_t offset = h.biSize + ColourTableBytes(h);
    // Only uncompressed layouts have rows of this fixed stride.
    const bool whole = h.biCompression == BI_RGB || h.biCompression == BI_BITFIELDS;
    // Only a picture whose rows all lie inside the block is read.
    if (width > 0 && height > 0 && width <= 32768 && height <= 32768 && whole && offset <= size &&
        stride * height <= size - offset) {
      // The system draws any depth into a top-down 32-bit picture.
      BITMAPINFO out = {};
      out.bmiHeader.biSize = sizeof out.bmiHeader;
      out.bmiHeader.biWidth = width;
      // A negative height asks for top-down rows, the order EncodePng reads.
      out.bmiHeader.biHeight = -height;
      out.bmiHeader.biPlanes = 1;
      out.bmiHeader.biBitCount = 32;
      out.bmiHeader.biCompression = BI_RGB;
      void* bits = nullptr;
      HDC dc = CreateCompatibleDC(nullptr);
      HBITMAP bitmap = CreateDIBSection(dc, &out, DIB_RGB_COLORS, &bits, nullptr, 0);
      if (dc && bitmap) {
        HGDIOBJ old = SelectObject(dc, bitmap);
        // The pixels start after the header and colour table. info supplies the palette. A result
        // of 0 lines means the copy failed.
        if (StretchDIBits(dc, 0, 0, width, height, 0, 0, width, height,
                          reinterpret_cast<const BYTE*>(info) + offset, info, DIB_RGB_COLORS, SRCCOPY) > 0) {
          // Makes GDI finish writing into bits before they are read.
          GdiFlush();
          png = EncodePng(width, height, static_cast<const uint32_t*>(bits));
        }
        // The old object goes back in before the bitmap is deleted.
        SelectObject(dc, old);
      }
      if (bitmap) DeleteObject(bitmap);
      if (dc) DeleteDC(dc);
    }
  }
  if (info) GlobalUnlock(data);
  CloseClipboard();
  return png;
}

// The script follows the focus into same-origin frames and builds the File in that frame's window.
// It fires a cancelable paste event. When no handler cancels it and the target is editable, it
// inserts the same base64 data as an image.
std::string ImagePasteScript(const std::string& png) {
  // The picture is only ever base64 text inside the literal.
  return "(function(){var data='" + Base64(png) +
         "';var bin=atob(data),bytes=new Uint8Array(bin.length);"
         "for(var i=0;i<bin.length;++i)bytes[i]=bin.charCodeAt(i);"
         "var doc=document,target=doc.activeElement;"
         // Into the same-origin frame that holds the focus.
         "while(target&&(target.tagName==='IFRAME'||target.tagName==='FRAME')){"
         "var inner=null;try{inner=target.contentDocument;}catch(e){}"
         "if(!inner||!inner.activeElement)break;doc=inner;target=inner.activeElement;}"
         "if(!target)target=doc.body||doc.documentElement;"
         "var view=doc.defaultView||window;"
         "var file=new view.File([bytes],'image.png',{type:'image/png'});"
         "var transfer=new view.DataTransfer();transfer.items.add(file);"
         "var event=new view.ClipboardEvent('paste',"
         "{clipboardData:transfer,bubbles:true,cancelable:true,composed:true});"
         "if(target.dispatchEvent(event)&&target.isContentEditable)"
         "doc.execCommand('insertImage',false,'data:image/png;base64,'+data);"
         "})()";
}

}  // namespace chromium
