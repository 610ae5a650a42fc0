// The balloon pool with real windows: stacking and re-stacking, the kinds,
// clicks, the badge and the avatar pipeline against a loopback server.
#include <gtest/gtest.h>

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <curl/curl.h>

#include <functional>
#include <vector>

#include "UIlib.h"
#include "app/owned_message.h"
#include "app/paths.h"
#include "mainwnd/main_messages.h"
#include "support/loopback_http.h"
#include "support/pictures.h"
#include "support/temp_folder.h"
#include "windows/balloon_pool.h"

using testing_support::Exists;
using testing_support::LoopbackHttp;
using testing_support::ReadFileBytes;

namespace {

// One record per message the fake main window receives. request is set only for UM_BALLOONCLICKED.
struct Posted {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  std::unique_ptr<BalloonRequest> request;  // of a click
};

// Stands in for the main frame: records what the balloons post and hands
// finished avatars to the pool.
BalloonPool* g_pool = nullptr;
std::vector<Posted> g_posted;

LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case UM_AVATARREADY:
      // The avatar payload is taken from wparam and handed to the pool, so the record keeps no
      // parameters.
      if (g_pool) g_pool->OnAvatarReady(*TakeOwned<AvatarReady>(wparam));
      g_posted.push_back({message, 0, 0, nullptr});
      return 0;
    case UM_PLAYSOUND:
      g_posted.push_back({message, wparam, lparam, nullptr});
      return 0;
    case UM_BALLOONCLICKED:
      g_posted.push_back({message, 0, lparam, TakeOwned<BalloonRequest>(wparam)});
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void Pump(int ms) {
  // Pumps for ms milliseconds, waiting up to 5 ms between rounds. The signed difference keeps the
  // end check right when GetTickCount wraps.
  DWORD end = GetTickCount() + ms;
  do {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  } while (static_cast<int>(GetTickCount() - end) < 0);
}

// Returns false if done is still false after ms, which is 15 s by default.
bool PumpUntil(const std::function<bool()>& done, int ms = 15000) {
  DWORD end = GetTickCount() + ms;
  while (!done()) {
    if (static_cast<int>(GetTickCount() - end) >= 0) return false;
    Pump(10);
  }
  return true;
}

// Fixed content and button texts; kindName follows kind, and the sound is 2.
std::unique_ptr<BalloonRequest> Request(int id, int kind, std::wstring title = L"新访客",
                                        std::wstring picture = L"") {
  auto r = std::make_unique<BalloonRequest>();
  r->id = id;
  r->kind = kind;
  r->kindName = kind == kBalloonConfirm ? L"confirm" : kind == kBalloonWarning ? L"warning" : L"notify";
  r->title = std::move(title);
  r->content = L"您好，请问有什么可以帮您？";
  r->picture = std::move(picture);
  r->acceptText = L"接受";
  r->refuseText = L"拒绝";
  r->sound = 2;
  return r;
}

class BalloonTest : public ::testing::Test {
 protected:
  // Runs once per suite: starts curl, points DuiLib at the skin folder next to the executable, and
  // registers the fake main window's class.
  static void SetUpTestSuite() {
    curl_global_init(CURL_GLOBAL_ALL);
    DuiLib::CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
    DuiLib::CPaintManagerUI::SetResourceType(DuiLib::UILIB_FILE);
    DuiLib::CPaintManagerUI::SetResourcePath((paths::ExeFolderSlash() + L"skin\\").c_str());
    WNDCLASSW wc = {};
    wc.lpfnWndProc = MainProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"BalloonTestMain";
    RegisterClassW(&wc);
  }

  // Each test gets a fresh pool bound to a new main window. work_ is the primary monitor's work
  // area that the stack positions are measured against.
  void SetUp() override {
    main_ = CreateWindowW(L"BalloonTestMain", L"main", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                          GetModuleHandleW(nullptr), nullptr);
    pool_ = std::make_unique<BalloonPool>(main_);
    g_pool = pool_.get();
    g_posted.clear();
    pool_->Create(nullptr);
    MONITORINFO info = {sizeof info};
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    work_ = info.rcWork;
    paths::CreateFolder(paths::TempFolder());
  }

