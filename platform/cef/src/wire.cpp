// The byte format of the channel between the processes.
#include "src/wire.h"

#include <cstring>

#include "cef_engine/engine.h"

namespace cef_impl {

namespace {

// These numbers are the bytes on the wire, so reordering or inserting entries changes how existing
// frames read. kInvalid marks a missing or unsupported value, which the reader skips rather than
// treating as an error.
enum class ValueTag : uint8_t { kNull = 0, kBool, kInt, kDouble, kString, kDictionary, kList, kInvalid };

constexpr uint32_t kMaxFrame = 256u << 20;  // far above any message; guards against garbage
// The reader checks this nesting limit on each dictionary or list level, which bounds its
// recursion on malformed input.
constexpr int kMaxDepth = 64;

}  // namespace

// The four placeholder bytes put the kind at offset 4, where Finish and EncodeList expect it.
WireWriter::WireWriter(FrameKind kind) {
  buffer_.assign(4, '\0');  // length, filled by Finish
  U8(static_cast<uint8_t>(kind));
}

// The count is in wchar_t units, not bytes. With a two-byte wchar_t, "ab" writes the count 2 and
// then four bytes.
void WireWriter::Text(const CefString& s) {
  U32(static_cast<uint32_t>(s.length()));
  Raw(s.c_str(), s.length() * sizeof(wchar_t));
}

void WireWriter::Text(const std::wstring& s) {
  U32(static_cast<uint32_t>(s.size()));
  Raw(s.data(), s.size() * sizeof(wchar_t));
}

void WireWriter::Bytes(const std::string& b) {
  U32(static_cast<uint32_t>(b.size()));
  Raw(b.data(), b.size());
}

void WireWriter::Value(CefRefPtr<CefValue> v) {
  if (!v) {
    U8(static_cast<uint8_t>(ValueTag::kInvalid));
    return;
  }
  // A dictionary writes its entry count, then each key with its value in GetKeys order. Lists go
  // through List, so both kinds nest by recursion.
  switch (v->GetType()) {
    case VTYPE_BOOL:
      U8(static_cast<uint8_t>(ValueTag::kBool));
      U8(v->GetBool() ? 1 : 0);
      break;
    case VTYPE_INT:
      U8(static_cast<uint8_t>(ValueTag::kInt));
      I32(v->GetInt());
      break;
    case VTYPE_DOUBLE:
      U8(static_cast<uint8_t>(ValueTag::kDouble));
      F64(v->GetDouble());
      break;
    case VTYPE_STRING:
      U8(static_cast<uint8_t>(ValueTag::kString));
      Text(v->GetString());
      break;
    case VTYPE_DICTIONARY: {
      U8(static_cast<uint8_t>(ValueTag::kDictionary));
      CefRefPtr<CefDictionaryValue> d = v->GetDictionary();
      CefDictionaryValue::KeyList keys;
      d->GetKeys(keys);
      U32(static_cast<uint32_t>(keys.size()));
      for (auto& key : keys) {
        Text(key);
        Value(d->GetValue(key));
      }
      break;
    }
    case VTYPE_LIST:
      U8(static_cast<uint8_t>(ValueTag::kList));
      List(v->GetList());
      break;
    case VTYPE_INVALID:
    case VTYPE_BINARY:  // never created by this layer
      U8(static_cast<uint8_t>(ValueTag::kInvalid));
      break;
    // Any other type, VTYPE_NULL included, is written as kNull.
    default:
      U8(static_cast<uint8_t>(ValueTag::kNull));
      break;
  }
}

void WireWriter::List(CefRefPtr<CefListValue> list) {
  // A null list is written as an empty one, with count 0.
  size_t n = list ? list->GetSize() : 0;
  U32(static_cast<uint32_t>(n));
  for (size_t i = 0; i < n; ++i) Value(list->GetValue(i));
}

std::string WireWriter::Finish() {
  // The length counts the kind byte and the body but not itself. A frame holding only the kind and
  // an empty list is 9 bytes long with a length of 5. The buffer is moved out, so Finish gives the
  // frame once.
  uint32_t length = static_cast<uint32_t>(buffer_.size() - 4);
  std::memcpy(&buffer_[0], &length, 4);
  return std::move(buffer_);
}

bool WireReader::Take(void* out, size_t n) {
  // Failure is sticky: once a read fails, every later one fails too. The output is zeroed, so a
  // failed read yields 0 rather than uninitialized bytes.
  if (!ok_ || static_cast<size_t>(end_ - p_) < n) {
    ok_ = false;
    std::memset(out, 0, n);
    return false;
  }
  std::memcpy(out, p_, n);
  p_ += n;
  return true;
}

uint8_t WireReader::U8() {
  uint8_t v;
  Take(&v, 1);
  return v;
}
int32_t WireReader::I32() {
  int32_t v;
  Take(&v, 4);
  return v;
}
uint32_t WireReader::U32() {
  uint32_t v;
  Take(&v, 4);
  return v;
}
int64_t WireReader::I64() {
  int64_t v;
  Take(&v, 8);
  return v;
}
double WireReader::F64() {
  double v;
  Take(&v, 8);
  return v;
}

std::wstring WireReader::Text() {
  uint32_t n = U32();
  // The count is checked against the remaining bytes before the string is allocated, so a large
  // bogus count fails instead of allocating.
  if (!ok_ || static_cast<size_t>(end_ - p_) / sizeof(wchar_t) < n) {
    ok_ = false;
    return std::wstring();
  }
  std::wstring s(n, L'\0');
  Take(s.data(), n * sizeof(wchar_t));
  return s;
}

std::string WireReader::Bytes() {
  uint32_t n = U32();
  if (!ok_ || static_cast<size_t>(end_ - p_) < n) {
    ok_ = false;
    return std::string();
  }
  std::string b(p_, n);
  p_ += n;
  return b;
}

CefRefPtr<CefValue> WireReader::Value(int depth) {
  ValueTag tag = static_cast<ValueTag>(U8());
  if (!ok_ || depth > kMaxDepth) {
    ok_ = false;
    return nullptr;
  }
  CefRefPtr<CefValue> v = CefValue::Create();
  switch (tag) {
    case ValueTag::kNull: break;
    case ValueTag::kBool: v->SetBool(U8() != 0); break;
    case ValueTag::kInt: v->SetInt(I32()); break;
    case ValueTag::kDouble: v->SetDouble(F64()); break;
    case ValueTag::kString: v->SetString(Text()); break;
    case ValueTag::kDictionary: {
      CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
      uint32_t n = U32();
      for (uint32_t i = 0; i < n && ok_; ++i) {
        std::wstring key = Text();
        CefRefPtr<CefValue> item = Value(depth + 1);
        if (item) d->SetValue(key, item);
      }
      v->SetDictionary(d);
      break;
    }
    case ValueTag::kList: v->SetList(List(depth + 1)); break;
    // kInvalid gives null without failing the read, so callers drop that entry. A dictionary loses
    // the key, while a list keeps its null-type placeholder.
    case ValueTag::kInvalid: return nullptr;
    default: ok_ = false; return nullptr;
  }
  // A value built so far is still discarded if any nested read failed.
  return ok_ ? v : nullptr;
}

CefRefPtr<CefListValue> WireReader::List(int depth) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  uint32_t n = U32();
  // Each entry takes at least its tag byte, so a count above the bytes left cannot be valid.
  // Rejecting it keeps SetSize from growing the list to that size. On failure an empty list comes
  // back, not null, so callers must check ok().
  if (!ok_ || depth > kMaxDepth || n > static_cast<size_t>(end_ - p_)) {  // each entry takes a byte at least
    ok_ = false;
    return list;
  }
  list->SetSize(n);  // entries that were never set stay null
  for (uint32_t i = 0; i < n && ok_; ++i) {
    CefRefPtr<CefValue> item = Value(depth + 1);
    if (item) list->SetValue(i, item);
  }
  return list;
}

