// Zoom steps, placement of a zoomed picture, panning limits and the fit rule.
#include <gtest/gtest.h>

#include <vector>

#include "zoom.h"

namespace pictra {
namespace {

std::vector<int> Steps(int zoom, int (*step)(int), int count) {
  std::vector<int> shown;
  for (int i = 0; i < count; ++i) {
    zoom = NormalizeZoom(step(zoom), false);
    shown.push_back(zoom);
  }
  return shown;
}

TEST(ZoomSteps, ZoomingInGoesUpToSixteenHundred) {
  EXPECT_EQ(Steps(100, ZoomInStep, 17), (std::vector<int>{120, 144, 172, 206, 247, 296, 355, 426, 511, 613, 735,
                                                         882, 1058, 1269, 1522, 1600, 1600}));
}

TEST(ZoomSteps, ZoomingOutGoesDownToFive) {
  EXPECT_EQ(Steps(100, ZoomOutStep, 15), (std::vector<int>{83, 69, 57, 47, 39, 32, 26, 21, 17, 14, 11, 9, 7, 5, 5}));
}

TEST(ZoomSteps, NearlyActualSizeSnapsToIt) {
  struct Case {
    int from;
    int (*step)(int);
    int shown;
  } cases[] = {{83, ZoomInStep, 100}, {79, ZoomInStep, 100}, {120, ZoomOutStep, 100}, {75, ZoomInStep, 90},
               {92, ZoomInStep, 110}};
  for (const Case& c : cases) EXPECT_EQ(NormalizeZoom(c.step(c.from), false), c.shown) << c.from;
  EXPECT_EQ(NormalizeZoom(40, true), 100);  // a video always fills its frame
  EXPECT_EQ(NormalizeZoom(-3, false), 5);
  EXPECT_EQ(NormalizeZoom(99999, false), 1600);
}

TEST(ZoomFit, LargePicturesShrinkToTheViewInShowModeOne) {
  struct Case {
    int show_mode, view_w, view_h, image_w, image_h, zoom;
  } cases[] = {
      {1, 720, 520, 3000, 2000, 24}, {0, 720, 520, 3000, 2000, 100}, {1, 720, 520, 300, 200, 100},
      {1, 720, 520, 700, 1040, 50},  {7, 720, 520, 1440, 100, 50},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InitialZoom(c.show_mode, c.view_w, c.view_h, c.image_w, c.image_h), c.zoom) << c.image_w;
  }
}

ZoomGeometry Geometry(int view_w, int view_h, int image_w, int image_h, int zoom) {
  ZoomGeometry g;
  g.view_width = g.window_width = view_w;
  g.view_height = g.window_height = view_h;
  g.image_width = image_w;
  g.image_height = image_h;
  g.center_x = image_w * 0.5f;
  g.center_y = image_h * 0.5f;
  g.zoom = zoom;
  return g;
}

TEST(ZoomPlacement, SmallPictureIsCentred) {
  RECT r = PlaceZoomed(Geometry(720, 520, 300, 200, 100), false);
  EXPECT_EQ(r.left, 210);
  EXPECT_EQ(r.top, 160);
  EXPECT_EQ(r.right, 510);
  EXPECT_EQ(r.bottom, 360);
}

TEST(ZoomPlacement, LargePictureFollowsTheCentreWithoutGaps) {
  ZoomGeometry g = Geometry(720, 520, 3000, 2000, 100);
  RECT r = PlaceZoomed(g, false);
  EXPECT_EQ(r.left, -1140);  // (720 − 3000) ÷ 2
  EXPECT_EQ(r.top, -740);
  g.center_x = 0;  // the left edge wanted far right of the view's left: stops at 0
  g.center_y = 2000;  // the bottom edge wanted above the view's bottom: stops there
  r = PlaceZoomed(g, false);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 3000);
  EXPECT_EQ(r.bottom, 520);
  EXPECT_EQ(r.top, 520 - 2000);
}

TEST(ZoomPlacement, VideoIsFittedAndCentredInTheWindow) {
  RECT r = PlaceZoomed(Geometry(720, 520, 1920, 1080, 100), true);
  EXPECT_EQ(r.right - r.left, 720);
  EXPECT_EQ(r.bottom - r.top, 405);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 57);
}

TEST(ZoomPan, DraggingNeverOpensAGap) {
  const RECT start = {-1140, -740, 1860, 1260};  // 3000×2000 centred in 720×520
  const POINT press = {300, 300};
  struct Case {
    POINT now;
    POINT offset;
  } cases[] = {
      {{400, 350}, {100, 50}},        // free movement
      {{2000, 300}, {1140, 0}},       // left edge stops at 0
      {{-2000, 300}, {-1140, 0}},     // right edge stops at the view's right
      {{300, 2000}, {0, 740}},        // top edge stops at 0
      {{300, -2000}, {0, -740}},      // bottom edge stops at the view's bottom
  };
  for (const Case& c : cases) {
    POINT d = DragOffset(720, 520, start, press, c.now);
    EXPECT_EQ(d.x, c.offset.x) << c.now.x << "," << c.now.y;
    EXPECT_EQ(d.y, c.offset.y) << c.now.x << "," << c.now.y;
    EXPECT_LE(start.left + d.x, 0);
    EXPECT_GE(start.right + d.x, 720);
  }
  // A picture narrower than the view does not move sideways.
  const RECT narrow = {210, -740, 510, 1260};
  EXPECT_EQ(DragOffset(720, 520, narrow, press, POINT{500, 400}).x, 0);
}

TEST(ZoomPan, CentreAfterPanningIsKeptByTheNextPlacement) {
  ZoomGeometry g = Geometry(720, 520, 3000, 2000, 100);
  // Pan to the right edge, then place again: the picture stays there.
  const int left = 720 - 3000;
  g.center_x = CenterAfterMove(720, 3000, 100, left);
  EXPECT_EQ(PlaceZoomed(g, false).left, left);
  // Zooming in keeps the image point at the view's middle where it was.
  g.zoom = 120;
  RECT r = PlaceZoomed(g, false);
  EXPECT_NEAR(r.left + g.center_x * 1.2f, 360.0f, 1.0f);
  EXPECT_GE(r.right, 720);  // and opens no gap on the right
}

}  // namespace
}  // namespace pictra
