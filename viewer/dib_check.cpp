/*
 * Decides whether a packed DIB can be read within its block and, if so, where its pixels begin.
 * The header fields are read little-endian at their BITMAPINFOHEADER offsets. The pixel offset is
 * built from the header size, the colour table and any bit-field masks. The pixels are then
 * measured against the bytes left after that offset, with every size held in 64 bits.
 */
#include "dib_check.h"

#include <cstdint>
#include <cstring>

namespace pictra {

namespace {

// Field offsets of BITMAPINFOHEADER (little-endian, 40 bytes).
constexpr size_t kHeaderBytes = 40;
// Values of the header's compression field.
constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3;

// The top byte is widened before shifting, so bit 31 is never shifted into a signed int.
uint32_t U32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

std::optional<size_t> DibPixelOffset(const unsigned char* block, size_t size) {
  if (!block || size < kHeaderBytes) return std::nullopt;
  const uint32_t header_size = U32(block);
  const int32_t width = static_cast<int32_t>(U32(block + 4));
  const int32_t height = static_cast<int32_t>(U32(block + 8));
  const uint16_t bits = U16(block + 14);
  const uint32_t compression = U32(block + 16);
  const uint32_t image_size = U32(block + 20);
  const uint32_t colours_used = U32(block + 32);
  if (header_size < kHeaderBytes || header_size > size) return std::nullopt;
  // A negative height marks a top-down picture; INT32_MIN is refused because its magnitude does
  // not fit in 32 bits.
  if (width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return std::nullopt;

  // Every count below fits 64 bits: at most 2^32 colours of 4 bytes, a row
  // of at most 2^31 * 32 bits.
  uint64_t colours = colours_used;
  if (bits <= 8) {
    const uint64_t most = uint64_t{1} << bits;
    if (colours > most) return std::nullopt;
    // Zero colours means the full table: 8 bits gives 256 entries, which is 1024 bytes.
    if (!colours) colours = most;
  }
  uint64_t offset = uint64_t{header_size} + colours * 4;
  if (compression == kBitFields) {
    if (bits != 16 && bits != 32) return std::nullopt;
    if (header_size == kHeaderBytes) offset += 12;  // the three masks follow a plain header
  } else if (compression == kRle8 || compression == kRle4) {
    // Run-length pixels must match their bit depth and must be bottom-up.
    if (bits != (compression == kRle8 ? 8 : 4) || height < 0) return std::nullopt;
  } else if (compression != kRgb) {
    return std::nullopt;
  }
  // At least one pixel byte must follow the offset.
  if (offset >= size) return std::nullopt;
  const uint64_t room = size - offset;

  if (compression == kRle8 || compression == kRle4) {
    if (!image_size || image_size > room) return std::nullopt;
  } else {
    // Rows are padded to four bytes: width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12.
    const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
    const uint64_t rows = height < 0 ? uint64_t(-int64_t{height}) : uint64_t(height);
    // rows is never 0, since a height of 0 was refused above.
    if (stride > room / rows) return std::nullopt;  // stride * rows > room, without the product
  }
  return static_cast<size_t>(offset);
}

}  // namespace pictra
