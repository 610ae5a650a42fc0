/*
 * A full-screen popup, reused across captures, that paints from the FrozenScreen's DCs and
 * collects the user's choice of region. Show resets the selection, rebuilds the font and brushes
 * from the options, places the hint, makes the window on first use, brings it to the foreground
 * and installs a low-level keyboard hook. Choose then pumps messages until Decide sets decision_,
 * and Hide takes the window off screen without destroying it. Mouse messages go through Drag and
 * SetSelection, which invalidate only the areas that change, and Paint redraws those areas. Each
 * window finds its Overlay through GWLP_USERDATA, which is set at WM_NCCREATE and cleared at
 * WM_NCDESTROY.
 */
#include "capture/overlay.h"

#include <windowsx.h>

#include <algorithm>
#include <cstdlib>

namespace quolla {
namespace {

constexpr int kDragThreshold = 3;  // pixels before a press becomes a drag
constexpr int kHandle = 5;         // handle squares
constexpr int kPad = 6;            // inside the label and hint boxes
// A one-shot timer; its delay is in milliseconds.
constexpr UINT_PTR kRefocusTimer = 1;
constexpr UINT kRefocusDelay = 100;
constexpr COLORREF kHintBackground = RGB(40, 44, 52);
// Stands in for the selection when there is none, so the repaint regions in SetSelection come out
// empty.
constexpr RECT kNoRect = {0, 0, 0, 0};

// Finds the module that contains this code from a function's address. UNCHANGED_REFCOUNT means no
// reference is taken, so nothing has to be freed afterwards.
HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

// Starts from the system's message font, then forces a 14-pixel character height (a negative
// lfHeight means character height) and normal weight. The face name is replaced only when one is
// given, and lstrcpynW cuts it to LF_FACESIZE characters including the terminator.
HFONT MakeFont(const std::wstring& face) {
  NONCLIENTMETRICSW metrics = {sizeof metrics};
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  LOGFONTW font = metrics.lfMessageFont;
  font.lfHeight = -14;
  font.lfWeight = FW_NORMAL;
  if (!face.empty()) lstrcpynW(font.lfFaceName, face.c_str(), LF_FACESIZE);
  return CreateFontIndirectW(&font);
}

// While an overlay chooses, Esc and Enter are its own whichever window the
// system gives the keyboard to (a window that comes back from the minimised
// state can take the focus from it for a moment).
HWND g_keys_window = nullptr;

// A low-level keyboard hook is called on the thread that installed it, which here is the capture
// thread inside its message loop. While a window is registered, Esc and Enter are swallowed in
// both directions (returning 1). Only the key-downs are reposted as WM_KEYDOWN to the overlay, so
// the focused window never sees these keys. Every other key passes on.
LRESULT CALLBACK DecisionKeys(int code, WPARAM wparam, LPARAM lparam) {
  const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
  if (code == HC_ACTION && g_keys_window && (key->vkCode == VK_ESCAPE || key->vkCode == VK_RETURN)) {
    if (wparam == WM_KEYDOWN || wparam == WM_SYSKEYDOWN) PostMessageW(g_keys_window, WM_KEYDOWN, key->vkCode, 0);
    return 1;
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

// Gives the rectangle from two corners in any order: anchor (50,80) and point (20,30) give
// {20,30,50,80}.
RECT Normalised(POINT a, POINT b) {
  return RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// Adds r to region to; empty rectangles are skipped, so no empty region objects are created for
// them.
void AddRect(HRGN to, const RECT& r) {
  if (IsRectEmpty(&r)) return;
  HRGN part = CreateRectRgnIndirect(&r);
  CombineRgn(to, to, part, RGN_OR);
  DeleteObject(part);
}

}  // namespace

Overlay::Overlay(const FrozenScreen& screen) : screen_(screen) {}

// DestroyWindow leads to WM_NCDESTROY, which clears window_ in Proc. The class can only be
// unregistered once its window is gone.
Overlay::~Overlay() {
  ReleaseKeys();
  if (window_) DestroyWindow(window_);
  UnregisterClassW(kClassName, ThisModule());
  ReleaseResources();
}

void Overlay::ReleaseResources() {
  // The measuring DC is deleted first so that the font is no longer selected into any DC when it
  // is deleted.
  if (measure_dc_) DeleteDC(measure_dc_);
  for (HGDIOBJ o : {static_cast<HGDIOBJ>(font_), static_cast<HGDIOBJ>(border_brush_),
                    static_cast<HGDIOBJ>(label_brush_), static_cast<HGDIOBJ>(hint_brush_)}) {
    if (o) DeleteObject(o);
  }
  font_ = nullptr;
  border_brush_ = label_brush_ = hint_brush_ = nullptr;
  measure_dc_ = nullptr;
}

// The window handle is stored by Proc during WM_NCCREATE through the this pointer passed as the
// create parameter, so success is read from window_ rather than from CreateWindowExW's return. A
// class that is already registered is accepted.
bool Overlay::MakeWindow() {
  WNDCLASSEXW wc = {sizeof wc};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = &Overlay::Proc;
  wc.hInstance = ThisModule();
  wc.hCursor = LoadCursorW(nullptr, IDC_CROSS);
  wc.lpszClassName = kClassName;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  const RECT& b = screen_.bounds();
  CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kClassName, L"", WS_POPUP, b.left, b.top, b.right - b.left,
                  b.bottom - b.top, nullptr, nullptr, ThisModule(), this);
  return window_ != nullptr;
}

bool Overlay::Show(const Options& options) {
  options_ = options;
  selection_ = RECT{};
  has_selection_ = dragging_ = moved_ = confirm_on_release_ = false;
  decision_ = Decision::kNone;
  // The options may differ from the last capture's: their objects are made anew.
  ReleaseResources();
  font_ = MakeFont(options_.font_face);
  border_brush_ = CreateSolidBrush(options_.border_color);
  label_brush_ = CreateSolidBrush(options_.label_color);
  hint_brush_ = CreateSolidBrush(kHintBackground);
  // A screen-compatible DC holding the font, so text can be measured before the window exists;
  // PlaceHint and LabelRect depend on it.
  measure_dc_ = CreateCompatibleDC(nullptr);
  SelectObject(measure_dc_, font_);
  TEXTMETRICW metrics = {};
  GetTextMetricsW(measure_dc_, &metrics);
  line_height_ = metrics.tmHeight;
  PlaceHint();

  // The hint is placed before this point because only the screen bounds and measure_dc_ are needed
  // for it, not the window.
  if (!window_ && !MakeWindow()) return false;
  SetWindowTextW(window_, options_.title.empty() ? L"Screen capture" : options_.title.c_str());
  const RECT& b = screen_.bounds();
  // Invalidating the whole window makes the first paint after showing draw the newly grabbed
  // screen rather than the previous capture's.
  InvalidateRect(window_, nullptr, FALSE);
  // Size and position are set again on every capture because the virtual screen may have changed
  // since the window was made.
  SetWindowPos(window_, HWND_TOPMOST, b.left, b.top, b.right - b.left, b.bottom - b.top, SWP_SHOWWINDOW);
  // The keys (Enter, Esc) come here: take the foreground from the thread that has it.
  HWND foreground = GetForegroundWindow();
  DWORD foreground_thread = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
  DWORD this_thread = GetCurrentThreadId();
  // Sharing input state with the foreground window's thread lets SetForegroundWindow and SetFocus
  // take effect; the threads are detached again at once. This step is skipped when there is no
  // foreground window or it already belongs to this thread.
  bool attached = foreground_thread && foreground_thread != this_thread &&
                  AttachThreadInput(this_thread, foreground_thread, TRUE);
  SetForegroundWindow(window_);
  SetFocus(window_);
  if (attached) AttachThreadInput(this_thread, foreground_thread, FALSE);
  UpdateWindow(window_);
  // Under some window systems the focus asked for before the window is on
  // screen does not hold: ask again once it is.
  SetTimer(window_, kRefocusTimer, kRefocusDelay, nullptr);
  // The hook is installed only once per choice; ReleaseKeys clears both this pointer and the hook.
  g_keys_window = window_;
  if (!keys_hook_) keys_hook_ = SetWindowsHookExW(WH_KEYBOARD_LL, &DecisionKeys, ThisModule(), 0);
  return true;
}

// A nested message loop. A WM_QUIT (0) or an error (-1) from GetMessageW ends it as a
// cancellation. The region is written only on confirmation.
bool Overlay::Choose(RECT* region) {
  MSG msg;
  while (decision_ == Decision::kNone) {
    if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
      decision_ = Decision::kCancel;
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (decision_ != Decision::kConfirm) return false;
  *region = selection_;
  return true;
}

// Stops the refocus timer and the key hook so that nothing acts on a hidden window. The window
// stays alive so it can remain the clipboard's owner.
void Overlay::Hide() {
  if (!window_) return;
  KillTimer(window_, kRefocusTimer);
  ReleaseKeys();
  ShowWindow(window_, SW_HIDE);
}

void Overlay::ReleaseKeys() {
  if (keys_hook_) UnhookWindowsHookEx(keys_hook_);
  keys_hook_ = nullptr;
  // Cleared only when the pointer is this overlay's own window.
  if (g_keys_window == window_) g_keys_window = nullptr;
}

// Releases the keys and the mouse capture and ends any drag. Choose's loop sees the new decision
// after the current message has been dispatched.
void Overlay::Decide(Decision decision) {
  ReleaseKeys();
  if (GetCapture() == window_) ReleaseCapture();
  dragging_ = false;
  decision_ = decision;
}

LRESULT CALLBACK Overlay::Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // WM_NCCREATE is the first message that carries the create parameters. Messages before it have
  // no Overlay and go to DefWindowProcW.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    static_cast<Overlay*>(create->lpCreateParams)->window_ = window;
  }
  auto* self = reinterpret_cast<Overlay*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, wparam, lparam);
  // Removing the pointer here keeps any later message for this handle from reaching the Overlay.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    self->window_ = nullptr;
    return DefWindowProcW(window, message, wparam, lparam);
  }
  return self->Handle(message, wparam, lparam);
}

