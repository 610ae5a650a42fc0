// CBrowserClient and its bridge dispatcher through the scripted engine: a
// page calls the script API, the client's dispatcher acts, a recording host
// window shows what reached it.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "app/config.h"
#include "app/ini.h"
#include "app/language.h"
#include "app/paths.h"
#include "app/text.h"
#include "bridge/messages.h"
#include "bridge/tests/jscript_eval.h"
#include "bridge/tests/page_support.h"
#include "browser/browser_client.h"
#include "browser/dispatcher.h"
#include "browser/trusted_pages.h"
#include "cef_testing/test_app.h"
#include "browser_client_fixture.h"
#include "host_recorder.h"
#include "mainwnd/main_messages.h"
#include "services/client_info.h"
#include "services/tests/amr_fixture.h"
#include "services/tests/save_dialog.h"
#include "services/video_download.h"
#include "support/loopback_http.h"
#include "support/temp_folder.h"
#include "windows/page_messages.h"

// Runs the tests with the application that page::MakeApp makes.
CEF_TEST_APP(&page::MakeApp);

namespace {

using namespace browser_client_test;
using namespace page::values;

// ---- Page call -> window message ----

struct MappingCase {
  const char* function;
  std::vector<CefRefPtr<CefValue>> args;
  std::string event;  // Describe(HostEvent)
  // Rows with false still reach the host; only the dispatcher's answer is "refused".
  bool handled = true;
};

TEST_F(BrowserClientTest, EachPageCallBecomesItsWindowMessage) {
  // Each long string goes past a limit the rows expect: tooltip cut to 124 plus "...", title to
  // 255, message to 5119, staff info to 511.
  const std::string long_tip(200, 't');
  const std::string long_title(300, 'h');
  const std::string long_message(6000, 'm');
  const std::string long_info(600, 'i');
  // "posted" or "sent" tells how the host got the message, w and l are wParam and lParam, and
  // braces hold the payload. Balloon ids count up within the client: notify gets 0 and confirm
  // gets 1. For setLeavetime a string gives its leading integer after blanks (" 42 seconds" gives
  // 42), text without digits gives 0, and null or a boolean gives 300. registShortcutKey "17,13"
  // gives control (2) and key 13.
  const MappingCase cases[] = {
      {"notify", {Str("T"), Str("C"), Str("face.png"), Int(2), Int(7), Fn("a"), Fn("b")},
       Hex(UM_SHOWBALLOON) + " posted w=0 l=0 {balloon title=T|content=C|picture=face.png|kind=0|id=0|"
                             "kindName=notify|accept=|refuse=|sound=2|badge=7}"},
      {"confirm", {Str("Q"), Str("?"), Str(""), Int(1), Fn("c"), List({Str("Yes"), Fn("y")}), List({Str("No"), Fn("n")})},
       Hex(UM_SHOWBALLOON) + " posted w=0 l=0 {balloon title=Q|content=?|picture=|kind=2|id=1|"
                             "kindName=confirm|accept=Yes|refuse=No|sound=1|badge=0}"},
      {"exit", {}, Hex(UM_PROCESSEXIT) + " posted w=0 l=0"},
      {"closeAll", {}, Hex(UM_CLOSEALLBALLOONS) + " posted w=0 l=0"},
      {"closeById", {Int(5)}, Hex(UM_CLOSEBALLOONBYID) + " posted w=5 l=0"},
      {"closeByType", {Int(2)}, Hex(UM_CLOSEBALLOONBYTYPE) + " posted w=2 l=0"},
      {"playsound", {Int(3)}, Hex(UM_PLAYSOUND) + " posted w=3 l=0"},
      {"settooltip", {Str(long_tip)}, Hex(UM_SETTOOLTIP) + " sent w=0 l=0 {text:" + std::string(124, 't') + "...}", false},
      {"settooltip", {Str("short")}, Hex(UM_SETTOOLTIP) + " sent w=0 l=0 {text:short}", false},
      {"setMsghint", {Int(5), Int(3), Str("x")},
       Hex(UM_SETBALLOONHINT) + " sent w=0 l=0 {balloon title=|content=x|picture=|kind=0|id=5|kindName=|accept=|"
                                "refuse=|sound=0|badge=3}"},
      {"setLeavetime", {Int(600)}, Hex(UM_SETLEAVETIME) + " sent w=600 l=0"},
      {"setLeavetime", {Str("600")}, Hex(UM_SETLEAVETIME) + " sent w=600 l=0"},
      {"setLeavetime", {Str(" 42 seconds")}, Hex(UM_SETLEAVETIME) + " sent w=42 l=0"},
      {"setLeavetime", {Str("abc")}, Hex(UM_SETLEAVETIME) + " sent w=0 l=0"},
      {"setLeavetime", {Null()}, Hex(UM_SETLEAVETIME) + " sent w=300 l=0"},
      {"setLeavetime", {Bool(true)}, Hex(UM_SETLEAVETIME) + " sent w=300 l=0"},
      {"openMainwnd", {}, Hex(UM_OPENMAINWND) + " sent w=0 l=0"},
      {"screenShot", {Bool(true)}, Hex(UM_SCREENSHOT) + " sent w=1 l=0"},
      {"screenShot", {Bool(false)}, Hex(UM_SCREENSHOT) + " sent w=0 l=0"},
      {"setCustomsound", {Str("https://s.test/ding.wav"), Int(3)},
       Hex(UM_SETSOUNDINFO) + " sent w=0 l=0 {sound address=https://s.test/ding.wav|number=3|status=yes}"},
      {"detectNetwork", {}, Hex(UM_DETECTNETWORK) + " sent w=0 l=0"},
      {"setStaffState", {Int(2)}, Hex(UM_SETSTAFFSTATE) + " sent w=0 l=2"},
      {"openPageInCef", {Str("https://p.test/x"), Int(1), Str("{\"width\":800}")},
       Hex(UM_OPENPAGEWINDOW) + " sent w=0 l=0 {page address=https://p.test/x|toolbar=1|config={\"width\":800}}"},
      {"startDetectNetwork", {}, Hex(UM_STARTDETECTNETWORK) + " sent w=0 l=0"},
      {"stopDetectNetwork", {}, Hex(UM_STOPDETECTNETWORK) + " sent w=0 l=0"},
      {"registShortcutKey", {Str("accept"), Str("17,13"), Fn("r")},
       Hex(UM_REGISTERSHORTCUT) + " sent w=0 l=0 {shortcut modifiers=2|key=13|name=accept|keys=17,13}"},
      {"registShortcutKey", {Str("none"), Str("-1"), Fn("r")},
       Hex(UM_REGISTERSHORTCUT) + " sent w=0 l=0 {shortcut modifiers=0|key=0|name=none|keys=-1}"},
      {"closeLeavetimeMonitor", {Int(1), Int(2)}, Hex(UM_CLOSELEAVETIMEMONITOR) + " sent w=0 l=0"},
      {"openServiceChat", {Str("https://chat.test/s?id=1"), Fn("s")},
       Hex(UM_OPENSERVICEWND) + " sent w=0 l=0 {text:https://chat.test/s?id=1}"},
      {"setTopMost", {Int(1)}, Hex(UM_SETTOPMOST) + " sent w=0 l=1"},
      {"setPageTitle", {Str("Help")}, Hex(UM_SETPAGETITLE) + " sent w=0 l=0 {text:Help}"},
      {"setPageTitle", {Str(long_title)}, Hex(UM_SETPAGETITLE) + " sent w=0 l=0 {text:" + std::string(255, 'h') + "}"},
      {"closeWindow", {}, Hex(UM_CLOSEWINDOW) + " sent w=0 l=0"},
      {"servicescreenShot", {Int(1)}, Hex(UM_SERVICESCREENSHOT) + " sent w=0 l=1"},
      {"chatStatus", {Str("chatting")}, Hex(UM_CHATSTATUS) + " sent w=0 l=0 {text:chatting}"},
      {"newMsg", {Str("hello")}, Hex(UM_NEWMSG) + " sent w=0 l=0 {text:hello}"},
      {"newMsg", {Str(long_message)}, Hex(UM_NEWMSG) + " sent w=0 l=0 {text:" + std::string(5119, 'm') + "}"},
      {"serviceExit", {}, Hex(UM_SERVICEEXIT) + " sent w=0 l=0"},
      {"chatStaffInfo", {Str("{\"staffNickName\":\"客服\"}")},
       Hex(UM_CHATSTAFFINFO) + " sent w=0 l=0 {narrow:{\"staffNickName\":\"客服\"}}"},
      {"chatStaffInfo", {Str(long_info)}, Hex(UM_CHATSTAFFINFO) + " sent w=0 l=0 {narrow:" + std::string(511, 'i') + "}"},
      {"newSysMsg", {Str("sys")}, Hex(UM_NEWSYSMSG) + " sent w=0 l=0 {text:sys}"},
  };
  // Events() and Answers() take what has gathered and clear it, so every row is checked alone.
  for (const MappingCase& c : cases) {
    Call(c.function, c.args);
    EXPECT_EQ(Events(), std::vector<std::string>{c.event}) << c.function;
    std::vector<std::string> answers = Answers();
    ASSERT_EQ(answers.size(), 1u) << c.function;
    // An answer reads "<message name> handled" or "... refused"; the last word is compared.
    EXPECT_EQ(answers[0].substr(answers[0].rfind(' ') + 1), c.handled ? "handled" : "refused") << c.function;
  }
}

// These calls start work inside the client that answers the page later, so no host window gets a
// message, yet each message is handled.
TEST_F(BrowserClientTest, JobMessagesReachNoWindow) {
  Call("playSoundMsg", {Str("https://v.test/a.amr"), Fn("v")});
  Call("stopPlaySoundMsg", {});
  Call("downloadVideo", {Str("https://v.test/a.mp4"), Fn("d")});
  Call("stopDownloadVideo", {Str("https://v.test/a.mp4")});
  Call("requestLog", {Str("7"), Str("9"), Str("t"), Str(""), Str("2024-01-01"), Str("2024-01-02"), Str("c.test")});
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(Answers(), (std::vector<std::string>{"WM_PLAYSOUNDMSG handled", "WM_STOPPLAYSOUND handled",
                                                 "WM_DOWNLOADVIDEO handled", "WM_STOPDOWNLOADVIDEO handled",
                                                 "WM_REQUESTLOG handled"}));
}

// The local server gives a video, a 404 and a short AMR tone; the video's cache file is deleted
// first, so a real download must fill it.
TEST_F(BrowserClientTest, JobsAnswerThePageThroughTheLatestClient) {
  testing_support::LoopbackHttp server;
  server.Set("/v.mp4", testing_support::LoopbackHttp::Body("video bytes", "video/mp4"));
  server.Set("/gone.mp4", testing_support::LoopbackHttp::Status(404));
  server.Set("/a.amr", testing_support::LoopbackHttp::Body(testing_support::AmrTone(10)));
  const std::string video = server.Url("/v.mp4"), gone = server.Url("/gone.mp4");
  // Each cache path comes from the download key of the address, so it can be known before any
  // download.
  const std::wstring video_path = video::CachePath(bridge::DownloadKey(video));
  const std::wstring gone_path = video::CachePath(bridge::DownloadKey(gone));
  DeleteFileW(video_path.c_str());
  Call("downloadVideo", {Str(video), Fn("video")});
  Call("downloadVideo", {Str(gone), Fn("gone")});
  Call("playSoundMsg", {Str(server.Url("/a.amr")), Fn("voice")});
  std::vector<std::string> calls;
  // The callbacks come back in any order from other threads, so they are gathered until there are
  // three, then sorted.
  EXPECT_TRUE(scripted::PumpUntil([&] {
    for (const std::string& call : page::Calls(browser_)) calls.push_back(call);
    return calls.size() >= 3;
  }));
  std::sort(calls.begin(), calls.end());
  const auto quoted = [](const std::wstring& path) { return "\"" + text::WideToUtf8(path) + "\""; };
  // The 404 download still calls back with its cache path, but hasCacheVideo then answers false,
  // so no file was kept there; the voice callback has no arguments.
  EXPECT_EQ(calls, (std::vector<std::string>{"gone(" + quoted(gone_path) + ")", "video(" + quoted(video_path) + ")",
                                             "voice()"}));
  EXPECT_EQ(page::Describe(Call("hasCacheVideo", {Str(video)}).result), quoted(video_path));
  EXPECT_EQ(page::Describe(Call("hasCacheVideo", {Str(gone)}).result), "false");
  // The downloaded video is removed so later runs start again without a cached file.
  DeleteFileW(video_path.c_str());
}

// The names are compared case-sensitively and only known names are sent: "Screenshot", "paste", an
// empty name and text without "=" are refused with nothing sent. wParam carries the modifiers and
// lParam the key: "17,18,65" gives control 2 plus alt 1 = 3 with key 65, and adding shift 16 gives
// 7. "-1", a single key and a leading comma are still sent, as 0, 0.
TEST_F(BrowserClientTest, ShortcutSettingsNeedAKnownNameAndAKeyList) {
  const struct {
    const char* text;
    std::string event;  // empty: nothing sent, refused
  } cases[] = {
      {"screenshot=17,18,65", Hex(UM_SETSCREENSHOTKEY) + " sent w=3 l=65"},
      {"gotoChatPanel=17,18,90", Hex(UM_SETOPENCLIENTKEY) + " sent w=3 l=90"},
      {"screenshot=17,16,18,65", Hex(UM_SETSCREENSHOTKEY) + " sent w=7 l=65"},
      {"screenshot=-1", Hex(UM_SETSCREENSHOTKEY) + " sent w=0 l=0"},
      {"screenshot=65", Hex(UM_SETSCREENSHOTKEY) + " sent w=0 l=0"},
      {"screenshot=,17,65", Hex(UM_SETSCREENSHOTKEY) + " sent w=0 l=0"},
      {"=17,65", ""},
      {"paste=17,86", ""},
      {"Screenshot=17,65", ""},
      {"screenshot", ""},
  };
  for (const auto& c : cases) {
    Call("setShortcutkey", {Str(c.text)});
    std::vector<std::string> expected;
    if (!c.event.empty()) expected.push_back(c.event);
    EXPECT_EQ(Events(), expected) << c.text;
    // The answer is "refused" exactly when no host event was expected.
    EXPECT_EQ(Answers(), std::vector<std::string>{std::string("WM_SETSHORTCUTKEY ") + (c.event.empty() ? "refused" : "handled")})
        << c.text;
  }
}

// Modifiers are summed from 16, 17 and 18, and the key is the last element. "65,66" gives 0, 66. A
// last element that is no number gives key 0 ("17,x"). A list without a comma, or one that starts
// with a comma, gives 0, 0, and an empty middle element is skipped ("17,,65" gives 2, 65).
TEST(KeyList, ModifiersAndTheLastOtherKey) {
  using dispatch::KeyCombo;
  const std::pair<const wchar_t*, KeyCombo> cases[] = {
      {L"17,16,65", {6, 65}}, {L"18,17,90", {3, 90}}, {L"65,66", {0, 66}}, {L"17,x", {2, 0}},
      {L"17", {0, 0}},        {L",17,65", {0, 0}},    {L"", {0, 0}},       {L"17,,65", {2, 65}},
  };
  for (const auto& [text, combo] : cases) EXPECT_EQ(dispatch::ParseKeyList(text), combo) << text;
}

// The tag is read case-insensitively ("ZH" becomes zh), and an unknown tag such as "fr" falls back
// to zh. The stored choice codes are 2 zh, 3 zh-tw, 4 en, 5 ja. The user's stored choice is saved
// first and written back at the end.
TEST_F(BrowserClientTest, LanguageTagsAreMappedExactly) {
  const std::string saved = language::ReadChoice();
  const std::pair<const char*, const char*> cases[] = {{"en", "en"}, {"ZH", "zh"}, {"ja", "ja"}, {"zh-tw", "zh-tw"},
                                                       {"fr", "zh"}, {"zh", "zh"}};
  const std::pair<const char*, const char*> codes[] = {{"en", "4"}, {"ZH", "2"}, {"ja", "5"}, {"zh-tw", "3"},
                                                       {"fr", "2"}, {"zh", "2"}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    Call("staffLoginLan", {Str(cases[i].first)});
    EXPECT_EQ(language::ReadChoice(), codes[i].second) << cases[i].first;
    EXPECT_EQ(language::LanguageTable::Instance().Tag(), cases[i].second) << cases[i].first;
    // Every call, even one that keeps the same language, sends the change notice once.
    EXPECT_EQ(Events(), std::vector<std::string>{Hex(UM_LANGUAGECHANGED) + " sent w=0 l=0"});
  }
  language::WriteChoice(saved);
}

TEST_F(BrowserClientTest, OpenLinkPolicyIsStoredAndCappedByTheScreen) {
  // Expected sizes are capped by this machine's screen, so the test holds on any display.
  const int screen_w = GetSystemMetrics(SM_CXSCREEN), screen_h = GetSystemMetrics(SM_CYSCREEN);
  Call("setOpenLinkPolicy", {Int(2), Str("{\"width\":5000,\"height\":600}")});
  EXPECT_EQ(client_->open_link_mode(), L"2");
  EXPECT_EQ(client_->link_width(), std::min(5000, screen_w));
  EXPECT_EQ(client_->link_height(), std::min(600, screen_h));
  EXPECT_EQ(config::Get(config::kOpenMode), L"2");
  EXPECT_EQ(config::Get(config::kLinkWidth), std::to_wstring(std::min(5000, screen_w)));
  EXPECT_EQ(config::Get(config::kLinkHeight), std::to_wstring(std::min(600, screen_h)));
  // A worked example: on a 1920x1080 screen a width of 5000 is cut to 1920.
  if (screen_w == 1920 && screen_h == 1080) EXPECT_EQ(client_->link_width(), 1920);

  // Not JSON, or another policy: the mode changes, the size stays.
  Call("setOpenLinkPolicy", {Int(2), Str("width=800")});
  Call("setOpenLinkPolicy", {Int(1), Str("{\"width\":300,\"height\":300}")});
  EXPECT_EQ(client_->open_link_mode(), L"1");
  EXPECT_EQ(config::Get(config::kOpenMode), L"1");
  EXPECT_EQ(client_->link_height(), std::min(600, screen_h));
  // Changing the policy tells no window.
  EXPECT_TRUE(Events().empty());

  // A configuration is data: script in it is never run.
  Call("setOpenLinkPolicy", {Int(2), Str("{\"width\":alert(1),\"height\":300}")});
  EXPECT_EQ(client_->link_height(), std::min(600, screen_h));
  EXPECT_TRUE(Commands().empty());

  // Nesting that would take a recursive parser past the end of its stack is
  // refused like any other text that is no configuration.
  for (const std::string& deep : {std::string(200000, '['), std::string(200000, '[') + std::string(200000, ']')}) {
    Call("setOpenLinkPolicy", {Int(2), Str(deep)});
    EXPECT_EQ(client_->open_link_mode(), L"2");
    EXPECT_EQ(client_->link_height(), std::min(600, screen_h));
  }

  // A member left out keeps the size config.ini has, not the client's 0.
  const struct {
    const wchar_t* stored_width;  // null: no config.ini
    const char* policy;
    const wchar_t* width;
    const wchar_t* height;
  } kept[] = {
      {nullptr, "{\"height\":450}", L"920", L"450"},
      {L"800", "{\"height\":500}", L"800", L"500"},
      {L"700", "{}", L"700", L"500"},
  };
  for (const auto& k : kept) {
    SCOPED_TRACE(k.policy);
    if (k.stored_width) {
      config::Set(config::kLinkWidth, k.stored_width);
    } else {
      DeleteFileW(config::File().c_str());
    }
    Call("setOpenLinkPolicy", {Int(2), Str(k.policy)});
    EXPECT_EQ(config::Get(config::kLinkWidth), k.width);
    EXPECT_EQ(config::Get(config::kLinkHeight), k.height);
    EXPECT_EQ(std::to_wstring(client_->link_width()), k.width);
  }
}

// Exercises the pure size rule without a client: each integer member is capped by the screen, a
// member that is missing, a string or a fraction keeps the current value, and anything but an
// object gives nothing.
TEST(LinkWindowSize, MissingOrOddMembersKeepTheCurrentSize) {
  dispatch::Size screen{1920, 1080}, current{920, 680};
  auto size = [&](const char* json) {
    auto s = dispatch::LinkWindowSize(json, current, screen);
    return s ? std::to_string(s->width) + "x" + std::to_string(s->height) : "none";
  };
  EXPECT_EQ(size("{\"width\":5000,\"height\":600}"), "1920x600");
  EXPECT_EQ(size("{\"width\":800,\"height\":5000}"), "800x1080");
  EXPECT_EQ(size("{\"height\":300}"), "920x300");
  EXPECT_EQ(size("{\"width\":\"800\",\"height\":1.5}"), "920x680");
  EXPECT_EQ(size("[800,600]"), "none");
  EXPECT_EQ(size(""), "none");
  // At most 64 arrays and objects deep, at most 64 KB.
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_EQ(size(("{\"width\":800,\"x\":" + nested(63) + "}").c_str()), "800x680");
  EXPECT_EQ(size(("{\"width\":800,\"x\":" + nested(64) + "}").c_str()), "none");
  // A string of 70000 blanks puts the text over 64 KB, so it is refused even though it is valid
  // JSON.
  EXPECT_EQ(size(("{\"width\":800,\"x\":\"" + std::string(70000, ' ') + "\"}").c_str()), "none");
}

// The answers go straight back to the page: minimised 0, then 1 after SetMinimised(1), and service
// focus 1. FlushRenderer lets the answers reach the page's callbacks.
TEST_F(BrowserClientTest, ImmediateAnswersReportFocusAndMinimisedState) {
  Call("isClientMinimized", {Fn("min")});
  client_->SetMinimised(1);
  Call("isClientMinimized", {Fn("min")});
  Call("serviceChatFocusStatus", {Fn("service")});
  scripted::FlushRenderer(browser_);
  EXPECT_EQ(page::Calls(browser_), (std::vector<std::string>{"min(0)", "min(1)", "service(1)"}));
  EXPECT_TRUE(Events().empty());
}

// onFocus answers 1 while the host or the browser's own window is active and 0 while an unrelated
// window is.
TEST_F(BrowserClientTest, FocusQueryAnswersOneWhileTheHostOrTheBrowserWindowIsActive) {
  // A top-level browser window of its own, so that it can be the active window.
  CefRefPtr<TestClient> client = new TestClient();
  client->SetHost(host_.window());
  // No parent window is given, so this browser has a top-level window of its own.
  CefRefPtr<CefBrowser> browser = page::OpenBrowser(client.get(), L"https://console.test/main.html");
  ASSERT_TRUE(browser);
  HWND browser_window = browser->GetHost()->GetWindowHandle();
  HWND other = CreateWindowW(L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                             nullptr, nullptr);
  // The host must be visible, or it cannot become the active window.
  ShowWindow(host_.window(), SW_SHOW);

  const std::pair<HWND, int> cases[] = {{browser_window, 1}, {other, 0}, {host_.window(), 1}};
  for (const auto& [window, expected] : cases) {
    SetForegroundWindow(window);
    SetActiveWindow(window);
    // Makes sure the activation really took place, so the answer that follows is tested against
    // the intended window.
    ASSERT_EQ(GetActiveWindow(), window);
    page::Call(browser, "onFocus", {Fn("focus")});
    scripted::FlushRenderer(browser);
    EXPECT_EQ(page::Calls(browser), std::vector<std::string>{"focus(" + std::to_string(expected) + ")"});
  }
  // Closes the extra window and browser and waits until the client has let go of the browser.
  DestroyWindow(other);
  browser->GetHost()->CloseBrowser(true);
  scripted::PumpUntil([&] { return client->GetBrowser() == nullptr; });
}

// ---- Load errors and the reload script ----

TEST_F(BrowserClientTest, FailedLoadsShowTheNetworkPageAndReloadCallsThePageWithTheAddress) {
  // Language code 4 is English, so the English network page is expected.
  language::LanguageTable::Instance().SetLanguage("4");
  // The failed address holds a quote, a double quote, a backslash, a newline, U+2028 and
  // "</script>", which would break a script built by plain string joining.
  const std::string failed = "https://console.test/a'b\"c\\d\ne\u2028</script>?q=1";
  scripted::Fail(browser_, MainFrame(), ERR_CONNECTION_REFUSED, W(failed));
  std::vector<scripted::Command> commands = Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].kind, scripted::Command::kLoadURL);
  EXPECT_EQ(commands[0].frame_id, MainFrame());
  EXPECT_EQ(commands[0].text, L"file:///" + paths::ExeFolder() + L"\\app_data\\detect-network-en.html");

  Call("reLoad");
  commands = Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].kind, scripted::Command::kExecuteJavaScript);
  EXPECT_EQ(commands[0].frame_id, MainFrame());
  EXPECT_EQ(commands[0].script_url, L"");
  EXPECT_EQ(commands[0].start_line, 0);

  // The script means exactly one call with exactly the failed address.
  testing_support::JScript js;
  ASSERT_TRUE(js.ok());
  ASSERT_TRUE(js.Run(L"var got=[];var talvo={pageActive:function(a){got.push(a);}};"));
  ASSERT_TRUE(js.Run(commands[0].text)) << text::WideToUtf8(commands[0].text);
  EXPECT_EQ(js.Eval(L"got.length"), L"1");
  EXPECT_EQ(js.Eval(L"got[0]"), W(failed));
  // The language is set back to Chinese (code 2), which other tests expect.
  language::LanguageTable::Instance().SetLanguage("2");
}

