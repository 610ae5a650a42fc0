// The viewer window under a real display: the exports, entries, zoom, pan,
// arrows, menu, downloads, save, rotate, paste, drop and close.
#include "support/loopback_http.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "file_ops.h"
#include "frame_wnd.h"
#include "media_types.h"
#include "messages.h"
#include "test_support.h"
#include "util.h"
#include "viewer_library.h"
#include "window_driver.h"

namespace pictra {
namespace {

using testing_support::LoopbackHttp;

// The colour is the only input that matters; the coordinates are ignored so that a lambda binding
// one colour fits MakePicture's pixel function.
Gdiplus::ARGB Solid(Gdiplus::ARGB colour, int, int) { return colour; }

class ViewerWindowTest : public ::testing::Test {
 protected:
  // The viewer is initialized once per process, so window, files and COM are set up for the whole
  // suite rather than per test.
  static void SetUpTestSuite() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // The folder lives on the heap so that TearDownTestSuite can delete it, and with it the shared
    // files, at a chosen time instead of at static destruction.
    folder_ = new test::TempFolder();
    const Gdiplus::ARGB colours[] = {0xFFE05050, 0xFF50B050, 0xFF5050E0, 0xFFE0C040, 0xFF40C0C0};
    for (int i = 0; i < 5; ++i) {
      Gdiplus::ARGB c = colours[i];
      small_[i] = folder_->Write(L"small" + std::to_wstring(i + 1) + L".png",
                                 test::MakePicture(300, 200, L"image/png", [c](int x, int y) { return Solid(c, x, y); }));
    }
    // A gradient JPEG far larger than the 720×520 window, used wherever fitting, growing or
    // panning is tested.
    big_ = folder_->Write(L"big.jpg", test::MakePicture(3000, 2000, L"image/jpeg"));
    big2_ = folder_->Write(L"big2.jpg", test::MakePicture(3000, 2000, L"image/jpeg"));
    // Red top-left corner, so that rotations can be told apart.
    corner_ = folder_->Write(L"corner.png", test::MakePicture(300, 200, L"image/png", [](int x, int y) {
      return x < 30 && y < 30 ? 0xFFFF0000u : 0xFF808080u;
    }));
    ASSERT_EQ(InitViewer(L"test", 1), 0);
    ASSERT_NE(Window(), nullptr);
  }

  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }

  void SetUp() override {
    // Every test starts from the same parameters and from a 720×520 window at (100, 100); many
    // expected coordinates below depend on that geometry.
    InitParam(kParamShowMode, 0);
    InitParam(kParamDragAndPaste, 0);
    InitParam(kParamCloseCallback, 0);
    OnViewer([](CFrameWnd& w) {
      if (w.is_full_window()) w.LeaveFullWindow();
      MoveWindow(w.GetHWND(), 100, 100, 720, 520, TRUE);
    });
  }

  // Shows a file list and waits until its start entry has been loaded.
  void ShowList(const std::wstring& list, int index) {
    // Waiting for the load count to rise, rather than for a given path, also works when the same
    // list is shown twice in a row.
    const int before = Query([](CFrameWnd& w) { return w.entries_loaded(); });
    ASSERT_EQ(ShowViewer(list.c_str(), index), 0);
    ASSERT_TRUE(WaitFor([before](CFrameWnd& w) { return w.entries_loaded() > before; }));
  }

  static std::wstring Join(const std::vector<std::wstring>& entries) {
    std::wstring list;
    // A double quote separates entries, as ParseFileList expects; none comes before the first
    // entry.
    for (const std::wstring& e : entries) list += (list.empty() ? L"" : L"\"") + e;
    return list;
  }

  static test::TempFolder* folder_;
  static std::wstring small_[5];
  static std::wstring big_, big2_, corner_;
};

test::TempFolder* ViewerWindowTest::folder_ = nullptr;
std::wstring ViewerWindowTest::small_[5];
std::wstring ViewerWindowTest::big_;
std::wstring ViewerWindowTest::big2_;
std::wstring ViewerWindowTest::corner_;

TEST(ViewerExports, CallsBeforeInitViewerAreRefused) {
  // Runs first in its own process state: no viewer thread yet.
  if (Window()) GTEST_SKIP() << "the viewer already runs in this process";
  EXPECT_EQ(InitParam(kParamTitle, reinterpret_cast<intptr_t>(L"x")), -1);
  EXPECT_EQ(ShowViewer(L"a.jpg", 0), -1);
}

