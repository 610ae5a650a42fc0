/*
 * Sets up one test program that is both the browser process and its own render process, with the
 * Chromium engine chosen during static initialization. In the render process, TestApp registers a
 * V8 extension whose native calls reach TestHandler. The handler can echo and describe values,
 * keep a function with its context and call it later, and send "report" messages to the browser
 * process. In the browser process, TestClient turns each callback into a text line in events and
 * each process message into a line in reports. EngineTest makes a visible parent window, opens one
 * browser in it and waits on those lists through PumpUntil, which drives both the Windows and the
 * CEF message loops.
 */
#include "engine_fixture.h"

#include <cstdio>

#include "cef_engine/engine.h"
#include "cef_testing/test_app.h"
#include "chromium/register.h"
#include "include/cef_browser.h"
#include "include/cef_v8.h"

namespace chromium_test {

// The body's margin is zeroed so that positions given in the body are not shifted by the default
// margin.
HttpResponse Page(const std::string& body) {
  HttpResponse r;
  r.body = "<!doctype html><html><head><meta charset='utf-8'></head><body style='margin:0'>" + body + "</body></html>";
  return r;
}

namespace {

// ---- Render process: the test extension ----

std::string Describe(CefRefPtr<CefV8Value> v) {
  // Builds a typed text form recursively, for example [1,'a',{x:true}] gives
  // "[int:1,string:a,{x=bool:true}]". The order of tests matters: int comes before double so a
  // whole number prints as int:, and array and function come before the object branch that would
  // also catch them.
  if (!v || v->IsUndefined()) return "undefined";
  if (v->IsNull()) return "null";
  if (v->IsBool()) return v->GetBoolValue() ? "bool:true" : "bool:false";
  if (v->IsInt()) return "int:" + std::to_string(v->GetIntValue());
  if (v->IsDouble()) {
    char t[40];
    // %g keeps short numbers short, for example 0.5 gives "double:0.5".
    snprintf(t, sizeof t, "double:%g", v->GetDoubleValue());
    return t;
  }
  if (v->IsString()) return "string:" + v->GetStringValue().ToString();
  if (v->IsFunction()) return "function";
  if (v->IsArray()) {
    std::string out = "[";
    for (int i = 0; i < v->GetArrayLength(); ++i) out += (i ? "," : "") + Describe(v->GetValue(i));
    return out + "]";
  }
  if (v->IsObject()) {
    std::vector<CefString> keys;
    v->GetKeys(keys);
    std::string out = "{";
    for (size_t i = 0; i < keys.size(); ++i)
      out += (i ? "," : "") + keys[i].ToString() + "=" + Describe(v->GetValue(keys[i]));
    return out + "}";
  }
  return "?";
}

// Native side of the "test" extension, dispatched by function name; kept and kept_context are also
// read by TestApp for the browser's "call" message.
class TestHandler : public CefV8Handler {
 public:
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& args,
               CefRefPtr<CefV8Value>& retval, CefString& exception) override {
    std::string n = name.ToString();
    if (n == "echo") {
      // Returns the argument's own handle, or undefined when no argument was passed.
      retval = args.empty() ? CefV8Value::CreateUndefined() : args[0];
    } else if (n == "describe") {
      std::string out;
      // Arguments are joined by single spaces, so describe(1,'a') returns "int:1 string:a".
      for (size_t i = 0; i < args.size(); ++i) out += (i ? " " : "") + Describe(args[i]);
      retval = CefV8Value::CreateString(out);
    } else if (n == "keep") {
      // The context is stored with the function because a later call from outside this callback
      // must enter it first; calling keep with no argument clears the kept function.
      kept_context = CefV8Context::GetCurrentContext();
      kept = args.empty() ? nullptr : args[0];
    } else if (n == "callKept") {
      bool ran = false;
      // Runs only when a function is kept and its context can be entered; each successful Enter is
      // paired with the Exit below.
      if (kept && kept_context && kept_context->Enter()) {
        CefV8ValueList list{CefV8Value::CreateInt(args.empty() ? 0 : args[0]->GetIntValue())};
        // A null result means the call did not complete, for example because it threw, so ran
        // stays false.
        ran = kept->ExecuteFunction(nullptr, list) != nullptr;
        kept_context->Exit();
      }
      retval = CefV8Value::CreateBool(ran);
    } else if (n == "report") {
      CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("report");
      m->GetArgumentList()->SetString(0, args.empty() ? CefString() : args[0]->GetStringValue());
      // The browser side stores this as "report <text>" in TestClient::reports.
      CefV8Context::GetCurrentContext()->GetBrowser()->SendProcessMessage(PID_BROWSER, m);
    } else if (n == "fail") {
      // Setting exception makes the JavaScript call throw with this message.
      exception = "failed on purpose";
    } else {
      // Unknown names are reported as not handled.
      return false;
    }
    return true;
  }
  CefRefPtr<CefV8Value> kept;
  CefRefPtr<CefV8Context> kept_context;
  IMPLEMENT_REFCOUNTING(TestHandler);
};

// Each wrapper declares a native function that CEF binds to the handler by name. describe forwards
// arguments through apply, so any number of values reaches the handler; its named parameters are
// not used. The guard on test keeps an object that already exists.
constexpr char kExtension[] =
    "var test; if (!test) test = {};"
    "(function(){ test.echo = function(v){ native function echo(v); return echo(v); }; })();"
    "(function(){ test.describe = function(a,b,c,d,e,f){ native function describe(); return describe.apply(this, arguments); }; })();"
    "(function(){ test.keep = function(f){ native function keep(f); return keep(f); }; })();"
    "(function(){ test.callKept = function(x){ native function callKept(x); return callKept(x); }; })();"
    "(function(){ test.report = function(t){ native function report(t); return report(t); }; })();"
    "(function(){ test.fail = function(){ native function fail(); return fail(); }; })();";

class TestApp : public CefApp, public CefRenderProcessHandler {
 public:
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
  void OnWebKitInitialized() override {
    // Created once, before any page context exists, and shared by the extension and by
    // OnProcessMessageReceived.
    handler_ = new TestHandler();
    CefRegisterExtension("v8/test", kExtension, handler_);
  }
  void OnContextCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context> context) override {
    // Every new script context gets a global isclient set to the string "true".
    context->GetGlobal()->SetValue("isclient", CefV8Value::CreateString("true"), V8_PROPERTY_ATTRIBUTE_NONE);
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId,
                                CefRefPtr<CefProcessMessage> message) override {
    // Only "call" is handled; other messages are left unhandled.
    if (message->GetName() != "call") return false;
    std::string result = "none";
    // The result is the Describe text of the return value, "error:<message>" when the function
    // threw, "failed" otherwise, or "none" when nothing is kept. For example, with a kept x=>x*2
    // and a call with 3, the browser receives "called int:6".
    if (handler_->kept && handler_->kept_context && handler_->kept_context->Enter()) {
      CefRefPtr<CefV8Value> r =
          handler_->kept->ExecuteFunction(nullptr, {CefV8Value::CreateInt(message->GetArgumentList()->GetInt(0))});
      result = r ? Describe(r) : handler_->kept->HasException()
                                     ? "error:" + handler_->kept->GetException()->GetMessage().ToString()
                                     : "failed";
      handler_->kept_context->Exit();
    }
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("called");
    m->GetArgumentList()->SetString(0, result);
    browser->SendProcessMessage(PID_BROWSER, m);
    return true;
  }

