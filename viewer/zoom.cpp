/*
 * Zoom is in percent, and 100 means one image pixel per view pixel. Each placement or drag is
 * worked out one axis at a time, with truncation to int at the end.
 */
#include "zoom.h"

#include <algorithm>

namespace pictra {

int NormalizeZoom(int zoom, bool video) {
  zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
  // Snapping catches step results that land near 100, for example ZoomInStep(83) = 99, which
  // becomes 100.
  if (zoom > 90 && zoom < 110) zoom = 100;
  if (video) zoom = 100;
  return zoom;
}

namespace {
// Left (or top) edge of a zoomed extent along one axis.
int PlaceAxis(int view, float extent, int image, float center, int zoom) {
  // When the picture fits, it is centred: view 800 and extent 600 give 100.
  if (view >= extent) return static_cast<int>((view - extent) * 0.5f);
  // Otherwise the centred position is shifted by the scaled distance of the centre point from the
  // image's middle. For example, view 800, image 1000, zoom 100 and centre 500 give -100. The next
  // two steps keep the view covered.
  int edge = static_cast<int>((view - extent) * 0.5f + zoom * (image * 0.5f - center) / 100.0f);
  if (edge + extent < view) edge = static_cast<int>(view - extent);
  if (edge > 0) edge = 0;
  return edge;
}
}  // namespace

RECT PlaceZoomed(const ZoomGeometry& g, bool video) {
  float width = g.image_width * static_cast<float>(g.zoom) / 100.0f;
  float height = g.image_height * static_cast<float>(g.zoom) / 100.0f;
  if (video && g.image_width > 0 && g.image_height > 0) {
    width = std::min(width, static_cast<float>(g.view_width));
    height = std::min(height, static_cast<float>(g.view_height));
    float ratio_w = width * 100.0f / g.image_width;
    float ratio_h = height * 100.0f / g.image_height;
    // The smaller ratio wins, so the video fits both axes without changing its aspect.
    if (ratio_w <= ratio_h) {
      height = g.image_height * ratio_w / 100.0f;
    } else {
      width = g.image_width * ratio_h / 100.0f;
    }
  }
  RECT r;
  if (video) {
    r.left = static_cast<int>((g.window_width - width) * 0.5f);
    r.top = static_cast<int>((g.window_height - height) * 0.5f);
  } else {
    r.left = PlaceAxis(g.view_width, width, g.image_width, g.center_x, g.zoom);
    r.top = PlaceAxis(g.view_height, height, g.image_height, g.center_y, g.zoom);
  }
  r.right = static_cast<int>(r.left + width);
  r.bottom = static_cast<int>(r.top + height);
  return r;
}

namespace {
int DragAxis(int view, int start_low, int start_high, int moved) {
  // A picture that fits the view cannot be dragged on this axis.
  if (view >= start_high - start_low) return 0;
  // For example, start_low -100 and moved 150 give 100, which stops the edge exactly at 0.
  if (moved > 0 && start_low + moved > 0) return -start_low;
  if (moved < 0 && start_high + moved < view) return view - start_high;
  return moved;
}
}  // namespace

POINT DragOffset(int view_width, int view_height, const RECT& start, POINT press, POINT now) {
  POINT offset;
  offset.x = DragAxis(view_width, start.left, start.right, now.x - press.x);
  offset.y = DragAxis(view_height, start.top, start.bottom, now.y - press.y);
  return offset;
}

float CenterAfterMove(int view_size, int image_size, int zoom, int edge) {
  // A zoom of 0 or less would divide by zero, so the image middle is returned instead.
  if (zoom <= 0) return image_size * 0.5f;
  // This inverts the offset formula in PlaceAxis to recover the centre from the edge.
  return image_size * 0.5f - (edge - (view_size - image_size * zoom / 100.0f) * 0.5f) * 100.0f / zoom;
}

int InitialZoom(int show_mode, int view_width, int view_height, int image_width, int image_height) {
  if (show_mode == 0) return 100;
  int zoom = 100;
  // For example, view 800x600 and image 1600x900 give 66 from the height and then 50 from the
  // width. Integer division rounds down, so the result still fits.
  if (image_height > view_height && image_height > 0) zoom = std::min(zoom, 100 * view_height / image_height);
  if (image_width > view_width && image_width > 0) zoom = std::min(zoom, 100 * view_width / image_width);
  return zoom;
}

}  // namespace pictra
