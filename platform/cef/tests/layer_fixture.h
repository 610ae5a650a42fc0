// Shared pieces of the layer's tests: the application object of the test
// program (its render side echoes messages and offers native functions to
// page scripts), a client that records what its browser raises, and a
// fixture that creates one browser in a hidden parent window.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cef_engine/scripted_engine.h"
#include "include/cef_app.h"
#include "include/cef_client.h"

namespace layer_test {

// Render side, set by the test program's application object.
extern DWORD g_render_thread;          // thread that ran cef_execute_process
extern DWORD g_message_thread;         // thread of the last OnProcessMessageReceived

class RecordingClient : public CefClient,
                        public CefLifeSpanHandler,
                        public CefLoadHandler,
                        public CefRequestHandler,
                        public CefDisplayHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }

  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override {
    if (!browser_) browser_ = browser;
    Note("created");
  }
  bool DoClose(CefRefPtr<CefBrowser> browser) override {
    Note("doclose");
    return do_close_answer;
  }
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
    Note("beforeclose");
    if (browser_ && browser_->IsSame(browser)) browser_ = nullptr;
    closed = true;
  }
  bool OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& target_url, const CefString&,
                     cef_window_open_disposition_t, bool, const CefPopupFeatures&, CefWindowInfo&, CefRefPtr<CefClient>&,
                     CefBrowserSettings&, bool*) override {
    Note("popup " + target_url.ToString());
    return cancel_popups;
  }
  void OnLoadingStateChange(CefRefPtr<CefBrowser>, bool loading, bool back, bool forward) override {
    Note(std::string("loading ") + (loading ? "1" : "0") + (back ? "1" : "0") + (forward ? "1" : "0"));
  }
  void OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, TransitionType) override {
    Note("start " + frame->GetURL().ToString());
  }
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int status) override {
    Note("end " + frame->GetURL().ToString() + " " + std::to_string(status));
  }
  void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, ErrorCode code, const CefString&,
                   const CefString& url) override {
    Note("error " + std::to_string(code) + " " + url.ToString());
  }
  void OnAddressChange(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& url) override {
    Note("address " + url.ToString());
  }
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser>, TerminationStatus status) override {
    Note("terminated " + std::to_string(status));
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefProcessId source,
                                CefRefPtr<CefProcessMessage> message) override {
    ui_thread_ok = ui_thread_ok && GetCurrentThreadId() == ui_thread;
    messages.push_back(message);
    return true;
  }

  void Note(const std::string& event) {
    ui_thread_ok = ui_thread_ok && GetCurrentThreadId() == ui_thread;
    events.push_back(event);
  }

  CefRefPtr<CefBrowser> browser_;
  std::vector<std::string> events;
  std::vector<CefRefPtr<CefProcessMessage>> messages;
  DWORD ui_thread = GetCurrentThreadId();
  bool ui_thread_ok = true;
  bool cancel_popups = true;
  bool do_close_answer = false;
  bool closed = false;
  IMPLEMENT_REFCOUNTING(RecordingClient);
};

// One browser in a hidden top-level window, created before each test and
// closed after it.
class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  CefRefPtr<CefBrowser> browser() { return client_->browser_; }
  int64 main_frame() { return browser()->GetMainFrame()->GetIdentifier(); }
  // Page load with a script context in the main frame.
  void LoadPage(const std::wstring& url = L"https://example.test/page.html") {
    ASSERT_TRUE(scripted::LoadPage(browser(), url));
  }

  HWND parent_ = nullptr;
  CefRefPtr<RecordingClient> client_;
};

HWND CreateParentWindow();

}  // namespace layer_test