LRESULT Overlay::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  // Meaningful only for mouse messages; the other cases ignore it.
  POINT at = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  switch (message) {
    case WM_ERASEBKGND:
      // Skipping the erase avoids flicker; Paint covers the whole invalid area itself.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window_, &ps);
      Paint(dc, ps.rcPaint);
      EndPaint(window_, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN:
      anchor_ = at;
      dragging_ = true;
      moved_ = false;
      // Capturing the mouse keeps moves and the release coming to this window when the pointer
      // leaves it.
      SetCapture(window_);
      return 0;
    case WM_MOUSEMOVE:
      if (dragging_) Drag(at);
      return 0;
    case WM_LBUTTONUP:
      if (dragging_) {
        dragging_ = false;
        ReleaseCapture();
      }
      // A double-click confirms once its button is up, so that the release
      // does not land in the window below.
      if (confirm_on_release_) Decide(Decision::kConfirm);
      return 0;
    // With CS_DBLCLKS the second press arrives as WM_LBUTTONDBLCLK instead of WM_LBUTTONDOWN. It
    // starts no drag, so the selection stays as it is, and it only arms the confirmation when a
    // region exists.
    case WM_LBUTTONDBLCLK:
      if (has_selection_) confirm_on_release_ = true;
      return 0;
    // A right click cancels whether or not a region is chosen.
    case WM_RBUTTONUP:
      Decide(Decision::kCancel);
      return 0;
    case WM_KEYDOWN:
      if (wparam == VK_ESCAPE) {
        Decide(Decision::kCancel);
      } else if (wparam == VK_RETURN && has_selection_) {
        Decide(Decision::kConfirm);
      }
      return 0;
    case WM_TIMER:
      if (wparam == kRefocusTimer) {
        KillTimer(window_, kRefocusTimer);
        // Clearing the focus first forces a real focus change rather than a request for a focus
        // the window may appear to have already.
        SetFocus(nullptr);
        SetFocus(window_);
      }
      return 0;
    case WM_CLOSE:
      // Alt+F4 and other close requests cancel the choice; the window is not destroyed.
      Decide(Decision::kCancel);
      return 0;
    default:
      return DefWindowProcW(window_, message, wparam, lparam);
  }
}

