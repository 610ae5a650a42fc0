// Page calls of the script API through the real render process: the bridge
// message each call sends, the result it returns, the handler's tables, and
// the receiver of the browser's answers.
#include <gtest/gtest.h>

#include <utility>

#include <cjson/cJSON.h>

#include "app/paths.h"
#include "app/text.h"
#include "bridge/messages.h"
#include "cef_testing/test_app.h"
#include "page_support.h"
#include "services/saved_accounts.h"

CEF_TEST_APP(&page::MakeApp);

namespace {

using namespace page::values;

// Keeps every bridge message its page sends.
class RecordingClient : public CefClient {
 public:
  // Records each message from the page's render process as its name, a colon and a space, then the
  // entries as page::DescribeEntries writes them, so a message with no entries reads "NAME: ";
  // returning true marks it handled.
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override {
    messages.push_back(message->GetName().ToString() + ": " + page::DescribeEntries(message->GetArgumentList()));
    return true;
  }
  // Hands back every recorded message and leaves the list empty, so each check sees only what was
  // sent since the last Take.
  std::vector<std::string> Take() { return std::exchange(messages, {}); }
  std::vector<std::string> messages;
  IMPLEMENT_REFCOUNTING(RecordingClient);
};

class BridgeApi : public testing::Test {
 protected:
  void SetUp() override {
    client_ = new RecordingClient();
    browser_ = page::OpenBrowser(client_, L"https://console.test/main.html");
    ASSERT_TRUE(browser_);
    // Drops whatever the page sent while it loaded, so a test's first Sent() holds only its own
    // calls.
    client_->Take();
  }
  void TearDown() override {
    // Closes with force, then pumps the pending work before the next test runs.
    if (browser_) browser_->GetHost()->CloseBrowser(true);
    scripted::PumpPending();
  }
  // Calls the named script function in the page; handled tells whether the native handler took the
  // call, and result holds its return value, null for undefined.
  page::CallResult Call(const std::string& name, const std::vector<CefRefPtr<CefValue>>& args = {}) {
    return page::Call(browser_, name, args);
  }
  std::vector<std::string> Sent() { return client_->Take(); }

