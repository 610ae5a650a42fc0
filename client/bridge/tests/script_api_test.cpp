// The extension source, run by a real script engine with every "native
// function" declaration replaced by a recorder.
#include <gtest/gtest.h>

#include <regex>

#include "app/text.h"
#include "bridge/script_api.h"
#include "jscript_eval.h"

namespace {

using testing_support::JScript;

// "native function NAME(PARAMS);" -> a local function that records the call.
std::string WithRecorders(const std::string& source) {
  // Only names of word characters and parameter lists of word characters and commas, without
  // spaces, match. "native function notify(a,b);" becomes "var notify=function(){return
  // __native('notify',arguments);};", so each native hands its name and whole arguments object to
  // the recorder.
  static const std::regex native(R"(native function (\w+)\(([\w,]*)\);)");
  return std::regex_replace(source, native, "var $1=function(){return __native('$1',arguments);};");
}

// calls gets one {name,args} entry per native call, and __native answers "result of NAME".
// describe prints undefined arguments as "undefined" and the others through String, e.g. f(10,11).
const char kRecorder[] =
    "var calls=[];"
    "function __native(name,args){var a=[];for(var i=0;i<args.length;i++)a.push(args[i]);"
    "calls.push({name:name,args:a});return 'result of '+name;}"
    "function describe(c){var s=c.name+'(';for(var i=0;i<c.args.length;i++)"
    "s+=(i?',':'')+(c.args[i]===undefined?'undefined':String(c.args[i]));return s+')';}";

// Commas plus one, so "a,b,c" gives 3. An empty list gives 0, because it has no first parameter to
// count.
int ParameterCount(const char* parameters) {
  if (!*parameters) return 0;
  int count = 1;
  for (const char* p = parameters; *p; ++p) count += *p == ',';
  return count;
}

class ScriptApi : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(js_.ok());
    ASSERT_TRUE(js_.Run(text::Utf8ToWide(kRecorder)));
  }
  // before runs first so a test can predefine globals the extension must extend. The source needs
  // the recorder from SetUp, and a failure in either run gives false.
  bool Load(const std::string& before = "") {
    return js_.Run(text::Utf8ToWide(before)) && js_.Run(text::Utf8ToWide(WithRecorders(bridge::ExtensionSource())));
  }
  // A failed evaluation becomes "<error>", so it shows up as a mismatch in the expectation instead
  // of an empty optional.
  std::wstring Eval(const std::string& expression) { return js_.Eval(text::Utf8ToWide(expression)).value_or(L"<error>"); }
  JScript js_;
};

TEST_F(ScriptApi, SourceIsOneLineOfAscii) {
  std::string source = bridge::ExtensionSource();
  for (unsigned char c : source) {
    ASSERT_TRUE(c >= 0x20 && c < 0x7F) << "character " << int(c);
  }
  EXPECT_EQ(bridge::kScriptFunctionCount, 53u);
  EXPECT_STREQ(bridge::kExtensionName, "v8/test");
}

TEST_F(ScriptApi, EveryFunctionPassesItsArgumentsInOrderToTheNativeOfTheSameName) {
  ASSERT_TRUE(Load());
  int talvo = 0, bridge_object = 0;
  for (size_t i = 0; i < bridge::kScriptFunctionCount; ++i) {
    const bridge::ScriptFunction& f = bridge::kScriptFunctions[i];
    (std::string(f.object) == "talvo" ? talvo : bridge_object)++;
    std::string fn = std::string(f.object) + "." + f.name;
    const int count = ParameterCount(f.parameters);
    EXPECT_EQ(Eval("typeof " + fn), L"function") << fn;
    EXPECT_EQ(Eval(fn + ".length"), std::to_wstring(count)) << fn;

    // Distinct values, one more than declared: the extra one is not passed on.
    std::string args, expected = std::string(f.name) + "(";
    // The loop runs count + 1 times. With two parameters, args is "10,11,12" and expected is
    // "name(10,11)".
    for (int a = 0; a <= count; ++a) {
      args += (a ? "," : "") + std::to_string(a + 10);
      if (a < count) expected += (a ? "," : "") + std::to_string(a + 10);
    }
    expected += ")";
    ASSERT_TRUE(js_.Run(text::Utf8ToWide("calls=[];var r=" + fn + "(" + args + ");")));
    EXPECT_EQ(Eval("calls.length"), L"1") << fn;
    EXPECT_EQ(Eval("describe(calls[0])"), text::Utf8ToWide(expected));
    EXPECT_EQ(Eval("r"), text::Utf8ToWide(std::string("result of ") + f.name)) << "the native result comes back";
  }
  // 44 plus 9 gives the 53 functions checked in SourceIsOneLineOfAscii.
  EXPECT_EQ(talvo, 44);
  EXPECT_EQ(bridge_object, 9);
}

TEST_F(ScriptApi, MissingArgumentsArriveAsUndefined) {
  ASSERT_TRUE(Load());
  ASSERT_TRUE(js_.Run(L"calls=[];talvo.notify('title');"));
  // notify is called with one argument, yet seven reach the native: the wrapper passes every
  // declared parameter, and the six not given arrive as undefined.
  EXPECT_EQ(Eval("describe(calls[0])"), L"notify(title,undefined,undefined,undefined,undefined,undefined,undefined)");
}

TEST_F(ScriptApi, ExistingObjectsAreExtendedNotReplaced) {
  // The page sets its own members first; the extension must keep own and mine while replacing
  // notify.
  ASSERT_TRUE(Load("var talvo={own:'kept',notify:'old'};var TalvoJsBridge={mine:7};"));
  EXPECT_EQ(Eval("talvo.own"), L"kept");
  EXPECT_EQ(Eval("typeof talvo.notify"), L"function") << "the extension's function replaces a page's";
  EXPECT_EQ(Eval("TalvoJsBridge.mine"), L"7");
  EXPECT_EQ(Eval("typeof TalvoJsBridge.newMsg"), L"function");
}

TEST_F(ScriptApi, NamesMatchTheDocumentedOrder) {
  const char* const first[] = {"notify", "warning", "confirm", "closeById"};
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(bridge::kScriptFunctions[i].name, first[i]);
  EXPECT_STREQ(bridge::kScriptFunctions[42].name, "setPageTitle");
  EXPECT_STREQ(bridge::kScriptFunctions[51].name, "viewImageAndVideo");
  EXPECT_STREQ(bridge::kScriptFunctions[52].name, "setImageViewToolConfig");
  EXPECT_STREQ(bridge::kScriptFunctions[27].parameters, "companyId,staffId,token,type,startDate,endDate,domain");
}

}  // namespace
