// Everything a browser raises, driven through the scripted engine and seen
// by a client's handlers; and what the client asks of a browser, seen by the
// engine.
#include <algorithm>
#include <atomic>
#include <thread>

#include "layer_fixture.h"

namespace layer_test {
namespace {

// A client with every handler, answering as each test sets it up.
class FullClient : public RecordingClient,
                   public CefDownloadHandler,
                   public CefContextMenuHandler,
                   public CefKeyboardHandler {
 public:
  // Each getter hands back this same object, so the engine calls the download, context-menu and
  // keyboard methods below on the client that also records events through Note.
  CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
  CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
  CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }

  // Returning true cancels the navigation, and only URLs starting with mailto: are cancelled. That
  // is why the navigation test's LoadPage of a mailto address reports false while an https address
  // passes.
  bool OnBeforeBrowse(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request, bool, bool) override {
    return request->GetURL().ToString().rfind("mailto:", 0) == 0;
  }
  // Records the URL and returns true, so every open-from-tab request is taken by the client; this
  // Note is the only event the navigation test expects.
  bool OnOpenURLFromTab(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& url,
                        cef_window_open_disposition_t, bool) override {
    Note("fromtab " + url.ToString());
    return true;
  }
  // There are three outcomes. A URL containing blocked is cancelled before any header is touched.
  // One containing later gets the extra header and is held until the stored callback continues.
  // Any other URL gets the header and continues at once, so a request that arrived with one Accept
  // header leaves with two, and one with none leaves with one.
  ReturnValue OnBeforeResourceLoad(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request,
                                   CefRefPtr<CefRequestCallback> callback) override {
    if (request->GetURL().ToString().find("blocked") != std::string::npos) return RV_CANCEL;
    // The whole map is read, extended and written back; the insert adds to whatever headers the
    // request already had.
    CefRequest::HeaderMap headers;
    request->GetHeaderMap(headers);
    headers.insert({"talvomac", "00-11-22-33-44-55"});
    request->SetHeaderMap(headers);
    if (request->GetURL().ToString().find("later") != std::string::npos) {
      // The callback is stored before the flag is raised, so the thread polling request_held
      // always finds pending_request set once it sees true.
      pending_request = callback;
      request_held = true;
      return RV_CONTINUE_ASYNC;
    }
    return RV_CONTINUE;
  }
  bool GetAuthCredentials(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, bool isProxy, const CefString& host, int,
                          const CefString&, const CefString&, CefRefPtr<CefAuthCallback> callback) override {
    if (!isProxy) return false;
    callback->Continue("user@" + host.ToString(), "secret");
    return true;
  }
  // allow is an out-parameter. It is false only for URLs beginning with the prefix tested here, so
  // any other external scheme is allowed.
  void OnProtocolExecution(CefRefPtr<CefBrowser>, const CefString& url, bool& allow) override {
    allow = url.ToString().rfind("spotify:", 0) != 0;
  }
  // The URL and suggested name are always noted. A data: URL returns without calling the callback,
  // which leaves that download not continued. Any other download is continued to a path equal to
  // its URL, with the dialog flag set.
  void OnBeforeDownload(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> item, const CefString& name,
                        CefRefPtr<CefBeforeDownloadCallback> callback) override {
    Note("download " + item->GetURL().ToString() + " as " + name.ToString());
    if (item->GetURL().ToString().find("data:") == 0) return;  // not continued
    callback->Continue(item->GetURL(), true);
  }
  // Notes the received bytes, the complete and canceled marks, and the percentage. Once more than
  // 1,000,000 bytes have arrived it cancels: on a 2,000,000-byte file, 500000 gives 25 and keeps
  // going, while 1500000 gives 75 and is cancelled.
  void OnDownloadUpdated(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> item,
                         CefRefPtr<CefDownloadItemCallback> callback) override {
    Note(std::string("update ") + std::to_string(item->GetReceivedBytes()) + (item->IsComplete() ? " complete" : "") +
         (item->IsCanceled() ? " canceled" : "") + " " + std::to_string(item->GetPercentComplete()));
    if (item->GetReceivedBytes() > 1000000) callback->Cancel();
  }
  // The flags are compared whole for a plain page, so a page click with any other flag set falls
  // through. A link click replaces the engine's items with the single command 100, labelled with
  // the link. Anything else, such as a selection, keeps the engine's menu untouched.
  void OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefContextMenuParams> params,
                           CefRefPtr<CefMenuModel> model) override {
    int flags = params->GetTypeFlags();
    if (flags == CM_TYPEFLAG_PAGE) {
      model->Clear();
    } else if (flags & CM_TYPEFLAG_LINK) {
      model->Clear();
      model->AddItem(100, L"复制链接地址 " + params->GetLinkUrl().ToWString());
    }
  }
  // Every command is noted with the click's link URL, which is empty for a selection and so leaves
  // a trailing space. Only command 100 counts as handled, so the engine's own commands stay its
  // own.
  bool OnContextMenuCommand(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefContextMenuParams> params,
                            int command_id, EventFlags) override {
    Note("command " + std::to_string(command_id) + " " + params->GetLinkUrl().ToString());
    return command_id == 100;
  }
  // Ctrl+S is flagged as a shortcut without being handled here; only the raw key-down of the
  // Control key itself is consumed before the page sees it.
  bool OnPreKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent& event, CefEventHandle, bool* shortcut) override {
    if (event.windows_key_code == 'S' && (event.modifiers & EVENTFLAG_CONTROL_DOWN)) *shortcut = true;
    return event.type == KEYEVENT_RAWKEYDOWN && event.windows_key_code == VK_CONTROL;
  }
  // After the page, only S is handled, whatever its modifiers.
  bool OnKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent& event, CefEventHandle) override {
    return event.windows_key_code == 'S';
  }
  void OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) override { Note("title " + title.ToString()); }

  // Stored by OnBeforeResourceLoad for a held request and continued from another thread in the
  // header test.
  CefRefPtr<CefRequestCallback> pending_request;
  // Atomic because a second thread polls it while the engine's side sets it.
  std::atomic<bool> request_held{false};
  IMPLEMENT_REFCOUNTING(FullClient);
};

