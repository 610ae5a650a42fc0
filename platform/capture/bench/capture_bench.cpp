// Capture requested -> overlay visible: the time from StartScreenCapture
// until the screen shows the dimmed overlay (a pixel of a window behind it
// shows that window's colour dimmed; the colour changes every run, so that
// the last capture's picture does not count), and until the overlay window
// is visible to the window system. The screen is the display's whole size (1920 x 1080 under
// the test display). Run by hand under scripts/with-wine from build/x64/bin:
//   capture_bench.exe [runs]
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/bench_stats.h"

namespace {

using Completion = void (*)(int);
using StartFn = int (*)(const char*, Completion, INT_PTR, INT_PTR, INT_PTR, INT_PTR, INT_PTR, INT_PTR, INT_PTR,
                        INT_PTR);

std::atomic<int> g_done{0};
void Done(int) { ++g_done; }

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// The background of each run, and what the overlay makes of it.
constexpr COLORREF kBackgrounds[] = {RGB(255, 255, 255), RGB(240, 40, 40), RGB(40, 200, 240)};
COLORREF g_background = kBackgrounds[0];

LRESULT CALLBACK BackgroundProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_ERASEBKGND) {
    RECT r;
    GetClientRect(window, &r);
    HBRUSH brush = CreateSolidBrush(g_background);
    FillRect(reinterpret_cast<HDC>(wparam), &r, brush);
    DeleteObject(brush);
    return 1;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

bool IsDimmed(COLORREF seen, COLORREF background) {
  auto about = [](int a, int b) { return abs(a - b) <= 10; };
  return about(GetRValue(seen), GetRValue(background) / 2) && about(GetGValue(seen), GetGValue(background) / 2) &&
         about(GetBValue(seen), GetBValue(background) / 2);
}

COLORREF ScreenPixel(int x, int y) {
  HDC screen = GetDC(nullptr);
  COLORREF c = GetPixel(screen, x, y);
  ReleaseDC(nullptr, screen);
  return c;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int runs = argc > 1 ? _wtoi(argv[1]) : 20;
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring folder = exe;
  folder = folder.substr(0, folder.rfind(L'\\') + 1);
  HMODULE module = LoadLibraryW((folder + L"QuollaCapturex64.dll").c_str());
  auto start = module ? reinterpret_cast<StartFn>(reinterpret_cast<void*>(GetProcAddress(module, "StartScreenCapture")))
                      : nullptr;
  if (!start) {
    fprintf(stderr, "QuollaCapturex64.dll not found beside the program\n");
    return 1;
  }
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  WNDCLASSW wc = {};
  wc.lpfnWndProc = BackgroundProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"CaptureBenchBackground";
  RegisterClassW(&wc);
  HWND white = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 0, 0, w, h, nullptr, nullptr,
                               wc.hInstance, nullptr);
  for (int i = 0; i < 20; ++i) {
    Pump();
    Sleep(20);
  }
  const int px = w / 2, py = h - 40;
  std::vector<double> window_ms, screen_ms;
  int stale_runs = 0;
  for (int run = 0; run < runs; ++run) {
    g_background = kBackgrounds[run % 3];
    InvalidateRect(white, nullptr, TRUE);
    UpdateWindow(white);
    while (ScreenPixel(px, py) != g_background) {
      Pump();
      Sleep(5);
    }
    int before = g_done;
    double t0 = bench::NowMs();
    if (!start("", &Done, 0, 0, 0, 0, 0, 0, 0, 0)) {
      fprintf(stderr, "capture did not start\n");
      return 1;
    }
    HWND overlay = nullptr;
    double shown = 0;
    bool stale_seen = false;
    for (;;) {
      if (!overlay) {
        HWND found = FindWindowW(L"QuollaCaptureOverlay", nullptr);
        if (found && IsWindowVisible(found)) {
          overlay = found;
          shown = bench::NowMs();
        }
      }
      COLORREF seen = ScreenPixel(px, py);
      if (IsDimmed(seen, g_background)) break;
      // The last capture's picture showing first.
      for (COLORREF other : kBackgrounds)
        if (other != g_background && IsDimmed(seen, other)) stale_seen = true;
      if (bench::NowMs() - t0 > 10000) {
        fprintf(stderr, "the overlay did not appear\n");
        return 1;
      }
      // Reading the screen back is a round trip to the X server that also
      // draws the overlay: every 2 ms, not flat out.
      Sleep(2);
    }
    if (stale_seen) ++stale_runs;
    double painted = bench::NowMs();
    window_ms.push_back(shown - t0);
    screen_ms.push_back(painted - t0);
    PostMessageW(overlay, WM_CLOSE, 0, 0);
    while (g_done == before) Sleep(5);
    while (IsWindowVisible(overlay)) Sleep(5);
    for (int i = 0; i < 10; ++i) {
      Pump();
      Sleep(20);
    }
  }
  DestroyWindow(white);
  bench::Figures win = bench::Summarise(window_ms), scr = bench::Summarise(screen_ms);
  printf("screen %dx%d, %d runs\n", w, h, runs);
  printf("requested -> overlay window visible  median %.1f ms  p90 %.1f  best %.1f  worst %.1f\n", win.median,
         win.p90, win.best, win.worst);
  printf("requested -> dimmed screen on display median %.1f ms  p90 %.1f  best %.1f  worst %.1f\n", scr.median,
         scr.p90, scr.best, scr.worst);
  printf("runs that showed the last capture's picture first: %d\n", stale_runs);
  return 0;
}
