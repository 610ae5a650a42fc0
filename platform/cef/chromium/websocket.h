// A WebSocket client (RFC 6455, text messages) on a blocking Winsock
// connection to the DevTools endpoint on loopback. One thread receives;
// any thread may send. Owned by the DevTools client that uses it.
#pragma once

#include <winsock2.h>

#include <cstdint>
#include <mutex>
#include <string>

namespace chromium {

class WebSocket {
 public:
  WebSocket();
  ~WebSocket();
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  // Connects to ws://127.0.0.1:port<path> and completes the handshake.
  bool Connect(uint16_t port, const std::string& path, std::string* error);
  // Sends one text message. Any thread; false once the connection is gone.
  bool Send(const char* data, size_t size);
  bool Send(const std::string& text) { return Send(text.data(), text.size()); }
  // Waits for the next text message and puts it into *message (whose
  // capacity is kept, so a reused string stops allocating). False when the
  // connection closed or failed.
  bool Receive(std::string* message);
  // Ends the connection; a Receive blocked in another thread returns false.
  void Shutdown();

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