// An aborted load, and a frame that cannot show an unknown scheme, load nothing and run nothing.
TEST_F(BrowserClientTest, AbortedAndIgnoredLoadErrorsChangeNothing) {
  scripted::Fail(browser_, MainFrame(), ERR_ABORTED, L"https://console.test/x");
  int64 frame = scripted::AddFrame(browser_, MainFrame(), L"player");
  scripted::Commit(browser_, frame, L"spotify:track:1");
  scripted::Fail(browser_, frame, ERR_UNKNOWN_URL_SCHEME, L"spotify:track:1");
  EXPECT_TRUE(Commands().empty());

  // A sub-frame's error shows the page in that frame, and reload goes there.
  int64 ads = scripted::AddFrame(browser_, MainFrame(), L"ads");
  scripted::Fail(browser_, ads, ERR_NAME_NOT_RESOLVED, L"https://ads.test/");
  Call("reLoad");
  std::vector<scripted::Command> commands = Commands();
  // A sub-frame's failure loads the network page into that frame, then reLoad runs the script
  // there: two commands, both for the ads frame.
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].frame_id, ads);
  EXPECT_EQ(commands[1].frame_id, ads);
  EXPECT_EQ(commands[1].text, L"talvo.pageActive('https://ads.test/')");
}

// A network-fail page that cannot load itself is not loaded again and again:
// once per failure.
TEST_F(BrowserClientTest, ANetworkPageThatCannotLoadIsTriedOncePerFailure) {
  const std::wstring page = CBrowserClient::NetworkFailPage("zh");
  // The browser may report the file address with forward slashes, so both spellings must count as
  // the page.
  std::wstring spelled = page;  // as the browser reports a file address
  for (wchar_t& c : spelled) c = c == L'\\' ? L'/' : c;
  scripted::Fail(browser_, MainFrame(), ERR_CONNECTION_REFUSED, L"https://console.test/login");
  ASSERT_EQ(Commands().size(), 1u);
  for (const std::wstring& address : {page, spelled}) {
    SCOPED_TRACE(text::WideToUtf8(address));
    scripted::Fail(browser_, MainFrame(), ERR_FILE_NOT_FOUND, address);
    EXPECT_TRUE(Commands().empty());
  }
  // The page still reloads the address that failed first.
  Call("reLoad");
  std::vector<scripted::Command> commands = Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].text, L"talvo.pageActive('https://console.test/login')");

  scripted::Fail(browser_, MainFrame(), ERR_CONNECTION_REFUSED, L"https://console.test/login");
  commands = Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].text, page);
}

