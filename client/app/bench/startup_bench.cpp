// startup_bench: how long talvo.exe takes from its start until its main
// window is visible, and until the log-in page is painted in it, against a
// bare Win32 program that shows one window (bare_window.exe, beside this
// program), both started by this program under the same Wine in alternating
// rounds. Run by scripts/bench-startup, which starts the demo service and a
// copy of the installation pointed at it:
//   startup_bench.exe <talvo.exe> [rounds] [<other talvo.exe>]
// With another client (an earlier build, say) each round starts all three,
// in turn first, and the figures of the two clients come from the same
// rounds: on a shared machine the load changes more between two runs than
// any change of the client, and only the per-round difference tells them
// apart.
// The page counts as painted once most of the browser's window shows
// something other than the white it paints before the first frame
// (checked every 20 ms on three rows of it). A round
// ends the client by its process handle; Chromium's watchdog ends the rest.
// Figures are wall time on a shared machine: compare the medians and the
// median of the per-round ratios, not single rounds.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/bench_stats.h"

namespace {

using bench::NowMs;

constexpr DWORD kGiveUpMs = 90000;
constexpr DWORD kSettleMs = 3000;  // between rounds: let the last round's processes go

// The visible top-level window of window_class that belongs to process, or
// null. It asks for that class's windows only: every question about a window
// of another process is a round trip to the wine server, which the measured
// program waits for as well, and a walk of every top-level window with three
// questions each, every millisecond, loads it most while a program starts.
HWND VisibleWindow(DWORD process, const wchar_t* window_class) {
  for (HWND window = FindWindowExW(nullptr, nullptr, window_class, nullptr); window;
       window = FindWindowExW(nullptr, window, window_class, nullptr)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == process && IsWindowVisible(window)) return window;
  }
  return nullptr;
}

BOOL CALLBACK FindLargestChild(HWND window, LPARAM data) {
  auto* best = reinterpret_cast<std::pair<HWND, LONG>*>(data);
  RECT r;
  if (IsWindowVisible(window) && GetWindowRect(window, &r)) {
    LONG area = (r.right - r.left) * (r.bottom - r.top);
    if (area > best->second) *best = {window, area};
  }
  return TRUE;
}

// True when more than half of three rows across the window (at a quarter,
// half and three quarters of its height) show something other than white.
// Rows, not the whole window: reading the screen back is not free, and the
// polling must not slow the program it measures.
bool ShowsAPage(HWND view) {
  RECT r;
  if (!GetWindowRect(view, &r) || r.right - r.left < 8 || r.bottom - r.top < 8) return false;
  const int w = r.right - r.left, h = r.bottom - r.top, rows = 3;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -rows;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  for (int row = 0; row < rows; ++row) BitBlt(memory, 0, row, w, 1, screen, r.left, r.top + h * (row + 1) / 4, SRCCOPY);
  GdiFlush();
  int coloured = 0;
  const auto* pixels = static_cast<const DWORD*>(bits);
  for (int i = 0; i < w * rows; ++i) coloured += (pixels[i] & 0xFFFFFF) != 0xFFFFFF;
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return coloured * 2 > w * rows;
}

bool PagePainted(HWND main) {
  std::pair<HWND, LONG> best{nullptr, 0};
  EnumChildWindows(main, FindLargestChild, reinterpret_cast<LPARAM>(&best));
  return best.first && ShowsAPage(best.first);
}

struct Started {
  PROCESS_INFORMATION info = {};
  double at = 0;
};

bool Start(const std::wstring& exe, Started* started) {
  std::wstring folder = exe.substr(0, exe.find_last_of(L'\\'));
  std::wstring line = L"\"" + exe + L"\"";
  STARTUPINFOW startup = {sizeof startup};
  started->at = NowMs();
  return CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &started->info) != 0;
}

void End(Started& started) {
  TerminateProcess(started.info.hProcess, 0);
  WaitForSingleObject(started.info.hProcess, 10000);
  CloseHandle(started.info.hThread);
  CloseHandle(started.info.hProcess);
}

