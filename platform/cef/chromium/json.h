// Small helpers around RapidJSON for DevTools messages: a builder for
// command parameters and typed readers that answer defaults for missing or
// mistyped members. Any thread.
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace chromium {

using JsonValue = rapidjson::Value;

// Builds one JSON object: Json().Str("url", u).Int("x", 1).Done().
class Json {
 public:
  Json() { writer_.StartObject(); }
  Json& Str(const char* key, std::string_view value) {
    writer_.Key(key);
    writer_.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
    return *this;
  }
  Json& Int(const char* key, int64_t value) {
    writer_.Key(key);
    writer_.Int64(value);
    return *this;
  }
  Json& Num(const char* key, double value) {
    writer_.Key(key);
    writer_.Double(value);
    return *this;
  }
  Json& Bool(const char* key, bool value) {
    writer_.Key(key);
    writer_.Bool(value);
    return *this;
  }
  // value must be JSON text.
  Json& Raw(const char* key, std::string_view json) {
    writer_.Key(key);
    writer_.RawValue(json.data(), json.size(), rapidjson::kObjectType);
    return *this;
  }
  std::string Done() {
    writer_.EndObject();
    return std::string(buffer_.GetString(), buffer_.GetSize());
  }

 private:
  rapidjson::StringBuffer buffer_;
  rapidjson::Writer<rapidjson::StringBuffer> writer_{buffer_};
};

// Copies value into document with every string copied too (values parsed in
// place point into the receive buffer, which is reused).
void DeepCopy(const JsonValue& value, rapidjson::Document* document);

// A JSON string literal (quotes included) for text.
std::string JsonString(std::string_view text);
// The JSON text of a value.
std::string JsonText(const JsonValue& value);

const JsonValue* Member(const JsonValue& object, const char* key);
std::string GetString(const JsonValue& object, const char* key);
int64_t GetInt(const JsonValue& object, const char* key, int64_t fallback = 0);
double GetNumber(const JsonValue& object, const char* key, double fallback = 0);
bool GetBool(const JsonValue& object, const char* key, bool fallback = false);

// UTF-8 <-> UTF-16.
std::string Utf8(std::wstring_view text);
std::wstring Wide(std::string_view text);

}  // namespace chromium
