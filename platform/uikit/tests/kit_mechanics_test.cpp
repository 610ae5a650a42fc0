// The kit's own mechanics: layout rules, the builder, the skin archive,
// 125 % images, fonts, slider notifications, lists and animated GIFs.
#include <gtest/gtest.h>

#include "kit_test_support.h"

using namespace DuiLib;
using kittest::TestWnd;

namespace {

// Compares all four edges; RECT has no equality operator.
bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Formats a rectangle as "left,top,right,bottom" for failure messages.
std::string Str(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

TEST(DuiString, FollowsWindowsConventions) {
  CDuiString s;
  // Format treats %s as a wide string, as Windows does.
  s.Format(L"%s|%d%%|%ls", L"宽字符", 24, L"x");
  EXPECT_EQ(L"宽字符|24%|x", s) << "\"%s\" takes a wide string, as on Windows";
  EXPECT_TRUE(L"click" == CDuiString(L"click"));
  EXPECT_TRUE(CDuiString(L"btnClose").CompareNoCase(L"BTNCLOSE") == 0);
  CDuiString url(L"https://a/login?x=1");
  EXPECT_EQ(8, url.Find(L"a/login"));
  EXPECT_EQ(-1, url.Find(L"main"));
  EXPECT_EQ(L"login", url.Mid(10, 5));
  // Replace returns how many replacements it made; the URL has three slashes, so 3 - 1 = 2.
  EXPECT_EQ(2, url.Replace(L"/", L"\\") - 1);
  // A start index past the end gives an empty string instead of failing.
  EXPECT_EQ(L"", CDuiString(L"abc").Mid(7));
}

// One markup per case, with the rectangle each named control must end up with.
struct LayoutCase {
  const char* what;
  const wchar_t* markup;
  std::vector<std::pair<const wchar_t*, RECT>> expected;
};

// Case 1: the height of 200, less an inset of 20, leaves 180; fixed rows of 30 and 50 plus two
// paddings of 5 leave 90 for b. Case 2: 300 - 100 - 40 - 10 padding leaves 150, shared 75 each by
// b and c. Case 3: the hidden b takes no room. Case 4: (100 - 20) / 2 = 40 and (100 - 10) / 2 =
// 45.
const LayoutCase kLayouts[] = {
    {"vertical: fixed, flexible and fixed rows share the height after inset and padding",
     L"<Window size=\"200,200\"><VerticalLayout inset=\"10,10,10,10\" childpadding=\"5\">"
     L"<Control name=\"a\" height=\"30\"/><Control name=\"b\"/><Control name=\"c\" height=\"50\" width=\"60\"/>"
     L"</VerticalLayout></Window>",
     {{L"a", {10, 10, 190, 40}}, {L"b", {10, 45, 190, 135}}, {L"c", {10, 140, 70, 190}}}},
    {"horizontal: flexible columns split what fixed ones leave; padding moves a column",
     L"<Window size=\"300,40\"><HorizontalLayout><Control name=\"a\" width=\"100\"/><Control name=\"b\"/>"
     L"<Control name=\"c\"/><Control name=\"d\" width=\"40\" padding=\"10,0,0,0\"/></HorizontalLayout></Window>",
     {{L"a", {0, 0, 100, 40}}, {L"b", {100, 0, 175, 40}}, {L"c", {175, 0, 250, 40}}, {L"d", {260, 0, 300, 40}}}},
    {"horizontal with childalign right: fixed buttons gather at the right edge",
     L"<Window size=\"300,24\"><HorizontalLayout childalign=\"right\"><Button name=\"a\" width=\"40\"/>"
     L"<Button name=\"b\" width=\"40\" visible=\"false\"/><Button name=\"c\" width=\"40\"/></HorizontalLayout></Window>",
     {{L"a", {220, 0, 260, 24}}, {L"c", {260, 0, 300, 24}}}},
    {"centred both ways",
     L"<Window size=\"100,100\"><HorizontalLayout childalign=\"center\" childvalign=\"vcenter\">"
     L"<Control name=\"a\" width=\"20\" height=\"10\"/></HorizontalLayout></Window>",
     {{L"a", {40, 45, 60, 55}}}},
    {"float controls sit at pos from the parent's corner; relativepos follows the parent's growth",
     L"<Window size=\"200,100\"><Container><Control name=\"bg\"/>"
     L"<Control name=\"f\" float=\"true\" pos=\"10,20,50,40\"/>"
     L"<Control name=\"r\" float=\"true\" pos=\"150,0,200,30\" relativepos=\"100,0,0,0\"/>"
     L"<Control name=\"z\" float=\"true\" pos=\"0,70,200,100\" relativepos=\"0,100,100,0\"/>"
     L"</Container></Window>",
     {{L"f", {10, 20, 50, 40}}, {L"r", {150, 0, 200, 30}}, {L"z", {0, 70, 200, 100}}}},
    {"tab layout shows the selected page over the whole area",
     L"<Window size=\"100,50\"><TabLayout selectedid=\"1\"><Control name=\"p0\"/><Control name=\"p1\"/>"
     L"</TabLayout></Window>",
     {{L"p1", {0, 0, 100, 50}}}},
};

class LayoutRules : public ::testing::TestWithParam<LayoutCase> {};

// Each case opens its own window, checks every expected control and destroys the window again.
TEST_P(LayoutRules, PlaceChildren) {
  const LayoutCase& c = GetParam();
  SCOPED_TRACE(c.what);
  TestWnd wnd(c.markup);
  ASSERT_TRUE(wnd.Open());
  for (const auto& e : c.expected) {
    CControlUI* ctrl = wnd.Find(e.first);
    ASSERT_NE(nullptr, ctrl);
    EXPECT_TRUE(SameRect(e.second, ctrl->GetPos())) << Str(ctrl->GetPos());
  }
  wnd.Destroy();
}

INSTANTIATE_TEST_SUITE_P(Cases, LayoutRules, ::testing::ValuesIn(kLayouts));

// relativepos moves or grows a float by a share of the parent's growth, given in percent.
TEST(LayoutRules, RelativeFloatsFollowAResizeAndInsetChangesMoveChildren) {
  TestWnd wnd(
      L"<Window size=\"200,100\"><VerticalLayout name=\"root\" inset=\"1,1,1,1\"><Control name=\"fill\"/>"
      L"<Control name=\"r\" float=\"true\" pos=\"150,0,200,30\" relativepos=\"100,0,0,0\"/>"
      L"<Control name=\"z\" float=\"true\" pos=\"0,70,200,100\" relativepos=\"0,100,100,0\"/>"
      L"</VerticalLayout></Window>");
  ASSERT_TRUE(wnd.Open());
  // Growing from 200x100 to 300x150 adds 100x50. So r moves right by 100 to 250, and z moves down
  // by 50 to 120 and widens by 100 to 300.
  wnd.ResizeClient(300, 150);
  EXPECT_TRUE(SameRect(RECT{250, 0, 300, 30}, wnd.Find(L"r")->GetPos())) << Str(wnd.Find(L"r")->GetPos());
  EXPECT_TRUE(SameRect(RECT{0, 120, 300, 150}, wnd.Find(L"z")->GetPos())) << Str(wnd.Find(L"z")->GetPos());
  EXPECT_TRUE(SameRect(RECT{1, 1, 299, 149}, wnd.Find(L"fill")->GetPos()));
  // A change is laid out at the next paint of the shown window.
  wnd.ShowWindow(true, false);
  wnd.Find(L"root")->SetAttribute(L"inset", L"0,0,0,0");
  ::UpdateWindow(wnd);
  EXPECT_TRUE(SameRect(RECT{0, 0, 300, 150}, wnd.Find(L"fill")->GetPos())) << Str(wnd.Find(L"fill")->GetPos());
  wnd.Destroy();
}

TEST(Builder, ReportsBadLayoutsAndSkipsUnknownTags) {
  // Loads a skin archive so that the file-name case below is looked up in it.
  ASSERT_TRUE(kittest::UseSkin(137));
  struct {
    const wchar_t* xml;
    bool builds;
  } const cases[] = {
      {L"<Window><VerticalLayout><Label name=\"x\"</VerticalLayout></Window>", false},  // not XML
      {L"NoSuchLayout.xml", false},
      {L"<Window size=\"10,10\"></Window>", false},  // no control
      {L"<Window><VerticalLayout><Frobnicator/><Label name=\"x\"/></VerticalLayout></Window>", true},
  };
  for (const auto& c : cases) {
    CDialogBuilder builder;
    CControlUI* root = builder.Create(c.xml);
    EXPECT_EQ(c.builds, root != nullptr) << testing::PrintToString(std::wstring(c.xml));
    if (!c.builds) {
      EXPECT_NE(0, builder.GetLastErrorMessage()[0]) << "no reason given";
    }
    // root is null for the failed cases, and deleting null does nothing.
    delete root;
  }
  // A window whose layout does not build is not created.
  TestWnd wnd(L"NoSuchLayout.xml");
  EXPECT_FALSE(wnd.Open());
}

// Reports the class name the builder would use for a built-in control, to show that the control
// came from the callback.
class CustomControl : public CControlUI {
 public:
  LPCTSTR GetClass() const override { return L"PictureLayoutUI"; }
};

class Callback : public IDialogBuilderCallback {
 public:
  // Only the one tag is claimed; returning nullptr leaves every other tag to the builder.
  CControlUI* CreateControl(LPCTSTR cls) override {
    if (wcscmp(cls, L"PictureLayout") == 0) return new CustomControl();
    return nullptr;
  }
};

TEST(Builder, AsksTheWindowForTagsItKnows) {
  Callback cb;
  CDialogBuilder builder;
  CControlUI* root = builder.Create(
      L"<Window><VerticalLayout><PictureLayout name=\"piclayer\" float=\"true\" pos=\"0,0,300,300\"/>"
      L"</VerticalLayout></Window>",
      nullptr, &cb);
  ASSERT_NE(nullptr, root);
  auto* layout = static_cast<CContainerUI*>(root);
  ASSERT_EQ(1, layout->GetCount());
  EXPECT_STREQ(L"PictureLayoutUI", layout->GetItemAt(0)->GetClass());
  // Attributes from the markup still apply to a control made by the callback: pos "0,0,300,300"
  // gives a fixed width of 300.
  EXPECT_EQ(300, layout->GetItemAt(0)->GetFixedWidth());
  delete root;
}

TEST(SkinArchive, ABrokenArchiveLeavesNoSkinAndWindowsFailCleanly) {
  // The bytes begin with a zip local-header signature but are not an archive. Loading them must
  // leave no archive, and windows must fail to open.
  const char garbage[] = "PK\x03\x04 this is not a zip archive at all";
  CPaintManagerUI::SetResourceZip(const_cast<char*>(garbage), sizeof(garbage));
  EXPECT_FALSE(CPaintManagerUI::HasResourceZip());
  std::string data;
  EXPECT_FALSE(CPaintManagerUI::ReadResourceFile(L"MainFrame.xml", data));
  TestWnd wnd(L"MainFrame.xml");
  EXPECT_FALSE(wnd.Open());
  // The real archive works again afterwards.
  ASSERT_TRUE(kittest::UseSkin(137));
  EXPECT_TRUE(CPaintManagerUI::ReadResourceFile(L"MainFrame.xml", data));
  EXPECT_NE(std::string::npos, data.find("mainlayout"));
  // Names are found whatever their case and slashes.
  EXPECT_TRUE(CPaintManagerUI::ResourceFileExists(L"mainframe.XML"));
  ASSERT_TRUE(kittest::UseSkin(105));
  EXPECT_TRUE(CPaintManagerUI::ResourceFileExists(L"res\\bg_num.png"));
  EXPECT_TRUE(CPaintManagerUI::ResourceFileExists(L"res/bg_num.png"));
}

// A window that names its skin resource, as the viewer's window does.
class ResourceSkinWnd : public TestWnd {
 public:
  explicit ResourceSkinWnd(LPCTSTR id) : TestWnd(L"MainWnd.xml"), id_(id) {}

 protected:
  UILIB_RESOURCETYPE GetResourceType() const override { return UILIB_ZIPRESOURCE; }
  LPCTSTR GetResourceID() const override { return id_; }

 private:
  LPCTSTR id_;
};

TEST(SkinArchive, AWindowLoadsTheArchiveResourceItNamesWhenNoneIsLoaded) {
  // The resource is named both as an integer id and as the same number in text; both must load it.
  const LPCTSTR ids[] = {MAKEINTRESOURCEW(105), L"105"};
  for (LPCTSTR id : ids) {
    // Term drops the loaded archive, so that OnCreate has to load it itself.
    CPaintManagerUI::Term();
    ASSERT_FALSE(CPaintManagerUI::HasResourceZip());
    ResourceSkinWnd wnd(id);
    ASSERT_TRUE(wnd.Open());
    EXPECT_TRUE(CPaintManagerUI::HasResourceZip());
    EXPECT_NE(nullptr, wnd.Find(L"sliderPlay"));
    wnd.Destroy();
  }
}

// 120 dpi is 125 % of 96, so the @125 file is picked; its width of 50 is 40 × 1.25. At 144 dpi
// there is no variant, so the plain file is used.
TEST(ScaledImages, The125VariantIsPickedAt120Dpi) {
  ASSERT_TRUE(kittest::UseSkin(137));
  CPaintManagerUI pm;
  struct {
    int dpi;
    const wchar_t* name;
    const wchar_t* picked;
    int width;
  } const cases[] = {
      {96, L"close.png", L"close.png", 40},
      {120, L"close.png", L"close@125.png", 50},
      {120, L"min_hover.png", L"min_hover@125.png", 50},
      {120, L"shadow.png", L"shadow.png", 20},  // no variant: the image itself
      {144, L"close.png", L"close.png", 40},    // only 125 % has variants
  };
  for (const auto& c : cases) {
    CPaintManagerUI::SetScreenDpi(c.dpi);
    const TImageInfo* img = pm.GetImageEx(c.name);
    ASSERT_NE(nullptr, img);
    EXPECT_STREQ(c.picked, img->sResource) << c.dpi;
    EXPECT_EQ(c.width, img->nX) << c.dpi;
  }
  // Resets the dpi set here, so that later tests load images at their own size.
  CPaintManagerUI::SetScreenDpi(0);
}

// Whichever face the font falls back to, it must have glyphs for the four characters of the
// requested face name.
TEST(Fonts, AMissingFaceFallsBackToAnInstalledFaceThatHasChineseGlyphs) {
  TestWnd wnd(L"<Window><Font id=\"0\" name=\"微软雅黑\" size=\"14\" default=\"true\"/>"
              L"<Font id=\"1\" name=\"微软雅黑\" size=\"16\" bold=\"true\"/><Label name=\"l\"/></Window>");
  ASSERT_TRUE(wnd.Open());
  for (int id : {0, 1}) {
    TFontInfo* f = wnd.pm().GetFontInfo(id);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(14 + 2 * id, f->iSize);
    HDC dc = ::GetDC(NULL);
    HGDIOBJ old = ::SelectObject(dc, f->hFont);
    wchar_t face[LF_FACESIZE] = {};
    ::GetTextFaceW(dc, LF_FACESIZE, face);
    WORD glyphs[4] = {};
    // GGI_MARK_NONEXISTING_GLYPHS returns 0xFFFF for every character the selected font lacks.
    DWORD n = ::GetGlyphIndicesW(dc, L"微软雅黑", 4, glyphs, GGI_MARK_NONEXISTING_GLYPHS);
    ::SelectObject(dc, old);
    ::ReleaseDC(NULL, dc);
    EXPECT_EQ(4u, n);
    for (WORD g : glyphs) EXPECT_NE(0xFFFF, g) << "no Chinese glyph in " << testing::PrintToString(std::wstring(face));
  }
  // The bold attribute must reach the created font as FW_BOLD.
  EXPECT_EQ(FW_BOLD, [&] {
    LOGFONTW lf = {};
    ::GetObjectW(wnd.pm().GetFont(1), sizeof(lf), &lf);
    return static_cast<int>(lf.lfWeight);
  }());
  wnd.Destroy();
}

struct SliderCase {
  bool sendMove;
  int moveNotes;  // "movevaluechanged" while dragging from 20 to 60 and 80
};

class SliderDrag : public ::testing::TestWithParam<SliderCase> {};

// A 116-pixel slider with a 16-pixel thumb moves the thumb's middle from x = 8 to x = 108, so x =
// 28 gives 20, x = 68 gives 60 and x = 88 gives 80.
TEST_P(SliderDrag, ReportsTheValueOnReleaseAndWhileDraggingWhenAsked) {
  std::wstring markup = L"<Window size=\"116,16\"><HorizontalLayout><Slider name=\"s\" min=\"0\" max=\"100\" "
                        L"thumbsize=\"16,16\" sendmove=\"";
  markup += GetParam().sendMove ? L"true" : L"false";
  markup += L"\"/></HorizontalLayout></Window>";
  TestWnd wnd(markup.c_str());
  ASSERT_TRUE(wnd.Open());
  auto* slider = static_cast<CSliderUI*>(wnd.Find(L"s"));
  // The thumb's middle moves over 100 pixels, from x = 8 to x = 108.
  ::SendMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(28, 8));
  EXPECT_EQ(20, slider->GetValue());
  ::SendMessageW(wnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(68, 8));
  slider->SetValue(5);  // a program update during the drag is ignored
  ::SendMessageW(wnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(88, 8));
  EXPECT_EQ(80, slider->GetValue());
  ::SendMessageW(wnd, WM_LBUTTONUP, 0, MAKELPARAM(88, 8));
  // With sendmove, one note comes for each value reached while the button is held (20, 60 and 80);
  // without it there are none. Only the release reports valuechanged, exactly once.
  EXPECT_EQ(GetParam().moveNotes, wnd.Count(L"movevaluechanged"));
  ASSERT_EQ(1, wnd.Count(L"valuechanged"));
  EXPECT_EQ(80, slider->GetValue());
  slider->SetValue(30);  // after the drag the program sets it again
  EXPECT_EQ(30, slider->GetValue());
  wnd.Destroy();
}

// The two modes are sendmove off (no move notes) and on (three).
INSTANTIATE_TEST_SUITE_P(Modes, SliderDrag, ::testing::Values(SliderCase{false, 0}, SliderCase{true, 3}));

TEST(List, LinesAreCappedAndTheBodyScrolls) {
  ASSERT_TRUE(kittest::UseSkin(137));
  TestWnd wnd(L"update.xml");
  ASSERT_TRUE(wnd.Open());
  auto* list = static_cast<CListUI*>(wnd.Find(L"listview"));
  list->GetHeader()->SetVisible(false);
  for (int i = 0; i < 6; ++i) {
    // Each line is capped at 25 pixels and ignores the mouse. Six lines can reach 150 pixels, more
    // than the 80 the list shows, so the body must scroll.
    auto* line = new CListLabelElementUI();
    line->SetText((L"第 " + std::to_wstring(i + 1) + L" 行").c_str());
    line->SetMouseEnabled(false);
    line->SetMaxHeight(25);
    list->Add(line);
  }
  EXPECT_EQ(6, list->GetCount());
  ::InvalidateRect(wnd, NULL, FALSE);
  wnd.ShowWindow(true, false);
  ::UpdateWindow(wnd);
  for (int i = 0; i < 6; ++i) EXPECT_LE(list->GetItemAt(i)->GetHeight(), 25);
  EXPECT_EQ(list->GetItemAt(0)->GetPos().bottom, list->GetItemAt(1)->GetPos().top);
  ASSERT_GT(list->GetScrollRange().cy, 0) << "six lines of up to 25 pixels exceed 80";
  int before = list->GetItemAt(0)->GetPos().top;
  RECT rc = list->GetPos();
  POINT pt = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
  ::ClientToScreen(wnd, &pt);
  ::SendMessageW(wnd, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(pt.x, pt.y));
  EXPECT_GT(list->GetScrollPos().cy, 0);
  EXPECT_LT(list->GetItemAt(0)->GetPos().top, before);
  wnd.Destroy();
}

TEST(TabLayout, SelectingAPageShowsOnlyItAndTellsTheWindow) {
  ASSERT_TRUE(kittest::UseSkin(137));
  TestWnd wnd(L"update.xml");
  ASSERT_TRUE(wnd.Open());
  auto* tab = static_cast<CTabLayoutUI*>(wnd.Find(L"wizardTab"));
  EXPECT_EQ(0, tab->GetCurSel());
  EXPECT_TRUE(wnd.Find(L"btn_update")->IsVisible());
  EXPECT_FALSE(wnd.Find(L"btn_update1")->IsVisible());
  ASSERT_TRUE(tab->SelectItem(1));
  EXPECT_FALSE(wnd.Find(L"btn_update")->IsVisible());
  EXPECT_TRUE(wnd.Find(L"btn_update1")->IsVisible());
  EXPECT_EQ(1, wnd.Count(L"tabselect"));
  // Index 2 is past the last page, so selection fails.
  EXPECT_FALSE(tab->SelectItem(2));
  wnd.Destroy();
}

// The test draws frames 0, 3 and the last one into a zeroed, top-down 32-bit bitmap and reads two
// pixels.
TEST(GifAnim, LaterFramesAreWholePicturesNotJustTheirChanges) {
  // The animation files store later frames as changed areas only; each drawn
  // frame must still show the unchanged logo.
  ASSERT_TRUE(kittest::UseSkin(137));
  CGifImage gif;
  ASSERT_TRUE(gif.Load(L"first_loading.gif"));
  SIZE size = gif.GetSize();
  ASSERT_EQ(80, size.cx);
  ASSERT_EQ(469, size.cy);
  BITMAPINFO bmi = {};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = size.cx;
  bmi.bmiHeader.biHeight = -size.cy;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = ::CreateCompatibleDC(NULL);
  HBITMAP bmp = ::CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, NULL, 0);
  HGDIOBJ old = ::SelectObject(dc, bmp);
  for (UINT frame : {0u, 3u, gif.GetFrameCount() - 1}) {
    memset(bits, 0, static_cast<size_t>(size.cx) * size.cy * 4);
    ASSERT_TRUE(gif.Draw(dc, RECT{0, 0, size.cx, size.cy}, frame));
    const DWORD* px = static_cast<const DWORD*>(bits);
    // The low byte of a DIB pixel is blue and the third byte is red. The logo pixel must be mostly
    // blue, while the pixel far above it must be white.
    DWORD logo = px[180 * size.cx + 20] & 0xFFFFFF;      // the blue square of the logo
    DWORD background = px[20 * size.cx + 40] & 0xFFFFFF;  // far above it
    EXPECT_EQ(0xFFFFFFu, background) << "frame " << frame;
    EXPECT_LT(logo & 0xFF0000, 0x800000u) << "frame " << frame << " lost the logo";  // little red: blue
    EXPECT_GT(logo & 0xFF, 0x80u) << "frame " << frame;
  }
  ::SelectObject(dc, old);
  ::DeleteObject(bmp);
  ::DeleteDC(dc);
}

