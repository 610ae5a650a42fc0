/*
 * Tests the language choice: reading and writing the user's choice file, mapping between codes,
 * tags and locales, and the text table with its fallbacks. The LanguageFile fixture saves the
 * choice file's bytes before each test and puts them back afterwards. The table is one shared
 * instance, so the table tests end by setting code "2" again, leaving Chinese for later tests.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "app/language.h"
#include "support/temp_folder.h"

using testing_support::ReadFileBytes;
using testing_support::TempFolder;
using testing_support::WriteFileBytes;

namespace {

// Keeps the user's language file as it was.
class LanguageFile : public testing::Test {
 protected:
  void SetUp() override { saved_ = ReadFileBytes(language::ChoiceFile()); }
  void TearDown() override {
    // A missing file and an empty one both read as no bytes, so either is restored as no file.
    if (saved_.empty()) {
      DeleteFileW(language::ChoiceFile().c_str());
    } else {
      WriteFileBytes(language::ChoiceFile(), saved_);
    }
  }
  std::string saved_;
};

}  // namespace

// ReadChoice returns the last line without its line ending and without trimming. No file or an
// empty file gives "zh", a trailing empty line gives "", and " 3" keeps its space.
TEST_F(LanguageFile, ReadsTheLastLine) {
  struct Case {
    const char* content;  // nullptr: no file
    const char* code;
  } cases[] = {
      {nullptr, "zh"},     {"", "zh"},           {"4\n", "4"},          {"4\r\n", "4"},
      {"4\n\n", ""},       {"3\n5\n", "5"},      {"5", "5"},            {" 3\n", " 3"},
  };
  for (const Case& c : cases) {
    DeleteFileW(language::ChoiceFile().c_str());
    if (c.content) WriteFileBytes(language::ChoiceFile(), c.content);
    EXPECT_EQ(language::ReadChoice(), c.code) << (c.content ? c.content : "(no file)");
  }
}

// Writing replaces every earlier line, and either line ending is accepted.
TEST_F(LanguageFile, WriteReplacesTheContent) {
  WriteFileBytes(language::ChoiceFile(), "3\n3\n3\n");
  ASSERT_TRUE(language::WriteChoice("4"));
  EXPECT_EQ(language::ReadChoice(), "4");
  std::string bytes = ReadFileBytes(language::ChoiceFile());
  EXPECT_TRUE(bytes == "4\r\n" || bytes == "4\n") << bytes;
}

// Only exact codes map; "03", "3 ", "zh" and the empty code fall back to zh and zh_CN. Tag lookup
// is case-sensitive, and any unknown tag, "ZH" and "zh-TW" included, gives "2".
TEST(LanguageCodes, CodesTagsAndLocales) {
  struct Case {
    const char* code;
    const char* tag;
    const char* locale;
  } cases[] = {
      {"2", "zh", "zh_CN"}, {"3", "zh-tw", "zh_TW"}, {"4", "en", "en_US"}, {"5", "ja", "ja"},
      {"", "zh", "zh_CN"},  {"03", "zh", "zh_CN"},   {"3 ", "zh", "zh_CN"}, {"zh", "zh", "zh_CN"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(language::TagForCode(c.code), c.tag) << c.code;
    EXPECT_STREQ(language::LocaleForCode(c.code), c.locale) << c.code;
  }
  for (auto [tag, code] : {std::pair{"zh", "2"}, {"en", "4"}, {"ja", "5"}, {"zh-tw", "3"}, {"ZH", "2"},
                           {"fr", "2"}, {"zh-TW", "2"}, {"", "2"}}) {
    EXPECT_STREQ(language::CodeForTag(tag), code) << tag;
  }
}

// An entry that is not an object, or whose language value is not a string, gives empty text. A tag
// missing from an entry falls back to its "zh" value.
TEST(LanguageTable, TextsFollowTheLanguageAndNeverFail) {
  TempFolder dir;
  WriteFileBytes(dir / L"lan.json",
                 "{\"10002\": {\"zh\": \"\xE5\xAE\xA2\xE6\x9C\x8D\", \"en\": \"Agent\"},\n"
                 " \"10003\": \"not an object\",\n"
                 " \"10004\": {\"zh\": 7}}\n");
  language::LanguageTable& table = language::LanguageTable::Instance();
  table.Load((dir / L"lan.json").c_str());

  table.SetLanguage("4");
  EXPECT_EQ(table.Tag(), "en");
  EXPECT_EQ(table.Text("10002"), L"Agent");
  table.SetLanguage("");
  EXPECT_EQ(table.Tag(), "en") << "an empty code changes nothing";
  table.SetLanguage("5");
  EXPECT_EQ(table.Text("10002"), L"客服") << "a missing tag falls back to Chinese";
  EXPECT_EQ(table.Text("99999"), L"");
  EXPECT_EQ(table.Text("10003"), L"");
  EXPECT_EQ(table.Text("10004"), L"");
  table.SetLanguage("2");
}

TEST(LanguageTable, ShippedTableHasEveryTextInEveryLanguage) {
  language::LanguageTable& table = language::LanguageTable::Instance();
  // The path is relative to the working folder the tests run in.
  table.Load(L"..\\bin\\lan.json");
  const char* ids[] = {"10001", "10002", "10004", "10005", "10006", "10007", "10008", "10009", "10010",
                       "10011", "10014", "10015", "10016", "10017", "10018", "10019", "10020", "10021",
                       "10022", "10023", "10024", "10025", "10026", "10027", "10028", "10029", "20012",
                       "20013", "20014", "20015", "20016"};
  for (const char* code : {"2", "3", "4", "5"}) {
    table.SetLanguage(code);
    for (const char* id : ids) EXPECT_FALSE(table.Text(id).empty()) << id << " in " << table.Tag();
  }
  table.SetLanguage("4");
  EXPECT_EQ(table.Text("10020"), L"Quit");
  table.SetLanguage("2");
}
