// STUB: packing and uploading are filled in by the log work; until then a
// request is logged and nothing is sent.
#include "services/log_upload.h"

#include "app/log.h"

namespace log_upload {

void RunAndWait(const UploadRequest& request) { CLog::OutPutInfo("log upload: requested (not available)"); }

}  // namespace log_upload