// Each test starts with one child browser of a fresh parent window, created with the full client,
// whose main frame has no URL yet.
class ScriptedEngine : public BrowserTest {
 protected:
  void SetUp() override {
    parent_ = CreateParentWindow();
    // client_ and full_ point to the same object; full_ gives the tests the fields only FullClient
    // has, such as pending_request.
    client_ = full_ = new FullClient();
    CefWindowInfo info;
    // The rectangle runs from 10,20 to 330,260 in the parent; the creation test reads these values
    // back.
    info.SetAsChild(parent_, RECT{10, 20, 330, 260});
    CefBrowserSettings settings;
    CefString(&settings.default_encoding) = "UTF-8";
    ASSERT_TRUE(CefBrowserHost::CreateBrowser(info, client_.get(), "https://console.test/login", settings, nullptr));
    // Creation completes later, so the loop pumps until the client has seen its browser and fails
    // the setup otherwise.
    ASSERT_TRUE(scripted::PumpUntil([this] { return client_->browser_ != nullptr; }));
    // Events from creation are dropped so that each test's expected list starts with its own
    // actions.
    client_->events.clear();
  }
  FullClient* full_ = nullptr;
};

TEST_F(ScriptedEngine, CreationGivesTheWindowTheEngineAndTheClientAsked) {
  scripted::BrowserInfo info = scripted::Info(browser());
  EXPECT_EQ(info.url, L"https://console.test/login");
  EXPECT_EQ(info.parent, parent_);
  EXPECT_TRUE(info.style & WS_CHILD);
  EXPECT_EQ(info.rect.left, 10);
  EXPECT_EQ(info.rect.top, 20);
  EXPECT_EQ(info.rect.right, 330);
  EXPECT_EQ(CefString(&info.settings.default_encoding).ToString(), "UTF-8");
  // The browser's window is the parent's first child, matching the WS_CHILD style the engine was
  // given.
  EXPECT_EQ(browser()->GetHost()->GetWindowHandle(), GetWindow(parent_, GW_CHILD));
  EXPECT_TRUE(browser()->GetHost()->GetRequestContext()->IsGlobal());
  EXPECT_EQ(browser()->GetFrameCount(), 1u);
  EXPECT_TRUE(browser()->GetMainFrame()->IsMain());
  // Nothing has been loaded yet, so the main frame reports no URL even though a creation address
  // was passed.
  EXPECT_TRUE(browser()->GetMainFrame()->GetURL().empty());
}

