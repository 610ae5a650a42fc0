// Draws decoded pictures into a rectangle of the host window with GDI: each
// picture is scaled and converted once (swscale) into a reused 32-bit buffer
// and copied to the window. The last picture is kept, so that it can be put
// back at a new rectangle or after the window painted over it.
// Present/Redraw run on the player's drawing thread; SetRect and
// PaintCached on the window's thread. Owned by the player.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>

extern "C" {
#include <libavutil/frame.h>
struct SwsContext;
}

namespace ffplayer {

class VideoOut {
 public:
  explicit VideoOut(HWND window);
  ~VideoOut();
  VideoOut(const VideoOut&) = delete;
  VideoOut& operator=(const VideoOut&) = delete;

  // The rectangle to draw in; true when it differs from the last one.
  bool SetRect(const RECT& rect);
  RECT rect() const;

  // Makes ready the converter and the memory that drawing a first picture of
  // this size and pixel format at the current rectangle will need.
  void Prepare(int width, int height, int format);
  // Draws `frame` and keeps it (the caller's reference moves here).
  void Present(AVFrame* frame);
  // Draws the kept picture again at the current rectangle.
  void Redraw();
  // Window thread, right after the window painted: copies the kept picture
  // back when it is ready at the current rectangle. False when it must be
  // drawn anew (Redraw) first.
  bool PaintCached(HDC dc);

 private:
  bool Convert(const AVFrame* frame, const RECT& rect);  // into pixels_
  bool Reserve(size_t bytes);
  void Blit(HDC dc);

  const HWND window_;
  mutable std::mutex mutex_;  // everything below
  RECT rect_ = {0, 0, 0, 0};
  AVFrame* last_ = nullptr;
  SwsContext* scaler_ = nullptr;
  uint8_t* pixels_ = nullptr;  // top-down BGRA rows of `stride_` bytes
  size_t capacity_ = 0;
  int stride_ = 0;
  RECT drawn_ = {0, 0, 0, 0};  // the rectangle pixels_ was made for; empty when none
  RECT prepared_ = {0, 0, 0, 0};
};

}  // namespace ffplayer
