// Helpers shared by the kit's sources only: logging, text conversion,
// GDI+ start-up, the skin archive reader and the process-wide image cache.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "UIBase.h"

namespace DuiLib {

struct TImageInfo;

namespace kit {

// One line to the debugger output, prefixed with "uikit: ".
void Log(const wchar_t* fmt, ...);

std::wstring Utf8ToWide(const std::string& s);
std::string WideToUtf8(const std::wstring& s);
std::wstring ToLower(std::wstring s);

// GDI+ is started once per process on first use.
bool EnsureGdiplus();

// The skin archive held in memory: an index of its entries by normalised
// name (lower case, "/" separators) and reads under one lock.
bool ZipLoad(const void* data, size_t size, const std::string& password);
bool ZipLoadFile(const std::wstring& path);
void ZipClear();
bool ZipIsLoaded();
bool ZipRead(const std::wstring& name, std::string& out);
bool ZipExists(const std::wstring& name);
std::wstring NormaliseEntryName(const std::wstring& name);

// Decoded images shared by every window of the process.
const TImageInfo* ImageCacheGet(const std::wstring& name);
void ImageCacheClear();
// The name an image is looked up under at the current DPI: "x@125.png" when
// the screen is at 120 DPI and that file exists in the skin.
std::wstring ResolveScaledName(const std::wstring& name);

// Parses "a,b,c,d" integers; missing values stay 0.
int ParseInts(const wchar_t* text, long* values, int count);

}  // namespace kit
}  // namespace DuiLib
