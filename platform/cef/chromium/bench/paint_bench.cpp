// The window side of the painting benchmark (scripts/bench-paint drives it
// with paint_probe.py, which presses keys and reads the screen from X):
//   paint_bench.exe screencast <url> <stop file>
//     a 1920x1080 window whose browser shows <url> through the Chromium
//     engine's screencast, as the client's main window does;
//   paint_bench.exe host <stop file>
//     the same window, empty: the probe puts Chromium's own window into it.
// Both run until <stop file> exists. The screencast side also counts, from
// the frames it paints, those that show a new scroll position of the page
// (its marker at 150,50, see paint_probe.py) and prints them at the end.
// The program is also its own render process.
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_host.h"
#include "chromium/browser/chromium_engine.h"
#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

class BenchClient : public CefClient, public CefLifeSpanHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  void OnAfterCreated(CefRefPtr<CefBrowser> b) override { browser = b; }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override { browser = nullptr; }
  CefRefPtr<CefBrowser> browser;
  IMPLEMENT_REFCOUNTING(BenchClient);
};

class BenchApp : public CefApp {
  IMPLEMENT_REFCOUNTING(BenchApp);
};

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

HWND CreateHostWindow() {
  return bench::CreateBenchWindow(L"PaintBench", L"paint bench", WS_POPUP | WS_CLIPCHILDREN, kWidth, kHeight);
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  CefRefPtr<CefApp> app = new BenchApp();
  CefMainArgs args(GetModuleHandleW(nullptr));
  int code = bench::RunChromiumProcess(args, app);
  if (code >= 0) return code;

  std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"host" && argc == 3) {
    std::wstring stop = argv[2];
    HWND window = CreateHostWindow();
    printf("host window ready\n");
    fflush(stdout);
    bench::Pump([&] { return Exists(stop); });
    DestroyWindow(window);
    return 0;
  }
  if (mode != L"screencast" || argc != 4) {
    fprintf(stderr, "usage: paint_bench.exe screencast <url> <stop file> | host <stop file>\n");
    return 2;
  }
  std::wstring url = argv[2], stop = argv[3];

  if (!bench::InitializeFramework(args, app)) return 1;
  HWND window = CreateHostWindow();
  CefRefPtr<BenchClient> client = new BenchClient();
  CefWindowInfo info;
  info.SetAsChild(window, RECT{0, 0, kWidth, kHeight});
  CefBrowserHost::CreateBrowser(info, client.get(), url, CefBrowserSettings(), nullptr);
  bench::Pump([&] { return client->browser != nullptr; });

  // Frames painted, and those among them that show a new scroll position.
  std::atomic<int> painted{0}, scrolled{0};
  std::atomic<LONGLONG> first_scrolled{0}, last_scrolled{0};
  uint32_t last_marker = 0;
  chromium::ChromiumBrowserEngine::Current()->SetPaintedHook(
      client->browser->GetIdentifier(), [&](const chromium::Bitmap& b) {
        ++painted;
        if (b.width < kWidth || b.height < 100) return;
        uint32_t marker = b.pixels[50 * b.width + 150] & 0xFFFFFF;
        bool moving = abs(static_cast<int>(marker & 0xFF) - 0x80) <= 24;  // the scroll marker's blue while scrolling
        if (moving && marker != last_marker) {
          LARGE_INTEGER now;
          QueryPerformanceCounter(&now);
          if (!first_scrolled) first_scrolled = now.QuadPart;
          last_scrolled = now.QuadPart;
          ++scrolled;
        }
        last_marker = marker;
      });
  printf("screencast window ready\n");
  fflush(stdout);
  bench::Pump([&] { return Exists(stop); });

  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  double seconds = (last_scrolled - first_scrolled) / static_cast<double>(frequency.QuadPart);
  // None in the window display, where Chromium paints its own window.
  if (painted > 0)
    printf("in-process: %d frames painted; %d showed a new scroll position in %.1f s (%.1f per second)\n",
           painted.load(), scrolled.load(), seconds, seconds > 0 ? (scrolled - 1) / seconds : 0.0);
  fflush(stdout);
  client->browser->GetHost()->CloseBrowser(true);
  bench::Pump([&] { return !client->browser; });
  DestroyWindow(window);
  CefShutdown();
  return 0;
}
