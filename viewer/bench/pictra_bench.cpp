// Viewer benchmark: how long a 6000×4000 JPEG takes to decode (reduced and
// full with libjpeg-turbo, full with the system codec), from the request to
// the painted window, and how long one zoom step takes to repaint. Runs the real
// window on the viewer thread; prints one line per figure.
//   pictra_bench.exe [repeats]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "frame_wnd.h"
#include "jpeg_decoder.h"
#include "picture_surface.h"
#include "pictra_api.h"
#include "sample_pictures.h"
#include "support/bench_stats.h"
#include "util.h"
#include "viewer_library.h"

namespace {

using bench::NowMs;

// Waits until the viewer has loaded `path` as its current entry, then
// makes sure every pending paint is done.
void WaitShownAndPainted(const std::wstring& path) {
  for (;;) {
    bool shown = false;
    pictra::RunOnViewer([&](pictra::CFrameWnd& w) {
      shown = w.current_path() == path && w.current_picture() && w.current_picture()->HasPicture();
      if (shown) UpdateWindow(w.GetHWND());
    });
    if (shown) return;
    Sleep(1);
  }
}

void Report(const char* what, const std::vector<double>& ms) {
  const bench::Figures f = bench::Summarise(ms);
  printf("%-46s median %7.1f ms   min %7.1f   max %7.1f   (n=%zu)\n", what, f.median, f.best, f.worst, ms.size());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int repeats = argc > 1 ? std::max(1, _wtoi(argv[1])) : 5;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const std::wstring folder = pictra_bench::WorkFolder();
  const std::wstring big = folder + L"landscape-6000x4000.jpg";
  const std::wstring small = folder + L"swatch.png";
  if (!pictra_bench::MakeLandscape(big, 6000, 4000) || !pictra_bench::MakeSwatch(small, 400, 300, 0xFF3A7BD5)) {
    fprintf(stderr, "cannot write the sample pictures\n");
    return 1;
  }

  // The floors for opening: decoding alone, nothing drawn (the first run of
  // each also pays for loading the code and touching fresh memory).
  std::string bytes;
  pictra::ReadWholeFile(big, &bytes);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  std::vector<uint8_t> pixels;
  auto decode_jpeg = [&](int denominator) {
    return pictra::DecodeJpeg(data, bytes.size(), denominator, [&](int w, int h, size_t* stride) {
      *stride = static_cast<size_t>(w) * 4;
      pixels.resize(*stride * h);
      return pixels.data();
    });
  };
  auto time_decode = [&](const char* what, const std::function<bool()>& decode) {
    std::vector<double> ms;
    for (int i = 0; i <= repeats; ++i) {
      const double t = NowMs();
      const bool ok = decode();
      if (i > 0 && ok) ms.push_back(NowMs() - t);
    }
    if (!ms.empty()) Report(what, ms);
  };
  time_decode("libjpeg-turbo reduced decode, 1/2 (3000x2000)", [&] { return decode_jpeg(2); });
  time_decode("libjpeg-turbo reduced decode, 1/4 (1500x1000)", [&] { return decode_jpeg(4); });
  time_decode("libjpeg-turbo full decode (6000x4000)", [&] { return decode_jpeg(1); });
  time_decode("system codec full decode (6000x4000)",
              [&] { return pictra::PictureSurface::LoadWithSystemCodec(big) != nullptr; });

  pictra::InitViewer(L"bench", 1);
  pictra::InitParam(pictra::kParamShowMode, 1);

  // 1. The launcher's path: ShowViewer with the photo as first entry; the
  //    window is laid out, grows to the screen and paints the fitted photo.
  double start = NowMs();
  pictra::ShowViewer(big.c_str(), 0);
  WaitShownAndPainted(big);
  const double first = NowMs() - start;
  printf("6000x4000 JPEG, first ShowViewer to painted window: %.1f ms\n", first);

  // 2. Opening the photo again by stepping to it (window already shown).
  std::vector<double> opens;
  const std::wstring list = small + L"\"" + big;
  pictra::ShowViewer(list.c_str(), 0);
  WaitShownAndPainted(small);
  for (int i = 0; i < repeats; ++i) {
    pictra::RunOnViewer([](pictra::CFrameWnd& w) {
      if (w.current_index() == 1) w.StepEntry(true);  // back to the small one
      UpdateWindow(w.GetHWND());
    });
    start = NowMs();
    pictra::RunOnViewer([](pictra::CFrameWnd& w) {
      w.StepEntry(true);
      UpdateWindow(w.GetHWND());
    });
    opens.push_back(NowMs() - start);
  }
  Report("6000x4000 JPEG opened by step and painted", opens);

  // 3. Zoom steps on the photo, each with its repaint.
  int zoom = 0;
  SIZE view = {};
  pictra::RunOnViewer([&](pictra::CFrameWnd& w) {
    zoom = w.current_picture()->GetZoom();
    RECT r;
    GetClientRect(w.GetHWND(), &r);
    view = SIZE{r.right, r.bottom};
  });
  printf("window %ldx%ld, fitted zoom %d%%\n", view.cx, view.cy, zoom);
  std::vector<double> ins, outs;
  for (int round = 0; round < repeats; ++round) {
    for (int i = 0; i < 6; ++i) {
      start = NowMs();
      pictra::RunOnViewer([](pictra::CFrameWnd& w) {
        w.ZoomStep(true);
        UpdateWindow(w.GetHWND());
      });
      ins.push_back(NowMs() - start);
    }
    for (int i = 0; i < 6; ++i) {
      start = NowMs();
      pictra::RunOnViewer([](pictra::CFrameWnd& w) {
        w.ZoomStep(false);
        UpdateWindow(w.GetHWND());
      });
      outs.push_back(NowMs() - start);
    }
  }
  Report("zoom-in step repainted (fit .. 6 steps up)", ins);
  Report("zoom-out step repainted (back to fit)", outs);
  std::vector<double> all = ins;
  all.insert(all.end(), outs.begin(), outs.end());
  Report("any zoom step repainted", all);

  // For comparison: a full repaint with nothing to resample (the window's
  // own drawing and the copy to the screen).
  std::vector<double> plain;
  for (int i = 0; i < 10; ++i) {
    start = NowMs();
    pictra::RunOnViewer([](pictra::CFrameWnd& w) {
      InvalidateRect(w.GetHWND(), nullptr, FALSE);
      UpdateWindow(w.GetHWND());
    });
    plain.push_back(NowMs() - start);
  }
  Report("full repaint without a zoom change", plain);

  pictra::RunOnViewer([](pictra::CFrameWnd& w) { PostMessageW(w.GetHWND(), WM_CLOSE, 0, 0); });
  return 0;
}
