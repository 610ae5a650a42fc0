/*
 * Each call reads or writes config.ini anew through ini.h, using the key's section, name, default
 * and buffer; IsOn compares the text it reads exactly.
 */
#include "app/config.h"

#include "app/ini.h"
#include "app/paths.h"

namespace config {

std::wstring File() { return paths::ExeFolder() + L"\\app_data\\config.ini"; }

std::wstring Get(const Key& key) { return ini::Read(File(), key.section, key.name, key.fallback, key.buffer); }

bool IsOn(const Key& key) { return Get(key) == L"1"; }

bool Set(const Key& key, const std::wstring& value) { return ini::Write(File(), key.section, key.name, value); }

}  // namespace config
