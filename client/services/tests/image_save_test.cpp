// Image services: "copy image" from a loopback server to the clipboard as a
// bitmap on white, and a PNG data address saved through the save dialog
// (driven here like a user would: a file name typed, then Save).
#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include <curl/curl.h>

#include <atomic>
#include <thread>

#include "app/text.h"
#include "bridge/messages.h"
#include "services/image_save.h"
#include "save_dialog.h"
#include "support/loopback_http.h"
#include "support/pictures.h"
#include "support/temp_folder.h"

using testing_support::LoopbackHttp;
using testing_support::TempFolder;

namespace {

// A PNG of width × height in one colour (alpha included).
std::string Png(int width, int height, Gdiplus::Color color) {
  // GDI+ has to be running before a Gdiplus::Bitmap can be built, so every call makes sure of it
  // first; the colour arguments are (alpha, red, green, blue).
  testing_support::EnsureGdiplus();
  // A 32-bit ARGB bitmap keeps each pixel's alpha, so Color(0, 0, 0, 255) gives a fully
  // transparent picture; the "/clear.png" case depends on that.
  Gdiplus::Bitmap bitmap(width, height, PixelFormat32bppARGB);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) bitmap.SetPixel(x, y, color);
  }
  return testing_support::EncodePicture(bitmap, L"image/png");
}

// What the clipboard's CF_BITMAP held: its size and the colour of its middle pixel. present stays
// false when there was no bitmap or the clipboard could not be opened.
struct ClipboardPicture {
  bool present = false;
  int width = 0, height = 0;
  COLORREF centre = 0;
};

ClipboardPicture ReadClipboardPicture() {
  ClipboardPicture picture;
  // If the clipboard cannot be opened, the result is an empty picture with present false.
  if (!OpenClipboard(nullptr)) return picture;
  if (HBITMAP bitmap = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP))) {
    BITMAP info;
    GetObjectW(bitmap, sizeof info, &info);
    picture.present = true;
    picture.width = info.bmWidth;
    picture.height = info.bmHeight;
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = info.bmWidth;
    // A negative height asks GetDIBits for top-down rows, so row 0 in pixels is the top row. For
    // 7×5 the centre index is (5/2)*7 + 7/2 = 2*7 + 3 = 17.
    bi.bmiHeader.biHeight = -info.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    // One DWORD per pixel, because biBitCount is 32.
    std::vector<DWORD> pixels(static_cast<size_t>(info.bmWidth) * info.bmHeight);
    HDC dc = GetDC(nullptr);
    GetDIBits(dc, bitmap, 0, info.bmHeight, pixels.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    // A 32-bit DIB stores blue, green and red bytes, which read as 0x00RRGGBB in a DWORD. COLORREF
    // orders them the other way, so the next line repacks the bytes through RGB before the value
    // is compared with the expected colours.
    DWORD p = pixels[(info.bmHeight / 2) * info.bmWidth + info.bmWidth / 2];
    picture.centre = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }
  CloseClipboard();
  return picture;
}

// Leaves known text on the clipboard, so a test can tell whether a copy replaced it or left it
// alone.
void PutTextOnClipboard(const char* text) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  // strlen + 1 copies the terminating zero as well, which CF_TEXT needs. Once SetClipboardData
  // accepts the block, the system owns it, so it is not freed here.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, strlen(text) + 1);
  memcpy(GlobalLock(block), text, strlen(text) + 1);
  GlobalUnlock(block);
  SetClipboardData(CF_TEXT, block);
  CloseClipboard();
}

// Each test gets a fresh loopback server and an empty cache folder. curl's global init runs once
// for the suite, before any transfer.
class ImageCopyTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_ALL); }
  std::wstring CacheFile(const std::string& path) {
    // The file the service is expected to keep for a download: the bridge's download key for the
    // full URL, with ".dat" added, inside the cache folder.
    return cache_ / (text::Utf8ToWide(bridge::DownloadKey(server_.Url(path))) + L".dat");
  }
  LoopbackHttp server_;
  TempFolder cache_;
};

TEST_F(ImageCopyTest, APictureReachesTheClipboardInItsSizeAndIsFetchedOnce) {
  server_.Set("/red.png", LoopbackHttp::Body(Png(7, 5, Gdiplus::Color(255, 255, 0, 0)), "image/png"));
  server_.Set("/clear.png", LoopbackHttp::Body(Png(4, 3, Gdiplus::Color(0, 0, 0, 255)), "image/png"));
  const struct {
    const char* path;
    int width, height;
    COLORREF centre;
  } cases[] = {
      {"/red.png", 7, 5, RGB(255, 0, 0)},
      {"/red.png", 7, 5, RGB(255, 0, 0)},    // again: from the cache
      {"/clear.png", 4, 3, RGB(255, 255, 255)},  // transparent: on white
  };
  // The cases run in order against one server, so the second "/red.png" finds the file the first
  // one cached.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Reset for every case, so a picture left by the previous case cannot make this one pass.
    PutTextOnClipboard("before");
    ASSERT_TRUE(image_save::CopyToClipboard(server_.Url(c.path), cache_.path()));
    ClipboardPicture picture = ReadClipboardPicture();
    ASSERT_TRUE(picture.present);
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    EXPECT_EQ(picture.centre, c.centre);
    EXPECT_TRUE(testing_support::Exists(CacheFile(c.path)));
  }
  // Two of the three copies asked for "/red.png", but the server counted one request: the second
  // was served from the cache file.
  EXPECT_EQ(server_.Requests("/red.png"), 1);
}