TEST_F(ScriptedEngine, LoadsReportAddressesFramesAndErrors) {
  int64 main = main_frame();
  ASSERT_TRUE(scripted::LoadPage(browser(), L"https://console.test/main.html"));
  // The child frame named chat hangs under the main frame. Its commit and failure produce the
  // start and error events below, while the main frame's abort reports the other address it was
  // heading to.
  int64 child = scripted::AddFrame(browser(), main, L"chat");
  scripted::Commit(browser(), child, L"https://console.test/chat.html", TT_AUTO_SUBFRAME);
  scripted::Fail(browser(), child, ERR_CONNECTION_REFUSED, L"https://console.test/chat.html");
  scripted::Fail(browser(), main, ERR_ABORTED, L"https://console.test/other.html");
  // -102 and -3 are the numeric values of ERR_CONNECTION_REFUSED and ERR_ABORTED as the client
  // notes them; the loading lines come from the recording client.
  std::vector<std::string> expected = {
      "loading 100",
      "address https://console.test/main.html",
      "start https://console.test/main.html",
      "end https://console.test/main.html 200",
      "loading 000",
      "start https://console.test/chat.html",
      "error -102 https://console.test/chat.html",
      "error -3 https://console.test/other.html",
      "loading 000",
  };
  EXPECT_EQ(client_->events, expected);
  EXPECT_EQ(browser()->GetFrame(L"chat")->GetIdentifier(), child);
  EXPECT_EQ(browser()->GetFrame(child)->GetParent()->GetIdentifier(), main);
  // A single page in history gives nothing to go back to; the second load below adds an entry.
  EXPECT_TRUE(browser()->CanGoBack() == false);
  ASSERT_TRUE(scripted::LoadPage(browser(), L"https://console.test/second.html"));
  EXPECT_TRUE(browser()->CanGoBack());
}

TEST_F(ScriptedEngine, NavigationDecisionsReachTheClient) {
  EXPECT_TRUE(scripted::BeforeBrowse(browser(), main_frame(), L"mailto:a@b.test"));
  EXPECT_FALSE(scripted::BeforeBrowse(browser(), main_frame(), L"https://console.test/x"));
  // LoadPage reports false because the client's OnBeforeBrowse cancelled the mailto navigation.
  EXPECT_FALSE(scripted::LoadPage(browser(), L"mailto:someone@b.test"));
  EXPECT_TRUE(scripted::OpenURLFromTab(browser(), main_frame(), L"https://elsewhere.test/"));
  EXPECT_TRUE(scripted::ProtocolExecution(browser(), L"tencent://message"));
  EXPECT_FALSE(scripted::ProtocolExecution(browser(), L"spotify:track:1"));
  // Only OnOpenURLFromTab notes anything, so all the decisions above leave a single event.
  EXPECT_EQ(client_->events, std::vector<std::string>{"fromtab https://elsewhere.test/"});
}

TEST_F(ScriptedEngine, PopupsAreCancelledOrBecomeBrowsersOfTheirOwn) {
  // true means the client cancelled the popup; with the client's default setting no second browser
  // appears.
  EXPECT_TRUE(scripted::Popup(browser(), main_frame(), L"https://elsewhere.test/a"));
  EXPECT_EQ(scripted::Browsers().size(), 1u);

  client_->cancel_popups = false;
  // With cancelling off, the popup becomes a browser of its own and is created later, so the test
  // pumps until two exist and takes the second.
  EXPECT_FALSE(scripted::Popup(browser(), main_frame(), L"https://elsewhere.test/b"));
  ASSERT_TRUE(scripted::PumpUntil([] { return scripted::Browsers().size() == 2; }));
  CefRefPtr<CefBrowser> popup = scripted::Browsers()[1];
  EXPECT_TRUE(popup->IsPopup());
  EXPECT_EQ(scripted::Info(popup).opener_id, browser()->GetIdentifier());
  EXPECT_EQ(scripted::Info(popup).url, L"https://elsewhere.test/b");
  // A forced close, then pumping until only the fixture's browser remains.
  popup->GetHost()->CloseBrowser(true);
  scripted::PumpUntil([] { return scripted::Browsers().size() == 1; });
}

