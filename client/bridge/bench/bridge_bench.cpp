// Benchmark of the script bridge, both halves:
//   1. a page's native call through applicationV8Handler until its bridge
//      message is sent (measured in the render process, per call);
//   2. one run of the browser client's dispatcher for one message (measured
//      in the browser process, per message, with a real host window).
// Prints the median and the 90th percentile of each in microseconds. The
// program is its own render process. Not run by ctest.
//   bridge_bench.exe [iterations]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/owned_message.h"
#include "bridge/messages.h"
#include "bridge/tests/page_support.h"
#include "browser/browser_client.h"
#include "cef_engine/scripted_engine.h"
#include "include/cef_app.h"
#include "mainwnd/main_messages.h"
#include "support/bench_stats.h"

namespace {

using bench::Figures;
using bench::Summarise;

// Microseconds since start (bench::NowMs).
double MicrosecondsSince(double start) { return (bench::NowMs() - start) * 1000.0; }

// A render script's answer: [median, p90] of the samples.
CefRefPtr<CefValue> MedianAndP90(const std::vector<double>& samples) {
  Figures f = Summarise(samples);
  CefRefPtr<CefListValue> out = CefListValue::Create();
  out->SetDouble(0, f.median);
  out->SetDouble(1, f.p90);
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetList(out);
  return value;
}

// args: [name, iterations, pause ms, call arguments...] -> [median, p90] in
// microseconds. A pause lets every message leave before the next call, so
// each call finds the framework idle, as a page's calls usually do.
SCRIPTED_RENDER_SCRIPT(bench_native_calls) {
  std::wstring name = args->GetString(0).ToWString();
  const int iterations = args->GetInt(1);
  const int pause_ms = args->GetInt(2);
  CefV8ValueList arguments;
  for (size_t i = 3; i < args->GetSize(); ++i) {
    CefRefPtr<CefValue> value = args->GetValue(i);
    if (value->GetType() == VTYPE_STRING && value->GetString().ToString() == "fn") {
      arguments.push_back(scripted::RecordingFunction("callback"));
    } else {
      arguments.push_back(scripted::ToV8(value));
    }
  }
  std::vector<double> samples;
  samples.reserve(iterations);
  for (int i = 0; i < iterations; ++i) {
    CefRefPtr<CefV8Value> retval;
    const double start = bench::NowMs();
    scripted::CallNative(context, name, arguments, retval);
    samples.push_back(MicrosecondsSince(start));
    if (pause_ms) Sleep(pause_ms);
  }
  return MedianAndP90(samples);
}

// args: [iterations] -> [median, p90]: the framework's own cost of sending
// one small prepared message, for comparison.
SCRIPTED_RENDER_SCRIPT(bench_send_only) {
  const int iterations = args->GetInt(0);
  CefRefPtr<CefBrowser> browser = context->GetBrowser();
  std::vector<double> samples;
  samples.reserve(iterations);
  for (int i = 0; i < iterations; ++i) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(bridge::kPlaySound);
    message->GetArgumentList()->SetSize(1);
    message->GetArgumentList()->SetInt(0, 3);
    const double start = bench::NowMs();
    browser->SendProcessMessage(PID_BROWSER, message);
    samples.push_back(MicrosecondsSince(start));
  }
  return MedianAndP90(samples);
}

// A host window that takes the payloads and forgets them, as a quiet main
// frame would.
LRESULT CALLBACK Host(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case UM_SHOWBALLOON:
    case UM_SETBALLOONHINT:
      TakeOwned<BalloonRequest>(wparam);
      return 0;
    case UM_SETTOOLTIP:
      TakeOwned<TextBuffer>(lparam);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

class QuietClient : public CBrowserClient {
 public:
  // The bench sends the messages itself; what the page sends is dropped.
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage>) override {
    return true;
  }
  bool Dispatch(CefRefPtr<CefBrowser> browser, CefRefPtr<CefProcessMessage> message) {
    return CBrowserClient::OnProcessMessageReceived(browser, PID_RENDERER, message);
  }
};

CefRefPtr<CefValue> Value(const char* text) { return page::Str(text); }

void NativeCall(CefRefPtr<CefBrowser> browser, const char* label, const char* name, int iterations, int pause_ms,
                std::vector<CefRefPtr<CefValue>> call_args) {
  CefRefPtr<CefListValue> args = CefListValue::Create();
  args->SetString(0, name);
  args->SetInt(1, iterations);
  args->SetInt(2, pause_ms);
  for (size_t i = 0; i < call_args.size(); ++i) args->SetValue(i + 3, call_args[i]);
  CefRefPtr<CefValue> out = scripted::RunScript(browser, browser->GetMainFrame()->GetIdentifier(), "bench_native_calls", args);
  if (!out || out->GetType() != VTYPE_LIST) {
    printf("native call   %-28s failed\n", label);
    return;
  }
  printf("native call   %-28s median %7.2f us   p90 %7.2f us%s\n", label, out->GetList()->GetDouble(0),
         out->GetList()->GetDouble(1), pause_ms ? "   (one at a time)" : "   (back to back)");
  scripted::FlushRenderer(browser);
}

