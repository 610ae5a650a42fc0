// Many DevTools clients on Chromium's one connection (its pipe, relayed by
// the watchdog): the browser half in this process and the render halves, each
// in a render process of its own, which connect over loopback and prove
// themselves with a one-time token. Messages pass unchanged: every client
// numbers its commands in a range of its own and gets the answers to them;
// the events of a session go to the client that attached it (or whose
// session auto-attached it), all others to the browser half. A client that
// goes has its sessions detached, as Chromium does for a connection that
// closes. Threads of its own; any thread may call it. Owned by the browser
// half, which stops it before it goes.
#pragma once

#include <winsock2.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "chromium/transport.h"

namespace chromium {

class DevToolsHub {
 public:
  // Each client's command ids: [slot * kIdRange + 1, (slot + 1) * kIdRange).
  static constexpr int kIdRange = 1 << 24;

  DevToolsHub() = default;
  ~DevToolsHub() { Stop(); }
  DevToolsHub(const DevToolsHub&) = delete;
  DevToolsHub& operator=(const DevToolsHub&) = delete;

  // Starts relaying upstream (Chromium's connection) and listening for render halves.
  bool Start(std::unique_ptr<Transport> upstream, std::string* error);
  // Ends every connection, upstream's too, and waits for the threads.
  void Stop();

  // The browser half's connection (slot 0: ids from 1). Once.
  std::unique_ptr<Transport> LocalClient();
  // Where a render half connects, and a token good for one connection.
  uint16_t port() const { return port_; }
  std::string NewToken();

 private:
  struct Client;
  class Local;
  void ReadUpstream();
  void Accept();
  void ServeClient(std::shared_ptr<Client> client);
  void Route(std::string& message);
  void Deliver(int slot, std::string& message);
  void Forget(int slot);
  bool SendUpstream(const std::string& message);

  std::unique_ptr<Transport> upstream_;
  std::mutex upstream_send_;
  std::thread reader_, acceptor_;
  SOCKET listener_ = INVALID_SOCKET;
  uint16_t port_ = 0;

  std::mutex lock_;  // guards what follows
  bool stopping_ = false;
  std::set<std::string> tokens_;
  std::map<int, std::shared_ptr<Client>> clients_;   // by slot (render halves)
  std::map<std::string, int> owners_;                // session -> slot
  std::map<std::string, int> attaching_;             // target id -> slot that asked to attach
  std::vector<std::thread> workers_;
  int next_slot_ = 1;
  int next_own_id_ = 0;                              // the hub's own commands (last slot)
  // The browser half's incoming messages.
  std::deque<std::string> local_queue_;
  std::condition_variable local_ready_;
  bool local_closed_ = false;
};

// A render half's connection to the hub; *first_id: where its command ids start.
std::unique_ptr<Transport> ConnectToHub(uint16_t port, const std::string& token, int* first_id, std::string* error);

}  // namespace chromium