void Overlay::Drag(POINT to) {
  // Until the pointer moves kDragThreshold pixels along either axis, the press counts as a click
  // and the selection is left alone. With the anchor at (100,100), a move to (102,101) is ignored
  // and (103,100) starts the drag; once moved_ is set, every move counts.
  if (!moved_ && std::abs(to.x - anchor_.x) < kDragThreshold && std::abs(to.y - anchor_.y) < kDragThreshold) return;
  moved_ = true;
  RECT client = {0, 0, screen_.width(), screen_.height()};
  to.x = std::clamp<LONG>(to.x, 0, client.right);
  to.y = std::clamp<LONG>(to.y, 0, client.bottom);
  RECT selection = Normalised(anchor_, to);
  // A zero-width or zero-height rectangle counts as no selection.
  SetSelection(selection, !IsRectEmpty(&selection));
}

void Overlay::SetSelection(const RECT& selection, bool has) {
  // Unchanged selections cause no repaint.
  if (has == has_selection_ && EqualRect(&selection, &selection_)) return;
  // Repaint what changes: the area that turns bright or dim, and the
  // decorations of the old and the new selection.
  HRGN before = DecorRegion();
  HRGN old_area = CreateRectRgnIndirect(has_selection_ ? &selection_ : &kNoRect);
  bool had = has_selection_;
  selection_ = selection;
  has_selection_ = has;
  HRGN after = DecorRegion();
  HRGN new_area = CreateRectRgnIndirect(has_selection_ ? &selection_ : &kNoRect);
  // XOR leaves only the area that changes between bright and dim: going from {0,0,100,100} to
  // {0,0,120,100} leaves {100,0,120,100}.
  CombineRgn(old_area, old_area, new_area, RGN_XOR);
  CombineRgn(before, before, after, RGN_OR);
  CombineRgn(before, before, old_area, RGN_OR);
  // The hint is drawn only while nothing is selected, so its box changes when a selection appears
  // or disappears.
  if (had != has) AddRect(before, hint_);
  InvalidateRgn(window_, before, FALSE);
  // DecorRegion returns new regions too, so all four are deleted here.
  for (HRGN r : {before, after, old_area, new_area}) DeleteObject(r);
}

