/*
 * Stores the chosen language code in a small text file, maps codes to page tags and framework
 * locales, and serves interface texts from a JSON table. The table is a singleton built on first
 * use. Its constructor loads the file beside the executable, SetLanguage later changes the tag,
 * and Text looks an id up under that tag, falling back to the simplified Chinese entry.
 */
#include "app/language.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/paths.h"
#include "bounded_json.h"
#include "app/text.h"

namespace language {

namespace {
constexpr size_t kLanguageTableBytes = 4u << 20;
}  // namespace

std::wstring ChoiceFile() {
  std::wstring folder = paths::RoamingData() + L"\\talvo\\";
  paths::CreateFolder(folder);
  return folder + L"talvo_lan.txt";
}

std::string ReadChoice() {
  // A missing or empty file leaves this default; when there are several lines, the last one wins.
  std::string result = "zh";
  std::ifstream file(ChoiceFile().c_str());
  std::string line;
  while (std::getline(file, line)) result = line;
  return result;
}

bool WriteChoice(const std::string& code) {
  std::ofstream file(ChoiceFile().c_str(), std::ios::trunc);
  file << code << '\n';
  return static_cast<bool>(file);
}

const char* TagForCode(const std::string& code) {
  if (code == "3") return "zh-tw";
  if (code == "4") return "en";
  if (code == "5") return "ja";
  return "zh";
}

const char* CodeForTag(const std::string& tag) {
  if (tag == "zh-tw") return "3";
  if (tag == "en") return "4";
  if (tag == "ja") return "5";
  // Unknown tags, "zh" included, map to code 2, which TagForCode in turn treats as zh.
  return "2";
}

const char* LocaleForCode(const std::string& code) {
  if (code == "3") return "zh_TW";
  if (code == "4") return "en_US";
  if (code == "5") return "ja";
  return "zh_CN";
}

LanguageTable& LanguageTable::Instance() {
  static LanguageTable table;
  return table;
}

LanguageTable::LanguageTable() {
  texts_.SetObject();
  // Beside the program, whatever folder a shortcut or autostart starts it in.
  Load((paths::ExeFolderSlash() + L"lan.json").c_str());
}

void LanguageTable::Load(const wchar_t* file) {
  std::ifstream in(file);
  // An unreadable file keeps the empty object that the constructor set.
  if (!in) return;
  std::stringstream content;
  std::string line;
  while (std::getline(in, line)) content << line << '\n';
  rapidjson::Document parsed;
  // Only a parsed object within kLanguageTableBytes replaces the table; otherwise the previous
  // texts stay.
  if (bounded_json::Parse(content.str(), kLanguageTableBytes, &parsed) && parsed.IsObject()) texts_.Swap(parsed);
}

void LanguageTable::SetLanguage(const std::string& code) {
  if (code.empty()) return;
  tag_ = TagForCode(code);
}

std::wstring LanguageTable::Text(const char* id) const {
  auto entry = texts_.FindMember(id);
  if (entry == texts_.MemberEnd() || !entry->value.IsObject()) return {};
  // Tries the current tag first, then "zh"; when the tag is already "zh", the same lookup simply
  // repeats.
  for (const char* tag : {tag_.c_str(), "zh"}) {
    auto value = entry->value.FindMember(tag);
    if (value != entry->value.MemberEnd() && value->value.IsString()) {
      return text::Utf8ToWide(std::string_view(value->value.GetString(), value->value.GetStringLength()));
    }
  }
  return {};
}

std::wstring Text(const char* id) { return LanguageTable::Instance().Text(id); }

}  // namespace language
