// The bounded JSON and XML readers: what they take, what they refuse, and
// that nothing nested deeply ends the thread that reads it.
#include <gtest/gtest.h>

#include <string>

#include "bounded_json.h"
#include "bounded_xml.h"

namespace {

// Wraps inside in depth copies of open and close; e.g. ("[", "]", 2) gives "[[]]".
std::string Nested(const char* open, const char* close, int depth, const std::string& inside = "") {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += inside;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

// The 64 and 65 level cases sit on either side of bounded_json::kMaxDepth, the default depth;
// objects count the same as arrays.
TEST(BoundedJson, TakesWhatFitsAndRefusesTheRest) {
  const struct {
    const char* name;
    std::string text;
    size_t max_bytes;
    bool parses;
  } cases[] = {
      {"object", "{\"a\":[1,2,{\"b\":\"c\"}]}", 100, true},
      {"64 levels", Nested("[", "]", 64), 1000, true},
      {"65 levels", Nested("[", "]", 65), 1000, false},
      {"objects count too", Nested("{\"a\":", "}", 64, "1"), 1000, true},
      {"65 objects", Nested("{\"a\":", "}", 65, "1"), 1000, false},
      {"deep inside a string is text", "\"" + std::string(100000, '[') + "\"", 1 << 20, true},
      {"200,000 levels", Nested("[", "]", 200000), 1 << 20, false},
      {"200,000 open, never closed", std::string(200000, '['), 1 << 20, false},
      {"longer than allowed", "[1,2,3]", 6, false},
      {"exactly as long as allowed", "[1,2,3]", 7, true},
      {"not JSON", "{a:1}", 100, false},
      {"two values", "{} {}", 100, false},
      {"empty", "", 100, false},
      {"a zero byte ends the text", std::string("[1]\0[", 5), 100, true},
  };
  for (const auto& c : cases) {
    rapidjson::Document document;
    EXPECT_EQ(bounded_json::Parse(c.text, c.max_bytes, &document), c.parses) << c.name;
    // Only the copying parse is checked for a null document after a failure.
    if (!c.parses) {
      EXPECT_TRUE(document.IsNull()) << c.name;
    }

    // ParseInsitu changes its text, so it gets a copy; std::string keeps a zero at copy[size], as
    // ParseInsitu requires.
    std::string copy = c.text;
    rapidjson::Document in_place;
    EXPECT_EQ(bounded_json::ParseInsitu(copy.data(), copy.size(), c.max_bytes, &in_place), c.parses) << c.name;
  }
}

TEST(BoundedJson, KeepsTheValuesAndCanBeUsedAgain) {
  rapidjson::Document document;
  ASSERT_TRUE(bounded_json::Parse("{\"width\":800,\"name\":\"\\u56fe\"}", 100, &document));
  EXPECT_EQ(document["width"].GetInt(), 800);
  EXPECT_STREQ(document["name"].GetString(), "\xE5\x9B\xBE");
  // A failed parse in between leaves the document null and does not keep the next parse from
  // filling it.
  EXPECT_FALSE(bounded_json::Parse(Nested("[", "]", 100), 1000, &document));
  ASSERT_TRUE(bounded_json::Parse("[true]", 100, &document));
  EXPECT_TRUE(document[0].GetBool());
}

// NestingFits counts brackets outside strings only; whether the text is JSON is not asked.
TEST(BoundedJson, NestingOfTextForAnotherReader) {
  const struct {
    std::string text;
    bool fits;
  } cases[] = {
      {"{\"staffNickName\":\"a\"}", true},
      {Nested("[", "]", 64), true},
      {Nested("[", "]", 65), false},
      {"[\"" + std::string(100, '[') + "\"]", true},   // brackets in a string
      {"[\"\\\"" + std::string(100, '{') + "\"]", true},  // after an escaped quote still in the string
      {std::string(200000, '['), false},
      {"  \x01{\"a\":1} trailing", true},  // what cJSON itself skips or ignores is no concern here
  };
  // Names are cut to 40 characters so that the 200,000-bracket case keeps its failure message
  // short.
  for (const auto& c : cases) EXPECT_EQ(bounded_json::NestingFits(c.text, 1 << 20), c.fits) << c.text.substr(0, 40);
  // The size is checked before any nesting: "{}" is two bytes, over the limit of one.
  EXPECT_FALSE(bounded_json::NestingFits("{}", 1));
}

// The 256 and 257 level cases sit on either side of bounded_xml::kMaxDepth, the default depth.
TEST(BoundedXml, CountsNestingAsTinyXmlReadsIt) {
  const struct {
    const char* name;
    std::string text;
    bool fits;
  } cases[] = {
      {"release file", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><release><version>2.0.0.1</version></release>", true},
      {"256 levels", Nested("<a>", "</a>", 256), true},
      {"257 levels", Nested("<a>", "</a>", 257), false},
      {"siblings do not add up", Nested("<a>", "</a>", 200, std::string(1000 * 5, ' ') + [] {
         std::string siblings;
         // Each group closes every element it opens and puts tags only inside a comment, CDATA or
         // processing instruction, so the depth never passes 201 beside the 200 outer levels.
         for (int i = 0; i < 1000; ++i) siblings += "<b/><c x='1'></c><!-- <d> --><![CDATA[<e>]]><?pi <f>?>";
         return siblings;
       }()), true},
      {"200,000 levels", Nested("<a>", "</a>", 200000), false},
      {"200,000 never closed", Nested("<a>", "", 200000), false},
      {"a quoted '/>' does not close", Nested("<a x=\"/>\">", "</a>", 300), false},
      {"a quoted '</a>' does not close", Nested("<a x='</a>'>", "", 300), false},
      {"markup in a comment is no element", Nested("<!--<a>-->", "", 300), true},
      {"declaration not at the start", "<a><?xml version=\"1.0\"?></a>", false},
      {"declaration with markup in a value", "<?xml version=\"<a>\"?><a/>", false},
      {"declaration with an odd value", "<?xml version=\"1.0\" foo=\" encoding=\"?><a/>", false},
      {"UTF-8 element names", Nested("<\xE5\x9B\xBE>", "</\xE5\x9B\xBE>", 300), false},
      {"UTF-8 text", "<a>\xE5\x9B\xBE \xF0\x9F\x99\x82</a>", true},
      // TinyXML would step over the end of the text or a line break.
      {"a character cut at the end", "<a>x</a>\xE5\x9B", false},
      {"a character cut by a line break", "<a>\xE5\r\n</a>", false},
      {"a character cut by markup", "<a>\xC3</a>", false},
  };
  // In the quoted '/>' and '</a>' cases the quotes hide the closing text, so all 300 levels stay
  // open, past the limit of 256.
  for (const auto& c : cases) EXPECT_EQ(bounded_xml::Fits(c.text, 1 << 20), c.fits) << c.name;
  // "<a/>" is four bytes, over the limit of three.
  EXPECT_FALSE(bounded_xml::Fits("<a/>", 3));
}

}  // namespace
