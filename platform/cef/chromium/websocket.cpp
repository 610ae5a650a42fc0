/*
 * Speaks the client side of a WebSocket on a blocking loopback socket: Connect sends an HTTP
 * upgrade request and reads up to the end of its answer, Receive joins text frames into one
 * message and answers pings on the way, and Send frames and masks text under send_lock_. Received
 * bytes collect in in_, with read_ marking how far they were consumed, and Fill tops them up on
 * demand.
 */
#include "chromium/websocket.h"
#include "chromium/websocket_frame.h"

#include <ws2tcpip.h>

#include <cstring>

namespace chromium {

namespace {

constexpr uint8_t kText = 0x1, kContinuation = 0x0, kClose = 0x8, kPing = 0x9, kPong = 0xA;
// Receive gives up on a frame, or on a message of several frames, that is longer than this.
constexpr size_t kMaxMessage = 256u << 20;  // a screencast frame is a few MB

}  // namespace

// Seeds the masking generator from the tick count and the thread id, so connections start from
// different states.
WebSocket::WebSocket() : mask_state_(GetTickCount() ^ (GetCurrentThreadId() << 16) ^ 0x9E3779B9u) {}

WebSocket::~WebSocket() {
  // Shutdown first wakes a Receive blocked in another thread; the socket handle is closed only
  // here.
  Shutdown();
  if (socket_ != INVALID_SOCKET) closesocket(socket_);
}

bool WebSocket::Connect(uint16_t port, const std::string& path, std::string* error) {
  if (!WinsockReady()) {
    *error = "winsock unavailable";
    return false;
  }
  socket_ = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, 0);
  if (socket_ == INVALID_SOCKET) {
    *error = "socket failed: " + std::to_string(WSAGetLastError());
    return false;
  }
  BOOL on = TRUE;
  // Small commands go out at once instead of waiting to be coalesced.
  setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    *error = "connect to port " + std::to_string(port) + " failed: " + std::to_string(WSAGetLastError());
    return false;
  }
  // The key only has to be present: the endpoint is on loopback.
  std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: dGFsdm8tZGV2dG9vbHMtMQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  if (send(socket_, request.data(), static_cast<int>(request.size()), 0) != static_cast<int>(request.size())) {
    *error = "handshake not sent";
    return false;
  }
  size_t end;
  // read_ is still 0 here, so Fill(in_.size() + 1) asks for at least one byte more than is held,
  // until the blank line that ends the headers arrives.
  while ((end = in_.find("\r\n\r\n")) == std::string::npos) {
    if (in_.size() > 16384 || !Fill(in_.size() + 1)) {
      *error = "no handshake answer";
      return false;
    }
  }
  // Only a 101 answer upgrades; anything else is reported with its status line.
  if (in_.compare(0, 12, "HTTP/1.1 101") != 0) {
    *error = "handshake refused: " + in_.substr(0, in_.find("\r\n"));
    return false;
  }
  // Any frame bytes that came in behind the headers stay in in_ for Receive.
  read_ = end + 4;
  return true;
}

bool WebSocket::Fill(size_t need) {
  if (in_.size() - read_ >= need) return true;
  // Compacting moves the data, so pointers into in_ are taken only after the last Fill that
  // precedes their use.
  if (read_ > 0) {  // keep the buffer's capacity; drop what was read
    in_.erase(0, read_);
    read_ = 0;
  }
  char chunk[65536];
  while (in_.size() < need) {
    int n = recv(socket_, chunk, sizeof chunk, 0);
    // 0 is an orderly close and a negative value an error, including the wake-up that Shutdown
    // causes.
    if (n <= 0) return false;
    in_.append(chunk, n);
  }
  return true;
}

bool WebSocket::Receive(std::string* message) {
  message->clear();
  for (;;) {
    if (!Fill(2)) return false;
    // The first two bytes tell how long the header is, so the header is read in two steps.
    const size_t header = FrameHeaderSize(reinterpret_cast<const uint8_t*>(in_.data() + read_));
    if (!Fill(header)) return false;
    const FrameHeader h = ReadFrameHeader(reinterpret_cast<const uint8_t*>(in_.data() + read_));
    const bool fin = h.fin, masked = h.masked;
    const uint8_t opcode = h.opcode;
    const uint64_t length = h.length;
    // Testing length alone first keeps the sum from overflowing when the 64-bit length is huge.
    if (length > kMaxMessage || message->size() + length > kMaxMessage) return false;
    if (!Fill(header + length)) return false;
    const char* payload = in_.data() + read_ + header;
    read_ += header + length;

    if (opcode == kText || opcode == kContinuation) {
      size_t at = message->size();
      message->append(payload, length);
      // A masked frame is unmasked in place, cycling the four-byte key from the frame's first
      // payload byte.
      if (masked)
        for (size_t i = 0; i < length; ++i) (*message)[at + i] ^= h.mask[i & 3];
      if (fin) return true;
    } else if (opcode == kPing) {
      // The pong uses frame_ and the socket, which Send shares from other threads, so it takes the
      // same lock.
      std::lock_guard<std::mutex> lock(send_lock_);
      SendFrame(kPong, payload, length);
    } else if (opcode == kClose) {
      // A close frame makes the caller see the connection as gone; no close frame is sent back.
      return false;
    }  // pongs and binary frames are not used by the endpoint
  }
}

bool WebSocket::SendFrame(uint8_t opcode, const char* data, size_t size) {
  // Callers hold send_lock_, since frame_ and mask_state_ are shared by every sender.
  if (socket_ == INVALID_SOCKET) return false;
  frame_.clear();
  frame_.push_back(static_cast<char>(0x80 | opcode));
  // For example, 300 bytes take the 126 form: 0xFE, then 0x01 0x2C; the 0x80 bit in the second
  // byte marks the frame as masked.
  if (size < 126) {
    frame_.push_back(static_cast<char>(0x80 | size));
  } else if (size <= 0xFFFF) {
    frame_.push_back(static_cast<char>(0x80 | 126));
    frame_.push_back(static_cast<char>(size >> 8));
    frame_.push_back(static_cast<char>(size & 0xFF));
  } else {
    frame_.push_back(static_cast<char>(0x80 | 127));
    for (int i = 7; i >= 0; --i) frame_.push_back(static_cast<char>((uint64_t(size) >> (8 * i)) & 0xFF));
  }
  // Client frames must be masked; the key need not be secret here.
  mask_state_ = mask_state_ * 1664525u + 1013904223u;
  uint8_t mask[4];
  memcpy(mask, &mask_state_, 4);
  frame_.append(reinterpret_cast<const char*>(mask), 4);
  size_t at = frame_.size();
  frame_.append(data, size);
  for (size_t i = 0; i < size; ++i) frame_[at + i] ^= mask[i & 3];
  const char* p = frame_.data();
  size_t left = frame_.size();
  while (left > 0) {
    // send takes an int, so at most 1 MiB goes per call, and partial sends are resumed.
    int n = send(socket_, p, static_cast<int>(left > (1 << 20) ? (1 << 20) : left), 0);
    if (n <= 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

bool WebSocket::Send(const char* data, size_t size) {
  std::lock_guard<std::mutex> lock(send_lock_);
  return SendFrame(kText, data, size);
}

void WebSocket::Shutdown() {
  // The socket is only shut down, so a recv blocked in another thread returns while the handle
  // stays valid until the destructor.
  if (socket_ != INVALID_SOCKET) shutdown(socket_, SD_BOTH);
}

}  // namespace chromium
