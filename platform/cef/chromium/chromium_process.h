// Chromium as a child of this program: a fresh profile folder per run, and
// the browser started through a watchdog (watchdog.h) that relays Chromium's
// DevTools pipe over authenticated loopback connections and ends Chromium
// when this program is gone (whether it exits or dies). No debugging port is
// open unless a developer asks for one. Used on one thread by its owner (the
// browser engine).
//
// Life: Start -> WaitForConnection (the owner takes Chromium's connection) ->
// Detach. Chromium ends when that connection closes or Chromium goes
// (crash, kill): the connection's reader sees its end. To run Chromium
// again, Start again: a new watchdog with a new relay port, in a new
// profile or (same_profile) in the one of the earlier start, whose Chromium
// the new watchdog ends first if it still runs; the render halves connect
// anew with new tokens.
#pragma once

#include <windows.h>
#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "chromium/transport.h"

namespace chromium {

struct LaunchOptions {
  std::wstring profile_root;  // folder that receives the run's profile folder (created if missing)
  std::wstring executable = L"/usr/bin/chromium";
  std::vector<std::wstring> switches;  // added to the standard ones, e.g. L"--proxy-server=..."
  bool loopback_only = false;          // no host names resolve but loopback ones
  int debugging_port = 0;              // > 0: a debugging port too, for developers
  bool same_profile = false;           // start again in the earlier start's profile
  // Chromium shows its pages in windows of its own (on the X display this
  // program's windows are on), which the engine puts into the browsers'
  // windows through the window helper (window_helper.h); otherwise it runs
  // headless and the engine paints the pages' screencast.
  bool own_windows = false;
};

class ChromiumProcess {
 public:
  ChromiumProcess() = default;
  ~ChromiumProcess() { Detach(); }
  ChromiumProcess(const ChromiumProcess&) = delete;
  ChromiumProcess& operator=(const ChromiumProcess&) = delete;

  // Clears profiles left by runs that are gone (and the one of an earlier
  // Start), makes a new profile folder and starts Chromium. False (with a
  // log line in *error) when it cannot.
  bool Start(const LaunchOptions& options, std::string* error);
  // Waits for the watchdog's connection: Chromium's DevTools (client 0 of
  // the watchdog), whose owner ends Chromium by closing it. Null (with
  // *error) when it did not come.
  std::unique_ptr<Transport> WaitForConnection(DWORD timeout_ms, std::string* error);
  // Where this program's other processes connect to the watchdog (after WaitForConnection).
  uint16_t relay_port() const { return relay_port_; }
  // The message (sent on the connection, for the watchdog) that lets one
  // more connection in with token.
  static std::string ClientTokenMessage(const std::string& token);
  // Lets go of Chromium: the watchdog ends it if it still runs and nobody
  // took its connection. Safe to repeat.
  void Detach();
  // Any thread, while another starts Chromium or waits in
  // WaitForConnection: gives up for good (the start and the wait fail at
  // once) and closes the watchdog's port, so a watchdog that has not
  // connected yet goes without starting Chromium. For the program's end.
  void Cancel();
  // Removes the run's profile folder (after Chromium has ended).
  void RemoveProfile();

  const std::wstring& profile() const { return profile_; }
  // Where the watchdog connects (open only until it has).
  uint16_t watchdog_port() const { return watchdog_port_; }
  // The profile as Chromium sees it.
  const std::string& unix_profile() const { return unix_profile_; }

  // The switches every run gets, for tests and the benchmark.
  static std::vector<std::wstring> StandardSwitches(bool loopback_only, bool own_windows = false);

 private:
  std::wstring profile_;
  std::string unix_profile_;
  HANDLE lock_ = INVALID_HANDLE_VALUE;  // held while the profile is in use
  void AcceptWatchdog(const std::string& token, const std::string& answer);
  bool StartProfile(const LaunchOptions& options, std::string* error);  // a new profile folder
  static constexpr DWORD kWatchdogWaitMs = 60000;

  std::mutex watch_lock_;
  SOCKET listener_ = INVALID_SOCKET;  // until the watchdog has connected
  uint16_t watchdog_port_ = 0;
  uint16_t relay_port_ = 0;
  SOCKET watch_ = INVALID_SOCKET;     // the watchdog's connection until taken: closing it ends Chromium
  HANDLE connected_ = nullptr;        // set when the wait for the watchdog is over
  bool detached_ = false;
  std::atomic<bool> cancelled_{false};
  std::thread watch_thread_;
};

// Another connection to the watchdog (a render process's), with a token the
// first connection gave it; *first_id: where its command ids start.
std::unique_ptr<Transport> ConnectToWatchdog(uint16_t port, const std::string& token, int* first_id,
                                             std::string* error);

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
