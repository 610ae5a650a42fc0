// A picture on the Windows clipboard as the PNG file a page is given when it
// is pasted: bottom-up and top-down pictures of several depths come out
// with their exact pixels, and what is not a whole picture gives nothing.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "chromium/browser/clipboard_image.h"
#include "chromium/frame_decoder.h"

namespace {

// A packed DIB: header, colour table or masks, then rows of bits.
struct Dib {
  BITMAPINFOHEADER header = {sizeof(BITMAPINFOHEADER)};
  std::string extra;  // colour table or bit-field masks
  std::string rows;
  std::string Bytes() const {
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    return bytes + extra + rows;
  }
};

bool PutDib(const std::string& bytes) {
  if (!OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  bool ok = SetClipboardData(CF_DIB, block) != nullptr;
  if (!ok) GlobalFree(block);
  CloseClipboard();
  return ok;
}

// 3 x 2 pixels: red green blue / white black grey, as 0xRRGGBB.
const uint32_t kPicture[2][3] = {{0xFF0000, 0x00FF00, 0x0000FF}, {0xFFFFFF, 0x000000, 0x808080}};

void AddRow(Dib* dib, int y, int bits) {
  std::string row;
  for (int x = 0; x < 3; ++x) {
    uint32_t c = kPicture[y][x];
    if (bits == 24 || bits == 32) {
      row += static_cast<char>(c);
      row += static_cast<char>(c >> 8);
      row += static_cast<char>(c >> 16);
      if (bits == 32) row += '\0';
    } else {  // 8 bits: the index of the colour in the table
      row += static_cast<char>(y * 3 + x);
    }
  }
  while (row.size() % 4) row += '\0';
  dib->rows += row;
}

Dib Make(int bits, bool top_down, DWORD compression = BI_RGB) {
  Dib dib;
  dib.header.biWidth = 3;
  dib.header.biHeight = top_down ? -2 : 2;
  dib.header.biPlanes = 1;
  dib.header.biBitCount = static_cast<WORD>(bits);
  dib.header.biCompression = compression;
  if (compression == BI_BITFIELDS) {
    const DWORD masks[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    dib.extra.assign(reinterpret_cast<const char*>(masks), sizeof masks);
  }
  if (bits == 8) {
    dib.header.biClrUsed = 6;
    for (int i = 0; i < 6; ++i) {
      uint32_t c = kPicture[i / 3][i % 3];
      RGBQUAD q = {static_cast<BYTE>(c), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c >> 16), 0};
      dib.extra.append(reinterpret_cast<const char*>(&q), sizeof q);
    }
  }
  for (int i = 0; i < 2; ++i) AddRow(&dib, top_down ? i : 1 - i, bits);
  return dib;
}

TEST(ClipboardImageTest, PicturesOfEveryDepthBecomeTheirExactPng) {
  struct {
    const char* what;
    Dib dib;
  } cases[] = {
      {"24 bits, bottom-up", Make(24, false)},
      {"32 bits, top-down", Make(32, true)},
      {"32 bits with bit-field masks", Make(32, false, BI_BITFIELDS)},
      {"8 bits with a colour table", Make(8, false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(PutDib(c.dib.Bytes()));
    std::string png = chromium::ClipboardPng(nullptr);
    ASSERT_FALSE(png.empty());
    chromium::FrameDecoder decoder;
    chromium::Bitmap bitmap;
    ASSERT_TRUE(decoder.DecodePng(reinterpret_cast<const uint8_t*>(png.data()), png.size(), &bitmap));
    ASSERT_EQ(bitmap.width, 3);
    ASSERT_EQ(bitmap.height, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(bitmap.pixels[y * 3 + x] & 0xFFFFFF, kPicture[y][x]) << x << "," << y;
  }
}

TEST(ClipboardImageTest, WhatIsNoWholePictureGivesNothing) {
  Dib cut = Make(24, false);
  cut.rows.resize(cut.rows.size() - 1);  // one byte short
  Dib compressed = Make(8, false);
  compressed.header.biCompression = BI_RLE8;
  Dib wide = Make(24, false);
  wide.header.biWidth = 0x7FFFFFFF;
  for (const Dib* dib : {&cut, &compressed, &wide}) {
    ASSERT_TRUE(PutDib(dib->Bytes()));
    EXPECT_TRUE(chromium::ClipboardPng(nullptr).empty());
  }
  // Text only: no picture either.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();
  EXPECT_TRUE(chromium::ClipboardPng(nullptr).empty());
}

TEST(ClipboardImageTest, ThePasteScriptCarriesThePictureOnlyAsBase64) {
  // Bytes that would end a string literal or a script if copied raw.
  std::string png("'\"\\</script>\n\x89PNG", 17);
  std::string script = chromium::ImagePasteScript(png);
  size_t start = script.find("var data='") + 10;
  std::string data = script.substr(start, script.find('\'', start) - start);
  std::vector<uint8_t> decoded;
  ASSERT_TRUE(chromium::DecodeBase64(data, &decoded));
  EXPECT_EQ(std::string(decoded.begin(), decoded.end()), png);
  EXPECT_EQ(data.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
}

}  // namespace
