/*
 * Parses a frame header: the 7-bit length selects 0, 2 or 8 extended big-endian length bytes, and
 * the mask, when its bit is set, is the header's last four bytes.
 */
#include "chromium/websocket_frame.h"

#include <cstring>

namespace chromium {

size_t FrameHeaderSize(const uint8_t* first_two) {
  const uint8_t length = first_two[1] & 0x7F;
  size_t size = length == 126 ? 4 : length == 127 ? 10 : 2;
  return (first_two[1] & 0x80) ? size + 4 : size;
}

FrameHeader ReadFrameHeader(const uint8_t* h) {
  FrameHeader header;
  header.fin = h[0] & 0x80;
  header.opcode = h[0] & 0x0F;
  header.masked = h[1] & 0x80;
  header.size = FrameHeaderSize(h);
  header.length = h[1] & 0x7F;
  if (header.length == 126) {
    header.length = (uint64_t(h[2]) << 8) | h[3];
  } else if (header.length == 127) {
    header.length = 0;
    for (int i = 0; i < 8; ++i) header.length = (header.length << 8) | h[2 + i];
  }
  // For example, second byte 0xFE gives size 8, so the mask is h[4..7].
  if (header.masked) memcpy(header.mask, h + header.size - 4, 4);
  return header;
}

}  // namespace chromium
