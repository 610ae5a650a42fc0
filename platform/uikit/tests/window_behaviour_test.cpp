// Kit windows under the display: clicks reach Notify, menus report to their
// owner, "windowinit" comes once, hit testing follows the layout.
#include <windowsx.h>

#include <gtest/gtest.h>

#include "kit_test_support.h"

using namespace DuiLib;
using kittest::TestWnd;

namespace {

// A button to click in a layout and, optionally, a hidden container to reveal first so the button
// is placed.
struct ClickCase {
  const wchar_t* layout;
  int skin;
  const wchar_t* button;
  const wchar_t* showFirst;  // a hidden container to show first, or nullptr
};

// The balloon's btnaccept row names horconfirm so the confirm row is shown before the click.
const ClickCase kClicks[] = {
    {L"MainFrame.xml", 137, L"btnclose", nullptr},
    {L"MainFrame.xml", 137, L"minbtn", nullptr},
    {L"balloonwnd.xml", 137, L"btnclose", nullptr},
    {L"balloonwnd.xml", 137, L"btnpic", nullptr},
    {L"balloonwnd.xml", 137, L"btnaccept", L"horconfirm"},
    {L"popuwnd.xml", 137, L"btncopyurl", nullptr},
    {L"about.xml", 137, L"btn_close", nullptr},
    {L"update.xml", 137, L"btn_update", nullptr},
    {L"MainWnd.xml", 105, L"nextpic", nullptr},
    {L"MainWnd.xml", 105, L"closebtn", nullptr},
};

class ButtonClick : public ::testing::TestWithParam<ClickCase> {};

TEST_P(ButtonClick, ReachesNotifyAsClickFromThatButton) {
  const ClickCase& want = GetParam();
  ASSERT_TRUE(kittest::UseSkin(want.skin));
  TestWnd wnd(want.layout);
  ASSERT_TRUE(wnd.Open());
  // The container is shown and the client made 106 high, as in the balloon layout test, so the row
  // has room.
  if (want.showFirst) {
    wnd.Find(want.showFirst)->SetVisible(true);
    wnd.ResizeClient(-1, 106);
  }
  // Shown and painted before the click, unlike the layout tests, which keep the window hidden.
  wnd.ShowWindow(true, false);
  ::UpdateWindow(wnd);
  wnd.Click(wnd.Find(want.button));
  // Exactly one click note is expected, and the loop then requires its sender to be the clicked
  // button.
  ASSERT_EQ(1, wnd.Count(L"click"));
  for (const auto& note : wnd.notes) {
    if (note.type == L"click") {
      EXPECT_EQ(std::wstring(want.button), note.sender);
    }
  }
  wnd.Destroy();
}

INSTANTIATE_TEST_SUITE_P(Buttons, ButtonClick, ::testing::ValuesIn(kClicks));

TEST(ButtonClick, NeedsPressAndReleaseOnAnEnabledButton) {
  ASSERT_TRUE(kittest::UseSkin(137));
  TestWnd wnd(L"popuwnd.xml");
  ASSERT_TRUE(wnd.Open());
  CControlUI* back = wnd.Find(L"btngoback");
  // Disabled first, so the same Click helper must then produce no click note.
  back->SetEnabled(false);
  wnd.Click(back);
  EXPECT_EQ(0, wnd.Count(L"click")) << "a disabled button clicked";

  // Pressed on the button, released elsewhere: no click.
  CControlUI* refresh = wnd.Find(L"btnrefresh");
  RECT rc = refresh->GetPos();
  ::SendMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(rc.left + 5, rc.top + 5));
  ::SendMessageW(wnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(400, 300));
  ::SendMessageW(wnd, WM_LBUTTONUP, 0, MAKELPARAM(400, 300));
  EXPECT_EQ(0, wnd.Count(L"click")) << "released outside but clicked";

  // Once the button is re-enabled, the same helper must give exactly one click, which shows the
  // earlier zero counts came from the disabled and released-outside cases.
  back->SetEnabled(true);
  wnd.Click(back);
  EXPECT_EQ(1, wnd.Count(L"click"));
  wnd.Destroy();
}

