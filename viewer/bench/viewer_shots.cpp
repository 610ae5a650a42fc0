// Puts the viewer into one state for a screenshot and holds it there:
//   viewer_shots.exe <large|zoomed|menu|full|video> <ready file> <seconds> [video file]
// The ready file is written once the state is on screen. Without a video
// file, "video" shows a file that cannot be played.
#include <windows.h>

#include <cstdio>
#include <string>

#include "frame_wnd.h"
#include "pictra_api.h"
#include "sample_pictures.h"
#include "viewer_library.h"

namespace {

void Mouse(HWND window, UINT message, int x, int y, WPARAM keys = 0) {
  SendMessageW(window, message, keys, MAKELPARAM(x, y));
}

void WaitShown(const std::wstring& path) {
  for (;;) {
    bool shown = false;
    pictra::RunOnViewer([&](pictra::CFrameWnd& w) { shown = w.current_path() == path; });
    if (shown) return;
    Sleep(10);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: viewer_shots <large|zoomed|menu|full|video> <ready file> <seconds>\n");
    return 2;
  }
  const std::wstring state = argv[1];
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const std::wstring folder = pictra_bench::WorkFolder();
  const std::wstring big = folder + L"landscape-6000x4000.jpg";
  const std::wstring swatch = folder + L"swatch.png";
  const std::wstring clip = argc > 4 ? argv[4] : folder + L"clip.mp4";
  pictra_bench::MakeLandscape(big, 6000, 4000);
  pictra_bench::MakeSwatch(swatch, 400, 300, 0xFF3A7BD5);
  FILE* f = argc > 4 ? nullptr : _wfopen(clip.c_str(), L"wb");
  if (f) fclose(f);

  pictra::InitViewer(L"shots", 1);
  pictra::InitParam(pictra::kParamShowMode, 1);
  pictra::InitParam(pictra::kParamTitle, reinterpret_cast<intptr_t>(L"会话图片"));
  const std::wstring first = state == L"video" ? clip : big;
  const std::wstring list = first + L"\"" + swatch + L"\"" + (state == L"video" ? big : clip);
  pictra::ShowViewer(list.c_str(), 0);
  WaitShown(first);

  HWND window = nullptr;
  SIZE view = {};
  pictra::RunOnViewer([&](pictra::CFrameWnd& w) {
    window = w.GetHWND();
    RECT r;
    GetClientRect(window, &r);
    view = SIZE{r.right, r.bottom};
  });
  auto on_viewer = [](void (*f)(pictra::CFrameWnd&)) { pictra::RunOnViewer([f](pictra::CFrameWnd& w) { f(w); }); };

  if (state == L"zoomed") {
    for (int i = 0; i < 5; ++i) on_viewer([](pictra::CFrameWnd& w) { w.ZoomStep(true); });
    Mouse(window, WM_LBUTTONDOWN, view.cx / 2, view.cy / 2, MK_LBUTTON);
    for (int i = 1; i <= 6; ++i) {
      Sleep(50);
      Mouse(window, WM_MOUSEMOVE, view.cx / 2 - 80 * i, view.cy / 2 - 50 * i, MK_LBUTTON);
    }
    Mouse(window, WM_LBUTTONUP, view.cx / 2 - 480, view.cy / 2 - 300);
  }
  if (state == L"full") {
    // From a smaller window, so that the change shows.
    MoveWindow(window, 300, 200, 900, 620, TRUE);
    on_viewer([](pictra::CFrameWnd& w) { w.EnterFullWindow(); });
    RECT r;
    GetClientRect(window, &r);
    view = SIZE{r.right, r.bottom};
  }
  // The pointer over the window: tool bar, title buttons and the arrows.
  POINT pointer = {150, view.cy / 2};
  ClientToScreen(window, &pointer);
  SetCursorPos(pointer.x, pointer.y);
  Mouse(window, WM_MOUSEMOVE, 150, view.cy / 2);
  if (state == L"menu") Mouse(window, WM_RBUTTONUP, view.cx - 100, view.cy - 100);
  on_viewer([](pictra::CFrameWnd& w) { UpdateWindow(w.GetHWND()); });
  Sleep(state == L"video" ? 2500 : 300);  // a video plays a little first

  f = _wfopen(argv[2], L"wb");
  if (f) fclose(f);
  Sleep(static_cast<DWORD>(_wtoi(argv[3])) * 1000);
  return 0;
}