// The file name is "detect-network-" plus the tag without its hyphen ("zh-tw" gives "zhtw") plus
// ".html"; an unknown tag gives only the base, with no suffix.
TEST(NetworkFailPage, SuffixFollowsTheLanguageTag) {
  const std::wstring base = L"file:///" + paths::ExeFolder() + L"\\app_data\\detect-network-";
  EXPECT_EQ(CBrowserClient::NetworkFailPage("zh"), base + L"zh.html");
  EXPECT_EQ(CBrowserClient::NetworkFailPage("zh-tw"), base + L"zhtw.html");
  EXPECT_EQ(CBrowserClient::NetworkFailPage("en"), base + L"en.html");
  EXPECT_EQ(CBrowserClient::NetworkFailPage("ja"), base + L"ja.html");
  EXPECT_EQ(CBrowserClient::NetworkFailPage("fr"), base);
}

// ---- Loads, pop-ups, requests ----

TEST_F(BrowserClientTest, MainPageCreatesBalloonsOnceAndEveryLoadIsReported) {
  scripted::LoadPage(browser_, L"https://console.test/login");
  scripted::PumpPending();
  std::vector<std::string> events = Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), Hex(UM_PAGELOADED) + " sent w=0 l=0"), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), Hex(UM_CREATEBALLOONS) + " posted w=0 l=0"), 0);
  EXPECT_EQ(std::count(events.begin(), events.end(), Hex(UM_LOADINGSTATE) + " sent w=1 l=1"), 1)
      << testing::PrintToString(events);
  EXPECT_EQ(client_->current_address(), L"https://console.test/login");

  for (int i = 0; i < 2; ++i) {
    scripted::LoadPage(browser_, L"https://console.test/app/main.html#chat");
    scripted::PumpPending();
    events = Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), Hex(UM_CREATEBALLOONS) + " posted w=0 l=0"), i == 0 ? 1 : 0);
    EXPECT_EQ(std::count(events.begin(), events.end(), Hex(UM_PAGELOADED) + " sent w=0 l=0"), 1);
  }
  EXPECT_EQ(events.back(), Hex(UM_LOADINGSTATE) + " sent w=1 l=0") << "can go back, not loading";
}