// Milliseconds from the start until the window class shows (and, with
// painted, until the page in it is painted); -1 when it did not.
bool Measure(const std::wstring& exe, const wchar_t* window_class, double* visible_ms, double* painted_ms) {
  Started started;
  if (!Start(exe, &started)) {
    fwprintf(stderr, L"cannot start %ls\n", exe.c_str());
    return false;
  }
  *visible_ms = -1;
  if (painted_ms) *painted_ms = -1;
  HWND window = nullptr;
  while (NowMs() - started.at < kGiveUpMs) {
    if (!window) {
      window = VisibleWindow(started.info.dwProcessId, window_class);
      if (window) *visible_ms = NowMs() - started.at;
    }
    if (window && !painted_ms) break;
    if (window && PagePainted(window)) {
      *painted_ms = NowMs() - started.at;
      break;
    }
    if (WaitForSingleObject(started.info.hProcess, window ? 20 : 1) == WAIT_OBJECT_0) break;
  }
  End(started);
  Sleep(kSettleMs);
  return *visible_ms >= 0 && (!painted_ms || *painted_ms >= 0);
}

void Print(const wchar_t* what, const std::vector<double>& samples) {
  bench::Figures f = bench::Summarise(samples);
  wprintf(L"%-34ls median %8.1f  mean %8.1f  best %8.1f  worst %8.1f  (%zu rounds)\n", what, f.median, f.mean,
          f.best, f.worst, samples.size());
}

struct Client {
  std::wstring exe;
  std::vector<double> visible, painted, ratio;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    fwprintf(stderr, L"usage: startup_bench.exe <talvo.exe> [rounds] [<other talvo.exe>]\n");
    return 2;
  }
  std::vector<Client> clients(1);
  clients[0].exe = argv[1];
  int rounds = argc > 2 ? _wtoi(argv[2]) : 5;
  if (argc > 3) clients.push_back(Client{argv[3]});
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring bare = self;
  bare = bare.substr(0, bare.find_last_of(L'\\')) + L"\\bare_window.exe";

  // One round of each first, not counted: the first start of a program
  // reads its files from disk.
  double visible = 0, painted = 0;
  bool warm = Measure(bare, L"BareWindow", &visible, nullptr);
  for (Client& c : clients) warm = warm && Measure(c.exe, L"CMainFrame", &visible, &painted);
  if (!warm) {
    fwprintf(stderr, L"the warm-up round failed\n");
    return 1;
  }
  const int programs = static_cast<int>(clients.size()) + 1;  // the bare one is number 0
  std::vector<double> bare_ms, difference;
  for (int round = 0; round < rounds; ++round) {
    double b = 0, m[2] = {}, p[2] = {};
    bool ok = true;
    // Each program goes first in turn: the one after a client's round meets
    // what is left of that client's Chromium.
    for (int k = 0; k < programs && ok; ++k) {
      int which = (round + k) % programs;
      ok = which == 0 ? Measure(bare, L"BareWindow", &b, nullptr)
                      : Measure(clients[which - 1].exe, L"CMainFrame", &m[which - 1], &p[which - 1]);
    }
    if (!ok) {
      fwprintf(stderr, L"round %d failed\n", round + 1);
      return 1;
    }
    wprintf(L"round %d: bare window %.1f ms, main window %.1f ms, log-in page painted %.1f ms", round + 1, b, m[0], p[0]);
    if (clients.size() > 1) wprintf(L"; other: main window %.1f ms, log-in page painted %.1f ms", m[1], p[1]);
    wprintf(L"\n");
    fflush(stdout);
    bare_ms.push_back(b);
    for (size_t c = 0; c < clients.size(); ++c) {
      clients[c].visible.push_back(m[c]);
      clients[c].painted.push_back(p[c]);
      clients[c].ratio.push_back(m[c] / b);
    }
    if (clients.size() > 1) difference.push_back(m[1] - m[0]);
  }
  Print(L"bare window visible (ms)", bare_ms);
  Print(L"talvo main window visible (ms)", clients[0].visible);
  Print(L"talvo log-in page painted (ms)", clients[0].painted);
  Print(L"main window / bare window", clients[0].ratio);
  if (clients.size() > 1) {
    Print(L"other: main window visible (ms)", clients[1].visible);
    Print(L"other: log-in page painted (ms)", clients[1].painted);
    Print(L"other: main window / bare window", clients[1].ratio);
    Print(L"other - talvo, main window (ms)", difference);
  }
  return 0;
}
