// Chromium started from this program, driven over DevTools, and ended on
// every path: Browser.close, letting go, and this program being killed.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "chromium/net_errors.h"
#include "chromium/watchdog.h"
#include "test_chromium.h"

namespace {

using chromium::DevToolsClient;
using chromium::Json;
using chromium_test::Browser;
using chromium_test::ProcessGone;

// This program doubles as a child that starts Chromium, writes Chromium's
// process id into a file and waits to be killed.
const bool child_mode = [] {
  // Runs during static initialisation, before any test. Only when started as "exe --chromium-child
  // <pid file>" does the process become the child the kill test needs; otherwise it frees the
  // arguments and goes on as the test program.
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc == 3 && wcscmp(argv[1], L"--chromium-child") == 0) {
    // Static, so it is never destroyed; the child never leaves Sleep and ends only when killed.
    static Browser browser;
    std::string error;
    // Exit code 2 writes no pid file, so the parent's wait runs out and its assertion reports it.
    if (!browser.Start(&error)) ExitProcess(2);
    DevToolsClient::Answer answer;
    // The pid is written only after Chromium answers, so the parent kills a child whose Chromium
    // is fully up.
    browser.client.Call("", "Browser.getVersion", "{}", &answer);  // up and answering
    FILE* f = _wfopen(argv[2], L"w");
    fprintf(f, "%u\n", browser.ChromiumPid());
    fclose(f);
    Sleep(INFINITE);
  }
  LocalFree(argv);
  return false;
}();

// Returns the value as JSON text ("6*7" gives "42"). It gives "undefined" when the answer has no
// value, and "error: " plus the message when the call fails, so a failed expectation shows why.
std::string Evaluate(DevToolsClient& client, const std::string& session, const std::string& expression) {
  DevToolsClient::Answer answer;
  if (!client.Call(session, "Runtime.evaluate",
                   Json().Str("expression", expression).Bool("returnByValue", true).Bool("awaitPromise", true).Done(),
                   &answer))
    return "error: " + answer.error;
  const chromium::JsonValue* result = chromium::Member(answer.result, "result");
  const chromium::JsonValue* value = result ? chromium::Member(*result, "value") : nullptr;
  return value ? chromium::JsonText(*value) : "undefined";
}

// The browser's endpoint on a debugging port, as /json/version names it; "" when none answers.
std::string BrowserEndpoint(uint16_t port) {
  // Up to 100 tries 200 ms apart, about 20 s, for Chromium to open the port.
  for (int tries = 0; tries < 100; ++tries, Sleep(200)) {
    SOCKET s = chromium::ConnectToLoopback(port);
    if (s == INVALID_SOCKET) continue;
    std::string request = "GET /json/version HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", answer;
    chromium::WriteAll(s, request.data(), request.size());
    char chunk[4096];
    int n;
    // The endpoint keeps the connection: the answer is complete once its object closes.
    while (answer.find("}") == std::string::npos && (n = recv(s, chunk, sizeof chunk, 0)) > 0) answer.append(chunk, n);
    closesocket(s);
    size_t at = answer.find("ws://");
    if (at == std::string::npos) continue;
    size_t path = answer.find('/', at + 5), end = answer.find('"', at);
    return answer.substr(path, end - path);
  }
  return "";
}

TEST(ChromiumProcessTest, AnswersOverDevToolsAndEndsOnBrowserClose) {
  Browser browser;
  std::string error;
  ASSERT_TRUE(browser.Start(&error)) << error;
  DevToolsClient::Answer answer;
  ASSERT_TRUE(browser.client.Call("", "Browser.getVersion", "{}", &answer)) << answer.error;
  EXPECT_NE(chromium::GetString(answer.result, "product").find("Chrome"), std::string::npos);

  std::string session = browser.NewPage("about:blank");
  ASSERT_FALSE(session.empty());
  EXPECT_EQ(Evaluate(browser.client, session, "6*7"), "42");
  EXPECT_EQ(Evaluate(browser.client, session, "'\\u4e2d\\u6587'.length"), "2");

  unsigned pid = browser.ChromiumPid();
  ASSERT_NE(pid, 0u);
  browser.Close();
  EXPECT_TRUE(ProcessGone(pid, 10000));
  EXPECT_FALSE(browser.client.connected());
}

