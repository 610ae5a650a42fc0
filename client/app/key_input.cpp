/*
 * Synthesises a Ctrl+V paste by sending four keyboard events in a single call.
 */
#include "app/key_input.h"

#include <windows.h>

namespace key_input {

void PressControlV() {
  INPUT keys[4] = {};
  const WORD codes[4] = {VK_CONTROL, 'V', 'V', VK_CONTROL};
  for (int i = 0; i < 4; ++i) {
    keys[i].type = INPUT_KEYBOARD;
    keys[i].ki.wVk = codes[i];
    // Entries 2 and 3 release V, then Control.
    keys[i].ki.dwFlags = i >= 2 ? KEYEVENTF_KEYUP : 0;
  }
  SendInput(4, keys, sizeof(INPUT));
}

}  // namespace key_input
