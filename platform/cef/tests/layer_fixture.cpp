// The test program's application object and the browser fixture.
#include "layer_fixture.h"

#include "cef_testing/test_app.h"
#include "include/cef_v8.h"

namespace layer_test {

// Set once by OnWebKitInitialized on the render side. The "thread" message compares it with
// g_message_thread, so the browser can check that messages are handled on the thread that set up
// WebKit.
DWORD g_render_thread = 0;
// Overwritten by every render-side OnProcessMessageReceived, before the message name is looked at.
// While the "thread" message is handled, it holds that handler's thread.
DWORD g_message_thread = 0;

namespace {

// Native functions for page scripts: echo(x) returns x; send(name, ...)
// sends a process message with the remaining arguments to the browser;
// later(f) keeps f to be called by the message "call-later".
class TestHandler : public CefV8Handler {
 public:
  // Dispatches on the native function name. It returns true when the name is handled, including
  // "fail", which sets an exception instead of a result. Any other name returns false, which the
  // tests see as an unhandled call (the "nosuch" case).
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& args,
               CefRefPtr<CefV8Value>& retval, CefString& exception) override {
    if (name == "echo") {
      // echo called with no arguments yields undefined rather than reading an empty list.
      retval = args.empty() ? CefV8Value::CreateUndefined() : args[0];
      return true;
    }
    if (name == "kinds") {  // how each argument reaches native code
      retval = CefV8Value::CreateArray(static_cast<int>(args.size()));
      for (size_t i = 0; i < args.size(); ++i) {
        // The type tests run in this order, so a value that passes more than one is reported by
        // the first. The tests expect 300.0 and 7 to come out as "int", 2.5 as "double" and "300"
        // as "string".
        const char* kind = args[i]->IsInt() ? "int" : args[i]->IsDouble() ? "double" : args[i]->IsString() ? "string" : "other";
        retval->SetValue(static_cast<int>(i), CefV8Value::CreateString(kind));
      }
      return true;
    }
    if (name == "send") {
      // args[0] is the message name and every later argument moves down one slot. So
      // send("from-page", 42, "x") gives entry 0 = 42 and entry 1 = "x".
      CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create(args[0]->GetStringValue());
      CefRefPtr<CefListValue> list = m->GetArgumentList();
      // The list is sized up front, so an argument of a type not handled below (a double, an
      // object) leaves its slot unset and later indexes stay aligned.
      list->SetSize(args.size() - 1);
      for (size_t i = 1; i < args.size(); ++i) {
        if (args[i]->IsInt()) list->SetInt(i - 1, args[i]->GetIntValue());
        else if (args[i]->IsString()) list->SetString(i - 1, args[i]->GetStringValue());
        else if (args[i]->IsBool()) list->SetBool(i - 1, args[i]->GetBoolValue());
      }
      // Goes to the browser process of the browser that owns the calling script's context. The
      // trusted-origins test shows that what frames of other origins send does not reach the
      // client.
      CefV8Context::GetCurrentContext()->GetBrowser()->SendProcessMessage(PID_BROWSER, m);
      return true;
    }
    if (name == "later") {
      // Only one function is kept, and a later call replaces it. The current context is stored
      // with it because the function is run later from a message handler, where that page's
      // context must be supplied explicitly.
      later_function = args[0];
      later_context = CefV8Context::GetCurrentContext();
      return true;
    }
    if (name == "fail") {
      // Setting exception and returning true makes the script call throw instead of returning a
      // value.
      exception = "failed on purpose";
      return true;
    }
    return false;
  }
  // Set by the native "later" and read by TestApp when "call-later" arrives.
  CefRefPtr<CefV8Value> later_function;
  CefRefPtr<CefV8Context> later_context;
  IMPLEMENT_REFCOUNTING(TestHandler);
};

// One object is both the application and its own render-process handler.
class TestApp : public CefApp, public CefRenderProcessHandler {
 public:
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