TEST(ChromiumProcessTest, NoOtherProgramReachesChromium) {
  Browser browser;
  std::string error;
  // Started without Browser::Start and with no debugging port, so the test can knock on the
  // watchdog before any connection is taken.
  ASSERT_TRUE(browser.process.Start([] {
    chromium::LaunchOptions options;
    options.profile_root = chromium_test::ProfileRoot();
    options.loopback_only = true;
    return options;
  }(), &error)) << error;
  // Another program knocks on the watchdog's listener first, without the
  // token: it learns nothing, and the watchdog still gets through.
  SOCKET knock = chromium::ConnectToLoopback(browser.process.watchdog_port());
  if (knock != INVALID_SOCKET) {
    chromium::WriteAll(knock, "guess\n", 6);
    std::string line;
    // With the wrong token, no line comes back within 3 s.
    EXPECT_FALSE(chromium::ReadLine(knock, 64, 3000, &line)) << line;
    closesocket(knock);
  }
  // The watchdog's own connection still arrives after the knock.
  std::unique_ptr<chromium::Transport> connection = browser.process.WaitForConnection(30000, &error);
  ASSERT_TRUE(connection) << error;
  // 1 is the first command number of this connection.
  browser.client.Connect(std::move(connection), 1, nullptr, nullptr);
  DevToolsClient::Answer answer;
  ASSERT_TRUE(browser.client.Call("", "Browser.getVersion", "{}", &answer)) << answer.error;
  // Chromium has no debugging port: it speaks only on its pipe.
  EXPECT_EQ(GetFileAttributesW((browser.process.profile() + L"\\DevToolsActivePort").c_str()), INVALID_FILE_ATTRIBUTES);
  browser.Close();
}

TEST(ChromiumProcessTest, OtherConnectionsComeWithATokenAndKeepTheirOwnSessions) {
  Browser browser;
  std::string error;
  ASSERT_TRUE(browser.Start(&error)) << error;
  std::atomic<int> leaked{0};
  std::string page = browser.NewPage("about:blank");
  std::string target;
  chromium::DevToolsClient::Answer answer;
  ASSERT_TRUE(browser.client.Call("", "Target.getTargets", "{}", &answer));
  for (auto& info : answer.result["targetInfos"].GetArray())
    if (chromium::GetString(info, "type") == "page") target = chromium::GetString(info, "targetId");
  int first = 0;
  // Without a token the first connection gave: nothing.
  EXPECT_FALSE(chromium::ConnectToWatchdog(browser.process.relay_port(), chromium::RandomToken(), &first, &error));
  // A caller that never ends its line is shown the door at once, not kept.
  SOCKET endless = chromium::ConnectToLoopback(browser.process.relay_port());
  ASSERT_NE(endless, INVALID_SOCKET);
  std::string junk(4096, 'x');
  chromium::WriteAll(endless, junk.data(), junk.size());
  fd_set closed;
  FD_ZERO(&closed);
  FD_SET(endless, &closed);
  // 20 s is below the 30 s a silent caller is kept, so a readable socket within it means the relay
  // closed on the over-long line; recv then returns 0 for the orderly close.
  timeval before_the_handshake_ends{20, 0};  // a silent caller is kept 30 s
  ASSERT_EQ(select(0, &closed, nullptr, nullptr, &before_the_handshake_ends), 1) << "kept";
  char c;
  EXPECT_EQ(recv(endless, &c, 1, 0), 0);
  closesocket(endless);
  std::string token = chromium::RandomToken();
  // The token is registered through the first connection; only then may a second connection
  // present it.
  ASSERT_TRUE(browser.client.SendToCarrier(chromium::ChromiumProcess::ClientTokenMessage(token)));
  std::unique_ptr<chromium::Transport> second = chromium::ConnectToWatchdog(browser.process.relay_port(), token, &first,
                                                                            &error);
  ASSERT_TRUE(second) << error;
  // The second connection is given the second range of command numbers, starting at kClientIdRange
  // + 1.
  EXPECT_EQ(first, chromium::kClientIdRange + 1);
  // A token works once.
  EXPECT_FALSE(chromium::ConnectToWatchdog(browser.process.relay_port(), token, &first, &error)) << "used twice";

  std::atomic<int> own_events{0};
  DevToolsClient other;
  other.Connect(std::move(second), first,
                [&](const std::string&, std::string_view method, chromium::JsonValue&) {
                  if (method == "Runtime.executionContextCreated") ++own_events;
                },
                nullptr);
  // flatten attaches in flat session mode: commands and events carry the session id on this same
  // connection.
  ASSERT_TRUE(other.Call("", "Target.attachToTarget", Json().Str("targetId", target).Bool("flatten", true).Done(),
                         &answer)) << answer.error;
  std::string session = chromium::GetString(answer.result, "sessionId");
  // Any event of the other connection's session that reaches the first client counts as a leak.
  browser.SetEventHandler([&](const std::string& s, std::string_view, chromium::JsonValue&) {
    if (s == session) ++leaked;
  });
  ASSERT_TRUE(other.Call(session, "Runtime.enable", "{}", &answer)) << answer.error;
  EXPECT_EQ(Evaluate(other, session, "6*7"), "42");
  EXPECT_EQ(Evaluate(browser.client, page, "6*7"), "42");
  // The context events from Runtime.enable may come after its answer, so they are awaited up to 5
  // s.
  for (int i = 0; i < 50 && own_events == 0; ++i) Sleep(100);
  EXPECT_GT(own_events, 0);
  EXPECT_EQ(leaked, 0) << "the other connection's events reached the first";
  // The connection goes, and its session with it.
  other.Close();
  bool gone = false;
  for (int i = 0; i < 50 && !gone; ++i, Sleep(100))
    gone = !browser.client.Call(session, "Runtime.evaluate", Json().Str("expression", "1").Done(), &answer);
  EXPECT_TRUE(gone);
  // The handler captures session and leaked by reference; both are destroyed before browser, so
  // the handler is cleared first.
  browser.SetEventHandler(nullptr);
  browser.Close();
}

