// The clipboard bitmap's check: whatever the header claims, an accepted
// block holds its colour table and every row of pixels.
#include <cstring>

#include "dib_check.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto offset = pictra::DibPixelOffset(data, size);
  if (!offset) return 0;
  FUZZ_CHECK(*offset >= 40 && *offset < size);
  int32_t width, height;
  uint16_t bits;
  uint32_t compression;
  memcpy(&width, data + 4, 4);
  memcpy(&height, data + 8, 4);
  memcpy(&bits, data + 14, 2);
  memcpy(&compression, data + 16, 4);
  if (compression == 0 || compression == 3) {
    // Touch the last byte of the last row as the system would read it.
    const unsigned long long stride = (static_cast<unsigned long long>(width) * bits + 31) / 32 * 4;
    const unsigned long long rows = height < 0 ? 0ull - static_cast<long long>(height) : static_cast<unsigned long long>(height);
    FUZZ_CHECK(stride * rows <= size - *offset);
    volatile uint8_t last = data[*offset + stride * rows - 1];
    (void)last;
  }
  return 0;
}
