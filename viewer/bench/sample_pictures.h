// Pictures for the benchmark and the screenshot tool: a large landscape
// photo drawn with GDI+ and saved as JPEG, and small plain pictures.
#pragma once

#include <string>

namespace pictra_bench {

// Writes (once) a width × height JPEG landscape to `path`; false on failure.
bool MakeLandscape(const std::wstring& path, int width, int height);
// Writes a small PNG of one colour with a centred white disc.
bool MakeSwatch(const std::wstring& path, int width, int height, unsigned argb);
// A folder for the files, under the temporary folder, ending in a backslash.
std::wstring WorkFolder();

}  // namespace pictra_bench
