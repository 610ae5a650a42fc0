#include "chromium/screencast_view.h"

#include <algorithm>

namespace chromium {

ScreencastView::ScreencastView(HWND window) : window_(window) {
  wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  thread_ = std::thread([this] { Run(); });
}

ScreencastView::~ScreencastView() {
  stop_ = true;
  SetEvent(wake_);
  thread_.join();
  CloseHandle(wake_);
}

void ScreencastView::Submit(std::string_view base64) {
  {
    std::lock_guard<std::mutex> lock(pending_lock_);
    pending_.assign(base64.data(), base64.size());
    pending_set_ = true;
  }
  SetEvent(wake_);
}

void ScreencastView::SetPaintedHook(std::function<void(const Bitmap&)> hook) {
  std::lock_guard<std::mutex> lock(shown_lock_);
  hook_ = std::move(hook);
}

void ScreencastView::Run() {
  while (WaitForSingleObject(wake_, INFINITE) == WAIT_OBJECT_0 && !stop_) {
    {
      std::lock_guard<std::mutex> lock(pending_lock_);
      if (!pending_set_) continue;
      pending_.swap(work_);  // both keep their capacity
      pending_set_ = false;
    }
    int next = 1 - shown_;
    if (!decoder_.DecodeBase64(work_, &bitmaps_[next])) continue;
    std::function<void(const Bitmap&)> hook;
    {
      std::lock_guard<std::mutex> lock(shown_lock_);
      shown_ = next;
      has_frame_ = true;
      if (HDC dc = GetDC(window_)) {
        PaintLocked(dc);
        ReleaseDC(window_, dc);
      }
      hook = hook_;
    }
    if (hook) hook(bitmaps_[next]);
  }
}

void ScreencastView::Paint(HDC dc) {
  std::lock_guard<std::mutex> lock(shown_lock_);
  PaintLocked(dc);
}

void ScreencastView::PaintLocked(HDC dc) {
  RECT client;
  GetClientRect(window_, &client);
  const Bitmap& b = bitmaps_[shown_];
  if (b.width > 0 && b.height > 0) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = b.width;
    info.bmiHeader.biHeight = -b.height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, 0, 0, b.width, b.height, 0, 0, 0, b.height, b.pixels.data(), &info, DIB_RGB_COLORS);
  }
  // What the frame does not cover (the window grew before the page did).
  HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  if (client.right > b.width) {
    RECT r{b.width, 0, client.right, client.bottom};
    FillRect(dc, &r, white);
  }
  if (client.bottom > b.height) {
    RECT r{0, b.height, std::min<LONG>(b.width, client.right), client.bottom};
    FillRect(dc, &r, white);
  }
}

}  // namespace chromium
