// STUB: the image jobs are filled in by the media work; until then a request
// is logged and nothing is copied or saved.
#include "services/image_save.h"

#include "app/log.h"

namespace image_save {

void StartCopyToClipboard(const std::string& address) {
  CLog::OutPutInfo("image: copy requested (not available)");
}

void SaveDataImage(const std::string& data_address) { CLog::OutPutInfo("image: save requested (not available)"); }

}  // namespace image_save
