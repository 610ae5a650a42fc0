/*
 * Fetches a web address into a local file through libcurl's easy interface. Fetch owns the
 * transfer handle and the output file, Transfer sets every limit and the write and abort
 * callbacks, and any non-zero libcurl code deletes what was written. ToFile and ToFileWithRetries
 * write straight to the target path, while ToCacheFile writes to a per-thread ".part" name and
 * renames it only after success. NameFromAddress and IsPlainFileName turn an address's last
 * segment into a checked file name, and no call keeps state for the next.
 */
#include "services/download.h"

#include <windows.h>

#include <cstdio>
#include <memory>

#include <curl/curl.h>

#include "app/log.h"
#include "app/text.h"

namespace download {
namespace {

// Deleters for unique_ptr, so that every early return releases the file and the transfer handle.
struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};
struct EasyCleanup {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// Returns bytes written, not items: a short fwrite returns less than size*count, which libcurl
// takes as a write error and ends the transfer with CURLE_WRITE_ERROR.
size_t WriteToFile(char* data, size_t size, size_t count, void* file) {
  return fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

// The byte counters are ignored; a non-zero return makes libcurl stop with
// CURLE_ABORTED_BY_CALLBACK, and a null flag never stops it.
int CheckAbort(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* abort = static_cast<const std::atomic<bool>*>(flag);
  return abort && abort->load() ? 1 : 0;
}

int Transfer(CURL* curl, const std::string& address, FILE* file, const std::atomic<bool>* abort,
             long total_seconds) {
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  // Addresses come from pages and servers: only web transfers, also after a
  // redirect, so that no address can read local files or talk other protocols.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Up to kMaxRedirects hops are followed; one more ends the transfer with
  // CURLE_TOO_MANY_REDIRECTS.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  // A total_seconds of 0 sets no overall limit, which CacheOptions uses for long videos.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, total_seconds);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
  // Keeps libcurl from using signals for its timeouts, which a transfer on a worker thread
  // requires.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // An error page is not the file that was asked for.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // A revoked certificate is still refused; an unreachable revocation list
  // (common behind company proxies) does not fail the download.
  curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  // Large reads: fewer calls into the file for big videos.
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 128L * 1024);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToFile);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
  // The progress callback is set only with a flag; NOPROGRESS 0 is what makes libcurl call it at
  // all.
  if (abort) {
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CheckAbort);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, abort);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  }
  return curl_easy_perform(curl);
}

int Fetch(const std::string& address, const std::wstring& path, const std::atomic<bool>* abort, long total_seconds) {
  std::unique_ptr<CURL, EasyCleanup> curl(curl_easy_init());
  if (!curl) {
    CLog::OutPutInfo("download: no transfer handle for " + address);
    return CURLE_FAILED_INIT;
  }
  int result;
  {
    // This inner block closes the file before a failed result deletes it below.
    std::unique_ptr<FILE, FileCloser> file(_wfopen(path.c_str(), L"wb"));
    if (!file) {
      CLog::OutPutInfo("download: cannot write " + text::WideToUtf8(path));
      // Nothing was created, so nothing is deleted and no transfer is started.
      return CURLE_WRITE_ERROR;
    }
    result = Transfer(curl.get(), address, file.get(), abort, total_seconds);
    // Data still in the FILE buffer can fail here, for example on a full disk; this only turns
    // success into failure, so an earlier transfer error keeps its code.
    if (fflush(file.get()) != 0 && result == CURLE_OK) result = CURLE_WRITE_ERROR;
  }
  if (result != CURLE_OK) {
    DeleteFileW(path.c_str());
    CLog::OutPutInfo("download failed (" + std::to_string(result) + " " + curl_easy_strerror(CURLcode(result)) +
                     "): " + address);
  }
  return result;
}

}  // namespace

int ToFile(const std::string& address, const std::wstring& path, const std::atomic<bool>* abort) {
  return Fetch(address, path, abort, kTotalSeconds);
}

// Each attempt rewrites path from the start, with no pause between tries; attempts of 0 or less
// return CURLE_FAILED_INIT without a transfer.
int ToFileWithRetries(const std::string& address, const std::wstring& path, int attempts) {
  int result = CURLE_FAILED_INIT;
  for (int i = 0; i < attempts; ++i) {
    result = ToFile(address, path);
    if (result == CURLE_OK) break;
  }
  return result;
}

int ToCacheFile(const std::string& address, const std::wstring& path, const CacheOptions& options) {
  // One temporary name per thread: two jobs for one file never share it.
  const std::wstring part = path + L"." + std::to_wstring(GetCurrentThreadId()) + L".part";
  int result = CURLE_FAILED_INIT;
  for (int i = 0; i < options.attempts; ++i) {
    // The flag is checked before each attempt, so an abort set before the first one returns
    // CURLE_FAILED_INIT.
    if (options.abort && options.abort->load()) break;
    result = Fetch(address, part, options.abort, options.total_seconds);
    if (result == CURLE_OK) break;
  }
  if (result != CURLE_OK) return result;
  // Without MOVEFILE_REPLACE_EXISTING the rename fails when path already exists; the partial name
  // is then deleted, and an existing path still counts as success.
  if (!MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(part.c_str());
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
      CLog::OutPutInfo("download: cannot name the file " + text::WideToUtf8(path));
      return CURLE_WRITE_ERROR;
    }
  }
  return CURLE_OK;
}

std::wstring NameFromAddress(std::wstring_view address) {
  size_t slash = address.find_last_of(L'/');
  return std::wstring(slash == std::wstring_view::npos ? address : address.substr(slash + 1));
}

bool IsPlainFileName(std::wstring_view name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  for (wchar_t c : name) {
    // c < 32 also refuses a NUL, which wcschr would otherwise find as the set's terminator.
    if (c < 32 || wcschr(L"\\/:*?\"<>|", c)) return false;
  }
  return true;
}

}  // namespace download
