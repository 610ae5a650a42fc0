// AMR frame walking: frames are counted without reading past the buffer,
// and every frame found lies inside it.
#include "fuzz_support.h"
#include "services/amr_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's size, so that a read past it is caught.
  std::vector<uint8_t> copy(data, data + size);
  const size_t frames = amr::CountFrames(copy.data(), copy.size());
  if (!amr::HasMagic(copy.data(), copy.size())) {
    FUZZ_CHECK(frames == 0);
    return 0;
  }
  size_t pos = amr::kMagicBytes, walked = 0;
  while (size_t length = amr::FrameAt(copy.data(), copy.size(), pos)) {
    FUZZ_CHECK(length <= amr::kMaxFrameBytes && pos + length <= copy.size());
    pos += length;
    ++walked;
  }
  FUZZ_CHECK(walked == frames);
  return 0;
}