TEST(ViewerFileList, EntriesAndTypeMarkers) {
  struct Case {
    const wchar_t* list;
    std::vector<std::wstring> entries;
  } cases[] = {
      {L"a.jpg\"b.mp4,5\"c", {L"a.jpg", L"b.mp4", L"c"}},
      {L"http://h/img?id=7,1", {L"http://h/img?id=7&vorbexinnerflag=.jpg"}},
      {L"http://h/img?id=7", {L"http://h/img?id=7"}},
      {L"HTTPS://h/x,9,extra", {L"HTTPS://h/x&vorbexinnerflag=.general_picture"}},
      {L"http://h/x,77", {L"http://h/x&vorbexinnerflag=."}},
      {L"", {L""}},
      {L"a.png\"\"b.png", {L"a.png", L"", L"b.png"}},
  };
  // A ",N" suffix is dropped from local entries; on http(s) entries 1 becomes a .jpg marker, 9 a
  // .general_picture marker and 77 a bare "." marker, text after a second comma is ignored, and an
  // entry without a number stays unchanged.
  for (const Case& c : cases) EXPECT_EQ(ParseFileList(c.list), c.entries) << c.list;
  EXPECT_EQ(StripTypeMarker(L"http://h/x&vorbexinnerflag=.jpg"), L"http://h/x");
  // Only URL entries have the marker removed; a local path that happens to contain it is returned
  // as it stands.
  EXPECT_EQ(StripTypeMarker(L"C:\\a&vorbexinnerflag=.jpg"), L"C:\\a&vorbexinnerflag=.jpg");
}

TEST_F(ViewerWindowTest, StartIndexIsClampedToTheList) {
  const std::wstring list = Join({small_[0], small_[1], small_[2]});
  struct Case {
    int index;
    size_t shown;
  } cases[] = {{5, 2}, {-1, 2}, {1, 1}, {0, 0}};
  for (const Case& c : cases) {
    ShowList(list, c.index);
    EXPECT_EQ(Query([](CFrameWnd& w) { return w.current_index(); }), c.shown) << c.index;
    EXPECT_EQ(Query([](CFrameWnd& w) { return w.current_path(); }), small_[c.shown]) << c.index;
    EXPECT_EQ(ShownFile(), small_[c.shown]);
  }
  EXPECT_TRUE(IsWindowVisible(Window()));
}

TEST_F(ViewerWindowTest, TooltipStringsNeedFourteenParts) {
  ShowList(small_[0], 0);
  const std::wstring thirteen = L"0;1;2;3;4;5;6;7;8;9;10;11;12";
  InitParam(kParamTooltips, reinterpret_cast<intptr_t>(thirteen.c_str()));
  // Thirteen parts are too few, so the built-in text stays in place.
  EXPECT_EQ(ControlTooltip(L"unmute"), L"取消静音");
  EXPECT_EQ(ControlText(L"menu_unmute"), L"取消静音");

  // Fifteen parts are accepted: the fourth is the unmute text, the fourteenth is quolla's, and the
  // fifteenth is ignored.
  const std::wstring fifteen = L"全;退;静;Unmute me;播;暂;缩;放;原;转;存;顶;消;Q;extra";
  InitParam(kParamTooltips, reinterpret_cast<intptr_t>(fifteen.c_str()));
  EXPECT_EQ(ControlTooltip(L"unmute"), L"Unmute me");
  EXPECT_EQ(ControlText(L"menu_unmute"), L"Unmute me");
  EXPECT_EQ(ControlTooltip(L"quolla"), L"Q");
  EXPECT_EQ(ControlText(L"menu_save"), L"存");
  auto menus = Query([](CFrameWnd& w) { return w.menu_texts(); });
  EXPECT_EQ(menus.size(), 9u);
  EXPECT_EQ(menus[L"menu_fullscreen"], L"全");
}

TEST_F(ViewerWindowTest, TitleReplacesTheCaptionUnlessEmpty) {
  const std::wstring title = L"会话图片";
  InitParam(kParamTitle, reinterpret_cast<intptr_t>(title.c_str()));
  // An empty title leaves the previous caption in place instead of clearing it.
  InitParam(kParamTitle, reinterpret_cast<intptr_t>(L""));
  wchar_t caption[64] = {};
  GetWindowTextW(Window(), caption, 64);
  EXPECT_EQ(std::wstring(caption), title);
}

