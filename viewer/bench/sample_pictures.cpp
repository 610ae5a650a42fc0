/*
 * Draws the benchmark's sample pictures with GDI+ and saves them through the encoder found for a
 * MIME type. Both picture makers start GDI+ before building a bitmap. The landscape is written
 * only when its file is missing, so later runs reuse it; the swatch is rewritten on every call.
 */
#include "sample_pictures.h"

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cmath>
#include <vector>

#include "support/pictures.h"

namespace pictra_bench {

using testing_support::EncoderClsid;
using testing_support::EnsureGdiplus;

std::wstring WorkFolder() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // GetTempPathW returns a path ending in a backslash, so the result ends in one too.
  std::wstring folder = std::wstring(temp) + L"pictra-bench\\";
  // A failure here, such as the folder already existing from an earlier run, is ignored and the
  // folder is used as it is.
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

bool MakeLandscape(const std::wstring& path, int width, int height) {
  // Any existing file counts as done, whatever its size; changing width or height needs the old
  // file deleted first.
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  EnsureGdiplus();
  Gdiplus::Bitmap bitmap(width, height, PixelFormat24bppRGB);
  Gdiplus::Graphics g(&bitmap);
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  const float w = static_cast<float>(width), h = static_cast<float>(height);

  Gdiplus::LinearGradientBrush sky(Gdiplus::PointF(0, 0), Gdiplus::PointF(0, h * 0.65f),
                                   Gdiplus::Color(255, 38, 92, 168), Gdiplus::Color(255, 250, 196, 140));
  // Whatever lies below the gradient's end at 0.65h is covered later by the mountains and the
  // lake.
  g.FillRectangle(&sky, 0.0f, 0.0f, w, h);
  Gdiplus::SolidBrush sun(Gdiplus::Color(255, 255, 236, 170));
  // Both diameters are w * 0.09, so the sun stays round.
  g.FillEllipse(&sun, w * 0.68f, h * 0.18f, w * 0.09f, w * 0.09f);

  // Three ranges of mountains, farther ones paler.
  const Gdiplus::Color ranges[] = {Gdiplus::Color(255, 122, 136, 170), Gdiplus::Color(255, 74, 98, 120),
                                   Gdiplus::Color(255, 40, 70, 62)};
  for (int r = 0; r < 3; ++r) {
    std::vector<Gdiplus::PointF> points;
    // The polygon starts and ends at the bottom corners, so each range is filled down to the
    // picture's edge.
    points.emplace_back(0.0f, h);
    // The base lines lie at 0.48h, 0.58h and 0.68h (1920, 2320 and 2720 for h = 4000); later,
    // lower ranges are painted over earlier ones.
    const float base = h * (0.48f + 0.1f * r);
    for (int i = 0; i <= 48; ++i) {
      float x = w * i / 48.0f;
      // Peaks rise up to 0.12h above the base through |sin|, plus a ripple of ±0.03h; the
      // frequency grows with r (0.7, 1.0, 1.3).
      float y = base - h * 0.12f * static_cast<float>(std::fabs(std::sin(i * (0.7 + 0.3 * r) + r))) -
                h * 0.03f * static_cast<float>(std::sin(i * 2.3));
      points.emplace_back(x, y);
    }
    points.emplace_back(w, h);
    Gdiplus::SolidBrush brush(ranges[r]);
    g.FillPolygon(&brush, points.data(), static_cast<INT>(points.size()));
  }
  // A lake with a reflection of the sun.
  Gdiplus::LinearGradientBrush lake(Gdiplus::PointF(0, h * 0.8f), Gdiplus::PointF(0, h),
                                    Gdiplus::Color(255, 60, 110, 150), Gdiplus::Color(255, 20, 50, 80));
  // The lake fills the bottom fifth, over the feet of the mountains.
  g.FillRectangle(&lake, 0.0f, h * 0.8f, w, h * 0.2f);
  Gdiplus::SolidBrush glint(Gdiplus::Color(140, 255, 230, 170));
  for (int i = 0; i < 12; ++i) {
    // There are twelve streaks, each 0.014h lower and 0.004w narrower, with x shifting in a cycle
    // of three; alpha 140 lets the water show through.
    g.FillRectangle(&glint, w * 0.70f + (i % 3) * w * 0.01f, h * (0.82f + i * 0.014f), w * 0.06f - i * w * 0.004f,
                    h * 0.004f);
  }
  // Pines along the shore.
  Gdiplus::SolidBrush pine(Gdiplus::Color(255, 18, 46, 34));
  for (int i = 0; i < 40; ++i) {
    float x = w * (i / 40.0f) + w * 0.004f * (i % 3);
    // Heights go from 0.06h to 0.09h in five steps; for i = 1, (7 % 5) = 2 gives 0.075h.
    float tall = h * (0.06f + 0.03f * ((i * 7) % 5) / 4.0f);
    Gdiplus::PointF tree[] = {{x, h * 0.8f}, {x + w * 0.012f, h * 0.8f - tall}, {x + w * 0.024f, h * 0.8f}};
    g.FillPolygon(&pine, tree, 3);
  }
  CLSID jpeg;
  // No encoder parameters are passed, so the encoder's default quality applies.
  return EncoderClsid(L"image/jpeg", &jpeg) && bitmap.Save(path.c_str(), &jpeg, nullptr) == Gdiplus::Ok;
}

bool MakeSwatch(const std::wstring& path, int width, int height, unsigned argb) {
  EnsureGdiplus();
  Gdiplus::Bitmap bitmap(width, height, PixelFormat32bppARGB);
  Gdiplus::Graphics g(&bitmap);
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  g.Clear(Gdiplus::Color(argb));
  Gdiplus::SolidBrush white(Gdiplus::Color(230, 255, 255, 255));
  // The disc is half the shorter side across; 400 × 300 gives d = 150 at (125, 75).
  const int d = (width < height ? width : height) / 2;
  g.FillEllipse(&white, (width - d) / 2, (height - d) / 2, d, d);
  CLSID png;
  return EncoderClsid(L"image/png", &png) && bitmap.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
}

}  // namespace pictra_bench
