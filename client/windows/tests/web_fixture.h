// Shared pieces of the web window tests: real kit windows, the Chromium
// engine (this program is also its own render process, running the client's
// own script API), and a loopback server with the tests' pages. Pages report
// back with report(...), a POST of their arguments joined by U+0001 to
// "/report". Test thread (the UI thread).
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "UIlib.h"
#include "http_server.h"

namespace web_test {

// The loopback server, started on first use. Pages:
//   /page?...   one frame, blue background, a link "#next" to /page?next
//   /frames     a page with one iframe (two frames)
//   /slow?...   like /page, answered after 1.5 s
//   /main       the main page: talvo.serviceChatHasNewMsg and
//               talvo.serviceChatFocusStatus report their arguments
//   /chat       the service chat: sets its title, implements callTalvoJs
//               (each function reports its name) and reports what is typed
//               or pasted into its text field ("box")
chromium_test::HttpServer& Server();
std::string Url(const std::string& path);
std::wstring WideUrl(const std::string& path);
// Requests for a path with its query ("/page?a"), counted.
int RequestsFor(const std::string& target);
// The reports since the last TakeReports, in order.
std::vector<std::string> TakeReports();
// Waits until a report equal to text arrives (earlier ones are dropped).
bool WaitForReport(const std::string& text, DWORD timeout_ms = 20000);

bool PumpUntil(const std::function<bool()>& done, DWORD timeout_ms = 30000);
void PumpFor(DWORD ms);

// A click on a kit control as the mouse gives it.
void Click(HWND window, DuiLib::CControlUI* control);
// The screen, saved as <name>.png when TALVO_SHOT_DIR names a folder.
void Shot(const wchar_t* name);

RECT ClientRectOf(HWND window);
RECT WindowRectOf(HWND window);

class WebWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;
};

}  // namespace web_test
