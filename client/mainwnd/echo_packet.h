// The ICMP echo exchange of network detection: the 44-byte echo request,
// its Internet checksum, the matching of a reply, the log line of a result,
// and the process-wide sequence counter and millisecond clock. Identifier,
// sequence and send time travel in the computer's native byte order, as the
// replies carry them back unchanged. Free functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace echo {

inline constexpr size_t kRequestSize = 44;  // 8 header bytes, 4 of send time, 32 of data
inline constexpr size_t kReceiveSize = 256;

using Request = std::array<uint8_t, kRequestSize>;

// The Internet checksum (RFC 1071) of data, summed as native 16-bit words
// (a last odd byte padded with zero) and meant to be stored natively.
uint16_t Checksum(const uint8_t* data, size_t size);

// Type 8, code 0, checksum, identifier, sequence, send time, 32 zero bytes.
Request BuildRequest(uint16_t identifier, uint16_t sequence, uint32_t send_time);

struct Result {
  uint16_t sequence = 0;
  uint32_t bytes = 0;  // received length - IP header - 12
  uint32_t time = 0;   // milliseconds: now - the send time carried back
  uint8_t ttl = 0;
};

// Reads a received IP datagram: the result when it is the echo reply (type
// 0) to identifier and sequence, nothing for any other packet.
std::optional<Result> ReadReply(const uint8_t* data, size_t size, uint16_t identifier, uint16_t sequence,
                                uint32_t now);

// "Reply from <address> bytes=<b> time=<t> TTL=<ttl>"
std::string ResultLine(const std::string& address, const Result& result);

// The next sequence number of the process (the first is 1).
uint16_t NextSequence();

// Milliseconds: the tick count at first use plus the local time elapsed since.
uint32_t ClockMs();

}  // namespace echo
