// Turns clipboard content into one image file for the viewer's paste: a
// rich-edit entry of another chat program, an HTML fragment, or a bitmap
// saved as a JPEG named by its digest. Runs on the viewer thread.
#pragma once

#include <windows.h>

#include <string>

namespace pictra {

// The registered clipboard format of the other program's rich edit; its name
// is that program's and must stay as it is.
extern const wchar_t kRichEditFormat[];  // "QQ_Unicode_RichEdit_Format"

// Reads the clipboard; `folder` ends in a backslash and receives pasted
// bitmaps. Empty when the clipboard holds no usable image.
std::wstring ReadClipboardImage(const std::wstring& folder);

// Rich-edit XML (UTF-8) to the first image file it names; type-5 pictures are
// copied to "QuollaClipImage.gif" in `folder` first. Empty when unusable.
std::wstring PathFromRichEdit(const std::string& xml, const std::wstring& folder);

// The fragment of "HTML Format" data: the bytes between the StartFragment and
// EndFragment offsets, as UTF-8. False when the offsets are missing or bad.
bool HtmlFormatFragment(const std::string& data, std::wstring* fragment);

// An HTML fragment as plain text: block tags become line breaks, an image
// becomes its source path.
std::wstring HtmlFragmentToText(const std::wstring& fragment);

// Encodes the bitmap as JPEG and writes it to `folder` under the MD5 digest of
// that encoding; returns the file, or empty.
std::wstring SaveBitmapAsJpeg(HBITMAP bitmap, const std::wstring& folder);

}  // namespace pictra
