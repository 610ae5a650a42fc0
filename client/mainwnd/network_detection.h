// Network detection, switched on by the page: every 30 seconds a cycle
// measures whether the chat service can be reached - five ICMP echoes to
// each IPv4 address of the detection host, then an HTTP request to the
// service and one to a well-known public site - and writes the results to
// the client log, which is its only output. A cycle can take 12.5 s per
// address, so it runs on a thread of its own that waits for cycles, one at
// a time; Stop ends a running cycle early and waits for the thread.
// Owned by the main frame (UI thread); the cycle's thread only logs.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

struct NetworkTargets {
  std::string host;         // the detection host, host[:port]; pinged by name, asked over HTTP
  std::string public_site;  // host[:port] of a public web site, asked over HTTP
};

class NetworkDetection {
 public:
  using LogLine = std::function<void(const std::string&)>;
  using Targets = std::function<NetworkTargets()>;

  // Lines go to the client log and the targets come from config.ini, unless
  // a test gives its own.
  NetworkDetection();
  ~NetworkDetection();
  NetworkDetection(const NetworkDetection&) = delete;
  NetworkDetection& operator=(const NetworkDetection&) = delete;

  // Starts the detection's thread, which then waits for cycles (so that
  // starting a cycle later costs the caller nothing but a signal).
  void Prepare();
  // Starts a cycle on that thread (preparing it first when needed); false,
  // with nothing started, while the last cycle still runs.
  bool StartCycle();
  bool running() const { return running_; }
  // Ends a running cycle as soon as it can and the thread with it.
  void Stop();

  void set_log_line(LogLine log) { log_ = std::move(log); }
  // Read at the start of each cycle, on the detection's thread.
  void set_targets(Targets targets) { targets_ = std::move(targets); }

  // The targets in config.ini: "network" "detecthost" (default: the host of
  // the log-in address, with its port when it names one) and "publicsite".
  static NetworkTargets FromSettings();
  // host[:port] of an address ("scheme://user@host:port/path" and the like).
  static std::string Authority(const std::string& address);
  // The IPv4 addresses of host (without a port) as dotted text, at most 50;
  // none when it cannot be resolved.
  static std::vector<std::string> Resolve(const std::string& host);

 private:
  void Loop();
  void Run(NetworkTargets targets);
  void Ping(const std::string& host);
  // The HTTP status of url (0 without an answer) and the milliseconds taken.
  void Ask(const char* label, const std::string& url);
  // Waits ms unless stopped; false when stopped.
  bool Pause(DWORD ms);

  LogLine log_;
  Targets targets_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  HANDLE stop_event_ = nullptr;   // manual reset: stop
  HANDLE cycle_event_ = nullptr;  // auto reset: run a cycle
};
