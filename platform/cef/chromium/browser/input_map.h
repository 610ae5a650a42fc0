// How Windows input maps onto the page's: the DOM key events of a key
// message (as a browser on Windows makes them: key from the keyboard layout,
// code from the key's scan code, location, repeat), modifier flags and
// cursor shapes. MapKey is a pure function; the helpers that read the
// keyboard's state say so. Any thread.
#pragma once

#include <windows.h>

#include <string>

#include "include/internal/cef_types.h"

namespace chromium {

// DevTools modifier bits.
constexpr int kAltBit = 1, kCtrlBit = 2, kMetaBit = 4, kShiftBit = 8;

// One key message and what surrounds it.
struct KeyInput {
  UINT message = 0;  // WM_KEYDOWN, WM_SYSKEYDOWN, WM_KEYUP, WM_SYSKEYUP, WM_CHAR, WM_SYSCHAR
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  int modifiers = 0;      // DevTools bits of the modifier keys held
  bool altgr = false;     // AltGr held (the right Alt of a layout that has it)
  bool num_lock = false;  // Num Lock on
  // Key down or up: the character the key makes with the keys held (what
  // its WM_CHAR brings, or the layout's without Ctrl and Alt), "" for none;
  // dead is set for a dead key.
  std::wstring character;
  bool dead = false;
};

// A key event for Input.dispatchKeyEvent.
struct DomKeyEvent {
  const char* type = "";  // "rawKeyDown", "keyUp" or "char"; "" when the message sends nothing
  std::string key, code, text;
  int key_code = 0;   // windowsVirtualKeyCode (a char: the character's code)
  int location = 0;   // 1 left, 2 right (DevTools' own numbers)
  bool keypad = false, repeat = false, system = false;
  int modifiers = 0;  // what the page sees held (AltGr is neither Ctrl nor Alt)
};

DomKeyEvent MapKey(const KeyInput& in);

// The DOM code of a key from its scan code (lParam bits 16-24), "" unknown.
const char* DomCode(LPARAM lparam);

// Reads the keyboard's state: DevTools bits of the modifiers held now.
int CdpModifiers();
// The layer's event flags of the keys and buttons held now.
uint32 CefModifiers();
// Reads the keyboard's state: whether AltGr is held (right Alt with the left
// Control Windows adds for it, on a layout that has AltGr characters).
bool AltGrHeld();
// The character vk makes on the current layout with shift, Caps Lock and
// AltGr as given (Ctrl and Alt left out), "" for none; *dead for a dead key.
std::wstring LayoutCharacter(UINT vk, UINT scan, bool shift, bool caps, bool altgr, bool* dead);

// The system cursor for a CSS cursor name.
HCURSOR CursorFor(const std::string& css);

}  // namespace chromium