// SetBrowserRect places the browser in the host's client area; MapWindowPoints turns its screen
// rectangle into host coordinates, so 10,20 and 100x50 can be compared.
TEST_F(BrowserClientTest, CreationReportsTheWindowAndPlacesIt) {
  CefRefPtr<TestClient> client = new TestClient();
  client->SetHost(host_.window());
  client->SetBrowserRect(RECT{10, 20, 110, 70});
  CefRefPtr<CefBrowser> browser = page::OpenBrowser(client.get(), L"https://console.test/x", host_.window());
  ASSERT_TRUE(browser);
  scripted::PumpPending();
  HWND window = browser->GetHost()->GetWindowHandle();
  std::vector<HostEvent> created = host_.Take(UM_BROWSERCREATED);
  ASSERT_EQ(created.size(), 1u);
  EXPECT_TRUE(created[0].posted);
  EXPECT_EQ(created[0].lparam, reinterpret_cast<LPARAM>(window));
  RECT rect;
  GetWindowRect(window, &rect);
  MapWindowPoints(nullptr, host_.window(), reinterpret_cast<POINT*>(&rect), 2);
  EXPECT_EQ(rect.left, 10);
  EXPECT_EQ(rect.top, 20);
  EXPECT_EQ(rect.right - rect.left, 100);
  EXPECT_EQ(rect.bottom - rect.top, 50);
  EXPECT_EQ(client->GetBrowserId(), browser->GetIdentifier());

  // Closing without force: the page may object; otherwise the browser goes.
  scripted::SetBeforeUnloadAnswer(browser, false);
  client->CloseBrowser();
  scripted::PumpPending();
  EXPECT_TRUE(client->GetBrowser());
  scripted::SetBeforeUnloadAnswer(browser, true);
  client->CloseBrowser();
  EXPECT_TRUE(scripted::PumpUntil([&] { return client->GetBrowser() == nullptr; }));
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(host_.Take(WM_CLOSE).empty());
}

