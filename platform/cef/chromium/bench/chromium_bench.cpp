// Benchmark of the Chromium engine, in one run:
//   1. a synchronous page -> native call through the whole stack (extension
//      wrapper, render process, CefV8Handler::Execute and back), as the median
//      of page-timed calls, against the same page call answered by a bare
//      DevTools client (synchronous XHR paused and fulfilled) on its own
//      Chromium, in alternating rounds;
//   2. click -> painted frame at 1280x800: a mouse click posted to the
//      browser's window until the frame that shows its effect is painted.
// The program is also its own render process.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_host.h"
#include "cef_engine/engine.h"
#include "chromium/browser/chromium_engine.h"
#include "chromium/chromium_process.h"
#include "chromium/devtools_client.h"
#include "chromium/engine_messages.h"
#include "http_server.h"
#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_v8.h"

namespace {

// Calls alternate between the client and the bare client in rounds, so that
// a change of the machine's load weighs on all alike.
constexpr int kRounds = 10;
// Each round measures this many calls on each side, and the page reports only their median, so one
// round yields one figure per side.
constexpr int kCallsPerRound = 100;
// Clicks attempted; a click that paints no change within 5 s is skipped, so fewer times may be
// kept.
constexpr int kClicks = 40;

// The page's own measurement: the median of n synchronous calls of f.
constexpr char kMeasure[] =
    "function measure(n, f){ var t=[]; for (var i=0;i<n;i++){ var a=performance.now(); f(); t.push(performance.now()-a);} "
    "t.sort(function(a,b){return a-b}); return t[n>>1]; }";

// Answers the extension's native functions in the render process: echo hands its first argument,
// or undefined without one, straight back to the page; report sends its first argument as text in
// a "report" process message to the browser, where BenchClient stores it. Any other name still
// returns true with retval untouched.
class EchoHandler : public CefV8Handler {
 public:
  bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& args, CefRefPtr<CefV8Value>& retval,
               CefString&) override {
    if (name == "echo") {
      retval = args.empty() ? CefV8Value::CreateUndefined() : args[0];
    } else if (name == "report") {
      CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("report");
      m->GetArgumentList()->SetString(0, args.empty() ? CefString() : args[0]->GetStringValue());
      // The message goes through the browser of the context current during the call, which is the
      // page that called report.
      CefV8Context::GetCurrentContext()->GetBrowser()->SendProcessMessage(PID_BROWSER, m);
    }
    return true;
  }
  IMPLEMENT_REFCOUNTING(EchoHandler);
};

// Serves both processes: main passes the same object to RunChromiumProcess and
// InitializeFramework, and in the render process it registers the extension once WebKit is up,
// giving pages bench.echo and bench.report.
class BenchApp : public CefApp, public CefRenderProcessHandler {
 public:
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
  void OnWebKitInitialized() override {
    // Each wrapper declares its native function inside its own closure, so only bench.echo and
    // bench.report reach the page; the "if (!bench)" test keeps an existing bench object.
    CefRegisterExtension("v8/bench",
                         "var bench; if (!bench) bench = {};"
                         "(function(){ bench.echo = function(v){ native function echo(v); return echo(v); }; })();"
                         "(function(){ bench.report = function(t){ native function report(t); return report(t); }; })();",
                         new EchoHandler());
  }
  IMPLEMENT_REFCOUNTING(BenchApp);
};

// Browser-side state the main loop polls through Pump: browser is set on creation and cleared on
// close, which ends the final wait; loaded turns true at the main frame's load end.
class BenchClient : public CefClient, public CefLifeSpanHandler, public CefLoadHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  void OnAfterCreated(CefRefPtr<CefBrowser> b) override { browser = b; }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override { browser = nullptr; }
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int) override {
    if (frame->IsMain()) loaded = true;
  }
  // Every process message is taken as a report: its first argument replaces report, and main
  // clears report before each round, so a non-empty value means that round's answer arrived.
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> m) override {
    report = m->GetArgumentList()->GetString(0).ToString();
    return true;
  }
  CefRefPtr<CefBrowser> browser;
  bool loaded = false;
  std::string report;
  IMPLEMENT_REFCOUNTING(BenchClient);
};

