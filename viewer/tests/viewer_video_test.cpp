// Videos in the viewer window with the real player library and the player's
// test media (media\pattern.mp4 and .webm: 6 s, 320x240, red left half, blue
// right half): volume, slider, time label, end of the stream, resizing.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "ffplayer.h"
#include "test_support.h"
#include "time_label.h"
#include "window_driver.h"

namespace pictra {
namespace {

std::wstring MediaFile(const wchar_t* name) {
  wchar_t full[MAX_PATH];
  GetFullPathNameW((std::wstring(L"media\\") + name).c_str(), MAX_PATH, full, nullptr);
  return full;
}

template <class T>
T PlayerParam(int id) {
  return Query([id](CFrameWnd& w) {
    T value{};
    player_getparam(w.player(), id, &value);
    return value;
  });
}

void Click(const wchar_t* name) {
  OnViewer([name](CFrameWnd& w) {
    w.paint_manager().SendNotify(w.paint_manager().FindControl(name), DUI_MSGTYPE_CLICK);
  });
}

void MoveSlider(int value) {
  OnViewer([value](CFrameWnd& w) {
    auto* slider = static_cast<DuiLib::CSliderUI*>(w.paint_manager().FindControl(L"sliderPlay"));
    slider->SetValue(value);
    w.paint_manager().SendNotify(slider, DUI_MSGTYPE_VALUECHANGED);
  });
}

COLORREF ScreenPixel(int x, int y) {
  POINT p = {x, y};
  ClientToScreen(Window(), &p);
  HDC screen = GetDC(nullptr);
  const COLORREF c = GetPixel(screen, p.x, p.y);
  ReleaseDC(nullptr, screen);
  return c;
}

class ViewerVideoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_EQ(InitViewer(L"test", 1), 0);
    ASSERT_NE(Window(), nullptr);
  }

  void SetUp() override {
    InitParam(kParamShowMode, 0);
    OnViewer([](CFrameWnd& w) {
      if (w.is_full_window()) w.LeaveFullWindow();
      MoveWindow(w.GetHWND(), 100, 100, 720, 520, TRUE);
    });
    mp4_ = MediaFile(L"pattern.mp4");
    // The viewer knows videos by the extensions of its type table; the
    // player knows them by their content.
    webm_ = folder_.Write(L"vp9-opus.mov", test::ReadFileBytes(MediaFile(L"pattern.webm")));
  }

  // Shows the list and waits until its start entry plays.
  void ShowAndPlay(const std::wstring& list, int index) {
    const int before = Query([](CFrameWnd& w) { return w.entries_loaded(); });
    ASSERT_EQ(ShowViewer(list.c_str(), index), 0);
    ASSERT_TRUE(WaitFor([before](CFrameWnd& w) { return w.entries_loaded() > before; }));
    WaitPlaying();
  }

  static void WaitPlaying() {
    ASSERT_TRUE(WaitFor([](CFrameWnd& w) { return w.player() && w.is_playing(); }));
    ShowBar();
  }

  // The pointer over the window brings up the tool bar (its buttons count
  // as visible only then).
  static void ShowBar() { Mouse(WM_MOUSEMOVE, 360, 200); }

  std::wstring mp4_, webm_;
  test::TempFolder folder_;
};

