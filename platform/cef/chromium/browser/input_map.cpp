#include "chromium/browser/input_map.h"

#include "chromium/json.h"

namespace chromium {

int CdpModifiers() {
  int m = 0;
  if (GetKeyState(VK_MENU) < 0) m |= 1;
  if (GetKeyState(VK_CONTROL) < 0) m |= 2;
  if (GetKeyState(VK_LWIN) < 0 || GetKeyState(VK_RWIN) < 0) m |= 4;
  if (GetKeyState(VK_SHIFT) < 0) m |= 8;
  return m;
}

uint32 CefModifiers() {
  uint32 m = 0;
  if (GetKeyState(VK_SHIFT) < 0) m |= EVENTFLAG_SHIFT_DOWN;
  if (GetKeyState(VK_CONTROL) < 0) m |= EVENTFLAG_CONTROL_DOWN;
  if (GetKeyState(VK_MENU) < 0) m |= EVENTFLAG_ALT_DOWN;
  if (GetKeyState(VK_CAPITAL) & 1) m |= EVENTFLAG_CAPS_LOCK_ON;
  if (GetKeyState(VK_NUMLOCK) & 1) m |= EVENTFLAG_NUM_LOCK_ON;
  if (GetKeyState(VK_LBUTTON) < 0) m |= EVENTFLAG_LEFT_MOUSE_BUTTON;
  if (GetKeyState(VK_MBUTTON) < 0) m |= EVENTFLAG_MIDDLE_MOUSE_BUTTON;
  if (GetKeyState(VK_RBUTTON) < 0) m |= EVENTFLAG_RIGHT_MOUSE_BUTTON;
  return m;
}

void DomKey(UINT vk, bool shift, std::string* key, std::string* code) {
  struct Named {
    UINT vk;
    const char* key;
    const char* code;
  };
  static const Named kNamed[] = {
      {VK_BACK, "Backspace", "Backspace"}, {VK_TAB, "Tab", "Tab"}, {VK_RETURN, "Enter", "Enter"},
      {VK_SHIFT, "Shift", "ShiftLeft"}, {VK_CONTROL, "Control", "ControlLeft"}, {VK_MENU, "Alt", "AltLeft"},
      {VK_PAUSE, "Pause", "Pause"}, {VK_CAPITAL, "CapsLock", "CapsLock"}, {VK_ESCAPE, "Escape", "Escape"},
      {VK_SPACE, " ", "Space"}, {VK_PRIOR, "PageUp", "PageUp"}, {VK_NEXT, "PageDown", "PageDown"},
      {VK_END, "End", "End"}, {VK_HOME, "Home", "Home"}, {VK_LEFT, "ArrowLeft", "ArrowLeft"},
      {VK_UP, "ArrowUp", "ArrowUp"}, {VK_RIGHT, "ArrowRight", "ArrowRight"}, {VK_DOWN, "ArrowDown", "ArrowDown"},
      {VK_INSERT, "Insert", "Insert"}, {VK_DELETE, "Delete", "Delete"}, {VK_LWIN, "Meta", "MetaLeft"},
      {VK_RWIN, "Meta", "MetaRight"}, {VK_APPS, "ContextMenu", "ContextMenu"}, {VK_NUMLOCK, "NumLock", "NumLock"},
      {VK_SCROLL, "ScrollLock", "ScrollLock"},
  };
  for (const Named& n : kNamed) {
    if (n.vk == vk) {
      *key = n.key;
      *code = n.code;
      return;
    }
  }
  if (vk >= VK_F1 && vk <= VK_F24) {
    *key = *code = "F" + std::to_string(vk - VK_F1 + 1);
    return;
  }
  if (vk >= 'A' && vk <= 'Z') {
    *code = std::string("Key") + static_cast<char>(vk);
    *key = std::string(1, static_cast<char>(shift ? vk : vk - 'A' + 'a'));
    return;
  }
  if (vk >= '0' && vk <= '9') {
    *code = std::string("Digit") + static_cast<char>(vk);
    *key = std::string(1, static_cast<char>(vk));
    return;
  }
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
    *code = "Numpad" + std::to_string(vk - VK_NUMPAD0);
    *key = std::to_string(vk - VK_NUMPAD0);
    return;
  }
  UINT ch = MapVirtualKeyW(vk, MAPVK_VK_TO_CHAR) & 0x7FFF;
  if (ch >= 0x20) *key = Utf8(std::wstring(1, static_cast<wchar_t>(ch)));
  else *key = "Unidentified";
  *code = "";
}

HCURSOR CursorFor(const std::string& css) {
  LPCWSTR id = IDC_ARROW;
  if (css == "pointer") id = IDC_HAND;
  else if (css == "text" || css == "vertical-text") id = IDC_IBEAM;
  else if (css == "wait") id = IDC_WAIT;
  else if (css == "progress") id = IDC_APPSTARTING;
  else if (css == "crosshair") id = IDC_CROSS;
  else if (css == "move" || css == "all-scroll" || css == "grab" || css == "grabbing") id = IDC_SIZEALL;
  else if (css == "not-allowed" || css == "no-drop") id = IDC_NO;
  else if (css == "help") id = IDC_HELP;
  else if (css == "ew-resize" || css == "col-resize" || css == "e-resize" || css == "w-resize") id = IDC_SIZEWE;
  else if (css == "ns-resize" || css == "row-resize" || css == "n-resize" || css == "s-resize") id = IDC_SIZENS;
  else if (css == "nwse-resize" || css == "nw-resize" || css == "se-resize") id = IDC_SIZENWSE;
  else if (css == "nesw-resize" || css == "ne-resize" || css == "sw-resize") id = IDC_SIZENESW;
  return LoadCursorW(nullptr, id);
}

}  // namespace chromium
