// Decoding and drawing pictures at any zoom.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

#include "picture_surface.h"
#include "test_support.h"

namespace pictra {
namespace {

// A 32-bit device context of the given size filled with one colour.
class Target {
 public:
  // A negative height makes the DIB top-down, so row y starts at bits_[y * width_]; 32 bits per
  // pixel means rows have no padding, which At relies on.
  Target(int w, int h, COLORREF fill) : width_(w) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    // The previous object is kept so that the destructor can select it back, because a bitmap
    // still selected into a DC cannot be deleted.
    old_ = SelectObject(dc_, bitmap_);
    RECT all = {0, 0, w, h};
    HBRUSH brush = CreateSolidBrush(fill);
    FillRect(dc_, &all, brush);
    DeleteObject(brush);
  }
  ~Target() {
    // Deselecting comes first, then the bitmap and finally the DC are freed.
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  // 0xRRGGBB of a pixel.
  DWORD At(int x, int y) const {
    // GDI may batch drawing calls; flushing ensures that earlier drawing into the DC has reached
    // the bits before they are read.
    GdiFlush();
    // A 32-bit DIB pixel read as a DWORD is 0xXXRRGGBB with blue in the low byte, so masking gives
    // 0xRRGGBB and not a COLORREF, which is 0x00BBGGRR.
    return bits_[y * width_ + x] & 0xFFFFFF;
  }

 private:
  int width_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
  DWORD* bits_ = nullptr;
};

class PictureSurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void TearDown() override { CoUninitialize(); }
  test::TempFolder folder_;
};

// Left half red, right half blue.
Gdiplus::ARGB Halves(int x, int) { return x < 400 ? 0xFFFF0000 : 0xFF0000FF; }

// Each dest width over 800 gives the zoom: in the 200 % case dest spans 1600 from -600, so view x
// 100 maps to picture x (100 + 600) / 2 = 350 (red) and x 300 to 450 (blue).
TEST_F(PictureSurfaceTest, DrawsAtEveryScaleOnlyInsideTheVisiblePart) {
  std::wstring path = folder_.Write(L"halves.png", test::MakePicture(800, 600, L"image/png", Halves));
  auto surface = PictureSurface::Load(path);
  ASSERT_TRUE(surface);
  EXPECT_EQ(surface->width(), 800);
  EXPECT_EQ(surface->height(), 600);

  // A 400×300 view; the points are in view coordinates.
  struct Case {
    RECT dest;
    POINT red, blue;
  } cases[] = {
      {{10, 10, 210, 160}, {20, 80}, {200, 80}},         // 25 %: from a reduced copy
      {{0, 0, 400, 300}, {100, 150}, {300, 150}},        // 50 %
      {{0, 0, 560, 420}, {100, 150}, {300, 150}},        // 70 %: full size, partly outside
      {{-600, -300, 1000, 900}, {100, 50}, {300, 50}},   // 200 %, panned
      {{-6300, -100, 6500, 9500}, {90, 10}, {110, 10}},  // 1600 %
  };
  // Each case draws into a fresh green target, so any pixel that Draw leaves alone is still green
  // afterwards.
  for (const Case& c : cases) {
    Target target(400, 300, RGB(0, 255, 0));
    const RECT visible = {0, 0, 400, 300};
    surface->Draw(target.dc(), c.dest, visible);
    EXPECT_EQ(target.At(c.red.x, c.red.y), 0xFF0000u) << c.dest.left;
    EXPECT_EQ(target.At(c.blue.x, c.blue.y), 0x0000FFu) << c.dest.left;
    // Outside the picture the target is untouched.
    if (c.dest.right < 400) {
      // Only the 25 % case ends inside the view: x 211 lies one past dest.right = 210.
      EXPECT_EQ(target.At(c.dest.right + 1, 100), 0x00FF00u) << c.dest.left;
    }
  }
}

// A 4×4 picture drawn at 40×40 makes each source pixel 10×10: view x 2 comes from transparent
// column 0 and x 37 from opaque red column 3.
TEST_F(PictureSurfaceTest, TransparentPixelsShowWhatIsBehind) {
  std::wstring path = folder_.Write(
      L"alpha.png", test::MakePicture(4, 4, L"image/png", [](int x, int) { return x < 2 ? 0x00000000u : 0xFFFF0000u; }));
  auto surface = PictureSurface::Load(path);
  ASSERT_TRUE(surface);
  Target target(40, 40, RGB(0, 255, 0));
  RECT dest = {0, 0, 40, 40}, visible = {0, 0, 40, 40};
  surface->Draw(target.dc(), dest, visible);
  EXPECT_EQ(target.At(2, 20), 0x00FF00u);
  EXPECT_EQ(target.At(37, 20), 0xFF0000u);
}

TEST_F(PictureSurfaceTest, FilesThatAreNoPicturesAreRefused) {
  EXPECT_FALSE(PictureSurface::Load(folder_.Write(L"text.jpg", "just some text")));
  EXPECT_FALSE(PictureSurface::Load(folder_ / L"missing.png"));
  std::string jpeg = test::MakePicture(64, 64, L"image/jpeg");
  // Twenty bytes of a JPEG hold its start but none of its scan data, so Load has to refuse the
  // truncated file even though it begins like a JPEG.
  EXPECT_FALSE(PictureSurface::Load(folder_.Write(L"cut.jpg", jpeg.substr(0, 20))));
  auto ok = PictureSurface::Load(folder_.Write(L"ok.jpg", jpeg));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->width(), 64);
}