// A fixed red box covering the viewport, the measure function, then extra_script, all in one
// script element; the click test reads this box's colour.
std::string PageHtml(const char* extra_script) {
  return std::string("<!doctype html><html><body style='margin:0'><div id=box style='position:fixed;inset:0;"
                     "background:rgb(200,30,30)'></div><script>") +
         kMeasure + extra_script + "</script></body></html>";
}

// The same synchronous call answered by a bare DevTools client on a Chromium
// of its own, kept running so that its rounds interleave with the client's.
class BareDevTools {
 public:
  // Stop is guarded by started_, so the destructor does nothing after an explicit Stop or a failed
  // Start.
  ~BareDevTools() { Stop(); }

  // Launches a separate loopback-only Chromium with a profile under the temporary folder, connects
  // a DevTools client, opens about:blank, attaches a flat session, enables Page and Fetch for the
  // native call pattern, and navigates to the bench page. Returns false when the process or
  // connection fails within 60 s; after that, success rests only on a session id.
  bool Start(chromium_test::HttpServer& server) {
    chromium::LaunchOptions options;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    options.profile_root = std::wstring(temp) + L"talvo-chromium-bench";
    options.loopback_only = true;
    std::string error;
    std::unique_ptr<chromium::Transport> connection;
    if (!process_.Start(options, &error) || !(connection = process_.WaitForConnection(60000, &error))) {
      fprintf(stderr, "bare Chromium did not start: %s\n", error.c_str());
      return false;
    }
    started_ = true;
    // The event handler fulfils every paused request with status 200, a base64 body and a header
    // allowing any origin, so the page's synchronous XHR returns at once without reaching a
    // server.
    client_.Connect(std::move(connection), 1,
                    [this](const std::string& s, std::string_view method, chromium::JsonValue& params) {
                      if (method != "Fetch.requestPaused") return;
                      client_.Send(s, "Fetch.fulfillRequest",
                                   chromium::Json().Str("requestId", chromium::GetString(params, "requestId"))
                                       .Int("responseCode", 200)
                                       .Raw("responseHeaders", "[{\"name\":\"Access-Control-Allow-Origin\",\"value\":\"*\"}]")
                                       .Str("body", "eyJ2IjoxfQ==").Done());  // {"v":1}
                    },
                    nullptr);
    chromium::DevToolsClient::Answer a;
    client_.Call("", "Target.createTarget", chromium::Json().Str("url", "about:blank").Done(), &a);
    std::string target = chromium::GetString(a.result, "targetId");
    client_.Call("", "Target.attachToTarget", chromium::Json().Str("targetId", target).Bool("flatten", true).Done(), &a);
    session_ = chromium::GetString(a.result, "sessionId");
    client_.Call(session_, "Page.enable", "{}", &a);
    client_.Call(session_, "Fetch.enable",
                 chromium::Json().Raw("patterns", "[{\"urlPattern\":\"" + std::string(chromium::kNativeCallPattern) + "\"}]")
                     .Done(), &a);
    client_.Call(session_, "Page.navigate", chromium::Json().Str("url", server.Url("/bench")).Done(), &a);
    // Start waits for no load event; the fixed pause gives the page time to define measure before
    // the first Measure.
    Sleep(1500);
    return !session_.empty();
  }

