// The process model: render processes started from this same program, the
// channel between the processes, and where callbacks run.
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <climits>
#include <thread>

#include "layer_fixture.h"
#include "src/channel.h"

namespace layer_test {
namespace {

// Starts this program with args and returns its exit code. feed (may be
// empty) is sent through a render channel named on the command line, which is
// then closed.
DWORD RunSelf(std::wstring args, const std::string* feed = nullptr) {
  // The child runs this same executable, so its role comes only from args.
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::unique_ptr<cef_impl::Channel> channel;
  // Any non-null feed, even an empty one, creates a channel and names its child end on the command
  // line; without feed there is no channel.
  if (feed) {
    channel = cef_impl::Channel::Create(nullptr);
    // Each failure on the parent side gets its own code: 0xFFFFFFFD no channel, 0xFFFFFFFF not
    // started, 0xFFFFFFFE no exit within 30 s. None equals the expected 0, 2 or 5.
    if (!channel) return 0xFFFFFFFD;
    args += L" --talvo-channel=" + channel->ChildSwitchValue();
  }
  std::wstring line = L"\"" + std::wstring(exe) + L"\" " + args;
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  // Handle inheritance is on only when a channel is passed.
  if (!CreateProcessW(exe, line.data(), nullptr, nullptr, feed != nullptr, 0, nullptr, nullptr, &si, &pi)) {
    return 0xFFFFFFFF;
  }
  if (feed) {
    // The child's process is handed to the channel before sending. An empty feed sends nothing, so
    // the child only sees the channel close.
    channel->ChildStarted(pi.hProcess);
    if (!feed->empty()) channel->Send(*feed);
    channel->Close(5000);
  }
  DWORD code = 0xFFFFFFFE;
  // A child still running after 30 seconds is terminated with code 99, and the result stays
  // 0xFFFFFFFE.
  if (WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  else TerminateProcess(pi.hProcess, 99);
  channel.reset();
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

// Each case starts this program in a child role and checks its exit code. It expects 2 for a
// channel the child cannot use, 5 when the browser side gives nothing usable, and 0 for a role the
// layer does not run.
TEST(SubProcessRole, EndsWithTheCodeThatExecuteProcessReturned) {
  // A frame that is not the process information a render process expects first.
  std::string wrong_first = std::string("\x05\0\0\0\x09\x01\0\0\0", 9);
  // Empty but not null, so RunSelf still creates and closes a channel.
  std::string nothing;
  struct Case {
    const wchar_t* args;
    const std::string* feed;
    DWORD code;
  } cases[] = {
      {L"--type=renderer", nullptr, 2},                                  // no channel
      {L"--type=renderer --talvo-channel=garbage", nullptr, 2},          // unreadable channel
      {L"--type=renderer --talvo-channel=4000001,4000002", nullptr, 2},  // too few handles
      {L"--type=renderer --talvo-channel=4000001,4000005,4000009,4000013,4000017,0", nullptr, 2},  // not its handles
      {L"--type=renderer", &nothing, 5},                                 // the browser side left at once
      {L"--type=renderer", &wrong_first, 5},                             // the browser side spoke nonsense
      {L"--type=gpu-process", nullptr, 0},                               // a role this layer does not run
  };
  for (const Case& c : cases) {
    // The arguments are printed on failure so the failing case can be told apart.
    EXPECT_EQ(RunSelf(c.args, c.feed), c.code) << CefString(c.args).ToString();
  }
}

class ProcessModel : public BrowserTest {
 protected:
  // Clears earlier messages so the first arrival is the reply. Returns null when nothing came
  // before the pump stopped waiting.
  CefRefPtr<CefProcessMessage> Roundtrip(CefRefPtr<CefProcessMessage> message, const std::string& reply) {
    client_->messages.clear();
    EXPECT_TRUE(browser()->SendProcessMessage(PID_RENDERER, message));
    scripted::PumpUntil([&] { return !client_->messages.empty(); });
    if (client_->messages.empty()) return nullptr;
    EXPECT_EQ(client_->messages[0]->GetName().ToString(), reply);
    return client_->messages[0];
  }
};

TEST_F(ProcessModel, RenderProcessEndsNormallyWhenItsBrowserCloses) {
  // Zero would mean no render process; our own id would mean rendering runs in this process.
  DWORD pid = scripted::RenderProcessId(browser());
  ASSERT_NE(pid, 0u);
  ASSERT_NE(pid, GetCurrentProcessId());
  // Opened before closing so the exit code can still be read once the process is gone.
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  ASSERT_TRUE(process);
  browser()->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(scripted::PumpUntil([this] { return client_->closed; }));
  ASSERT_EQ(WaitForSingleObject(process, 20000), WAIT_OBJECT_0);
  // Preset to 99 so a failed GetExitCodeProcess cannot pass as exit code 0.
  DWORD code = 99;
  GetExitCodeProcess(process, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(process);
}

// Sends one entry of each kind and several edge values through the render-side echo. It then
// checks them type by type and as a whole.
TEST_F(ProcessModel, EveryEntryTypeCrossesBothWaysUnchanged) {
  CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("echo");
  CefRefPtr<CefListValue> args = m->GetArgumentList();
  // Sized to 15 so entry 11 exists without ever being set.
  args->SetSize(15);
  args->SetString(0, "plain");
  args->SetString(1, L"中文 \U0001F600 text");
  // An unpaired surrogate here and an embedded NUL below (length given as 10) check that strings
  // are neither cut nor converted.
  args->SetString(2, std::wstring(L"lone \xD800 surrogate"));
  args->SetString(3, std::wstring(L"nul\0inside", 10));
  args->SetString(4, "");
  args->SetInt(5, INT_MIN);
  args->SetInt(6, INT_MAX);
  args->SetInt(7, -1);
  args->SetBool(8, true);
  args->SetBool(9, false);
  args->SetNull(10);
  // 11 is sized but never set.
  args->SetDouble(12, 0.5);
  CefRefPtr<CefListValue> inner = CefListValue::Create();
  inner->SetInt(0, 7);
  inner->SetString(1, "x");
  args->SetList(13, inner);
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetBool("k", true);
  args->SetDictionary(14, dict);

  CefRefPtr<CefProcessMessage> reply = Roundtrip(m, "echo-reply");
  ASSERT_TRUE(reply);
  CefRefPtr<CefListValue> got = reply->GetArgumentList();
  ASSERT_EQ(got->GetSize(), 15u);
  // Entry 11, never set, is expected back as VTYPE_NULL, the same as the explicit null before it.
  const cef_value_type_t types[] = {VTYPE_STRING, VTYPE_STRING, VTYPE_STRING, VTYPE_STRING, VTYPE_STRING,
                                    VTYPE_INT,    VTYPE_INT,    VTYPE_INT,    VTYPE_BOOL,   VTYPE_BOOL,
                                    VTYPE_NULL,   VTYPE_NULL,   VTYPE_DOUBLE, VTYPE_LIST,   VTYPE_DICTIONARY};
  for (size_t i = 0; i < 15; ++i) EXPECT_EQ(got->GetType(i), types[i]) << "entry " << i;
  EXPECT_EQ(got->GetString(1).ToWString(), L"中文 \U0001F600 text");
  EXPECT_EQ(got->GetString(2).ToWString(), std::wstring(L"lone \xD800 surrogate"));
  EXPECT_EQ(got->GetString(3).ToWString(), std::wstring(L"nul\0inside", 10));
  EXPECT_EQ(got->GetInt(5), INT_MIN);
  EXPECT_EQ(got->GetInt(6), INT_MAX);
  // IsEqual compares deeply, so the nested list and dictionary must match too.
  EXPECT_TRUE(got->IsEqual(args));
  EXPECT_TRUE(reply->IsReadOnly());
  // The received list is read-only, so the setter refuses and returns false.
  EXPECT_FALSE(got->SetInt(0, 1));
}

TEST_F(ProcessModel, MessagesAreHandledOnTheMainThreadOfEachSide) {
  CefRefPtr<CefProcessMessage> reply = Roundtrip(CefProcessMessage::Create("thread"), "thread-reply");
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->GetArgumentList()->GetBool(0)) << "render side: not the thread of cef_execute_process";
  EXPECT_TRUE(reply->GetArgumentList()->GetBool(1)) << "render side: received message is writable";
  // ui_thread_ok turns false if any client callback ran on a thread other than the one that
  // created the client.
  EXPECT_TRUE(client_->ui_thread_ok) << "browser side: a callback ran off the UI thread";
}

TEST_F(ProcessModel, MessagesArriveInTheOrderSent) {
  client_->messages.clear();
  // All 300 are queued before any pumping, so order is checked with a backlog.
  const int count = 300;
  for (int i = 0; i < count; ++i) {
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("echo");
    m->GetArgumentList()->SetInt(0, i);
    browser()->SendProcessMessage(PID_RENDERER, m);
  }
  ASSERT_TRUE(scripted::PumpUntil([&] { return client_->messages.size() == count; }));
  // Messages are read in arrival order. Each echo carries its send index, so equality means order
  // was kept.
  for (int i = 0; i < count; ++i) EXPECT_EQ(client_->messages[i]->GetArgumentList()->GetInt(0), i);
}

TEST_F(ProcessModel, MessagesLargerThanTheChannelArriveWholeAndInOrder) {
  // Sent back to back without pumping: the big ones cannot fit at once (in
  // either direction), and the small ones behind them must wait their turn.
  auto text = [](int i, size_t chars) {
    std::wstring s(chars, L'a');
    // Every 97th character gets a letter that depends on i and the position. For i = 1, positions
    // 0, 97 and 194 become B, C and D, so a truncated, shifted or swapped message fails the
    // comparison.
    for (size_t k = 0; k < chars; k += 97) s[k] = static_cast<wchar_t>(L'A' + (i + k / 97) % 26);
    return s;
  };
  // 3 << 20 is 3,145,728 characters, about 6 MB. The small messages sit between the big ones, so
  // they must wait behind them.
  const size_t sizes[] = {10, 200 * 1024, 3 << 20, 20, 700 * 1024, 1};  // characters, two bytes each
  client_->messages.clear();
  const int count = static_cast<int>(std::size(sizes));
  for (int i = 0; i < count; ++i) {
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("echo");
    m->GetArgumentList()->SetInt(0, i);
    m->GetArgumentList()->SetString(1, text(i, sizes[i]));
    // Sending must succeed even for a message larger than the channel carries at once.
    ASSERT_TRUE(browser()->SendProcessMessage(PID_RENDERER, m));
  }
  ASSERT_TRUE(scripted::PumpUntil([&] { return client_->messages.size() == static_cast<size_t>(count); }));
  for (int i = 0; i < count; ++i) {
    CefRefPtr<CefListValue> got = client_->messages[i]->GetArgumentList();
    EXPECT_EQ(got->GetInt(0), i);
    // Compared with == inside EXPECT_TRUE, so a mismatch does not print megabytes of text.
    EXPECT_TRUE(got->GetString(1).ToWString() == text(i, sizes[i])) << "message " << i << " changed";
  }
}

// All 20 messages are sent from a thread other than the UI thread, and the worker is joined before
// pumping. The replies must still arrive in send order.
TEST_F(ProcessModel, MessagesFromAWorkerThreadAreSentInOrder) {
  client_->messages.clear();
  // Copied into the lambda so the worker holds its own browser reference and does not touch the
  // fixture.
  CefRefPtr<CefBrowser> b = browser();
  std::thread worker([b] {
    for (int i = 0; i < 20; ++i) {
      CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("echo");
      m->GetArgumentList()->SetInt(0, i);
      b->SendProcessMessage(PID_RENDERER, m);
    }
  });
  worker.join();
  ASSERT_TRUE(scripted::PumpUntil([&] { return client_->messages.size() == 20; }));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(client_->messages[i]->GetArgumentList()->GetInt(0), i);
}

// Each case ends the renderer with one exit code and expects exactly one terminated event carrying
// the paired status. A reload must then start a different render process whose page gets a script
// context again.
TEST_F(ProcessModel, RenderProcessEndIsReportedByHowItEndedAndReloadStartsANewOne) {
  struct Case {
    UINT exit_code;
    cef_termination_status_t status;
  } cases[] = {{0xC0000005, TS_PROCESS_CRASHED}, {1, TS_PROCESS_WAS_KILLED}, {7, TS_ABNORMAL_TERMINATION}};
  for (const Case& c : cases) {
    DWORD old_pid = scripted::RenderProcessId(browser());
    // Cleared so the termination report is the only event expected.
    client_->events.clear();
    ASSERT_TRUE(scripted::KillRenderProcess(browser(), c.exit_code));
    std::string expected = "terminated " + std::to_string(c.status);
    ASSERT_TRUE(scripted::PumpUntil([&] { return !client_->events.empty(); }));
    EXPECT_EQ(client_->events, std::vector<std::string>{expected});
    // After it ends, the browser reports no render process until something starts a new one.
    EXPECT_EQ(scripted::RenderProcessId(browser()), 0u);

    browser()->Reload();
    scripted::PumpPending();
    DWORD new_pid = scripted::RenderProcessId(browser());
    EXPECT_NE(new_pid, 0u);
    EXPECT_NE(new_pid, old_pid);
    LoadPage();
    // Proves the new process ran OnContextCreated for the reloaded page.
    EXPECT_TRUE(scripted::RunScript(browser(), main_frame(), "global_frame_url")) << "no page context after restart";
  }
}

// Reads the frameUrl global that OnContextCreated sets in the frame's context.
SCRIPTED_RENDER_SCRIPT(global_frame_url) { return scripted::ToValue(context->GetGlobal()->GetValue("frameUrl")); }

// The processes of this program that it started itself, but those given.
std::vector<DWORD> ChildProcesses(const std::vector<DWORD>& except) {
  std::vector<DWORD> children;
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  // The file name after the last backslash, or the whole path if there is none.
  const wchar_t* name = wcsrchr(path, L'\\') ? wcsrchr(path, L'\\') + 1 : path;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  // On failure the list is empty, which the waiting loops treat as no child yet.
  if (snapshot == INVALID_HANDLE_VALUE) return children;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == GetCurrentProcessId() && _wcsicmp(entry.szExeFile, name) == 0 &&
        std::find(except.begin(), except.end(), entry.th32ProcessID) == except.end())
      children.push_back(entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  return children;
}

TEST_F(ProcessModel, ANewBrowserTakesTheRenderProcessStartedAheadOrStartsOneWhenThatEnded) {
  struct Opened {
    HWND parent;
    CefRefPtr<RecordingClient> client;
  };
  auto open = [](Opened& o) {
    o.parent = CreateParentWindow();
    o.client = new RecordingClient();
    CefWindowInfo info;
    info.SetAsChild(o.parent, RECT{0, 0, 320, 240});
    CefBrowserHost::CreateBrowser(info, o.client.get(), "https://example.test/", CefBrowserSettings(), nullptr);
    return scripted::PumpUntil([&] { return o.client->browser_ != nullptr; });
  };
  auto close = [](Opened& o) {
    o.client->browser_->GetHost()->CloseBrowser(true);
    scripted::PumpUntil([&] { return o.client->closed; });
    DestroyWindow(o.parent);
  };

  // Beside the browser's own render process, one waits for the next browser.
  const DWORD own = scripted::RenderProcessId(browser());
  std::vector<DWORD> ahead;
  // Re-read on each pump until exactly one child besides the browser's own renderer exists; that
  // child is the process started ahead.
  ASSERT_TRUE(scripted::PumpUntil([&] { return (ahead = ChildProcesses({own})).size() == 1; }));
  Opened second;
  ASSERT_TRUE(open(second));
  // The second browser must take the waiting process rather than start another.
  EXPECT_EQ(scripted::RenderProcessId(second.client->browser_), ahead[0]);
  ASSERT_TRUE(scripted::LoadPage(second.client->browser_, L"https://example.test/second.html"));
  EXPECT_TRUE(scripted::RunScript(second.client->browser_, second.client->browser_->GetMainFrame()->GetIdentifier(),
                                  "global_frame_url"));

  // The next one ends while it waits: the third browser gets a new one.
  std::vector<DWORD> next;
  // Once the second browser takes the waiting process, a new one is started ahead. It is found by
  // excluding both known renderers.
  ASSERT_TRUE(scripted::PumpUntil([&] { return (next = ChildProcesses({own, ahead[0]})).size() == 1; }));
  HANDLE waiting = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, next[0]);
  ASSERT_TRUE(waiting);
  // Ended with exit code 9 while still unassigned. Pending work is pumped afterwards so the
  // browser side sees the end before the third browser opens.
  TerminateProcess(waiting, 9);
  WaitForSingleObject(waiting, 10000);
  CloseHandle(waiting);
  scripted::PumpPending();
  Opened third;
  ASSERT_TRUE(open(third));
  DWORD third_pid = scripted::RenderProcessId(third.client->browser_);
  EXPECT_NE(third_pid, 0u);
  // The third browser must get a fresh process, not the one that ended.
  EXPECT_NE(third_pid, next[0]);
  ASSERT_TRUE(scripted::LoadPage(third.client->browser_, L"https://example.test/third.html"));
  EXPECT_TRUE(scripted::RunScript(third.client->browser_, third.client->browser_->GetMainFrame()->GetIdentifier(),
                                  "global_frame_url"));
  // Closed in reverse order of opening; TearDown closes the fixture's own browser.
  close(third);
  close(second);
}

TEST_F(ProcessModel, CloseWithoutForceAsksThePageThenTheClient) {
  // The page objects: nothing closes.
  scripted::SetBeforeUnloadAnswer(browser(), false);
  browser()->GetHost()->CloseBrowser(false);
  // Pending work is pumped twice, and neither OnBeforeClose nor DoClose may have happened.
  scripted::PumpPending();
  scripted::PumpPending();
  EXPECT_FALSE(client_->closed);
  EXPECT_TRUE(std::find(client_->events.begin(), client_->events.end(), "doclose") == client_->events.end());

  // The page agrees; DoClose answers false: the top-level window gets WM_CLOSE,
  // and its destruction ends the browser.
  scripted::SetBeforeUnloadAnswer(browser(), true);
  browser()->GetHost()->CloseBrowser(false);
  ASSERT_TRUE(scripted::PumpUntil([this] { return client_->closed; }));
  // The parent window itself was destroyed, which is what ended the browser.
  EXPECT_FALSE(IsWindow(parent_));
  auto doclose = std::find(client_->events.begin(), client_->events.end(), "doclose");
  ASSERT_NE(doclose, client_->events.end());
  // beforeclose must come last, after doclose.
  EXPECT_EQ(client_->events.back(), "beforeclose");
}

}  // namespace
}  // namespace layer_test
