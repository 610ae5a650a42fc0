// page_window_bench: how long openPageInCef takes, measured where the main
// window handles it (PageWindows::OpenPage), with the Chromium engine and a
// loopback page:
//   1. a new page window: from the request until the window is visible and
//      the page's first frame (its coloured background) is painted into it;
//   2. a page window that is open already, behind another window: the
//      request until it is the foreground window (it returns raised).
// Chromium is warm (one page window opened and closed first). The program is
// also its own render process. Run by hand (not a test):
//   scripts/with-wine <dir> cmake/wine-run build/x64/bin/page_window_bench.exe [rounds]
// With TALVO_BENCH_PHASES=1 each round prints when its window was shown, its
// browser existed and its page started loading.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UIlib.h"
#include "app/example_cef_app.h"
#include "cef_engine/engine.h"
#include "chromium/browser/chromium_engine.h"
#include "chromium/register.h"
#include "http_server.h"
#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "src/debug_log.h"
#include "support/bench_stats.h"
#include "windows/page_windows.h"

namespace {

using bench::NowMs;

constexpr uint32_t kPageColour = 0x2878C8;  // rgb(40,120,200) as the painted BGRA bytes read

// Frames may come JPEG-coded, so the page's colour is only near the one it set.
bool IsPageColour(uint32_t pixel) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(int((pixel >> shift) & 0xFF) - int((kPageColour >> shift) & 0xFF)) > 12) return false;
  return true;
}

bool Pump(const std::function<bool()>& done, DWORD timeout_ms) {
  ULONGLONG end = GetTickCount64() + timeout_ms;
  while (!done()) {
    if (GetTickCount64() > end) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (!DuiLib::CPaintManagerUI::TranslateMessage(&msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
    CefDoMessageLoopWork();
    if (done()) break;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 2, QS_ALLINPUT);
  }
  return true;
}

struct Opened {
  double ms = -1;
  CPopuWnd* window = nullptr;
};

// Opens a page window and waits for its first painted page frame.
Opened OpenAndPaint(PageWindows& windows, const std::string& url) {
  PageWindowRequest request;
  request.address = std::wstring(url.begin(), url.end());
  request.needToolbar = 1;
  request.winConfig = R"({"width":800,"height":600})";
  // The hook stays with the browser after this returns: it holds its own.
  auto painted = std::make_shared<std::atomic<double>>(-1);
  bool phases = getenv("TALVO_BENCH_PHASES") != nullptr;
  if (phases) cef_impl::LogInfo("bench: open " + url);
  double start = NowMs();
  windows.OpenPage(request);
  double opened = NowMs() - start;
  Opened result;
  result.window = windows.Find(request.address);
  if (!result.window || !IsWindowVisible(result.window->GetHWND())) return result;
  CefRefPtr<CBrowserClient> client = result.window->client();
  if (!Pump([&] { return client->GetBrowser() != nullptr; }, 30000)) return result;
  HWND wake = result.window->GetHWND();
  chromium::ChromiumBrowserEngine::Current()->SetPaintedHook(
      client->GetBrowser()->GetIdentifier(), [painted, wake, phases](const chromium::Bitmap& b) {
        if (*painted >= 0 || b.width < 100 || b.height < 100) return;
        if (!IsPageColour(b.pixels[(b.height / 2) * b.width + b.width / 2])) return;
        *painted = NowMs();
        if (phases) cef_impl::LogInfo("bench: painted");
        PostMessageW(wake, WM_NULL, 0, 0);
      });
  double created = NowMs() - start, loading = -1;
  if (Pump([&] {
        if (loading < 0 && client->GetBrowser() && client->GetBrowser()->IsLoading()) loading = NowMs() - start;
        return *painted >= 0;
      }, 30000))
    result.ms = *painted - start;
  if (phases) printf("  window %.0f ms, browser %.0f ms, loading %.0f ms, painted %.0f ms\n", opened, created, loading, result.ms);
  return result;
}

void CloseAll(PageWindows& windows, CPopuWnd* window) {
  CefRefPtr<CBrowserClient> client = window->client();
  DestroyWindow(window->GetHWND());
  Pump([&] { return windows.page_count() == 0 && client->GetBrowser() == nullptr; }, 10000);
}

void Print(const char* what, const std::vector<double>& samples, const char* goal) {
  bench::Figures f = bench::Summarise(samples);
  printf("%s, %zu rounds: median %.1f ms, p90 %.1f, best %.1f, worst %.1f (goal %s)\n", what, samples.size(),
         f.median, f.p90, f.best, f.worst, goal);
}

}  // namespace

int main(int argc, char** argv) {
  SetEnvironmentVariableW(L"TALVO_CHROMIUM_LOOPBACK_ONLY", L"1");
  chromium::RegisterChromiumEngine();
  cef_engine::SelectEngine(chromium::kEngineName);
  CefRefPtr<CefApp> app = new ExampleCefApp();
  CefMainArgs args(GetModuleHandleW(nullptr));
  int code = CefExecuteProcess(args, app, nullptr);
  if (code >= 0) return code;
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 15;

  chromium_test::HttpServer server([](const chromium_test::HttpRequest&) {
    chromium_test::HttpResponse r;
    r.body = "<!doctype html><html><body style='margin:0;background:rgb(40,120,200)'>"
             "<h1 style='color:#fff;margin:20px'>客户资料</h1></body></html>";
    return r;
  });
  CefSettings settings;
  settings.no_sandbox = 1;
  settings.command_line_args_disabled = 1;
  if (!CefInitialize(args, settings, app, nullptr)) return 1;
  DuiLib::CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
  HWND other = CreateWindowW(L"STATIC", L"in front", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 200, nullptr,
                             nullptr, GetModuleHandleW(nullptr), nullptr);

  int failures = 0;
  std::vector<double> opens, raises;
  {
    PageWindows windows;
    Opened warm = OpenAndPaint(windows, server.Url("/warm"));
    if (!warm.window || warm.ms < 0) {
      fprintf(stderr, "the first page window did not paint its page\n");
      return 2;
    }
    CloseAll(windows, warm.window);
    for (int i = 0; i < rounds; ++i) {
      Opened opened = OpenAndPaint(windows, server.Url("/page?" + std::to_string(i)));
      if (!opened.window) {
        ++failures;
        continue;
      }
      if (opened.ms >= 0) opens.push_back(opened.ms);
      else ++failures;
      Pump([] { return false; }, 200);
      SetForegroundWindow(other);
      PageWindowRequest again;
      again.address = opened.window->address();
      again.needToolbar = 1;
      again.winConfig = R"({"width":800,"height":600})";
      double start = NowMs();
      windows.OpenPage(again);
      double raised = NowMs() - start;
      if (GetForegroundWindow() == opened.window->GetHWND()) raises.push_back(raised);
      else ++failures;
      CloseAll(windows, opened.window);
    }
  }
  Print("openPageInCef -> window visible and first page frame painted", opens, "<= 300 ms");
  Print("openPageInCef of an open page window -> raised", raises, "<= 5 ms");
  if (failures) printf("%d round(s) failed\n", failures);
  fflush(stdout);
  DestroyWindow(other);
  Pump([] { return false; }, 300);
  CefShutdown();
  return failures ? 3 : 0;
}
