// The update server's release file and the order of version numbers. Pure
// functions over plain texts (no system calls), so that they also build and
// run natively; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace update {

// What a release file says, read by position: the root's first child element
// holds the newest version, the second the kind ("1" optional, "2" required),
// the third is not used, and each child element of the fourth holds one line
// of release notes. Texts are the file's bytes (a missing text is empty).
struct Release {
  std::string version;
  std::string kind;
  std::vector<std::string> notes;
};

// Reads a release file; nothing when the text is no XML with a root element.
std::optional<Release> ReadRelease(std::string_view xml);

// The numeric value of a version text "a.b.c.d": a * 10^12 + b * 10^8 +
// c * 10^4 + d. A missing part counts as 0, a part counts its leading
// digits (none: 0), parts after the fourth are ignored, and a part counts at
// most 9999 so that the value never wraps and a bigger part never gives a
// smaller value.
uint64_t VersionValue(std::string_view version);
uint64_t VersionValue(std::wstring_view version);

// True when published is a newer version than running.
bool IsNewer(std::wstring_view published, std::wstring_view running);

}  // namespace update
