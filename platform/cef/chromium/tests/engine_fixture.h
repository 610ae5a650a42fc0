// The engine's tests run the framework layer for real with the Chromium
// engine: this program is also its own render process, whose application
// object registers the "test" extension below. A fixture creates one
// browser in a visible window and records what its client hears.
//
// Extension "test" (render process):
//   test.echo(v)            returns v as the native side received it
//   test.describe(...)      returns a text describing each argument's type and value
//   test.keep(f)            keeps f (and its context) for the browser's "call" message
//   test.callKept(x)        tries to call the kept function now (the page waits): returns whether it ran
//   test.report(text)       sends "report" with text to the browser process
// Browser -> render: "call" [int x]: calls the kept function with x, then
// answers "called" [text: result or "error:<message>" or "none"].
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "http_server.h"
#include "include/cef_app.h"
#include "include/cef_client.h"

namespace chromium_test {

bool PumpUntil(const std::function<bool()>& done, DWORD timeout_ms = 30000);
// A UTF-8 page whose body is body (no margin).
HttpResponse Page(const std::string& body);
void PumpFor(DWORD ms);

class TestClient : public CefClient,
                   public CefLifeSpanHandler,
                   public CefLoadHandler,
                   public CefRequestHandler,
                   public CefDisplayHandler,
                   public CefContextMenuHandler,
                   public CefKeyboardHandler,
                   public CefDownloadHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
  CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
  CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }

  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;
  bool OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& target_url, const CefString&,
                     cef_window_open_disposition_t, bool, const CefPopupFeatures&, CefWindowInfo&,
                     CefRefPtr<CefClient>&, CefBrowserSettings&, bool*) override;
  void OnLoadingStateChange(CefRefPtr<CefBrowser>, bool loading, bool back, bool forward) override;
  void OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, TransitionType) override;
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int status) override;
  void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, ErrorCode code, const CefString&,
                   const CefString& url) override;
  void OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) override;
  bool OnBeforeBrowse(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request, bool,
                      bool) override;
  ReturnValue OnBeforeResourceLoad(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request,
                                   CefRefPtr<CefRequestCallback>) override;
  bool GetAuthCredentials(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, bool isProxy, const CefString& host, int port,
                          const CefString& realm, const CefString& scheme, CefRefPtr<CefAuthCallback> callback) override;
  void OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefContextMenuParams> params,
                           CefRefPtr<CefMenuModel> model) override;
  bool OnPreKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent& event, CefEventHandle, bool*) override;
  void OnBeforeDownload(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> item, const CefString& suggested_name,
                        CefRefPtr<CefBeforeDownloadCallback> callback) override;
  void OnDownloadUpdated(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> item,
                         CefRefPtr<CefDownloadItemCallback>) override;
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) override;
  void OnProtocolExecution(CefRefPtr<CefBrowser>, const CefString& url, bool& allow_os_execution) override;
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser>, TerminationStatus status) override;

  bool Has(const std::string& prefix) const;
  std::string Find(const std::string& prefix) const;  // first event starting with prefix, "" if none

  CefRefPtr<CefBrowser> browser;
  std::vector<std::string> events;
  std::vector<std::string> reports;  // texts of "report" and "called" messages
  std::string download_path;         // where downloads go
  bool server_credentials = false;   // answer a server's challenge too
  bool reload_on_crash = false;      // as the client: a terminated render process is answered with a reload
  bool closed = false;
  IMPLEMENT_REFCOUNTING(TestClient);
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Creates the browser on url and waits until its first page finished.
  void Open(const std::string& url, CefRefPtr<CefRequestContext> context = nullptr);
  bool WaitFor(const std::string& prefix, DWORD timeout_ms = 30000);
  bool WaitForReport(const std::string& text, DWORD timeout_ms = 30000);
  void Click(int x, int y, bool right = false);
  // Runs script in the page's main frame.
  void Run(const std::string& script);
  // The page's value of expression once it equals expected (or the last one).
  std::string Eventually(const std::string& expression, const std::string& expected);

  HWND parent_ = nullptr;
  CefRefPtr<TestClient> client_;
};

}  // namespace chromium_test