TEST_F(ViewerWindowTest, ZoomLabelsShowTheSnappedZoom) {
  ShowList(small_[0], 0);
  EXPECT_EQ(ControlText(L"lblScale"), L"100%");
  EXPECT_FALSE(Query([](CFrameWnd& w) { return w.paint_manager().FindControl(L"origin")->IsEnabled(); }));
  OnViewer([](CFrameWnd& w) { w.ZoomStep(false); });
  EXPECT_EQ(ControlText(L"lblScale"), L"83%");
  EXPECT_EQ(ControlText(L"scaleshow"), L"83%");
  EXPECT_TRUE(Query([](CFrameWnd& w) { return w.paint_manager().FindControl(L"origin")->IsEnabled(); }));
  OnViewer([](CFrameWnd& w) { w.ZoomStep(true); });  // 83 → 99, shown as 100
  EXPECT_EQ(Zoom(), 100);
  EXPECT_EQ(ControlText(L"lblScale"), L"100%");
  // Twenty steps in run past the top, and the zoom stops at 1600 %.
  for (int i = 0; i < 20; ++i) OnViewer([](CFrameWnd& w) { w.ZoomStep(true); });
  EXPECT_EQ(ControlText(L"lblScale"), L"1600%");
  OnViewer([](CFrameWnd& w) { w.ZoomToActualSize(); });
  EXPECT_EQ(ControlText(L"lblScale"), L"100%");
}

TEST_F(ViewerWindowTest, SteppingToALargePictureFitsItWithoutGrowing) {
  InitParam(kParamShowMode, 1);
  ShowList(Join({small_[0], big_}), 0);
  OnViewer([](CFrameWnd& w) { w.StepEntry(true); });
  EXPECT_EQ(ShownFile(), big_);
  EXPECT_EQ(Zoom(), 24);  // min(100, 100 × 520 ÷ 2000 = 26, 100 × 720 ÷ 3000 = 24)
  RECT r = WindowRect();
  EXPECT_EQ(r.right - r.left, 720);
  EXPECT_EQ(r.bottom - r.top, 520);
  RECT pic = ControlRect(L"piclayer");
  // At 24 % the picture layer is 3000 × 0.24 = 720 wide and 2000 × 0.24 = 480 high.
  EXPECT_EQ(pic.right - pic.left, 720);
  EXPECT_EQ(pic.bottom - pic.top, 480);
}

TEST_F(ViewerWindowTest, OnlyTheFirstEntryGrowsTheWindow) {
  InitParam(kParamShowMode, 1);
  ShowList(Join({big_, big2_}), 0);
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // The usable screen is the smaller of the full-screen client metrics and the work area; the
  // grown window is capped by it and centred horizontally.
  const int screen_w = std::min<int>(GetSystemMetrics(SM_CXFULLSCREEN), work.right - work.left);
  const int screen_h =
      std::min<int>(GetSystemMetrics(SM_CYFULLSCREEN) + GetSystemMetrics(SM_CYCAPTION), work.bottom - work.top);
  RECT grown = WindowRect();
  EXPECT_EQ(grown.right - grown.left, std::min(3000, screen_w));
  EXPECT_EQ(grown.bottom - grown.top, std::min(2000, screen_h));
  EXPECT_EQ(grown.left, (screen_w - (grown.right - grown.left)) / 2);
  // The fit uses the grown size.
  EXPECT_EQ(Zoom(), std::min<int>({100, 100 * (grown.bottom - grown.top) / 2000, 100 * (grown.right - grown.left) / 3000}));

  // The window is shrunk back before stepping, so a second growth would show as a size other than
  // 720×520.
  OnViewer([](CFrameWnd& w) { ::MoveWindow(w.GetHWND(), 100, 100, 720, 520, TRUE); });
  OnViewer([](CFrameWnd& w) { w.StepEntry(true); });
  EXPECT_EQ(ShownFile(), big2_);
  RECT stepped = WindowRect();
  EXPECT_EQ(stepped.right - stepped.left, 720);
  EXPECT_EQ(stepped.bottom - stepped.top, 520);
}

TEST_F(ViewerWindowTest, AnUnreadableFirstEntryLeavesTheWindowAsItWas) {
  // Its header makes the window grow while it decodes; the decode fails.
  ShowList(folder_->Write(L"broken.png", test::BrokenPng(3000, 2000)), 0);
  RECT r = WindowRect();
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 100);
  EXPECT_EQ(r.right - r.left, 720);
  EXPECT_EQ(r.bottom - r.top, 520);
}

