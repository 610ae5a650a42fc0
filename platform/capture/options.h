// The options of the screen-capture component, set one by one through
// InitCaptureParamW(id, value) and copied into each capture when it starts.
// The table below is the component's own numbering; unknown ids are refused.
// Guarded by a lock: the client sets options on its UI thread while a
// capture may run on the component's thread.
#pragma once

#include <windows.h>

#include <string>

namespace quolla {

struct Options {
  int border_width = 2;                       // 1: selection border, pixels (1-16)
  bool include_cursor = false;                // 2: the mouse pointer in the frozen picture
  COLORREF border_color = 0xD69C42;           // 3: selection border
  COLORREF label_color = 0xFFAE00;            // 4: size label and handles
  int hint_width = 240;                       // 5: width of the hint box, pixels (120-800)
  bool to_clipboard = true;                   // 6: confirmed image onto the clipboard
  std::wstring font_face;                     // 8: empty: the system's message font
  COLORREF text_color = 0xFFFFFF;             // 9: texts of the label and hint box
  std::wstring title;                         // 10: window title of the overlay
  std::wstring extra_hint;                    // 23: second hint line (empty: none)
  std::wstring hint;                          // 25: hint shown until a region is chosen
};

// Sets one option; false for an unknown id. A text id given no text (a
// null pointer) clears its text.
// value carries a number or a pointer to a zero-terminated wide text.
bool SetOption(int id, INT_PTR value);
// A copy of the current options.
Options CurrentOptions();

}  // namespace quolla
