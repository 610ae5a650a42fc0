// Reading the update server's release file by position, and the numeric
// order of version texts.
#include <gtest/gtest.h>

#include "update/release_file.h"

namespace {

TEST(VersionOrder, PartsCompareAsNumbersNotAsText) {
  struct Case {
    const wchar_t* published;
    const wchar_t* running;
    bool newer;
  } cases[] = {
      {L"3.5.0.9", L"3.5.0.12", false},  // 12 > 9 as numbers
      {L"3.5.0.99", L"3.5.1.0", false},
      {L"2.0.0.1", L"2.0.0.0", true},
      {L"2.1.0.4", L"2.1.0.4", false},
      {L"10.0.0.0", L"9.9999.9999.9999", true},
      {L"2.1", L"2.0.9.9", true},        // missing parts count as 0
      {L"2.1", L"2.1.0.0", false},
      {L"", L"0.0.0.1", false},          // an empty text is 0
      {L"0.0.0.1", L"", true},
      {L"2.0.0.0.9", L"2.0.0.0", false},  // a fifth part is not read
      {L" 2.0.0.1", L"2.0.0.0", true},
      {L"2.x.0.1", L"2.0.0.0", true},     // a part without digits is 0
      {L"2.3beta", L"2.2.0.0", true},     // a part counts its leading digits
      // A huge part would wrap a 64-bit value and look older; it counts as 9999.
      {L"99999999999999999999.0.0.0", L"3.0.0.0", true},
      {L"1.99999999999999999999", L"1.9999.0.0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "published '" << c.published << "' running '" << c.running << "'");
    EXPECT_EQ(update::IsNewer(c.published, c.running), c.newer);
  }
}

TEST(VersionOrder, ValueFollowsTheFormulaOfFourParts) {
  EXPECT_EQ(update::VersionValue(std::string_view("2.1.0.4")), 2000000000000ULL + 100000000ULL + 4);
  EXPECT_EQ(update::VersionValue(std::wstring_view(L"9999.9999.9999.9999")), 9999999999999999ULL);
  EXPECT_EQ(update::VersionValue(std::string_view("3..5")), 3000000000000ULL + 50000ULL);
}

TEST(ReleaseFile, IsReadByPositionWhateverTheNames) {
  auto release = update::ReadRelease(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<!-- published by the update server -->\n"
      "<r><a> 2.1.0.4 </a><b>1</b><c>ignored</c>"
      "<d><x>第一行</x><y/><!-- a comment is no line --><z>third &amp; last</z></d><e>after</e></r>");
  ASSERT_TRUE(release);
  EXPECT_EQ(release->version, "2.1.0.4");
  EXPECT_EQ(release->kind, "1");
  EXPECT_EQ(release->notes, (std::vector<std::string>{"第一行", "", "third & last"}));
}

TEST(ReleaseFile, MissingPartsAreEmpty) {
  struct Case {
    const char* xml;
    const char* version;
    const char* kind;
    size_t notes;
  } cases[] = {
      {"<r/>", "", "", 0},
      {"<r><v>2.0.0.1</v></r>", "2.0.0.1", "", 0},
      {"<r><v>2.0.0.1</v><k>2</k><u/></r>", "2.0.0.1", "2", 0},
      {"<r><v/><k>2</k><u/><n>not lines</n></r>", "", "2", 0},
      {"<r><v><inner>1</inner></v><k>1</k></r>", "", "1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    auto release = update::ReadRelease(c.xml);
    ASSERT_TRUE(release);
    EXPECT_EQ(release->version, c.version);
    EXPECT_EQ(release->kind, c.kind);
    EXPECT_EQ(release->notes.size(), c.notes);
  }
}

TEST(ReleaseFile, TextThatIsNoXmlWithARootGivesNothing) {
  for (const char* text : {"", "error", "2.1.0.4", "<?xml version=\"1.0\"?>", "<r><v>1</v>", "<a></b>",
                           "<!-- only a comment -->"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(update::ReadRelease(text));
  }
  // A zero byte ends the text TinyXML reads.
  EXPECT_FALSE(update::ReadRelease(std::string_view("<r>\0</r>", 8)));
  // TinyXML steps over the end of a text that ends in a cut-off character
  // (found by fuzzing): such a file gives nothing.
  EXPECT_FALSE(update::ReadRelease("<release><line>\xE4"));
  EXPECT_FALSE(update::ReadRelease(std::string_view("<release><line>\xE4\0\0</line></release>", 35)));
  // Nor does a file nested deeper than a recursive reader can follow.
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "<r>";
  EXPECT_FALSE(update::ReadRelease(deep));
}

}  // namespace