TEST(ViewerTimeLabel, HoursMinutesAndSecondsOfPositionAndDuration) {
  struct Case {
    uint64_t position, duration;
    const wchar_t* text;
  } cases[] = {
      {65000, 3725000, L"00:01:05/01:02:05"},
      {0, 3665000, L"00:00:00/01:01:05"},
      {999, 360000000, L"00:00:00/100:00:00"},
      {3599999, 3600000, L"00:59:59/01:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeLabel(c.position, c.duration), c.text);
}

TEST_F(ViewerVideoTest, AVideoPlaysWithItsTimeAndSlider) {
  ShowAndPlay(mp4_, 0);
  EXPECT_TRUE(ControlVisible(L"pause"));
  EXPECT_FALSE(ControlVisible(L"play"));
  EXPECT_EQ(Query([](CFrameWnd& w) {
              return static_cast<DuiLib::CSliderUI*>(w.paint_manager().FindControl(L"sliderPlay"))->GetMaxValue();
            }),
            6);
  // Timer 4 moves the label on while the video plays.
  ASSERT_TRUE(WaitFor([](CFrameWnd&) { return ControlText(L"lblTime") == L"00:00:01/00:00:06"; }, 10000))
      << std::string(ControlText(L"lblTime").begin(), ControlText(L"lblTime").end());
}

TEST_F(ViewerVideoTest, MutingHoldsUntilAnotherVideoOpensAtNormalVolume) {
  ShowAndPlay(mp4_ + L"\"" + webm_, 0);
  Click(L"mute");
  ShowBar();
  EXPECT_EQ(PlayerParam<int32_t>(PARAM_AUDIO_VOLUME), -1000);
  EXPECT_TRUE(ControlVisible(L"unmute"));
  EXPECT_FALSE(ControlVisible(L"mute"));
  for (bool next : {true, false}) {
    OnViewer([next](CFrameWnd& w) { w.StepEntry(next); });
    WaitPlaying();
    EXPECT_EQ(Query([](CFrameWnd& w) { return w.volume(); }), 0);
    EXPECT_EQ(PlayerParam<int32_t>(PARAM_AUDIO_VOLUME), 0);
    EXPECT_TRUE(ControlVisible(L"mute"));
    EXPECT_FALSE(ControlVisible(L"unmute"));
  }
  // Muted twice, one unmute gives the normal volume back.
  Click(L"mute");
  Click(L"menu_mute");
  EXPECT_EQ(PlayerParam<int32_t>(PARAM_AUDIO_VOLUME), -1000);
  Click(L"unmute");
  EXPECT_EQ(PlayerParam<int32_t>(PARAM_AUDIO_VOLUME), 0);
  EXPECT_EQ(Query([](CFrameWnd& w) { return w.volume(); }), 0);
}

TEST_F(ViewerVideoTest, TheSliderSeeksOnlyWhilePlaying) {
  ShowAndPlay(mp4_, 0);
  Click(L"pause");
  ShowBar();
  ASSERT_TRUE(ControlVisible(L"play"));
  const int64_t paused_at = PlayerParam<int64_t>(PARAM_MEDIA_POSITION);
  MoveSlider(4);
  Sleep(300);
  EXPECT_NEAR(static_cast<double>(PlayerParam<int64_t>(PARAM_MEDIA_POSITION)), static_cast<double>(paused_at), 50.0);

  Click(L"play");
  MoveSlider(3);
  const int64_t at = PlayerParam<int64_t>(PARAM_MEDIA_POSITION);
  EXPECT_GE(at, 3000);
  EXPECT_LT(at, 4000);
}

TEST_F(ViewerVideoTest, AfterTheEndPlayStartsTheVideoAgain) {
  ShowAndPlay(mp4_, 0);
  // The slider's end seeks to the duration: the stream ends at once.
  MoveSlider(6);
  ASSERT_TRUE(WaitFor([](CFrameWnd& w) { return w.player() == nullptr; }, 10000));
  ShowBar();
  EXPECT_EQ(ControlText(L"lblTime"), L"00:00:00/00:00:06");
  EXPECT_TRUE(ControlVisible(L"play"));
  EXPECT_FALSE(ControlVisible(L"pause"));
  Settle();
  EXPECT_EQ(ControlText(L"lblTime"), L"00:00:00/00:00:06") << "the label stays while nothing plays";

  Click(L"play");
  WaitPlaying();
  EXPECT_LT(PlayerParam<int64_t>(PARAM_MEDIA_POSITION), 2000);
  EXPECT_TRUE(ControlVisible(L"pause"));
  EXPECT_FALSE(ControlVisible(L"play"));
}

TEST_F(ViewerVideoTest, ResizingMovesAndScalesTheVideo) {
  ShowAndPlay(mp4_, 0);
  // 320x240 at 100 %, centred in the window.
  RECT r = Query([](CFrameWnd& w) { return w.video_rect(); });
  EXPECT_EQ(r.left, 200);
  EXPECT_EQ(r.top, 140);
  EXPECT_EQ(r.right, 520);
  EXPECT_EQ(r.bottom, 380);
  ASSERT_TRUE(WaitFor([](CFrameWnd&) { return PlayerParam<int64_t>(PARAM_FRAMES_SHOWN) > 3; }));
  Settle();
  Sleep(200);
  EXPECT_EQ(GetRValue(ScreenPixel(210, 150)) > 180, true);
  EXPECT_EQ(GetBValue(ScreenPixel(510, 370)) > 180, true);

  // Moved with the window's middle.
  OnViewer([](CFrameWnd& w) { MoveWindow(w.GetHWND(), 50, 50, 1000, 700, TRUE); });
  ASSERT_TRUE(WaitFor([](CFrameWnd& w) { return w.video_rect().left == 340; }));
  EXPECT_EQ(Query([](CFrameWnd& w) { return w.video_rect().top; }), 230);
  Sleep(300);
  EXPECT_GT(GetRValue(ScreenPixel(350, 240)), 180);
  EXPECT_GT(GetBValue(ScreenPixel(650, 460)), 180);
  EXPECT_EQ(ScreenPixel(200, 150), RGB(0xF8, 0xF8, 0xF8)) << "the old place is given back to the window";
}

TEST_F(ViewerVideoTest, ABigVideoIsScaledWithTheWindow) {
  // Stepped to, so that the window does not grow to the video first.
  ShowAndPlay(mp4_ + L"\"" + MediaFile(L"bench-1080p.mp4"), 0);
  OnViewer([](CFrameWnd& w) { w.StepEntry(true); });
  WaitPlaying();
  // 1920x1080 fitted into 720x520: 720x405, centred.
  RECT r = Query([](CFrameWnd& w) { return w.video_rect(); });
  EXPECT_EQ(r.right - r.left, 720);
  EXPECT_EQ(r.bottom - r.top, 405);
  EXPECT_EQ(r.top, 57);
  OnViewer([](CFrameWnd& w) { MoveWindow(w.GetHWND(), 50, 50, 1000, 700, TRUE); });
  ASSERT_TRUE(WaitFor([](CFrameWnd& w) { return w.video_rect().right - w.video_rect().left == 1000; }));
  r = Query([](CFrameWnd& w) { return w.video_rect(); });
  EXPECT_NEAR(r.bottom - r.top, 562, 1);
  EXPECT_NEAR(r.top, 68, 1);
}

}  // namespace
}  // namespace pictra
