// balloon_bench: how long the main window takes to show a notification
// balloon with a cached avatar: from the moment it handles UM_SHOWBALLOON
// until the balloon window is visible (fill, avatar, badge, placement), and
// until its first paint is done. The pool of ten windows exists already, as
// in the client. A program to run by hand (not a test):
//   cmake/wine-run build/x64/bin/balloon_bench.exe [rounds]
// Wall time includes the display server's work; on a loaded machine look at
// the median and the best.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstdio>
#include <string>
#include <vector>

#include "UIlib.h"
#include "app/owned_message.h"
#include "app/paths.h"
#include "mainwnd/main_messages.h"
#include "support/bench_stats.h"
#include "support/pictures.h"
#include "windows/balloon_avatar.h"
#include "windows/balloon_pool.h"

namespace {

using bench::NowMs;

BalloonPool* g_pool = nullptr;
double g_handled_ms = -1;  // UM_SHOWBALLOON handled until visible

LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == UM_SHOWBALLOON) {
    double start = NowMs();
    auto request = TakeOwned<BalloonRequest>(wparam);
    int id = request->id;
    g_pool->Show(std::move(request));
    if (g_pool->IsShown(id) && IsWindowVisible(g_pool->shown().at(id)->GetHWND())) g_handled_ms = NowMs() - start;
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void PumpPending() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool UseSkin(int id) {
  return DuiLib::CPaintManagerUI::SetResourceZip(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id));
}

// A converted avatar in the cache, as a finished fetch leaves it.
bool CacheAvatar(const std::wstring& base) {
  testing_support::EnsureGdiplus();
  std::wstring folder = paths::TempFolder();
  paths::CreateFolder(folder);
  std::wstring source = folder + base + L".png";
  {
    Gdiplus::Bitmap picture(96, 96, PixelFormat32bppARGB);
    Gdiplus::Graphics g(&picture);
    Gdiplus::LinearGradientBrush brush(Gdiplus::Point(0, 0), Gdiplus::Point(96, 96), Gdiplus::Color(255, 40, 150, 220),
                                       Gdiplus::Color(255, 250, 190, 60));
    g.FillRectangle(&brush, 0, 0, 96, 96);
    CLSID png = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
    picture.Save(source.c_str(), &png, nullptr);
  }
  return avatar::MakeRoundAvatar(source, folder, base);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int rounds = argc > 1 ? _wtoi(argv[1]) : 200;
  if (rounds < 1) rounds = 200;
  DuiLib::CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
  if (!UseSkin(137)) {
    fprintf(stderr, "no skin resource\n");
    return 1;
  }
  if (!CacheAvatar(L"benchface")) {
    fprintf(stderr, "cannot make the cached avatar\n");
    return 1;
  }
  WNDCLASSW wc = {};
  wc.lpfnWndProc = MainProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"BalloonBenchMain";
  RegisterClassW(&wc);
  HWND main = CreateWindowW(wc.lpszClassName, L"main", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                            wc.hInstance, nullptr);
  BalloonPool pool(main);
  g_pool = &pool;
  pool.Create(nullptr);

  std::vector<double> handled, painted;
  for (int i = 0; i <= rounds; ++i) {  // round 0 warms up
    auto request = std::make_unique<BalloonRequest>();
    request->id = i + 1;
    request->kind = i % 3;
    request->kindName = L"notify";
    request->title = L"新访客";
    request->content = L"来自上海的访客正在浏览价格页面";
    request->picture = L"https://cdn.example/avatars/benchface.png";
    request->acceptText = L"接受";
    request->refuseText = L"拒绝";
    request->badge = i % 5;
    g_handled_ms = -1;
    PostOwned(main, UM_SHOWBALLOON, std::move(request));
    double start = NowMs();
    PumpPending();
    if (pool.IsShown(i + 1)) UpdateWindow(pool.shown().at(i + 1)->GetHWND());
    double done = NowMs() - start;
    if (g_handled_ms < 0) {
      fprintf(stderr, "round %d: balloon not shown\n", i);
      return 1;
    }
    if (i > 0) {
      handled.push_back(g_handled_ms);
      painted.push_back(done);
    }
    if (pool.shown().size() >= 4) pool.CloseAll();
    PumpPending();
  }
  const bench::Figures shown = bench::Summarise(handled), paint = bench::Summarise(painted);
  printf("balloon shown with a cached avatar, %d rounds (ms)\n", rounds);
  printf("  UM_SHOWBALLOON handled -> visible: median %.3f  p90 %.3f  best %.3f  worst %.3f\n", shown.median,
         shown.p90, shown.best, shown.worst);
  printf("  posted -> first paint done:        median %.3f  p90 %.3f  best %.3f  worst %.3f\n", paint.median,
         paint.p90, paint.best, paint.worst);
  DeleteFileW((paths::TempFolder() + L"benchface-min.jpg").c_str());
  return 0;
}
