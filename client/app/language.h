// The interface language: the choice stored in the user's language file, the
// two codings of a language (one-character code, page tag), and the table of
// interface texts read from "lan.json". The table is process-wide, created on
// first use; the UI thread and the bridge read it.
#pragma once

#include <string>

#include <rapidjson/document.h>

namespace language {

// Roaming data + "\talvo\talvo_lan.txt".
std::wstring ChoiceFile();

// The last line of the language file; "zh" when the file has no line.
std::string ReadChoice();
// Replaces the file's content with code and a line end.
bool WriteChoice(const std::string& code);

// "3" zh-tw, "4" en, "5" ja, anything else zh (exact one-character codes).
const char* TagForCode(const std::string& code);
// "zh-tw" 3, "en" 4, "ja" 5, anything else 2 (exact, case-sensitive).
const char* CodeForTag(const std::string& tag);
// The framework locale of a code: zh_TW, en_US, ja or zh_CN.
const char* LocaleForCode(const std::string& code);

class LanguageTable {
 public:
  static LanguageTable& Instance();

  // Follows the code's tag; an empty code changes nothing.
  void SetLanguage(const std::string& code);
  const std::string& Tag() const { return tag_; }

  // The text of an id in the current language. A missing id, tag or a
  // malformed entry gives the simplified Chinese text, or else an empty text.
  std::wstring Text(const char* id) const;

  // Reads the table from a JSON file (used once at creation).
  void Load(const wchar_t* file);

 private:
  LanguageTable();
  std::string tag_ = "zh";
  rapidjson::Document texts_;
};

// Shorthand for LanguageTable::Instance().Text(id).
std::wstring Text(const char* id);

}  // namespace language