// Chromium gone (here: closed by itself), the same objects start a new one.
TEST(ChromiumProcessTest, StartsAgainAfterChromiumEnded) {
  Browser browser;
  std::string error;
  ASSERT_TRUE(browser.Start(&error)) << error;
  DevToolsClient::Answer answer;
  // The browser may close before answering, so the outcome is ignored; the 5 s limit bounds the
  // wait.
  browser.client.Call("", "Browser.close", "{}", &answer, 5000);
  // Up to 10 s for the connection to close.
  for (int i = 0; i < 100 && browser.client.connected(); ++i) Sleep(100);
  ASSERT_FALSE(browser.client.connected());
  std::wstring first_profile = browser.process.profile();

  // The same objects start again; the new Chromium runs in a different profile, as the next check
  // requires.
  ASSERT_TRUE(browser.Start(&error)) << error;
  EXPECT_NE(browser.process.profile(), first_profile);
  std::string session = browser.NewPage("about:blank");
  ASSERT_FALSE(session.empty());
  EXPECT_EQ(Evaluate(browser.client, session, "6*7"), "42");
  browser.Close();
}

chromium::LaunchOptions Options(bool same_profile) {
  chromium::LaunchOptions options;
  options.profile_root = chromium_test::ProfileRoot();
  options.loopback_only = true;
  // With same_profile true, a start reuses the profile of the earlier Chromium.
  options.same_profile = same_profile;
  return options;
}

