// uikit_bench: how long a window takes from CreateWindow (layout read from
// the skin archive, parsed, controls built and laid out) to the end of its
// first paint, for the main frame ("MainFrame.xml") and the viewer
// ("MainWnd.xml"). A plain window is opened first so that the platform's own
// first-window costs are not counted. The first kit window of each layout is
// cold (archive entries inflated, images decoded, GDI+ started, fonts
// resolved); the later ones find images and fonts decoded. Wall time
// includes the display server's work; on a loaded machine prefer "best".
//   uikit_bench.exe [runs]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "UIlib.h"
#include "support/bench_stats.h"

using namespace DuiLib;

namespace {

class BenchWnd : public WindowImplBase {
 public:
  explicit BenchWnd(const wchar_t* skin) : skin_(skin) {}
  bool inited = false;

 protected:
  CDuiString GetSkinFile() override { return skin_; }
  LPCTSTR GetWindowClassName() const override { return L"KitBenchWnd"; }
  CControlUI* CreateControl(LPCTSTR cls) override {
    return wcscmp(cls, L"PictureLayout") == 0 ? new CControlUI() : nullptr;
  }
  void Notify(TNotifyUI& msg) override {
    if (msg.sType == DUI_MSGTYPE_WINDOWINIT) inited = true;
  }
  void OnFinalMessage(HWND) override {}

 private:
  const wchar_t* skin_;
};

bool UseSkin(int id) {
  return CPaintManagerUI::SetResourceZip(::GetModuleHandleW(NULL), MAKEINTRESOURCEW(id));
}

using bench::NowMs;

void Drain() {
  MSG msg;
  while (::PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

struct Timing {
  double wall = -1;   // CreateWindow to the end of the first paint
  double build = 0;   // of that: CreateWindow (layout read, parsed, built, laid out)
  double paint = 0;   // of that: the first WM_PAINT
};

// One window: create, show, first paint.
Timing OpenOnce(const wchar_t* skin, DWORD style) {
  BenchWnd wnd(skin);
  Timing t;
  double start = NowMs();
  if (!wnd.Create(NULL, L"bench", style, 0, 0, 0, CW_USEDEFAULT, CW_USEDEFAULT)) return t;
  t.build = NowMs() - start;
  ::ShowWindow(wnd, SW_SHOWNOACTIVATE);
  double shown = NowMs();
  ::UpdateWindow(wnd);  // the first WM_PAINT: "windowinit", then drawing
  t.paint = NowMs() - shown;
  t.wall = NowMs() - start;
  if (!wnd.inited) t.wall = -1;
  ::DestroyWindow(wnd);
  Drain();
  return t;
}

// The platform's own first-window costs (window system connection, system
// fonts), paid by any program once, before the kit is measured.
void WarmUpPlatform() {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = ::DefWindowProcW;
  wc.hInstance = ::GetModuleHandleW(NULL);
  wc.lpszClassName = L"KitBenchPlain";
  ::RegisterClassW(&wc);
  HWND plain = ::CreateWindowExW(0, wc.lpszClassName, L"plain", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, NULL, NULL,
                                 wc.hInstance, NULL);
  ::ShowWindow(plain, SW_SHOWNOACTIVATE);
  ::UpdateWindow(plain);
  HDC dc = ::GetDC(plain);
  RECT rc = {0, 0, 200, 100};
  ::DrawTextW(dc, L"字", -1, &rc, 0);
  ::ReleaseDC(plain, dc);
  ::DestroyWindow(plain);
  Drain();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int runs = argc > 1 ? std::max(3, _wtoi(argv[1])) : 30;
  CPaintManagerUI::SetInstance(::GetModuleHandleW(NULL));
  CPaintManagerUI::SetResourceType(UILIB_ZIPRESOURCE);
  struct Case {
    const wchar_t* layout;
    int skin;
    DWORD style;
  } const cases[] = {
      {L"MainFrame.xml", 137, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN},
      {L"MainWnd.xml", 105, WS_POPUP},
  };
  double platformStart = NowMs();
  WarmUpPlatform();
  wprintf(L"platform first window (not the kit): %.1f ms\n", NowMs() - platformStart);
  int failures = 0;
  for (const Case& c : cases) {
    if (!UseSkin(c.skin)) {
      wprintf(L"%ls: skin %d missing\n", c.layout, c.skin);
      return 2;
    }
    Timing cold = OpenOnce(c.layout, c.style);
    std::vector<double> wall, build, paint;
    for (int i = 0; i < runs; ++i) {
      Timing t = OpenOnce(c.layout, c.style);
      wall.push_back(t.wall);
      build.push_back(t.build);
      paint.push_back(t.paint);
    }
    const bench::Figures walls = bench::Summarise(wall);
    if (cold.wall < 0 || walls.best < 0) {
      wprintf(L"%ls: window did not build\n", c.layout);
      ++failures;
      continue;
    }
    wprintf(L"%-14ls layout build + first paint: first %.1f ms; then median %.1f ms, best %.1f ms over %d runs "
            L"(median build %.1f ms, paint %.1f ms)\n",
            c.layout, cold.wall, walls.median, walls.best, runs, bench::Summarise(build).median,
            bench::Summarise(paint).median);
  }
  return failures ? 1 : 0;
}
