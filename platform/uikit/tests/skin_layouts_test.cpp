// Every window layout of the product builds from the embedded skin archive
// with the window settings and the named controls its window relies on.
#include <gtest/gtest.h>

#include "kit_test_support.h"

using namespace DuiLib;
using kittest::TestWnd;

namespace {

// One expected window configuration per layout: client size, caption and size-box rectangles,
// minimum tracking size, corner rounding and shadow settings, each compared with what the paint
// manager reports once the layout is loaded.
struct WindowCase {
  const wchar_t* layout;
  // Resource id of the archive passed to UseSkin before the window is opened.
  int skin;
  SIZE size;
  // Compared edge by edge with SameRect, so all four values must match exactly; MainFrame.xml
  // expects a caption of 0,0,0,24.
  RECT caption;
  RECT sizebox;
  SIZE minimum;
  // Only cx is checked by the test.
  SIZE round;
  const wchar_t* shadowImage;  // nullptr: no shadow
  int shadowSize;
};

// One row per layout. The last row uses archive 105, so successive cases switch skins through
// UseSkin.
const WindowCase kWindows[] = {
    {L"MainFrame.xml", 137, {330, 500}, {0, 0, 0, 24}, {4, 4, 6, 6}, {100, 50}, {0, 0}, L"shadow.png", 7},
    {L"balloonwnd.xml", 137, {270, 60}, {0, 0, 0, 50}, {0, 0, 0, 0}, {0, 0}, {5, 5}, L"shadow.png", 7},
    {L"popuwnd.xml", 137, {920, 680}, {0, 0, 0, 24}, {4, 4, 6, 6}, {100, 50}, {0, 0}, L"shadow.png", 7},
    {L"toastwnd.xml", 137, {200, 72}, {0, 0, 0, 24}, {4, 4, 6, 6}, {100, 50}, {6, 6}, nullptr, 0},
    {L"about.xml", 137, {400, 250}, {0, 0, 0, 50}, {0, 0, 0, 0}, {0, 0}, {2, 2}, L"shadow.png", 7},
    {L"update.xml", 137, {500, 300}, {0, 0, 0, 50}, {0, 0, 0, 0}, {0, 0}, {5, 5}, L"shadow.png", 7},
    {L"MainWnd.xml", 105, {720, 520}, {0, 0, 0, 0}, {0, 0, 8, 8}, {720, 520}, {0, 0}, L"shadow_frame.png", 10},
};

// Each instantiated test receives one WindowCase through GetParam.
class SkinWindow : public ::testing::TestWithParam<WindowCase> {};

// RECT has no equality operator, so the four edges are compared explicitly.
bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_P(SkinWindow, BuildsWithTheWindowSettingsOfItsLayout) {
  const WindowCase& want = GetParam();
  // The skin is selected first because Open builds the layout from the current archive.
  ASSERT_TRUE(kittest::UseSkin(want.skin));
  TestWnd wnd(want.layout);
  // Open returns false when Create yields no window.
  ASSERT_TRUE(wnd.Open()) << "layout does not build";
  RECT rc;
  ::GetClientRect(wnd, &rc);
  // GetClientRect reports left and top as 0, so right and bottom are the client width and height.
  EXPECT_EQ(want.size.cx, rc.right);
  EXPECT_EQ(want.size.cy, rc.bottom);
  EXPECT_TRUE(SameRect(want.caption, wnd.pm().GetCaptionRect()));
  EXPECT_TRUE(SameRect(want.sizebox, wnd.pm().GetSizeBox()));
  EXPECT_EQ(want.minimum.cx, wnd.pm().GetMinInfo().cx);
  EXPECT_EQ(want.minimum.cy, wnd.pm().GetMinInfo().cy);
  EXPECT_EQ(want.round.cx, wnd.pm().GetRoundCorner().cx);
  // For rows with no shadow image, the only check is that the shadow is not shown.
  CShadowUI* shadow = wnd.pm().GetShadow();
  EXPECT_EQ(want.shadowImage != nullptr, shadow->IsShowShadow());
  if (want.shadowImage) {
    // The image name and size are checked only when the row states a shadow.
    EXPECT_STREQ(want.shadowImage, shadow->GetImage());
    EXPECT_EQ(want.shadowSize, shadow->GetSize());
    // The shadow image itself is in the archive.
    EXPECT_NE(nullptr, wnd.pm().GetImageEx(want.shadowImage));
  }
  // Destroy calls DestroyWindow only while the handle is still a window.
  wnd.Destroy();
}

// ValuesIn creates one test per kWindows row, seven in all.
INSTANTIATE_TEST_SUITE_P(AllWindows, SkinWindow, ::testing::ValuesIn(kWindows));

// Controls the windows look up by name, with their stated sizes. Visible
// controls are measured where the layout put them; hidden ones by the size
// they declare (they are not placed while hidden). 0 = not stated.
struct ControlCase {
  // Layout file and archive id the window is opened with.
  const wchar_t* layout;
  int skin;
  const wchar_t* name;
  // Interface name the found control must answer to through GetInterface, which checks its type.
  const wchar_t* interfaceName;
  // A 0 in either size column skips the comparison on that axis.
  int width;
  int height;
};

// For example, titletext lists width 60 and no height, so only its width is compared;
// BrowserClientLayout on MainFrame.xml lists 0,0, so only its presence and type are checked.
const ControlCase kControls[] = {
    // Main frame in its log-in layout.
    {L"MainFrame.xml", 137, L"mainlayout", DUI_CTR_VERTICALLAYOUT, 330, 500},
    {L"MainFrame.xml", 137, L"titlelayout", DUI_CTR_HORIZONTALLAYOUT, 328, 24},
    {L"MainFrame.xml", 137, L"titletext", DUI_CTR_LABEL, 60, 0},
    {L"MainFrame.xml", 137, L"titletext1", DUI_CTR_LABEL, 10, 0},
    {L"MainFrame.xml", 137, L"topbtn", DUI_CTR_BUTTON, 40, 24},
    {L"MainFrame.xml", 137, L"minbtn", DUI_CTR_BUTTON, 40, 24},
    {L"MainFrame.xml", 137, L"btnmax", DUI_CTR_BUTTON, 40, 24},
    {L"MainFrame.xml", 137, L"btnrestore", DUI_CTR_BUTTON, 40, 24},
    {L"MainFrame.xml", 137, L"btnclose", DUI_CTR_BUTTON, 40, 24},
    {L"MainFrame.xml", 137, L"webtab", DUI_CTR_TABLAYOUT, 328, 474},
    {L"MainFrame.xml", 137, L"loadgif", DUI_CTR_GIFANIM, 80, 469},
    {L"MainFrame.xml", 137, L"BrowserClientLayout", DUI_CTR_VERTICALLAYOUT, 0, 0},
    // Balloon.
    {L"balloonwnd.xml", 137, L"btnpic", DUI_CTR_BUTTON, 40, 40},
    {L"balloonwnd.xml", 137, L"btncircle", DUI_CTR_BUTTON, 20, 20},
    {L"balloonwnd.xml", 137, L"lbl_title", DUI_CTR_LABEL, 160, 22},
    {L"balloonwnd.xml", 137, L"btnclose", DUI_CTR_BUTTON, 40, 24},
    {L"balloonwnd.xml", 137, L"lbl_content", DUI_CTR_LABEL, 200, 24},
    {L"balloonwnd.xml", 137, L"horconfirm", DUI_CTR_CONTAINER, 0, 46},
    {L"balloonwnd.xml", 137, L"btnaccept", DUI_CTR_BUTTON, 60, 26},
    {L"balloonwnd.xml", 137, L"btnrefuse", DUI_CTR_BUTTON, 60, 26},
    // Web page window.
    {L"popuwnd.xml", 137, L"mainlayout", DUI_CTR_VERTICALLAYOUT, 920, 680},
    {L"popuwnd.xml", 137, L"minbtn", DUI_CTR_BUTTON, 40, 24},
    {L"popuwnd.xml", 137, L"btnmax", DUI_CTR_BUTTON, 40, 24},
    {L"popuwnd.xml", 137, L"btnrestore", DUI_CTR_BUTTON, 40, 24},
    {L"popuwnd.xml", 137, L"btnclose", DUI_CTR_BUTTON, 40, 24},
    {L"popuwnd.xml", 137, L"hor_toolbar", DUI_CTR_HORIZONTALLAYOUT, 918, 40},
    {L"popuwnd.xml", 137, L"btngoback", DUI_CTR_BUTTON, 57, 40},
    {L"popuwnd.xml", 137, L"btnbrowseropen", DUI_CTR_BUTTON, 57, 40},
    {L"popuwnd.xml", 137, L"btnrefresh", DUI_CTR_BUTTON, 57, 40},
    {L"popuwnd.xml", 137, L"btncopyurl", DUI_CTR_BUTTON, 57, 40},
    {L"popuwnd.xml", 137, L"horpg", DUI_CTR_HORIZONTALLAYOUT, 918, 3},
    {L"popuwnd.xml", 137, L"pgload", DUI_CTR_PROGRESS, 918, 3},
    {L"popuwnd.xml", 137, L"BrowserClientLayout", DUI_CTR_VERTICALLAYOUT, 918, 611},
    // Toast and about.
    {L"toastwnd.xml", 137, L"content", DUI_CTR_LABEL, 200, 72},
    {L"about.xml", 137, L"btn_close", DUI_CTR_BUTTON, 16, 16},
    {L"about.xml", 137, L"lbl_title", DUI_CTR_LABEL, 400, 30},
    {L"about.xml", 137, L"lbl_ver", DUI_CTR_LABEL, 400, 20},
    {L"about.xml", 137, L"lbl_copyright", DUI_CTR_LABEL, 400, 16},
    // Update wizard, page 0 shown.
    {L"update.xml", 137, L"wizardTab", DUI_CTR_TABLAYOUT, 500, 300},
    {L"update.xml", 137, L"lbl_explain", DUI_CTR_LABEL, 0, 28},
    {L"update.xml", 137, L"listview", DUI_CTR_LIST, 420, 80},
    {L"update.xml", 137, L"btn_update", DUI_CTR_BUTTON, 120, 34},
    {L"update.xml", 137, L"btn_next", DUI_CTR_BUTTON, 120, 34},
    {L"update.xml", 137, L"btn_update1", DUI_CTR_BUTTON, 120, 34},
    {L"update.xml", 137, L"btn_cancel", DUI_CTR_BUTTON, 120, 34},
    // Viewer.
    {L"MainWnd.xml", 105, L"bk", DUI_CTR_VERTICALLAYOUT, 720, 520},
    {L"MainWnd.xml", 105, L"picshow", DUI_CTR_HORIZONTALLAYOUT, 720, 520},
    {L"MainWnd.xml", 105, L"gif", DUI_CTR_GIFANIM, 300, 300},
    {L"MainWnd.xml", 105, L"piclayer", DUI_CTR_CONTROL, 300, 300},
    {L"MainWnd.xml", 105, L"scaleshow", DUI_CTR_LABEL, 80, 36},
    {L"MainWnd.xml", 105, L"prepic", DUI_CTR_BUTTON, 56, 56},
    {L"MainWnd.xml", 105, L"nextpic", DUI_CTR_BUTTON, 56, 56},
    {L"MainWnd.xml", 105, L"controlbar", DUI_CTR_HORIZONTALLAYOUT, 720, 60},
    {L"MainWnd.xml", 105, L"fullscreen", DUI_CTR_BUTTON, 40, 40},
    {L"MainWnd.xml", 105, L"restore", DUI_CTR_BUTTON, 40, 40},
    {L"MainWnd.xml", 105, L"piccontrolbar", DUI_CTR_HORIZONTALLAYOUT, 286, 40},
    {L"MainWnd.xml", 105, L"narrow", DUI_CTR_BUTTON, 40, 40},
    {L"MainWnd.xml", 105, L"lblScale", DUI_CTR_LABEL, 60, 40},
    {L"MainWnd.xml", 105, L"magnify", DUI_CTR_BUTTON, 40, 40},
    {L"MainWnd.xml", 105, L"origin", DUI_CTR_BUTTON, 40, 40},
    {L"MainWnd.xml", 105, L"rotate", DUI_CTR_BUTTON, 40, 40},
    {L"MainWnd.xml", 105, L"videocontrolbar", DUI_CTR_HORIZONTALLAYOUT, 417, 40},
    {L"MainWnd.xml", 105, L"mute", DUI_CTR_BUTTON, 40, 40},
    {L"MainWnd.xml", 105, L"unmute", DUI_CTR_BUTTON, 40, 40},
    {L"MainWnd.xml", 105, L"play", DUI_CTR_BUTTON, 40, 40},
    {L"MainWnd.xml", 105, L"pause", DUI_CTR_BUTTON, 40, 40},
    {L"MainWnd.xml", 105, L"lblTime", DUI_CTR_LABEL, 135, 0},
    {L"MainWnd.xml", 105, L"sliderPlay", DUI_CTR_SLIDER, 160, 16},
    {L"MainWnd.xml", 105, L"save", DUI_CTR_BUTTON, 40, 40},
    {L"MainWnd.xml", 105, L"quolla", DUI_CTR_BUTTON, 40, 40},
    {L"MainWnd.xml", 105, L"titlebtnshow", DUI_CTR_HORIZONTALLAYOUT, 720, 30},
    {L"MainWnd.xml", 105, L"top", DUI_CTR_BUTTON, 30, 30},
    {L"MainWnd.xml", 105, L"toprestore", DUI_CTR_BUTTON, 30, 30},
    {L"MainWnd.xml", 105, L"minbtn", DUI_CTR_BUTTON, 30, 30},
    {L"MainWnd.xml", 105, L"showmax", DUI_CTR_BUTTON, 30, 30},
    {L"MainWnd.xml", 105, L"shownormal", DUI_CTR_BUTTON, 30, 30},
    {L"MainWnd.xml", 105, L"closebtn", DUI_CTR_BUTTON, 30, 30},
    {L"MainWnd.xml", 105, L"menubk", DUI_CTR_VERTICALLAYOUT, 140, 148},
    {L"MainWnd.xml", 105, L"menu_mute", DUI_CTR_BUTTON, 0, 32},
    {L"MainWnd.xml", 105, L"menu_unmute", DUI_CTR_BUTTON, 0, 32},
    {L"MainWnd.xml", 105, L"menu_play", DUI_CTR_BUTTON, 0, 32},
    {L"MainWnd.xml", 105, L"menu_pause", DUI_CTR_BUTTON, 0, 32},
    {L"MainWnd.xml", 105, L"menu_fullscreen", DUI_CTR_BUTTON, 0, 32},
    {L"MainWnd.xml", 105, L"menu_restore", DUI_CTR_BUTTON, 0, 32},
    {L"MainWnd.xml", 105, L"menu_origin", DUI_CTR_BUTTON, 0, 32},
    {L"MainWnd.xml", 105, L"menu_rotate", DUI_CTR_BUTTON, 0, 32},
    {L"MainWnd.xml", 105, L"menu_save", DUI_CTR_BUTTON, 0, 32},
    {L"MainWnd.xml", 105, L"menu_quolla", DUI_CTR_BUTTON, 0, 32},
};

// Each instantiated test receives one ControlCase.
class NamedControl : public ::testing::TestWithParam<ControlCase> {};

TEST_P(NamedControl, IsFoundByNameWithItsStatedSize) {
  const ControlCase& want = GetParam();
  ASSERT_TRUE(kittest::UseSkin(want.skin));
  TestWnd wnd(want.layout);
  ASSERT_TRUE(wnd.Open());
  // The name is looked up in the window's paint manager. A null result stops the case and prints
  // the missing name.
  CControlUI* c = wnd.Find(want.name);
  ASSERT_NE(nullptr, c) << "no control named " << testing::PrintToString(std::wstring(want.name));
  EXPECT_NE(nullptr, c->GetInterface(want.interfaceName));
  // IsVisible decides which pair of size getters is read for both axes.
  bool placed = c->IsVisible();
  int w = placed ? c->GetWidth() : c->GetFixedWidth();
  int h = placed ? c->GetHeight() : c->GetFixedHeight();
  if (want.width) {
    // The failure message says whether the placed or the declared size was compared.
    EXPECT_EQ(want.width, w) << (placed ? "placed" : "declared") << " width";
  }
  if (want.height) {
    EXPECT_EQ(want.height, h) << (placed ? "placed" : "declared") << " height";
  }
  wnd.Destroy();
}

// One test per kControls row.
INSTANTIATE_TEST_SUITE_P(AllLayouts, NamedControl, ::testing::ValuesIn(kControls));

// The balloon's controls sit where the balloon logic expects them.
TEST(BalloonLayout, PlacesTheFloatingControlsRelativeToTheirRows) {
  // The first positions are measured in the 270 x 60 client area from kWindows, before the confirm
  // row is shown.
  ASSERT_TRUE(kittest::UseSkin(137));
  TestWnd wnd(L"balloonwnd.xml");
  ASSERT_TRUE(wnd.Open());
  // Expected rectangles in client coordinates as left, top, right, bottom; btnpic 10,8,50,48 is
  // the 40 x 40 size listed in kControls.
  struct {
    const wchar_t* name;
    RECT pos;
  } const cases[] = {
      {L"btnpic", {10, 8, 50, 48}},
      {L"lbl_title", {63, 8, 223, 30}},
      {L"btnclose", {230, 2, 270, 26}},
      {L"lbl_content", {63, 34, 263, 58}},
  };
  for (const auto& c : cases) {
    RECT rc = wnd.Find(c.name)->GetPos();
    // On failure the actual rectangle is printed beside the control name.
    EXPECT_TRUE(SameRect(c.pos, rc)) << testing::PrintToString(std::wstring(c.name)) << " at " << rc.left << ","
                                     << rc.top << "," << rc.right << "," << rc.bottom;
  }
  // With the confirm row shown (window 106 high) its buttons are 10 below the row's top.
  wnd.Find(L"horconfirm")->SetVisible(true);
  // The new height is 60 + 46: the first 60 is the initial height and the 46 is horconfirm's
  // declared height in kControls.
  wnd.ResizeClient(270, 106);
  RECT accept = wnd.Find(L"btnaccept")->GetPos();
  // Only the button's left and top edges are checked here; its 60 x 26 size is covered by the
  // kControls row.
  EXPECT_EQ(57, accept.left);
  EXPECT_EQ(58 + 10, accept.top);
  wnd.Destroy();
}

// Expected menu: layout file in archive 137, outer window size, and item names in list order.
struct MenuCase {
  const wchar_t* layout;
  SIZE size;
  // Separators are listed too, because the count is compared with GetCount of the whole list.
  std::vector<const wchar_t*> items;  // in order; separators included
};

// menu.xml lists ten entries, including the menu_line separator that the menu tests click.
const MenuCase kMenus[] = {
    {L"menu.xml",
     {258, 240},
     {L"menu_online", L"menu_busy", L"menu_offline", L"menu_hide", L"menu_line", L"menu_option", L"menu_line2",
      L"menu_lock", L"menu_about", L"menu_exit"}},
    {L"menu_nologin.xml", {258, 62}, {L"menu_about", L"menu_exit"}},
    {L"menu_service.xml", {158, 42}, {L"menu_exit"}},
};

// Each instantiated test receives one MenuCase.
class SkinMenu : public ::testing::TestWithParam<MenuCase> {};

TEST_P(SkinMenu, OpensWithItsItemsInOrderAtTheStatedSize) {
  const MenuCase& want = GetParam();
  ASSERT_TRUE(kittest::UseSkin(137));
  // The menu is created against an owner paint manager, which this MainFrame.xml window supplies.
  TestWnd owner(L"MainFrame.xml");
  ASSERT_TRUE(owner.Open());
  // Opened at screen point 300,300 with no parent window handle and the owner's paint manager.
  CMenuWnd* menu = CMenuWnd::CreateMenu(nullptr, want.layout, POINT{300, 300}, &owner.pm());
  ASSERT_NE(nullptr, menu);
  RECT rc;
  ::GetWindowRect(menu->GetHWND(), &rc);
  // GetWindowRect measures the whole menu window; menu.xml must give 258 x 240.
  EXPECT_EQ(want.size.cx, rc.right - rc.left);
  EXPECT_EQ(want.size.cy, rc.bottom - rc.top);
  CMenuUI* list = menu->GetMenuUI();
  // A count mismatch stops the case before the loop indexes past the end of the list.
  ASSERT_EQ(static_cast<int>(want.items.size()), list->GetCount());
  for (size_t i = 0; i < want.items.size(); ++i) {
    // Each item is treated as a CMenuElementUI for its name, IsLine and GetIcon.
    auto* item = static_cast<CMenuElementUI*>(list->GetItemAt(static_cast<int>(i)));
    EXPECT_EQ(std::wstring(want.items[i]), item->GetName().str());
    // Every item but a separator has a 16 x 16 icon from the archive.
    if (!item->IsLine()) {
      // The icon name is resolved through the menu window's own paint manager; nX and nY are the
      // loaded image's pixel size.
      const TImageInfo* icon = menu->m_pm.GetImageEx(item->GetIcon());
      ASSERT_NE(nullptr, icon) << testing::PrintToString(std::wstring(want.items[i]));
      EXPECT_EQ(16, icon->nX);
      EXPECT_EQ(16, icon->nY);
    }
  }
  // The menu is closed before its owner window is destroyed.
  CMenuWnd::DestroyMenu();
  owner.Destroy();
}

// Three tests, one per kMenus row.
INSTANTIATE_TEST_SUITE_P(AllMenus, SkinMenu, ::testing::ValuesIn(kMenus));

}  // namespace