// Started again in its profile while the earlier Chromium hangs (stopped,
// its watchdog still waiting on it): the new watchdog ends the earlier one
// and the new Chromium has the profile to itself.
TEST(ChromiumProcessTest, StartedAgainInItsProfileEndsTheHungChromium) {
  Browser browser;
  std::string error;
  ASSERT_TRUE(browser.Start(&error)) << error;
  DevToolsClient::Answer answer;
  ASSERT_TRUE(browser.client.Call("", "Browser.getVersion", "{}", &answer)) << answer.error;
  unsigned hung = browser.ChromiumPid();
  std::wstring profile = browser.process.profile();
  // Stopped, the Chromium neither answers nor exits, while its watchdog still waits on it.
  ASSERT_TRUE(chromium_test::SignalProcess(hung, "STOP"));

  // Started on the same process object and profile while the stopped Chromium still holds it.
  ASSERT_TRUE(browser.process.Start(Options(true), &error)) << error;
  EXPECT_EQ(browser.process.profile(), profile);
  std::unique_ptr<chromium::Transport> connection = browser.process.WaitForConnection(30000, &error);
  ASSERT_TRUE(connection) << error;
  DevToolsClient again;
  again.Connect(std::move(connection), 1, nullptr, nullptr);
  // 30 s, because the new watchdog first ends the hung Chromium before the new one has the
  // profile.
  EXPECT_TRUE(again.Call("", "Browser.getVersion", "{}", &answer, 30000)) << answer.error;
  EXPECT_TRUE(ProcessGone(hung, 15000)) << "the hung Chromium was left";
  unsigned now = browser.ChromiumPid();
  EXPECT_NE(now, hung);
  // Closed through the new connection. browser.client still holds the old one and is closed
  // separately; then the process is let go and its profile removed, since browser.Close is not
  // used here.
  again.Call("", "Browser.close", "{}", &answer, 5000);
  again.Close();
  EXPECT_TRUE(ProcessGone(now, 10000));
  browser.client.Close();
  browser.process.Detach();
  browser.process.RemoveProfile();
}

// The program ending while Chromium starts (anew, or again after it died):
// the start is given up and no watchdog or Chromium of the profile is left.
TEST(ChromiumProcessTest, StartGivenUpLeavesNoProcess) {
  // Run twice: a first start, and a restart after a Chromium of the same profile was killed.
  for (bool again : {false, true}) {
    SCOPED_TRACE(again ? "started again" : "first start");
    chromium::ChromiumProcess process;
    std::string error;
    if (again) {
      // A Chromium that runs, then is killed: the next start is a restart.
      ASSERT_TRUE(process.Start(Options(false), &error)) << error;
      std::unique_ptr<chromium::Transport> first = process.WaitForConnection(30000, &error);
      ASSERT_TRUE(first) << error;
      unsigned pid = 0;
      // Polled up to 10 s for the Chromium running in this profile.
      for (int i = 0; i < 100 && !(pid = chromium_test::ChromiumPidIn(process.profile())); ++i) Sleep(100);
      ASSERT_TRUE(chromium_test::SignalProcess(pid, "KILL"));
      ASSERT_TRUE(ProcessGone(pid, 10000));
    }
    // Options(again): the restart reuses the killed Chromium's profile.
    ASSERT_TRUE(process.Start(Options(again), &error)) << error;
    std::string profile = chromium::UnixPath(process.profile());
    // Cancel stands for the program ending during the start; WaitForConnection must then give
    // nothing.
    process.Cancel();
    EXPECT_FALSE(process.WaitForConnection(30000, &error));
    // The watchdog may not even run yet: it is given time to show up and go.
    Sleep(3000);
    std::vector<unsigned> left;
    // After the 3 s pause, up to 3 s more for every process ProcessesWith finds for the profile to
    // be gone.
    for (int i = 0; i < 30; ++i, Sleep(100))
      if ((left = chromium_test::ProcessesWith(profile)).empty()) break;
    EXPECT_TRUE(left.empty()) << left.size() << " processes of the profile left";
    process.Detach();
    process.RemoveProfile();
  }
}

TEST(ChromiumProcessTest, DevelopersMayAskForADebuggingPort) {
  Browser browser;
  uint16_t free_port = 0;
  // The port comes from a listening socket that is closed at once, so Chromium can open it.
  closesocket(chromium::ListenOnLoopback(&free_port));
  browser.debugging_port = free_port;
  std::string error;
  ASSERT_TRUE(browser.Start(&error)) << error;
  // Read back after Start.
  uint16_t port = static_cast<uint16_t>(browser.debugging_port);
  std::string path = BrowserEndpoint(port);
  ASSERT_FALSE(path.empty()) << "no debugging port";
  DevToolsClient outsider;
  ASSERT_TRUE(outsider.Connect(port, path, nullptr, nullptr, &error)) << error;
  DevToolsClient::Answer answer;
  EXPECT_TRUE(outsider.Call("", "Browser.getVersion", "{}", &answer)) << answer.error;
  outsider.Close();
  browser.Close();
}

