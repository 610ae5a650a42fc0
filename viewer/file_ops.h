// File work behind the viewer's buttons: the proposed name and dialog for
// saving, rotated copies through the GDI+ encoders, and handing an address
// to the user's default web browser. Called on the viewer thread.
#pragma once

#include <windows.h>

#include <string>

namespace pictra {

// "<prefix><yyyymmddhhmmss>.<extension>".
std::wstring ProposedSaveName(const std::wstring& prefix, const SYSTEMTIME& time, const std::wstring& extension);

// The save-file dialog's filter: "<ext> (*.<ext>)" and "*.<ext>", each ended
// by a zero character, and a final zero.
std::wstring SaveFilter(const std::wstring& extension);

// Asks for a target; empty when the user cancels.
std::wstring AskSavePath(HWND owner, const std::wstring& proposed, const std::wstring& extension);

// "%USERPROFILE%\QuollaPictra", created when missing; empty when it cannot be.
std::wstring RotationFolder();

// Writes `source` rotated by count × 90° clockwise to `target` with the
// encoder of the extension ("jpg" uses image/jpeg). False, and nothing
// written, when the source cannot be read or no encoder matches.
bool RotatePicture(const std::wstring& source, const std::wstring& target, int count,
                   const std::wstring& extension);

// The default web browser's program from the registry; empty when unknown.
std::wstring DefaultBrowserProgram();

// One command-line argument that the C runtime reads back as `text`.
std::wstring QuoteArgument(const std::wstring& text);

// Starts the default web browser with the address as its one argument. Only
// http and https addresses are handed over.
bool OpenInDefaultBrowser(const std::wstring& address);

}  // namespace pictra
