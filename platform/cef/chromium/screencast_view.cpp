/*
 * Shows a page's screencast in its window through two bitmaps. Submit stores the newest base64
 * frame under pending_lock_ and wakes the view's own thread. That thread decodes the frame into
 * the bitmap not on show, flips shown_ under shown_lock_ and paints straight into the window.
 * Paint, used for WM_PAINT, repaints the shown bitmap under the same lock, so the two threads
 * never draw at once. While reconnecting, frames are decoded and flipped but not drawn, and a
 * notice is painted instead.
 */
#include "chromium/screencast_view.h"

#include <algorithm>

namespace chromium {

ScreencastView::ScreencastView(HWND window) : window_(window) {
  // Auto-reset and unset at first: one wait takes one SetEvent, so several Submits before the
  // thread wakes cost a single pass. It exists before the thread starts because Run waits on it at
  // once.
  wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  thread_ = std::thread([this] { Run(); });
}

ScreencastView::~ScreencastView() {
  // stop_ is set before the wake so the woken loop sees it; join comes before CloseHandle so Run
  // never waits on a closed handle.
  stop_ = true;
  SetEvent(wake_);
  thread_.join();
  CloseHandle(wake_);
}

void ScreencastView::Submit(std::string_view base64) {
  {
    std::lock_guard<std::mutex> lock(pending_lock_);
    // Copied because the view may not outlive the call; a frame Run has not taken yet is
    // overwritten, so only the latest is decoded.
    pending_.assign(base64.data(), base64.size());
    pending_set_ = true;
  }
  SetEvent(wake_);
}

void ScreencastView::SetPaintedHook(std::function<void(const Bitmap&)> hook) {
  std::lock_guard<std::mutex> lock(shown_lock_);
  hook_ = std::move(hook);
}

void ScreencastView::AfterNextPaint(std::function<void()> then) {
  std::lock_guard<std::mutex> lock(shown_lock_);
  // Only one callback is held: a second call before the next paint replaces the first.
  next_paint_ = std::move(then);
}

void ScreencastView::Run() {
  while (WaitForSingleObject(wake_, INFINITE) == WAIT_OBJECT_0 && !stop_) {
    {
      std::lock_guard<std::mutex> lock(pending_lock_);
      if (!pending_set_) continue;
      pending_.swap(work_);  // both keep their capacity
      pending_set_ = false;
    }
    // Only this thread writes shown_, so reading it here needs no lock; the UI thread may paint
    // bitmaps_[shown_] while this one decodes into the other.
    int next = 1 - shown_;
    // On failure shown_ stays as it was and the window keeps its last frame.
    if (!decoder_.DecodeBase64(work_, &bitmaps_[next])) continue;
    std::function<void(const Bitmap&)> hook;
    std::function<void()> next_paint;
    {
      std::lock_guard<std::mutex> lock(shown_lock_);
      shown_ = next;
      has_frame_ = true;
      // shown_ and has_frame_ are already updated, so leaving the state repaints the newest frame
      // via WM_PAINT; painted_ and the callbacks wait for a frame that is drawn.
      if (reconnecting_) continue;  // shown once the page is back
      if (HDC dc = GetDC(window_)) {
        PaintLocked(dc);
        ReleaseDC(window_, dc);
      }
      ++painted_;
      hook = hook_;
      next_paint.swap(next_paint_);
    }
    // Called after the lock is released, so a callback may call SetPaintedHook or AfterNextPaint
    // without blocking; only this thread rewrites the bitmap, and only after the callback returns.
    if (hook) hook(bitmaps_[next]);
    if (next_paint) next_paint();
  }
}

void ScreencastView::Paint(HDC dc) {
  std::lock_guard<std::mutex> lock(shown_lock_);
  PaintLocked(dc);
}

void ScreencastView::SetReconnecting(bool on, const std::wstring& title, const std::wstring& detail) {
  {
    std::lock_guard<std::mutex> lock(shown_lock_);
    // The lines change only when turning on; turning off just clears the flag.
    if (on) {
      notice_title_ = title;
      notice_detail_ = detail;
    }
    reconnecting_ = on;
  }
  InvalidateRect(window_, nullptr, FALSE);
}

void ScreencastView::PaintNotice(HDC dc, const RECT& client) {
  // Painted off screen first: the notice does not flicker when repainted.
  int w = client.right - client.left, h = client.bottom - client.top;
  if (w <= 0 || h <= 0) return;
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, w, h);
  HGDIOBJ old_bitmap = SelectObject(mem, bitmap);
  RECT all{0, 0, w, h};
  HBRUSH back = CreateSolidBrush(RGB(242, 243, 245));
  FillRect(mem, &all, back);
  DeleteObject(back);
  // Height clamped to 18..28 pixels: a 300-pixel window gives 15, raised to 18; 800 gives 40, cut
  // to 28. The detail font is two thirds of it.
  int title_height = std::max(18, std::min(28, h / 20));
  HFONT title_font = CreateFontW(-title_height, 0, 0, 0, FW_SEMIBOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                 OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH,
                                 L"Microsoft YaHei");
  HFONT detail_font = CreateFontW(-(title_height * 2 / 3), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                  OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH,
                                  L"Microsoft YaHei");
  SetBkMode(mem, TRANSPARENT);
  // A bar above the text, the colour of a link: something is under way.
  RECT bar{w / 2 - 60, h / 2 - title_height * 2 - 6, w / 2 + 60, h / 2 - title_height * 2};
  HBRUSH accent = CreateSolidBrush(RGB(47, 128, 237));
  FillRect(mem, &bar, accent);
  DeleteObject(accent);
  HGDIOBJ old_font = SelectObject(mem, title_font);
  SetTextColor(mem, RGB(51, 51, 51));
  RECT title{0, h / 2 - title_height - title_height / 2, w, h / 2 + title_height / 2};
  DrawTextW(mem, notice_title_.c_str(), -1, &title, DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  SelectObject(mem, detail_font);
  SetTextColor(mem, RGB(110, 110, 110));
  RECT detail{w / 10, h / 2 + title_height / 2, w - w / 10, h / 2 + title_height * 3};
  DrawTextW(mem, notice_detail_.c_str(), -1, &detail, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
  // The old font and bitmap go back in before the created ones are deleted, since GDI objects
  // should not be deleted while selected into a DC.
  SelectObject(mem, old_font);
  DeleteObject(title_font);
  DeleteObject(detail_font);
  BitBlt(dc, client.left, client.top, w, h, mem, 0, 0, SRCCOPY);
  SelectObject(mem, old_bitmap);
  DeleteObject(bitmap);
  DeleteDC(mem);
}

void ScreencastView::PaintLocked(HDC dc) {
  RECT client;
  GetClientRect(window_, &client);
  if (reconnecting_) {
    PaintNotice(dc, client);
    return;
  }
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
    // The bottom strip stops at the frame's width because the right strip covers the rest: a
    // 640×480 frame in an 800×600 client whitens x 640..800 at full height, then y 480..600 over x
    // 0..640. With no frame yet, the right strip whitens everything.
    RECT r{0, b.height, std::min<LONG>(b.width, client.right), client.bottom};
    FillRect(dc, &r, white);
  }
}

}  // namespace chromium
