// What the Chromium engine's benchmark programs share: the engine chosen and
// the program run as its own render process, the framework started with the
// benchmarks' settings, a client's message loop, the window a browser goes
// into, and the machine's load for the figures' context.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "include/cef_app.h"

namespace bench {

// Selects the Chromium engine (loopback only) and, when this process was
// started as a render process, runs it: its exit code, else -1.
int RunChromiumProcess(const CefMainArgs& args, CefRefPtr<CefApp> app);

// The framework started as a client starts it, without the sandbox and
// ignoring the command line.
bool InitializeFramework(const CefMainArgs& args, CefRefPtr<CefApp> app);

// Runs the UI thread until done() or the timeout: false at the timeout. It
// sleeps until a message comes, as a client's message loop does; flags set
// by other threads are seen within 20 ms.
bool Pump(const std::function<bool()>& done, DWORD timeout_ms = INFINITE);

// A visible top-level window of a class of its own at 0,0 whose client area
// is width x height; a white background.
HWND CreateBenchWindow(const wchar_t* class_name, const wchar_t* title, DWORD style, int width, int height);

// The 1 and 5 minute load averages of the machine ("2.31 1.80"), empty
// where the host has none.
std::string LoadAverage();

}  // namespace bench
