// The component's exported entry points (looked up by name by the client):
// InitScreenCapture, InitCaptureParamW and StartScreenCapture. A capture runs
// on a thread of its own, one at a time; the thread keeps the module loaded
// until it has called the completion callback.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "capture/capture_session.h"
#include "capture/options.h"

namespace quolla {
namespace {

std::mutex g_options_lock;
Options g_options;
std::atomic<bool> g_busy{false};

std::wstring TextOf(INT_PTR value) {
  const wchar_t* text = reinterpret_cast<const wchar_t*>(value);
  return text ? std::wstring(text) : std::wstring();
}

DWORD WINAPI CaptureThread(void* parameter) {
  HMODULE module = nullptr;
  {
    std::unique_ptr<Session> session(static_cast<Session*>(parameter));
    module = session->module;
    int result = RunCapture(*session);
    // Free for the next capture before the client hears of this one: its
    // answer may well be to start another.
    g_busy = false;
    if (session->done) session->done(result);
  }
  FreeLibraryAndExitThread(module, 0);
}

}  // namespace

bool SetOption(int id, INT_PTR value) {
  std::lock_guard<std::mutex> lock(g_options_lock);
  Options& o = g_options;
  switch (id) {
    case 1: o.border_width = std::clamp(static_cast<int>(value), 1, 16); return true;
    case 2: o.include_cursor = value != 0; return true;
    case 3: o.border_color = static_cast<COLORREF>(value); return true;
    case 4: o.label_color = static_cast<COLORREF>(value); return true;
    case 5: o.hint_width = std::clamp(static_cast<int>(value), 120, 800); return true;
    case 6: o.to_clipboard = value != 0; return true;
    case 8: o.font_face = TextOf(value); return true;
    case 9: o.text_color = static_cast<COLORREF>(value); return true;
    case 10: o.title = TextOf(value); return true;
    case 23: o.extra_hint = TextOf(value); return true;
    case 25: o.hint = TextOf(value); return true;
    default: return false;
  }
}

bool Start(const char* path, CompletionCallback done) {
  bool expected = false;
  if (!g_busy.compare_exchange_strong(expected, true)) return false;
  auto session = std::make_unique<Session>();
  session->path = path ? path : "";
  session->done = done;
  session->options = CurrentOptions();
  // The thread holds its own reference to this module, released as it ends.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&CaptureThread),
                          &session->module)) {
    g_busy = false;
    return false;
  }
  HMODULE module = session->module;
  HANDLE thread = CreateThread(nullptr, 0, &CaptureThread, session.get(), 0, nullptr);
  if (!thread) {
    FreeLibrary(module);
    g_busy = false;
    return false;
  }
  session.release();
  CloseHandle(thread);
  return true;
}

Options CurrentOptions() {
  std::lock_guard<std::mutex> lock(g_options_lock);
  return g_options;
}

}  // namespace quolla

using quolla::CompletionCallback;

extern "C" __declspec(dllexport) int InitScreenCapture(const char* init) {
  // Nothing to prepare ahead: every capture freezes the screen afresh.
  return init ? 1 : 0;
}

extern "C" __declspec(dllexport) int InitCaptureParamW(int id, INT_PTR value) {
  return quolla::SetOption(id, value) ? 1 : 0;
}

// Starts an interactive capture and returns at once: 1 when it started, 0
// when another capture is still running or the thread cannot start (the
// callback is then not called). The eight trailing arguments are reserved.
extern "C" __declspec(dllexport) int StartScreenCapture(const char* path, CompletionCallback done, INT_PTR, INT_PTR,
                                                        INT_PTR, INT_PTR, INT_PTR, INT_PTR, INT_PTR, INT_PTR) {
  return quolla::Start(path, done) ? 1 : 0;
}
