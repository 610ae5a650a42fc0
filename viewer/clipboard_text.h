// The clipboard's text formats as the viewer's paste reads them: another chat
// program's rich-edit XML and the "HTML Format" fragment. Pure apart from
// copying a named picture; any thread.
#pragma once

#include <string>

namespace pictra {

// Rich-edit XML (UTF-8) to the first image file it names; type-5 pictures are
// copied to "QuollaClipImage.gif" in `folder` first. Empty when unusable.
std::wstring PathFromRichEdit(const std::string& xml, const std::wstring& folder);

// The fragment of "HTML Format" data: the bytes between the StartFragment and
// EndFragment offsets, as UTF-8. False when the offsets are missing or bad.
bool HtmlFormatFragment(const std::string& data, std::wstring* fragment);

// An HTML fragment as plain text: block tags become line breaks, an image
// becomes its source path.
std::wstring HtmlFragmentToText(const std::wstring& fragment);

}  // namespace pictra