TEST(ChromiumProcessTest, ReachesNoHostButLoopback) {
  Browser browser;
  std::string error;
  ASSERT_TRUE(browser.Start(&error)) << error;
  std::string session = browser.NewPage("about:blank");
  // A loopback port that nobody listens on.
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  // Port 0 lets the system pick a free loopback port; getsockname reads it back. The socket is
  // closed without ever listening, so a connection there is refused.
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  closesocket(s);
  struct Case {
    std::string url;
    const char* error;
  } cases[] = {
      {"http://example.com/", "net::ERR_NAME_NOT_RESOLVED"},
      {"http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/", "net::ERR_CONNECTION_REFUSED"},
  };
  for (const Case& c : cases) {
    DevToolsClient::Answer answer;
    // Page.navigate reports the load failure in errorText while the call itself succeeds.
    ASSERT_TRUE(browser.client.Call(session, "Page.navigate", Json().Str("url", c.url).Done(), &answer));
    EXPECT_EQ(chromium::GetString(answer.result, "errorText"), c.error) << c.url;
  }
  browser.Close();
}

TEST(ChromiumProcessTest, WatchdogEndsChromiumWhenLetGo) {
  Browser browser;
  std::string error;
  ASSERT_TRUE(browser.Start(&error)) << error;
  DevToolsClient::Answer answer;
  ASSERT_TRUE(browser.client.Call("", "Browser.getVersion", "{}", &answer)) << answer.error;
  unsigned pid = browser.ChromiumPid();
  ASSERT_NE(pid, 0u);
  // The connection is closed and the process let go without ending Chromium; the watchdog must end
  // it within 20 s.
  browser.client.Close();
  browser.process.Detach();
  EXPECT_TRUE(ProcessGone(pid, 20000));
  browser.process.RemoveProfile();
}