// Pop-ups, web addresses or not, are posted to the host as UM_OPENLINK for the link window, and
// the engine's browser count stays the same.
TEST_F(BrowserClientTest, PopupsGoToTheLinkWindowAndNeverBecomeBrowsers) {
  const size_t browsers = scripted::Browsers().size();
  EXPECT_TRUE(scripted::Popup(browser_, MainFrame(), L"https://news.test/a?b=1"));
  // Even in mode "1", an address that is no web address never reaches the shell.
  Call("setOpenLinkPolicy", {Int(1), Str("")});
  EXPECT_TRUE(scripted::Popup(browser_, MainFrame(), L"file:///C:/windows/system32/calc.exe"));
  scripted::PumpPending();
  EXPECT_EQ(Events(), (std::vector<std::string>{Hex(UM_OPENLINK) + " posted w=0 l=0 {text:https://news.test/a?b=1}",
                                                Hex(UM_OPENLINK) + " posted w=0 l=0 {text:file:///C:/windows/system32/calc.exe}"}));
  EXPECT_EQ(scripted::Browsers().size(), browsers);
}

// The client's answer is true for a mail link and false for the next page of the service;
// OpenURLFromTab's answer is true.
TEST_F(BrowserClientTest, NavigationRules) {
  EXPECT_TRUE(scripted::BeforeBrowse(browser_, MainFrame(), L"mailto:agent@talvo.test"));
  EXPECT_FALSE(scripted::BeforeBrowse(browser_, MainFrame(), L"https://console.test/next"));
  EXPECT_TRUE(scripted::OpenURLFromTab(browser_, MainFrame(), L"https://console.test/tab"));

  // The machine's addresses go to the service's origin, and nowhere else.
  config::Set(config::kLoginUrl, L"https://console.test/login?lang=");
  trusted_pages::TrustService();  // as the main window does before its browser
  scripted::RequestResult request = scripted::Request(browser_, MainFrame(), L"https://console.test/api", RT_XHR,
                                                      {{"Accept", "text/html"}});
  EXPECT_TRUE(request.allowed);
  // A request to the trusted service origin gets the talvomac header with the client's value, and
  // the page's own Accept header stays there once.
  auto mac = request.headers.find("talvomac");
  ASSERT_NE(mac, request.headers.end());
  EXPECT_EQ(mac->second.ToString(), client_info::MacHeaderValue());
  EXPECT_EQ(request.headers.count("Accept"), 1u);
  // Another host, the http scheme, another port, and a host that only starts like the service's
  // are each allowed but get no header: the origin must match in scheme, host and port.
  for (const wchar_t* elsewhere : {L"https://cdn.other.test/lib.js", L"http://console.test/api",
                                   L"https://console.test:8443/api", L"https://console.test.evil.test/"}) {
    request = scripted::Request(browser_, MainFrame(), elsewhere, RT_SCRIPT);
    EXPECT_TRUE(request.allowed);
    EXPECT_EQ(request.headers.count("talvomac"), 0u) << CefString(elsewhere).ToString();
  }
}

