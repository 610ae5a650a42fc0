// Image services of the browser process: an image of the page copied to the
// clipboard (context menu) and a PNG data address saved through a save
// dialog (downloads). UI thread calls; the copy runs on its own thread.
#pragma once

#include <string>

namespace image_save {

// Context menu "copy image": fetch the image address (UTF-8) into the image
// cache and put it on the clipboard as a bitmap; not waited for.
void StartCopyToClipboard(const std::string& address);

// A download whose address is "data:image/png;base64,...": asks the user for
// a file ("image.png" proposed) and writes the decoded bytes there.
void SaveDataImage(const std::string& data_address);

}  // namespace image_save