TEST(Focus, MovesWithClicksAndTheControlThatLosesItHearsKillFocus) {
  ASSERT_TRUE(kittest::UseSkin(137));
  TestWnd wnd(L"popuwnd.xml");
  ASSERT_TRUE(wnd.Open());
  // The first click gives btnrefresh the focus; no killfocus is expected because no control held
  // it before.
  wnd.Click(wnd.Find(L"btnrefresh"));
  EXPECT_EQ(0, wnd.Count(L"killfocus"));
  wnd.Click(wnd.Find(L"btncopyurl"));
  // Moving the focus to btncopyurl must give exactly one killfocus, and its sender must be
  // btnrefresh.
  ASSERT_EQ(1, wnd.Count(L"killfocus"));
  for (const auto& note : wnd.notes) {
    if (note.type == L"killfocus") {
      EXPECT_EQ(L"btnrefresh", note.sender);
    }
  }
  EXPECT_TRUE(wnd.Find(L"btncopyurl")->IsFocused());
  wnd.Destroy();
}

TEST(WindowInit, IsSentOnceAtTheFirstLayout) {
  ASSERT_TRUE(kittest::UseSkin(137));
  TestWnd wnd(L"MainFrame.xml");
  // Open creates the window hidden, so nothing has been painted when the count is first checked.
  ASSERT_TRUE(wnd.Open(WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN));
  EXPECT_EQ(0, wnd.Count(L"windowinit")) << "before the window was ever painted";
  wnd.ShowWindow(true, false);
  ::UpdateWindow(wnd);
  // windowinit arrives through the message loop after the window is shown, so the test pumps until
  // it appears, within the default 5000 ms.
  ASSERT_TRUE(kittest::PumpUntil([&] { return wnd.Count(L"windowinit") > 0; }));
  // Later paints, resizes and layout changes do not send it again.
  wnd.ResizeClient(500, 600);
  wnd.Find(L"mainlayout")->SetAttribute(L"inset", L"0,0,0,0");
  ::InvalidateRect(wnd, NULL, FALSE);
  ::UpdateWindow(wnd);
  // A fixed 100 ms pump, because the test waits for something that must not happen.
  kittest::Pump(100);
  EXPECT_EQ(1, wnd.Count(L"windowinit"));
  // The first recorded note is expected to be the windowinit, sent by the root control mainlayout.
  EXPECT_EQ(L"mainlayout", wnd.notes.front().sender) << "sent for the root control";
  wnd.Destroy();
}

// A point in the main frame and the WM_NCHITTEST code expected there.
struct HitCase {
  POINT at;  // client coordinates in the 330 x 500 main frame
  LRESULT code;
};

// With the 4,4,6,6 size box in a 330 x 500 client, x 1 and 3 are HTLEFT and x 4 is client. On the
// right edge 330 - 6 = 324, so 325 is HTRIGHT and 323 is client. On the bottom edge 500 - 6 = 494,
// so 495 is HTBOTTOM. Points with y below 24 fall in the caption unless a button is there.
const HitCase kMainFrameHits[] = {
    {{100, 12}, HTCAPTION},       // title row, no control
    {{300, 12}, HTCLIENT},        // on btnclose
    {{260, 12}, HTCLIENT},        // on minbtn
    {{165, 200}, HTCLIENT},       // the page
    {{1, 200}, HTLEFT},           // size box 4,4,6,6
    {{3, 200}, HTLEFT},
    {{4, 200}, HTCLIENT},
    {{325, 200}, HTRIGHT},
    {{323, 200}, HTCLIENT},
    {{165, 2}, HTTOP},
    {{165, 495}, HTBOTTOM},
    {{1, 1}, HTTOPLEFT},
    {{328, 1}, HTTOPRIGHT},
    {{1, 498}, HTBOTTOMLEFT},
    {{328, 498}, HTBOTTOMRIGHT},
};

class MainFrameHitTest : public ::testing::TestWithParam<HitCase> {};

// WM_NCHITTEST carries screen coordinates, so the client point is converted first. pt is a
// by-value parameter, so the caller's point is unchanged.
LRESULT HitTest(HWND hwnd, POINT pt) {
  ::ClientToScreen(hwnd, &pt);
  return ::SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
}

