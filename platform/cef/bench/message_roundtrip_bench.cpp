// Round trip of a process message browser -> render -> browser with 10
// entries (4 texts, 4 integers, 2 booleans), pumped the way the client's
// message loop pumps the framework: back to back, and spaced so that the
// render process sleeps when each one comes. The program is its own render
// process.
// For scale it then measures the machine's floor: the same bytes echoed by a
// bare child process over two anonymous pipes, with the same hop from a
// reader thread to the UI thread waiting in GetMessage.
//   cef_message_bench.exe [round trips, default 2000]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cef_engine/scripted_engine.h"
#include "include/cef_app.h"
#include "include/cef_client.h"
#include "support/bench_stats.h"

namespace {

// Render side: sends every "bench" message straight back.
class BenchApp : public CefApp, public CefRenderProcessHandler {
 public:
  // Returning the app itself makes it the render process's handler, so the render process runs
  // OnProcessMessageReceived below.
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
  // Answers whatever message arrives with a "bench-reply" that carries a copy of every argument,
  // and returns true so the message counts as handled.
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId,
                                CefRefPtr<CefProcessMessage> message) override {
    CefRefPtr<CefProcessMessage> reply = CefProcessMessage::Create("bench-reply");
    CefRefPtr<CefListValue> in = message->GetArgumentList();
    CefRefPtr<CefListValue> out = reply->GetArgumentList();
    // The list is sized first so that each SetValue index below exists.
    out->SetSize(in->GetSize());
    for (size_t i = 0; i < in->GetSize(); ++i) out->SetValue(i, in->GetValue(i));
    browser->SendProcessMessage(PID_BROWSER, reply);
    return true;
  }
  IMPLEMENT_REFCOUNTING(BenchApp);
};

// The bench polls the browser field: it is set once the browser exists and cleared once it has
// closed.
class BenchClient : public CefClient, public CefLifeSpanHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  void OnAfterCreated(CefRefPtr<CefBrowser> b) override { browser = b; }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override { browser = nullptr; }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> m) override {
    // Only a reply with all 10 entries is counted, so a shorter reply does not end the waiting
    // loop for its round.
    replies += m->GetArgumentList()->GetSize() == 10 ? 1 : 0;
    return true;
  }
  CefRefPtr<CefBrowser> browser;
  int replies = 0;
  IMPLEMENT_REFCOUNTING(BenchClient);
};

using bench::Figures;
using bench::NowMs;