// pause_ms between runs lets the render process fall asleep, as it usually
// is when an answer comes.
void DispatcherRun(CefRefPtr<QuietClient> client, CefRefPtr<CefBrowser> browser, const char* label, int iterations,
                   CefRefPtr<CefProcessMessage> message, int pause_ms = 0) {
  std::vector<double> samples;
  samples.reserve(iterations);
  for (int i = 0; i < iterations; ++i) {
    const double start = bench::NowMs();
    client->Dispatch(browser, message);
    samples.push_back(MicrosecondsSince(start));
    // Posted payloads are delivered (and freed) outside the measurement.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    if (pause_ms) Sleep(pause_ms);
  }
  Figures f = Summarise(samples);
  printf("dispatcher    %-28s median %7.2f us   p90 %7.2f us%s\n", label, f.median, f.p90,
         pause_ms ? "   (one at a time)" : "");
}

CefRefPtr<CefProcessMessage> Message(const char* name, std::vector<CefRefPtr<CefValue>> entries) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
  message->GetArgumentList()->SetSize(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) message->GetArgumentList()->SetValue(i, entries[i]);
  return message;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  CefRefPtr<CefApp> app = page::MakeApp();
  CefMainArgs main_args(GetModuleHandleW(nullptr));
  int code = CefExecuteProcess(main_args, app, nullptr);
  if (code >= 0) return code;  // the render process

  const int iterations = argc > 1 ? _wtoi(argv[1]) : 5000;
  CefSettings settings;
  settings.no_sandbox = 1;
  settings.command_line_args_disabled = 1;
  if (!CefInitialize(main_args, settings, app, nullptr)) {
    printf("framework did not start\n");
    return 1;
  }

  WNDCLASSW wc{};
  wc.lpfnWndProc = Host;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"BridgeBenchHost";
  RegisterClassW(&wc);
  HWND host = CreateWindowW(wc.lpszClassName, L"bench", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                            wc.hInstance, nullptr);
  CefRefPtr<QuietClient> client = new QuietClient();
  client->SetHost(host);
  CefRefPtr<CefBrowser> browser = page::OpenBrowser(client.get(), L"https://console.test/main.html", host);
  if (!browser || !scripted::PumpUntil([&] { return client->GetBrowser() != nullptr; })) {
    printf("no browser\n");
    return 1;
  }

  printf("%d iterations each\n", iterations);
  {
    CefRefPtr<CefListValue> args = CefListValue::Create();
    args->SetInt(0, iterations);
    CefRefPtr<CefValue> out =
        scripted::RunScript(browser, browser->GetMainFrame()->GetIdentifier(), "bench_send_only", args);
    if (out && out->GetType() == VTYPE_LIST) {
      printf("framework     %-28s median %7.2f us   p90 %7.2f us\n", "SendProcessMessage alone",
             out->GetList()->GetDouble(0), out->GetList()->GetDouble(1));
    }
    scripted::FlushRenderer(browser);
  }
  const int spaced = std::max(1, iterations / 5);
  for (int pause_ms : {2, 0}) {
    const int n = pause_ms ? spaced : iterations;
    NativeCall(browser, "playsound(3)", "playsound", n, pause_ms, {page::Int(3)});
    NativeCall(browser, "notify(7 arguments)", "notify", n, pause_ms,
               {Value("New chat"), Value("A visitor is waiting"), Value("https://img.test/face.png"), page::Int(2),
                page::Int(1), Value("fn"), Value("fn")});
    NativeCall(browser, "setMsghint(id, badge, text)", "setMsghint", n, pause_ms,
               {page::Int(3), page::Int(4), Value("4 new messages")});
    NativeCall(browser, "downloadVideo(address, cb)", "downloadVideo", n, pause_ms,
               {Value("https://video.test/clips/welcome-tour.mp4"), Value("fn")});
  }

  {
    // What one posted window message costs by itself, for comparison.
    std::vector<double> samples;
    for (int i = 0; i < iterations; ++i) {
      const double start = bench::NowMs();
      PostMessageW(host, WM_NULL, 0, 0);
      samples.push_back(MicrosecondsSince(start));
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    Figures f = Summarise(samples);
    printf("system        %-28s median %7.2f us   p90 %7.2f us\n", "PostMessageW alone", f.median, f.p90);
  }
  DispatcherRun(client, browser, "WM_SENDNOTIFYTL (posted)", iterations,
                Message(bridge::kSendNotify, {Value("New chat"), Value("A visitor is waiting"),
                                              Value("https://img.test/face.png"), page::Int(0), page::Int(1),
                                              Value("notify"), Value(""), Value(""), page::Int(2), page::Int(1)}));
  DispatcherRun(client, browser, "WM_SETMSGHINT (sent)", iterations,
                Message(bridge::kSetMsgHint, {page::Int(1), page::Int(4), Value("4 new messages")}));
  DispatcherRun(client, browser, "WM_SETTOOLTIP (sent, text)", iterations,
                Message(bridge::kSetTooltip, {Value("Talvo - 3 visitors waiting")}));
  DispatcherRun(client, browser, "WM_CLIENTMINSIZE (answer)", iterations, Message(bridge::kClientMinSize, {}));
  DispatcherRun(client, browser, "WM_CLIENTMINSIZE (answer)", spaced, Message(bridge::kClientMinSize, {}), 2);

  browser->GetHost()->CloseBrowser(true);
  scripted::PumpUntil([&] { return client->GetBrowser() == nullptr; });
  DestroyWindow(host);
  CefShutdown();
  return 0;
}