  void TearDown() override {
    // Cleared before the pool is destroyed, so an avatar message dispatched by the final pump
    // never reaches a freed pool.
    g_pool = nullptr;
    pool_.reset();
    DestroyWindow(main_);
    Pump(20);
    g_posted.clear();
  }

  RECT RectOf(int id) {
    RECT r = {};
    // at() throws for an id that is not shown, which fails the test instead of reading a missing
    // window.
    GetWindowRect(pool_->shown().at(id)->GetHWND(), &r);
    return r;
  }
  int TopOf(int id) { return RectOf(id).top; }

  std::vector<const Posted*> PostedOf(UINT message) {
    std::vector<const Posted*> found;
    for (const Posted& p : g_posted)
      if (p.message == message) found.push_back(&p);
    return found;
  }

  HWND main_ = nullptr;
  std::unique_ptr<BalloonPool> pool_;
  RECT work_ = {};
};

TEST_F(BalloonTest, TenHiddenToolWindowsAreMadeOnce) {
  // Exactly ten windows. A second Create keeps the same balloon objects.
  ASSERT_EQ(pool_->balloons().size(), 10u);
  for (const auto& b : pool_->balloons()) {
    HWND w = b->GetHWND();
    wchar_t cls[32];
    GetClassNameW(w, cls, 32);
    EXPECT_STREQ(cls, L"talvoballon");
    EXPECT_FALSE(IsWindowVisible(w));
    LONG ex = GetWindowLongW(w, GWL_EXSTYLE);
    EXPECT_TRUE(ex & WS_EX_TOPMOST);
    EXPECT_TRUE(ex & WS_EX_TOOLWINDOW);
    EXPECT_FALSE(ex & WS_EX_NOACTIVATE);
  }
  const CBalloonWnd* first = pool_->balloons()[0].get();
  pool_->Create(nullptr);
  EXPECT_EQ(pool_->balloons()[0].get(), first);
}

TEST_F(BalloonTest, BalloonsStackAboveTheTaskbarAndCloseUpTheGaps) {
  const int B = work_.bottom;
  pool_->Show(Request(1, kBalloonNotify));
  pool_->Show(Request(2, kBalloonNotify));
  pool_->Show(Request(3, kBalloonNotify));
  pool_->Show(Request(4, kBalloonConfirm));
  Pump(50);
  struct Expect {
    int id, top, height;
  } expected[] = {{1, B - 64, 60}, {2, B - 132, 60}, {3, B - 200, 60}, {4, B - 314, 106}};
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.id);
    RECT r = RectOf(e.id);
    EXPECT_EQ(r.top, e.top);
    EXPECT_EQ(r.bottom - r.top, e.height);
    EXPECT_EQ(r.right, work_.right - 4);
    EXPECT_EQ(r.right - r.left, 270);
    EXPECT_TRUE(IsWindowVisible(pool_->shown().at(e.id)->GetHWND()));
  }
  // Closing the lowest moves every balloon above it down by its room.
  HWND lowest = pool_->shown().at(1)->GetHWND();
  pool_->CloseById(1);
  EXPECT_FALSE(IsWindowVisible(lowest));
  EXPECT_EQ(TopOf(2), B - 64);
  EXPECT_EQ(TopOf(3), B - 132);
  // Each balloon above drops by 68, the closed balloon's height plus its gap: 314 - 68 = 246.
  EXPECT_EQ(TopOf(4), B - 246);
  // Closing the highest moves nothing; an unknown id does nothing.
  pool_->CloseById(4);
  pool_->CloseById(99);
  EXPECT_EQ(TopOf(2), B - 64);
  EXPECT_EQ(TopOf(3), B - 132);
  EXPECT_EQ(pool_->shown().size(), 2u);
  // A freed balloon is used again, on top of the stack.
  pool_->Show(Request(5, kBalloonWarning));
  // Above balloon 3 at B - 132 comes 132 + 68 = 200.
  EXPECT_EQ(TopOf(5), B - 200);
}

