// How Windows input maps onto the page's: modifier flags, DOM key names
// and cursor shapes. Any thread.
#pragma once

#include <windows.h>

#include <string>

#include "include/internal/cef_types.h"

namespace chromium {

// DevTools modifier bits (Alt 1, Ctrl 2, Meta 4, Shift 8) of the keys held now.
int CdpModifiers();
// The layer's event flags of the keys and buttons held now.
uint32 CefModifiers();
// DOM "key" and "code" of a virtual key (the character keys get theirs
// from the layout).
void DomKey(UINT vk, bool shift, std::string* key, std::string* code);
// The system cursor for a CSS cursor name.
HCURSOR CursorFor(const std::string& css);

}  // namespace chromium