TEST_F(ViewerWindowTest, PanningNeverOpensAGap) {
  ShowList(Join({small_[0], big_}), 0);
  OnViewer([](CFrameWnd& w) { w.StepEntry(true); });  // 3000×2000 at 100 % in 720×520
  RECT before = ControlRect(L"piclayer");
  ASSERT_EQ(before.right - before.left, 3000);

  // false means the viewer handled the press itself; a press away from the picture returns true
  // and drags the window.
  EXPECT_FALSE(Mouse(WM_LBUTTONDOWN, 360, 260, MK_LBUTTON));  // pans the picture, not the window
  // The extreme moves try to pull an edge into view; the last one, from the press at (360, 260) to
  // (300, 200), moves the picture by -60, -60.
  const POINT moves[] = {{460, 300}, {3000, 260}, {3000, 3000}, {-3000, 260}, {-3000, -3000}, {300, 200}};
  RECT last = before;
  for (const POINT& p : moves) {
    Sleep(60);  // moves closer together than 40 ms are dropped
    Mouse(WM_MOUSEMOVE, p.x, p.y, MK_LBUTTON);
    RECT r = ControlRect(L"piclayer");
    // Clamping keeps the 3000-wide layer covering the whole 720×520 view, whatever the pointer
    // offset.
    EXPECT_LE(r.left, 0) << p.x << "," << p.y;
    EXPECT_LE(r.top, 0) << p.x << "," << p.y;
    EXPECT_GE(r.right, 720) << p.x << "," << p.y;
    EXPECT_GE(r.bottom, 520) << p.x << "," << p.y;
    EXPECT_EQ(r.right - r.left, 3000);
    last = r;
  }
  Mouse(WM_LBUTTONUP, 300, 200);
  EXPECT_EQ(last.left, before.left - 60);  // measured from the press
  EXPECT_EQ(last.top, before.top - 60);
  EXPECT_FALSE(Query([](CFrameWnd& w) { return w.current_picture()->IsDragging(); }));

  // Moves faster than every 40 ms are dropped.
  Mouse(WM_LBUTTONDOWN, 360, 260, MK_LBUTTON);
  Sleep(60);
  Mouse(WM_MOUSEMOVE, 380, 260, MK_LBUTTON);
  RECT first = ControlRect(L"piclayer");
  // This move follows the previous one without any sleep, so it comes within 40 ms and the layer
  // stays where it was.
  Mouse(WM_MOUSEMOVE, 420, 260, MK_LBUTTON);
  EXPECT_EQ(ControlRect(L"piclayer").left, first.left);
  Mouse(WM_LBUTTONUP, 420, 260);
}

TEST_F(ViewerWindowTest, ArrowsWrapAroundAndShowTheIndex) {
  ShowList(Join({small_[0], small_[1], small_[2], small_[3], small_[4]}), 4);
  EXPECT_EQ(ControlTooltip(L"nextpic"), L"5/5");
  // Stepping forward from the last of five wraps to index 0; the tooltips show the position
  // counted from 1.
  OnViewer([](CFrameWnd& w) { w.StepEntry(true); });
  EXPECT_EQ(ShownFile(), small_[0]);
  EXPECT_EQ(ControlTooltip(L"nextpic"), L"1/5");
  EXPECT_EQ(ControlTooltip(L"prepic"), L"1/5");
  OnViewer([](CFrameWnd& w) { w.StepEntry(false); });
  EXPECT_EQ(ShownFile(), small_[4]);
  EXPECT_EQ(ControlTooltip(L"prepic"), L"5/5");

  // A real click: the pointer near the right edge shows the arrows.
  Mouse(WM_MOUSEMOVE, 690, 260);
  ASSERT_TRUE(ControlVisible(L"nextpic"));
  RECT next = ControlRect(L"nextpic");
  // The next arrow sits 76 pixels in from the right edge and is centred vertically: with a height
  // of 56, its top is (520 - 56) / 2 = 232.
  EXPECT_EQ(next.left, 720 - 76);
  EXPECT_EQ(next.top, (520 - 56) / 2);
  const int x = (next.left + next.right) / 2, y = (next.top + next.bottom) / 2;
  Mouse(WM_MOUSEMOVE, x, y);
  Mouse(WM_LBUTTONDOWN, x, y, MK_LBUTTON);
  Mouse(WM_LBUTTONUP, x, y);
  // The earlier step back left index 4 shown, so the click wraps around to 0.
  EXPECT_TRUE(WaitFor([](CFrameWnd& w) { return w.current_index() == 0; }));
  Mouse(WM_MOUSEMOVE, 360, 260);
  EXPECT_FALSE(ControlVisible(L"nextpic"));
}

