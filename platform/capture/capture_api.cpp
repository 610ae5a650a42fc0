// The component's exported entry points (looked up by name by the client):
// InitScreenCapture, InitCaptureParamW and StartScreenCapture, and the
// option table behind InitCaptureParamW.
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "capture/capture_session.h"
#include "capture/options.h"

namespace quolla {
namespace {

std::mutex g_options_lock;
Options g_options;

std::wstring TextOf(INT_PTR value) {
  const wchar_t* text = reinterpret_cast<const wchar_t*>(value);
  return text ? std::wstring(text) : std::wstring();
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
