// Page scripts in the render process: script contexts per frame, values of
// every type, native functions of extensions, functions called later in
// their context, and contexts that go away.
#include "layer_fixture.h"

namespace layer_test {
namespace {

using scripted::RunScript;
using scripted::ToV8;
using scripted::ToValue;

// Each value is appended at the current size, so Args({a, b}) puts a at 0 and b at 1.
CefRefPtr<CefListValue> Args(std::initializer_list<CefRefPtr<CefValue>> values) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  for (auto& v : values) list->SetValue(list->GetSize(), v);
  return list;
}

CefRefPtr<CefValue> Text(const char* s) {
  CefRefPtr<CefValue> v = CefValue::Create();
  v->SetString(s);
  return v;
}

CefRefPtr<CefValue> Int(int i) {
  CefRefPtr<CefValue> v = CefValue::Create();
  v->SetInt(i);
  return v;
}

// Every test here starts with page.html loaded, so the main frame has a script context.
class ScriptLayer : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    LoadPage();
  }
};

// Builds one value of each script type and reads every one back through
// the type tests and getters.
SCRIPTED_RENDER_SCRIPT(every_type) {
  CefRefPtr<CefV8Value> handler_fn = scripted::RecordingFunction("f");
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
  object->SetValue("a", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_NONE);
  object->SetValue("hidden", CefV8Value::CreateInt(2), V8_PROPERTY_ATTRIBUTE_DONTENUM);
  CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(0);
  // Setting index 2 on an empty array leaves holes at 0 and 1 and makes the length 3.
  array->SetValue(2, CefV8Value::CreateString("third"));
  // Nine values, in the order of the expected rows in the test below.
  CefRefPtr<CefV8Value> values[] = {
      CefV8Value::CreateUndefined(), CefV8Value::CreateNull(),           CefV8Value::CreateBool(true),
      CefV8Value::CreateInt(-5),     CefV8Value::CreateDouble(2.5),      CefV8Value::CreateString("s"),
      object,                        array,                              handler_fn,
  };
  CefRefPtr<CefListValue> rows = CefListValue::Create();
  for (auto& v : values) {
    std::string row;
    // Each row has nine positions, one per type test: the letter where the test passes, '-'
    // otherwise. The int -5 gives "---ID----" because it also passes IsDouble.
    row += v->IsUndefined() ? "U" : "-";
    row += v->IsNull() ? "N" : "-";
    row += v->IsBool() ? "B" : "-";
    row += v->IsInt() ? "I" : "-";
    row += v->IsDouble() ? "D" : "-";
    row += v->IsString() ? "S" : "-";
    row += v->IsObject() ? "O" : "-";
    row += v->IsArray() ? "A" : "-";
    row += v->IsFunction() ? "F" : "-";
    rows->SetString(rows->GetSize(), row);
  }
  std::vector<CefString> keys;
  object->GetKeys(keys);
  rows->SetInt(rows->GetSize(), static_cast<int>(keys.size()));     // DONTENUM stays out
  rows->SetInt(rows->GetSize(), array->GetArrayLength());           // 3, holes filled with undefined
  rows->SetBool(rows->GetSize(), array->GetValue(0)->IsUndefined());
  rows->SetBool(rows->GetSize(), object->GetValue("missing")->IsUndefined());
  rows->SetInt(rows->GetSize(), CefV8Value::CreateDouble(2.5)->GetIntValue());  // not an integer: 0
  rows->SetInt(rows->GetSize(), CefV8Value::CreateDouble(300.0)->GetIntValue());  // whole number: 300
  // The rows go back wrapped in a CefValue.
  CefRefPtr<CefValue> out = CefValue::Create();
  out->SetList(rows);
  return out;
}

TEST_F(ScriptLayer, ValuesOfEveryTypeAnswerTheirTypeTests) {
  CefRefPtr<CefValue> result = RunScript(browser(), main_frame(), "every_type");
  ASSERT_TRUE(result);
  CefRefPtr<CefListValue> rows = result->GetList();
  // Rows 0 to 8 are the type strings; rows 9 to 14 are the checks appended after them, in the same
  // order.
  const char* expected[] = {"U--------", "-N-------", "--B------", "---ID----", "----D----",
                            "-----S---", "------O--", "------OA-", "------O-F"};
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(rows->GetString(i).ToString(), expected[i]) << "value " << i;
  EXPECT_EQ(rows->GetInt(9), 1);
  EXPECT_EQ(rows->GetInt(10), 3);
  EXPECT_TRUE(rows->GetBool(11));
  EXPECT_TRUE(rows->GetBool(12));
  EXPECT_EQ(rows->GetInt(13), 0);
  EXPECT_EQ(rows->GetInt(14), 300);
}