  CefRefPtr<RecordingClient> client_;
  CefRefPtr<CefBrowser> browser_;
};

TEST_F(BridgeApi, EveryPageIsMarkedAsHostedByTheClient) {
  // The marker is read by running a script in the given frame and describing its value, so a
  // string shows in quotes.
  auto marker = [&](int64 frame) { return page::Describe(scripted::RunScript(browser_, frame, "page_isclient")); };
  const int64 main = browser_->GetMainFrame()->GetIdentifier();
  EXPECT_EQ(marker(main), "\"true\"") << "the text true, not the boolean";
  // Loading a new page creates a new script context, and MarkClientPage runs again for it.
  scripted::LoadPage(browser_, L"https://console.test/next.html");
  EXPECT_EQ(marker(main), "\"true\"") << "a new page gets it again";
  // A child frame from another origin is marked too: the marker is set per context, whatever the
  // address.
  int64 sub = scripted::AddFrame(browser_, main, L"inner");
  scripted::Commit(browser_, sub, L"https://other.test/frame.html");
  EXPECT_EQ(marker(sub), "\"true\"");
}

// ---- The message of every sending function ----

struct SendCase {
  const char* function;
  std::vector<CefRefPtr<CefValue>> args;
  std::string message;  // "NAME: entries"
};

TEST_F(BridgeApi, EachCallSendsItsMessageWithTypedEntries) {
  // Computed once with bridge::DownloadKey, so the expected texts hold the 32-digit key without
  // writing it out.
  const std::string key = bridge::DownloadKey("https://v.test/a.mp4");
  // Each case is one call and the one message it must send. Arguments a message does not carry are
  // dropped (stopPlaySoundMsg, closeLeavetimeMonitor), callbacks stay in the page, setLeavetime
  // passes an int or text as given and null for anything else such as true, and screenShot sends
  // b:true only for a boolean true, so Int(1) gives b:false.
  const SendCase cases[] = {
      {"closeById", {Int(5)}, "WM_CLOSEBYID: i:5"},
      {"closeByType", {Int(2)}, "WM_CLOSEBYTYPE: i:2"},
      {"closeAll", {}, "WM_CLOSEALL: "},
      {"exit", {}, "WM_PROCESSEXIT: "},
      {"settooltip", {Str("3 new chats")}, "WM_SETTOOLTIP: s:\"3 new chats\""},
      {"playsound", {Int(3)}, "WM_PLAYSOUND: i:3"},
      {"downloadVideo", {Str("https://v.test/a.mp4"), Fn("video")},
       "WM_DOWNLOADVIDEO: s:\"https://v.test/a.mp4\", s:\"" + key + "\""},
      {"stopDownloadVideo", {Str("https://v.test/a.mp4")}, "WM_STOPDOWNLOADVIDEO: s:\"" + key + "\""},
      {"playSoundMsg", {Str("https://v.test/a.amr"), Fn("voice")}, "WM_PLAYSOUNDMSG: s:\"https://v.test/a.amr\""},
      {"stopPlaySoundMsg", {Str("ignored")}, "WM_STOPPLAYSOUND: "},
      {"setLeavetime", {Int(300)}, "WM_SETLEAVETIME: i:300"},
      {"setLeavetime", {Str("300")}, "WM_SETLEAVETIME: s:\"300\""},
      {"setLeavetime", {Null()}, "WM_SETLEAVETIME: null"},
      {"setLeavetime", {Bool(true)}, "WM_SETLEAVETIME: null"},
      {"openMainwnd", {}, "WM_OPENMAINWND: "},
      {"screenShot", {Bool(true)}, "WM_SCREENSHOT: b:true"},
      {"screenShot", {Int(1)}, "WM_SCREENSHOT: b:false"},
      {"setCustomsound", {Str("https://s.test/ding.wav"), Int(3)},
       "WM_SETSOUNDINFO: s:\"https://s.test/ding.wav\", i:3"},
      {"reLoad", {}, "WM_RELOAD: "},
      {"detectNetwork", {}, "WM_DETECTNETWORK: "},
      {"setShortcutkey", {Str("screenshot=17,18,65")}, "WM_SETSHORTCUTKEY: s:\"screenshot=17,18,65\""},
      {"setStaffState", {Int(2)}, "WM_SETSTAFFSTATE: i:2"},
      {"onFocus", {Fn("focus")}, "WM_ONFOCUSMSG: "},
      {"isClientMinimized", {Fn("min")}, "WM_CLIENTMINSIZE: "},
      {"setOpenLinkPolicy", {Int(2), Str("{\"width\":800}")}, "WM_SETOPENLINKPOLICY: i:2, s:\"{\"width\":800}\""},
      {"openPageInCef", {Str("https://p.test/"), Int(1), Str("{}")},
       "WM_OPENPAGEINCEF: s:\"https://p.test/\", i:1, s:\"{}\""},
      {"staffLoginLan", {Str("en")}, "WM_STAFFLOGINLAN: s:\"en\""},
      {"startDetectNetwork", {}, "WM_STARTDETECTNETWORK: "},
      {"stopDetectNetwork", {}, "WM_STOPDETECTNETWORK: "},
      {"registShortcutKey", {Str("accept"), Str("17,13"), Fn("shortcut")},
       "WM_REGISTSHORTCUTKEY: s:\"accept\", s:\"17,13\""},
      {"closeLeavetimeMonitor", {Int(1), Int(2)}, "WM_CLOSELEAVETIMEMONITOR: "},
      {"openServiceChat", {Str("https://chat.test/s"), Fn("chat")}, "WM_OPENSERVICECHAT: s:\"https://chat.test/s\""},
      {"setTopMost", {Int(1)}, "WM_SETTOPMOST: i:1"},
      {"setPageTitle", {Str("Help")}, "WM_SETPAGETITLE: s:\"Help\""},
      {"closeWindow", {}, "WM_CLOSEWINDOW: "},
      {"servicescreenShot", {Int(1)}, "WM_SERVIICESCREENSHOT: i:1"},
      {"chatStatus", {Str("chatting")}, "WM_CHATSTATUS: s:\"chatting\""},
      {"newMsg", {Str("hi")}, "WM_NEWMSG: s:\"hi\""},
      {"serviceExit", {}, "WM_SERVICE_EXIT: "},
      {"serviceChatFocusStatus", {Fn("sfocus")}, "WM_SERVICE_MINSIZE: "},
      {"chatStaffInfo", {Str("{\"staffNickName\":\"N\"}")}, "WM_CHATSTAFFINFO: s:\"{\"staffNickName\":\"N\"}\""},
      {"newSysMsg", {Str("sys")}, "WM_NEWSYSMSG: s:\"sys\""},
      // Wrong types read as the empty value of the type.
      {"playsound", {Str("3")}, "WM_PLAYSOUND: i:0"},
      {"settooltip", {Int(3)}, "WM_SETTOOLTIP: s:\"\""},
      {"closeById", {}, "WM_CLOSEBYID: i:0"},
  };
  // Every sending call must be handled, return undefined and send exactly one message; Sent()
  // empties the record, so each case is checked alone.
  for (const SendCase& c : cases) {
    page::CallResult result = Call(c.function, c.args);
    EXPECT_TRUE(result.handled) << c.function;
    EXPECT_FALSE(result.result) << c.function << " returns undefined";
    EXPECT_EQ(Sent(), std::vector<std::string>{c.message}) << c.function;
  }
}

TEST_F(BridgeApi, NotifyWarningAndConfirmNumberBalloonsAndKeepTheirCallbacks) {
  // The notify layout: param4 (2) lands in the sound entry and param5 (7) in the badge; kind 0 and
  // the first id, 0, fill entries 3 and 4, and the call returns that id.
  page::CallResult n = Call("notify", {Str("T"), Str("C"), Str("face.png"), Int(2), Int(7), Fn("n"), Fn("n_close")});
  EXPECT_EQ(page::Describe(n.result), "0");
  EXPECT_EQ(Sent(), std::vector<std::string>{"WM_SENDNOTIFYTL: s:\"T\", s:\"C\", s:\"face.png\", i:0, i:0, "
                                             "s:\"notify\", s:\"\", s:\"\", i:2, i:7"});
  // warning has no badge parameter: param4 (4) is the sound and the badge entry is 0; it gets the
  // next id, 1.
  page::CallResult w = Call("warning", {Str("W"), Str("D"), Str(""), Int(4), Fn("w"), Fn("w_close")});
  EXPECT_EQ(page::Describe(w.result), "1");
  EXPECT_EQ(Sent(), std::vector<std::string>{"WM_SENDNOTIFYTL: s:\"W\", s:\"D\", s:\"\", i:1, i:1, "
                                             "s:\"warning\", s:\"\", s:\"\", i:4, i:0"});
  // confirm's second and third callbacks are arrays of a caption and a function; the captions
  // become the accept and refuse texts, and the id is 2.
  page::CallResult c = Call("confirm", {Str("Q"), Str("Take?"), Str("p"), Int(1), Fn("c"),
                                        List({Str("Yes"), Fn("c_yes")}), List({Str("No"), Fn("c_no")})});
  EXPECT_EQ(page::Describe(c.result), "2");
  EXPECT_EQ(Sent(), std::vector<std::string>{"WM_SENDNOTIFYTL: s:\"Q\", s:\"Take?\", s:\"p\", i:2, i:2, "
                                             "s:\"confirm\", s:\"Yes\", s:\"No\", i:1, i:0"});
  // The open table lists id:kind pairs in id order: 0 notify, 1 warning, 2 confirm.
  EXPECT_EQ(page::State(browser_).open_balloons, "0:0,1:1,2:2,");

  // Each stored name answers with its own callback; entries stay.
  for (auto [name, id] : std::vector<std::pair<std::string, int>>{{"notify", 0},
                                                                  {"notify_close", 0},
                                                                  {"warning", 1},
                                                                  {"warning_close", 1},
                                                                  {"confirm", 2},
                                                                  {"confirm_accept", 2},
                                                                  {"confirm_refuse", 2},
                                                                  {"notify", 0},
                                                                  {"notify", 1},
                                                                  {"confirm_close", 2}}) {
    page::SendToPage(browser_, bridge::kRespondInfo, {Str(name), Int(id)});
  }
  EXPECT_EQ(page::Calls(browser_), (std::vector<std::string>{"n()", "n_close()", "w()", "w_close()", "c()", "c_yes()",
                                                             "c_no()", "n()"}));
}

TEST_F(BridgeApi, ConfirmWithoutArraysSendsEmptyCaptionsAndKeepsNoButtonCallbacks) {
  // Non-array button arguments give empty captions and store no accept or refuse callback, so
  // confirm_accept runs nothing while confirm still runs c.
  Call("confirm", {Str("Q"), Str("C"), Str(""), Int(0), Fn("c"), Str("not an array"), Fn("not in an array")});
  EXPECT_EQ(Sent(), std::vector<std::string>{"WM_SENDNOTIFYTL: s:\"Q\", s:\"C\", s:\"\", i:2, i:0, "
                                             "s:\"confirm\", s:\"\", s:\"\", i:0, i:0"});
  page::SendToPage(browser_, bridge::kRespondInfo, {Str("confirm_accept"), Int(0)});
  page::SendToPage(browser_, bridge::kRespondInfo, {Str("confirm"), Int(0)});
  EXPECT_EQ(page::Calls(browser_), std::vector<std::string>{"c()"});
}

TEST_F(BridgeApi, ClosedBalloonsAreForgottenByHintQueries) {
  // Six notify balloons take ids 0 to 5, and the warning takes id 6.
  for (int i = 0; i < 6; ++i) Call("notify", {Str("t"), Str("c"), Str(""), Int(0), Int(0), Undefined(), Undefined()});
  Call("warning", {Str("t"), Str("c"), Str(""), Int(0), Undefined(), Undefined()});
  Sent();
  // setMsghint answers whether the id is still open: true for 5 now, false once closeById(5) has
  // removed it.
  EXPECT_EQ(page::Describe(Call("setMsghint", {Int(5), Int(3), Str("x")}).result), "true");
  Call("closeById", {Int(5)});
  page::CallResult hint = Call("setMsghint", {Int(5), Int(4), Str("new text")});
  EXPECT_EQ(page::Describe(hint.result), "false");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"WM_SETMSGHINT: i:5, i:3, s:\"x\"", "WM_CLOSEBYID: i:5",
                                              "WM_SETMSGHINT: i:5, i:4, s:\"new text\""}))
      << "the hint is sent all the same";

  // closeByType(1) removes only the warning (id 6), leaving ids 0 to 4 of kind 0; closeAll empties
  // the table, but next_id stays 7, so ids are not reused.
  Call("closeByType", {Int(1)});
  EXPECT_EQ(page::State(browser_).open_balloons, "0:0,1:0,2:0,3:0,4:0,");
  Call("closeAll");
  EXPECT_EQ(page::State(browser_).open_balloons, "");
  EXPECT_EQ(page::State(browser_).next_id, 7);
}

