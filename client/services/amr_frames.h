// Frame walking over an AMR-NB file in the storage format of RFC 4867
// section 5: the magic "#!AMR\n", then frames of one header byte (frame type
// in bits 3 to 6) followed by a payload whose length depends on the type.
// Pure functions over a byte buffer: no system calls, any thread; they also
// build natively for fuzzing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace amr {

inline constexpr char kMagic[] = "#!AMR\n";
inline constexpr size_t kMagicBytes = 6;
// Decoded size of one frame: 160 samples of 16 bits, 20 ms at 8 kHz.
inline constexpr size_t kFrameSamples = 160;
inline constexpr size_t kFramePcmBytes = kFrameSamples * 2;
// The longest frame (type 7, 12.2 kbit/s): header byte and 31 payload bytes.
inline constexpr size_t kMaxFrameBytes = 32;
// The type that decodes as a frame without data, in the previous mode.
inline constexpr int kNoDataType = 15;

// The frame type of a header byte (0 to 15).
inline int FrameType(uint8_t header) { return (header >> 3) & 0x0F; }

// Payload bytes after a header byte: 12, 13, 15, 17, 19, 20, 26, 31 for the
// speech types 0 to 7, 5 for the comfort-noise type 8, none for 9 to 15.
size_t PayloadBytes(uint8_t header);

// True when the buffer starts with the magic.
bool HasMagic(const uint8_t* data, size_t size);

// Length (header and payload) of the frame at pos when the whole frame lies
// inside the buffer, else 0. A truncated last frame is no frame: nothing is
// ever read past the end.
size_t FrameAt(const uint8_t* data, size_t size, size_t pos);

// Whole frames after the magic; 0 without the magic.
size_t CountFrames(const uint8_t* data, size_t size);

}  // namespace amr