TEST_P(MainFrameHitTest, AnswersCaptionAndSizeBoxCodesAsConfigured) {
  ASSERT_TRUE(kittest::UseSkin(137));
  TestWnd wnd(L"MainFrame.xml");
  ASSERT_TRUE(wnd.Open(WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN));
  EXPECT_EQ(GetParam().code, HitTest(wnd, GetParam().at));
  wnd.Destroy();
}

INSTANTIATE_TEST_SUITE_P(Points, MainFrameHitTest, ::testing::ValuesIn(kMainFrameHits));

TEST(HitTest, HasNoSizeBoxWhileMaximised) {
  ASSERT_TRUE(kittest::UseSkin(137));
  TestWnd wnd(L"MainFrame.xml");
  ASSERT_TRUE(wnd.Open(WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN));
  ::ShowWindow(wnd, SW_MAXIMIZE);
  kittest::Pump(50);
  ASSERT_TRUE(::IsZoomed(wnd));
  RECT rc;
  ::GetClientRect(wnd, &rc);
  // x 1 lies inside the 4-pixel left size box of the normal window, yet it must answer HTCLIENT
  // while maximised. y 1 still lies in the caption.
  EXPECT_EQ(HTCLIENT, HitTest(wnd, POINT{1, rc.bottom / 2}));
  EXPECT_EQ(HTCAPTION, HitTest(wnd, POINT{rc.right / 2, 1}));
  // Maximised: exactly the work area.
  RECT work;
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  RECT wr;
  ::GetWindowRect(wnd, &wr);
  EXPECT_EQ(work.right - work.left, wr.right - wr.left);
  EXPECT_EQ(work.bottom - work.top, wr.bottom - wr.top);
  wnd.Destroy();
}

TEST(HitTest, ViewerResizesOnlyFromTheRightAndBottom) {
  ASSERT_TRUE(kittest::UseSkin(105));
  TestWnd wnd(L"MainWnd.xml");
  ASSERT_TRUE(wnd.Open());
  // The viewer's size box is 0,0,8,8 in a 720 x 520 client with no caption, so the right border
  // starts at 712 and the bottom border at 512. That makes 715 HTRIGHT, 711 client and 1,1 client.
  EXPECT_EQ(HTCLIENT, HitTest(wnd, POINT{1, 1}));
  EXPECT_EQ(HTRIGHT, HitTest(wnd, POINT{715, 200}));
  EXPECT_EQ(HTBOTTOM, HitTest(wnd, POINT{200, 515}));
  EXPECT_EQ(HTBOTTOMRIGHT, HitTest(wnd, POINT{715, 515}));
  EXPECT_EQ(HTCLIENT, HitTest(wnd, POINT{711, 200}));
  wnd.Destroy();
}