  // The page's median of n calls, -1 when it could not be measured.
  double Measure(int n) {
    // Runs measure in the bare page with a synchronous POST to the native call URL whose body
    // names echo with argument 1, mirroring bench.echo(1) on the client side.
    std::string call =
        "measure(" + std::to_string(n) + ", function(){ var x=new XMLHttpRequest(); x.open('POST','" +
        chromium::kNativeCallUrl + "',false); x.send('{\"k\":\"call\",\"n\":\"echo\",\"a\":[1]}'); return x.responseText; })";
    chromium::DevToolsClient::Answer a;
    // returnByValue brings the median back as a plain number; the 120 s limit covers all n calls.
    client_.Call(session_, "Runtime.evaluate", chromium::Json().Str("expression", call).Bool("returnByValue", true).Done(),
                 &a, 120000);
    // The number sits under value in the evaluation's result object; a missing result or value
    // gives -1, which main's ratio step skips.
    const chromium::JsonValue* r = chromium::Member(a.result, "result");
    return r ? chromium::GetNumber(*r, "value", -1) : -1;
  }

  // started_ is cleared first, so a second call returns at once; the browser is closed over
  // DevTools within 5 s, then the connection is dropped and the process detached, and a one-second
  // pause precedes removing the profile.
  void Stop() {
    if (!started_) return;
    started_ = false;
    chromium::DevToolsClient::Answer a;
    client_.Call("", "Browser.close", "{}", &a, 5000);
    client_.Close();
    process_.Detach();
    Sleep(1000);
    process_.RemoveProfile();
  }

 private:
  chromium::ChromiumProcess process_;
  chromium::DevToolsClient client_;
  std::string session_;
  bool started_ = false;
};

