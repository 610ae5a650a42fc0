// The about window over a plain main window: modal, one at a time, with the
// executable's file version and the language table's texts.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/language.h"
#include "app/paths.h"
#include "web_fixture.h"
#include "windows/about_wnd.h"

using namespace web_test;

namespace {

// Filled by the timer callback inside the modal loop and checked after RunModal returns. open
// points at the test's own pointer, so the callback sees the live window.
struct Seen {
  CAboutWnd** open = nullptr;
  HWND parent = nullptr;
  std::wstring title, copyright, version;
  bool second_returned = false;
  bool parent_disabled = false;
};
Seen g_seen;

// Runs inside the about window's modal loop.
void CALLBACK WhileModal(HWND, UINT, UINT_PTR id, DWORD) {
  // Killed at once, so the callback runs only on its first tick.
  KillTimer(nullptr, id);
  CAboutWnd* about = *g_seen.open;
  if (!about) return;
  g_seen.title = about->Control(L"lbl_title")->GetText().str();
  g_seen.copyright = about->Control(L"lbl_copyright")->GetText().str();
  g_seen.version = about->Control(L"lbl_ver")->GetText().str();
  g_seen.parent_disabled = !IsWindowEnabled(g_seen.parent);
  // Asked while the first window is open. second_returned records whether open still names that
  // same window.
  CAboutWnd::RunModal(g_seen.parent, *g_seen.open);  // a second request
  g_seen.second_returned = *g_seen.open == about;
  Shot(L"about-window");
  Click(about->GetHWND(), about->Control(L"btn_close"));
}

class AboutWindowTest : public WebWindowTest {};

TEST_F(AboutWindowTest, ShowsTheFileVersionModallyAndOnlyOnce) {
  HWND parent = CreateWindowW(L"STATIC", L"main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 400, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  CAboutWnd* open = nullptr;
  g_seen = Seen{&open, parent};
  // A thread timer with no window, so it fires through the modal loop's message pump after 800 ms.
  SetTimer(nullptr, 0, 800, &WhileModal);
  CAboutWnd::RunModal(parent, open);

  // After the close, the pointer is cleared, no about window remains, and the parent is enabled
  // again.
  EXPECT_EQ(open, nullptr);
  EXPECT_EQ(FindWindowW(L"CAboutWnd", nullptr), nullptr);
  EXPECT_TRUE(g_seen.second_returned) << "a second request while open does nothing";
  EXPECT_TRUE(g_seen.parent_disabled);
  EXPECT_TRUE(IsWindowEnabled(parent));
  ASSERT_FALSE(paths::FileVersion().empty());
  EXPECT_EQ(g_seen.version, TALVO_TEST_VERSION);
  EXPECT_EQ(g_seen.title, language::Text("10023"));
  EXPECT_EQ(g_seen.copyright, language::Text("10022"));
  DestroyWindow(parent);
}

}  // namespace
