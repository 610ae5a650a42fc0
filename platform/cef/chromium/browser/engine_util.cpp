/*
 * Win32 helpers for Unicode clipboard text, one bounded and escaped log line, a host and port
 * taken from an origin, and callbacks run after a delay. The delayed tasks share one global state.
 * StartDelayedTasks makes a message-only window. After keeps each callback under a fresh timer id
 * and sets a timer on that window, and the window's WM_TIMER handler runs the callback. After does
 * nothing until that window exists.
 */
#include <windows.h>

#include "chromium/browser/engine_internal.h"

namespace chromium {
namespace engine {

void SetClipboardText(HWND owner, const std::wstring& text) {
  if (!OpenClipboard(owner)) return;
  EmptyClipboard();
  // The byte count includes the terminating null, so "ab" takes 3 wide characters, which is 6
  // bytes.
  size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    if (void* p = GlobalLock(block)) {
      memcpy(p, text.c_str(), bytes);
      GlobalUnlock(block);
      // Once set, the block belongs to the clipboard, so it is freed here only when setting fails.
      if (!SetClipboardData(CF_UNICODETEXT, block)) GlobalFree(block);
    } else {
      GlobalFree(block);
    }
  }
  CloseClipboard();
}

std::wstring ClipboardText(HWND owner) {
  std::wstring text;
  if (!OpenClipboard(owner)) return text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* p = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = p;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

std::string LogLine(std::string_view text, size_t max) {
  static const char kHex[] = "0123456789abcdef";
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    std::string piece;
    if (c == '\n') {
      piece = "\\n";
    } else if (c == '\r') {
      piece = "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      piece = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
    } else {
      // The UTF-8 lead byte gives the sequence length, and the sequence is kept whole; substr
      // clips it at the end of the text.
      size_t length = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      piece.assign(text.substr(i, length));
      i += piece.size() - 1;
    }
    // A piece is never split: with max 3, "abcd" stops before "d" and gives "abc...".
    if (line.size() + piece.size() > max) return line + "...";
    line += piece;
  }
  return line;
}

void SplitOrigin(const std::string& origin, std::wstring* host, int* port) {
  std::string rest = origin;
  size_t scheme = rest.find("://");
  bool https = rest.compare(0, 5, "https") == 0;
  if (scheme != std::string::npos) rest = rest.substr(scheme + 3);
  size_t slash = rest.find('/');
  if (slash != std::string::npos) rest = rest.substr(0, slash);
  size_t colon = rest.rfind(':');
  *port = https ? 443 : 80;
  // Any ']' keeps the default port and leaves the whole part as the host.
  if (colon != std::string::npos && rest.find(']') == std::string::npos) {
    *port = atoi(rest.c_str() + colon + 1);
    rest = rest.substr(0, colon);
  }
  *host = Wide(rest);
}

namespace {

struct DelayedTasks {
  HWND window = nullptr;
  UINT_PTR next = 0;
  std::map<UINT_PTR, std::function<void()>> tasks;
};
DelayedTasks g_delayed;

LRESULT CALLBACK TimerWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_TIMER) {
    // Killing the timer first makes each task run once; the entry is also erased before the call,
    // so a task may call After again.
    KillTimer(window, wparam);
    auto it = g_delayed.tasks.find(wparam);
    if (it != g_delayed.tasks.end()) {
      auto task = std::move(it->second);
      g_delayed.tasks.erase(it);
      task();
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

void After(UINT ms, std::function<void()> task) {
  if (!g_delayed.window) return;
  UINT_PTR id = ++g_delayed.next;
  g_delayed.tasks[id] = std::move(task);
  SetTimer(g_delayed.window, id, ms, nullptr);
}

void StartDelayedTasks() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = TimerWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"TalvoChromiumTimers";
  RegisterClassExW(&wc);
  g_delayed.window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                                     nullptr);
}

void StopDelayedTasks() {
  if (g_delayed.window) DestroyWindow(g_delayed.window);
  // Pending tasks are dropped without running, and the ids start over.
  g_delayed = DelayedTasks();
}

}  // namespace engine
}  // namespace chromium