  // Records the WebKit thread for the thread test and creates the handler. The handler is also
  // kept in handler_, so message handling can reach the stored later function.
  void OnWebKitInitialized() override {
    g_render_thread = GetCurrentThreadId();
    handler_ = new TestHandler();
    // Declares the native functions that the handler dispatches on. Only echo is also reachable
    // from pages as layer.echo.
    CefRegisterExtension("v8/test-layer",
                         "var layer = {}; (function() { layer.echo = function(a) { native function echo(a); return echo(a); }; "
                         "native function send(); native function later(f); native function kinds(); native function fail(); })();",
                         handler_);
  }
  void OnContextCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) override {
    // Each new context gets its own frame's URL as the global frameUrl. The global_frame_url
    // scripts read it to tell frame contexts apart.
    context->GetGlobal()->SetValue("frameUrl", CefV8Value::CreateString(frame->GetURL()), V8_PROPERTY_ATTRIBUTE_NONE);
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source,
                                CefRefPtr<CefProcessMessage> message) override {
    // Recorded for every message name, before dispatch.
    g_message_thread = GetCurrentThreadId();
    std::string name = message->GetName();
    if (name == "echo") {
      // Back unchanged, with the thread that received it.
      CefRefPtr<CefProcessMessage> reply = CefProcessMessage::Create("echo-reply");
      CefRefPtr<CefListValue> args = message->GetArgumentList();
      CefRefPtr<CefListValue> out = reply->GetArgumentList();
      out->SetSize(args->GetSize());
      // Each entry is copied into the reply's own list, so nested lists and dictionaries travel
      // back too.
      for (size_t i = 0; i < args->GetSize(); ++i) out->SetValue(i, args->GetValue(i)->Copy());
      browser->SendProcessMessage(PID_BROWSER, reply);
      return true;
    }
    if (name == "thread") {
      CefRefPtr<CefProcessMessage> reply = CefProcessMessage::Create("thread-reply");
      // Entry 0 tells whether this message was handled on the WebKit thread; entry 1 whether the
      // received message is read-only.
      reply->GetArgumentList()->SetBool(0, g_message_thread == g_render_thread);
      reply->GetArgumentList()->SetBool(1, message->IsReadOnly());
      browser->SendProcessMessage(PID_BROWSER, reply);
      return true;
    }
    // With no stored function the message is not handled and false is returned.
    if (name == "call-later" && handler_->later_function) {
      // The message's first integer becomes the function's only argument.
      CefV8ValueList args{CefV8Value::CreateInt(message->GetArgumentList()->GetInt(0))};
      // Runs in the page that registered the function. When that context is gone, result is null
      // and the reply carries false.
      CefRefPtr<CefV8Value> result = handler_->later_function->ExecuteFunctionWithContext(handler_->later_context, nullptr, args);
      CefRefPtr<CefProcessMessage> reply = CefProcessMessage::Create("call-later-reply");
      reply->GetArgumentList()->SetBool(0, result != nullptr);
      browser->SendProcessMessage(PID_BROWSER, reply);
      return true;
    }
    return false;
  }

 private:
  // Created in OnWebKitInitialized; the call-later branch dereferences it.
  CefRefPtr<TestHandler> handler_;
  IMPLEMENT_REFCOUNTING(TestApp);
};

// Registers the factory that builds the test program's application object.
CEF_TEST_APP([] { return CefRefPtr<CefApp>(new TestApp()); });

}  // namespace

// RegisterClassW fails for an already registered class, but the class stays usable, so calling
// this once per browser still works. The window is never shown.
HWND CreateParentWindow() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"LayerTestParent";
  RegisterClassW(&wc);
  return CreateWindowExW(0, L"LayerTestParent", L"parent", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// The steps run in order: parent window and client first, the origin trusted before the first page
// loads, then waits for OnAfterCreated and for the render process. Each test therefore starts with
// a live renderer.
void BrowserTest::SetUp() {
  parent_ = CreateParentWindow();
  client_ = new RecordingClient();
  CefWindowInfo info;
  info.SetAsChild(parent_, RECT{0, 0, 320, 240});
  CefBrowserSettings settings;
  cef_engine::TrustOrigin(L"https://example.test/");  // the tests' own pages may use native functions
  ASSERT_TRUE(CefBrowserHost::CreateBrowser(info, client_.get(), "https://example.test/", settings, nullptr));
  ASSERT_TRUE(scripted::PumpUntil([this] { return client_->browser_ != nullptr; }));
  ASSERT_TRUE(scripted::FlushRenderer(browser()));  // its render process runs
}

// Forcing the close skips beforeunload and DoClose. If a test already closed the browser,
// OnBeforeClose cleared browser_ and this step is skipped.
void BrowserTest::TearDown() {
  if (client_->browser_) {
    client_->browser_->GetHost()->CloseBrowser(true);
    scripted::PumpUntil([this] { return client_->closed; });
  }
  // If closing already destroyed the parent, this call just fails.
  DestroyWindow(parent_);
  client_ = nullptr;
}

}  // namespace layer_test
