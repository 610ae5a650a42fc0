// Keys synthesised as if typed. Free functions; the thread whose window has
// the keyboard focus.
#pragma once

namespace key_input {

// Ctrl+V: Control down, V down, V up, Control up (a paste into the window
// with the focus).
void PressControlV();

}  // namespace key_input
