/*
 * Fetches the update server's release file, either now or from one fetch started ahead on a worker
 * thread, reads it, compares its version with the running one, and lets the wizard and the
 * installer decide whether start-up goes on. The only shared state is the single fetch-ahead slot
 * g_ahead under g_ahead_lock: StartAhead fills or replaces it, FetchedRelease empties it for a
 * matching address. CheckAtStartup builds the inputs and passes FetchedRelease, so a fetch begun
 * earlier by FetchAheadAtStartup is reused. Check ends by applying a pending update except when it
 * returns false for an optional update whose installer started.
 */
#include "update/update_check.h"

#include <shellapi.h>

#include <future>
#include <memory>
#include <mutex>
#include <optional>

#include <curl/curl.h>

#include "app/config.h"
#include "app/log.h"
#include "app/paths.h"
#include "app/startup.h"
#include "app/text.h"
#include "update/pending_update.h"
#include "update/release_file.h"
#include "update/update_wnd.h"

namespace update {
namespace {

constexpr long kFetchLimitMs = 2000;

struct EasyCleanup {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

size_t Collect(char* data, size_t size, size_t count, void* body) {
  // Takes all bytes offered; returning less would make curl end the transfer with an error.
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

std::string Utf8(const std::wstring& wide) { return text::WideToUtf8(wide); }

// The fetch ahead: its address and, once there, the body (none when it
// decided to fetch nothing).
struct Ahead {
  std::string address;
  std::future<std::optional<std::string>> body;
};
std::mutex g_ahead_lock;
std::unique_ptr<Ahead> g_ahead;

void StartAhead(const std::wstring& update_url, bool only_when_checked) {
  // The address is fixed before the thread starts and copied into the task, so the task never
  // touches the slot.
  auto ahead = std::make_unique<Ahead>();
  ahead->address = Utf8(ReleaseAddress(update_url));
  ahead->body = std::async(std::launch::async, [address = ahead->address, only_when_checked] {
    // The same rule as start-up's: more than three processes, no check.
    if (only_when_checked && startup::CountRunning(L"talvo.exe") > 3) return std::optional<std::string>();
    return std::optional<std::string>(FetchRelease(address));
  });
  // Declared before the lock, so the replaced fetch is destroyed after the lock is released;
  // destroying a std::async future waits for its task, and that wait must not hold the lock.
  std::unique_ptr<Ahead> earlier;
  std::lock_guard<std::mutex> lock(g_ahead_lock);
  earlier = std::move(g_ahead);
  g_ahead = std::move(ahead);
}

}  // namespace

std::string FetchRelease(const std::string& address) {
  std::unique_ptr<CURL, EasyCleanup> curl(curl_easy_init());
  if (!curl) return kFetchError;
  std::string body;
  curl_easy_setopt(curl.get(), CURLOPT_URL, address.c_str());
  // Only http and https, so a configured URL cannot reach other schemes.
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  // Without signals, so the time limit works on the worker thread of a fetch ahead.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  // The 2000 ms bound the whole transfer, connection included.
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, kFetchLimitMs);
  // The release file decides what program the client offers to install: it
  // must come from the update server itself.
  curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 2L);
  // Revocation is checked, but a revocation server that cannot be reached does not fail the fetch.
  curl_easy_setopt(curl.get(), CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  // An error page is not the release file.
  curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  CURLcode result = curl_easy_perform(curl.get());
  if (result != CURLE_OK) {
    CLog::OutPutInfo("update: no release file from " + address + ": " + curl_easy_strerror(result));
    return kFetchError;
  }
  return body;
}

std::wstring ReleaseAddress(const std::wstring& update_url) { return update_url + L"/release.xml"; }

void FetchAhead(const std::wstring& update_url) { StartAhead(update_url, false); }

void FetchAheadAtStartup() { StartAhead(config::Get(config::kUpdateUrl), true); }

std::string FetchedRelease(const std::string& address) {
  std::unique_ptr<Ahead> ahead;
  {
    std::lock_guard<std::mutex> lock(g_ahead_lock);
    // Taken at most once: a second call, or a call for another address, finds nothing and fetches
    // now, while a mismatched fetch ahead stays in the slot.
    if (g_ahead && g_ahead->address == address) ahead = std::move(g_ahead);
  }
  // get() waits for a fetch ahead still running.
  std::optional<std::string> body = ahead ? ahead->body.get() : std::nullopt;
  return body ? *body : FetchRelease(address);
}

std::wstring RunningVersion(const std::wstring& file_version, const std::wstring& configured) {
  return file_version.empty() ? configured : file_version;
}

bool LaunchInstaller(const std::wstring& install_folder, const std::string& language_code) {
  // The installer beside the program, never one found through the current
  // folder or the search path.
  std::wstring installer = install_folder + L"\\Update.exe";
  std::wstring parameters = text::LocalToWide(language_code);
  // ShellExecuteW reports success with a value above 32.
  auto started = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", installer.c_str(), parameters.c_str(), install_folder.c_str(), SW_SHOWNORMAL));
  CLog::OutPutInfo(started > 32 ? "update: installer started"
                                : "update: installer did not start: " + Utf8(installer));
  return started > 32;
}

bool Check(const CheckInputs& inputs) {
  const std::wstring address = ReleaseAddress(inputs.update_url);
  std::string body = inputs.fetch ? inputs.fetch(Utf8(address)) : FetchRelease(Utf8(address));
  std::optional<Release> release;
  // A failed fetch and an unreadable file both leave no release, and start-up goes on.
  if (body != kFetchError) {
    release = ReadRelease(body);
    if (!release) CLog::OutPutInfo("update: the release file is no XML with a root element");
  }
  if (release) {
    std::wstring newest = text::LocalToWide(release->version);
    std::wstring kind = text::LocalToWide(release->kind);
    CLog::OutPutInfo("update: published " + Utf8(newest) + " kind " + Utf8(kind) + ", running " +
                     Utf8(inputs.running_version));
    if (IsNewer(newest, inputs.running_version)) {
      if (kind == L"1") {
        if (inputs.wizard(address, 1) == 1) {
          // Without an installer there is nothing to quit for.
          if (LaunchInstaller(inputs.install_folder, inputs.language_code)) return false;
        }
      } else if (kind == L"2") {
        // A required update quits whatever the answer, after the installer, when chosen, and the
        // pending update.
        if (inputs.wizard(address, 2) == 1) LaunchInstaller(inputs.install_folder, inputs.language_code);
        ApplyPendingUpdate(inputs.install_folder);
        return false;
      }
    }
  }
  // Reached when nothing newer is published, the kind is neither 1 nor 2, the optional update is
  // declined, or its installer failed to start.
  ApplyPendingUpdate(inputs.install_folder);
  return true;
}

bool CheckAtStartup(std::string language_code) {
  CheckInputs inputs;
  inputs.install_folder = paths::ExeFolder();
  inputs.update_url = config::Get(config::kUpdateUrl);
  inputs.running_version =
      RunningVersion(text::LocalToWide(paths::FileVersion()), config::Get(config::kUpdateVersion));
  inputs.language_code = std::move(language_code);
  inputs.wizard = &UpdateWnd::Run;
  inputs.fetch = &FetchedRelease;
  return Check(inputs);
}

}  // namespace update
