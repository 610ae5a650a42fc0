/*
 * Uploads a log package to the service as one multipart POST. Start detaches a thread running
 * RunJob, which holds a process-wide lock so that jobs run one at a time, checks the domain by
 * building a trial address, builds the archive with logpack::Build, posts it with PostArchive and
 * then deletes the archive whatever the result. UploadUrl splits the domain into scheme and host
 * and appends the escaped query fields, refusing any domain that IsHostAndPort rejects.
 * PostArchive streams the archive from a Win32 handle through libcurl's read and seek callbacks.
 */
#include "services/log_upload.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <thread>

#include <curl/curl.h>

#include "app/log.h"
#include "app/text.h"
#include "services/log_package.h"

namespace log_upload {
namespace {

// Limits of the transfer: the service must answer, and a stalled upload
// ends instead of holding the next job back for ever.
constexpr long kConnectSeconds = 10;
// There is no total limit: an upload below 50 bytes per second for 60 seconds ends, while a slow
// but moving one may take as long as it needs.
constexpr long kLowSpeedBytes = 50;
constexpr long kLowSpeedSeconds = 60;

// Held by a job for its whole run. Never destroyed: a job may still run
// while the process ends.
std::mutex& JobLock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}

struct EasyCleanup {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MimeFree {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};

// ASCII letters, digits, "-" and "." only.
bool IsHostChar(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' ||
         c == L'.';
}

// "host", "host:port", "[v6]:port"; the text may not carry a path, query,
// user name or anything else that would change where the upload goes.
bool IsHostAndPort(std::wstring_view text) {
  size_t i = 0;
  if (!text.empty() && text[0] == L'[') {
    size_t close = text.find(L']');
    // At least two characters between the brackets: "[::]" passes, "[:]" fails.
    if (close == std::wstring_view::npos || close < 3) return false;
    for (size_t k = 1; k < close; ++k) {
      wchar_t c = text[k];
      if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F') || c == L':' || c == L'.'))
        return false;
    }
    i = close + 1;
  } else {
    while (i < text.size() && IsHostChar(text[i])) ++i;
    // An empty host is refused.
    if (i == 0) return false;
  }
  if (i == text.size()) return true;
  // The port is one to five digits: "h:8080" passes, "h:" and "h:123456" fail.
  if (text[i] != L':' || i + 1 == text.size() || text.size() - i - 1 > 5) return false;
  for (++i; i < text.size(); ++i) {
    if (text[i] < L'0' || text[i] > L'9') return false;
  }
  return true;
}

std::string Escape(CURL* curl, const std::wstring& value) {
  std::string utf8 = text::WideToUtf8(value);
  // Percent-encodes the UTF-8 bytes; when escaping fails the field is empty.
  char* escaped = curl_easy_escape(curl, utf8.c_str(), static_cast<int>(utf8.size()));
  std::string result = escaped ? escaped : "";
  curl_free(escaped);
  return result;
}

// Keeps the response out of stdout, libcurl's default sink; returning the full size lets the
// transfer go on.
size_t Collect(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// The archive's bytes for libcurl, read through a wide path.
size_t ReadArchive(char* buffer, size_t size, size_t count, void* file) {
  DWORD read = 0;
  // A read error ends the upload with CURLE_ABORTED_BY_CALLBACK; 0 bytes read marks the end of the
  // archive.
  if (!ReadFile(static_cast<HANDLE>(file), buffer, static_cast<DWORD>(size * count), &read, nullptr)) {
    return CURL_READFUNC_ABORT;
  }
  return read;
}

// SEEK_SET, SEEK_CUR and SEEK_END share their values 0, 1 and 2 with FILE_BEGIN, FILE_CURRENT and
// FILE_END, so origin is passed straight on.
int SeekArchive(void* file, curl_off_t offset, int origin) {
  LARGE_INTEGER to;
  to.QuadPart = offset;
  return SetFilePointerEx(static_cast<HANDLE>(file), to, nullptr, origin) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

}  // namespace

std::optional<std::string> UploadUrl(const UploadRequest& request, int no_logs, const std::wstring& archive_name) {
  std::wstring domain = request.domain;
  std::wstring scheme = L"http://";
  for (const wchar_t* given : {L"http://", L"https://"}) {
    const size_t n = wcslen(given);
    if (domain.size() >= n && _wcsnicmp(domain.c_str(), given, n) == 0) {
      scheme = given;
      domain = domain.substr(n);
      break;
    }
  }
  if (!domain.empty() && domain.back() == L'/') domain.pop_back();
  if (!IsHostAndPort(domain)) return std::nullopt;
  // The handle is needed only by curl_easy_escape.
  std::unique_ptr<CURL, EasyCleanup> curl(curl_easy_init());
  if (!curl) return std::nullopt;
  CURL* c = curl.get();
  return text::WideToUtf8(scheme + domain) + "/chatapi/callback/upload" + "?companyId=" + Escape(c, request.companyId) +
         "&staffId=" + Escape(c, request.staffId) + "&token=" + Escape(c, request.token) +
         "&nl=" + std::to_string(no_logs) + "&fname=" + Escape(c, archive_name);
}

int PostArchive(const std::wstring& archive_path, const std::string& archive_name, const std::string& url) {
  std::unique_ptr<CURL, EasyCleanup> curl(curl_easy_init());
  if (!curl) return CURLE_FAILED_INIT;
  HANDLE file = CreateFileW(archive_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  // A missing archive returns before any connection is made.
  if (file == INVALID_HANDLE_VALUE) return CURLE_READ_ERROR;
  std::unique_ptr<void, decltype(&CloseHandle)> closer(file, &CloseHandle);
  LARGE_INTEGER size{};
  // The size becomes the part's length; a failed query leaves 0.
  GetFileSizeEx(file, &size);

  std::unique_ptr<curl_mime, MimeFree> mime(curl_mime_init(curl.get()));
  curl_mimepart* part = curl_mime_addpart(mime.get());
  curl_mime_name(part, "file");
  curl_mime_filename(part, archive_name.c_str());
  curl_mime_type(part, "application/octet-stream");
  // The seek callback lets libcurl rewind the part when it must send it again.
  curl_mime_data_cb(part, size.QuadPart, ReadArchive, SeekArchive, nullptr, file);

  std::string body;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
  // An HTTP status of 400 or more makes the result non-zero.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  return curl_easy_perform(c);
}

int RunJob(const UploadRequest& request, const std::wstring& log_folder) {
  // Held until return, across both the packing and the post.
  std::lock_guard<std::mutex> job(JobLock());
  // The address is checked before anything is packed: a domain that is no
  // host sends nothing.
  if (!UploadUrl(request, 0, L"0.zip")) {
    CLog::OutPutInfo("log upload: the domain is not a host name, nothing sent");
    // -1 is no libcurl code, so a caller can tell it from a transfer failure.
    return -1;
  }
  logpack::Package package = logpack::Build(log_folder, request.startDate, request.endDate, request.type);
  int result = -1;
  if (package.written) {
    // The real no-logs flag and archive name replace the values of the trial address.
    std::optional<std::string> url = UploadUrl(request, logpack::NoLogsFlag(package), package.archive_name);
    result = PostArchive(package.archive_path, text::WideToUtf8(package.archive_name), *url);
    CLog::OutPutInfo("log upload: " + std::to_string(package.count) + " file(s), result " + std::to_string(result) +
                     " " + curl_easy_strerror(CURLcode(result)));
  } else {
    CLog::OutPutInfo("log upload: no archive, nothing sent");
  }
  // The archive is removed whether or not it was sent or complete.
  DeleteFileW(package.archive_path.c_str());
  return result;
}

void Start(const UploadRequest& request) {
  // The request is copied into the thread, which is detached and never joined.
  std::thread([request] { RunJob(request); }).detach();
}

}  // namespace log_upload