TEST_F(BridgeApi, BalloonIdsBelongToEachRenderProcess) {
  // A second browser runs in its own render process, as the assertion checks, so it numbers its
  // balloons from 0 again while the first goes on to 1.
  CefRefPtr<RecordingClient> other_client = new RecordingClient();
  CefRefPtr<CefBrowser> other = page::OpenBrowser(other_client, L"https://console.test/other.html");
  ASSERT_TRUE(other);
  ASSERT_NE(scripted::RenderProcessId(other), scripted::RenderProcessId(browser_));
  EXPECT_EQ(page::Describe(Call("notify", {Str("a")}).result), "0");
  EXPECT_EQ(page::Describe(page::Call(other, "notify", {Str("b")}).result), "0");
  EXPECT_EQ(page::Describe(Call("notify", {Str("c")}).result), "1");
  other->GetHost()->CloseBrowser(true);
}

TEST_F(BridgeApi, RequestLogNeedsEveryFieldButTheType) {
  // Builds the seven texts in RequestLogArg order, with the token and type chosen by the caller.
  auto args = [](const char* token, const char* type) {
    return std::vector<CefRefPtr<CefValue>>{Str("7"), Str("9"), Str(token), Str(type), Str("2024-01-01"),
                                            Str("2024-01-31"), Str("chat.test:8080")};
  };
  // An empty token refuses the call: it is not handled, returns nothing and sends nothing.
  page::CallResult refused = Call("requestLog", args("", "1,2"));
  EXPECT_FALSE(refused.handled);
  EXPECT_FALSE(refused.result);
  EXPECT_TRUE(Sent().empty());
  // Each of the other required fields in turn; index 3, the type, is left out because it may be
  // empty.
  for (int missing : {0, 1, 4, 5, 6}) {
    auto a = args("tok", "1");
    a[missing] = Str("");
    EXPECT_FALSE(Call("requestLog", a).handled) << missing;
  }
  EXPECT_TRUE(Sent().empty());

  // With an empty type the call goes through, and the type entry is sent as "0".
  EXPECT_TRUE(Call("requestLog", args("tok", "")).handled);
  EXPECT_EQ(Sent(), std::vector<std::string>{"WM_REQUESTLOG: s:\"7\", s:\"9\", s:\"tok\", s:\"0\", "
                                             "s:\"2024-01-01\", s:\"2024-01-31\", s:\"chat.test:8080\""});
}