 private:
  CefRefPtr<TestHandler> handler_;
  IMPLEMENT_REFCOUNTING(TestApp);
};

// Every process of this program: the Chromium engine, loopback only.
const bool engine_selected = [] {
  SetEnvironmentVariableW(L"TALVO_CHROMIUM_LOOPBACK_ONLY", L"1");
  chromium::RegisterChromiumEngine();
  cef_engine::SelectEngine(chromium::kEngineName);
  return true;
}();

CEF_TEST_APP([] { return CefRefPtr<CefApp>(new TestApp()); });

LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_SIZE) {
    // The browser fills its parent.
    HWND child = GetWindow(window, GW_CHILD);
    // For WM_SIZE, LOWORD and HIWORD of lparam are the new client width and height.
    if (child) MoveWindow(child, 0, 0, LOWORD(lparam), HIWORD(lparam), TRUE);
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

bool PumpUntil(const std::function<bool()>& done, DWORD timeout_ms) {
  ULONGLONG end = GetTickCount64() + timeout_ms;
  // done is checked before the deadline, so a condition that is already true returns true even
  // with a zero timeout; false means the deadline passed.
  while (!done()) {
    if (GetTickCount64() > end) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      // CEF work runs after each dispatched message so the browser keeps pace with a burst of
      // input. The 5 ms wait below ends early when new input arrives.
      CefDoMessageLoopWork();
    }
    CefDoMessageLoopWork();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  return true;
}

void PumpFor(DWORD ms) {
  ULONGLONG end = GetTickCount64() + ms;
  // The timeout is 1000 ms past the wanted end, so the time condition always stops the loop first
  // and the result can be ignored.
  PumpUntil([end] { return GetTickCount64() >= end; }, ms + 1000);
}

// ---- Client ----

void TestClient::OnAfterCreated(CefRefPtr<CefBrowser> b) {
  // Only the first browser is kept.
  if (!browser) browser = b;
  events.push_back("created");
}
void TestClient::OnBeforeClose(CefRefPtr<CefBrowser>) {
  // closed is what TearDown waits on.
  browser = nullptr;
  closed = true;
}
bool TestClient::OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& target_url,
                               const CefString&, cef_window_open_disposition_t, bool, const CefPopupFeatures&,
                               CefWindowInfo&, CefRefPtr<CefClient>&, CefBrowserSettings&, bool*) {
  events.push_back("popup " + target_url.ToString());
  // Returning true cancels the popup; only its URL is recorded.
  return true;
}
void TestClient::OnLoadingStateChange(CefRefPtr<CefBrowser>, bool loading, bool back, bool forward) {
  // Flags follow as digits, for example "loading 110" means loading, can go back, cannot go
  // forward.
  events.push_back(std::string("loading ") + (loading ? "1" : "0") + (back ? "1" : "0") + (forward ? "1" : "0"));
}
void TestClient::OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, TransitionType) {
  // Open waits for the first "end " line, which only a main frame produces.
  events.push_back(std::string(frame->IsMain() ? "start " : "substart ") + frame->GetURL().ToString());
}
void TestClient::OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int status) {
  events.push_back(std::string(frame->IsMain() ? "end " : "subend ") + frame->GetURL().ToString() + " " +
                   std::to_string(status));
}
void TestClient::OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, ErrorCode code, const CefString&,
                             const CefString& url) {
  events.push_back("error " + std::to_string(code) + " " + url.ToString());
}
void TestClient::OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) {
  events.push_back("title " + title.ToString());
}
bool TestClient::OnBeforeBrowse(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request, bool,
                                bool) {
  std::string url = request->GetURL().ToString();
  events.push_back("browse " + url);
  // Returning true cancels the navigation: any URL containing "blocked", and any starting with
  // "mailto:". compare on a shorter URL compares the whole URL, so it does not throw.
  return url.find("blocked") != std::string::npos || url.compare(0, 7, "mailto:") == 0;
}
CefRequestHandler::ReturnValue TestClient::OnBeforeResourceLoad(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                                CefRefPtr<CefRequest> request,
                                                                CefRefPtr<CefRequestCallback>) {
  CefRequest::HeaderMap headers;
  request->GetHeaderMap(headers);
  // HeaderMap is a multimap, so emplace adds this header even when one of the same name is already
  // present.
  headers.emplace("talvomac", "AA-BB-CC");
  request->SetHeaderMap(headers);
  return RV_CONTINUE;
}
bool TestClient::GetAuthCredentials(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, bool isProxy, const CefString& host,
                                    int port, const CefString& realm, const CefString&,
                                    CefRefPtr<CefAuthCallback> callback) {
  events.push_back(std::string(isProxy ? "auth proxy " : "auth server ") + realm.ToString());
  // Proxy challenges are always answered; server challenges are answered only when
  // server_credentials is set, and returning false cancels the request.
  if (!isProxy && !server_credentials) return false;
  callback->Continue("admin", "secret");
  return true;
}
void TestClient::OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefContextMenuParams> p,
                                     CefRefPtr<CefMenuModel> model) {
  events.push_back("menu " + std::to_string(p->GetTypeFlags()) + " link=" + p->GetLinkUrl().ToString() +
                   " src=" + p->GetSourceUrl().ToString() + " image=" + (p->HasImageContents() ? "1" : "0"));
  model->Clear();  // a shown menu would wait for the user
}
bool TestClient::OnPreKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent& event, CefEventHandle, bool*) {
  events.push_back("key " + std::to_string(event.type) + " " + std::to_string(event.windows_key_code));
  // Only the raw key down of Control is consumed; every key is still logged.
  return event.type == KEYEVENT_RAWKEYDOWN && event.windows_key_code == VK_CONTROL;
}
void TestClient::OnBeforeDownload(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> item,
                                  const CefString& suggested_name, CefRefPtr<CefBeforeDownloadCallback> callback) {
  events.push_back("download " + suggested_name.ToString());
  // false means the file is saved to download_path without a dialog.
  callback->Continue(download_path, false);
}
void TestClient::OnDownloadUpdated(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> item,
                                   CefRefPtr<CefDownloadItemCallback>) {
  if (item->IsComplete()) events.push_back("downloaded " + item->GetFullPath().ToString());
  if (item->IsCanceled()) events.push_back("download canceled");
}
bool TestClient::OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> m) {
  // Each message is stored as its name and first string argument, for example "report cleared" or
  // "called int:6".
  reports.push_back(m->GetName().ToString() + " " + m->GetArgumentList()->GetString(0).ToString());
  return true;
}
void TestClient::OnProtocolExecution(CefRefPtr<CefBrowser>, const CefString& url, bool& allow_os_execution) {
  events.push_back("protocol " + url.ToString());
  allow_os_execution = false;  // nothing leaves the test
}
void TestClient::OnRenderProcessTerminated(CefRefPtr<CefBrowser> b, TerminationStatus status) {
  events.push_back("terminated " + std::to_string(status));
  // The crash is logged first, then the page is reloaded only when reload_on_crash is set.
  if (reload_on_crash) b->Reload();
}
bool TestClient::Has(const std::string& prefix) const { return !Find(prefix).empty(); }
// Matches at the start of each event, in order of arrival, so the earliest matching line is
// returned.
std::string TestClient::Find(const std::string& prefix) const {
  for (auto& e : events)
    if (e.compare(0, prefix.size(), prefix) == 0) return e;
  return "";
}