TEST_F(ScriptedEngine, RequestHeadersAreWhatTheHandlerLeft) {
  CefRequest::HeaderMap headers = {{"Accept", "*/*"}};
  scripted::RequestResult plain =
      scripted::Request(browser(), main_frame(), L"https://console.test/api", RT_XHR, headers);
  EXPECT_TRUE(plain.allowed);
  // Accept plus the one header the handler added.
  EXPECT_EQ(plain.headers.size(), 2u);
  EXPECT_EQ(plain.headers.find("talvomac")->second.ToString(), "00-11-22-33-44-55");

  // A blocked request is cancelled before it reaches the header step.
  EXPECT_FALSE(scripted::Request(browser(), main_frame(), L"https://console.test/blocked").allowed);

  // Held back by the handler: goes on once it continues, from any thread.
  std::thread answer([this] {
    while (!full_->request_held) Sleep(5);
    // Runs only after the flag is seen, so the stored callback is in place; Continue(true)
    // releases the request from this other thread while Request below waits.
    full_->pending_request->Continue(true);
  });
  // Request returns only once the held request is continued, which is why the answering thread
  // must be started first.
  scripted::RequestResult later = scripted::Request(browser(), main_frame(), L"https://console.test/later");
  answer.join();
  EXPECT_TRUE(later.allowed);
  // No headers were passed in, so only the handler's one remains.
  EXPECT_EQ(later.headers.size(), 1u);
}

TEST_F(ScriptedEngine, AuthChallengesAreAnsweredOrCancelled) {
  scripted::AuthResult proxy = scripted::Auth(browser(), main_frame(), true, L"proxy.test", 3128, L"corp");
  EXPECT_TRUE(proxy.answered);
  EXPECT_EQ(proxy.user, L"user@proxy.test");
  EXPECT_EQ(proxy.password, L"secret");
  // A server challenge, not a proxy one, gets false from the client and so no answer.
  EXPECT_FALSE(scripted::Auth(browser(), main_frame(), false, L"console.test", 443, L"site").answered);
}

TEST_F(ScriptedEngine, DownloadsStartOnlyWhenContinuedAndReportProgress) {
  // Download id 7 of 2,000,000 bytes; that size gives the percentages the updates report.
  scripted::DownloadResult file =
      scripted::BeginDownload(browser(), 7, L"https://files.test/a.zip", L"a.zip", L"application/zip", 2000000);
  EXPECT_TRUE(file.continued);
  EXPECT_EQ(file.path, L"https://files.test/a.zip");
  EXPECT_TRUE(file.show_dialog);
  // The data: URL is noted but never continued by the client.
  scripted::DownloadResult image = scripted::BeginDownload(browser(), 8, L"data:image/png;base64,AAAA", L"image.png");
  EXPECT_FALSE(image.continued);

  // Below 1,000,000 bytes the client leaves the download running; above it, the client cancels.
  EXPECT_EQ(scripted::UpdateDownload(browser(), 7, 500000, false, false), cef_engine::DownloadControl::kResume);
  EXPECT_EQ(scripted::UpdateDownload(browser(), 7, 1500000, false, false), cef_engine::DownloadControl::kCancel);
  // The completed update's control result is not checked; it only adds the complete mark and 100
  // to the log.
  scripted::UpdateDownload(browser(), 7, 2000000, true, false);
  std::vector<std::string> expected = {"download https://files.test/a.zip as a.zip",
                                       "download data:image/png;base64,AAAA as image.png", "update 500000 25",
                                       "update 1500000 75", "update 2000000 complete 100"};
  EXPECT_EQ(client_->events, expected);
}