TEST(MinimumSize, ComesFromTheLayout) {
  struct {
    const wchar_t* layout;
    int skin;
    POINT min;
  } const cases[] = {{L"MainFrame.xml", 137, {100, 50}}, {L"MainWnd.xml", 105, {720, 520}}};
  for (const auto& c : cases) {
    ASSERT_TRUE(kittest::UseSkin(c.skin));
    TestWnd wnd(c.layout);
    ASSERT_TRUE(wnd.Open(WS_OVERLAPPEDWINDOW));
    MINMAXINFO mmi = {};
    ::SendMessageW(wnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    EXPECT_EQ(c.min.x, mmi.ptMinTrackSize.x);
    EXPECT_EQ(c.min.y, mmi.ptMinTrackSize.y);
    wnd.Destroy();
  }
}

// Clicks an item of an open menu with real mouse messages.
void ClickItem(CMenuWnd* menu, const wchar_t* name) {
  // Looked up in the menu window's own paint manager, so the position is in that window's client
  // coordinates.
  CControlUI* item = menu->m_pm.FindControl(name);
  ASSERT_NE(nullptr, item);
  RECT rc = item->GetPos();
  LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
  ::SendMessageW(menu->GetHWND(), WM_MOUSEMOVE, 0, at);
  ::SendMessageW(menu->GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, at);
  ::SendMessageW(menu->GetHWND(), WM_LBUTTONUP, 0, at);
}

// The parameter is the name of the item to click.
class MenuClick : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(MenuClick, ReachesTheOwnerAsMenuClickWithTheItemName) {
  ASSERT_TRUE(kittest::UseSkin(137));
  TestWnd owner(L"MainFrame.xml");
  ASSERT_TRUE(owner.Open());
  CMenuWnd* menu = CMenuWnd::CreateMenu(nullptr, L"menu.xml", POINT{400, 300}, &owner.pm());
  ASSERT_NE(nullptr, menu);
  ClickItem(menu, GetParam());
  // Waits until the owner has recorded a click and the menu window is gone, so both the report and
  // the closing are checked.
  ASSERT_TRUE(kittest::PumpUntil([&] { return !owner.menuClicks.empty() && !CMenuWnd::IsAlive(menu); }));
  // Exactly one report is expected for one item click.
  ASSERT_EQ(1u, owner.menuClicks.size());
  EXPECT_EQ(std::wstring(GetParam()), owner.menuClicks[0]);
  owner.Destroy();
}

INSTANTIATE_TEST_SUITE_P(Items, MenuClick, ::testing::Values(L"menu_online", L"menu_lock", L"menu_exit"));

TEST(Menu, SeparatorClickDoesNothingAndTheMenuStaysOpen) {
  ASSERT_TRUE(kittest::UseSkin(137));
  TestWnd owner(L"MainFrame.xml");
  ASSERT_TRUE(owner.Open());
  CMenuWnd* menu = CMenuWnd::CreateMenu(nullptr, L"menu.xml", POINT{400, 300}, &owner.pm());
  ASSERT_NE(nullptr, menu);
  // menu_line is a separator, so clicking it must report nothing.
  ClickItem(menu, L"menu_line");
  // A fixed pump, because nothing should arrive.
  kittest::Pump(100);
  EXPECT_TRUE(owner.menuClicks.empty());
  EXPECT_TRUE(CMenuWnd::IsAlive(menu));
  // IsAlive must turn false once DestroyMenu has run.
  CMenuWnd::DestroyMenu();
  EXPECT_FALSE(CMenuWnd::IsAlive(menu));
  owner.Destroy();
}

TEST(Menu, OpensWithItsTopLeftCornerAtThePoint) {
  ASSERT_TRUE(kittest::UseSkin(137));
  TestWnd owner(L"MainFrame.xml");
  ASSERT_TRUE(owner.Open());
  struct {
    DWORD align;
    POINT corner;  // expected top-left for a 258 x 62 menu opened at 500,400
  } const cases[] = {
      {eMenuAlignment_Left | eMenuAlignment_Top, {500, 400}},
      {eMenuAlignment_Right | eMenuAlignment_Bottom, {500 - 258, 400 - 62}},
  };
  for (const auto& c : cases) {
    CMenuWnd* menu = CMenuWnd::CreateMenu(nullptr, L"menu_nologin.xml", POINT{500, 400}, &owner.pm(), nullptr, c.align);
    ASSERT_NE(nullptr, menu);
    RECT rc;
    ::GetWindowRect(menu->GetHWND(), &rc);
    EXPECT_EQ(c.corner.x, rc.left);
    EXPECT_EQ(c.corner.y, rc.top);
    // Each menu is closed before the next one is created.
    CMenuWnd::DestroyMenu();
  }
  owner.Destroy();
}

TEST(Menu, ClosesWhenItLosesTheFocus) {
  ASSERT_TRUE(kittest::UseSkin(137));
  TestWnd owner(L"MainFrame.xml");
  // The owner is created visible so that it can take the focus back from the menu.
  ASSERT_TRUE(owner.Open(WS_POPUP | WS_VISIBLE));
  CMenuWnd* menu = CMenuWnd::CreateMenu(nullptr, L"menu_service.xml", POINT{400, 300}, &owner.pm());
  ASSERT_NE(nullptr, menu);
  kittest::Pump(50);
  // After a short pump the new menu must hold the keyboard focus; otherwise the focus change below
  // would test nothing.
  ASSERT_EQ(menu->GetHWND(), ::GetFocus());
  ::SetFocus(owner);
  // Giving the focus back to the owner must close the menu without any menu click being reported.
  EXPECT_TRUE(kittest::PumpUntil([&] { return !CMenuWnd::IsAlive(menu); }));
  EXPECT_TRUE(owner.menuClicks.empty());
  owner.Destroy();
}

}  // namespace
