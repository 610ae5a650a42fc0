// Texts, values and command lines of the framework's interface.
#include <gtest/gtest.h>

#include "include/cef_command_line.h"
#include "include/cef_process_message.h"
#include "include/cef_values.h"

namespace {

// Built from UTF-8 that includes a four-byte character, the string reads back unchanged as wide
// and narrow text and converts implicitly to both.
TEST(CefStringTest, KeepsUtf16AndConvertsBothWays) {
  CefString s("中文 and \xF0\x9F\x98\x80");  // UTF-8 in
  EXPECT_EQ(s.ToWString(), L"中文 and \U0001F600");
  EXPECT_EQ(s.ToString(), "中文 and \xF0\x9F\x98\x80");
  std::string narrow = s;
  std::wstring wide = s;
  EXPECT_EQ(narrow, s.ToString());
  EXPECT_EQ(wide, s.ToWString());
  // A length-counted wide string keeps its embedded null, so three characters stay three.
  EXPECT_EQ(CefString(std::wstring(L"a\0b", 3)).length(), 3u);
  EXPECT_TRUE(CefString("") == CefString(L""));
  EXPECT_LT(CefString("a"), CefString("b"));
  // Assigning to s afterwards leaves the copy's text as it was.
  CefString copy = s;
  s = "changed";
  EXPECT_EQ(copy.ToWString(), L"中文 and \U0001F600");
}

TEST(CefStringTest, WritesIntoAStructureItRefersTo) {
  cef_settings_t settings{};
  // A CefString made from the field's address writes into the settings structure itself.
  CefString(&settings.locale) = "en_US";
  // The right side is built as a new string first, so overwriting the field with text read from it
  // gives en_US!.
  CefString(&settings.locale) = CefString(&settings.locale).ToString() + "!";  // from its own text
  EXPECT_EQ(CefString(&settings.locale).ToString(), "en_US!");
  // After clearing, the field's str pointer is null.
  cef_string_clear(&settings.locale);
  EXPECT_EQ(settings.locale.str, nullptr);
}

TEST(Values, ListsGrowWithNullsAndKeepTypesExactly) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  // Setting index 5 of a three-item list grows it to six and fills 0 to 4 with nulls; index 6 is
  // past the end and reports invalid.
  list->SetSize(3);
  list->SetInt(5, -7);  // past the end: grows
  ASSERT_EQ(list->GetSize(), 6u);
  for (size_t i : {0u, 1u, 2u, 3u, 4u}) EXPECT_EQ(list->GetType(i), VTYPE_NULL) << i;
  EXPECT_EQ(list->GetType(6), VTYPE_INVALID);
  // Getters of another type give the empty value.
  list->SetString(0, "5");
  // A string read as an int, a wrong-type read and an out-of-range read all give the zero value of
  // the requested type.
  EXPECT_EQ(list->GetInt(0), 0);
  EXPECT_FALSE(list->GetBool(5));
  EXPECT_EQ(list->GetString(5).ToString(), "");
  EXPECT_EQ(list->GetInt(99), 0);
  // Children are held by reference.
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  // The list holds the same dictionary, so a change made through either is seen by both.
  list->SetDictionary(1, dict);
  list->GetDictionary(1)->SetBool("k", true);
  EXPECT_TRUE(dict->GetBool("k"));
  // Copies are deep.
  CefRefPtr<CefListValue> copy = list->Copy();
  EXPECT_TRUE(copy->IsEqual(list));
  dict->SetBool("k", false);
  EXPECT_FALSE(copy->IsEqual(list));
}

TEST(Values, MessageNamesAndArgumentsBelongToTheMessage) {
  CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("WM_SENDNOTIFYTL");
  // Ten null arguments are created and the first is set to title; the copy keeps title after the
  // original changes.
  m->GetArgumentList()->SetSize(10);
  m->GetArgumentList()->SetString(0, "title");
  EXPECT_EQ(m->GetName().ToString(), "WM_SENDNOTIFYTL");
  EXPECT_EQ(m->GetArgumentList()->GetSize(), 10u);
  CefRefPtr<CefProcessMessage> copy = m->Copy();
  m->GetArgumentList()->SetString(0, "changed");
  EXPECT_EQ(copy->GetArgumentList()->GetString(0).ToString(), "title");
}

TEST(CommandLine, SwitchesKeepTheirOrderAndReadBackEitherWay) {
  CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
  line->SetProgram("C:\\Program Files\\Talvo\\talvo.exe");
  // Switch names are stored in lower case without leading dashes. So Disable-GPU below updates the
  // first switch in its place, and PPAPI-flash-version reads the second. Arguments follow a --
  // separator in argv.
  line->AppendSwitch("disable-gpu");
  line->AppendSwitchWithValue("--ppapi-flash-version", "32.0.0.192");
  line->AppendSwitchWithValue("proxy-server", "http://p.test:80");
  line->AppendSwitchWithValue("Disable-GPU", "");  // the same switch, in place
  line->AppendArgument("a file.txt");
  std::vector<CefString> argv;
  line->GetArgv(argv);
  std::vector<std::string> got;
  for (auto& a : argv) got.push_back(a.ToString());
  EXPECT_EQ(got, (std::vector<std::string>{"C:\\Program Files\\Talvo\\talvo.exe", "--disable-gpu",
                                           "--ppapi-flash-version=32.0.0.192", "--proxy-server=http://p.test:80",
                                           "--", "a file.txt"}));
  EXPECT_EQ(line->GetSwitchValue("PPAPI-flash-version").ToString(), "32.0.0.192");

  // The command-line text reads back into the same switches.
  CefRefPtr<CefCommandLine> again = CefCommandLine::CreateCommandLine();
  // The joined command-line string parses back into the same program path, switch values and
  // argument.
  again->InitFromString(line->GetCommandLineString());
  EXPECT_EQ(again->GetProgram().ToString(), "C:\\Program Files\\Talvo\\talvo.exe");
  EXPECT_EQ(again->GetSwitchValue("proxy-server").ToString(), "http://p.test:80");
  CefCommandLine::ArgumentList args;
  again->GetArguments(args);
  ASSERT_EQ(args.size(), 1u);
  EXPECT_EQ(args[0].ToString(), "a file.txt");
  // The process's global command line cannot be changed.
  EXPECT_TRUE(CefCommandLine::GetGlobalCommandLine()->IsReadOnly());
}

}  // namespace
