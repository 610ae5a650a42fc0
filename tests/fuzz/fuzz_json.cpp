// The bounded JSON readers with what pages and Chromium send: a native call's
// body, an engine message, a DevTools message parsed in place, and text
// checked before cJSON. Whatever parses must write out and parse back equal.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "bounded_json.h"
#include "fuzz_support.h"
#include "json_same.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::Bytes(data, size);
  rapidjson::Document copied;
  const bool parsed = bounded_json::Parse(text, bounded_json::kPageMessageBytes, &copied);

  std::string in_place = text;
  rapidjson::Document insitu;
  const bool parsed_in_place = bounded_json::ParseInsitu(in_place.data(), in_place.size(), bounded_json::kProtocolBytes, &insitu);
  // In place the text ends at its first zero byte; copied it ends at its end,
  // and a byte-order mark (RapidJSON takes any of its three bytes) is skipped.
  if (text.find('\0') == std::string::npos && (text.empty() || static_cast<uint8_t>(text[0]) < 0xBB))
    FUZZ_CHECK(parsed == parsed_in_place);
  if (parsed && parsed_in_place) FUZZ_CHECK(fuzz::Same(copied, insitu));

  if (parsed) {
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> writer(out);
    if (copied.Accept(writer)) {  // NaN and the like are not written
      rapidjson::Document again;
      FUZZ_CHECK(bounded_json::Parse(std::string(out.GetString(), out.GetSize()), bounded_json::kPageMessageBytes, &again));
      FUZZ_CHECK(fuzz::Same(again, copied));
    }
  }
  // A text that nests too deep for the checker of cJSON's input is never
  // bounded JSON either (the parse ends at a zero byte, the check does not).
  if (text.find('\0') == std::string::npos && !bounded_json::NestingFits(text, bounded_json::kPageMessageBytes))
    FUZZ_CHECK(!parsed);
  return 0;
}
