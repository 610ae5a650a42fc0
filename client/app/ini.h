// INI files through the Windows profile functions (wide versions). Values are
// read at every use, never cached, so an edit takes effect at the next read.
// Free functions, any thread.
#pragma once

#include <string>

namespace ini {

// Reads [section] key; a missing file or key gives def. A value longer than
// buffer - 1 characters is cut there, as the profile functions do.
std::wstring Read(const std::wstring& file, const wchar_t* section, const wchar_t* key, const wchar_t* def,
                  size_t buffer);

// Writes [section] key = value. A new file is created as UTF-16 (with a byte
// order mark) so that any text survives, and its folder is created first.
bool Write(const std::wstring& file, const wchar_t* section, const wchar_t* key, const std::wstring& value);

}  // namespace ini
