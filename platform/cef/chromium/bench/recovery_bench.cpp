// How long the console is gone when Chromium goes: Chromium's browser
// process is killed (or stopped, which the engine's heartbeat must notice
// first) and the time runs until the browser's window paints the page
// again, made anew by the engine in a new Chromium. Rounds alternate the two
// ways; every round starts with the count of deaths in a row afresh (the
// first death of a row is started again at once).
//   scripts/with-wine <dir> cmake/wine-run <build>/x64/bin/recovery_bench.exe [rounds]
// The page is a console-like page of a loopback server, 1280x800; the
// program is also its own render process. Prints each round and the
// figures per way, with the load average.
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_host.h"
#include "chromium/browser/chromium_engine.h"
#include "http_server.h"
#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "support/bench_stats.h"
#include "test_chromium.h"

namespace {

constexpr int kWidth = 1280, kHeight = 800;

class BenchClient : public CefClient, public CefLifeSpanHandler, public CefRequestHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
  void OnAfterCreated(CefRefPtr<CefBrowser> b) override { browser = b; }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override { browser = nullptr; }
  // As the client does: a terminated render process is answered with a reload.
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser> b, TerminationStatus) override { b->Reload(); }
  CefRefPtr<CefBrowser> browser;
  IMPLEMENT_REFCOUNTING(BenchClient);
};

class BenchApp : public CefApp {
  IMPLEMENT_REFCOUNTING(BenchApp);
};

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  CefRefPtr<CefApp> app = new BenchApp();
  CefMainArgs args(GetModuleHandleW(nullptr));
  int code = bench::RunChromiumProcess(args, app);
  if (code >= 0) return code;
  int rounds = argc > 1 ? _wtoi(argv[1]) : 10;
  if (rounds <= 0) rounds = 10;

  // A console-like page: a coloured bar over text that takes a moment to lay out.
  std::string body = "<div style='height:60px;background:#2050d0'></div><div style='padding:16px'>";
  for (int i = 0; i < 200; ++i) body += "<p>message " + std::to_string(i) + " of the conversation list</p>";
  chromium_test::HttpServer server([&](const chromium_test::HttpRequest&) {
    chromium_test::HttpResponse r;
    r.body = "<!doctype html><html><body style='margin:0;font:14px sans-serif'>" + body + "</div></body></html>";
    return r;
  });

  if (!bench::InitializeFramework(args, app)) return 1;
  HWND window = bench::CreateBenchWindow(L"RecoveryBench", L"recovery bench", WS_POPUP | WS_CLIPCHILDREN, kWidth, kHeight);
  CefRefPtr<BenchClient> client = new BenchClient();
  CefWindowInfo info;
  info.SetAsChild(window, RECT{0, 0, kWidth, kHeight});
  CefBrowserHost::CreateBrowser(info, client.get(), server.Url("/console"), CefBrowserSettings(), nullptr);
  bench::Pump([&] { return client->browser != nullptr; }, 60000);
  auto* engine = chromium::ChromiumBrowserEngine::Current();
  if (!client->browser || !engine) return 1;

  // The page is on screen when a painted frame shows its bar.
  std::atomic<double> painted_at{0};
  engine->SetPaintedHook(client->browser->GetIdentifier(), [&](const chromium::Bitmap& b) {
    if (b.width < 100 || b.height < 100) return;
    uint32_t p = b.pixels[20 * b.width + b.width / 2];
    if ((p & 0xFF) > 160 && ((p >> 16) & 0xFF) < 80 && !painted_at) painted_at = bench::NowMs();
  });
  bench::Pump([&] { return painted_at != 0; }, 60000);
  if (!painted_at) {
    fprintf(stderr, "the page was never painted\n");
    return 1;
  }

  std::vector<double> killed, stopped;
  for (int round = 0; round < rounds * 2; ++round) {
    bool stop = round % 2 == 1;
    bench::Pump([] { return false; }, 1500);  // the page settles
    engine->ForgetDeaths();
    unsigned pid = chromium_test::ChromiumPidIn(engine->profile());
    if (!pid) break;
    painted_at = 0;
    double start = bench::NowMs();
    chromium_test::SignalProcess(pid, stop ? "STOP" : "KILL");
    bench::Pump([&] { return painted_at != 0 && chromium_test::ChromiumPidIn(engine->profile()) != pid; }, 60000);
    if (!painted_at) {
      printf("round %d (%s): the page did not come back\n", round / 2 + 1, stop ? "stopped" : "killed");
      break;
    }
    double ms = painted_at - start;
    (stop ? stopped : killed).push_back(ms);
    printf("round %d: %s -> painted again %.0f ms (load %s)\n", round / 2 + 1, stop ? "stopped" : "killed", ms,
           bench::LoadAverage().c_str());
    fflush(stdout);
  }
  for (auto& way : {std::make_pair("killed", &killed), std::make_pair("stopped", &stopped)}) {
    bench::Figures f = bench::Summarise(*way.second);
    printf("Chromium %s -> page painted again: median %.0f ms, p90 %.0f ms, best %.0f, worst %.0f (%zu rounds)\n",
           way.first, f.median, f.p90, f.best, f.worst, way.second->size());
  }
  fflush(stdout);
  client->browser->GetHost()->CloseBrowser(true);
  bench::Pump([&] { return !client->browser; }, 10000);
  DestroyWindow(window);
  CefShutdown();
  return 0;
}