TEST(ChromiumProcessTest, WatchdogEndsChromiumWhenTheProgramIsKilled) {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  // Removed first so that a stale pid file is not read.
  std::wstring pid_file = chromium_test::ProfileRoot() + L"-pid.txt";
  DeleteFileW(pid_file.c_str());
  // Three arguments, as child_mode requires: program path, flag and pid file.
  std::wstring line = L"\"" + std::wstring(exe) + L"\" --chromium-child \"" + pid_file + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(exe, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  unsigned pid = 0;
  // Up to 60 s. A file that exists but is not yet fully written fails fscanf and is read again.
  for (int i = 0; i < 600 && pid == 0; ++i) {
    Sleep(100);
    if (FILE* f = _wfopen(pid_file.c_str(), L"r")) {
      if (fscanf(f, "%u", &pid) != 1) pid = 0;
      fclose(f);
    }
  }
  ASSERT_NE(pid, 0u) << "the child did not start Chromium";
  // A timeout of 0 checks that Chromium still runs before the child is killed.
  EXPECT_FALSE(ProcessGone(pid, 0));
  // Killed without a chance to clean up: only the watchdog can end Chromium now.
  TerminateProcess(pi.hProcess, 9);
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  EXPECT_TRUE(ProcessGone(pid, 20000));
  DeleteFileW(pid_file.c_str());
}

// Sends go nowhere; nothing arrives until the connection is shut.
class SilentTransport : public chromium::Transport {
 public:
  // Every send claims success and is dropped.
  bool Send(const char*, size_t) override { return true; }
  using Transport::Send;
  // Blocks until Shutdown; the event is manual-reset, so every later Receive also returns false at
  // once.
  bool Receive(std::string*) override {
    WaitForSingleObject(shut_, INFINITE);
    return false;
  }
  void Shutdown() override { SetEvent(shut_); }
  ~SilentTransport() override { CloseHandle(shut_); }

 private:
  HANDLE shut_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

// A client that runs for days sends millions of commands: their numbers go
// around within its own range, where the watchdog finds their answers.
TEST(DevToolsClientTest, CommandNumbersGoAroundWithinTheConnectionsRange) {
  // The fourth range of command numbers: from 3R+1 to 4R-1, so 4R itself is never used. Connect is
  // given first as the starting number.
  const int first = 3 * chromium::kClientIdRange + 1, last = 4 * chromium::kClientIdRange - 1;
  DevToolsClient client;
  client.Connect(std::make_unique<SilentTransport>(), first, nullptr, nullptr);
  EXPECT_EQ(client.Send("", "Page.enable"), first);
  int id = first;
  // R-2 more sends reach last; the next one returns to first rather than entering the next range.
  for (int n = first + 1; n <= last; ++n) id = client.Send("", "Page.enable");
  EXPECT_EQ(id, last);
  EXPECT_EQ(client.Send("", "Page.enable"), first);
  client.Close();
}

// Answers each command at once: "Deep.answer" with a result nested 100
// levels deep (a page's value, say), anything else with a plain result; an
// event nested as deep comes first.
class AnsweringTransport : public chromium::Transport {
 public:
  bool Send(const char* data, size_t size) override {
    std::string command(data, size);
    // Takes the number after "\"id\":" and queues an event before the answer with that number, so
    // the client reads the event first.
    int id = atoi(command.c_str() + command.find("\"id\":") + 5);
    // 100 '[' then 100 ']': an array nested 100 deep, inside the levels the message itself adds.
    std::string deep = std::string(100, '[') + std::string(100, ']');
    std::lock_guard<std::mutex> lock(lock_);
    if (command.find("\"Deep.answer\"") != std::string::npos) {
      queue_.push_back("{\"method\":\"Deep.event\",\"params\":{\"v\":" + deep + "}}");
      queue_.push_back("{\"id\":" + std::to_string(id) + ",\"result\":{\"value\":" + deep + "}}");
    } else {
      queue_.push_back("{\"method\":\"Plain.event\",\"params\":{}}");
      queue_.push_back("{\"id\":" + std::to_string(id) + ",\"result\":{\"value\":[[1]]}}");
    }
    SetEvent(ready_);
    return true;
  }
  using Transport::Send;
  bool Receive(std::string* message) override {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(lock_);
        if (shut_) return false;
        if (!queue_.empty()) {
          *message = queue_.front();
          queue_.pop_front();
          return true;
        }
        // Reset under the lock after the queue was found empty. A later Send pushes and sets the
        // event under the same lock, so no wake is lost between the check and the wait.
        ResetEvent(ready_);
      }
      WaitForSingleObject(ready_, INFINITE);
    }
  }
  // Receive checks shut_ before the queue, so queued messages are dropped once shut.
  void Shutdown() override {
    std::lock_guard<std::mutex> lock(lock_);
    shut_ = true;
    SetEvent(ready_);
  }
  ~AnsweringTransport() override { CloseHandle(ready_); }

 private:
  std::mutex lock_;
  std::deque<std::string> queue_;
  bool shut_ = false;
  HANDLE ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

// A message nested deeper than the reader takes is not parsed; the command
// it answers fails at once instead of waiting out its time, the connection
// goes on, and an event that deep is left out.
TEST(DevToolsClientTest, AnAnswerNestedTooDeeplyFailsItsCommandAndTheConnectionGoesOn) {
  DevToolsClient client;
  std::vector<std::string> events;
  std::mutex events_lock;
  client.Connect(std::make_unique<AnsweringTransport>(), 1,
                 [&](const std::string&, std::string_view method, chromium::JsonValue&) {
                   std::lock_guard<std::mutex> lock(events_lock);
                   events.emplace_back(method);
                 },
                 nullptr);
  DevToolsClient::Answer deep, plain;
  // The deep answer is not parsed; the call fails with the reader's error text rather than a
  // time-out.
  EXPECT_FALSE(client.Call("", "Deep.answer", "{}", &deep, 60000));
  EXPECT_EQ(deep.error, "message too large or too deeply nested");
  // The same connection still answers the next command.
  ASSERT_TRUE(client.Call("", "Plain.answer", "{}", &plain, 60000)) << plain.error;
  EXPECT_EQ(chromium::JsonText(plain.result), "{\"value\":[[1]]}");
  client.Close();
  // Deep.event never reached the handler; only the plain one did.
  EXPECT_EQ(events, std::vector<std::string>{"Plain.event"});
}

TEST(ChromiumPathTest, FileAddressesCrossBetweenWindowsAndChromium) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // The folder name holds a space and a non-ASCII character, and both must be percent-encoded.
  std::wstring folder = std::wstring(temp) + L"talvo url \x4e2d";
  CreateDirectoryW(folder.c_str(), nullptr);
  std::wstring windows_url = L"file:///" + folder + L"\\page.html";
  std::wstring chromium_url = chromium::ToChromiumUrl(windows_url);
  EXPECT_EQ(chromium_url.compare(0, 8, L"file:///"), 0);
  EXPECT_EQ(chromium_url.find(L'\\'), std::wstring::npos) << chromium::Utf8(chromium_url);
  // The space becomes %20 and the character its UTF-8 bytes, each percent-encoded; backslashes
  // become slashes.
  EXPECT_NE(chromium_url.find(L"talvo%20url%20%E4%B8%AD/page.html"), std::wstring::npos) << chromium::Utf8(chromium_url);
  std::wstring back = chromium::FromChromiumUrl(chromium_url);
  // The temp folder is taken to be on drive C:.
  EXPECT_EQ(back.compare(0, 11, L"file:///C:/"), 0) << chromium::Utf8(back);
  EXPECT_NE(back.find(L"/talvo%20url%20%E4%B8%AD/page.html"), std::wstring::npos) << chromium::Utf8(back);
  // A round trip gives back the same Chromium address, and a query and fragment pass through
  // unchanged.
  EXPECT_EQ(chromium::Utf8(chromium::ToChromiumUrl(back)), chromium::Utf8(chromium_url));
  EXPECT_EQ(chromium::Utf8(chromium::FromChromiumUrl(chromium_url + L"?a=1#top")), chromium::Utf8(back + L"?a=1#top"));
  // Addresses that are not Windows files stay as they are.
  for (const wchar_t* url : {L"http://127.0.0.1/x", L"about:blank", L"data:text/html,x"}) {
    EXPECT_EQ(chromium::ToChromiumUrl(url), url);
    EXPECT_EQ(chromium::FromChromiumUrl(url), url);
  }
  RemoveDirectoryW(folder.c_str());
}

}  // namespace