HRGN Overlay::DecorRegion() const {
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  if (!has_selection_) return region;
  // The ring reaches past the border or the handles, whichever goes further, plus one pixel, and
  // reaches inward as far as the handles go. With border 2 and selection {100,100,200,150}, outer
  // is {96,96,204,154} and inner is {103,103,197,147}.
  const int reach = std::max(options_.border_width, kHandle / 2 + 1) + 1;
  RECT outer = selection_, inner = selection_;
  InflateRect(&outer, reach, reach);
  InflateRect(&inner, -(kHandle / 2 + 1), -(kHandle / 2 + 1));
  AddRect(region, outer);
  if (!IsRectEmpty(&inner)) {
    HRGN hole = CreateRectRgnIndirect(&inner);
    CombineRgn(region, region, hole, RGN_DIFF);
    DeleteObject(hole);
  }
  AddRect(region, LabelRect());
  return region;
}

std::wstring Overlay::LabelText() const {
  // Width and height in pixels, such as "100 × 50".
  return std::to_wstring(selection_.right - selection_.left) + L" \u00D7 " +
         std::to_wstring(selection_.bottom - selection_.top);
}

RECT Overlay::LabelRect() const {
  if (!has_selection_) return RECT{};
  std::wstring text = LabelText();
  SIZE size = {};
  GetTextExtentPoint32W(measure_dc_, text.c_str(), static_cast<int>(text.size()), &size);
  const int w = size.cx + 2 * kPad, h = line_height_ + kPad;
  // Above the region's top-left corner, or inside it when there is no room.
  int x = selection_.left;
  // Above the corner, leaving the border plus 2 pixels of gap. With border 2, box height 22 and
  // top 10, y is -16, so the box moves inside the selection to x = left+4, y = 14.
  int y = selection_.top - options_.border_width - 2 - h;
  if (y < 0) {
    x += options_.border_width + 2;
    y = selection_.top + options_.border_width + 2;
  }
  // Kept inside the picture's width; when the box is wider than the picture it starts at 0.
  x = std::clamp(x, 0, std::max(0, screen_.width() - w));
  return RECT{x, y, x + w, y + h};
}