// ---- Fixture ----

void EngineTest::SetUp() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = ParentProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"ChromiumEngineTestParent";
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // On tests after the first, the class is already registered and this call fails harmlessly; the
  // window is still created by class name.
  RegisterClassW(&wc);
  parent_ = CreateWindowExW(0, wc.lpszClassName, L"engine test", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE,
                            0, 0, 816, 639, nullptr, nullptr, wc.hInstance, nullptr);
  client_ = new TestClient();
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  client_->download_path = std::string();
}

void EngineTest::TearDown() {
  // A failing test prints every recorded event to show what the browser did.
  if (HasFailure()) {
    std::string all;
    for (auto& e : client_->events) all += "\n  " + e;
    printf("events:%s\n", all.c_str());
  }
  if (client_->browser) {
    client_->browser->GetHost()->CloseBrowser(true);
    // Waits up to 10 s for OnBeforeClose so the next test does not start while the old browser is
    // still closing.
    PumpUntil([this] { return client_->closed; }, 10000);
  }
  DestroyWindow(parent_);
  // Lets the messages from destroying the window drain before the next test.
  PumpFor(50);
}

void EngineTest::Open(const std::string& url, CefRefPtr<CefRequestContext> context) {
  RECT rect;
  GetClientRect(parent_, &rect);
  CefWindowInfo info;
  // The browser starts with the parent's client size; ParentProc keeps it matched afterwards.
  info.SetAsChild(parent_, rect);
  CefBrowserSettings settings;
  cef_engine::TrustOrigin(CefString(url).ToWString());  // as the client trusts the service's pages
  CefBrowserHost::CreateBrowser(info, client_.get(), url, settings, context);
  // Waits up to 60 s for the first main-frame "end " event.
  ASSERT_TRUE(WaitFor("end ", 60000)) << "the first page did not load";
}

