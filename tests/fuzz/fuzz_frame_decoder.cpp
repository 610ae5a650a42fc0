// The screencast frame decoder with any file, PNG or JPEG, raw and as base64:
// a decoded picture has as many pixels as its size says.
#include "chromium/frame_decoder.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static chromium::FrameDecoder decoder;  // one decoder for every frame, as on the painting thread
  chromium::Bitmap bitmap;
  if (decoder.Decode(data, size, &bitmap)) {
    FUZZ_CHECK(bitmap.width > 0 && bitmap.height > 0);
    FUZZ_CHECK(bitmap.pixels.size() == static_cast<size_t>(bitmap.width) * bitmap.height);
  }
  decoder.DecodeBase64(std::string_view(reinterpret_cast<const char*>(data), size), &bitmap);
  return 0;
}
