// JPEG decoding with libjpeg-turbo, at full size or reduced by 2, 4 or 8 in
// the decoder itself (scaled DCT), straight into 32-bit BGRX rows. Pictures
// the library cannot turn into BGRX (CMYK) are refused, for the system codec
// to take. Stateless; safe on any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace pictra {

// The picture size of JPEG data; false when it is no JPEG.
bool ReadJpegSize(const uint8_t* data, size_t size, int* width, int* height);

// The size a decode reduced by `denominator` gives.
int JpegScaled(int size, int denominator);

// Decodes JPEG data reduced by `denominator` (1, 2, 4 or 8). `target`
// is asked for the rows once the size is known and returns where they go
// (rows of `*stride` bytes, top-down), or null to give up. A set `cancel`
// stops the decode. False when the data cannot be decoded.
bool DecodeJpeg(const uint8_t* data, size_t size, int denominator,
                const std::function<uint8_t*(int width, int height, size_t* stride)>& target,
                const std::atomic<bool>* cancel = nullptr);

}  // namespace pictra
