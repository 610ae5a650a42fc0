// Image services of the browser process: an image of the page copied to the
// clipboard (context menu "copy image") and a PNG data address saved
// through a save dialog (downloads). The copy runs on a thread of its own;
// the save runs on the UI thread (its dialog is modal).
#pragma once

#include <string>

namespace image_save {

// Context menu "copy image": starts the copy-image job for the address
// (UTF-8); not waited for.
void StartCopyToClipboard(const std::string& address);

// The copy-image job on the calling thread: fetches the address into the
// image cache (local data + "\talvo\imgtmp\", or cache_folder) unless it is
// there, and puts it on the clipboard as a bitmap on white. Two jobs for
// one address never fetch it at once. True when the clipboard holds it.
bool CopyToClipboard(const std::string& address, const std::wstring& cache_folder = {});

// A download whose address holds "data:image/png;base64": asks the user
// for a file ("image.png" proposed) and writes the decoded bytes there.
// True when a file was written.
bool SaveDataImage(const std::string& data_address);

// The bytes of a data address: the text after its first "," decoded as
// Base64 by the system. False when there is no "," or it is no Base64.
bool DecodeDataAddress(const std::string& data_address, std::string* bytes);

}  // namespace image_save