bool EngineTest::WaitFor(const std::string& prefix, DWORD timeout_ms) {
  return PumpUntil([&] { return client_->Has(prefix); }, timeout_ms);
}

bool EngineTest::WaitForReport(const std::string& text, DWORD timeout_ms) {
  // Compares whole lines, so the text must include the message name, as in "report focus i".
  bool found = PumpUntil(
      [&] {
        for (auto& r : client_->reports)
          if (r == text) return true;
        return false;
      },
      timeout_ms);
  if (!found) {
    std::string seen;
    for (auto& r : client_->reports) seen += "\n  " + r;
    ADD_FAILURE() << "no \"" << text << "\" among the reports:" << seen;
  }
  return found;
}

void EngineTest::Click(int x, int y, bool right) {
  // Coordinates are in the browser window's client area; the messages are queued and handled
  // during later pumping.
  HWND browser = client_->browser->GetHost()->GetWindowHandle();
  LPARAM at = MAKELPARAM(x, y);
  PostMessageW(browser, WM_MOUSEMOVE, 0, at);
  PostMessageW(browser, right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, right ? MK_RBUTTON : MK_LBUTTON, at);
  PostMessageW(browser, right ? WM_RBUTTONUP : WM_LBUTTONUP, 0, at);
}

void EngineTest::Run(const std::string& script) {
  client_->browser->GetMainFrame()->ExecuteJavaScript(script, "", 0);
}

std::string EngineTest::Eventually(const std::string& expression, const std::string& expected) {
  std::string seen;
  // Up to 40 rounds: each clears reports, asks the page to report "value " plus the expression,
  // and waits up to 10 s for an answer. For example, the expression 1+1 yields "report value 2",
  // so seen is "2". The result is the last value seen, or an empty string if the page never
  // answered.
  for (int i = 0; i < 40; ++i) {
    client_->reports.clear();
    Run("test.report('value ' + (" + expression + "))");
    // A round with no answer moves straight to the next round without the 250 ms pause.
    if (!PumpUntil([&] { return !client_->reports.empty(); }, 10000)) continue;
    seen = client_->reports[0].substr(std::string("report value ").size());
    if (seen == expected) break;
    PumpFor(250);
  }
  return seen;
}

}  // namespace chromium_test
