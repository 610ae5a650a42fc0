// Chromium as a child of this program: a fresh profile folder per run, the
// browser started through a small watchdog script that ends it when this
// program is gone (whether it exits or dies), and the DevTools endpoint read
// from the profile. Used on one thread by its owner (the browser engine).
#pragma once

#include <windows.h>
#include <winsock2.h>

#include <cstdint>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace chromium {

struct LaunchOptions {
  std::wstring profile_root;  // folder that receives the run's profile folder (created if missing)
  std::wstring executable = L"/usr/bin/chromium";
  std::vector<std::wstring> switches;  // added to the standard ones, e.g. L"--proxy-server=..."
  bool loopback_only = false;          // no host names resolve but loopback ones
};

class ChromiumProcess {
 public:
  ChromiumProcess() = default;
  ~ChromiumProcess() { Detach(); }
  ChromiumProcess(const ChromiumProcess&) = delete;
  ChromiumProcess& operator=(const ChromiumProcess&) = delete;

  // Clears profiles left by runs that are gone, makes a new profile folder
  // and starts Chromium. False (with a log line in *error) when it cannot.
  bool Start(const LaunchOptions& options, std::string* error);
  // Waits until Chromium has written its DevTools endpoint.
  bool WaitForEndpoint(DWORD timeout_ms, uint16_t* port, std::string* path);
  // Lets go of Chromium: the watchdog ends it if it still runs. Safe to repeat.
  void Detach();
  // Removes the run's profile folder (after Chromium has ended).
  void RemoveProfile();

  const std::wstring& profile() const { return profile_; }
  // The profile as Chromium sees it.
  const std::string& unix_profile() const { return unix_profile_; }

  // The switches every run gets, for tests and the benchmark.
  static std::vector<std::wstring> StandardSwitches(bool loopback_only);

 private:
  std::wstring profile_;
  std::string unix_profile_;
  HANDLE lock_ = INVALID_HANDLE_VALUE;  // held while the profile is in use
  void AcceptWatchdog(const std::string& token);

  std::mutex watch_lock_;
  SOCKET listener_ = INVALID_SOCKET;  // until the watchdog has connected
  SOCKET watch_ = INVALID_SOCKET;     // the watchdog's connection: closing it ends Chromium
  bool detached_ = false;
  std::thread watch_thread_;
};

// Paths between this program (Windows paths) and Chromium (Unix paths).
// Under Wine they are translated through Wine's own mapping; elsewhere the
// text is kept.
std::string UnixPath(const std::wstring& windows_path);
std::wstring WindowsPath(const std::string& unix_path);
// file:///C:/dir/x.html (or file:///C:\dir\x.html) -> file:///<unix path>, and back.
std::wstring ToChromiumUrl(const std::wstring& url);
std::wstring FromChromiumUrl(const std::wstring& url);

// Recursively deletes a folder; true when it is gone.
bool DeleteTree(const std::wstring& folder);

}  // namespace chromium