// The 500 ms delay on the body keeps the first download in flight while the second copy starts.
// One request in total therefore means the two calls shared a single fetch.
TEST_F(ImageCopyTest, TwoCopiesAtOnceFetchOnce) {
  LoopbackHttp::Route slow = LoopbackHttp::Body(Png(9, 9, Gdiplus::Color(255, 0, 128, 0)), "image/png");
  slow.body_delay_ms = 500;
  server_.Set("/slow.png", slow);
  std::atomic<int> copied{0};
  std::thread a([&] { copied += image_save::CopyToClipboard(server_.Url("/slow.png"), cache_.path()); });
  std::thread b([&] { copied += image_save::CopyToClipboard(server_.Url("/slow.png"), cache_.path()); });
  a.join();
  b.join();
  // Each successful call adds 1 through the bool-to-int conversion, so 2 means both reported
  // success.
  EXPECT_EQ(copied, 2);
  EXPECT_EQ(server_.Requests("/slow.png"), 1);
  // Whichever thread finished last, the clipboard must hold the 9×9 picture.
  EXPECT_EQ(ReadClipboardPicture().width, 9);
}

TEST_F(ImageCopyTest, WhatIsNoPictureLeavesTheClipboardAlone) {
  server_.Set("/missing.png", LoopbackHttp::Status(404));
  server_.Set("/page.png", LoopbackHttp::Body("<html>login first</html>", "text/html"));
  for (const char* path : {"/missing.png", "/page.png"}) {
    SCOPED_TRACE(path);
    PutTextOnClipboard("before");
    EXPECT_FALSE(image_save::CopyToClipboard(server_.Url(path), cache_.path()));
    EXPECT_FALSE(ReadClipboardPicture().present);
    // The "before" text put there for this case is still on the clipboard, so the failed copy did
    // not empty it.
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT)) << "the clipboard keeps what it had";
  }
  EXPECT_FALSE(testing_support::Exists(CacheFile("/missing.png"))) << "a failed download leaves no .dat";
  EXPECT_FALSE(testing_support::Exists(CacheFile("/page.png"))) << "what is no picture is not kept";
  // The loop asked for "/missing.png" once, but the server counted three requests: the service
  // retries a 404 twice before giving up.
  EXPECT_EQ(server_.Requests("/missing.png"), 3) << "three attempts";
}

// ---- Data addresses ----

TEST(DataAddress, TheTextAfterTheCommaIsDecodedAsBase64) {
  // Line breaks inside the payload are skipped while decoding. Characters outside the base64
  // alphabet, and an address with no comma, both make the call fail.
  const struct {
    std::string address;
    bool ok;
    std::string bytes;
  } cases[] = {
      {"data:image/png;base64,iVBORw0KGgo=", true, std::string("\x89PNG\r\n\x1a\n", 8)},
      {"data:image/png;base64,iVBO\r\nRw0K\r\nGgo=", true, std::string("\x89PNG\r\n\x1a\n", 8)},
      {"data:image/png;base64,QUJD", true, "ABC"},
      {"data:image/png;base64,@@@@", false, ""},
      {"data:image/png;base64", false, ""},
  };
  // For the failing cases only the return value is checked; whatever is in bytes is not looked at.
  for (const auto& c : cases) {
    std::string bytes;
    EXPECT_EQ(image_save::DecodeDataAddress(c.address, &bytes), c.ok) << c.address;
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes) << c.address;
    }
  }
}

// The data address is built here from a freshly encoded PNG, so the saved file can be compared
// byte for byte with known input.
TEST(DataImageSave, TheChosenFileGetsExactlyTheDecodedBytes) {
  TempFolder folder;
  const std::string png = Png(3, 2, Gdiplus::Color(255, 10, 20, 30));
  // CryptBinaryToStringA is called twice. With a null buffer it reports the size needed, including
  // the terminating zero. The second call fills the string and sets size to the length without
  // that zero, which the resize then trims off.
  DWORD size = 0;
  CryptBinaryToStringA(reinterpret_cast<const BYTE*>(png.data()), static_cast<DWORD>(png.size()),
                       CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, nullptr, &size);
  std::string base64(size, '\0');
  CryptBinaryToStringA(reinterpret_cast<const BYTE*>(png.data()), static_cast<DWORD>(png.size()),
                       CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, base64.data(), &size);
  base64.resize(size);
  const std::string address = "data:image/png;base64," + base64;

  std::atomic<bool> saved{false};
  // SaveDataImage blocks inside the modal save dialog, so it runs on its own thread while this
  // thread answers the dialog.
  std::thread user([&] { saved = image_save::SaveDataImage(address); });
  ASSERT_TRUE(testing_support::AnswerSaveDialog(folder / L"x.png"));
  user.join();
  EXPECT_TRUE(saved);
  EXPECT_EQ(testing_support::ReadFileBytes(folder / L"x.png"), png);

  std::thread cancelling([&] { saved = image_save::SaveDataImage(address); });
  // An empty name presses Cancel, after which SaveDataImage must return false.
  ASSERT_TRUE(testing_support::AnswerSaveDialog(L""));
  cancelling.join();
  EXPECT_FALSE(saved) << "cancelled: nothing saved";
}

}  // namespace
