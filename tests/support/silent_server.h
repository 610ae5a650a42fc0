// A loopback TCP server that takes connections and never says a word: a
// peer whose requests hang until the client gives up. The destructor closes
// every connection it holds.
#pragma once

#include <winsock2.h>

#include <mutex>
#include <thread>
#include <vector>

namespace testing_support {

class SilentServer {
 public:
  SilentServer() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int size = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size);
    port_ = ntohs(a.sin_port);
    listen(listener_, 8);
    thread_ = std::thread([this] {
      for (;;) {
        SOCKET c = accept(listener_, nullptr, nullptr);
        if (c == INVALID_SOCKET) return;
        std::lock_guard<std::mutex> lock(lock_);
        held_.push_back(c);
      }
    });
  }
  ~SilentServer() {
    closesocket(listener_);
    thread_.join();
    for (SOCKET c : held_) closesocket(c);
    WSACleanup();
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  int port() const { return port_; }
  // Connections taken so far.
  size_t connections() {
    std::lock_guard<std::mutex> lock(lock_);
    return held_.size();
  }

 private:
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread thread_;
  std::mutex lock_;
  std::vector<SOCKET> held_;
};

}  // namespace testing_support
