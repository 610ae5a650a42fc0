// Pictures on the Windows clipboard pasted into a page: the headless browser
// has a clipboard of its own, so a paste of a picture (a screenshot the
// capture component left there, a picture copied in another program) is
// handed to the page as the paste event a browser fires for it - a PNG file
// in the event's clipboard data, at the element with the focus - and, when
// no script of the page takes the event and that element is editable, the
// picture is inserted there as the browser itself would.
// Free functions; UI thread (the clipboard belongs to the thread that opens it).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace chromium {

// A PNG file (8-bit RGB) of a top-down 32-bit BGRX picture.
std::string EncodePng(int width, int height, const uint32_t* pixels);

// The clipboard's device-independent bitmap (CF_DIB, any bit depth the
// system can draw) as a PNG file; empty when there is none.
std::string ClipboardPng(HWND owner);

// The script that fires the paste event with png as "image.png" in the
// frame it runs in.
std::string ImagePasteScript(const std::string& png);

}  // namespace chromium
