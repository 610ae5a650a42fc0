// A WebSocket client (RFC 6455, text messages) on a blocking Winsock
// connection to the DevTools endpoint on loopback. One thread receives;
// any thread may send. Owned by the DevTools client that uses it.
#pragma once

#include <winsock2.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "chromium/transport.h"

namespace chromium {

class WebSocket : public Transport {
 public:
  WebSocket();
  ~WebSocket() override;
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  // Connects to ws://127.0.0.1:port<path> and completes the handshake.
  bool Connect(uint16_t port, const std::string& path, std::string* error);
  // Text messages.
  bool Send(const char* data, size_t size) override;
  using Transport::Send;
  bool Receive(std::string* message) override;
  void Shutdown() override;

 private:
  bool Fill(size_t need);  // reads until need unread bytes are buffered
  bool SendFrame(uint8_t opcode, const char* data, size_t size);

  SOCKET socket_ = INVALID_SOCKET;
  std::mutex send_lock_;
  std::string in_;     // received bytes; in_[read_ ..] are unread
  size_t read_ = 0;
  std::string frame_;  // outgoing frame, reused under send_lock_
  uint32_t mask_state_;
};

}  // namespace chromium