TEST_F(BalloonTest, ClosingAKindDropsTheOthersByTheRoomItLeaves) {
  const int B = work_.bottom;
  pool_->Show(Request(1, kBalloonNotify));
  pool_->Show(Request(2, kBalloonConfirm));
  pool_->Show(Request(3, kBalloonNotify));
  // The confirm stacks above B - 64 by 8 + 106, giving 178. The next notify is 68 higher, at 246.
  EXPECT_EQ(TopOf(2), B - 178);
  EXPECT_EQ(TopOf(3), B - 246);
  pool_->CloseByType(kBalloonWarning);  // none shown: nothing moves
  EXPECT_EQ(TopOf(3), B - 246);
  pool_->CloseByType(kBalloonConfirm);
  EXPECT_FALSE(pool_->IsShown(2));
  EXPECT_EQ(TopOf(1), B - 64);
  // Removing the confirm drops balloon 3 by 114, from B - 246 to B - 132.
  EXPECT_EQ(TopOf(3), B - 132);
  pool_->CloseAll();
  EXPECT_TRUE(pool_->shown().empty());
  for (const auto& b : pool_->balloons()) EXPECT_FALSE(IsWindowVisible(b->GetHWND()));
}

TEST_F(BalloonTest, AnEleventhBalloonIsDroppedAndAReusedIdReplacesTheOldOne) {
  for (int id = 1; id <= 10; ++id) EXPECT_TRUE(pool_->Show(Request(id, kBalloonNotify)));
  // Ten is the pool's size, so an eleventh request returns false and is not shown.
  EXPECT_FALSE(pool_->Show(Request(11, kBalloonNotify)));
  EXPECT_FALSE(pool_->IsShown(11));
  EXPECT_EQ(pool_->shown().size(), 10u);
  // Tops are clamped to the work area when the stack is taller than it.
  for (const auto& entry : pool_->shown()) EXPECT_GE(TopOf(entry.first), work_.top);

  pool_->CloseAll();
  pool_->Show(Request(1, kBalloonNotify, L"旧的"));
  // The same id reuses its balloon, so only one window is visible and it returns to the bottom
  // place.
  pool_->Show(Request(1, kBalloonNotify, L"新的"));
  ASSERT_EQ(pool_->shown().size(), 1u);
  EXPECT_EQ(pool_->shown().at(1)->request()->title, L"新的");
  int visible = 0;
  for (const auto& b : pool_->balloons()) visible += IsWindowVisible(b->GetHWND()) ? 1 : 0;
  EXPECT_EQ(visible, 1);
  EXPECT_EQ(TopOf(1), work_.bottom - 64);
}

TEST_F(BalloonTest, EachKindIsFilledAndAsksForItsSound) {
  struct Case {
    int kind;
    DWORD title_colour;
    bool confirm_row;
    int height;
  } cases[] = {
      {kBalloonNotify, 0xFF0DA7DB, false, 60},
      {kBalloonWarning, 0xFFFF0000, false, 60},
      {kBalloonConfirm, 0xFF0DA7DB, true, 106},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ++id;
    auto request = Request(id, c.kind, L"标题" + std::to_wstring(id));
    // Sounds 11, 12 and 13 are posted in show order and checked after the pump.
    request->sound = 10 + id;
    request->acceptText = L"同意";
    request->refuseText = L"不要";
    pool_->Show(std::move(request));
    CBalloonWnd* b = pool_->shown().at(id);
    auto& pm = b->paint_manager();
    auto* title = static_cast<DuiLib::CLabelUI*>(pm.FindControl(L"lbl_title"));
    EXPECT_EQ(title->GetText().str(), L"标题" + std::to_wstring(id));
    // Colours are ARGB: blue titles for notify and confirm, red for warning.
    EXPECT_EQ(title->GetTextColor(), c.title_colour);
    EXPECT_EQ(pm.FindControl(L"lbl_content")->GetText().str(), L"您好，请问有什么可以帮您？");
    EXPECT_EQ(pm.FindControl(L"horconfirm")->IsVisible(), c.confirm_row);
    if (c.confirm_row) {
      EXPECT_EQ(pm.FindControl(L"btnaccept")->GetText().str(), L"同意");
      EXPECT_EQ(pm.FindControl(L"btnrefuse")->GetText().str(), L"不要");
    }
    RECT r = RectOf(id);
    EXPECT_EQ(r.bottom - r.top, c.height);
  }
  Pump(50);
  auto sounds = PostedOf(UM_PLAYSOUND);
  ASSERT_EQ(sounds.size(), 3u);
  EXPECT_EQ(sounds[0]->wparam, 11u);
  EXPECT_EQ(sounds[2]->wparam, 13u);
}