bool FrameSplitter::Next(std::string* body) {
  if (broken_) return false;
  if (pending_.size() - offset_ < 4) return false;
  uint32_t length;
  std::memcpy(&length, pending_.data() + offset_, 4);
  // Every frame holds at least its kind byte, so a length of 0 is as malformed as one above
  // kMaxFrame. Either one marks the stream broken for good.
  if (length == 0 || length > kMaxFrame) {
    broken_ = true;
    return false;
  }
  // An incomplete frame stays in pending_ until more bytes are fed.
  if (pending_.size() - offset_ - 4 < length) return false;
  body->assign(pending_, offset_ + 4, length);
  offset_ += 4 + length;
  // Drop consumed bytes now and then rather than on every frame.
  if (offset_ == pending_.size()) {
    pending_.clear();
    offset_ = 0;
  } else if (offset_ > 65536) {
    pending_.erase(0, offset_);
    offset_ = 0;
  }
  return true;
}

}  // namespace cef_impl

namespace cef_engine {

std::string EncodeList(CefRefPtr<CefListValue> list) {
  cef_impl::WireWriter out(cef_impl::FrameKind::kEngine);
  out.List(list);
  std::string frame = out.Finish();
  // Five bytes are dropped, the four-byte length and the kind byte, which leaves just the encoded
  // list.
  return frame.substr(5);  // without length and kind
}

// The input is read as a bare list, as EncodeList produces. Null comes back if any read failed,
// and bytes after the list are not examined.
CefRefPtr<CefListValue> DecodeList(const std::string& bytes) {
  cef_impl::WireReader in(bytes.data(), bytes.size());
  CefRefPtr<CefListValue> list = in.List();
  return in.ok() ? list : nullptr;
}

}  // namespace cef_engine
