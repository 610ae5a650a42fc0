// Upload of the client's logs on the service's request ("WM_REQUESTLOG"):
// the log folder packed into one archive and posted to the chat service.
// The dispatcher runs it and waits for the end. UI thread call.
#pragma once

#include <string>

namespace log_upload {

struct UploadRequest {
  std::wstring companyId;
  std::wstring staffId;
  std::wstring token;
  std::wstring type;  // comma-separated file kinds; "0" when the page gave none
  std::wstring startDate;
  std::wstring endDate;
  std::wstring domain;  // host[:port] of the chat service
};

// Runs the upload job on its own thread and returns when it has ended.
void RunAndWait(const UploadRequest& request);

}  // namespace log_upload
