// Plain text for the clipboard. Free functions; the thread that owns the
// given window.
#pragma once

#include <windows.h>

#include <string>

namespace clipboard {

// Puts the UTF-8 bytes of text with a terminating zero on the clipboard as
// plain text (CF_TEXT) for owner. False when the clipboard cannot be opened
// or the text was not placed.
bool SetUtf8Text(HWND owner, const std::string& utf8);

}  // namespace clipboard
