// Upload of the client's logs on the service's request ("WM_REQUESTLOG"):
// the log folder packed into one archive (log_package.h) and posted to the
// chat service at "/chatapi/callback/upload". Jobs run on threads of their
// own, one at a time; nothing is reported back to the page.
#pragma once

#include <optional>
#include <string>

namespace log_upload {

struct UploadRequest {
  std::wstring companyId;
  std::wstring staffId;
  std::wstring token;
  std::wstring type;  // comma-separated file kinds; "0" when the page gave none
  std::wstring startDate;
  std::wstring endDate;
  std::wstring domain;  // host[:port] of the chat service, or an http(s):// origin
};

// Starts the upload job and returns at once; a job waits for the one
// before it to end. UI thread.
void Start(const UploadRequest& request);

// The job itself, on the calling thread: packs the logs of log_folder
// (empty: the client's log folder), posts the archive and deletes it.
// Returns libcurl's code of the transfer, or -1 when nothing was sent.
int RunJob(const UploadRequest& request, const std::wstring& log_folder = {});

// The upload address: "http://" + domain (or the domain as given when it
// starts with "http://" or "https://") + "/chatapi/callback/upload" and the
// query companyId, staffId, token, nl, fname in that order, each value
// escaped. Nothing when the domain is not a host with an optional port.
std::optional<std::string> UploadUrl(const UploadRequest& request, int no_logs, const std::wstring& archive_name);

// One multipart POST to url with one part "file" carrying the archive's
// bytes under its file name. Returns libcurl's code; an HTTP error status
// counts as a failure.
int PostArchive(const std::wstring& archive_path, const std::string& archive_name, const std::string& url);

}  // namespace log_upload