TEST_F(BridgeApi, ViewerListsAndToolConfigTakeTheirTextsFromObjects) {
  // An empty array sends only the start index. Each array item adds an address and a type code: a
  // non-text type (Int(5)) reads as empty, and an item that is not an object adds two empty texts,
  // so three items make 2 * 3 + 1 = 7 entries.
  Call("viewImageAndVideo", {List({}), Int(0)});
  Call("viewImageAndVideo", {List({Dict({{"url", Str("a.jpg")}, {"type", Str("1")}}),
                                   Dict({{"url", Str("b.mp4")}, {"type", Int(5)}}), Str("no object")}),
                             Int(1)});
  // A non-array first argument sends only the start index.
  Call("viewImageAndVideo", {Str("no array"), Int(3)});
  // The config object is read by the keys "1" to "5"; a missing "1" becomes "0", and a non-object
  // reads like an empty one.
  Call("setImageViewToolConfig", {Dict({})});
  Call("setImageViewToolConfig", {Dict({{"1", Str("2")}, {"2", Str("a;b")}, {"3", Str("img")}, {"4", Str("T")},
                                        {"5", Str("1")}})});
  Call("setImageViewToolConfig", {Str("no object")});
  EXPECT_EQ(Sent(), (std::vector<std::string>{
                        "WM_VIEWIMAGEANDVIDEO: i:0",
                        "WM_VIEWIMAGEANDVIDEO: s:\"a.jpg\", s:\"1\", s:\"b.mp4\", s:\"\", s:\"\", s:\"\", i:1",
                        "WM_VIEWIMAGEANDVIDEO: i:3",
                        "WM_SETIMAGEVIEWTOOLCONFIG: s:\"0\", s:\"\", s:\"\", s:\"\", s:\"\"",
                        "WM_SETIMAGEVIEWTOOLCONFIG: s:\"2\", s:\"a;b\", s:\"img\", s:\"T\", s:\"1\"",
                        "WM_SETIMAGEVIEWTOOLCONFIG: s:\"0\", s:\"\", s:\"\", s:\"\", s:\"\"",
                    }));
}

