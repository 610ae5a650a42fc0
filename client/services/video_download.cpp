// STUB: the video download job is filled in by the media work; until then a
// request is logged and no answer goes to the page.
#include "services/video_download.h"

#include "app/log.h"

namespace video {

void StartDownload(const std::string& address, const std::string& key) {
  CLog::OutPutInfo("video: download requested (not available) " + key);
}

void StopDownload(const std::string& key) {}

}  // namespace video
