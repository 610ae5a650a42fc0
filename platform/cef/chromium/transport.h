// One DevTools connection as a stream of messages, whatever carries them: a
// WebSocket to a debugging port, or NUL-separated messages on a socket
// (Chromium's own pipe, as the watchdog relays it). One thread receives; any
// thread may send.
#pragma once

#include <winsock2.h>

#include <mutex>
#include <string>

namespace chromium {

class Transport {
 public:
  virtual ~Transport() = default;
  // Sends one message. False once the connection is gone.
  virtual bool Send(const char* data, size_t size) = 0;
  bool Send(const std::string& text) { return Send(text.data(), text.size()); }
  // Waits for the next message and puts it into *message (whose capacity is
  // kept, so a reused string stops allocating). False when the connection
  // closed or failed.
  virtual bool Receive(std::string* message) = 0;
  // Ends the connection; a Receive blocked in another thread returns false.
  virtual void Shutdown() = 0;
};

// Messages ended by a NUL byte, as Chromium's --remote-debugging-pipe
// speaks them, on a connected socket that this object owns.
class PipeTransport : public Transport {
 public:
  explicit PipeTransport(SOCKET socket);
  ~PipeTransport() override;
  PipeTransport(const PipeTransport&) = delete;
  PipeTransport& operator=(const PipeTransport&) = delete;

  bool Send(const char* data, size_t size) override;
  using Transport::Send;
  bool Receive(std::string* message) override;
  void Shutdown() override;

 private:
  SOCKET socket_;
  std::mutex send_lock_;
  std::string in_;   // received bytes; in_[read_ ..] are not handed out yet
  size_t read_ = 0;
  size_t scanned_ = 0;  // in_[read_ .. scanned_) holds no NUL
};

// Loopback sockets for the connections above.
bool WinsockReady();
// A listening socket on a free loopback port; INVALID_SOCKET on failure.
SOCKET ListenOnLoopback(uint16_t* port);
// Connected to port on loopback (no delay on small writes); INVALID_SOCKET on failure.
SOCKET ConnectToLoopback(uint16_t port);
// Reads one line (without its "\n") of at most max bytes, waiting at most
// timeout_ms in all; false on a timeout, a longer line or the end.
bool ReadLine(SOCKET s, size_t max, DWORD timeout_ms, std::string* line);
bool WriteAll(SOCKET s, const char* data, size_t size);
// 32 random hexadecimal digits.
std::string RandomToken();

}  // namespace chromium