TEST_F(BridgeApi, NamesAreCaseSensitive) {
  // Only exact names are functions: wrong-case or unknown names are not handled and send nothing.
  for (const char* name : {"Notify", "CLOSEALL", "writelog", "unknownFunction"}) {
    EXPECT_FALSE(Call(name, {Str("x")}).handled) << name;
  }
  EXPECT_TRUE(Sent().empty());
  // The receiver compares names exactly too, so wrong-case browser messages are not taken and
  // Receive returns false.
  EXPECT_FALSE(page::Receive(browser_, "wm_respondinfo", {Str("notify"), Int(0)}));
  EXPECT_FALSE(page::Receive(browser_, "WM_FocusMsg", {Int(1)}));
}

// ---- Calls answered in the render process ----

TEST_F(BridgeApi, WriteLogAndLanguageListAnswerAtOnce) {
  // writeLog is expected to report the call as not handled and return nothing; neither it nor the
  // language list sends a message.
  page::CallResult log = Call("writeLog", {Str("page says hi")});
  EXPECT_FALSE(log.handled);
  EXPECT_FALSE(log.result);
  // The language list comes back as an array answered in the render process.
  EXPECT_EQ(page::Describe(Call("getClientI18nLanList").result), "[\"zh\",\"en\",\"zh-tw\",\"ja\"]");
  EXPECT_TRUE(Sent().empty());
}

