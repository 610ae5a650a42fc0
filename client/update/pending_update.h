// An update that the installer left behind: files waiting under
// "temp\unzip" in the installation folder are copied over the installation,
// then "temp" is removed. Main thread of the browser process, during start-up.
#pragma once

#include <string>

namespace update {

enum class PendingUpdate {
  kNone,     // no "temp\unzip" folder
  kApplied,  // every file copied, "temp" removed
  kKept,     // some file could not be copied: "temp" stays for the next start
};

// Copies the regular files and folders found under folder + "\temp\unzip"
// into folder (links are neither followed nor copied), replacing files.
// "temp" is removed only when every file was copied, so that a file in use
// is not lost with the only copy of its new version.
PendingUpdate ApplyPendingUpdate(const std::wstring& install_folder);

}  // namespace update
