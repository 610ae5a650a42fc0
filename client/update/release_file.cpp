/*
 * Reads the update server's release file with TinyXML after a size check, and turns version texts
 * into comparable 64-bit numbers. ReadRelease picks elements by position, not by name. ValueOf
 * packs up to four dot-separated parts into one value that IsNewer compares.
 */
#include "update/release_file.h"

#include <tinyxml.h>

#include "bounded_xml.h"

namespace update {
namespace {

constexpr uint64_t kPartLimit = 9999;
// Four decimal digits per part. The 9999 cap keeps the sum below 2^64.
constexpr uint64_t kPartScale[4] = {1000000000000ULL, 100000000ULL, 10000ULL, 1ULL};

std::string TextOf(const TiXmlElement* element) {
  const char* text = element ? element->GetText() : nullptr;
  return text ? text : "";
}

const TiXmlElement* NextElement(const TiXmlElement* element) {
  return element ? element->NextSiblingElement() : nullptr;
}

template <class Char>
uint64_t ValueOf(std::basic_string_view<Char> version) {
  uint64_t value = 0;
  size_t at = 0;
  for (int part = 0; part < 4 && at <= version.size(); ++part) {
    while (at < version.size() && (version[at] == ' ' || version[at] == '\t')) ++at;
    uint64_t number = 0;
    // Clamping after each digit prevents overflow: "123456" reaches 12345 at the fifth digit,
    // clamps to 9999 and stays there.
    for (; at < version.size() && version[at] >= '0' && version[at] <= '9'; ++at) {
      number = number * 10 + static_cast<uint64_t>(version[at] - '0');
      if (number > kPartLimit) number = kPartLimit;
    }
    value += number * kPartScale[part];
    // Skips trailing junk such as "beta". "3..5" gives parts 3, 0, 5.
    size_t dot = version.find(static_cast<Char>('.'), at);
    if (dot == std::basic_string_view<Char>::npos) break;
    at = dot + 1;
  }
  return value;
}

}  // namespace

std::optional<Release> ReadRelease(std::string_view xml) {
  // TinyXML reads a terminated text; a zero byte inside ends the document.
  std::string terminated(xml.substr(0, xml.find('\0')));
  if (!bounded_xml::Fits(terminated, bounded_xml::kServerFileBytes)) return std::nullopt;
  TiXmlDocument document;
  document.Parse(terminated.c_str(), nullptr, TIXML_ENCODING_UTF8);
  const TiXmlElement* root = document.Error() ? nullptr : document.RootElement();
  if (!root) return std::nullopt;

  Release release;
  // Only elements count as siblings, so comments do not shift positions. A missing element passes
  // on as null and leaves later fields empty.
  const TiXmlElement* version = root->FirstChildElement();
  const TiXmlElement* kind = NextElement(version);
  const TiXmlElement* notes = NextElement(NextElement(kind));
  release.version = TextOf(version);
  release.kind = TextOf(kind);
  for (const TiXmlElement* line = notes ? notes->FirstChildElement() : nullptr; line;
       line = line->NextSiblingElement()) {
    release.notes.push_back(TextOf(line));
  }
  return release;
}

uint64_t VersionValue(std::string_view version) { return ValueOf(version); }
uint64_t VersionValue(std::wstring_view version) { return ValueOf(version); }

bool IsNewer(std::wstring_view published, std::wstring_view running) {
  return VersionValue(published) > VersionValue(running);
}

}  // namespace update
