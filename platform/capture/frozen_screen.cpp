/*
 * Keeps one process-wide snapshot of the virtual screen in two reusable 32-bit DIB sections. Grab
 * reads the screen into the bright surface, optionally draws the pointer on it, then derives the
 * dimmed surface from it; Crop copies an opaque rectangle out of the bright one. The overlay
 * paints straight from both surfaces' DCs, so Grab must succeed before either is used, because
 * until then the DCs and bits are null. A surface is rebuilt only when the virtual screen's size
 * changes, and both are freed by the destructor.
 */
#include "capture/frozen_screen.h"

#include <algorithm>
#include <cstring>

namespace quolla {

FrozenScreen& FrozenScreen::Instance() {
  static FrozenScreen screen;
  return screen;
}

FrozenScreen::~FrozenScreen() {
  bright_.Release();
  dimmed_.Release();
}

// Reuses the surface when it already has a DC of the requested size; otherwise it frees the old
// one and builds a new one. The negative height makes a top-down DIB, so row 0 is the screen's top
// row, which both Grab's copy and Crop's row indexing rely on.
bool FrozenScreen::Surface::Ensure(int w, int h) {
  if (dc && width == w && height == h) return true;
  Release();
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  // Both objects are created before either is checked, so a single failure still goes through
  // Release and frees whichever one did get made.
  bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  dc = CreateCompatibleDC(nullptr);
  if (!bitmap || !dc) {
    Release();
    return false;
  }
  // The DC's original bitmap is kept so Release can select it back; a bitmap still selected into a
  // DC cannot be deleted.
  old = SelectObject(dc, bitmap);
  bits = static_cast<uint32_t*>(pixels);
  width = w;
  height = h;
  return true;
}

// Assigning a default Surface also zeroes width and height, so the next Ensure always builds a
// fresh surface.
void FrozenScreen::Surface::Release() {
  if (dc) {
    if (old) SelectObject(dc, old);
    DeleteDC(dc);
  }
  if (bitmap) DeleteObject(bitmap);
  *this = Surface();
}

bool FrozenScreen::Grab(bool with_cursor) {
  // The virtual screen can start at negative coordinates when a monitor sits left of or above the
  // primary one; bounds_ maps picture point (0,0) to that origin.
  bounds_.left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  bounds_.top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  bounds_.right = bounds_.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
  bounds_.bottom = bounds_.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
  const int w = width(), h = height();
  if (w <= 0 || h <= 0 || !bright_.Ensure(w, h) || !dimmed_.Ensure(w, h)) return false;

  HDC screen = GetDC(nullptr);
  if (!screen) return false;
  // CAPTUREBLT also copies layered windows. The GdiFlush below finishes any pending GDI work
  // before the bits are read directly.
  BOOL copied = BitBlt(bright_.dc, 0, 0, w, h, screen, bounds_.left, bounds_.top, SRCCOPY | CAPTUREBLT);
  ReleaseDC(nullptr, screen);
  if (!copied) return false;
  GdiFlush();

  if (with_cursor) {
    CURSORINFO cursor = {sizeof cursor};
    ICONINFO icon = {};
    if (GetCursorInfo(&cursor) && (cursor.flags & CURSOR_SHOWING) && GetIconInfo(cursor.hCursor, &icon)) {
      // Screen position minus the virtual origin minus the hotspot: a pointer at (100,50) with
      // origin (-1920,0) and hotspot (3,2) is drawn at (2017,48).
      DrawIconEx(bright_.dc, cursor.ptScreenPos.x - bounds_.left - static_cast<int>(icon.xHotspot),
                 cursor.ptScreenPos.y - bounds_.top - static_cast<int>(icon.yHotspot), cursor.hCursor, 0, 0, 0,
                 nullptr, DI_NORMAL);
      // GetIconInfo hands back new bitmaps that the caller must delete.
      if (icon.hbmColor) DeleteObject(icon.hbmColor);
      if (icon.hbmMask) DeleteObject(icon.hbmMask);
      GdiFlush();
    }
  }

  // The overlay's background: the same screen at half brightness.
  const size_t count = static_cast<size_t>(w) * h;
  const uint32_t* from = bright_.bits;
  uint32_t* to = dimmed_.bits;
  // Shifting halves every channel, and the mask stops each channel's low bit from spilling into
  // the one below: 0xFF8040 >> 1 is 0x7FC020, which masks to 0x7F4020. The mask also clears the
  // top byte.
  for (size_t i = 0; i < count; ++i) to[i] = (from[i] >> 1) & 0x7F7F7Fu;
  return true;
}

Picture FrozenScreen::Crop(const RECT& region) const {
  Picture picture;
  // Clipped to the picture: with a picture 1920 pixels wide, the region {-10,5,2000,40} becomes
  // {0,5,1920,40}.
  RECT area = {std::max<LONG>(region.left, 0), std::max<LONG>(region.top, 0),
               std::min<LONG>(region.right, bright_.width), std::min<LONG>(region.bottom, bright_.height)};
  if (!bright_.bits || area.right <= area.left || area.bottom <= area.top) return picture;
  picture.width = area.right - area.left;
  picture.height = area.bottom - area.top;
  picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
  for (int y = 0; y < picture.height; ++y) {
    const uint32_t* row = bright_.bits + static_cast<size_t>(area.top + y) * bright_.width + area.left;
    uint32_t* out = picture.pixels.data() + static_cast<size_t>(y) * picture.width;
    // Sets the top byte to 0xFF, so every pixel reads as opaque whatever the screen copy left in
    // that byte.
    for (int x = 0; x < picture.width; ++x) out[x] = row[x] | 0xFF000000u;  // opaque
  }
  return picture;
}

}  // namespace quolla
