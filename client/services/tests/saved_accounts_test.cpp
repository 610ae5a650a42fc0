#include <gtest/gtest.h>

#include <cjson/cJSON.h>
#include <tinyxml.h>

#include <thread>

#include "services/saved_accounts.h"
#include "support/temp_folder.h"

using testing_support::ReadFileBytes;
using testing_support::TempFolder;
using testing_support::WriteFileBytes;

namespace {

class SavedAccountsTest : public testing::Test {
 protected:
  TempFolder dir_;
  std::wstring file_ = dir_ / L"talvouserinfo.xml";
  SavedAccounts store_{file_};

  // Parses the store's JSON answer.
  static cJSON* Parse(const std::optional<std::string>& text) {
    EXPECT_TRUE(text.has_value());
    return text ? cJSON_Parse(text->c_str()) : nullptr;
  }

  std::string Value(const std::string& account, const std::string& key) {
    cJSON* json = Parse(store_.Info(account, key));
    cJSON* inner = cJSON_GetObjectItemCaseSensitive(json, account.c_str());
    cJSON* value = cJSON_GetObjectItemCaseSensitive(inner, key.c_str());
    std::string out = cJSON_IsString(value) ? value->valuestring : "<missing>";
    cJSON_Delete(json);
    return out;
  }

  // The list as "key=value;..." per entry, in list order.
  std::vector<std::string> List(const std::string& keys) {
    std::vector<std::string> out;
    cJSON* json = Parse(store_.List(keys));
    EXPECT_TRUE(cJSON_IsArray(json));
    cJSON* entry = nullptr;
    cJSON_ArrayForEach(entry, json) {
      std::string line;
      cJSON* member = nullptr;
      cJSON_ArrayForEach(member, entry) line += std::string(member->string) + "=" + member->valuestring + ";";
      out.push_back(line);
    }
    cJSON_Delete(json);
    return out;
  }

  // userinfo elements of the file: (cl mark, element names) in file order.
  std::vector<std::pair<std::string, std::string>> FileEntries() {
    TiXmlDocument doc;
    EXPECT_TRUE(doc.Parse(ReadFileBytes(file_).c_str()));
    std::vector<std::pair<std::string, std::string>> out;
    TiXmlElement* root = doc.RootElement();
    EXPECT_NE(root, nullptr);
    if (!root) return out;
    EXPECT_STREQ(root->Value(), "root");
    for (TiXmlElement* user = root->FirstChildElement("userinfo"); user; user = user->NextSiblingElement("userinfo")) {
      std::string names;
      for (TiXmlElement* item = user->FirstChildElement(); item; item = item->NextSiblingElement()) {
        names += std::string(item->Value()) + " ";
      }
      out.emplace_back(user->Attribute("cl") ? user->Attribute("cl") : "-", names);
    }
    return out;
  }
};

TEST_F(SavedAccountsTest, EveryNameAndValueSurvivesARoundTrip) {
  // Bytes equal to the scramble table, white space, markup, zero-width and
  // astral characters, long texts: none may be lost or changed.
  std::string every_byte;
  for (int c = 1; c < 256; ++c) every_byte.push_back(static_cast<char>(c < 128 ? c : 'a'));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"alice", "secret"},
      {"Z<Z\xA7\x19", "\x5A\x3C\xA7\x19\xE4\x5A"},  // bytes that scramble to zero with some tables
      {"  spaced  ", "  leading and trailing  \t\r\n"},
      {"a&b\"c'd>e", "</userinfo><root>"},
      {"客服一号", "密码🙂\xE2\x80\xA8"},
      {every_byte, std::string(5000, 'x')},
      {"", "empty account name"},
  };
  for (const auto& [account, value] : cases) {
    ASSERT_TRUE(store_.Save(account, "pwd", value));
    EXPECT_EQ(Value(account, "pwd"), value) << account;
  }
  // All still there after the later saves.
  for (const auto& [account, value] : cases) EXPECT_EQ(Value(account, "pwd"), value) << account;
}