TEST_F(ViewerWindowTest, ContextMenuOpensLeftAndAboveNearTheCorner) {
  ShowList(small_[0], 0);
  struct Case {
    POINT at;
    POINT menu;
  } cases[] = {{{700, 500}, {550, 342}}, {{100, 100}, {105, 105}}, {{500, 200}, {505, 205}}, {{600, 200}, {450, 205}}};
  for (const Case& c : cases) {
    Mouse(WM_RBUTTONUP, c.at.x, c.at.y);
    ASSERT_TRUE(ControlVisible(L"menubk"));
    RECT menu = ControlRect(L"menubk");
    EXPECT_EQ(menu.left, c.menu.x) << c.at.x;
    EXPECT_EQ(menu.top, c.menu.y) << c.at.x;
    EXPECT_EQ(menu.right - menu.left, 140);
    EXPECT_EQ(menu.bottom - menu.top, 148);
    EXPECT_TRUE(ControlVisible(L"menu_rotate"));
    EXPECT_FALSE(ControlVisible(L"menu_play"));
    EXPECT_FALSE(ControlVisible(L"menu_quolla"));
    // A press elsewhere closes it (and, away from the controls, drags the window).
    EXPECT_TRUE(Mouse(WM_LBUTTONDOWN, 5, 5, MK_LBUTTON));
    Mouse(WM_LBUTTONUP, 5, 5);
    EXPECT_FALSE(ControlVisible(L"menubk"));
  }
}

TEST_F(ViewerWindowTest, FullWindowModeCoversTheScreenAndReturns) {
  ShowList(small_[0], 0);
  RECT before = WindowRect();
  OnViewer([](CFrameWnd& w) { w.EnterFullWindow(); });
  RECT full = WindowRect();
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_EQ(full.left, 0);
  EXPECT_EQ(full.top, 0);
  EXPECT_EQ(full.right, std::min<int>(GetSystemMetrics(SM_CXFULLSCREEN), work.right));
  EXPECT_EQ(full.bottom, std::min<int>(GetSystemMetrics(SM_CYFULLSCREEN) + GetSystemMetrics(SM_CYCAPTION), work.bottom));
  EXPECT_TRUE(ControlVisible(L"restore"));
  EXPECT_FALSE(ControlVisible(L"fullscreen"));
  RECT pic = ControlRect(L"piclayer");
  // A 300-wide picture at 100 % stays centred in the enlarged client area.
  EXPECT_EQ(pic.left, (full.right - 300) / 2);  // still centred
  OnViewer([](CFrameWnd& w) { w.LeaveFullWindow(); });
  RECT after = WindowRect();
  EXPECT_TRUE(EqualRect(&before, &after));
  EXPECT_TRUE(ControlVisible(L"fullscreen"));
  EXPECT_FALSE(ControlVisible(L"restore"));
}

int g_closed = 0;
// Only reason 0 is counted, so other close reasons would not change g_closed.
void WINAPI CountClose(int reason) {
  if (reason == 0) ++g_closed;
}

TEST_F(ViewerWindowTest, CloseHidesAndCallsTheCallbackOnce) {
  g_closed = 0;
  InitParam(kParamCloseCallback, reinterpret_cast<intptr_t>(&CountClose));
  ShowList(small_[0], 0);
  PostMessageW(Window(), WM_CLOSE, 0, 0);
  ASSERT_TRUE(WaitFor([](CFrameWnd& w) { return !IsWindowVisible(w.GetHWND()); }));
  EXPECT_EQ(g_closed, 1);
  // Closing hides the window but keeps it, so the same window can be shown again and the callback
  // fires once per close.
  EXPECT_TRUE(IsWindow(Window()));
  ShowList(small_[1], 0);
  EXPECT_TRUE(IsWindowVisible(Window()));
  EXPECT_EQ(ShownFile(), small_[1]);
  PostMessageW(Window(), WM_CLOSE, 0, 0);
  ASSERT_TRUE(WaitFor([](CFrameWnd& w) { return !IsWindowVisible(w.GetHWND()); }));
  EXPECT_EQ(g_closed, 2);
}

TEST_F(ViewerWindowTest, AVideoThatCannotOpenLeavesAnEmptyArea) {
  const std::wstring video = folder_->Write(L"clip.mp4", "not really a video");
  ShowList(Join({video, small_[0]}), 0);
  EXPECT_TRUE(Query([](CFrameWnd& w) { return w.is_video(); }));
  EXPECT_EQ(ControlText(L"lblTime"), L"00:00:00/00:00:00");
  EXPECT_FALSE(Query([](CFrameWnd& w) { return w.current_picture()->HasPicture(); }));
  EXPECT_FALSE(Query([](CFrameWnd& w) { return w.paint_manager().FindControl(L"rotate")->IsEnabled(); }));
  Mouse(WM_MOUSEMOVE, 360, 300);
  EXPECT_TRUE(ControlVisible(L"videocontrolbar"));
  EXPECT_FALSE(ControlVisible(L"piccontrolbar"));
  // Play opens the entry again, which still plays nothing; the buttons turn
  // to "pause" as for any play.
  OnViewer([](CFrameWnd& w) { w.paint_manager().SendNotify(w.paint_manager().FindControl(L"play"), DUI_MSGTYPE_CLICK); });
  EXPECT_TRUE(ControlVisible(L"pause"));
  EXPECT_FALSE(ControlVisible(L"play"));
  EXPECT_EQ(Query([](CFrameWnd& w) { return w.player(); }), nullptr);
  EXPECT_EQ(ControlText(L"lblTime"), L"00:00:00/00:00:00");
  OnViewer([](CFrameWnd& w) { w.StepEntry(true); });
  EXPECT_FALSE(Query([](CFrameWnd& w) { return w.is_video(); }));
  Mouse(WM_MOUSEMOVE, 10, 10);
  Mouse(WM_MOUSEMOVE, 360, 300);
  EXPECT_TRUE(ControlVisible(L"piccontrolbar"));
}