namespace {

TEST(NetErrorTest, DevToolsErrorTextsBecomeTheirCodes) {
  struct Case {
    const char* text;
    int code;
  } cases[] = {
      {"net::ERR_ABORTED", -3},
      {"net::ERR_CONNECTION_REFUSED", -102},
      {"net::ERR_NAME_NOT_RESOLVED", -105},
      {"net::ERR_UNKNOWN_URL_SCHEME", -302},
      {"net::ERR_CERT_AUTHORITY_INVALID", -202},
      {"net::ERR_TUNNEL_CONNECTION_FAILED", -111},
      {"net::ERR_SOMETHING_CHROMIUM_ADDS_LATER", -2},  // unknown: a plain failure
      {"", 0},
  };
  // An unknown net:: text gives -2, and an empty text gives 0.
  for (const Case& c : cases) EXPECT_EQ(chromium::NetErrorCode(c.text), c.code) << c.text;
}

TEST(NetErrorTest, FetchErrorReasonsBecomeTheirCodes) {
  struct Case {
    const char* reason;
    int code;
  } cases[] = {
      {"ConnectionRefused", -102}, {"NameNotResolved", -105}, {"Aborted", -3},        {"TimedOut", -7},
      {"BlockedByClient", -20},    {"AddressUnreachable", -109}, {"InternetDisconnected", -106}, {"", -2},
  };
  // FetchErrorText turns a fetch reason into its net:: text. An empty reason ends as -2, unlike
  // the empty text above, which gives 0.
  for (const Case& c : cases)
    EXPECT_EQ(chromium::NetErrorCode(chromium::FetchErrorText(c.reason)), c.code) << c.reason;
}

}  // namespace