// Clicks go through the kit: mouse messages at the control's centre.
void ClickControl(CBalloonWnd& balloon, const wchar_t* name) {
  DuiLib::CControlUI* control = balloon.paint_manager().FindControl(name);
  ASSERT_NE(control, nullptr) << name;
  RECT pos = control->GetPos();
  // GetPos is in client coordinates, so the centre is sent directly as the mouse point, with a
  // move before the down and up.
  LPARAM at = MAKELPARAM((pos.left + pos.right) / 2, (pos.top + pos.bottom) / 2);
  SendMessageW(balloon.GetHWND(), WM_MOUSEMOVE, 0, at);
  SendMessageW(balloon.GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(balloon.GetHWND(), WM_LBUTTONUP, 0, at);
}

TEST_F(BalloonTest, ClicksReportTheRequestAndHowItWasClicked) {
  pool_->Show(Request(1, kBalloonNotify));
  pool_->Show(Request(2, kBalloonConfirm));
  Pump(50);
  CBalloonWnd& notify = *pool_->shown().at(1);
  CBalloonWnd& confirm = *pool_->shown().at(2);
  struct Case {
    CBalloonWnd* balloon;
    const wchar_t* control;
    int code;  // -1: no report
  } cases[] = {
      {&notify, L"btnpic", kClickBody},      {&notify, L"lbl_title", kClickBody},
      {&notify, L"lbl_content", kClickBody}, {&notify, L"btnclose", kClickClose},
      {&confirm, L"lbl_title", -1},          {&confirm, L"btnpic", -1},
      {&confirm, L"btnclose", kClickClose},  {&confirm, L"btnaccept", kClickAccept},
      {&confirm, L"btnrefuse", kClickRefuse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    g_posted.clear();
    ClickControl(*c.balloon, c.control);
    Pump(30);
    auto clicks = PostedOf(UM_BALLOONCLICKED);
    if (c.code < 0) {
      EXPECT_TRUE(clicks.empty());
      continue;
    }
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0]->lparam, c.code);
    EXPECT_EQ(clicks[0]->request->id, c.balloon->request()->id);
    EXPECT_EQ(clicks[0]->request->kindName, c.balloon->request()->kindName);
  }
}

TEST_F(BalloonTest, BadgeShowsTheCountAndHintsUpdateIt) {
  auto request = Request(7, kBalloonNotify);
  request->badge = 0;
  pool_->Show(std::move(request));
  auto& pm = pool_->shown().at(7)->paint_manager();
  DuiLib::CControlUI* circle = pm.FindControl(L"btncircle");
  DuiLib::CControlUI* content = pm.FindControl(L"lbl_content");
  EXPECT_FALSE(circle->IsVisible());

  struct Case {
    int badge;
    const wchar_t* text;
    bool visible;
    const wchar_t* badge_text;
    const wchar_t* content;
  } cases[] = {
      {5, L"又来了一条消息", true, L"5", L"又来了一条消息"},
      {12, L"", true, L"12", L"又来了一条消息"},
      {123456789, L"", true, L"1234567", L"又来了一条消息"},
      {0, L"", false, nullptr, L"又来了一条消息"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.badge);
    BalloonRequest hint;
    hint.id = 7;
    hint.badge = c.badge;
    hint.content = c.text;
    pool_->SetHint(hint);
    EXPECT_EQ(circle->IsVisible(), c.visible);
    if (c.badge_text) {
      EXPECT_EQ(circle->GetText().str(), c.badge_text);
    }
    EXPECT_EQ(content->GetText().str(), c.content);
  }
  BalloonRequest unknown;
  unknown.id = 8;
  unknown.badge = 3;
  unknown.content = L"x";
  pool_->SetHint(unknown);  // not shown: nothing happens
  EXPECT_EQ(content->GetText().str(), L"又来了一条消息");
}