TEST_F(ViewerWindowTest, SaveProposesTheNameAndCopiesTheFile) {
  // The save hook is assigned a lambda without captures, so the values it reports and returns have
  // to be static.
  static std::wstring proposed, extension;
  const std::wstring target = *folder_ / L"saved copy.png";
  static std::wstring answer;
  answer = target;
  InitParam(kParamSaveName, reinterpret_cast<intptr_t>(L"QA"));
  ShowList(small_[2], 0);
  OnViewer([](CFrameWnd& w) {
    w.ask_save_path = [](HWND, const std::wstring& name, const std::wstring& ext) {
      proposed = name;
      extension = ext;
      return answer;
    };
    w.SaveCurrent();
    // The normal dialog is put back so that later tests do not reuse this hook.
    w.ask_save_path = &AskSavePath;
  });
  // Only the shape of the name is checked: the prefix, 14 characters between the prefix and the
  // extension, and the extension; the exact middle is not known in advance.
  ASSERT_EQ(proposed.size(), std::wstring(L"QA20211011093123.png").size());
  EXPECT_EQ(proposed.substr(0, 2), L"QA");
  EXPECT_EQ(proposed.substr(proposed.size() - 4), L".png");
  EXPECT_EQ(extension, L"png");
  EXPECT_EQ(test::ReadFileBytes(target), test::ReadFileBytes(small_[2]));
}

TEST_F(ViewerWindowTest, SavingAWebVideoOpensTheBrowserWithoutTheMarker) {
  test::FakeBrowserRegistration browser;
  // Nothing listens on port 1, so saving falls back to handing the URL to the browser; the ",5"
  // suffix is not in the URL it receives.
  ShowList(L"http://127.0.0.1:1/clip?id=3,5", 0);
  OnViewer([](CFrameWnd& w) { w.SaveCurrent(); });
  ASSERT_TRUE(test::PumpUntil([] { return FileExists(test::FakeBrowserRegistration::ArgsFile()); }));
  // The pause lets the browser program finish writing before the file is read.
  Sleep(200);
  EXPECT_EQ(test::ReadFileBytes(test::FakeBrowserRegistration::ArgsFile()), "http://127.0.0.1:1/clip?id=3\n");
}

TEST_F(ViewerWindowTest, RotatingFourTimesReturnsToTheOriginal) {
  ShowList(corner_, 0);
  const std::wstring folder = RotationFolder();
  ASSERT_FALSE(folder.empty());
  struct Step {
    std::wstring file;
    SIZE size;
    // Each rotation turns clockwise: the 300×200 picture becomes 200×300, and the red top-left
    // corner ends up top right at (190, 10).
    POINT red;  // where the red corner went
  } steps[] = {
      {folder + L"\\Rotate1.png", {200, 300}, {190, 10}},
      {folder + L"\\Rotate2.png", {300, 200}, {290, 190}},
      {folder + L"\\Rotate3.png", {200, 300}, {10, 290}},
      {corner_, {300, 200}, {10, 10}},
  };
  for (const Step& s : steps) {
    OnViewer([](CFrameWnd& w) { w.RotateCurrent(); });
    EXPECT_EQ(ShownFile(), s.file);
    SIZE size = test::PictureSize(s.file);
    EXPECT_EQ(size.cx, s.size.cx);
    EXPECT_EQ(size.cy, s.size.cy);
    EXPECT_EQ(test::PicturePixel(s.file, s.red.x, s.red.y), 0xFFFF0000u) << s.red.x << "," << s.red.y;
    // The entry itself stays the unrotated picture.
    EXPECT_EQ(Query([](CFrameWnd& w) { return w.current_path(); }), corner_);
  }
  // After four turns the rotation count is back to 0 and the original file is shown again.
  EXPECT_EQ(Query([](CFrameWnd& w) { return w.rotation(); }), 0);
}