TEST_F(ScriptedEngine, ContextMenusFollowTheClickAndTheClient) {
  cef_engine::ContextMenuState page;
  page.type_flags = CM_TYPEFLAG_PAGE;
  // A plain page click makes the client clear the menu, so nothing is left.
  EXPECT_TRUE(scripted::ContextMenu(browser(), main_frame(), page).empty());

  cef_engine::ContextMenuState link;
  // With several flags at once, the whole-value page test fails and the link bit decides.
  link.type_flags = CM_TYPEFLAG_PAGE | CM_TYPEFLAG_LINK | CM_TYPEFLAG_FRAME;
  link.link_url = L"https://a.test/链接";
  std::vector<cef_engine::MenuItem> items = scripted::ContextMenu(browser(), main_frame(), link);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].command_id, 100);
  EXPECT_EQ(items[0].label, L"复制链接地址 https://a.test/链接");
  // Command 100 is the client's own, so it reports handled.
  EXPECT_TRUE(scripted::ContextMenuCommand(browser(), 100));

  // A selection keeps the engine's own menu, and its commands stay the engine's.
  cef_engine::ContextMenuState selection;
  selection.type_flags = CM_TYPEFLAG_PAGE | CM_TYPEFLAG_SELECTION;
  // A selection without a link leaves the model as the engine built it, with one copy item.
  items = scripted::ContextMenu(browser(), main_frame(), selection);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].command_id, MENU_ID_COPY);
  EXPECT_FALSE(scripted::ContextMenuCommand(browser(), MENU_ID_COPY));
  // The second note's number is MENU_ID_COPY's value; its link is empty, which leaves a trailing
  // space.
  EXPECT_EQ(client_->events,
            (std::vector<std::string>{"command 100 https://a.test/\xE9\x93\xBE\xE6\x8E\xA5", "command 113 "}));
}

TEST_F(ScriptedEngine, KeyEventsPassThePreHandlerThenThePage) {
  // Each case gives the event, whether the page consumes it, and the four expected results:
  // pre-handled, marked shortcut, reached page and post-handled.
  struct Case {
    cef_key_event_type_t type;
    int key;
    uint32 modifiers;
    bool page_consumes;
    scripted::KeyResult expected;
  } cases[] = {
      {KEYEVENT_RAWKEYDOWN, VK_CONTROL, EVENTFLAG_CONTROL_DOWN, false, {true, false, false, false}},
      {KEYEVENT_KEYUP, VK_CONTROL, 0, false, {false, false, true, false}},
      {KEYEVENT_RAWKEYDOWN, 'C', EVENTFLAG_CONTROL_DOWN, true, {false, false, true, false}},
      {KEYEVENT_RAWKEYDOWN, 'S', EVENTFLAG_CONTROL_DOWN, true, {false, true, true, true}},
  };
  // Traced through the client: the Control key-down is taken by OnPreKeyEvent and goes no further.
  // Its key-up and Ctrl+C reach the page and are not handled afterwards. Ctrl+S is flagged a
  // shortcut, reaches the page and is then handled by OnKeyEvent.
  for (const Case& c : cases) {
    CefKeyEvent event;
    event.type = c.type;
    event.windows_key_code = c.key;
    event.modifiers = c.modifiers;
    scripted::KeyResult r = scripted::Key(browser(), event, c.page_consumes);
    // The key code is streamed so that a failure names its case.
    EXPECT_EQ(r.pre_handled, c.expected.pre_handled) << c.key;
    EXPECT_EQ(r.is_shortcut, c.expected.is_shortcut) << c.key;
    EXPECT_EQ(r.reached_page, c.expected.reached_page) << c.key;
    EXPECT_EQ(r.post_handled, c.expected.post_handled) << c.key;
  }
}