// Calls native functions the way a page does: echo and kinds.
SCRIPTED_RENDER_SCRIPT(call_native) {
  CefRefPtr<CefV8Value> retval;
  // args holds the native function name at 0 and the list of call arguments at 1.
  std::wstring name = args->GetString(0).ToWString();
  CefRefPtr<CefListValue> call_args = args->GetList(1);
  // handled is false for a name the handler does not know.
  bool handled = scripted::CallNative(context, name, scripted::ToV8List(call_args), retval);
  CefRefPtr<CefListValue> out = CefListValue::Create();
  out->SetBool(0, handled);
  // Entry 1 is added only when the result converts to a value.
  if (CefRefPtr<CefValue> v = ToValue(retval)) out->SetValue(1, v);
  CefRefPtr<CefValue> result = CefValue::Create();
  result->SetList(out);
  return result;
}

TEST_F(ScriptLayer, NativeFunctionsOfExtensionsRunWithTheirArguments) {
  CefRefPtr<CefListValue> echo_args = Args({Text("hello")});
  // The lambda wraps echo_args in a CefValue in place.
  CefRefPtr<CefValue> echo = RunScript(browser(), main_frame(), "call_native", Args({Text("echo"), [&] {
                                                                                      auto v = CefValue::Create();
                                                                                      v->SetList(echo_args);
                                                                                      return v;
                                                                                    }()}));
  ASSERT_TRUE(echo);
  EXPECT_TRUE(echo->GetList()->GetBool(0));
  EXPECT_EQ(echo->GetList()->GetString(1).ToString(), "hello");

  // Whole numbers reach native code as integers, whatever made them.
  CefRefPtr<CefListValue> kinds_args = CefListValue::Create();
  kinds_args->SetDouble(0, 300.0);
  kinds_args->SetDouble(1, 2.5);
  kinds_args->SetInt(2, 7);
  kinds_args->SetString(3, "300");
  CefRefPtr<CefValue> list = CefValue::Create();
  list->SetList(kinds_args);
  CefRefPtr<CefValue> kinds = RunScript(browser(), main_frame(), "call_native", Args({Text("kinds"), list}));
  ASSERT_TRUE(kinds);
  CefRefPtr<CefListValue> got = kinds->GetList()->GetList(1);
  ASSERT_TRUE(got);
  // 300.0 was set as a double yet is reported as "int".
  EXPECT_EQ(got->GetString(0).ToString(), "int");
  EXPECT_EQ(got->GetString(1).ToString(), "double");
  EXPECT_EQ(got->GetString(2).ToString(), "int");
  EXPECT_EQ(got->GetString(3).ToString(), "string");

  // A name no extension declares is not handled.
  CefRefPtr<CefValue> none = RunScript(browser(), main_frame(), "call_native", Args({Text("nosuch"), list}));
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->GetList()->GetBool(0));
}

TEST_F(ScriptLayer, PageScriptsCanSendProcessMessages) {
  client_->messages.clear();
  // Becomes a message named "from-page" with 42 and "x" as entries 0 and 1.
  CefRefPtr<CefListValue> send_args = Args({Text("from-page"), Int(42), Text("x")});
  CefRefPtr<CefValue> list = CefValue::Create();
  list->SetList(send_args);
  RunScript(browser(), main_frame(), "call_native", Args({Text("send"), list}));
  // The message was sent before the script's answer: it has arrived.
  ASSERT_EQ(client_->messages.size(), 1u);
  EXPECT_EQ(client_->messages[0]->GetName().ToString(), "from-page");
  EXPECT_EQ(client_->messages[0]->GetArgumentList()->GetInt(0), 42);
  EXPECT_EQ(client_->messages[0]->GetArgumentList()->GetString(1).ToString(), "x");
}