TEST_F(SavedAccountsTest, ValuesAreNotReadableInTheFile) {
  ASSERT_TRUE(store_.Save("alice", "pwd", "hunter2-very-secret"));
  std::string bytes = ReadFileBytes(file_);
  EXPECT_EQ(bytes.find("hunter2"), std::string::npos);
  EXPECT_EQ(bytes.find("alice"), std::string::npos);
  EXPECT_NE(bytes.find("<pwd>"), std::string::npos);
  // The same value saved twice is stored differently each time (salted).
  auto a = SavedAccounts::ProtectValue("same");
  auto b = SavedAccounts::ProtectValue("same");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(SavedAccounts::UnprotectValue(*a), "same");
}

TEST_F(SavedAccountsTest, SavingMarksTheLastAccountAndReplacesValues) {
  ASSERT_TRUE(store_.Save("A", "pwd", "1"));
  ASSERT_TRUE(store_.Save("A", "pwd", "2"));
  EXPECT_EQ(Value("A", "pwd"), "2");
  ASSERT_TRUE(store_.Save("B", "pwd", "b"));
  EXPECT_EQ(FileEntries(), (std::vector<std::pair<std::string, std::string>>{{"0", "pwd "}, {"1", "pwd "}}));
  EXPECT_EQ(List("pwd"), (std::vector<std::string>{"pwd=b;", "pwd=2;"}));

  // A new key for A makes A the last one again and keeps one pwd element.
  ASSERT_TRUE(store_.Save("A", "auto", "yes"));
  EXPECT_EQ(FileEntries(), (std::vector<std::pair<std::string, std::string>>{{"1", "pwd auto "}, {"0", "pwd "}}));
  EXPECT_EQ(List("pwd,auto"), (std::vector<std::string>{"pwd=2;auto=yes;", "pwd=b;"}));
}

