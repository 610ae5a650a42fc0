// The capture overlay: a top-most window over the whole virtual screen that
// shows the frozen screen dimmed, lets the user drag a region (shown at full
// brightness, with its border, handles and size), and ends with the user's
// decision: a double-click or Enter confirms a chosen region, Esc or a right
// click cancels. Lives on the capture thread, which runs its message loop;
// its window is made by the first capture and hidden between captures.
#pragma once

#include <windows.h>

#include <string>

#include "capture/frozen_screen.h"
#include "capture/options.h"

namespace quolla {

class Overlay {
 public:
  explicit Overlay(const FrozenScreen& screen);
  ~Overlay();
  Overlay(const Overlay&) = delete;
  Overlay& operator=(const Overlay&) = delete;

  // Shows the frozen screen with options, nothing chosen yet (the window
  // is made the first time); false when the window cannot be made.
  bool Show(const Options& options);
  // Runs the window's messages until the user decides: true with the chosen
  // region (picture coordinates) on confirmation, false when cancelled.
  bool Choose(RECT* region);
  // Takes the window off the screen; it stays alive (for the clipboard).
  void Hide();
  HWND window() const { return window_; }

  static constexpr const wchar_t kClassName[] = L"QuollaCaptureOverlay";

 private:
  enum class Decision { kNone, kConfirm, kCancel };

  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  void Paint(HDC dc, const RECT& area);
  void Drag(POINT to);
  void SetSelection(const RECT& selection, bool has);
  // What the selection's decorations and texts cover, for repainting.
  HRGN DecorRegion() const;
  RECT LabelRect() const;
  // Places the hint box (options 25 and 23) at the top of the primary screen.
  void PlaceHint();
  std::wstring LabelText() const;
  void Decide(Decision decision);
  // Gives Esc and Enter back to the window that has the keyboard.
  void ReleaseKeys();
  bool MakeWindow();
  void ReleaseResources();

  Options options_;
  const FrozenScreen& screen_;
  HWND window_ = nullptr;
  HFONT font_ = nullptr;
  HBRUSH border_brush_ = nullptr, label_brush_ = nullptr, hint_brush_ = nullptr;
  HDC measure_dc_ = nullptr;  // with font_, for text sizes
  int line_height_ = 0;
  HHOOK keys_hook_ = nullptr;  // Esc and Enter while the user chooses
  std::wstring hint_text_;
  RECT hint_{};  // empty without a hint
  RECT selection_{};
  bool has_selection_ = false;
  bool dragging_ = false, moved_ = false, confirm_on_release_ = false;
  POINT anchor_{};
  Decision decision_ = Decision::kNone;
};

}  // namespace quolla
