// The header of a WebSocket frame (RFC 6455 section 5.2) as the DevTools
// connection reads it. Pure; any thread; builds natively for fuzzing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace chromium {

struct FrameHeader {
  bool fin = false;
  uint8_t opcode = 0;
  bool masked = false;
  uint8_t mask[4] = {};
  uint64_t length = 0;  // payload bytes
  size_t size = 0;      // header bytes
};

// Header bytes of a frame, from its first two bytes: 2, 4 or 10, and 4 more
// for a mask.
size_t FrameHeaderSize(const uint8_t* first_two);

// Reads a header whose FrameHeaderSize bytes are all at data.
FrameHeader ReadFrameHeader(const uint8_t* data);

}  // namespace chromium
