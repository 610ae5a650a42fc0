/*
 * Wraps RapidJSON for DevTools traffic. It offers a recursive deep copy that allocates every
 * string again in the target document's allocator, serializers for a lone string literal and for
 * any value, and typed member readers that answer a fallback when the object, key or type does not
 * fit. It also converts between UTF-8 and UTF-16 through the Win32 code-page calls. Every reader
 * goes through Member, so a non-object input behaves like a missing key.
 */
#include "chromium/json.h"

#include <windows.h>

namespace chromium {

namespace {

// Recurses through arrays and objects so that each string, member names included, is copied with
// the allocator overload of SetString instead of being referenced. Numbers, booleans and null hold
// no string and go through CopyFrom.
void CopyValue(const JsonValue& from, JsonValue* to, rapidjson::Document::AllocatorType& a) {
  switch (from.GetType()) {
    case rapidjson::kStringType:
      to->SetString(from.GetString(), from.GetStringLength(), a);
      break;
    case rapidjson::kArrayType:
      to->SetArray();
      // Sizes the array once, so the pushes below do not regrow it.
      to->Reserve(from.Size(), a);
      for (auto& item : from.GetArray()) {
        JsonValue copy;
        CopyValue(item, &copy, a);
        to->PushBack(copy, a);
      }
      break;
    case rapidjson::kObjectType:
      to->SetObject();
      for (auto m = from.MemberBegin(); m != from.MemberEnd(); ++m) {
        JsonValue name, copy;
        name.SetString(m->name.GetString(), m->name.GetStringLength(), a);
        CopyValue(m->value, &copy, a);
        to->AddMember(name, copy, a);
      }
      break;
    default:
      to->CopyFrom(from, a);  // numbers, booleans, null
  }
}

}  // namespace

// A Document is a Value, so it becomes the root, and its own allocator owns every copied string;
// whatever the document held before is replaced.
void DeepCopy(const JsonValue& value, rapidjson::Document* document) {
  CopyValue(value, document, document->GetAllocator());
}

std::string JsonString(std::string_view text) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  // The writer adds the quotes and escapes: for the text a"b the result is the six characters
  // "a\"b".
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string JsonText(const JsonValue& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

const JsonValue* Member(const JsonValue& object, const char* key) {
  if (!object.IsObject()) return nullptr;
  auto it = object.FindMember(key);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

std::string GetString(const JsonValue& object, const char* key) {
  const JsonValue* v = Member(object, key);
  return v && v->IsString() ? std::string(v->GetString(), v->GetStringLength()) : std::string();
}

int64_t GetInt(const JsonValue& object, const char* key, int64_t fallback) {
  const JsonValue* v = Member(object, key);
  if (!v || !v->IsNumber()) return fallback;
  // Integers that fit in int64 are read exactly. Any other number goes through double and
  // truncates toward zero, so 2.9 gives 2.
  return v->IsInt64() ? v->GetInt64() : static_cast<int64_t>(v->GetDouble());
}

double GetNumber(const JsonValue& object, const char* key, double fallback) {
  const JsonValue* v = Member(object, key);
  return v && v->IsNumber() ? v->GetDouble() : fallback;
}

bool GetBool(const JsonValue& object, const char* key, bool fallback) {
  const JsonValue* v = Member(object, key);
  return v && v->IsBool() ? v->GetBool() : fallback;
}

std::string Utf8(std::wstring_view text) {
  if (text.empty()) return {};
  // The first call, with no buffer, returns the byte count needed; the second writes into a string
  // of exactly that size. The explicit length means no terminator is counted.
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  // Same two-pass sizing as Utf8, counting UTF-16 units instead of bytes.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

}  // namespace chromium
