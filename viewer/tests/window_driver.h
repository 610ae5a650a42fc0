// Driving the viewer window from a test's thread: tasks and queries run on
// the viewer thread, waits, and the state of named controls. For the viewer's
// window tests; the viewer thread is started by the test (InitViewer).
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>

#include "frame_wnd.h"
#include "messages.h"
#include "viewer_library.h"

namespace pictra {

using DuiLib::CControlUI;

// The viewer's window object, once the viewer thread runs.
inline CFrameWnd* Frame() {
  static CFrameWnd* frame = nullptr;
  if (!frame) RunOnViewer([](CFrameWnd& w) { frame = &w; });
  return frame;
}

// Runs `task` on the viewer thread as RunOnViewer does. A viewer thread that
// does not answer within a minute is stuck (in a modal loop, say): the test
// program then ends naming the test, instead of hanging the whole run. It
// cannot go on, since the stuck thread may still run the task later.
inline bool OnViewer(const std::function<void(CFrameWnd&)>& task) {
  CFrameWnd* frame = Frame();
  if (!frame) return false;
  std::function<void()> call = [&] { task(*frame); };
  DWORD_PTR answer = 0;
  if (SendMessageTimeoutW(frame->GetHWND(), UM_RUNTASK, reinterpret_cast<WPARAM>(&call), 0, SMTO_NORMAL, 60000,
                          &answer)) {
    return true;
  }
  if (GetLastError() != ERROR_TIMEOUT) return false;
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  fprintf(stderr, "the viewer thread is stuck and does not answer (in %s)\n", test ? test->name() : "set-up");
  fflush(stdout);
  fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 3);
  return false;
}

// Runs on the viewer thread and returns what `f` returns.
template <class F>
inline auto Query(F f) -> decltype(f(std::declval<CFrameWnd&>())) {
  decltype(f(std::declval<CFrameWnd&>())) result{};
  OnViewer([&](CFrameWnd& w) { result = f(w); });
  return result;
}

inline bool WaitFor(const std::function<bool(CFrameWnd&)>& condition, DWORD timeout_ms = 20000) {
  DWORD start = GetTickCount();
  while (!Query(condition)) {
    if (GetTickCount() - start > timeout_ms) return false;
    Sleep(20);
  }
  return true;
}

// Waits until the viewer thread has handled everything posted so far (a
// sent message is handled before posted ones, so ask twice via a post).
inline void Settle() {
  OnViewer([](CFrameWnd& w) {
    MSG msg;
    while (PeekMessageW(&msg, w.GetHWND(), 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  });
}

inline HWND Window() {
  return Query([](CFrameWnd& w) { return w.GetHWND(); });
}

inline std::wstring ControlText(const wchar_t* name) {
  return Query([name](CFrameWnd& w) {
    CControlUI* c = w.paint_manager().FindControl(name);
    return c ? c->GetText().str() : std::wstring(L"<missing>");
  });
}

inline std::wstring ControlTooltip(const wchar_t* name) {
  return Query([name](CFrameWnd& w) {
    CControlUI* c = w.paint_manager().FindControl(name);
    return c ? c->GetToolTip().str() : std::wstring(L"<missing>");
  });
}

inline bool ControlVisible(const wchar_t* name) {
  return Query([name](CFrameWnd& w) {
    CControlUI* c = w.paint_manager().FindControl(name);
    return c && c->IsVisible();
  });
}

inline RECT ControlRect(const wchar_t* name) {
  return Query([name](CFrameWnd& w) {
    CControlUI* c = w.paint_manager().FindControl(name);
    return c ? c->GetPos() : RECT{-1, -1, -1, -1};
  });
}

inline RECT WindowRect() {
  RECT r = {};
  GetWindowRect(Window(), &r);
  return r;
}

// The picture shown at the moment (a path) and its zoom.
inline std::wstring ShownFile() {
  return Query([](CFrameWnd& w) { return w.current_picture() ? w.current_picture()->GetPictureFile() : std::wstring(); });
}
inline int Zoom() {
  return Query([](CFrameWnd& w) { return w.current_picture() ? w.current_picture()->GetZoom() : -1; });
}

// Delivers a mouse message on the window's own thread; true when it made
// the window ask to be dragged. That request (WM_NCLBUTTONDOWN on the caption)
// starts the system's move loop, which ends only when the real mouse button
// comes up: a test never presses it, so the loop would hold the viewer thread
// for good, and hang the test when it ran inside one of the test's own calls.
// The request is taken out of the queue before anything can dispatch it.
inline bool Mouse(UINT message, int x, int y, WPARAM keys = 0) {
  bool window_drag = false;
  OnViewer([&](CFrameWnd& w) {
    SendMessageW(w.GetHWND(), message, keys, MAKELPARAM(x, y));
    MSG msg;
    window_drag = PeekMessageW(&msg, w.GetHWND(), WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN, PM_REMOVE) &&
                  msg.wParam == HTCAPTION;
  });
  Settle();
  return window_drag;
}

}  // namespace pictra