TEST_F(BridgeApi, ClientBaseInfoIsJsonWithThisMachinesValues) {
  // getClientBaseInfo answers with JSON text; the test checks a memory size ending in GB under the
  // key "memery", an osVersion entry and an empty clientData.antivirus.
  page::CallResult info = Call("getClientBaseInfo");
  ASSERT_TRUE(info.result);
  cJSON* json = cJSON_Parse(info.result->GetString().ToString().c_str());
  ASSERT_NE(json, nullptr) << page::Describe(info.result);
  std::string memory = cJSON_GetObjectItem(json, "memery")->valuestring;
  EXPECT_EQ(memory.substr(memory.size() - 2), "GB");
  EXPECT_NE(cJSON_GetObjectItem(json, "osVersion"), nullptr);
  EXPECT_STREQ(cJSON_GetObjectItem(cJSON_GetObjectItem(json, "clientData"), "antivirus")->valuestring, "");
  cJSON_Delete(json);
}

TEST_F(BridgeApi, CachedVideosAreFoundByTheirDownloadKey) {
  const std::string address = "https://v.test/clip.mp4";
  std::wstring folder = paths::ExeFolderSlash() + L"wchat\\video\\";
  std::wstring file = folder + text::Utf8ToWide(bridge::DownloadKey(address)) + L".mp4";
  DeleteFileW(file.c_str());
  // With no file the answer is false; once an empty file exists, the answer is its full path as
  // UTF-8 text.
  EXPECT_EQ(page::Describe(Call("hasCacheVideo", {Str(address)}).result), "false");
  paths::CreateFolder(folder);
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  CloseHandle(h);
  EXPECT_EQ(page::Describe(Call("hasCacheVideo", {Str(address)}).result), "\"" + text::WideToUtf8(file) + "\"");
  DeleteFileW(file.c_str());
  EXPECT_TRUE(Sent().empty());
}

