// Helpers that the launcher and the viewer both build from: UTF-8 text,
// fields of a string, the folder of a module. Stateless; safe on any thread.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace basics {

std::wstring Utf8ToWide(const std::string& text);

// Splits at every separator; empty fields count ("a**b" gives "a", "", "b").
std::vector<std::wstring> SplitAt(const std::wstring& text, wchar_t separator);

// Folder of a loaded module (nullptr: the executable), ending in a
// backslash; empty when the system cannot say.
std::wstring ModuleFolder(HMODULE module);

}  // namespace basics