TEST_F(ScriptedEngine, WhatTheClientAsksReachesTheEngine) {
  ASSERT_TRUE(scripted::LoadPage(browser(), L"https://console.test/main.html"));
  // Commands from the load itself are cleared so that only the five calls below are counted.
  scripted::ClearCommands(browser());
  CefRefPtr<CefFrame> frame = browser()->GetMainFrame();
  frame->ExecuteJavaScript("talvo.pageActive('x')", frame->GetURL(), 0);
  frame->LoadURL("file:///C:/app/app_data/detect-network-en.html");
  browser()->Reload();
  browser()->GoBack();
  browser()->GetHost()->NotifyMoveOrResizeStarted();
  // Pending work is pumped before the command list is read.
  scripted::PumpPending();
  std::vector<scripted::Command> commands = scripted::Commands(browser());
  ASSERT_EQ(commands.size(), 5u);
  EXPECT_EQ(commands[0].kind, scripted::Command::kExecuteJavaScript);
  EXPECT_EQ(commands[0].text, L"talvo.pageActive('x')");
  // The script URL is the frame URL passed in the call, which is the page just loaded.
  EXPECT_EQ(commands[0].script_url, L"https://console.test/main.html");
  EXPECT_EQ(commands[0].frame_id, main_frame());
  EXPECT_EQ(commands[1].kind, scripted::Command::kLoadURL);
  EXPECT_EQ(commands[1].text, L"file:///C:/app/app_data/detect-network-en.html");
  EXPECT_EQ(commands[2].kind, scripted::Command::kReload);
  EXPECT_EQ(commands[3].kind, scripted::Command::kGoBack);
  EXPECT_EQ(commands[4].kind, scripted::Command::kNotifyMoveOrResizeStarted);

  // The title is given as a wide string, and OnTitleChange notes it in UTF-8.
  scripted::SetTitle(browser(), L"控制台");
  EXPECT_EQ(client_->events.back(), "title \xE6\x8E\xA7\xE5\x88\xB6\xE5\x8F\xB0");
}

TEST_F(ScriptedEngine, PreferencesAcceptOnlyWhatTheBrowserKnows) {
  // A context created from the global one; the check at the end shows that a preference set on it
  // is seen through the global context.
  CefRefPtr<CefRequestContext> context = CefRequestContext::CreateContext(CefRequestContext::GetGlobalContext(), nullptr);
  // Builds a dictionary value, and a null argument leaves that key out; this is how the cases test
  // missing fields.
  auto proxy = [](const char* mode, const char* server) {
    CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
    if (mode) dict->SetString("mode", mode);
    if (server) dict->SetString("server", server);
    CefRefPtr<CefValue> v = CefValue::Create();
    v->SetDictionary(dict);
    return v;
  };
  CefRefPtr<CefValue> text = CefValue::Create();
  text->SetString("fixed_servers");
  struct Case {
    const char* name;
    CefRefPtr<CefValue> value;
    bool ok;
  } cases[] = {
      {"proxy", proxy("fixed_servers", "http://10.0.0.5:80"), true},
      {"proxy", proxy("fixed_servers", "http://:80"), true},
      {"proxy", proxy("direct", nullptr), true},
      {"proxy", proxy("fixed_servers", nullptr), false},
      {"proxy", proxy("sometimes", "x"), false},
      {"proxy", text, false},
      {"no.such.preference", proxy("direct", nullptr), false},
  };
  // A refused value must come back with an error text and an accepted one with none. The cases
  // show that an empty host with a port still passes and that fixed_servers needs a server. An
  // unknown mode, a bare string and an unknown name are all refused.
  for (const Case& c : cases) {
    CefString error;
    EXPECT_EQ(context->SetPreference(c.name, c.value, error), c.ok) << c.name;
    EXPECT_EQ(error.empty(), c.ok) << error.ToString();
  }
  // Shared storage, shared preferences; a null value resets.
  CefRefPtr<CefValue> seen = CefRequestContext::GetGlobalContext()->GetPreference("proxy");
  ASSERT_TRUE(seen);
  // The last accepted case set direct, and the refused cases after it left it that way.
  EXPECT_EQ(seen->GetDictionary()->GetString("mode").ToString(), "direct");
  CefString error;
  // A null value is accepted and removes the preference, so reading it back gives nothing.
  EXPECT_TRUE(context->SetPreference("proxy", nullptr, error));
  EXPECT_FALSE(context->GetPreference("proxy"));
}

}  // namespace
}  // namespace layer_test
