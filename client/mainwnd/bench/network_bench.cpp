// UI-thread stall while network detection runs: a window whose timer starts
// a cycle exactly as the main window's timer 102 does (the detection's
// thread, started when the page switched detection on, reads the targets
// from config.ini and runs the cycle), and a probe thread that
// sends the window a message every 2 ms and times each answer. The worst
// answer is the longest the UI thread was kept from its messages. Cycles
// run back to back against loopback: a local HTTP server (with real ICMP
// echoes of 127.0.0.1 when raw sockets are allowed), then a server that
// never answers, stopped as the client stops it at exit. Run by hand under
// scripts/with-wine from build/x64/bin:
//   network_bench.exe [cycles]
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/config.h"
#include "mainwnd/network_detection.h"
#include "support/bench_stats.h"
#include "support/loopback_http.h"
#include "support/silent_server.h"

namespace {

constexpr UINT_PTR kNetworkTimer = 102;
NetworkDetection* g_detection = nullptr;
std::vector<double> g_start_ms;  // time inside the timer message

LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_TIMER && wparam == kNetworkTimer) {
    double t0 = bench::NowMs();
    g_detection->StartCycle();
    g_start_ms.push_back(bench::NowMs() - t0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Runs the window's messages, probed every 2 ms from another thread, until
// done() holds; the probes' answer times in ms.
template <typename Done>
std::vector<double> Probe(HWND window, Done done) {
  std::vector<double> answers;
  std::atomic<bool> stop{false}, finished{false};
  std::thread probe([&] {
    while (!stop) {
      double t0 = bench::NowMs();
      DWORD_PTR result = 0;
      SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &result);
      answers.push_back(bench::NowMs() - t0);
      Sleep(2);
    }
    finished = true;
  });
  while (!done()) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  stop = true;
  // The probe's last message needs the loop.
  while (!finished) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  probe.join();
  return answers;
}

void Print(const char* what, std::vector<double> samples) {
  bench::Figures f = bench::Summarise(samples);
  std::sort(samples.begin(), samples.end());
  double p99 = samples.empty() ? 0 : samples[samples.size() * 99 / 100];
  printf("%-44s median %.2f ms  p90 %.2f  p99 %.2f  worst %.2f  (%zu samples)\n", what, f.median, f.p90, p99,
         f.worst, samples.size());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int cycles = argc > 1 ? _wtoi(argv[1]) : 3;
  testing_support::LoopbackHttp server;
  server.Set("/login-page/login.html?language=zh", testing_support::LoopbackHttp::Body("<html>log in</html>"));
  const std::string authority = server.Url("").substr(7);
  const std::wstring host(authority.begin(), authority.end());
  const std::wstring refused = L"127.0.0.1:" + std::to_wstring(testing_support::RefusedPort());
  std::wstring settings = config::File();
  CreateDirectoryW(settings.substr(0, settings.rfind(L'\\')).c_str(), nullptr);

  NetworkDetection detection;
  int lines = 0;
  std::string first_reply;
  detection.set_log_line([&](const std::string& line) {
    if (first_reply.empty() && line.rfind("Reply from", 0) == 0) first_reply = line;
    ++lines;
  });
  g_detection = &detection;
  // What the page's startDetectNetwork does, before any cycle.
  detection.Prepare();

  WNDCLASSW wc = {};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"NetworkBench";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, L"NetworkBench", L"network bench", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                                nullptr, wc.hInstance, nullptr);

  // Before any cycle: what the probe itself costs on this machine.
  ULONGLONG idle_end = GetTickCount64() + 2000;
  std::vector<double> idle = Probe(window, [&] { return GetTickCount64() > idle_end; });

  // Answered cycles, back to back.
  config::Set(config::kDetectHost, host);
  config::Set(config::kPublicSite, refused);
  std::vector<double> answered;
  double cycle_ms = 0;
  for (int i = 0; i < cycles; ++i) {
    double t0 = bench::NowMs();
    PostMessageW(window, WM_TIMER, kNetworkTimer, 0);
    bool started = false;
    std::vector<double> a = Probe(window, [&] {
      started = started || detection.running();
      return started && !detection.running();
    });
    cycle_ms += bench::NowMs() - t0;
    answered.insert(answered.end(), a.begin(), a.end());
  }

  // A cycle waiting on a server that never answers, stopped as at exit.
  testing_support::SilentServer silent;
  const std::wstring silent_host = L"127.0.0.1:" + std::to_wstring(silent.port());
  config::Set(config::kDetectHost, silent_host);
  config::Set(config::kPublicSite, silent_host);
  PostMessageW(window, WM_TIMER, kNetworkTimer, 0);
  std::vector<double> waiting = Probe(window, [&] { return silent.connections() > 0; });
  double stop0 = bench::NowMs();
  detection.Stop();
  double stop_ms = bench::NowMs() - stop0;
  DestroyWindow(window);
  DeleteFileW(settings.c_str());

  printf("%d answered cycles (%.0f ms each, %d log lines in all); first echo line: %s\n", cycles,
         cycle_ms / cycles, lines, first_reply.empty() ? "(none)" : first_reply.c_str());
  Print("probe answer, no cycle running", idle);
  Print("probe answer while answered cycles run", answered);
  Print("probe answer while a cycle waits on silence", waiting);
  Print("timer message that starts a cycle", g_start_ms);
  printf("Stop of a cycle waiting on silence (UI thread, at exit): %.1f ms\n", stop_ms);
  std::vector<double> all = answered;
  all.insert(all.end(), waiting.begin(), waiting.end());
  all.insert(all.end(), g_start_ms.begin(), g_start_ms.end());
  // The probe's own answers carry the machine's scheduling noise (see the
  // line without a cycle); the timer message is the cycle's own work there.
  printf("worst UI-thread stall while a network cycle runs: %.2f ms (probe), %.2f ms (timer message)\n",
         bench::Summarise(all).worst, bench::Summarise(g_start_ms).worst);
  return 0;
}
