// Small helpers of the viewer: text, paths, files, digests, encoders and the
// log.
// Stateless; safe on any thread.
#pragma once

#include <windows.h>

#include <string>

#include "basics.h"

namespace pictra {

// Shared with the launcher.
using basics::ModuleFolder;
using basics::SplitAt;
using basics::Utf8ToWide;

std::wstring ToLower(std::wstring text);
bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix);
std::string WideToUtf8(const std::wstring& text);
std::string WideToAnsi(const std::wstring& text);

bool FileExists(const std::wstring& path);
// Creates a folder and every missing level above it.
bool CreateFolderTree(const std::wstring& folder);
// Value of an environment variable, empty when unset.
std::wstring EnvironmentValue(const wchar_t* name);
bool ReadWholeFile(const std::wstring& path, std::string* bytes);
bool WriteWholeFile(const std::wstring& path, const std::string& bytes);

// The GDI+ encoder of a MIME type ("image/jpeg"); false when there is none.
// GDI+ must be running.
bool EncoderForMime(const std::wstring& mime, CLSID* clsid);

// MD5 digest of the bytes as 32 lower-case hexadecimal digits; empty when the
// system's crypto provider is unavailable.
std::string Md5Hex(const std::string& bytes);

// Writes one line to the debugger output ("Pictra: " and the text).
void LogInfo(const wchar_t* format, ...);

}  // namespace pictra
