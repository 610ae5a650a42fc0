/*
 * Helpers the benchmark programs call in order: RunChromiumProcess first, which returns a render
 * process's exit code or -1 in the browser process, then InitializeFramework, then
 * CreateBenchWindow and Pump while the browser runs. LoadAverage stands apart and only reads a
 * file.
 */
#include "bench_host.h"

#include <algorithm>
#include <cstdio>

#include "cef_engine/engine.h"
#include "chromium/register.h"

namespace bench {

int RunChromiumProcess(const CefMainArgs& args, CefRefPtr<CefApp> app) {
  SetEnvironmentVariableW(L"TALVO_CHROMIUM_LOOPBACK_ONLY", L"1");
  chromium::RegisterChromiumEngine();
  cef_engine::SelectEngine(chromium::kEngineName);
  return CefExecuteProcess(args, app, nullptr);
}

bool InitializeFramework(const CefMainArgs& args, CefRefPtr<CefApp> app) {
  CefSettings settings;
  settings.no_sandbox = 1;
  settings.command_line_args_disabled = 1;
  return CefInitialize(args, settings, app, nullptr);
}

bool Pump(const std::function<bool()>& done, DWORD timeout_ms) {
  constexpr ULONGLONG kPollMs = 20;
  const ULONGLONG end = GetTickCount64() + timeout_ms;
  while (!done()) {
    const ULONGLONG now = GetTickCount64();
    // A done() that never answers true turns Pump into a pause that keeps pumping; main uses it
    // this way for its 1.5 s and 150 ms waits.
    if (now > end) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    CefDoMessageLoopWork();
    // A second check skips the wait when this round's work already finished the job.
    if (done()) break;
    // Sleeps until input arrives or 20 ms pass, never past the deadline; now is at most end here,
    // so end - now cannot wrap, and with the default INFINITE timeout the deadline lies about 49
    // days ahead.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min(end - now, kPollMs)), QS_ALLINPUT);
  }
  return true;
}

HWND CreateBenchWindow(const wchar_t* class_name, const wchar_t* title, DWORD style, int width, int height) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = class_name;
  // The result is not checked, so a second call with the same class name still goes on to create a
  // window.
  RegisterClassW(&wc);
  RECT frame{0, 0, width, height};
  // Grows the rectangle by the frame and caption that style adds, so the client area, not the
  // outer window, is width x height.
  AdjustWindowRect(&frame, style, FALSE);
  return CreateWindowW(class_name, title, style | WS_VISIBLE, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                       nullptr, nullptr, wc.hInstance, nullptr);
}

std::string LoadAverage() {
  char text[64] = {};
  if (FILE* f = _wfopen(L"Z:\\proc\\loadavg", L"r")) {
    if (!fgets(text, sizeof text, f)) text[0] = 0;
    fclose(f);
  }
  std::string s = text;
  // Keeps the text before the second space, the first two fields; when the file cannot be opened
  // or read, text stays empty and so does the result.
  return s.substr(0, s.find(' ', s.find(' ') + 1));
}

}  // namespace bench