TEST_F(BridgeApi, SavedAccountsThroughThePage) {
  // Starts without the saved-accounts document, so getAccountList gives no result at all rather
  // than an empty list.
  DeleteFileW(SavedAccounts::DefaultFile().c_str());
  EXPECT_FALSE(Call("getAccountList", {List({Str("pwd")})}).result) << "no document yet: no result";
  // saveAccount(account, key, value) sets one key; B is saved twice, so B is the latest account.
  Call("saveAccount", {Str("A"), Str("pwd"), Str("a-secret")});
  Call("saveAccount", {Str("B"), Str("pwd"), Str("b-secret")});
  Call("saveAccount", {Str("B"), Str("auto"), Str("1")});
  // Reads each listed account's pwd in list order, each followed by a semicolon.
  auto list = [&] {
    cJSON* json = cJSON_Parse(Call("getAccountList", {List({Str("pwd"), Str("auto")})}).result->GetString().ToString().c_str());
    std::string out;
    cJSON* item = nullptr;
    cJSON_ArrayForEach(item, json) out += std::string(cJSON_GetObjectItem(item, "pwd")->valuestring) + ";";
    cJSON_Delete(json);
    return out;
  };
  EXPECT_EQ(list(), "b-secret;a-secret;") << "the account saved last comes first";
  // Saving any key for A moves A back to the front.
  Call("saveAccount", {Str("A"), Str("name"), Str("x")});
  EXPECT_EQ(list(), "a-secret;b-secret;");

  // Only requested keys the account has are returned, in cJSON's printed form with tabs and
  // newlines; "missing" is left out.
  page::CallResult info = Call("getAccountInfo", {Str("B"), List({Str("pwd"), Str("missing")})});
  EXPECT_EQ(info.result->GetString().ToString(), "{\n\t\"B\":\t{\n\t\t\"pwd\":\t\"b-secret\"\n\t}\n}");

  Call("saveAccount", {Str("B"), Str("pwd"), Str("")});  // removes the key
  // With pwd removed, B has none of the requested keys, so the answer is an empty object.
  EXPECT_EQ(Call("getAccountInfo", {Str("B"), List({Str("pwd")})}).result->GetString().ToString(), "{\n}");
  // With A deleted and B without pwd, the list asking for pwd is empty.
  Call("delAccount", {Str("A")});
  EXPECT_EQ(Call("getAccountList", {List({Str("pwd")})}).result->GetString().ToString(), "[]");
  EXPECT_TRUE(Sent().empty()) << "answered in the render process";
  DeleteFileW(SavedAccounts::DefaultFile().c_str());
}

// ---- The receiver ----

TEST_F(BridgeApi, SingleCallbacksAnswerTheLastCallerWithTheValue) {
  // focus_callback_ is not stored yet, so AnswerInt returns at once.
  page::SendToPage(browser_, bridge::kFocusMsg, {Int(1)});
  EXPECT_TRUE(page::Calls(browser_).empty()) << "before any onFocus call nothing runs";

  // A second onFocus replaces the first callback, so only "second" gets the answer. Each answer
  // passes its int entry to its callback; the voice callback stays stored, so two sound messages
  // run it twice, and InvokeScript runs nothing.
  Call("onFocus", {Fn("first")});
  Call("onFocus", {Fn("second")});
  Call("isClientMinimized", {Fn("min")});
  Call("serviceChatFocusStatus", {Fn("service")});
  Call("playSoundMsg", {Str("https://v.test/a.amr"), Fn("voice")});
  page::SendToPage(browser_, bridge::kFocusMsg, {Int(1)});
  page::SendToPage(browser_, bridge::kClientMinSize, {Int(0)});
  page::SendToPage(browser_, bridge::kServiceClientMinSize, {Int(1)});
  page::SendToPage(browser_, bridge::kSoundMsg);
  page::SendToPage(browser_, bridge::kSoundMsg);
  page::SendToPage(browser_, bridge::kInvokeScript);
  EXPECT_EQ(page::Calls(browser_),
            (std::vector<std::string>{"second(1)", "min(0)", "service(1)", "voice()", "voice()"}));
  // InvokeScript counts as received although it does nothing; an unknown name is not received.
  EXPECT_TRUE(page::Receive(browser_, bridge::kInvokeScript));
  EXPECT_FALSE(page::Receive(browser_, "WM_UNKNOWN"));
}