// Sorts its own copy, leaving the caller's vector unchanged; for an even count it picks the upper
// middle, e.g. 10 rounds give the sixth smallest. Empty input gives -1.
double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  CefRefPtr<CefApp> app = new BenchApp();
  CefMainArgs args(GetModuleHandleW(nullptr));
  // When this executable was started as a render process, this returns its exit code and main ends
  // here.
  int code = bench::RunChromiumProcess(args, app);
  if (code >= 0) return code;

  // Every request gets the bench page whose mousedown handler toggles the box between red and
  // blue, so each click changes the colour painted at the centre.
  chromium_test::HttpServer server([](const chromium_test::HttpRequest&) {
    chromium_test::HttpResponse r;
    r.body = PageHtml(
        "var box=document.getElementById('box'), red=true;"
        "addEventListener('mousedown', function(){ red=!red; box.style.background = red ? 'rgb(200,30,30)' : 'rgb(30,30,200)'; });");
    return r;
  });

  BareDevTools bare;
  // The bare Chromium starts before the framework; exit codes 3, 1 and 2 mark a failed bare start,
  // framework start and page load.
  if (!bare.Start(server)) return 3;

  if (!bench::InitializeFramework(args, app)) return 1;
  HWND parent = bench::CreateBenchWindow(L"ChromiumBench", L"chromium bench", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 1280, 800);
  CefRefPtr<BenchClient> client = new BenchClient();
  CefWindowInfo info;
  info.SetAsChild(parent, RECT{0, 0, 1280, 800});
  cef_engine::TrustOrigin(CefString(server.Url("/bench")).ToWString());
  CefBrowserHost::CreateBrowser(info, client.get(), server.Url("/bench"), CefBrowserSettings(), nullptr);
  // Waits up to 90 s for the main frame's load end, then pumps 1.5 s more before any timing.
  if (!bench::Pump([&] { return client->loaded; }, 90000)) return 2;
  bench::Pump([] { return false; }, 1500);

  // 1. Synchronous native calls: the client's stack and the bare client in turns.
  std::vector<double> full_rounds, bare_rounds;
  // Each round measures the bare side first and the client side right after, so both see nearly
  // the same machine load.
  for (int round = 0; round < kRounds; ++round) {
    bare_rounds.push_back(bare.Measure(kCallsPerRound));
    client->report.clear();
    // The page times the bench.echo(1) calls itself and hands the median to bench.report as text,
    // which returns to the browser as a process message.
    client->browser->GetMainFrame()->ExecuteJavaScript(
        "bench.report(String(measure(" + std::to_string(kCallsPerRound) + ", function(){ return bench.echo(1); })))", "", 0);
    // The result is not checked: when no report arrives within 120 s, report stays empty, atof
    // gives 0, and the ratio step skips that round.
    bench::Pump([&] { return !client->report.empty(); }, 120000);
    full_rounds.push_back(atof(client->report.c_str()));
  }
  bare.Stop();
  double full = Median(full_rounds), bare_median = Median(bare_rounds);

  // 2. Click -> painted frame.
  auto* engine = chromium::ChromiumBrowserEngine::Current();
  std::atomic<uint32_t> center{0};
  std::atomic<LONGLONG> painted_at{0};
  // Frames smaller than 1280x800 are skipped; for a full frame the hook stores the pixel at row
  // 400, column 640 with its top byte masked off, and the time of the paint, and wakes the pump. A
  // centre of 0 means no full frame yet.
  engine->SetPaintedHook(client->browser->GetIdentifier(), [&, parent](const chromium::Bitmap& b) {
    if (b.width < 1280 || b.height < 800) return;
    center = b.pixels[400 * b.width + 640] & 0xFFFFFF;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    painted_at = now.QuadPart;
    PostMessageW(parent, WM_NULL, 0, 0);  // wakes the pump
  });
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  HWND window = client->browser->GetHost()->GetWindowHandle();
  std::vector<double> clicks;
  // Waits for the first full-size frame, so before holds a painted colour.
  bench::Pump([&] { return center != 0; }, 10000);
  for (int i = 0; i < kClicks; ++i) {
    uint32_t before = center;
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    // Both button messages go to the centre (640, 400) of the browser's window, so the mousedown
    // reaches the page's toggle.
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(640, 400));
    PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(640, 400));
    // A click whose changed colour is not painted within 5 s leaves no time.
    if (!bench::Pump([&] { return center != before; }, 5000)) continue;
    // Counter ticks from just before posting to the paint that changed the centre, divided by
    // ticks per second and times 1000, give milliseconds.
    clicks.push_back((painted_at - start.QuadPart) * 1000.0 / frequency.QuadPart);
    // The short pause lets further paints pass before the next click starts its timer.
    bench::Pump([] { return false; }, 150);
  }
  std::sort(clicks.begin(), clicks.end());
  // Upper middle as in Median, and -1 when no click was kept.
  double click_median = clicks.empty() ? -1 : clicks[clicks.size() / 2];

  std::string rounds;
  for (int i = 0; i < kRounds; ++i) {
    char round[64];
    // Each round is written as client/bare in milliseconds with one decimal, such as "0.4/0.3",
    // separated by spaces.
    snprintf(round, sizeof round, "%s%.1f/%.1f", i ? " " : "", full_rounds[i], bare_rounds[i]);
    rounds += round;
  }
  // Rounds alternate, so each pair saw the same machine load: their ratio is
  // the figure, the medians of the two sides are shown beside it.
  std::vector<double> ratios;
  // Only pairs where both sides are positive count, so a failed round on either side drops out of
  // the ratio.
  for (int i = 0; i < kRounds; ++i)
    if (full_rounds[i] > 0 && bare_rounds[i] > 0) ratios.push_back(full_rounds[i] / bare_rounds[i]);
  printf("synchronous page->native call, %d rounds of %d calls (client/bare per round: %s):\n"
         "  median %.2f ms through the client, %.2f ms bare DevTools; median ratio of the rounds %.2fx (goal <= 1.2x)\n",
         kRounds, kCallsPerRound, rounds.c_str(), full, bare_median, Median(ratios));
  printf("click -> painted frame at 1280x800, median of %zu: %.1f ms (goal <= 100 ms)\n", clicks.size(), click_median);
  fflush(stdout);
  // A forced close; the pump waits for OnBeforeClose to clear browser before the window and the
  // framework go.
  client->browser->GetHost()->CloseBrowser(true);
  bench::Pump([&] { return !client->browser; }, 10000);
  DestroyWindow(parent);
  CefShutdown();
  return 0;
}
