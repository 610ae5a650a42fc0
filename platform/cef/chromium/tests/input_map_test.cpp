// What a Windows key message becomes for the page: the DOM key event that
// a browser on Windows makes of it, message by message.
#include <gtest/gtest.h>

#include <string>

#include "chromium/browser/input_map.h"

namespace chromium {
namespace {

// Short names for the modifier bits, combined in the table's modifiers and seen_modifiers columns.
constexpr int kNone = 0, kShift = kShiftBit, kCtrl = kCtrlBit, kAlt = kAltBit;

// lParam of a key message: scan code, extended key, previous state (repeat).
LPARAM Key(int scan, bool extended = false, bool repeat = false) {
  // Bit 0 is a repeat count of 1, bits 16 up hold the scan code, bit 24 marks an extended key and
  // bit 30 says the key was already down; Key(0x1C, true) is 0x011C0001, the keypad Enter.
  return 1 | (static_cast<LPARAM>(scan) << 16) | (extended ? 1 << 24 : 0) | (repeat ? 1 << 30 : 0);
}

// One key message with the state around it, and the single DOM event expected of it; the table
// fills the fields in declaration order.
struct Case {
  const char* what;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  int modifiers;
  const wchar_t* character;  // what the key makes (down/up), or the WM_CHAR's text
  // Whether the message comes from AltGr, which also holds Ctrl and Alt in modifiers.
  bool altgr;
  // Expected: type ("" for nothing), key, code, keyCode, location (1 left,
  // 2 right), keypad, repeat, modifiers seen by the page.
  const char* type;
  const char* key;
  const char* code;
  int key_code;
  int location;
  bool keypad;
  bool repeat;
  int seen_modifiers;
};

// Down events expect the virtual-key code as keyCode (65 for A), while char events expect the
// character's own code (97 for a). A row with type "" expects no event, as for Tab, Backspace,
// Escape and Ctrl or Alt letters. With altgr set, the Ctrl and Alt it holds are not passed on to
// the page, so AltGr's '@' reaches it as plain text.
const Case kCases[] = {
    {"letter down", WM_KEYDOWN, 'A', Key(0x1E), kNone, L"a", false, "rawKeyDown", "a", "KeyA", 65, 0, false, false, kNone},
    {"its char", WM_CHAR, 'a', Key(0x1E), kNone, L"a", false, "char", "a", "KeyA", 97, 0, false, false, kNone},
    {"shifted digit", WM_KEYDOWN, '1', Key(0x02), kShift, L"!", false, "rawKeyDown", "!", "Digit1", 49, 0, false, false,
     kShift},
    {"held key repeats", WM_KEYDOWN, 'D', Key(0x20, false, true), kNone, L"d", false, "rawKeyDown", "d", "KeyD", 68, 0,
     false, true, kNone},
    {"its char repeats", WM_CHAR, 'd', Key(0x20, false, true), kNone, L"d", false, "char", "d", "KeyD", 100, 0, false,
     true, kNone},
    {"Enter", WM_KEYDOWN, VK_RETURN, Key(0x1C), kNone, L"\r", false, "rawKeyDown", "Enter", "Enter", 13, 0, false,
     false, kNone},
    {"Enter's keypress", WM_CHAR, '\r', Key(0x1C), kNone, L"\r", false, "char", "Enter", "Enter", 13, 0, false, false,
     kNone},
    {"keypad Enter", WM_KEYDOWN, VK_RETURN, Key(0x1C, true), kNone, L"\r", false, "rawKeyDown", "Enter",
     "NumpadEnter", 13, 0, true, false, kNone},
    {"keypad Enter's keypress", WM_CHAR, '\r', Key(0x1C, true), kNone, L"\r", false, "char", "Enter", "NumpadEnter",
     13, 0, true, false, kNone},
    {"Ctrl+Enter's keypress is a line feed", WM_CHAR, '\n', Key(0x1C), kCtrl, L"\n", false, "char", "Enter", "Enter",
     10, 0, false, false, kCtrl},
    {"Tab makes no keypress", WM_CHAR, '\t', Key(0x0F), kNone, L"\t", false, "", "", "Tab", 0, 0, false, false, kNone},
    {"Backspace makes no keypress", WM_CHAR, 8, Key(0x0E), kNone, L"\b", false, "", "", "Backspace", 0, 0, false,
     false, kNone},
    {"Escape makes no keypress", WM_CHAR, 27, Key(0x01), kNone, L"\x1b", false, "", "", "Escape", 0, 0, false, false,
     kNone},
    {"Ctrl+A is a shortcut", WM_KEYDOWN, 'A', Key(0x1E), kCtrl, L"a", false, "rawKeyDown", "a", "KeyA", 65, 0, false,
     false, kCtrl},
    {"and makes no keypress", WM_CHAR, 1, Key(0x1E), kCtrl, L"\x01", false, "", "", "KeyA", 0, 0, false, false, kCtrl},
    {"Alt+x makes no keypress", WM_SYSCHAR, 'x', Key(0x2D), kAlt, L"x", false, "", "", "KeyX", 0, 0, false, false,
     kAlt},
    {"Alt+x down is a system key", WM_SYSKEYDOWN, 'X', Key(0x2D), kAlt, L"x", false, "rawKeyDown", "x", "KeyX", 88, 0,
     false, false, kAlt},
    {"right Shift", WM_KEYDOWN, VK_SHIFT, Key(0x36), kShift, L"", false, "rawKeyDown", "Shift", "ShiftRight", 16, 2,
     false, false, kShift},
    {"left Control", WM_KEYDOWN, VK_CONTROL, Key(0x1D), kCtrl, L"", false, "rawKeyDown", "Control", "ControlLeft", 17,
     1, false, false, kCtrl},
    {"right Alt", WM_SYSKEYDOWN, VK_MENU, Key(0x38, true), kAlt, L"", false, "rawKeyDown", "Alt", "AltRight", 18, 2,
     false, false, kAlt},
    {"a modifier let go is not held, though its twin is", WM_KEYUP, VK_SHIFT, Key(0x2A), kShift, L"", false, "keyUp",
     "Shift", "ShiftLeft", 16, 1, false, false, kNone},
    {"AltGr is its own key", WM_KEYDOWN, VK_MENU, Key(0x38, true), kCtrl | kAlt, L"", true, "rawKeyDown", "AltGraph",
     "AltRight", 18, 2, false, false, kNone},
    {"AltGr's characters are text, neither Ctrl nor Alt", WM_CHAR, '@', Key(0x10), kCtrl | kAlt, L"@", true, "char",
     "@", "KeyQ", 64, 0, false, false, kNone},
    {"arrow", WM_KEYDOWN, VK_LEFT, Key(0x4B, true), kNone, L"", false, "rawKeyDown", "ArrowLeft", "ArrowLeft", 37, 0,
     false, false, kNone},
    {"keypad 7 without Num Lock is Home", WM_KEYDOWN, VK_HOME, Key(0x47), kNone, L"", false, "rawKeyDown", "Home",
     "Numpad7", 36, 0, true, false, kNone},
    {"keypad 1 with Num Lock", WM_KEYDOWN, VK_NUMPAD1, Key(0x4F), kNone, L"1", false, "rawKeyDown", "1", "Numpad1", 97,
     0, true, false, kNone},
    {"keypad divide", WM_KEYDOWN, VK_DIVIDE, Key(0x35, true), kNone, L"/", false, "rawKeyDown", "/", "NumpadDivide",
     111, 0, true, false, kNone},
    {"Num Lock", WM_KEYDOWN, VK_NUMLOCK, Key(0x45), kNone, L"", false, "rawKeyDown", "NumLock", "NumLock", 144, 0,
     false, false, kNone},
    {"F5", WM_KEYDOWN, VK_F5, Key(0x3F), kNone, L"", false, "rawKeyDown", "F5", "F5", 116, 0, false, false, kNone},
    {"an input method's key", WM_KEYDOWN, VK_PROCESSKEY, Key(0x31), kNone, L"", false, "rawKeyDown", "Process", "KeyN",
     229, 0, false, false, kNone},
    {"space", WM_KEYDOWN, VK_SPACE, Key(0x39), kNone, L" ", false, "rawKeyDown", " ", "Space", 32, 0, false, false,
     kNone},
};

TEST(KeyMessages, BecomeTheDomEventsOfABrowser) {
  // Every row builds its own KeyInput, so nothing carries over from one message to the next.
  for (const Case& c : kCases) {
    KeyInput in;
    in.message = c.message;
    in.wparam = c.wparam;
    in.lparam = c.lparam;
    in.modifiers = c.modifiers;
    in.altgr = c.altgr;
    in.character = c.character;
    DomKeyEvent e = MapKey(in);
    // Tags each failure below with the row's what, naming the message that went wrong.
    SCOPED_TRACE(c.what);
    EXPECT_STREQ(e.type, c.type);
    // When no event is expected, only the empty type is checked; the other expected fields of such
    // a row are not compared.
    if (!*c.type) continue;
    EXPECT_EQ(e.key, c.key);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.key_code, c.key_code);
    // Location is 1 or 2 only for keys that come as a left and right pair; the rest expect 0,
    // keypad keys included, which are told apart by keypad instead.
    EXPECT_EQ(e.location, c.location);
    EXPECT_EQ(e.keypad, c.keypad);
    EXPECT_EQ(e.repeat, c.repeat);
    // Compared with seen_modifiers, not the modifiers held: a Shift let go or AltGr changes what
    // the page is told.
    EXPECT_EQ(e.modifiers, c.seen_modifiers);
    // A keypress must carry the text it types, not only its codes.
    if (!strcmp(c.type, "char")) {
      EXPECT_FALSE(e.text.empty());
    }
  }
}

// Only the dead flag marks the key, and the expected key is "Dead" rather than the character the
// key would make.
TEST(KeyMessages, ADeadKeyIsNamedSo) {
  KeyInput in;
  in.message = WM_KEYDOWN;
  in.wparam = VK_OEM_7;
  in.lparam = Key(0x28);
  in.dead = true;
  EXPECT_EQ(MapKey(in).key, "Dead");
}

}  // namespace
}  // namespace chromium
