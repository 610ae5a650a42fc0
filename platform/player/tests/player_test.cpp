// The player library through its exported functions, on real media made by
// make_media.sh: opening files and web addresses, what it refuses, drawing
// inside the given rectangle, sound reaching the audio device, pause, seek
// and the end of the stream.
#include "support/loopback_http.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "address.h"
#include "ffplayer.h"

namespace {

using testing_support::LoopbackHttp;

// Relative to the current directory, so the tests must run from the folder that holds media.
std::string Media(const char* name) { return std::string("media\\") + name; }

std::string FullPath(const std::string& relative) {
  char full[MAX_PATH];
  // Resolved against the current directory, so local paths like C:\... reach the player, which
  // maps them to the file protocol.
  GetFullPathNameA(relative.c_str(), MAX_PATH, full, nullptr);
  return full;
}

std::string ReadAll(const std::string& path) {
  // Reads in binary so the bytes can be served over loopback HTTP; a missing file gives an empty
  // body.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A plain white window that counts the player's end-of-stream messages.
class TestWindow {
 public:
  TestWindow() {
    // The class is registered once per process, and ends_ is reset for each new window so each
    // test counts from zero.
    static bool registered = false;
    if (!registered) {
      WNDCLASSW wc = {};
      wc.lpfnWndProc = &Proc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
      wc.lpszClassName = L"PlayerTestWindow";
      RegisterClassW(&wc);
      registered = true;
    }
    ends_ = 0;
    // A topmost popup at (40, 40), 640x480, so pixels read from the screen belong to this window
    // and not to one covering it.
    hwnd_ = CreateWindowExW(WS_EX_TOPMOST, L"PlayerTestWindow", L"player", WS_POPUP | WS_VISIBLE, 40, 40, 640, 480,
                            nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    UpdateWindow(hwnd_);
  }
  ~TestWindow() { DestroyWindow(hwnd_); }
  HWND hwnd() const { return hwnd_; }
  static int ends() { return ends_; }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    // Only the end-of-stream message is counted; everything else gets default handling.
    if (msg == PLAYER_MSG && wparam == PLAYER_END_OF_STREAM) {
      ++ends_;
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
  HWND hwnd_ = nullptr;
  // Static because the window procedure is static; all test windows share the one counter.
  static int ends_;
};
int TestWindow::ends_ = 0;

// Pumps this thread's messages until `done` or the time is up.
bool PumpUntil(const std::function<bool()>& done, DWORD timeout_ms = 15000) {
  // Unsigned DWORD subtraction keeps the elapsed time right across a GetTickCount wrap.
  const DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    // `done` is checked after pumping, so any message it depends on has been handled; it returns
    // at once if `done` already holds.
    if (done()) return true;
    if (GetTickCount() - start > timeout_ms) return false;
    Sleep(10);
  }
}
void Pump(DWORD ms) {
  // A condition that never holds makes this pump for exactly `ms`.
  PumpUntil([] { return false; }, ms);
}

int64_t Get64(void* player, int id) {
  // Starts at -1 so a call that writes nothing reads as -1; the null-player check expects 0, which
  // only a written value gives.
  int64_t v = -1;
  player_getparam(player, id, &v);
  return v;
}
int32_t Get32(void* player, int id) {
  int32_t v = -1;
  player_getparam(player, id, &v);
  return v;
}

// Closes the player when the test ends, however it ends.
struct Opened {
  void* handle;
  explicit Opened(void* h) : handle(h) {}
  ~Opened() { player_close(handle); }
  // Lets an Opened be passed straight to the exported functions that take a player handle.
  operator void*() const { return handle; }
};

COLORREF ScreenPixel(HWND hwnd, int x, int y) {
  POINT p = {x, y};
  ClientToScreen(hwnd, &p);
  // Reads from the screen DC rather than the window's, so the result shows whatever the player
  // actually drew there.
  HDC screen = GetDC(nullptr);
  const COLORREF c = GetPixel(screen, p.x, p.y);
  ReleaseDC(nullptr, screen);
  return c;
}
// Thresholds, not exact colours, because scaling and colour conversion blur the pattern's red and
// blue.
bool Reddish(COLORREF c) { return GetRValue(c) > 180 && GetGValue(c) < 90 && GetBValue(c) < 90; }
bool Bluish(COLORREF c) { return GetBValue(c) > 180 && GetRValue(c) < 90 && GetGValue(c) < 120; }
// Exact white: outside the rectangle only the window's white brush may show.
bool White(COLORREF c) { return c == RGB(255, 255, 255); }

class PlayerTest : public ::testing::TestWithParam<const char*> {};

TEST(PlayerAddress, LocalPathsUseTheFileProtocolAndWebAddressesOnlyHttp) {
  struct Case {
    const char* text;
    const char* url;  // null: refused
    const char* protocols;
  } cases[] = {
      {"C:\\videos\\clip.mp4", "file:C:\\videos\\clip.mp4", "file"},
      {"\\\\server\\share\\clip.mp4", "file:\\\\server\\share\\clip.mp4", "file"},
      {"clip,1.mp4", "file:clip,1.mp4", "file"},
      {"subfile,,start,0,end,0,:C:\\a.mp4", "file:subfile,,start,0,end,0,:C:\\a.mp4", "file"},
      {"http://example.com/a.mp4?x=1", "http://example.com/a.mp4?x=1", "http,https,tcp,tls"},
      {"HTTPS://example.com/a.mp4", "HTTPS://example.com/a.mp4", "http,https,tcp,tls"},
      {"file:C:\\a.mp4", nullptr, nullptr},
      {"file:///C:/a.mp4", nullptr, nullptr},
      {"concat:C:\\a.mp4|C:\\b.mp4", nullptr, nullptr},
      {"pipe:0", nullptr, nullptr},
      {"data:video/mp4;base64,AAAA", nullptr, nullptr},
      {"ftp://example.com/a.mp4", nullptr, nullptr},
      {"http:relative.mp4", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    std::optional<ffplayer::MediaAddress> a = ffplayer::ResolveAddress(c.text);
    if (!c.url) {
      // Refused cases only check that no address comes back.
      EXPECT_FALSE(a.has_value()) << c.text;
      continue;
    }
    ASSERT_TRUE(a.has_value()) << c.text;
    EXPECT_EQ(a->url, c.url);
    EXPECT_EQ(a->protocols, c.protocols);
  }
}

TEST(PlayerOpen, WhatCannotPlayGivesNoHandle) {
  TestWindow window;
  const std::string pattern = FullPath(Media("pattern.mp4"));
  for (const std::string& file :
       {FullPath(Media("garbage.mp4")), FullPath(Media("subtitles.mkv")), FullPath(Media("missing.mp4")),
        "file:" + pattern, "concat:" + pattern + "|" + pattern, std::string("http://127.0.0.1:1/none.mp4")}) {
    void* player = player_open(file.c_str(), window.hwnd());
    EXPECT_EQ(player, nullptr) << file;
    // Closing a null handle must also be harmless.
    player_close(player);
  }
  EXPECT_EQ(player_open(pattern.c_str(), nullptr), nullptr) << "no window";
  // Calls on no player are harmless and read as nothing playing.
  EXPECT_EQ(Get64(nullptr, PARAM_MEDIA_POSITION), 0);
  player_play(nullptr);
  player_seek(nullptr, 1000);
}

TEST(PlayerOpen, AWebServerThatSendsNoMediaGivesNoHandle) {
  TestWindow window;
  LoopbackHttp server;
  // A page that is not media and a 404 must both be refused.
  server.Set("/page.mp4", LoopbackHttp::Body("<html>not a video</html>", "text/html"));
  server.Set("/gone.mp4", LoopbackHttp::Status(404));
  for (const char* path : {"/page.mp4", "/gone.mp4"}) {
    EXPECT_EQ(player_open(server.Url(path).c_str(), window.hwnd()), nullptr) << path;
  }
}

// Opens from a file and over HTTP: size and duration read back, the
// pattern drawn inside the rectangle and nowhere else, sound played.
TEST_P(PlayerTest, PlaysIntoTheRectangleWithSound) {
  TestWindow window;
  LoopbackHttp server;
  const std::string kind = GetParam();
  // The http case serves the mp4 file's bytes from the loopback server.
  std::string address = FullPath(Media(kind == "webm" ? "pattern.webm" : "pattern.mp4"));
  if (kind == "http") {
    server.Set("/pattern.mp4", LoopbackHttp::Body(ReadAll(Media("pattern.mp4")), "video/mp4"));
    address = server.Url("/pattern.mp4");
  }
  Opened player(player_open(address.c_str(), window.hwnd()));
  ASSERT_NE(player.handle, nullptr) << address;
  EXPECT_EQ(Get32(player, PARAM_VIDEO_WIDTH), 320);
  EXPECT_EQ(Get32(player, PARAM_VIDEO_HEIGHT), 240);
  // The 6000 ms duration is allowed 60 ms either way.
  EXPECT_NEAR(static_cast<double>(Get64(player, PARAM_MEDIA_DURATION)), 6000.0, 60.0);

  int32_t zero = 0;
  player_setparam(player, PARAM_RENDER_MODE, &zero);
  player_setparam(player, PARAM_AUDIO_VOLUME, &zero);
  player_play(player);
  // Both surfaces get the same rectangle at (100, 50), 400x300.
  player_setrect(player, 0, 100, 50, 400, 300);
  player_setrect(player, 1, 100, 50, 400, 300);
  ASSERT_TRUE(PumpUntil([&] { return Get64(player, PARAM_FRAMES_SHOWN) >= 5; }));
  // 4800 samples is a tenth of a second at 48000 samples per second.
  ASSERT_TRUE(PumpUntil([&] { return Get64(player, PARAM_AUDIO_PLAYED) >= 4800; }))
      << "no sound reached the audio device";
  ASSERT_TRUE(PumpUntil([&] { return Get64(player, PARAM_MEDIA_POSITION) >= 300; }));

  // Left half red, right half blue, stretched over 400x300 at (100, 50).
  EXPECT_TRUE(Reddish(ScreenPixel(window.hwnd(), 110, 60))) << std::hex << ScreenPixel(window.hwnd(), 110, 60);
  EXPECT_TRUE(Reddish(ScreenPixel(window.hwnd(), 290, 340)));
  EXPECT_TRUE(Bluish(ScreenPixel(window.hwnd(), 310, 60))) << std::hex << ScreenPixel(window.hwnd(), 310, 60);
  EXPECT_TRUE(Bluish(ScreenPixel(window.hwnd(), 495, 345)));
  // Each point lies 2 pixels outside one edge of the rectangle; (5, 5) is far outside it.
  for (POINT outside : {POINT{98, 60}, POINT{502, 60}, POINT{300, 48}, POINT{300, 352}, POINT{5, 5}}) {
    EXPECT_TRUE(White(ScreenPixel(window.hwnd(), outside.x, outside.y)))
        << outside.x << "," << outside.y << " " << std::hex << ScreenPixel(window.hwnd(), outside.x, outside.y);
  }

  // A new rectangle moves and scales the picture; the window paints the old place.
  player_setrect(player, 0, 0, 0, 160, 120);
  player_setrect(player, 1, 0, 0, 160, 120);
  // The repaint makes the window paint white over the old area; (300, 200) lies inside the old
  // rectangle but outside the new 160x120 one, so it must read white.
  InvalidateRect(window.hwnd(), nullptr, TRUE);
  Pump(400);
  EXPECT_TRUE(Reddish(ScreenPixel(window.hwnd(), 10, 10)));
  EXPECT_TRUE(Bluish(ScreenPixel(window.hwnd(), 150, 110)));
  EXPECT_TRUE(White(ScreenPixel(window.hwnd(), 300, 200)));
}

// Runs the test once for each source: mp4 and webm files, and the mp4 served over HTTP.
INSTANTIATE_TEST_SUITE_P(Sources, PlayerTest, ::testing::Values("mp4", "webm", "http"));

TEST(PlayerControl, PauseHoldsThePositionAndSeekLandsWithinASecond) {
  for (const char* name : {"pattern.mp4", "pattern.webm"}) {
    SCOPED_TRACE(name);
    TestWindow window;
    Opened player(player_open(FullPath(Media(name)).c_str(), window.hwnd()));
    ASSERT_NE(player.handle, nullptr);
    player_setrect(player, 0, 0, 0, 320, 240);
    player_play(player);
    // Waits until half a second has played before pausing.
    ASSERT_TRUE(PumpUntil([&] { return Get64(player, PARAM_MEDIA_POSITION) >= 500; }));
    player_pause(player);
    const int64_t paused_at = Get64(player, PARAM_MEDIA_POSITION);
    const int64_t shown = Get64(player, PARAM_FRAMES_SHOWN);
    Pump(600);
    // While paused the position may drift by at most 50 ms, and no further picture may be shown.
    EXPECT_NEAR(static_cast<double>(Get64(player, PARAM_MEDIA_POSITION)), static_cast<double>(paused_at), 50.0);
    EXPECT_EQ(Get64(player, PARAM_FRAMES_SHOWN), shown);

    // One key picture in the whole clip: the seek must decode up to 4 s.
    player_play(player);
    player_seek(player, 4000);
    ASSERT_TRUE(PumpUntil([&] { return Get64(player, PARAM_FRAMES_SHOWN) > shown + 2; }));
    const int64_t at = Get64(player, PARAM_MEDIA_POSITION);
    EXPECT_GE(at, 4000);
    EXPECT_LT(at, 5000);
  }
}

TEST(PlayerControl, TheEndOfTheStreamIsPostedOnce) {
  TestWindow window;
  Opened player(player_open(FullPath(Media("pattern.mp4")).c_str(), window.hwnd()));
  ASSERT_NE(player.handle, nullptr);
  player_setrect(player, 0, 0, 0, 320, 240);
  player_play(player);
  // A seek to 1 s before the 6 s end reaches the end quickly; the position must then be at least
  // 5900.
  player_seek(player, 5000);
  ASSERT_TRUE(PumpUntil([] { return TestWindow::ends() > 0; }));
  EXPECT_GE(Get64(player, PARAM_MEDIA_POSITION), 5900);
  // An extra second confirms that no second end message follows.
  Pump(1000);
  EXPECT_EQ(TestWindow::ends(), 1);
  // A seek back plays the end again, and says so again, once.
  player_seek(player, 5500);
  ASSERT_TRUE(PumpUntil([] { return TestWindow::ends() > 1; }));
  Pump(500);
  EXPECT_EQ(TestWindow::ends(), 2);
}

// The test's sound device (ALSA's null device under Wine) keeps no clock of
// its own: it takes sound faster than it could be heard. The end comes when
// the clock has played the sound's length, not when the device took it all.
TEST(PlayerControl, ASoundOnlyMediumEndsWhenItsLengthHasPlayed) {
  TestWindow window;
  Opened player(player_open(FullPath(Media("tone.m4a")).c_str(), window.hwnd()));
  ASSERT_NE(player.handle, nullptr);
  const int64_t duration = Get64(player, PARAM_MEDIA_DURATION);
  EXPECT_NEAR(static_cast<double>(duration), 3000.0, 60.0);
  player_play(player);
  // went_back keeps the first position that was lower than the one before it.
  int64_t last = 0, went_back = -1;
  ASSERT_TRUE(PumpUntil([&] {
    const int64_t now = Get64(player, PARAM_MEDIA_POSITION);
    if (now < last && went_back < 0) went_back = now;
    last = now;
    return TestWindow::ends() > 0;
  }));
  // The end must not come more than 100 ms before the medium's duration.
  EXPECT_GE(Get64(player, PARAM_MEDIA_POSITION), duration - 100) << "the end came early";
  // 48000 * 29 / 10 is 139200 samples, 2.9 s at 48000 samples per second.
  EXPECT_GE(Get64(player, PARAM_AUDIO_PLAYED), 48000 * 29 / 10) << "the sound was not all played";
  EXPECT_EQ(went_back, -1) << "the position went back";
}

TEST(PlayerControl, ATruncatedFileEndsCleanly) {
  TestWindow window;
  Opened player(player_open(FullPath(Media("truncated.mp4")).c_str(), window.hwnd()));
  // The open may refuse the truncated file; if it opens, it must still post exactly one end.
  if (!player.handle) return;  // no handle is a clean answer too
  player_setrect(player, 0, 0, 0, 320, 240);
  player_play(player);
  // A 20 s limit for exactly one end message.
  EXPECT_TRUE(PumpUntil([] { return TestWindow::ends() == 1; }, 20000));
}

TEST(PlayerControl, VolumeIsKeptWithinItsRange) {
  TestWindow window;
  Opened player(player_open(FullPath(Media("pattern.mp4")).c_str(), window.hwnd()));
  ASSERT_NE(player.handle, nullptr);
  // Values from -1000 to 0 read back unchanged.
  for (int32_t v : {-1000, -500, 0}) {
    player_setparam(player, PARAM_AUDIO_VOLUME, &v);
    EXPECT_EQ(Get32(player, PARAM_AUDIO_VOLUME), v);
  }
  int32_t too_loud = 500;
  player_setparam(player, PARAM_AUDIO_VOLUME, &too_loud);
  // A value above the range reads back as 0, the top of the range.
  EXPECT_EQ(Get32(player, PARAM_AUDIO_VOLUME), 0);
}

}  // namespace
