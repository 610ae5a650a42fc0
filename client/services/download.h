// The one routine that fetches a web address into a local file, used by the
// balloons' avatars, custom sounds, voice messages, videos and images.
// Blocking; call it from a worker thread (the UI thread only for work that
// may freeze it for the full limit). Any thread; no shared state.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace download {

// Limits of every transfer: at most 5 redirects, 5 s to connect, 10 s in
// all, and abandoned when slower than 50 bytes per second for 5 seconds.
inline constexpr long kMaxRedirects = 5;
inline constexpr long kConnectSeconds = 5;
inline constexpr long kTotalSeconds = 10;
inline constexpr long kLowSpeedBytes = 50;
inline constexpr long kLowSpeedSeconds = 5;

// Fetches address (UTF-8, http or https only; TLS peer and host are
// verified) into path, replacing the file. An HTTP error status counts as a
// failure. On failure the file is deleted. Returns libcurl's code (0 on
// success). abort, when given, stops the transfer once it turns true.
int ToFile(const std::string& address, const std::wstring& path, const std::atomic<bool>* abort = nullptr);

// ToFile repeated until it succeeds, at most attempts times. Returns the
// code of the last attempt.
int ToFileWithRetries(const std::string& address, const std::wstring& path, int attempts = 3);

// How a cache file is fetched.
struct CacheOptions {
  int attempts = 1;
  // 0: no limit on the whole transfer (long videos); the connect and
  // low-speed limits always hold.
  long total_seconds = kTotalSeconds;
  const std::atomic<bool>* abort = nullptr;
};

// Fetches address into a temporary file beside path and gives it the name
// path only once it is complete, so that no reader of the cache ever sees a
// partial file under that name. When path appeared meanwhile (another job
// fetched it), that file stays. Returns libcurl's code of the last attempt;
// 0 means path now holds the whole file.
int ToCacheFile(const std::string& address, const std::wstring& path, const CacheOptions& options);

// The last part of an address (after its last "/"); empty for an empty
// address. Used as a local file name.
std::wstring NameFromAddress(std::wstring_view address);

// True when name can be used as a file name inside a folder: not empty, not
// "." or "..", no folder separators, drive colon or other characters that
// Windows refuses in names. Names taken from outside addresses are checked
// with this before they reach a path.
bool IsPlainFileName(std::wstring_view name);

}  // namespace download