TEST_F(PictureSurfaceTest, ReducedCopyKeepsEveryRowInPlace) {
  // Grey rows from black to white: each drawn row shows which picture rows
  // it came from, in both halves of a reduced copy that two threads build.
  const int width = 1000, height = 1500;
  std::wstring path = folder_.Write(L"ramp.jpg", test::MakePicture(width, height, L"image/jpeg", [](int, int y) {
    const Gdiplus::ARGB g = static_cast<Gdiplus::ARGB>(y * 255 / 1499);
    return 0xFF000000u | (g << 16) | (g << 8) | g;
  }));
  auto surface = PictureSurface::Load(path);
  ASSERT_TRUE(surface);
  Target target(400, 600, RGB(0, 255, 0));
  const RECT dest = {0, 0, 400, 600}, visible = {0, 0, 400, 600};  // 40 %
  surface->Draw(target.dc(), dest, visible);
  // Rows 298 to 301 straddle the middle of the 600-row output; y 300 maps to picture row 300.5 /
  // 0.4 - 0.5 = 750.75, expecting grey 750.75 × 255 / 1499 + 0.5, which truncates to 128.
  for (int y : {2, 150, 298, 299, 300, 301, 450, 597}) {
    // Clamping matches edge rows that sample before row 0 or after the last picture row.
    const double row = std::clamp((y + 0.5) / 0.4 - 0.5, 0.0, height - 1.0);
    const int expected = static_cast<int>(row * 255 / 1499 + 0.5);
    for (int x : {5, 200, 395}) {
      const int red = static_cast<int>(target.At(x, y) >> 16);
      EXPECT_NEAR(red, expected, 5) << x << "," << y;
    }
  }
}

// A white picture with one black column at x = 1201: one decoded pixel wide
// at full size, washed out in any reduced decode.
Gdiplus::ARGB Line(int x, int) { return x == 1201 ? 0xFF000000u : 0xFFFFFFFFu; }

