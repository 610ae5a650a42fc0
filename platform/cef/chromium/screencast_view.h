// Paints a page's screencast frames into its window. The DevTools reader
// thread hands each frame over (Submit copies the base64 text into a kept
// buffer, so only the latest waits); a painting thread of its own decodes it
// into one of two kept bitmaps and paints it at once. WM_PAINT on the UI
// thread repaints the last frame. Owned by the browser it paints.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "chromium/frame_decoder.h"

namespace chromium {

class ScreencastView {
 public:
  explicit ScreencastView(HWND window);
  ~ScreencastView();
  ScreencastView(const ScreencastView&) = delete;
  ScreencastView& operator=(const ScreencastView&) = delete;

  // Any thread: a new frame (base64 JPEG or PNG); replaces one not yet painted.
  void Submit(std::string_view base64);
  // UI thread (WM_PAINT): paints the last frame into dc, white beyond it.
  void Paint(HDC dc);
  bool has_frame() const { return has_frame_; }

  // Painting thread, after each frame reached the window (tests, benchmark).
  void SetPaintedHook(std::function<void(const Bitmap&)> hook);
  // Painting thread, once, after the next frame reached the window.
  void AfterNextPaint(std::function<void()> then);
  // Frames that reached the window so far.
  uint64_t painted() const { return painted_; }

  // UI thread: while the page's Chromium is started again, the window shows
  // a notice with these lines instead of the page's last frame, which no
  // longer reacts; frames that come meanwhile are kept, not shown. Leaving
  // the state repaints the window with the newest frame.
  void SetReconnecting(bool on, const std::wstring& title = L"", const std::wstring& detail = L"");
  bool reconnecting() const { return reconnecting_; }

 private:
  void Run();
  void PaintLocked(HDC dc);
  void PaintNotice(HDC dc, const RECT& client);

  HWND window_;
  std::thread thread_;
  HANDLE wake_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> has_frame_{false};
  std::atomic<bool> reconnecting_{false};
  std::atomic<uint64_t> painted_{0};
  std::wstring notice_title_, notice_detail_;  // under shown_lock_

  std::mutex pending_lock_;
  std::string pending_;  // base64 of the newest frame, capacity kept
  bool pending_set_ = false;

  FrameDecoder decoder_;  // painting thread only
  std::string work_;      // painting thread only
  std::mutex shown_lock_;
  Bitmap bitmaps_[2];
  int shown_ = 0;
  std::function<void(const Bitmap&)> hook_;
  std::function<void()> next_paint_;  // under shown_lock_
};

}  // namespace chromium
