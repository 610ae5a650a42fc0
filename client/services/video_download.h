// The video cache's downloads ("wchat\video\<key>.mp4" beside the program):
// the dispatcher's entry points. Each download runs on its own thread and
// answers "WM_VIDEOMSG" through the latest browser client. UI thread calls.
#pragma once

#include <string>

namespace video {

// "WM_DOWNLOADVIDEO": address and download key (UTF-8). A key that is
// already downloading is not started twice.
void StartDownload(const std::string& address, const std::string& key);

// "WM_STOPDOWNLOADVIDEO": asks the running download of key to stop.
void StopDownload(const std::string& key);

}  // namespace video