// Counts only the reload commands among what the engine recorded.
TEST_F(BrowserClientTest, RenderProcessEndsAreAnsweredWithReloadsThatBackOff) {
  auto reloads = [&] {
    int n = 0;
    for (const scripted::Command& c : Commands()) n += c.kind == scripted::Command::kReload;
    return n;
  };
  ASSERT_TRUE(scripted::KillRenderProcess(browser_, 3));
  EXPECT_TRUE(scripted::PumpUntil([&] { return reloads() == 1; }));
  // It crashes again at once: the next reload waits instead of looping.
  client_->OnRenderProcessTerminated(browser_, TS_PROCESS_CRASHED);
  EXPECT_EQ(reloads(), 0);
  EXPECT_TRUE(scripted::PumpUntil([&] { return reloads() == 1; }));
}

// An ordinary file continues through the framework's dialog under its suggested name.
TEST_F(BrowserClientTest, DownloadsGoToTheSaveDialogExceptPageImages) {
  scripted::DownloadResult file = scripted::BeginDownload(browser_, 1, L"https://d.test/files/report.pdf", L"report.pdf");
  EXPECT_TRUE(file.continued);
  EXPECT_TRUE(file.show_dialog);
  EXPECT_EQ(file.path, L"report.pdf");
  // A page's PNG data address: the client's own save dialog, answered with x.png.
  testing_support::TempFolder folder;
  bool answered = false;
  std::thread user([&] { answered = testing_support::AnswerSaveDialog(folder / L"x.png"); });
  scripted::DownloadResult image =
      scripted::BeginDownload(browser_, 2, L"data:image/png;base64,iVBORw0KGgo=", L"download.png");
  user.join();
  EXPECT_TRUE(answered);
  EXPECT_FALSE(image.continued) << "saved by the client itself";
  EXPECT_EQ(testing_support::ReadFileBytes(folder / L"x.png"), std::string("\x89PNG\r\n\x1a\n", 8));

  // Only the finished update of download 1 and the cancelled download 3 post UM_DOWNLOADEND, with
  // wParam 1 and then 0; the update in progress posts nothing.
  scripted::UpdateDownload(browser_, 1, 10, false, false);
  scripted::UpdateDownload(browser_, 1, 100, true, false);
  scripted::BeginDownload(browser_, 3, L"https://d.test/x.zip", L"x.zip");
  scripted::UpdateDownload(browser_, 3, 0, false, true);
  scripted::PumpPending();
  EXPECT_EQ(Events(), (std::vector<std::string>{Hex(UM_DOWNLOADEND) + " posted w=1 l=0",
                                                Hex(UM_DOWNLOADEND) + " posted w=0 l=0"}));
}

