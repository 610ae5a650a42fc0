// Round trip of a process message browser -> render -> browser with 10
// entries (4 texts, 4 integers, 2 booleans), pumped the way the client's
// message loop pumps the framework. The program is its own render process.
//   cef_message_bench.exe [round trips, default 2000]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "cef_engine/scripted_engine.h"
#include "include/cef_app.h"
#include "include/cef_client.h"

namespace {

// Render side: sends every "bench" message straight back.
class BenchApp : public CefApp, public CefRenderProcessHandler {
 public:
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId,
                                CefRefPtr<CefProcessMessage> message) override {
    CefRefPtr<CefProcessMessage> reply = CefProcessMessage::Create("bench-reply");
    CefRefPtr<CefListValue> in = message->GetArgumentList();
    CefRefPtr<CefListValue> out = reply->GetArgumentList();
    out->SetSize(in->GetSize());
    for (size_t i = 0; i < in->GetSize(); ++i) out->SetValue(i, in->GetValue(i));
    browser->SendProcessMessage(PID_BROWSER, reply);
    return true;
  }
  IMPLEMENT_REFCOUNTING(BenchApp);
};

class BenchClient : public CefClient, public CefLifeSpanHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  void OnAfterCreated(CefRefPtr<CefBrowser> b) override { browser = b; }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override { browser = nullptr; }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> m) override {
    replies += m->GetArgumentList()->GetSize() == 10 ? 1 : 0;
    return true;
  }
  CefRefPtr<CefBrowser> browser;
  int replies = 0;
  IMPLEMENT_REFCOUNTING(BenchClient);
};

double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
  CefRefPtr<CefApp> app = new BenchApp();
  CefMainArgs args(GetModuleHandleW(nullptr));
  int code = CefExecuteProcess(args, app, nullptr);
  if (code >= 0) return code;

  int rounds = argc > 1 ? std::max(10, atoi(argv[1])) : 2000;
  CefSettings settings;
  settings.no_sandbox = 1;
  settings.log_severity = LOGSEVERITY_WARNING;
  if (!CefInitialize(args, settings, app, nullptr)) return 1;

  HWND parent = CreateWindowExW(0, L"STATIC", L"bench", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  CefRefPtr<BenchClient> client = new BenchClient();
  CefWindowInfo info;
  info.SetAsChild(parent, RECT{0, 0, 100, 100});
  CefBrowserHost::CreateBrowser(info, client.get(), "about:blank", CefBrowserSettings(), nullptr);
  scripted::PumpUntil([&] { return client->browser != nullptr; });
  scripted::FlushRenderer(client->browser);

  std::vector<double> times;
  for (int i = 0; i < rounds + 50; ++i) {
    double start = Now();
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("bench");
    CefRefPtr<CefListValue> list = m->GetArgumentList();
    list->SetSize(10);
    for (int e = 0; e < 4; ++e) list->SetString(e, L"entry text 文本 " + std::to_wstring(e));
    for (int e = 4; e < 8; ++e) list->SetInt(e, i * 10 + e);
    list->SetBool(8, true);
    list->SetBool(9, false);
    int expected = client->replies + 1;
    client->browser->SendProcessMessage(PID_RENDERER, m);
    // The client's loop: every message not taken by the kit lets the framework work.
    MSG msg;
    while (client->replies < expected && GetMessageW(&msg, nullptr, 0, 0)) {
      cef_do_message_loop_work();
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (i >= 50) times.push_back(Now() - start);  // the first ones warm up
  }

  std::sort(times.begin(), times.end());
  double sum = 0;
  for (double t : times) sum += t;
  std::printf("process message round trip, 10 entries, %d rounds: median %.3f ms, p90 %.3f ms, mean %.3f ms\n",
              static_cast<int>(times.size()), times[times.size() / 2], times[times.size() * 9 / 10],
              sum / times.size());

  client->browser->GetHost()->CloseBrowser(true);
  scripted::PumpUntil([&] { return client->browser == nullptr; });
  DestroyWindow(parent);
  CefShutdown();
  return 0;
}
