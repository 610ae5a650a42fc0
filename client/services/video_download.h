// The video cache's downloads ("wchat\video\<key>.mp4" beside the program):
// the dispatcher's entry points. Each download runs on a thread of its own
// and ends with a notice to the page ("WM_VIDEOMSG"), whatever its outcome.
// The map of running downloads is shared under a lock: Start and Stop are
// UI-thread calls, the download threads remove their own entries.
#pragma once

#include <functional>
#include <string>

namespace video {

// The notice of an ended download: the cache path and the key.
using Notice = std::function<void(const std::wstring& path, const std::string& key)>;

// The cache path of a key: program folder + "wchat\video\" + key + ".mp4".
std::wstring CachePath(const std::string& key);

// "WM_DOWNLOADVIDEO": address and download key (UTF-8). The key must be the
// download key of the address (it names a file). A key that is already
// downloading is not started twice. Returns false when nothing started.
// folder: the cache folder (tests); empty for the program's own.
bool StartDownload(const std::string& address, const std::string& key, Notice notice,
                   const std::wstring& folder = {});

// "WM_STOPDOWNLOADVIDEO": the running download of key stops; its partial
// file is removed and its notice still goes out.
void StopDownload(const std::string& key);

// Number of downloads in the map (tests).
size_t RunningDownloads();

}  // namespace video
