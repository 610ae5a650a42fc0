/*
 * Builds and reads the ICMP echo packets of network detection. BuildRequest fills the fields
 * natively and then computes Checksum over all 44 bytes while the checksum field is still zero.
 * ReadReply skips the reply's IP header and matches the type, identifier and sequence. ClockMs
 * supplies both the send time carried in the request and the now used to time the reply.
 */
#include "mainwnd/echo_packet.h"

#include <windows.h>

#include <atomic>
#include <cstring>

namespace echo {

uint16_t Checksum(const uint8_t* data, size_t size) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 1 < size; i += 2) {
    uint16_t word;
    memcpy(&word, data + i, 2);
    sum += word;
  }
  if (i < size) {
    uint8_t last[2] = {data[i], 0};
    uint16_t word;
    memcpy(&word, last, 2);
    sum += word;
  }
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

Request BuildRequest(uint16_t identifier, uint16_t sequence, uint32_t send_time) {
  Request packet = {};
  packet[0] = 8;  // echo request
  packet[1] = 0;
  memcpy(&packet[4], &identifier, 2);
  memcpy(&packet[6], &sequence, 2);
  memcpy(&packet[8], &send_time, 4);
  uint16_t sum = Checksum(packet.data(), packet.size());
  memcpy(&packet[2], &sum, 2);
  return packet;
}

std::optional<Result> ReadReply(const uint8_t* data, size_t size, uint16_t identifier, uint16_t sequence,
                                uint32_t now) {
  if (size < 1) return std::nullopt;
  // The low nibble counts 4-byte words: a first byte of 0x45 gives a 20-byte header.
  const size_t header = static_cast<size_t>(data[0] & 0x0F) * 4;
  // The reply's header and its carried send time must be there.
  if (header < 20 || size < header + 12) return std::nullopt;
  const uint8_t* icmp = data + header;
  uint16_t id, seq;
  uint32_t sent;
  memcpy(&id, icmp + 4, 2);
  memcpy(&seq, icmp + 6, 2);
  memcpy(&sent, icmp + 8, 4);
  if (icmp[0] != 0 || id != identifier || seq != sequence) return std::nullopt;
  Result result;
  result.sequence = seq;
  // The bytes after the 8-byte ICMP header and the 4-byte send time: a 64-byte datagram with a
  // 20-byte header gives 32.
  result.bytes = static_cast<uint32_t>(size - header - 12);
  // Unsigned subtraction, so a clock that wrapped between send and reply still gives the elapsed
  // difference modulo 2^32.
  result.time = now - sent;
  // Byte 8 of the IPv4 header is its time-to-live.
  result.ttl = data[8];
  return result;
}

std::string ResultLine(const std::string& address, const Result& result) {
  return "Reply from " + address + " bytes=" + std::to_string(result.bytes) + " time=" + std::to_string(result.time) +
         " TTL=" + std::to_string(result.ttl);
}

uint16_t NextSequence() {
  static std::atomic<uint16_t> sequence{0};
  // A uint16_t atomic, so after 65535 it wraps to 0.
  return ++sequence;
}

namespace {

uint64_t LocalTimeMs() {
  SYSTEMTIME local;
  GetLocalTime(&local);
  FILETIME file;
  SystemTimeToFileTime(&local, &file);
  ULARGE_INTEGER value;
  value.LowPart = file.dwLowDateTime;
  value.HighPart = file.dwHighDateTime;
  return value.QuadPart / 10000;
}

}  // namespace

uint32_t ClockMs() {
  struct Origin {
    uint32_t tick = GetTickCount();
    uint64_t local = LocalTimeMs();
  };
  static const Origin origin;
  // Anchored on the first call; after that it advances with local time, so setting the local clock
  // moves it by the same amount.
  return origin.tick + static_cast<uint32_t>(LocalTimeMs() - origin.local);
}

}  // namespace echo