// ---- Context menu ----

std::string Items(const std::vector<cef_engine::MenuItem>& items) {
  std::string out;
  for (const auto& item : items) out += std::to_string(item.command_id) + ":" + text::WideToUtf8(item.label) + ";";
  return out;
}

// Reads the clipboard's CF_TEXT bytes; gives "" when the clipboard cannot be opened or holds no
// text.
std::string ClipboardText() {
  std::string text;
  if (!OpenClipboard(nullptr)) return text;
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    if (const char* bytes = static_cast<const char*>(GlobalLock(data))) {
      text = bytes;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

// A plain page or frame gets an empty menu, and a link gets only the copy-link item. An image gets
// copy-image and copy-image-address, even inside a link. A selection keeps the framework's own
// items.
TEST_F(BrowserClientTest, ContextMenusFollowWhatWasClicked) {
  using cef_engine::ContextMenuState;
  auto state = [](int flags, bool image = false) {
    ContextMenuState s;
    s.type_flags = flags;
    s.has_image_contents = image;
    s.link_url = L"https://例子.test/路径?q=1";
    s.source_url = L"https://img.test/a.png";
    if (flags & CM_TYPEFLAG_SELECTION) s.selection_text = L"words";
    return s;
  };
  // The link item's label comes from the language table, so the test holds in any language.
  const std::string link_item = "100:" + text::WideToUtf8(language::Text("10011")) + ";";
  EXPECT_EQ(Items(scripted::ContextMenu(browser_, MainFrame(), state(CM_TYPEFLAG_PAGE))), "");
  EXPECT_EQ(Items(scripted::ContextMenu(browser_, MainFrame(), state(CM_TYPEFLAG_PAGE | CM_TYPEFLAG_FRAME))), "");
  EXPECT_EQ(Items(scripted::ContextMenu(browser_, MainFrame(), state(CM_TYPEFLAG_PAGE | CM_TYPEFLAG_LINK))), link_item);
  EXPECT_EQ(Items(scripted::ContextMenu(browser_, MainFrame(),
                                        state(CM_TYPEFLAG_PAGE | CM_TYPEFLAG_LINK | CM_TYPEFLAG_FRAME))),
            link_item);
  EXPECT_EQ(Items(scripted::ContextMenu(browser_, MainFrame(), state(CM_TYPEFLAG_PAGE | CM_TYPEFLAG_MEDIA, true))),
            "200:复制图片;300:复制图片地址;");
  EXPECT_EQ(Items(scripted::ContextMenu(browser_, MainFrame(),
                                        state(CM_TYPEFLAG_PAGE | CM_TYPEFLAG_LINK | CM_TYPEFLAG_MEDIA, true))),
            "200:复制图片;300:复制图片地址;")
      << "an image inside a link shows only the image items";
  EXPECT_NE(Items(scripted::ContextMenu(browser_, MainFrame(), state(CM_TYPEFLAG_PAGE | CM_TYPEFLAG_SELECTION))), "")
      << "selections keep the framework's menu";

  scripted::ContextMenu(browser_, MainFrame(), state(CM_TYPEFLAG_PAGE | CM_TYPEFLAG_LINK));
  // Copy-link puts the whole non-ASCII address on the clipboard as UTF-8 bytes, not cut short.
  EXPECT_TRUE(scripted::ContextMenuCommand(browser_, CBrowserClient::kCopyLinkAddress));
  EXPECT_EQ(ClipboardText(), text::WideToUtf8(L"https://例子.test/路径?q=1")) << "the full UTF-8 bytes";
  scripted::ContextMenu(browser_, MainFrame(), state(CM_TYPEFLAG_PAGE | CM_TYPEFLAG_MEDIA, true));
  EXPECT_TRUE(scripted::ContextMenuCommand(browser_, CBrowserClient::kCopyImageAddress));
  EXPECT_EQ(ClipboardText(), "https://img.test/a.png");
  EXPECT_TRUE(scripted::ContextMenuCommand(browser_, CBrowserClient::kCopyImage));
  // An unknown command id is not handled.
  EXPECT_FALSE(scripted::ContextMenuCommand(browser_, 12345));
}

// A bare Control key-down is taken before the page sees it. Control+C down, and the Control
// key-up, still reach the page.
TEST_F(BrowserClientTest, ABareControlKeyDownNeverReachesThePage) {
  CefKeyEvent control;
  control.type = KEYEVENT_RAWKEYDOWN;
  control.windows_key_code = VK_CONTROL;
  scripted::KeyResult result = scripted::Key(browser_, control);
  EXPECT_TRUE(result.pre_handled);
  EXPECT_FALSE(result.reached_page);

  CefKeyEvent copy;
  copy.type = KEYEVENT_RAWKEYDOWN;
  copy.windows_key_code = 'C';
  copy.modifiers = EVENTFLAG_CONTROL_DOWN;
  EXPECT_TRUE(scripted::Key(browser_, copy).reached_page);
  control.type = KEYEVENT_KEYUP;
  EXPECT_TRUE(scripted::Key(browser_, control).reached_page);
}

// ---- Operations for the windows ----

TEST_F(BrowserClientTest, BalloonClicksAnswerTheCallbackOfTheirName) {
  Call("notify", {Str("t"), Str("c"), Str(""), Int(0), Int(0), Fn("body"), Fn("close")});
  Call("confirm", {Str("t"), Str("c"), Str(""), Int(0), Fn("cbody"), List({Str("Y"), Fn("yes")}),
                   List({Str("N"), Fn("no")})});
  Events();
  BalloonRequest notify;
  notify.id = 0;
  notify.kindName = L"notify";
  BalloonRequest confirm;
  confirm.id = 1;
  confirm.kindName = L"confirm";
  client_->SendRespondInfo(notify, kClickBody);
  client_->SendRespondInfo(notify, kClickClose);
  client_->SendRespondInfo(confirm, kClickAccept);
  client_->SendRespondInfo(confirm, kClickRefuse);
  client_->SendRespondInfo(confirm, kClickBody);
  scripted::FlushRenderer(browser_);
  EXPECT_EQ(page::Calls(browser_), (std::vector<std::string>{"body()", "close()", "yes()", "no()", "cbody()"}));
}

// RunScript runs in the main frame, with the page's current address as the script address.
TEST_F(BrowserClientTest, RunScriptUsesTheMainFrameAndItsAddress) {
  client_->RunScript("talvo.callExit()");
  std::vector<scripted::Command> commands = Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].kind, scripted::Command::kExecuteJavaScript);
  EXPECT_EQ(commands[0].text, L"talvo.callExit()");
  EXPECT_EQ(commands[0].frame_id, MainFrame());
  EXPECT_EQ(commands[0].script_url, L"https://console.test/login?lang=zh");

  // A client without a browser ignores RunScript and CloseBrowser, and as the newest client made
  // it becomes Latest().
  CefRefPtr<CBrowserClient> idle = new CBrowserClient();
  idle->RunScript("nothing()");  // no browser: nothing happens
  idle->CloseBrowser();
  EXPECT_EQ(CBrowserClient::Latest().get(), idle.get()) << "the newest client is the latest";
}

