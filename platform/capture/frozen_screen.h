// The screen as it was when a capture started: the whole virtual screen
// copied once into a 32-bit picture, plus a dimmed copy for the overlay's
// background. The pictures are kept for the next capture (a fresh
// multi-megabyte allocation is slow, and the screen rarely changes size).
// Used by one capture at a time, on the component's capture thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace quolla {

// Pixels of a region, top-down rows of 32-bit BGRX.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

class FrozenScreen {
 public:
  // The process's one instance.
  static FrozenScreen& Instance();

  ~FrozenScreen();

  // Copies the virtual screen (with the mouse pointer when asked) and makes
  // the dimmed copy; false when the screen cannot be read.
  bool Grab(bool with_cursor);

  // The virtual screen in screen coordinates; picture point (0,0) is its
  // top-left corner.
  const RECT& bounds() const { return bounds_; }
  int width() const { return bounds_.right - bounds_.left; }
  int height() const { return bounds_.bottom - bounds_.top; }
  // Memory DCs with the pictures selected, for painting.
  HDC bright_dc() const { return bright_.dc; }
  HDC dimmed_dc() const { return dimmed_.dc; }

  // The pixels of region (picture coordinates, clipped to the picture).
  Picture Crop(const RECT& region) const;

 private:
  struct Surface {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    uint32_t* bits = nullptr;
    int width = 0, height = 0;
    bool Ensure(int w, int h);
    void Release();
  };

  RECT bounds_{};
  Surface bright_, dimmed_;
};

}  // namespace quolla
