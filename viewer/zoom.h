// Zoom and pan arithmetic of the picture control: where a zoomed picture lies
// in the view, how far a drag may move it, and the fit rule for new entries.
// Plain functions on plain data; the control and the window call them.
#pragma once

#include <windows.h>

namespace pictra {

constexpr int kMinZoom = 5;
constexpr int kMaxZoom = 1600;

inline int ZoomInStep(int zoom) { return zoom * 120 / 100; }
inline int ZoomOutStep(int zoom) { return zoom * 100 / 120; }

// Clamps to 5 … 1600 and snaps 91 … 109 to 100; a video is always at 100.
int NormalizeZoom(int zoom, bool video);

// What placing a zoomed picture depends on.
struct ZoomGeometry {
  int view_width = 0, view_height = 0;    // the area the picture is shown in
  int image_width = 0, image_height = 0;  // pixels of the picture or video
  float center_x = 0, center_y = 0;       // image point zooming keeps in place
  int zoom = 100;                         // percent, already normalised
  int window_width = 0, window_height = 0;  // the owner window (video placement)
};

// The control's rectangle in view coordinates for a normalised zoom: centred
// when it fits, else following the centre point without leaving a gap. A
// video is fitted into the view keeping its aspect ratio and centred in the
// window.
RECT PlaceZoomed(const ZoomGeometry& g, bool video);

// Offset of a drag from the press point, limited so that a picture larger
// than the view keeps covering it. `start` is the control's rectangle at the
// press, in view coordinates.
POINT DragOffset(int view_width, int view_height, const RECT& start, POINT press, POINT now);

// The image point at the view's middle after the control moved to `left`/`top`.
float CenterAfterMove(int view_size, int image_size, int zoom, int edge);

// The zoom at which a new entry opens: 100 in show mode 0; otherwise the
// largest that fits the view, never above 100.
int InitialZoom(int show_mode, int view_width, int view_height, int image_width, int image_height);

}  // namespace pictra