// Names are matched exactly, case included, and an unknown name is not handled; none of these
// calls sends a host message.
TEST_F(BrowserClientTest, UnknownAndMiscasedMessagesAreNotHandled) {
  for (const char* name : {"WM_closeall", "wm_processexit", "WM_SENDNOTIFY", "InvokeScript"}) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
    EXPECT_FALSE(client_->OnProcessMessageReceived(browser_, PID_RENDERER, message)) << name;
  }
  scripted::PumpPending();
  EXPECT_TRUE(Events().empty());
}

// 127 characters stay as they are; 128 become 124 and "...".
TEST(Tooltip, CutTo124AndAnEllipsis) {
  EXPECT_EQ(dispatch::CutTooltip(std::wstring(127, L'a')), std::wstring(127, L'a'));
  EXPECT_EQ(dispatch::CutTooltip(std::wstring(128, L'a')), std::wstring(124, L'a') + L"...");
  // The emoji is a surrogate pair in units 123 and 124, so cutting after 124 units would keep half
  // of it; the cut falls after 123 instead.
  std::wstring emoji = std::wstring(123, L'a') + L"\U0001F642" + std::wstring(10, L'b');
  EXPECT_EQ(dispatch::CutTooltip(emoji), std::wstring(123, L'a') + L"...") << "no half character";
}

}  // namespace
