// JSON that comes from pages, peers or Chromium, parsed with bounds: the text
// is at most a given size and nests at most kMaxDepth arrays and objects, and
// the parse runs on a heap stack of its own (RapidJSON's iterative reader), so
// no input can exhaust the thread's stack or its memory. Header only; any
// thread; the caller owns the document.
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/reader.h>

#include <cstddef>
#include <string_view>

namespace bounded_json {

inline constexpr unsigned kMaxDepth = 64;

// Sizes of the texts the programs accept.
inline constexpr size_t kPageMessageBytes = 32u << 20;   // a page's native call or engine message
inline constexpr size_t kSettingBytes = 64u << 10;       // a small configuration object
inline constexpr size_t kProtocolBytes = 256u << 20;     // one DevTools message (a screencast frame is a few MB)

// Passes SAX events on to `next` while counting how deep arrays and objects
// nest; past max_depth the parse ends with kParseErrorTermination.
template <typename Next>
class DepthLimit {
 public:
  DepthLimit(Next& next, unsigned max_depth) : next_(next), max_depth_(max_depth) {}

  bool Null() { return next_.Null(); }
  bool Bool(bool b) { return next_.Bool(b); }
  bool Int(int i) { return next_.Int(i); }
  bool Uint(unsigned u) { return next_.Uint(u); }
  bool Int64(int64_t i) { return next_.Int64(i); }
  bool Uint64(uint64_t u) { return next_.Uint64(u); }
  bool Double(double d) { return next_.Double(d); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) { return next_.RawNumber(s, n, copy); }
  bool String(const char* s, rapidjson::SizeType n, bool copy) { return next_.String(s, n, copy); }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) { return next_.Key(s, n, copy); }
  bool StartObject() { return ++depth_ <= max_depth_ && next_.StartObject(); }
  bool EndObject(rapidjson::SizeType members) { --depth_; return next_.EndObject(members); }
  bool StartArray() { return ++depth_ <= max_depth_ && next_.StartArray(); }
  bool EndArray(rapidjson::SizeType elements) { --depth_; return next_.EndArray(elements); }

 private:
  Next& next_;
  unsigned max_depth_;
  unsigned depth_ = 0;
};

namespace detail {

constexpr unsigned kFlags = rapidjson::kParseIterativeFlag;

template <typename Document>
struct CopyingGenerator {
  std::string_view text;
  unsigned max_depth;
  bool ok = false;
  bool operator()(Document& document) {
    rapidjson::MemoryStream bytes(text.data(), text.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(bytes);
    DepthLimit<Document> limited(document, max_depth);
    rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>> reader;
    ok = !reader.template Parse<kFlags>(stream, limited).IsError();
    return ok;
  }
};

template <typename Document>
struct InsituGenerator {
  char* text;
  unsigned max_depth;
  bool ok = false;
  bool operator()(Document& document) {
    rapidjson::InsituStringStream stream(text);
    DepthLimit<Document> limited(document, max_depth);
    rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>> reader;
    ok = !reader.template Parse<kFlags | rapidjson::kParseInsituFlag>(stream, limited).IsError();
    return ok;
  }
};

}  // namespace detail

// Parses text into document (strings copied). False, and document null, when
// the text is longer than max_bytes, is no JSON, or nests deeper than
// max_depth. The text need not end in a zero.
template <typename Document>
bool Parse(std::string_view text, size_t max_bytes, Document* document, unsigned max_depth = kMaxDepth) {
  document->SetNull();
  if (text.size() > max_bytes) return false;
  detail::CopyingGenerator<Document> generator{text, max_depth};
  document->Populate(generator);
  if (!generator.ok) document->SetNull();
  return generator.ok;
}

// The same in place: text must end in a zero at text[size] and is changed;
// the document's strings point into it.
template <typename Document>
bool ParseInsitu(char* text, size_t size, size_t max_bytes, Document* document, unsigned max_depth = kMaxDepth) {
  document->SetNull();
  if (size > max_bytes) return false;
  detail::InsituGenerator<Document> generator{text, max_depth};
  document->Populate(generator);
  if (!generator.ok) document->SetNull();
  return generator.ok;
}

// For text that another JSON library (cJSON) reads, whatever it accepts:
// whether it is at most max_bytes long and opens at most max_depth arrays and
// objects at once, strings skipped. Does not say whether it is JSON.
inline bool NestingFits(std::string_view text, size_t max_bytes, unsigned max_depth = kMaxDepth) {
  if (text.size() > max_bytes) return false;
  unsigned depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if ((c == ']' || c == '}') && depth) {
      --depth;
    }
  }
  return true;
}

}  // namespace bounded_json
