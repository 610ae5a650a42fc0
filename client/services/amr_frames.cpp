/*
 * Walks an AMR buffer frame by frame: PayloadBytes sizes a frame from its header byte, FrameAt
 * checks that the frame fits, and CountFrames steps from the end of the magic until FrameAt
 * returns 0.
 */
#include "services/amr_frames.h"

#include <cstring>

namespace amr {

size_t PayloadBytes(uint8_t header) {
  static constexpr uint8_t kPayload[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 0, 0, 0, 0, 0, 0, 0};
  // FrameType yields 0 to 15, so the index always stays inside the 16-entry table.
  return kPayload[FrameType(header)];
}

bool HasMagic(const uint8_t* data, size_t size) {
  return data && size >= kMagicBytes && memcmp(data, kMagic, kMagicBytes) == 0;
}

size_t FrameAt(const uint8_t* data, size_t size, size_t pos) {
  if (!data || pos >= size) return 0;
  size_t length = 1 + PayloadBytes(data[pos]);
  // size - pos cannot wrap, because pos < size was checked first.
  return length <= size - pos ? length : 0;
}

size_t CountFrames(const uint8_t* data, size_t size) {
  if (!HasMagic(data, size)) return 0;
  size_t frames = 0;
  for (size_t pos = kMagicBytes, length; (length = FrameAt(data, size, pos)) != 0; pos += length) ++frames;
  return frames;
}

}  // namespace amr