TEST(GifAnim, DecodesTheFramesAndPlaysThem) {
  ASSERT_TRUE(kittest::UseSkin(137));
  TestWnd wnd(L"MainFrame.xml");
  ASSERT_TRUE(wnd.Open(WS_POPUP));
  auto* gif = static_cast<CGifAnimUI*>(wnd.Find(L"loadgif"));
  // Made but not shown: nothing decoded yet, so the window shows sooner.
  EXPECT_EQ(0u, gif->GetFrameCount());
  EXPECT_FALSE(gif->IsPlaying());
  // Its first paint decodes it and starts the animation it was asked for.
  ::ShowWindow(wnd.GetHWND(), SW_SHOWNOACTIVATE);
  ::UpdateWindow(wnd.GetHWND());
  // The first paint decodes the frames and starts playback; PumpUntil then waits for the animation
  // to move on to another frame.
  ASSERT_GT(gif->GetFrameCount(), 1u);
  EXPECT_TRUE(gif->IsPlaying());
  UINT first = gif->GetCurrentFrame();
  EXPECT_TRUE(kittest::PumpUntil([&] { return gif->GetCurrentFrame() != first; }));
  // A new picture replaces the old one and plays from its first frame.
  gif->SetBkImage(L"second_loading.gif");
  EXPECT_EQ(0u, gif->GetCurrentFrame());
  EXPECT_GT(gif->GetFrameCount(), 1u);
  // Hiding the control stops playback.
  gif->SetVisible(false);
  EXPECT_FALSE(gif->IsPlaying());
  wnd.Destroy();
}

}  // namespace