void Overlay::PlaceHint() {
  std::wstring text = options_.hint;
  // Both texts are joined by a line break when both are set; otherwise the one present is used as
  // it is.
  if (!options_.extra_hint.empty()) text += (text.empty() ? L"" : L"\n") + options_.extra_hint;
  hint_text_ = text;
  hint_ = RECT{};
  if (text.empty()) return;
  RECT measure = {0, 0, options_.hint_width - 2 * kPad, 0};
  // Measured with word wrapping at the box width less its padding; the box height adds the padding
  // back.
  DrawTextW(measure_dc_, text.c_str(), -1, &measure, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  const int w = options_.hint_width, h = measure.bottom + 2 * kPad;
  // Top centre of the primary screen.
  const RECT& b = screen_.bounds();
  // The primary screen's origin lies at (-b.left, -b.top) in picture coordinates. With b.left =
  // -1920, a primary screen 1920 pixels wide and a 240-pixel box, x is 1920 + 840 = 2760.
  int x = -b.left + (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
  int y = -b.top + 24;
  hint_ = RECT{x, y, x + w, y + h};
}

void Overlay::Paint(HDC dc, const RECT& area) {
  RECT label = LabelRect();
  const bool show_hint = !has_selection_ && !IsRectEmpty(&hint_);
  // The boxes are opaque: the pictures are drawn around them, not under.
  int saved = SaveDC(dc);
  // Clipping keeps the dim picture out of the bright selection and the opaque boxes, so those are
  // painted only once each. RestoreDC removes the clipping before they are drawn.
  if (has_selection_) ExcludeClipRect(dc, selection_.left, selection_.top, selection_.right, selection_.bottom);
  if (!IsRectEmpty(&label)) ExcludeClipRect(dc, label.left, label.top, label.right, label.bottom);
  if (show_hint) ExcludeClipRect(dc, hint_.left, hint_.top, hint_.right, hint_.bottom);
  // Window and picture share their origin because the window is placed at the virtual screen's
  // bounds, so the same coordinates serve as source and destination.
  BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, screen_.dimmed_dc(), area.left,
         area.top, SRCCOPY);
  RestoreDC(dc, saved);

  RECT bright;
  if (has_selection_ && IntersectRect(&bright, &area, &selection_)) {
    BitBlt(dc, bright.left, bright.top, bright.right - bright.left, bright.bottom - bright.top, screen_.bright_dc(),
           bright.left, bright.top, SRCCOPY);
  }
  if (has_selection_) {
    const int b = options_.border_width;
    const RECT& s = selection_;
    // The four edges lie just outside the selection; the top and bottom edges also span the
    // corners.
    RECT edges[] = {{s.left - b, s.top - b, s.right + b, s.top},
                    {s.left - b, s.bottom, s.right + b, s.bottom + b},
                    {s.left - b, s.top, s.left, s.bottom},
                    {s.right, s.top, s.right + b, s.bottom}};
    for (const RECT& e : edges) FillRect(dc, &e, border_brush_);
    const LONG xs[] = {s.left, (s.left + s.right) / 2, s.right};
    const LONG ys[] = {s.top, (s.top + s.bottom) / 2, s.bottom};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        if (i == 1 && j == 1) continue;
        // Squares from 2 pixels before to 2 pixels after each point, centred on the corners and
        // the edge midpoints; the centre point is skipped.
        RECT handle = {xs[i] - kHandle / 2, ys[j] - kHandle / 2, xs[i] + kHandle / 2 + 1, ys[j] + kHandle / 2 + 1};
        FillRect(dc, &handle, label_brush_);
      }
    }
  }

  HGDIOBJ old_font = SelectObject(dc, font_);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, options_.text_color);
  if (!IsRectEmpty(&label)) {
    FillRect(dc, &label, label_brush_);
    std::wstring text = LabelText();
    DrawTextW(dc, text.c_str(), -1, &label, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  if (show_hint) {
    FillRect(dc, &hint_, hint_brush_);
    RECT edge = hint_;
    FrameRect(dc, &edge, border_brush_);
    RECT text = hint_;
    InflateRect(&text, -kPad, -kPad);
    DrawTextW(dc, hint_text_.c_str(), -1, &text, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
  }
  SelectObject(dc, old_font);
}

}  // namespace quolla
