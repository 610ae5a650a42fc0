// A native call's answer in a header: the answer is JSON as the engine writes
// it; what HeaderSafeJson makes of it is printable ASCII and parses back to
// the same value.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "bounded_json.h"
#include "chromium/renderer/header_json.h"
#include "fuzz_support.h"
#include "json_same.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rapidjson::Document value;
  if (!bounded_json::Parse(fuzz::Bytes(data, size), bounded_json::kPageMessageBytes, &value)) return 0;
  rapidjson::StringBuffer written;
  rapidjson::Writer<rapidjson::StringBuffer> writer(written);
  if (!value.Accept(writer)) return 0;
  const std::string json(written.GetString(), written.GetSize());

  std::string header;
  if (!chromium::HeaderSafeJson(json, &header)) return 0;  // no UTF-8: the answer goes in the body
  for (char c : header) FUZZ_CHECK(c >= 0x20 && c < 0x7F);
  rapidjson::Document before, after;
  FUZZ_CHECK(bounded_json::Parse(json, bounded_json::kPageMessageBytes, &before));
  FUZZ_CHECK(bounded_json::Parse(header, bounded_json::kPageMessageBytes, &after));
  FUZZ_CHECK(fuzz::Same(before, after));
  return 0;
}
