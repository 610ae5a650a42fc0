// Turns clipboard content into one image file for the viewer's paste: a
// rich-edit entry of another chat program, an HTML fragment, or a bitmap
// saved as a JPEG named by its digest. Runs on the viewer thread.
#pragma once

#include <windows.h>

#include <string>

#include "clipboard_text.h"

namespace pictra {

// The registered clipboard format of the other program's rich edit; its name
// is that program's and must stay as it is.
extern const wchar_t kRichEditFormat[];  // "QQ_Unicode_RichEdit_Format"

// Reads the clipboard; `folder` ends in a backslash and receives pasted
// bitmaps. Empty when the clipboard holds no usable image.
std::wstring ReadClipboardImage(const std::wstring& folder);

// Encodes the bitmap as JPEG and writes it to `folder` under the MD5 digest of
// that encoding; returns the file, or empty.
std::wstring SaveBitmapAsJpeg(HBITMAP bitmap, const std::wstring& folder);

}  // namespace pictra
