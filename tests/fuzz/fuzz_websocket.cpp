// The DevTools connection's WebSocket frame headers over a stream of frames
// as the reader walks it: sizes add up without wrapping, and nothing is read
// past the bytes at hand.
#include "chromium/websocket_frame.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> stream(data, data + size);
  size_t at = 0;
  while (size - at >= 2) {
    const size_t header_size = chromium::FrameHeaderSize(stream.data() + at);
    FUZZ_CHECK(header_size >= 2 && header_size <= 14);
    if (size - at < header_size) break;
    chromium::FrameHeader header = chromium::ReadFrameHeader(stream.data() + at);
    FUZZ_CHECK(header.size == header_size);
    if (header.length > size - at - header_size) break;  // the reader waits for the rest, or ends on too much
    at += header_size + static_cast<size_t>(header.length);
  }
  return 0;
}