// A picture of w x h filled with one colour, as PNG bytes.
std::string PngOf(int w, int h, Gdiplus::Color colour) {
  // A 32-bit ARGB bitmap cleared to one colour. The Graphics is scoped so it is released before
  // encoding.
  Gdiplus::Bitmap bitmap(w, h, PixelFormat32bppARGB);
  {
    Gdiplus::Graphics g(&bitmap);
    g.Clear(colour);
  }
  return testing_support::EncodePicture(bitmap, L"image/png");
}

class AvatarTest : public BalloonTest {
 protected:
  static void SetUpTestSuite() {
    BalloonTest::SetUpTestSuite();
    // GDI+ is started for making and decoding the test pictures.
    testing_support::EnsureGdiplus();
  }
  void SetUp() override {
    BalloonTest::SetUp();
    // The cache lives in the shared temp folder, and a leftover circle from an earlier run would
    // skip the download, so old files are removed first.
    for (const wchar_t* f : {L"face-min.jpg", L"face.png", L"face-c.jpg", L"broken-min.jpg", L"small-min.jpg",
                             L"sized-min.jpg"})
      DeleteFileW((paths::TempFolder() + f).c_str());
  }
  std::wstring Picture(int id) {
    auto* button = static_cast<DuiLib::CButtonUI*>(pool_->shown().at(id)->paint_manager().FindControl(L"btnpic"));
    return button->GetNormalImage();
  }
  LoopbackHttp server_;
};

TEST_F(AvatarTest, DownloadedPictureIsCutIntoACachedCircle) {
  server_.Set("/avatars/face.png", LoopbackHttp::Body(PngOf(120, 90, Gdiplus::Color(255, 200, 30, 30))));
  std::wstring address = server_.WideUrl("/avatars/face.png");
  std::wstring cache = paths::TempFolder() + L"face-min.jpg";

  // Two balloons with the same new picture: shown at once with the default
  // picture, one download, both get the circle.
  pool_->Show(Request(1, kBalloonNotify, L"访客", address));
  pool_->Show(Request(2, kBalloonNotify, L"访客", address));
  // Until the download finishes, the default images\pc.png is shown.
  EXPECT_EQ(Picture(1), paths::ExeFolderSlash() + L"images\\pc.png");
  ASSERT_TRUE(PumpUntil([&] { return !PostedOf(UM_AVATARREADY).empty(); }));
  EXPECT_EQ(Picture(1), cache);
  EXPECT_EQ(Picture(2), cache);
  // Both balloons share one request, and neither face.png nor face-c.jpg stays in the temp folder.
  EXPECT_EQ(server_.Requests("/avatars/face.png"), 1);
  EXPECT_FALSE(Exists(paths::TempFolder() + L"face.png"));
  EXPECT_FALSE(Exists(paths::TempFolder() + L"face-c.jpg"));

  // The circle: 40 x 40, white outside, the picture inside.
  {
    Gdiplus::Bitmap result(cache.c_str());
    ASSERT_EQ(result.GetLastStatus(), Gdiplus::Ok);
    EXPECT_EQ(result.GetWidth(), 40u);
    EXPECT_EQ(result.GetHeight(), 40u);
    Gdiplus::Color corner, centre;
    result.GetPixel(0, 0, &corner);
    result.GetPixel(20, 20, &centre);
    // Outside the circle stays (nearly, after JPEG) white.
    EXPECT_GT(corner.GetR() + corner.GetG() + corner.GetB(), 650);
    // The centre keeps the source's red (200, 30, 30), allowing for JPEG loss.
    EXPECT_GT(centre.GetR(), 170);
    EXPECT_LT(centre.GetG(), 70);
  }

  // Cached now: shown straight away, no second download.
  pool_->Show(Request(3, kBalloonNotify, L"访客", address));
  EXPECT_EQ(Picture(3), cache);
  Pump(50);
  EXPECT_EQ(server_.Requests("/avatars/face.png"), 1);
}

