/*
 * Helpers for tests that run a Chromium of their own and watch Unix processes from under Wine.
 * Browser::Start launches it loopback only in a temporary profile, waits for its devtools
 * connection and sends every event through handler_lock_ to whatever handler SetEventHandler last
 * set, so a handler is never swapped mid-call. Close ends in a fixed order: the pid is read,
 * Chromium is asked to close, the connection ends, the process is waited for, then the profile
 * goes. The process helpers read Z:\proc, where Wine shows the Unix side.
 */
#include "test_chromium.h"

#include <winsock2.h>

#include <cstdio>
#include <cstring>

namespace chromium_test {

std::wstring ProfileRoot() {
  wchar_t temp[MAX_PATH];
  // GetTempPathW's path ends in a backslash, so the name lands inside the temporary folder.
  DWORD n = GetTempPathW(MAX_PATH, temp);
  return std::wstring(temp, n) + L"talvo-chromium-test";
}

bool Browser::Start(std::string* error) {
  chromium::LaunchOptions options;
  options.profile_root = ProfileRoot();
  options.loopback_only = true;
  options.debugging_port = debugging_port;
  if (!process.Start(options, error)) return false;
  // Start fails if no connection comes within 30 seconds; error carries the reason.
  std::unique_ptr<chromium::Transport> connection = process.WaitForConnection(30000, error);
  if (!connection) return false;
  client.Connect(std::move(connection), 1,
                 [this](const std::string& session, std::string_view method, chromium::JsonValue& params) {
                   std::lock_guard<std::mutex> hold(handler_lock_);
                   if (on_event_) on_event_(session, method, params);
                 },
                 nullptr);
  return true;
}

unsigned Browser::ChromiumPid() { return ChromiumPidIn(process.profile()); }

unsigned ChromiumPidIn(const std::wstring& profile) {
  unsigned pid = 0;
  if (FILE* f = _wfopen((profile + L"\\chromium.pid").c_str(), L"r")) {
    // A missing file or one without a number both give 0.
    if (fscanf(f, "%u", &pid) != 1) pid = 0;
    fclose(f);
  }
  return pid;
}

bool SignalProcess(unsigned pid, const char* signal) {
  // Refuses 0 and 1, so init and a pid never read are not signalled.
  if (pid <= 1) return false;
  std::wstring line = L"/bin/kill -s " + std::wstring(signal, signal + strlen(signal)) + L" " + std::to_wstring(pid);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // Wine runs the Unix program and hands back no usable handle: the caller
  // looks at the process itself.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  if (pi.hProcess) CloseHandle(pi.hProcess);
  if (pi.hThread) CloseHandle(pi.hThread);
  return true;
}

std::vector<unsigned> ProcessesWith(const std::string& text) {
  std::vector<unsigned> found;
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(L"Z:\\proc\\*", &entry);
  if (find == INVALID_HANDLE_VALUE) return found;
  do {
    unsigned pid = wcstoul(entry.cFileName, nullptr, 10);
    // Entries such as "self" are not numbers, parse to 0 and are skipped.
    if (!pid) continue;
    std::wstring folder = L"Z:\\proc\\" + std::wstring(entry.cFileName);
    std::string args;
    // cmdline holds the arguments split by NULs; the search runs over them all, so text can match
    // inside any argument.
    if (FILE* f = _wfopen((folder + L"\\cmdline").c_str(), L"rb")) {
      char buffer[4096];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) args.append(buffer, n);
      fclose(f);
    }
    if (args.find(text) == std::string::npos) continue;
    // A zero timeout checks once, leaving zombies out.
    if (!ProcessGone(pid, 0)) found.push_back(pid);
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return found;
}

void Browser::SetEventHandler(chromium::DevToolsClient::EventHandler handler) {
  std::lock_guard<std::mutex> hold(handler_lock_);
  on_event_ = std::move(handler);
}

void Browser::Close() {
  // Read before RemoveProfile deletes the pid file.
  unsigned pid = ChromiumPid();
  chromium::DevToolsClient::Answer answer;
  // The answer is not checked: closing goes on even if Chromium does not reply in 5 seconds.
  client.Call("", "Browser.close", "{}", &answer, 5000);
  client.Close();
  ProcessGone(pid, 10000);
  process.Detach();
  process.RemoveProfile();
}

std::string Browser::NewPage(const std::string& url, std::string* target_id) {
  chromium::DevToolsClient::Answer answer;
  if (!client.Call("", "Target.createTarget", chromium::Json().Str("url", url).Done(), &answer)) return "";
  std::string target = chromium::GetString(answer.result, "targetId");
  // Set even when attaching then fails.
  if (target_id) *target_id = target;
  // flatten gives a session id used on this same connection.
  if (!client.Call("", "Target.attachToTarget", chromium::Json().Str("targetId", target).Bool("flatten", true).Done(),
                   &answer))
    return "";
  return chromium::GetString(answer.result, "sessionId");
}

bool ProcessGone(unsigned pid, unsigned timeout_ms) {
  // Wine shows the Unix side under Z:.
  std::wstring proc = L"Z:\\proc\\" + std::to_wstring(pid) + L"\\stat";
  ULONGLONG end = GetTickCount64() + timeout_ms;
  do {
    FILE* f = _wfopen(proc.c_str(), L"r");
    char stat[256] = {};
    if (f) {
      fread(stat, 1, sizeof stat - 1, f);
      fclose(f);
    }
    // A zombie is gone too: only its parent has not looked yet.
    const char* state = strrchr(stat, ')');
    // No file means the pid is gone; a zero timeout makes one check.
    if (!f || (state && state[1] == ' ' && state[2] == 'Z')) return true;
    Sleep(100);
  } while (GetTickCount64() < end);
  return false;
}

}  // namespace chromium_test
