/*
 * Turns Windows key messages into DOM key events for DevTools, and reads the live keyboard for
 * modifier flags, layout characters and AltGr. MapKey takes one KeyInput and returns one
 * DomKeyEvent. Its code comes from lParam's scan code through kScanCodes, and its key comes from
 * the named-key table, the dead flag or the given character. CdpModifiers and CefModifiers report
 * the held keys as DevTools bits and as CEF event flags. CursorFor maps CSS cursor names to system
 * cursors.
 */
#include "chromium/browser/input_map.h"

#include <cstring>
#include <map>
#include <mutex>

#include "chromium/json.h"

namespace chromium {

namespace {

// Scan codes of a PC keyboard (set 1; 0xE0.. for the extended ones) and the
// physical keys the DOM names them by.
struct ScanName {
  uint16_t scan;
  const char* code;
};
// Keyed by scan code, with 0xE000 added for extended keys, which matches the lookup value DomCode
// builds; a linear search returns the first match.
constexpr ScanName kScanCodes[] = {
    {0x01, "Escape"}, {0x02, "Digit1"}, {0x03, "Digit2"}, {0x04, "Digit3"}, {0x05, "Digit4"},
    {0x06, "Digit5"}, {0x07, "Digit6"}, {0x08, "Digit7"}, {0x09, "Digit8"}, {0x0A, "Digit9"},
    {0x0B, "Digit0"}, {0x0C, "Minus"}, {0x0D, "Equal"}, {0x0E, "Backspace"}, {0x0F, "Tab"},
    {0x10, "KeyQ"}, {0x11, "KeyW"}, {0x12, "KeyE"}, {0x13, "KeyR"}, {0x14, "KeyT"},
    {0x15, "KeyY"}, {0x16, "KeyU"}, {0x17, "KeyI"}, {0x18, "KeyO"}, {0x19, "KeyP"},
    {0x1A, "BracketLeft"}, {0x1B, "BracketRight"}, {0x1C, "Enter"}, {0x1D, "ControlLeft"},
    {0x1E, "KeyA"}, {0x1F, "KeyS"}, {0x20, "KeyD"}, {0x21, "KeyF"}, {0x22, "KeyG"},
    {0x23, "KeyH"}, {0x24, "KeyJ"}, {0x25, "KeyK"}, {0x26, "KeyL"}, {0x27, "Semicolon"},
    {0x28, "Quote"}, {0x29, "Backquote"}, {0x2A, "ShiftLeft"}, {0x2B, "Backslash"},
    {0x2C, "KeyZ"}, {0x2D, "KeyX"}, {0x2E, "KeyC"}, {0x2F, "KeyV"}, {0x30, "KeyB"},
    {0x31, "KeyN"}, {0x32, "KeyM"}, {0x33, "Comma"}, {0x34, "Period"}, {0x35, "Slash"},
    {0x36, "ShiftRight"}, {0x37, "NumpadMultiply"}, {0x38, "AltLeft"}, {0x39, "Space"},
    {0x3A, "CapsLock"}, {0x3B, "F1"}, {0x3C, "F2"}, {0x3D, "F3"}, {0x3E, "F4"},
    {0x3F, "F5"}, {0x40, "F6"}, {0x41, "F7"}, {0x42, "F8"}, {0x43, "F9"}, {0x44, "F10"},
    {0x45, "Pause"}, {0x46, "ScrollLock"}, {0x47, "Numpad7"}, {0x48, "Numpad8"},
    {0x49, "Numpad9"}, {0x4A, "NumpadSubtract"}, {0x4B, "Numpad4"}, {0x4C, "Numpad5"},
    {0x4D, "Numpad6"}, {0x4E, "NumpadAdd"}, {0x4F, "Numpad1"}, {0x50, "Numpad2"},
    {0x51, "Numpad3"}, {0x52, "Numpad0"}, {0x53, "NumpadDecimal"}, {0x56, "IntlBackslash"},
    {0x57, "F11"}, {0x58, "F12"}, {0x59, "NumpadEqual"}, {0x64, "F13"}, {0x65, "F14"},
    {0x66, "F15"}, {0x67, "F16"}, {0x68, "F17"}, {0x69, "F18"}, {0x6A, "F19"}, {0x6B, "F20"},
    {0x6C, "F21"}, {0x6D, "F22"}, {0x6E, "F23"}, {0x70, "KanaMode"}, {0x71, "Lang2"},
    {0x72, "Lang1"}, {0x73, "IntlRo"}, {0x76, "F24"}, {0x79, "Convert"}, {0x7B, "NonConvert"},
    {0x7D, "IntlYen"}, {0x7E, "NumpadComma"},
    {0xE010, "MediaTrackPrevious"}, {0xE019, "MediaTrackNext"}, {0xE01C, "NumpadEnter"},
    {0xE01D, "ControlRight"}, {0xE020, "AudioVolumeMute"}, {0xE021, "LaunchApp2"},
    {0xE022, "MediaPlayPause"}, {0xE024, "MediaStop"}, {0xE02E, "AudioVolumeDown"},
    {0xE030, "AudioVolumeUp"}, {0xE032, "BrowserHome"}, {0xE035, "NumpadDivide"},
    {0xE037, "PrintScreen"}, {0xE038, "AltRight"}, {0xE045, "NumLock"}, {0xE046, "Pause"},
    {0xE047, "Home"}, {0xE048, "ArrowUp"}, {0xE049, "PageUp"}, {0xE04B, "ArrowLeft"},
    {0xE04D, "ArrowRight"}, {0xE04F, "End"}, {0xE050, "ArrowDown"}, {0xE051, "PageDown"},
    {0xE052, "Insert"}, {0xE053, "Delete"}, {0xE05B, "MetaLeft"}, {0xE05C, "MetaRight"},
    {0xE05D, "ContextMenu"}, {0xE05E, "Power"}, {0xE05F, "Sleep"}, {0xE063, "WakeUp"},
    {0xE065, "BrowserSearch"}, {0xE066, "BrowserFavorites"}, {0xE067, "BrowserRefresh"},
    {0xE068, "BrowserStop"}, {0xE069, "BrowserForward"}, {0xE06A, "BrowserBack"},
    {0xE06B, "LaunchApp1"}, {0xE06C, "LaunchMail"}, {0xE06D, "MediaSelect"},
};

// Keys named by what they do rather than by a character.
struct VkName {
  UINT vk;
  const char* key;
};
// The left, right and generic virtual keys of one modifier share a single key name, because the
// DOM key does not tell the sides apart.
constexpr VkName kNamedKeys[] = {
    {VK_BACK, "Backspace"}, {VK_TAB, "Tab"}, {VK_CLEAR, "Clear"}, {VK_RETURN, "Enter"},
    {VK_SHIFT, "Shift"}, {VK_LSHIFT, "Shift"}, {VK_RSHIFT, "Shift"}, {VK_CONTROL, "Control"},
    {VK_LCONTROL, "Control"}, {VK_RCONTROL, "Control"}, {VK_MENU, "Alt"}, {VK_LMENU, "Alt"},
    {VK_RMENU, "Alt"}, {VK_PAUSE, "Pause"}, {VK_CAPITAL, "CapsLock"}, {VK_KANA, "KanaMode"},
    {VK_JUNJA, "JunjaMode"}, {VK_FINAL, "FinalMode"}, {VK_KANJI, "KanjiMode"}, {VK_ESCAPE, "Escape"},
    {VK_CONVERT, "Convert"}, {VK_NONCONVERT, "NonConvert"}, {VK_ACCEPT, "Accept"},
    {VK_MODECHANGE, "ModeChange"}, {VK_PRIOR, "PageUp"}, {VK_NEXT, "PageDown"}, {VK_END, "End"},
    {VK_HOME, "Home"}, {VK_LEFT, "ArrowLeft"}, {VK_UP, "ArrowUp"}, {VK_RIGHT, "ArrowRight"},
    {VK_DOWN, "ArrowDown"}, {VK_SELECT, "Select"}, {VK_PRINT, "Print"}, {VK_EXECUTE, "Execute"},
    {VK_SNAPSHOT, "PrintScreen"}, {VK_INSERT, "Insert"}, {VK_DELETE, "Delete"}, {VK_HELP, "Help"},
    {VK_LWIN, "Meta"}, {VK_RWIN, "Meta"}, {VK_APPS, "ContextMenu"}, {VK_SLEEP, "Standby"},
    {VK_NUMLOCK, "NumLock"}, {VK_SCROLL, "ScrollLock"}, {VK_BROWSER_BACK, "BrowserBack"},
    {VK_BROWSER_FORWARD, "BrowserForward"}, {VK_BROWSER_REFRESH, "BrowserRefresh"},
    {VK_BROWSER_STOP, "BrowserStop"}, {VK_BROWSER_SEARCH, "BrowserSearch"},
    {VK_BROWSER_FAVORITES, "BrowserFavorites"}, {VK_BROWSER_HOME, "BrowserHome"},
    {VK_VOLUME_MUTE, "AudioVolumeMute"}, {VK_VOLUME_DOWN, "AudioVolumeDown"},
    {VK_VOLUME_UP, "AudioVolumeUp"}, {VK_MEDIA_NEXT_TRACK, "MediaTrackNext"},
    {VK_MEDIA_PREV_TRACK, "MediaTrackPrevious"}, {VK_MEDIA_STOP, "MediaStop"},
    {VK_MEDIA_PLAY_PAUSE, "MediaPlayPause"}, {VK_LAUNCH_MAIL, "LaunchMail"},
    {VK_LAUNCH_MEDIA_SELECT, "LaunchMediaPlayer"}, {VK_LAUNCH_APP1, "LaunchApplication1"},
    {VK_LAUNCH_APP2, "LaunchApplication2"}, {VK_PROCESSKEY, "Process"}, {VK_ATTN, "Attn"},
    {VK_CRSEL, "CrSel"}, {VK_EXSEL, "ExSel"}, {VK_EREOF, "EraseEof"}, {VK_PLAY, "Play"},
    {VK_ZOOM, "ZoomToggle"},
};

const char* NamedKey(UINT vk) {
  // VK_F1 to VK_F24 are consecutive, so VK_F1 + 4 indexes "F5".
  if (vk >= VK_F1 && vk <= VK_F24) {
    static const char* const kF[] = {"F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",
                                     "F9",  "F10", "F11", "F12", "F13", "F14", "F15", "F16",
                                     "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};
    return kF[vk - VK_F1];
  }
  for (const VkName& n : kNamedKeys)
    if (n.vk == vk) return n.key;
  return nullptr;
}

bool StartsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

void SetLocation(DomKeyEvent* e) {
  const char* code = e->code.c_str();
  // Numpad codes mark the event as keypad and leave location at 0; only the side-specific
  // modifiers get 1 or 2.
  if (StartsWith(code, "Numpad")) {
    e->keypad = true;
  } else if (strcmp(code, "ShiftLeft") == 0 || strcmp(code, "ControlLeft") == 0 || strcmp(code, "AltLeft") == 0 ||
             strcmp(code, "MetaLeft") == 0) {
    e->location = 1;
  } else if (strcmp(code, "ShiftRight") == 0 || strcmp(code, "ControlRight") == 0 ||
             strcmp(code, "AltRight") == 0 || strcmp(code, "MetaRight") == 0) {
    e->location = 2;
  }
}

}  // namespace

const char* DomCode(LPARAM lparam) {
  // Bits 16 to 23 of lParam hold the scan code and bit 24 the extended flag: scan 0x1D with bit 24
  // set looks up 0xE01D (ControlRight), and without it 0x1D (ControlLeft).
  uint16_t scan = static_cast<uint16_t>((lparam >> 16) & 0xFF);
  if (lparam & (1 << 24)) scan |= 0xE000;
  for (const ScanName& s : kScanCodes)
    if (s.scan == scan) return s.code;
  // Unknown scan codes give an empty code rather than nullptr, so the result can go straight into
  // a std::string.
  return "";
}

DomKeyEvent MapKey(const KeyInput& in) {
  DomKeyEvent e;
  // Any other message id counts as neither down nor char and maps as a keyUp.
  const bool is_char = in.message == WM_CHAR || in.message == WM_SYSCHAR;
  const bool down = in.message == WM_KEYDOWN || in.message == WM_SYSKEYDOWN;
  e.code = DomCode(in.lparam);
  // Pause and Num Lock share a scan code; the virtual key tells them apart.
  if (!is_char && in.wparam == VK_NUMLOCK) e.code = "NumLock";
  if (!is_char && in.wparam == VK_PAUSE) e.code = "Pause";
  e.system = in.message == WM_SYSKEYDOWN || in.message == WM_SYSKEYUP || in.message == WM_SYSCHAR;
  // Bit 30 of lParam is the key's previous state; when it is set on a down or char message, the
  // key is auto-repeating.
  e.repeat = (down || is_char) && (in.lparam & (1 << 30));
  // AltGr is neither Ctrl nor Alt for the page.
  e.modifiers = in.altgr ? in.modifiers & ~(kCtrlBit | kAltBit) : in.modifiers;
  SetLocation(&e);

  if (is_char) {
    // Without a given character, wparam is taken as one UTF-16 unit, so text is never empty and
    // text[0] exists.
    std::wstring text = in.character.empty() ? std::wstring(1, static_cast<wchar_t>(in.wparam)) : in.character;
    wchar_t c = text[0];
    // Characters of Alt combinations and the control characters of Tab,
    // Backspace, Escape and Ctrl combinations are no text; Enter is (Ctrl+Enter
    // makes a line feed).
    if (e.system) return e;
    // The test reads in.modifiers, before AltGr stripping: CR is always Enter, and LF is Enter
    // only with Ctrl held.
    bool enter = c == L'\r' || (c == L'\n' && (in.modifiers & kCtrlBit));
    // Other control characters return with type "", so nothing is sent.
    if (!enter && (c < 0x20 || c == 0x7F)) return e;
    // This uses the stripped modifiers, and AltGr already cleared the Ctrl bit, so AltGr
    // characters still become text; Ctrl together with Alt also passes.
    if (!enter && (e.modifiers & kCtrlBit) && !(e.modifiers & kAltBit)) return e;  // a shortcut, not text
    e.type = "char";
    e.text = Utf8(text);
    // For Enter the key is "Enter", while text keeps the CR or LF itself.
    e.key = enter ? "Enter" : e.text;
    // key_code is the first UTF-16 unit, so a surrogate pair gives only its high half.
    e.key_code = c;
    return e;
  }

  UINT vk = static_cast<UINT>(in.wparam);
  // A key down becomes rawKeyDown; any char event comes from the separate WM_CHAR message.
  e.type = down ? "rawKeyDown" : "keyUp";
  // A modifier let go is no longer held, even while its twin on the other
  // side still is (as Chromium's own window reports it).
  if (!down) {
    if (vk == VK_SHIFT || vk == VK_LSHIFT || vk == VK_RSHIFT) e.modifiers &= ~kShiftBit;
    if (vk == VK_CONTROL || vk == VK_LCONTROL || vk == VK_RCONTROL) e.modifiers &= ~kCtrlBit;
    if (vk == VK_MENU || vk == VK_LMENU || vk == VK_RMENU) e.modifiers &= ~kAltBit;
    if (vk == VK_LWIN || vk == VK_RWIN) e.modifiers &= ~kMetaBit;
  }
  e.key_code = static_cast<int>(vk);
  // Bit 24 marks the right Alt, so only the right Alt of an AltGr layout becomes AltGraph; the
  // left Alt stays "Alt".
  if (vk == VK_MENU && in.altgr && (in.lparam & (1 << 24))) {
    e.key = "AltGraph";
  } else if (const char* name = NamedKey(vk)) {
    e.key = name;
  } else if (in.dead) {
    e.key = "Dead";
  } else if (!in.character.empty() && in.character[0] >= 0x20 && in.character[0] != 0x7F) {
    e.key = Utf8(in.character);
  } else {
    e.key = "Unidentified";
  }
  return e;
}

int CdpModifiers() {
  int m = 0;
  // GetKeyState is negative while the key's high bit is set, meaning down as of the messages this
  // thread has read, not the live hardware.
  if (GetKeyState(VK_MENU) < 0) m |= kAltBit;
  if (GetKeyState(VK_CONTROL) < 0) m |= kCtrlBit;
  if (GetKeyState(VK_LWIN) < 0 || GetKeyState(VK_RWIN) < 0) m |= kMetaBit;
  if (GetKeyState(VK_SHIFT) < 0) m |= kShiftBit;
  return m;
}

uint32 CefModifiers() {
  uint32 m = 0;
  if (GetKeyState(VK_SHIFT) < 0) m |= EVENTFLAG_SHIFT_DOWN;
  if (GetKeyState(VK_CONTROL) < 0) m |= EVENTFLAG_CONTROL_DOWN;
  if (GetKeyState(VK_MENU) < 0) m |= EVENTFLAG_ALT_DOWN;
  // For Caps Lock and Num Lock the low bit is the toggle, on or off.
  if (GetKeyState(VK_CAPITAL) & 1) m |= EVENTFLAG_CAPS_LOCK_ON;
  if (GetKeyState(VK_NUMLOCK) & 1) m |= EVENTFLAG_NUM_LOCK_ON;
  if (GetKeyState(VK_LBUTTON) < 0) m |= EVENTFLAG_LEFT_MOUSE_BUTTON;
  if (GetKeyState(VK_MBUTTON) < 0) m |= EVENTFLAG_MIDDLE_MOUSE_BUTTON;
  if (GetKeyState(VK_RBUTTON) < 0) m |= EVENTFLAG_RIGHT_MOUSE_BUTTON;
  return m;
}

std::wstring LayoutCharacter(UINT vk, UINT scan, bool shift, bool caps, bool altgr, bool* dead) {
  // The state is built from the arguments alone, so Ctrl and Alt held by the user play no part.
  BYTE state[256] = {};
  if (shift) state[VK_SHIFT] = state[VK_LSHIFT] = 0x80;
  if (caps) state[VK_CAPITAL] = 0x01;
  // AltGr is given as Ctrl plus right Alt, the pair Windows presents to layouts for it.
  if (altgr) state[VK_CONTROL] = state[VK_LCONTROL] = state[VK_MENU] = state[VK_RMENU] = 0x80;
  HKL layout = GetKeyboardLayout(0);
  wchar_t out[8] = {};
  // Flag 4: the layout's dead-key state stays as the user left it.
  int n = ToUnicodeEx(vk, scan, state, out, 8, 4, layout);
  *dead = n < 0;
  if (n < 0) {
    // Clear the dead key in case the flag was not honoured.
    BYTE none[256] = {};
    wchar_t flush[8];
    // A space through the same layout consumes the pending dead key, and its output is thrown
    // away.
    ToUnicodeEx(VK_SPACE, MapVirtualKeyExW(VK_SPACE, MAPVK_VK_TO_VSC, layout), none, flush, 8, 4, layout);
    return L"";
  }
  // A result of zero gives "", and a key that makes two units returns both.
  return n > 0 ? std::wstring(out, n) : L"";
}

bool AltGrHeld() {
  // Right Alt and left Control must both read down, the pair Windows reports for AltGr; anything
  // else returns false without touching the cache.
  if (GetKeyState(VK_RMENU) >= 0 || GetKeyState(VK_LCONTROL) >= 0) return false;
  // Whether the layout has AltGr characters at all, once per layout.
  static std::mutex lock;
  static std::map<HKL, bool> known;
  HKL layout = GetKeyboardLayout(0);
  std::lock_guard<std::mutex> hold(lock);
  auto it = known.find(layout);
  if (it != known.end()) return it->second;
  bool has = false;
  // The scan covers 0x30-0x5A (digits and letters) and the OEM ranges 0xBA-0xC0 and 0xDB-0xE2, and
  // stops at the first key that makes something with AltGr.
  for (UINT vk = 0x30; vk <= 0xE2 && !has; ++vk) {
    if ((vk > 0x5A && vk < 0xBA) || (vk > 0xC0 && vk < 0xDB)) continue;
    bool dead = false;
    std::wstring c = LayoutCharacter(vk, MapVirtualKeyExW(vk, MAPVK_VK_TO_VSC, layout), false, false, true, &dead);
    // A dead key, or any character from space upward, counts.
    has = dead || (!c.empty() && c[0] >= 0x20);
  }
  // The answer is cached per layout for the life of the process; the mutex covers both the lookup
  // and the scan.
  known[layout] = has;
  return has;
}

HCURSOR CursorFor(const std::string& css) {
  // Unlisted names, including auto and default, fall back to the arrow.
  LPCWSTR id = IDC_ARROW;
  if (css == "pointer") id = IDC_HAND;
  else if (css == "text" || css == "vertical-text") id = IDC_IBEAM;
  else if (css == "wait") id = IDC_WAIT;
  else if (css == "progress") id = IDC_APPSTARTING;
  else if (css == "crosshair" || css == "cell") id = IDC_CROSS;
  else if (css == "move" || css == "all-scroll" || css == "grab" || css == "grabbing") id = IDC_SIZEALL;
  else if (css == "not-allowed" || css == "no-drop") id = IDC_NO;
  else if (css == "help" || css == "context-menu") id = IDC_HELP;
  else if (css == "ew-resize" || css == "col-resize" || css == "e-resize" || css == "w-resize") id = IDC_SIZEWE;
  else if (css == "ns-resize" || css == "row-resize" || css == "n-resize" || css == "s-resize") id = IDC_SIZENS;
  else if (css == "nwse-resize" || css == "nw-resize" || css == "se-resize") id = IDC_SIZENWSE;
  else if (css == "nesw-resize" || css == "ne-resize" || css == "sw-resize") id = IDC_SIZENESW;
  else if (css == "none") return nullptr;
  // A null instance loads the shared system cursor, which needs no destroying; "none" has already
  // returned nullptr.
  return LoadCursorW(nullptr, id);
}

}  // namespace chromium
