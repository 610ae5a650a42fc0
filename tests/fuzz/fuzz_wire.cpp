// The framework's channel between the browser process and render processes:
// a byte stream cut into frames as reads deliver it, and each frame's values.
// Values that decode write out to the same bytes again.
#include "fuzz_support.h"
#include "src/wire.h"

namespace cef_engine {
std::string EncodeList(CefRefPtr<CefListValue> list);
CefRefPtr<CefListValue> DecodeList(const std::string& bytes);
}  // namespace cef_engine

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t chunk = data[0] % 64 + 1;
  const std::string stream = fuzz::Bytes(data + 1, size - 1);

  cef_impl::FrameSplitter splitter;
  std::string body;
  for (size_t at = 0; at < stream.size() && !splitter.broken(); at += chunk) {
    const std::string piece = stream.substr(at, chunk);
    splitter.Feed(piece.data(), piece.size());
    while (splitter.Next(&body)) {
      FUZZ_CHECK(!body.empty());
      cef_impl::WireReader reader(body.data() + 1, body.size() - 1);  // after the kind
      reader.I32();
      reader.Text();
      reader.List();
    }
  }

  CefRefPtr<CefListValue> list = cef_engine::DecodeList(stream);
  if (list) {
    const std::string written = cef_engine::EncodeList(list);
    CefRefPtr<CefListValue> again = cef_engine::DecodeList(written);
    FUZZ_CHECK(again);
    FUZZ_CHECK(cef_engine::EncodeList(again) == written);
  }
  return 0;
}
