// The X side of showing Chromium's own windows inside this program's
// windows (the engine's "window" display). A program under Wine cannot call
// Xlib, so a small Python script does it on the Unix side: the watchdog
// (watchdog.h) starts it beside Chromium, hands it the commands of this
// program's DevTools connection whose method starts with "Talvo." and gives
// back its answers as DevTools answers. It ends with the watchdog; the X
// server then removes the windows it made.
//
// Commands (each answered; errors as DevTools errors):
//   Talvo.findWindow {title, timeout}   the top-level window of Chromium
//       (its _NET_WM_PID) whose name starts with title, waited for up to
//       timeout ms -> {window}
//   Talvo.showWindow {window, parent, frame_x, frame_y, x, y, width, height, left, top, visible}
//       Chromium's window put into a box of ours inside the X window parent
//       (that of a Wine top-level at frame_x, frame_y of the X screen, its
//       Windows window rectangle's corner) at x, y from that corner,
//       width x height, the
//       box cutting left/top pixels of Chromium's own frame away; neither
//       takes pointer input (an empty input shape), so the mouse reaches the
//       Wine window below, which keeps the keyboard too -> {box}
//   Talvo.releaseWindow {window}   Chromium's window back under the root,
//       unmapped, and its box gone -> {}
#pragma once

namespace chromium {

extern const char kWindowHelperScript[];

}  // namespace chromium