TEST_F(PictureSurfaceTest, AFittedJpegShowsReducedFirstAndFullDetailOnceDecoded) {
  std::wstring path = folder_.Write(L"line.jpg", test::MakePicture(2400, 1600, L"image/jpeg", Line));
  // A message-only window receives the readiness message without ever being shown.
  HWND notify = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  PictureSurface::LoadHint hint;
  hint.view = SIZE{600, 400};  // fitted at 25 %: a decode reduced by 4 is enough
  hint.fit = true;
  hint.notify = notify;
  hint.message = WM_APP + 7;
  auto surface = PictureSurface::Load(path, hint);
  ASSERT_TRUE(surface);
  EXPECT_EQ(surface->width(), 2400);
  EXPECT_EQ(surface->height(), 1600);

  // Only the reduced decode is there until a drawing takes the full size in.
  EXPECT_FALSE(surface->has_full_size());
  Target fitted(600, 400, RGB(0, 255, 0));
  surface->Draw(fitted.dc(), RECT{0, 0, 600, 400}, RECT{0, 0, 600, 400});
  EXPECT_EQ(fitted.At(10, 10), 0xFFFFFFu);
  EXPECT_EQ(fitted.At(590, 390), 0xFFFFFFu);

  // The window is told when the full size is ready; at 100 % the line is
  // then black, where the reduced decode could only show it washed out.
  MSG msg;
  const DWORD start = GetTickCount();
  // The filter on window and message leaves other messages queued; the loop gives up after 20
  // seconds.
  while (!PeekMessageW(&msg, notify, WM_APP + 7, WM_APP + 7, PM_REMOVE)) {
    ASSERT_LT(GetTickCount() - start, 20000u) << "the full size was never reported";
    Sleep(20);
  }
  Target actual(200, 200, RGB(0, 255, 0));
  // dest spans 2400×1600, exactly 100 %, offset by -1100, so view x 101 shows picture column 1201,
  // the black line, and x 90 shows white column 1190.
  surface->Draw(actual.dc(), RECT{-1100, -700, 1300, 900}, RECT{0, 0, 200, 200});
  EXPECT_TRUE(surface->has_full_size());
  // The low byte is blue; below 70 means dark, which a washed-out reduced line would not reach.
  EXPECT_LT(actual.At(101, 100) & 0xFF, 70u);
  EXPECT_EQ(actual.At(90, 100), 0xFFFFFFu);
  DestroyWindow(notify);
}

TEST_F(PictureSurfaceTest, JpegDecoderAndSystemCodecAgree) {
  std::wstring path = folder_.Write(L"halves.jpg", test::MakePicture(800, 600, L"image/jpeg", Halves));
  auto turbo = PictureSurface::Load(path);
  auto system = PictureSurface::LoadWithSystemCodec(path);
  ASSERT_TRUE(turbo && system);
  EXPECT_TRUE(turbo->has_full_size());
  // Both decoders are compared at 100 % and at 25 %, with the probe points taken relative to each
  // dest.
  for (const RECT& dest : {RECT{0, 0, 800, 600}, RECT{0, 0, 200, 150}}) {
    Target a(800, 600, RGB(0, 255, 0)), b(800, 600, RGB(0, 255, 0));
    turbo->Draw(a.dc(), dest, RECT{0, 0, 800, 600});
    system->Draw(b.dc(), dest, RECT{0, 0, 800, 600});
    for (POINT p : {POINT{10, 10}, POINT{dest.right / 4, dest.bottom / 2}, POINT{dest.right * 3 / 4, dest.bottom / 2},
                    POINT{dest.right - 5, dest.bottom - 5}}) {
      // Shifts 0, 8 and 16 compare blue, green and red separately, each within 6 levels.
      for (int shift : {0, 8, 16}) {
        EXPECT_NEAR(static_cast<int>((a.At(p.x, p.y) >> shift) & 0xFF), static_cast<int>((b.At(p.x, p.y) >> shift) & 0xFF),
                    6)
            << p.x << "," << p.y;
      }
    }
  }
}

TEST_F(PictureSurfaceTest, HeaderSizeIsReadWithoutDecoding) {
  const std::string jpeg = test::MakePicture(321, 123, L"image/jpeg");
  struct Case {
    const wchar_t* name;
    std::string bytes;
    bool known;
    SIZE size;
  } cases[] = {
      {L"a.jpg", jpeg, true, {321, 123}},
      {L"b.png", test::MakePicture(77, 450, L"image/png"), true, {77, 450}},
      {L"c.bmp", test::MakePicture(20, 10, L"image/bmp"), false, {}},
      {L"d.jpg", "just some text", false, {}},
      {L"e.jpg", jpeg.substr(0, 20), false, {}},
      {L"f.jpg", "", false, {}},
  };
  for (const Case& c : cases) {
    SIZE size = {};
    EXPECT_EQ(PictureSurface::PeekSize(folder_.Write(c.name, c.bytes), &size), c.known) << c.name;
    if (c.known) {
      EXPECT_EQ(size.cx, c.size.cx) << c.name;
      EXPECT_EQ(size.cy, c.size.cy) << c.name;
    }
  }
  SIZE size;
  // size stays uninitialized here because a missing file must return false before any use of it.
  EXPECT_FALSE(PictureSurface::PeekSize(folder_ / L"missing.jpg", &size));
}

}  // namespace
}  // namespace pictra