// A WM_DROPFILES handle naming one file, as the shell makes it.
HDROP MakeDrop(const std::wstring& file) {
  // Two extra characters leave room for the two nulls that end a DROPFILES list; GMEM_ZEROINIT
  // supplies them, since memcpy copies the path without its terminator.
  const size_t bytes = sizeof(DROPFILES) + (file.size() + 2) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  // pFiles gives the offset of the first name, directly after the header.
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  memcpy(reinterpret_cast<BYTE*>(drop) + sizeof(DROPFILES), file.c_str(), file.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

TEST_F(ViewerWindowTest, DropInsertsAtTheCurrentIndex) {
  const std::vector<std::wstring> five = {small_[0], small_[1], small_[2], small_[3], small_[4]};
  ShowList(Join(five), 2);
  PostMessageW(Window(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(corner_)), 0);
  // The drop is posted, so the test waits for the list to reach six entries before it reads it.
  ASSERT_TRUE(WaitFor([](CFrameWnd& w) { return w.media().size() == 6; }));
  auto media = Query([](CFrameWnd& w) { return w.media(); });
  EXPECT_EQ(media[2], corner_);
  // The dropped file takes the current index 2, and the entry that was there moves up to 3.
  EXPECT_EQ(media[3], small_[2]);
  EXPECT_EQ(Query([](CFrameWnd& w) { return w.current_index(); }), 2u);
  EXPECT_EQ(ShownFile(), corner_);
  EXPECT_EQ(ControlTooltip(L"nextpic"), L"3/6");

  // A file already in the list is selected, whatever the case of its letters.
  std::wstring upper = small_[4];
  CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
  PostMessageW(Window(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(upper)), 0);
  // small_[4] moved to index 5 after the insert; matching ignores case, so no seventh entry is
  // added.
  ASSERT_TRUE(WaitFor([](CFrameWnd& w) { return w.current_index() == 5; }));
  EXPECT_EQ(Query([](CFrameWnd& w) { return w.media().size(); }), 6u);

  // A text file changes nothing.
  SendMessageW(Window(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(folder_->Write(L"notes.txt", "x"))), 0);
  // SendMessage has already processed the drop; this round trip only makes sure the viewer thread
  // is idle before the list is read.
  Query([](CFrameWnd&) { return true; });
  EXPECT_EQ(Query([](CFrameWnd& w) { return w.media().size(); }), 6u);
  EXPECT_EQ(Query([](CFrameWnd& w) { return w.current_index(); }), 5u);
}

HBITMAP Screenshot() {
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 64, 48);
  HGDIOBJ old = SelectObject(memory, bitmap);
  for (int y = 0; y < 48; ++y) {
    // Every pixel gets its own colour, so the encoded file, and the hash of its bytes, differ from
    // any plain picture.
    for (int x = 0; x < 64; ++x) SetPixel(memory, x, y, RGB(x * 4, 200 - y * 3, 77));
  }
  // The bitmap is deselected before the DC is deleted, so it is free to be handed to the
  // clipboard.
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return bitmap;
}

// Ctrl+V as the keyboard would give it to the viewer thread.
void PressCtrlV() {
  OnViewer([](CFrameWnd& w) {
    // Keyboard state belongs to each thread, so Ctrl is set on the viewer thread, where the key
    // handler checks it, and cleared straight afterwards.
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    SendMessageW(w.GetHWND(), WM_KEYDOWN, 'V', 0x002F0001);
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
  });
}

TEST_F(ViewerWindowTest, PasteNeedsParameterFiveAndWritesOneFilePerScreenshot) {
  ShowList(Join({small_[0], small_[1]}), 1);
  // Another process may hold the clipboard open, so opening it is retried for up to about one
  // second.
  for (int i = 0; i < 50 && !OpenClipboard(nullptr); ++i) Sleep(20);
  EmptyClipboard();
  SetClipboardData(CF_BITMAP, Screenshot());
  CloseClipboard();

  PressCtrlV();
  // Without kParamDragAndPaste the paste is ignored and the list keeps its two entries.
  EXPECT_EQ(Query([](CFrameWnd& w) { return w.media().size(); }), 2u);

  InitParam(kParamDragAndPaste, 1);
  PressCtrlV();
  auto media = Query([](CFrameWnd& w) { return w.media(); });
  ASSERT_EQ(media.size(), 3u);
  const std::wstring pasted = media[1];
  const std::wstring profile = EnvironmentValue(L"USERPROFILE") + L"\\";
  EXPECT_EQ(pasted.substr(0, profile.size()), profile);
  EXPECT_EQ(pasted.substr(pasted.size() - 4), L".jpg");
  // The pasted file is named after the MD5 hex of its own bytes, so pasting the same picture again
  // yields the same path.
  EXPECT_EQ(pasted, profile + Utf8ToWide(Md5Hex(test::ReadFileBytes(pasted))) + L".jpg");
  EXPECT_EQ(ShownFile(), pasted);

  // After the step, index 2 is current; the second paste finds its path already listed and selects
  // index 1 instead of inserting.
  OnViewer([](CFrameWnd& w) { w.StepEntry(true); });
  PressCtrlV();  // the same screenshot again: selected, not added
  EXPECT_EQ(Query([](CFrameWnd& w) { return w.media().size(); }), 3u);
  EXPECT_EQ(Query([](CFrameWnd& w) { return w.current_index(); }), 1u);
  DeleteFileW(pasted.c_str());
}

class ViewerDownloadTest : public ViewerWindowTest {
 protected:
  // Each download test gets its own local HTTP server, which records the requests per path.
  LoopbackHttp server_;
};

TEST_F(ViewerDownloadTest, WebPictureIsFetchedOnce) {
  server_.Set("/pic?id=1", LoopbackHttp::Body(test::MakePicture(320, 240, L"image/jpeg"), "image/jpeg"));
  const std::wstring entry = server_.WideUrl("/pic?id=1") + L",1";
  ShowList(entry, 0);
  ASSERT_TRUE(WaitFor([](CFrameWnd& w) { return !w.is_waiting(); }));
  const std::wstring local = Query([](CFrameWnd& w) { return w.current_path(); });
  EXPECT_EQ(ExtensionOf(local), L"jpg");
  EXPECT_EQ(ShownFile(), local);
  EXPECT_EQ(test::PictureSize(local).cx, 320);

  // The second show finds the cached file, so the viewer is not waiting right after ShowList
  // returns.
  ShowList(entry, 0);  // shown again: straight from the cache
  EXPECT_FALSE(Query([](CFrameWnd& w) { return w.is_waiting(); }));
  EXPECT_EQ(ShownFile(), local);
  // The wait gives a late second request time to arrive before the count is checked.
  Sleep(500);
  EXPECT_EQ(server_.Requests("/pic?id=1"), 1);
}

TEST_F(ViewerDownloadTest, GeneralPictureGetsItsExtensionFromItsFirstBytes) {
  server_.Set("/blob", LoopbackHttp::Body(test::MakePicture(64, 64, L"image/png")));
  // Marker 9 gives no extension, so the downloaded file is named after what its first bytes show,
  // here PNG.
  ShowList(server_.WideUrl("/blob") + L",9", 0);
  ASSERT_TRUE(WaitFor([](CFrameWnd& w) { return !w.is_waiting(); }));
  const std::wstring local = Query([](CFrameWnd& w) { return w.current_path(); });
  EXPECT_EQ(ExtensionOf(local), L"png");
  EXPECT_EQ(Query([](CFrameWnd& w) { return w.current_extension(); }), L"png");
  EXPECT_EQ(ShownFile(), local);
}

TEST_F(ViewerDownloadTest, FailingServerShowsTheFailedPicture) {
  // The server has no body set for this path, so every request fails.
  const std::wstring entry = server_.WideUrl("/gone.png");
  ShowList(entry, 0);
  EXPECT_EQ(ShownFile(), test::ProgramFolder() + L"downloading.gif");
  // The wheel does nothing while the placeholder is shown.
  const int zoom = Zoom();
  SendMessageW(Window(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(400, 300));
  EXPECT_EQ(Zoom(), zoom);

  ASSERT_TRUE(WaitFor([](CFrameWnd& w) { return !w.is_waiting(); }));
  EXPECT_EQ(Query([](CFrameWnd& w) { return w.current_path(); }), test::ProgramFolder() + L"failed.png");
  EXPECT_EQ(ShownFile(), test::ProgramFolder() + L"failed.png");
  // Failed downloads are retried until four attempts are recorded, and the server sees each of
  // them.
  ASSERT_TRUE(WaitFor([&entry](CFrameWnd& w) { return w.download_cache().AttemptCount(entry) == 4; }));
  EXPECT_EQ(server_.Requests("/gone.png"), 4);
  // No file is left at the cache path after the attempts fail.
  EXPECT_FALSE(FileExists(Query([&entry](CFrameWnd& w) { return w.download_cache().CachePath(entry); })));
}

}  // namespace
}  // namespace pictra
