#include "capture/capture_session.h"

#include "capture/frozen_screen.h"
#include "capture/overlay.h"
#include "capture/region_output.h"

namespace quolla {

int RunCapture(const Session& session) {
  FrozenScreen& screen = FrozenScreen::Instance();
  if (!screen.Grab(session.options.include_cursor)) return 0;
  Overlay overlay(session.options, screen);
  if (!overlay.Show()) return 0;
  RECT region;
  if (!overlay.Choose(&region)) return 0;
  // The screen comes back at once; the window lives on as the clipboard's owner.
  overlay.Hide();
  Picture picture = screen.Crop(region);
  if (picture.pixels.empty()) return 0;
  bool placed = session.options.to_clipboard && PutOnClipboard(overlay.window(), picture);
  bool written = !session.path.empty() && WriteJpeg(session.path, picture);
  return (session.options.to_clipboard ? placed : written) ? 1 : 0;
}

}  // namespace quolla