// Render processes save on their own: one that is still writing its
// temporary file neither stops another's save nor has its file taken over.
TEST_F(SavedAccountsTest, ASaveDoesNotShareItsTemporaryFile) {
  ASSERT_TRUE(store_.Save("A", "pwd", "1"));
  HANDLE other_writer = CreateFileW((file_ + L".new").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other_writer, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(store_.Save("B", "pwd", "2"));
  CloseHandle(other_writer);
  EXPECT_EQ(Value("A", "pwd"), "1");
  EXPECT_EQ(Value("B", "pwd"), "2");
  EXPECT_EQ(ReadFileBytes(file_ + L".new"), "");  // the other writer's file untouched
  // Saves from two threads at once leave a whole document.
  std::thread left([this] {
    for (int i = 0; i < 20; ++i) store_.Save("L", "n", std::to_string(i));
  });
  for (int i = 0; i < 20; ++i) store_.Save("R", "n", std::to_string(i));
  left.join();
  TiXmlDocument doc;
  EXPECT_TRUE(doc.Parse(ReadFileBytes(file_).c_str())) << ReadFileBytes(file_);
}

TEST_F(SavedAccountsTest, EmptyValueRemovesTheKeyAndDeleteRemovesTheAccount) {
  ASSERT_TRUE(store_.Save("A", "pwd", "p"));
  ASSERT_TRUE(store_.Save("A", "auto", "1"));
  ASSERT_TRUE(store_.Save("B", "pwd", "q"));
  ASSERT_TRUE(store_.Save("A", "pwd", ""));
  EXPECT_EQ(Value("A", "pwd"), "<missing>");
  EXPECT_EQ(Value("A", "auto"), "1");
  EXPECT_EQ(FileEntries().size(), 2u);

  ASSERT_TRUE(store_.Delete("A"));
  EXPECT_EQ(FileEntries(), (std::vector<std::pair<std::string, std::string>>{{"1", "pwd "}}));
  EXPECT_EQ(List("pwd,auto"), (std::vector<std::string>{"pwd=q;"}));
  EXPECT_TRUE(store_.Delete("nobody"));
}

TEST_F(SavedAccountsTest, InfoHoldsOnlyStoredWantedKeysInElementOrder) {
  ASSERT_TRUE(store_.Save("A", "pwd", "p"));
  ASSERT_TRUE(store_.Save("A", "name", "n"));
  // Only pwd of the two wanted keys exists.
  EXPECT_EQ(*store_.Info("A", "auto,pwd"), "{\n\t\"A\":\t{\n\t\t\"pwd\":\t\"p\"\n\t}\n}");
  EXPECT_EQ(*store_.Info("A", "name,pwd"), "{\n\t\"A\":\t{\n\t\t\"pwd\":\t\"p\",\n\t\t\"name\":\t\"n\"\n\t}\n}");
  EXPECT_EQ(*store_.Info("unknown", "pwd"), "{\n}");
  EXPECT_EQ(*store_.Info("A", "Pwd"), "{\n}") << "keys are case-sensitive";
  EXPECT_EQ(*store_.List("nothing"), "[]");
}

TEST_F(SavedAccountsTest, NoDocumentGivesNothingAndAnEmptyFileIsCreated) {
  EXPECT_FALSE(store_.Info("A", "pwd").has_value());
  EXPECT_TRUE(testing_support::Exists(file_));
  EXPECT_FALSE(store_.List("pwd").has_value());

  WriteFileBytes(file_, "<root><userinfo account=");  // cannot be parsed
  EXPECT_FALSE(store_.List("pwd").has_value());
  // Nesting deep enough to take TinyXML's recursion past the stack counts as
  // unparsable too.
  std::string deep = "<root>";
  for (int i = 0; i < 200000; ++i) deep += "<userinfo>";
  WriteFileBytes(file_, deep);
  EXPECT_FALSE(store_.List("pwd").has_value());
  ASSERT_TRUE(store_.Save("A", "pwd", "p"));  // starts a new document
  EXPECT_EQ(List("pwd"), (std::vector<std::string>{"pwd=p;"}));
}

TEST_F(SavedAccountsTest, DamagedEntriesAreSkippedAndValidOnesSurvive) {
  ASSERT_TRUE(store_.Save("A", "pwd", "a"));
  ASSERT_TRUE(store_.Save("B", "pwd", "b"));
  // Insert an entry without an account and one without a mark between them.
  std::string bytes = ReadFileBytes(file_);
  size_t second = bytes.find("<userinfo", bytes.find("<userinfo") + 1);
  bytes.insert(second, "<userinfo cl=\"1\"><pwd>x</pwd></userinfo><userinfo account=\"" +
                           SavedAccounts::ScrambleName("C") + "\"><pwd>" + *SavedAccounts::ProtectValue("c") +
                           "</pwd></userinfo>");
  WriteFileBytes(file_, bytes);

  // Unmarked C counts with the last saved (B); A follows; the damaged entry is never listed.
  EXPECT_EQ(List("pwd"), (std::vector<std::string>{"pwd=c;", "pwd=b;", "pwd=a;"}));
  ASSERT_TRUE(store_.Save("D", "pwd", "d"));
  EXPECT_EQ(FileEntries().size(), 5u) << "a save keeps every other entry";
  EXPECT_EQ(Value("A", "pwd"), "a");
  EXPECT_EQ(List("pwd"), (std::vector<std::string>{"pwd=d;", "pwd=a;", "pwd=c;", "pwd=b;"}));
}

TEST_F(SavedAccountsTest, KeysThatCannotBeElementNamesAreRefusedWithoutHarm) {
  ASSERT_TRUE(store_.Save("A", "pwd", "p"));
  std::string before = ReadFileBytes(file_);
  for (const char* key : {"", "1abc", "a b", "a<b", "a,b", "xmlthing", "a\"b"}) {
    EXPECT_FALSE(store_.Save("A", key, "v")) << key;
  }
  EXPECT_EQ(ReadFileBytes(file_), before);
  EXPECT_TRUE(store_.Save("A", "user_name-2.x", "ok"));
  EXPECT_TRUE(store_.Save("A", "名字", "ok"));
  EXPECT_EQ(Value("A", "名字"), "ok");
}

}  // namespace
