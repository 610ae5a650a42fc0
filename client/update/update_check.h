// The update check of a starting client: asks the update server for its
// release file, offers a newer version in the update wizard, starts the
// installer "Update.exe" when the user agrees, and applies an update that the
// installer left behind. Runs once, on the main thread of the browser
// process, before the framework starts; keeps no state.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace update {

// What a failed fetch gives instead of the file's text.
inline constexpr char kFetchError[] = "error";

// One GET of address (UTF-8) within 2 seconds, the TLS peer and host
// verified; the body, or kFetchError for any failure (no answer in time, a
// transfer error, an answer that is no success).
std::string FetchRelease(const std::string& address);

// update url + "/release.xml".
std::wstring ReleaseAddress(const std::wstring& update_url);

// Starts fetching update url's release file on a thread of its own, so that
// the check finds it there, or waits for it, instead of beginning the
// transfer itself. One fetch ahead is kept; a later one replaces it.
void FetchAhead(const std::wstring& update_url);
// The release file of address (UTF-8) as FetchRelease gives it: the one
// fetched ahead for this address (once), otherwise fetched now.
std::string FetchedRelease(const std::string& address);
// The browser process at its start: fetches ahead from config.ini's
// [updateserver], unless more than three client processes run (another
// instance runs, and this one checks nothing).
void FetchAheadAtStartup();

// The file version, or the configured version when the file has none.
std::wstring RunningVersion(const std::wstring& file_version, const std::wstring& configured);

// Starts install folder + "\Update.exe" with the language code (converted
// from the system code page) as its parameters and the installation folder
// as working folder, shown normally, no owner. True when it started.
bool LaunchInstaller(const std::wstring& install_folder, const std::string& language_code);

// Shows the wizard for a kind (1 optional, 2 required) and answers 1 when
// the user chose to update.
using Wizard = std::function<UINT(const std::wstring& release_address, int kind)>;

struct CheckInputs {
  std::wstring install_folder;
  std::wstring update_url;
  std::wstring running_version;
  std::string language_code;  // bytes of the system code page
  Wizard wizard;
  // How the release file is fetched (FetchRelease when empty).
  std::function<std::string(const std::string& address)> fetch;
};

// The check: true when start-up goes on, false when the client is to quit
// (an update the user started, or a required one).
bool Check(const CheckInputs& inputs);

// The check as start-up runs it: the executable's folder and version,
// config.ini's [updateserver] and the update wizard window.
bool CheckAtStartup(std::string language_code);

}  // namespace update