TEST_F(AvatarTest, AnAddressWithAQueryOrFragmentIsCachedUnderItsPathsName) {
  // The cache name comes from the path's file name, with query and fragment dropped: sized.png
  // becomes sized-min.jpg.
  server_.Set("/avatars/sized.png?w=40&h=40", LoopbackHttp::Body(PngOf(60, 60, Gdiplus::Color(255, 30, 30, 200))));
  std::wstring cache = paths::TempFolder() + L"sized-min.jpg";
  pool_->Show(Request(1, kBalloonNotify, L"访客", server_.WideUrl("/avatars/sized.png?w=40&h=40")));
  ASSERT_TRUE(PumpUntil([&] { return !PostedOf(UM_AVATARREADY).empty(); }));
  EXPECT_EQ(Picture(1), cache);
  EXPECT_TRUE(Exists(cache));
  EXPECT_EQ(server_.Requests("/avatars/sized.png?w=40&h=40"), 1);

  // The same path with a fragment: the cached circle, no download.
  pool_->Show(Request(2, kBalloonNotify, L"访客", server_.WideUrl("/avatars/sized.png#big")));
  EXPECT_EQ(Picture(2), cache);
  EXPECT_EQ(avatar::PlanFor(L"https://cdn.test/u/sized.png?v=2#x").image_name, L"sized-min.jpg");
}

TEST_F(AvatarTest, BuiltInAndEmptyPicturesNeedNoDownload) {
  struct Case {
    std::wstring picture;
    std::wstring image;
  } cases[] = {
      {L"warning.png", L"warning.png"},
      {L"", L"pc.png"},
      {server_.WideUrl("/icons/wechat.png"), L"wechat.png"},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    pool_->Show(Request(++id, kBalloonNotify, L"系统", c.picture));
    EXPECT_EQ(Picture(id), paths::ExeFolderSlash() + L"images\\" + c.image);
    EXPECT_TRUE(Exists(Picture(id)));
  }
  Pump(50);
  EXPECT_TRUE(PostedOf(UM_AVATARREADY).empty());
  EXPECT_EQ(server_.Requests("/icons/wechat.png"), 0);
}

TEST_F(AvatarTest, APictureThatCannotBeDecodedIsTriedAgainNextTime) {
  server_.Set("/broken.png", LoopbackHttp::Body("<html>not a picture</html>"));
  pool_->Show(Request(1, kBalloonNotify, L"访客", server_.WideUrl("/broken.png")));
  // A failed decode leaves no cache file and the default picture, so the next show downloads
  // again, for two requests in all.
  ASSERT_TRUE(PumpUntil([&] { return !PostedOf(UM_AVATARREADY).empty(); }));
  EXPECT_EQ(Picture(1), paths::ExeFolderSlash() + L"images\\pc.png");
  EXPECT_FALSE(Exists(paths::TempFolder() + L"broken-min.jpg"));
  EXPECT_FALSE(Exists(paths::TempFolder() + L"broken.png"));
  g_posted.clear();
  pool_->Show(Request(2, kBalloonNotify, L"访客", server_.WideUrl("/broken.png")));
  ASSERT_TRUE(PumpUntil([&] { return !PostedOf(UM_AVATARREADY).empty(); }));
  EXPECT_EQ(server_.Requests("/broken.png"), 2);
}

TEST_F(AvatarTest, APictureOfFortyPixelsBecomesACircleToo) {
  testing_support::TempFolder folder;
  std::wstring small = folder / L"small.png";
  testing_support::WriteFileBytes(small, PngOf(40, 40, Gdiplus::Color(255, 20, 160, 20)));
  // Calls the circle maker directly: the 40 x 40 source is consumed, and small-min.jpg is written
  // in the given folder with a white corner and a green centre.
  ASSERT_TRUE(avatar::MakeRoundAvatar(small, folder.path() + L"\\", L"small"));
  EXPECT_FALSE(Exists(small));
  Gdiplus::Bitmap result((folder / L"small-min.jpg").c_str());
  ASSERT_EQ(result.GetLastStatus(), Gdiplus::Ok);
  EXPECT_EQ(result.GetWidth(), 40u);
  Gdiplus::Color corner, centre;
  result.GetPixel(0, 0, &corner);
  result.GetPixel(20, 20, &centre);
  EXPECT_GT(corner.GetR() + corner.GetG() + corner.GetB(), 650);
  EXPECT_GT(centre.GetG(), 130);
  EXPECT_LT(centre.GetR(), 70);
}

}  // namespace
