/*
 * Draws decoded frames into a rectangle of the host window with GDI. Present takes ownership of a
 * frame, scales it with swscale into a reused BGRA buffer sized for the current rectangle, and
 * copies it to the window DC. SetRect, on the window thread, moves the target and invalidates what
 * the old picture leaves uncovered. Redraw and PaintCached then reconvert or recopy the kept
 * frame. Each public method locks mutex_, and Convert, Reserve and Blit run under that lock.
 */
#include "video_out.h"

extern "C" {
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace ffplayer {

VideoOut::VideoOut(HWND window) : window_(window) {}

VideoOut::~VideoOut() {
  av_frame_free(&last_);
  sws_freeContext(scaler_);
  av_free(pixels_);
}

bool VideoOut::SetRect(const RECT& rect) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returning false here lets the caller skip a redraw when the rectangle did not move.
  if (EqualRect(&rect, &rect_)) return false;
  // What was drawn at the old place goes back to the window.
  RECT uncovered;
  // SubtractRect returns zero when the result is empty, for example when the new rectangle covers
  // drawn_, so nothing is invalidated then.
  if (!IsRectEmpty(&drawn_) && SubtractRect(&uncovered, &drawn_, &rect)) InvalidateRect(window_, &uncovered, FALSE);
  rect_ = rect;
  return true;
}

RECT VideoOut::rect() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rect_;
}

bool VideoOut::Convert(const AVFrame* frame, const RECT& rect) {
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  // Worked stride: w = 1001 gives 4004 bytes, and adding 63 and masking yields 4032.
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384 || !frame || frame->width <= 0 || frame->height <= 0) return false;
  scaler_ = sws_getCachedContext(scaler_, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), w,
                                 h, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!scaler_) return false;
  // Rows aligned for the converter's vector code; the bitmap is declared
  // that wide and only w columns are copied out.
  const int stride = (w * 4 + 63) & ~63;
  // Reserve only grows the buffer, so pixels_ may be larger than stride * h.
  if (!Reserve(static_cast<size_t>(stride) * h)) return false;
  uint8_t* planes[4] = {pixels_, nullptr, nullptr, nullptr};
  int strides[4] = {stride, 0, 0, 0};
  sws_scale(scaler_, frame->data, frame->linesize, 0, frame->height, planes, strides);
  stride_ = stride;
  drawn_ = rect;
  return true;
}

bool VideoOut::Reserve(size_t bytes) {
  // The buffer never shrinks. Growing discards the old contents, and a failed allocation leaves
  // pixels_ null with capacity_ 0.
  if (bytes <= capacity_) return true;
  av_free(pixels_);
  pixels_ = static_cast<uint8_t*>(av_malloc(bytes));
  capacity_ = pixels_ ? bytes : 0;
  return pixels_ != nullptr;
}

void VideoOut::Prepare(int width, int height, int format) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int w = rect_.right - rect_.left, h = rect_.bottom - rect_.top;
  // Work is done only before the first picture and once per rectangle; prepared_ stops a repeat
  // for the same rectangle.
  if (last_ || EqualRect(&prepared_, &rect_) || w <= 0 || h <= 0 || w > 16384 || h > 16384 || width <= 0 ||
      height <= 0 || format < 0) {
    return;
  }
  prepared_ = rect_;
  scaler_ = sws_getCachedContext(scaler_, width, height, static_cast<AVPixelFormat>(format), w, h, AV_PIX_FMT_BGRA,
                                 SWS_BILINEAR, nullptr, nullptr, nullptr);
  const size_t bytes = static_cast<size_t>((w * 4 + 63) & ~63) * h;
  if (bytes > capacity_ && Reserve(bytes)) {
    for (size_t i = 0; i < bytes; i += 4096) pixels_[i] = 0;  // fresh memory is slow to touch the first time
  }
}

void VideoOut::Blit(HDC dc) {
  const int w = drawn_.right - drawn_.left, h = drawn_.bottom - drawn_.top;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = stride_ / 4;
  // A negative height declares the rows top-down, matching pixels_.
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, drawn_.left, drawn_.top, w, h, 0, 0, 0, h, pixels_, &info, DIB_RGB_COLORS);
}

void VideoOut::Present(AVFrame* frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The previous frame is freed and the new one kept even if conversion fails.
  av_frame_free(&last_);
  last_ = frame;
  if (!Convert(last_, rect_)) {
    // An empty drawn_ makes PaintCached return false until a conversion succeeds.
    drawn_ = RECT{0, 0, 0, 0};
    return;
  }
  if (HDC dc = GetDC(window_)) {
    Blit(dc);
    ReleaseDC(window_, dc);
  }
}

void VideoOut::Redraw() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!last_) return;
  // When drawn_ already equals rect_, pixels_ still holds the kept frame, so no reconversion is
  // needed.
  if (!EqualRect(&drawn_, &rect_) && !Convert(last_, rect_)) {
    drawn_ = RECT{0, 0, 0, 0};
    return;
  }
  if (HDC dc = GetDC(window_)) {
    Blit(dc);
    ReleaseDC(window_, dc);
  }
}

bool VideoOut::PaintCached(HDC dc) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!last_) return true;  // nothing to put back
  // False tells the window thread that pixels_ does not match rect_ and a Redraw is needed.
  if (IsRectEmpty(&drawn_) || !EqualRect(&drawn_, &rect_)) return false;
  Blit(dc);
  return true;
}

}  // namespace ffplayer