TEST_F(BridgeApi, VideoAnswersReachTheirDownloadOnce) {
  const std::string a = "https://v.test/a.mp4", b = "https://v.test/b.mp4";
  Call("downloadVideo", {Str(a), Fn("a")});
  Call("downloadVideo", {Str(a), Fn("a again")});  // the first record stays
  Call("downloadVideo", {Str(b), Fn("b")});
  // The state holds only the two records, for a and b.
  EXPECT_EQ(page::State(browser_).video_downloads.size(), 66u);
  // Answers are matched by download key, in any order; each record is erased before its callback
  // runs, so the repeated answer for a finds nothing and the table ends empty.
  page::SendToPage(browser_, bridge::kVideoMsg, {Str("C:\\cache\\b.mp4"), Str(bridge::DownloadKey(b))});
  page::SendToPage(browser_, bridge::kVideoMsg, {Str("C:\\cache\\a.mp4"), Str(bridge::DownloadKey(a))});
  page::SendToPage(browser_, bridge::kVideoMsg, {Str("C:\\cache\\a.mp4"), Str(bridge::DownloadKey(a))});
  EXPECT_EQ(page::Calls(browser_), (std::vector<std::string>{"b(\"C:\\cache\\b.mp4\")", "a(\"C:\\cache\\a.mp4\")"}));
  EXPECT_EQ(page::State(browser_).video_downloads, "");
}

TEST_F(BridgeApi, ShortcutResultReachesThePageFunctionFirst) {
  // The result first runs the page's global function named registShortcutKey, then the stored
  // callback, both with the result 1.
  Call("registShortcutKey", {Str("accept"), Str("17,13"), Fn("registered")});
  page::DefinePageFunction(browser_, "registShortcutKey", "page function");
  page::SendToPage(browser_, bridge::kRegistShortcutKeyResult, {Int(1)});
  EXPECT_EQ(page::Calls(browser_), (std::vector<std::string>{"page function(1)", "registered(1)"}));

  // WM_OPENSERVICECHATRET runs a global function of that name only when the page defines one, then
  // the stored callback; the callback is kept, so it runs again on the second answer.
  Call("openServiceChat", {Str("https://chat.test/"), Fn("chat")});
  page::SendToPage(browser_, bridge::kOpenServiceChatRet);
  EXPECT_EQ(page::Calls(browser_), std::vector<std::string>{"chat()"}) << "no page function defined: only the callback";
  page::DefinePageFunction(browser_, "WM_OPENSERVICECHATRET", "ret");
  page::SendToPage(browser_, bridge::kOpenServiceChatRet);
  EXPECT_EQ(page::Calls(browser_), (std::vector<std::string>{"ret()", "chat()"}));
}

TEST_F(BridgeApi, ValuesThatAreNoFunctionsAreKeptButNotCalled) {
  // The first callback is a string: it is stored under notify, but CallCallback skips values that
  // are not functions, so each answer is received (true) yet runs nothing; id 99 matches no entry
  // at all.
  Call("notify", {Str("t"), Str("c"), Str(""), Int(0), Int(0), Str("not a function")});
  EXPECT_TRUE(page::Receive(browser_, bridge::kRespondInfo, {Str("notify"), Int(0)}));
  EXPECT_TRUE(page::Receive(browser_, bridge::kRespondInfo, {Str("notify_close"), Int(0)}));
  EXPECT_TRUE(page::Receive(browser_, bridge::kRespondInfo, {Str("notify"), Int(99)}));
  EXPECT_TRUE(page::Calls(browser_).empty());
}

}  // namespace