// Each round trip's time; pause_ms between them (0: back to back).
std::vector<double> FrameworkRoundTrips(int rounds, int pause_ms) {
  // The window has no WS_VISIBLE; it only hosts the child browser.
  HWND parent = CreateWindowExW(0, L"STATIC", L"bench", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  CefRefPtr<BenchClient> client = new BenchClient();
  CefWindowInfo info;
  info.SetAsChild(parent, RECT{0, 0, 100, 100});
  CefBrowserHost::CreateBrowser(info, client.get(), "about:blank", CefBrowserSettings(), nullptr);
  scripted::PumpUntil([&] { return client->browser != nullptr; });
  scripted::FlushRenderer(client->browser);

  std::vector<double> times;
  // Fifty extra rounds warm up first: with rounds = 2000, 2050 messages are sent and the last 2000
  // are timed.
  for (int i = 0; i < rounds + 50; ++i) {
    double start = NowMs();
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("bench");
    CefRefPtr<CefListValue> list = m->GetArgumentList();
    list->SetSize(10);
    for (int e = 0; e < 4; ++e) list->SetString(e, L"entry text 文本 " + std::to_wstring(e));
    for (int e = 4; e < 8; ++e) list->SetInt(e, i * 10 + e);
    list->SetBool(8, true);
    list->SetBool(9, false);
    // The loop below stops as soon as the reply count moves one past its value before this send.
    int expected = client->replies + 1;
    client->browser->SendProcessMessage(PID_RENDERER, m);
    // The client's loop: every message not taken by the kit lets the framework work.
    MSG msg;
    // GetMessageW blocks until a message arrives, and returns 0 on WM_QUIT, which also ends the
    // wait.
    while (client->replies < expected && GetMessageW(&msg, nullptr, 0, 0)) {
      cef_do_message_loop_work();
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // The time includes building the 10-entry message as well as the trip itself.
    if (i >= 50) times.push_back(NowMs() - start);  // the first ones warm up
    // The pause comes after the time is taken, so it is not counted.
    if (pause_ms) Sleep(pause_ms);
  }
  // The close is forced, and pumping continues until OnBeforeClose has cleared the browser.
  client->browser->GetHost()->CloseBrowser(true);
  scripted::PumpUntil([&] { return client->browser == nullptr; });
  DestroyWindow(parent);
  return times;
}

// The bare child: echoes what it reads.
int Echo(HANDLE in, HANDLE out) {
  // The loop ends when a read fails or returns zero bytes, which happens once the parent closes
  // its write end.
  char buffer[4096];
  DWORD n = 0, written = 0;
  while (ReadFile(in, buffer, sizeof buffer, &n, nullptr) && n) WriteFile(out, buffer, n, &written, nullptr);
  return 0;
}

std::vector<double> PipeRoundTrips(int rounds, size_t bytes) {
  // Both pipes start inheritable so the child gets its ends; the next two calls clear inheritance
  // on the parent's ends, so the child's read can see end of file.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE child_in, to_child, from_child, child_out;
  CreatePipe(&child_in, &to_child, &inherit, 1 << 20);
  CreatePipe(&from_child, &child_out, &inherit, 1 << 20);
  SetHandleInformation(to_child, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(from_child, HANDLE_FLAG_INHERIT, 0);
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  // The child's handle values go on its command line as decimal numbers, which main parses back
  // with _strtoui64.
  std::wstring line = L"\"" + std::wstring(exe) + L"\" --echo " + std::to_wstring(reinterpret_cast<uintptr_t>(child_in)) +
                      L" " + std::to_wstring(reinterpret_cast<uintptr_t>(child_out));
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  CreateProcessW(exe, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  // After launch the parent closes its copies of the child's ends, so only the child holds them.
  CloseHandle(child_in);
  CloseHandle(child_out);
  // The message-only window is the target of the reader thread's posts, which stand in for the
  // thread hop in the client.
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  std::thread reader([&] {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(from_child, buffer, sizeof buffer, &n, nullptr) && n) PostMessageW(window, WM_APP, 0, 0);
  });
  std::string payload(bytes, 'x');
  std::vector<double> times;
  for (int i = 0; i < rounds + 50; ++i) {
    double start = NowMs();
    DWORD written = 0;
    WriteFile(to_child, payload.data(), static_cast<DWORD>(payload.size()), &written, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) && msg.message != WM_APP) DispatchMessageW(&msg);
    if (i >= 50) times.push_back(NowMs() - start);
  }
  // Closing this end ends Echo's loop, the child exits and closes its write end, the reader's
  // ReadFile fails, and join returns.
  CloseHandle(to_child);
  reader.join();
  WaitForSingleObject(pi.hProcess, 5000);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  CloseHandle(from_child);
  DestroyWindow(window);
  return times;
}

void Print(const char* what, const Figures& f) {
  std::printf("%-52s median %.3f ms, p90 %.3f ms, mean %.3f ms\n", what, f.median, f.p90, f.mean);
}

}  // namespace

int main(int argc, char** argv) {
  // The child started by PipeRoundTrips runs with exactly "--echo <in> <out>" and only echoes.
  if (argc == 4 && std::string(argv[1]) == "--echo") {
    return Echo(reinterpret_cast<HANDLE>(_strtoui64(argv[2], nullptr, 10)),
                reinterpret_cast<HANDLE>(_strtoui64(argv[3], nullptr, 10)));
  }
  CefRefPtr<CefApp> app = new BenchApp();
  CefMainArgs args(GetModuleHandleW(nullptr));
  // In a subprocess such as the render process this returns its exit code (0 or more); in the
  // browser process it returns -1 and the bench goes on.
  int code = CefExecuteProcess(args, app, nullptr);
  if (code >= 0) return code;

  // At least 10 rounds run: a non-numeric argument gives atoi 0, which becomes 10.
  int rounds = argc > 1 ? std::max(10, atoi(argv[1])) : 2000;
  CefSettings settings;
  settings.no_sandbox = 1;
  settings.log_severity = LOGSEVERITY_WARNING;
  if (!CefInitialize(args, settings, app, nullptr)) return 1;
  std::vector<double> ours = FrameworkRoundTrips(rounds, 0);
  // The spaced run is a fifth of the rounds, at least 10: 2000 rounds give 400 round trips 2 ms
  // apart.
  const int spaced_rounds = std::max(10, rounds / 5);
  std::vector<double> spaced = FrameworkRoundTrips(spaced_rounds, 2);
  CefShutdown();
  // The pipe floor runs after CefShutdown with 200-byte payloads.
  std::vector<double> floor = PipeRoundTrips(rounds, 200);

  std::printf("%d round trips each\n", rounds);
  Print("process message browser->render->browser, 10 entries:", bench::Summarise(ours));
  std::printf("%d round trips 2 ms apart\n", spaced_rounds);
  Print("the same, render process asleep when it comes:", bench::Summarise(spaced));
  Print("machine floor (bare pipe echo, same thread hop):", bench::Summarise(floor));
  return 0;
}
