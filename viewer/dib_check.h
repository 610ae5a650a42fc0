// The check of a packed device-independent bitmap (the clipboard's CF_DIB:
// header, colour table, pixels in one block) before the system reads it. No
// Win32 dependency, so it builds the same for 32-bit and 64-bit and natively.
// Pure; any thread.
#pragma once

#include <cstddef>
#include <optional>

namespace pictra {

// The offset of the pixels in the block when its header describes a picture
// whose colour table and every row lie inside the block's size bytes
// (uncompressed or bit-field pixels of 1, 4, 8, 16, 24 or 32 bits, run-length
// pixels within their stated size); nothing otherwise. Sizes are computed
// without overflow in any word size.
std::optional<size_t> DibPixelOffset(const unsigned char* block, size_t size);

}  // namespace pictra
