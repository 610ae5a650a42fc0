#include "capture/capture_session.h"

#include <memory>
#include <mutex>

#include "capture/frozen_screen.h"
#include "capture/overlay.h"
#include "capture/region_output.h"

namespace quolla {
namespace {

struct Request {
  std::string path;
  CompletionCallback done = nullptr;
  Options options;
};

std::mutex g_lock;
std::unique_ptr<Request> g_pending;  // handed over, not yet taken by the thread
bool g_busy = false;                 // from Start until the end of its capture
bool g_thread_started = false;
HANDLE g_wake = nullptr;             // auto-reset: a request is pending

int Capture(const Request& request, Overlay& overlay) {
  FrozenScreen& screen = FrozenScreen::Instance();
  if (!screen.Grab(request.options.include_cursor)) return 0;
  if (!overlay.Show(request.options)) return 0;
  RECT region;
  bool chosen = overlay.Choose(&region);
  // The screen comes back at once; the window stays as the clipboard's owner.
  overlay.Hide();
  if (!chosen) return 0;
  Picture picture = screen.Crop(region);
  if (picture.pixels.empty()) return 0;
  bool placed = request.options.to_clipboard && PutOnClipboard(overlay.window(), picture);
  bool written = !request.path.empty() && WriteJpeg(request.path, picture);
  return (request.options.to_clipboard ? placed : written) ? 1 : 0;
}

DWORD WINAPI CaptureThread(void*) {
  Overlay overlay(FrozenScreen::Instance());
  for (;;) {
    // The hidden overlay's own messages are handled while waiting.
    if (MsgWaitForMultipleObjects(1, &g_wake, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      continue;
    }
    std::unique_ptr<Request> request;
    {
      std::lock_guard<std::mutex> lock(g_lock);
      request = std::move(g_pending);
    }
    if (!request) continue;
    int result = Capture(*request, overlay);
    {
      // Free for the next capture before the client hears of this one: its
      // answer may well be to start another.
      std::lock_guard<std::mutex> lock(g_lock);
      g_busy = false;
    }
    if (request->done) request->done(result);
  }
}

}  // namespace

bool Start(const char* path, CompletionCallback done) {
  auto request = std::make_unique<Request>();
  request->path = path ? path : "";
  request->done = done;
  request->options = CurrentOptions();
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_busy) return false;
  if (!g_thread_started) {
    if (!g_wake) g_wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // The thread's own reference keeps this module loaded for its code.
    HMODULE self = nullptr;
    if (!g_wake || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                       reinterpret_cast<LPCWSTR>(&CaptureThread), &self)) {
      return false;
    }
    HANDLE thread = CreateThread(nullptr, 0, &CaptureThread, nullptr, 0, nullptr);
    if (!thread) {
      FreeLibrary(self);
      return false;
    }
    CloseHandle(thread);
    g_thread_started = true;
  }
  g_busy = true;
  g_pending = std::move(request);
  SetEvent(g_wake);
  return true;
}

}  // namespace quolla