TEST_F(ScriptLayer, OnlyPagesOfTrustedOriginsReachTheClientWithProcessMessages) {
  // Frames of other origins may run scripts, but what they send is dropped
  // where the browser process takes it; a blank frame is its parent's page.
  struct Case {
    const wchar_t* url;
    bool delivered;
  } cases[] = {
      {L"https://other.test/frame.html", false},
      {L"https://example.test:8443/frame.html", false},
      {L"http://example.test/frame.html", false},
      {L"about:blank", true},
      {L"https://EXAMPLE.test:443/frame.html", true},
  };
  for (const Case& c : cases) {
    // Each case adds a child frame, commits the URL, sends from it, and removes it, so every case
    // starts with the main frame only.
    int64 child = scripted::AddFrame(browser(), main_frame(), L"child");
    scripted::Commit(browser(), child, c.url);
    client_->messages.clear();
    CefRefPtr<CefValue> list = CefValue::Create();
    list->SetList(Args({Text("from-frame")}));
    RunScript(browser(), child, "call_native", Args({Text("send"), list}));
    // Pumped so a delivered message has arrived before the count is checked.
    scripted::PumpPending();
    EXPECT_EQ(client_->messages.size(), c.delivered ? 1u : 0u) << CefString(c.url).ToString();
    scripted::RemoveFrame(browser(), child);
  }
  // The page itself still reaches the client.
  client_->messages.clear();
  CefRefPtr<CefValue> list = CefValue::Create();
  list->SetList(Args({Text("from-page")}));
  RunScript(browser(), main_frame(), "call_native", Args({Text("send"), list}));
  EXPECT_EQ(client_->messages.size(), 1u);
}

// Hands a recording function to the native "later"; the render process
// calls it when the message "call-later" comes.
SCRIPTED_RENDER_SCRIPT(register_later) {
  CefRefPtr<CefV8Value> retval;
  // The recording function logs its name and arguments, which TakeCallLog later returns.
  scripted::CallNative(context, L"later", {scripted::RecordingFunction("later")}, retval);
  return nullptr;
}

TEST_F(ScriptLayer, FunctionsRunLaterInTheirContextUntilThePageGoes) {
  RunScript(browser(), main_frame(), "register_later");
  // Returns the flag from "call-later-reply": true only when the stored function ran and gave a
  // result.
  auto call_later = [this](int value) {
    client_->messages.clear();
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("call-later");
    m->GetArgumentList()->SetInt(0, value);
    browser()->SendProcessMessage(PID_RENDERER, m);
    scripted::PumpUntil([this] { return !client_->messages.empty(); });
    // If no reply arrived, this reports false.
    return !client_->messages.empty() && client_->messages[0]->GetArgumentList()->GetBool(0);
  };
  EXPECT_TRUE(call_later(5));
  CefRefPtr<CefListValue> log = scripted::TakeCallLog(browser());
  ASSERT_EQ(log->GetSize(), 1u);
  EXPECT_EQ(log->GetList(0)->GetString(0).ToString(), "later");
  // The function received the integer carried by the message.
  EXPECT_EQ(log->GetList(0)->GetInt(1), 5);

  // A new page releases the old context: the stored function fails quietly.
  LoadPage(L"https://example.test/next.html");
  // The render side still answers, with false, because the stored context belongs to the page that
  // was replaced.
  EXPECT_FALSE(call_later(6));
  EXPECT_EQ(scripted::TakeCallLog(browser())->GetSize(), 0u);
}

TEST_F(ScriptLayer, EachFramePageHasItsOwnContext) {
  int64 child = scripted::AddFrame(browser(), main_frame(), L"child");
  scripted::Commit(browser(), child, L"https://example.test/child.html");
  // The child page is finished so its context exists before the scripts run.
  scripted::Finish(browser(), child);
  CefRefPtr<CefValue> main_url = RunScript(browser(), main_frame(), "global_frame_url_of_page");
  CefRefPtr<CefValue> child_url = RunScript(browser(), child, "global_frame_url_of_page");
  ASSERT_TRUE(main_url && child_url);
  EXPECT_EQ(main_url->GetString().ToString(), "https://example.test/page.html");
  EXPECT_EQ(child_url->GetString().ToString(), "https://example.test/child.html");

  // A removed frame takes its context along.
  scripted::RemoveFrame(browser(), child);
  // After removal no script runs for the child id, so RunScript gives nothing back.
  EXPECT_FALSE(RunScript(browser(), child, "global_frame_url_of_page"));
  EXPECT_EQ(browser()->GetFrameCount(), 1u);
}

// Defined after the test that uses it: scripts are found by name when RunScript runs.
SCRIPTED_RENDER_SCRIPT(global_frame_url_of_page) {
  return scripted::ToValue(context->GetGlobal()->GetValue("frameUrl"));
}

}  // namespace
}  // namespace layer_test
