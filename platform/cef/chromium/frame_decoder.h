// Decodes screencast frames (base64 JPEG, or PNG with 8-bit RGB or RGBA, as
// Chromium sends them) into a top-down 32-bit BGRA bitmap. Every buffer is
// kept and reused: under Wine a fresh multi-megabyte allocation per frame
// costs more than the decoding. One decoder per painting thread.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace chromium {

struct Bitmap {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // BGRA, top-down, width * height (capacity kept)
};

class FrameDecoder {
 public:
  FrameDecoder();
  ~FrameDecoder();
  FrameDecoder(const FrameDecoder&) = delete;
  FrameDecoder& operator=(const FrameDecoder&) = delete;

  // base64 text of a JPEG or PNG file -> out. False on malformed or
  // unsupported input (out may then hold a partial picture).
  bool DecodeBase64(std::string_view base64, Bitmap* out);
  bool Decode(const uint8_t* data, size_t size, Bitmap* out);
  bool DecodePng(const uint8_t* data, size_t size, Bitmap* out);
  bool DecodeJpeg(const uint8_t* data, size_t size, Bitmap* out);

 private:
  struct Jpeg;
  std::unique_ptr<Jpeg> jpeg_;     // made on the first JPEG
  z_stream zs_{};
  bool zs_ready_ = false;
  std::vector<uint8_t> bytes_;     // the JPEG or PNG file
  std::vector<uint8_t> raw_;       // inflated scanlines, filter bytes included
};

// Decodes base64 into out (whose capacity is kept). False on bad input.
bool DecodeBase64(std::string_view text, std::vector<uint8_t>* out);

}  // namespace chromium
