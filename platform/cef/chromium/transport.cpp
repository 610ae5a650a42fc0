/*
 * Moves NUL-ended messages over a loopback TCP socket, with helpers to listen, connect, read a
 * line and make a random token. Send takes a lock so messages from several threads never
 * interleave; Receive keeps one buffer across calls, handing out one message per call and keeping
 * any bytes after it for the next. Winsock starts once, on the first listen or connect.
 */
#include "chromium/transport.h"

#include <bcrypt.h>
#include <ws2tcpip.h>

#include <cstring>

namespace chromium {

namespace {

// Receive fails once an unfinished message grows past this.
constexpr size_t kMaxMessage = 256u << 20;  // a screencast frame is a few MB

}  // namespace

PipeTransport::PipeTransport(SOCKET socket) : socket_(socket) {}

PipeTransport::~PipeTransport() {
  if (socket_ != INVALID_SOCKET) closesocket(socket_);
}

bool PipeTransport::Send(const char* data, size_t size) {
  std::lock_guard<std::mutex> lock(send_lock_);
  // A message never holds a NUL itself (JSON writes it as \u0000). Message
  // and end go in one write: a synchronous call waits for every message.
  char end = '\0';
  WSABUF parts[2] = {{static_cast<ULONG>(size), const_cast<char*>(data)}, {1, &end}};
  DWORD sent = 0;
  // Sizes of 1 GiB or more are refused, keeping them inside the ULONG length.
  if (size >= (1u << 30) || WSASend(socket_, parts, 2, &sent, 0, nullptr, nullptr) != 0) return false;
  if (sent >= size + 1) return true;
  // Written in part: the rest as it goes.
  return (sent >= size || WriteAll(socket_, data + sent, size - sent)) && WriteAll(socket_, &end, 1);
}

bool PipeTransport::Receive(std::string* message) {
  for (;;) {
    if (scanned_ < in_.size()) {
      // scanned_ skips bytes already searched. Example: in_ "ab\0cd" gives "ab" and read_ =
      // scanned_ = 3; "cd" waits for its NUL.
      const void* nul = memchr(in_.data() + scanned_, '\0', in_.size() - scanned_);
      if (nul) {
        size_t end = static_cast<const char*>(nul) - in_.data();
        message->assign(in_, read_, end - read_);
        read_ = scanned_ = end + 1;
        return true;
      }
      scanned_ = in_.size();
    }
    if (in_.size() - read_ > kMaxMessage) return false;
    if (read_ > 0) {  // keep the buffer's capacity; drop what was handed out
      // Then "cd" moves to the front, scanned_ becomes 2 and read_ 0.
      in_.erase(0, read_);
      scanned_ -= read_;
      read_ = 0;
    }
    char chunk[65536];
    int n = recv(socket_, chunk, sizeof chunk, 0);
    // A closed or failed socket ends receiving; a partly read message is lost.
    if (n <= 0) return false;
    in_.append(chunk, n);
  }
}

void PipeTransport::Shutdown() {
  if (socket_ != INVALID_SOCKET) shutdown(socket_, SD_BOTH);
}

bool WinsockReady() {
  // Runs once; later calls return the first result.
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

SOCKET ListenOnLoopback(uint16_t* port) {
  if (!WinsockReady()) return INVALID_SOCKET;
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == INVALID_SOCKET) return listener;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  // The zeroed port asks the system for a free one, read back by getsockname.
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 8) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    closesocket(listener);
    return INVALID_SOCKET;
  }
  *port = ntohs(address.sin_port);
  return listener;
}

SOCKET ConnectToLoopback(uint16_t port) {
  if (!WinsockReady()) return INVALID_SOCKET;
  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, 0);
  if (s == INVALID_SOCKET) return s;
  BOOL on = TRUE;
  // No Nagle delay for small messages.
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

bool ReadLine(SOCKET s, size_t max, DWORD timeout_ms, std::string* line) {
  line->clear();
  ULONGLONG end = GetTickCount64() + timeout_ms;
  for (;;) {
    ULONGLONG now = GetTickCount64();
    if (now >= end) return false;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    DWORD left = static_cast<DWORD>(end - now);
    // Example: 2500 ms left waits 2 s and 500000 µs.
    timeval wait{static_cast<long>(left / 1000), static_cast<long>(left % 1000) * 1000};
    if (select(0, &set, nullptr, nullptr, &wait) != 1) return false;
    char c;
    // One byte at a time: nothing past the newline is taken from the socket.
    if (recv(s, &c, 1, 0) != 1) return false;
    if (c == '\n') return true;
    // A line longer than max fails instead of growing.
    if (line->size() >= max) return false;
    *line += c;
  }
}

bool WriteAll(SOCKET s, const char* data, size_t size) {
  while (size > 0) {
    // At most 1 MiB a send, so the size always fits in int.
    int n = send(s, data, static_cast<int>(size > (1 << 20) ? (1 << 20) : size), 0);
    if (n <= 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

std::string RandomToken() {
  unsigned char random[16] = {};
  BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  // Each byte gives two hex digits, high first: 16 bytes make 32 characters.
  for (unsigned char b : random) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

}  // namespace chromium
