/*
 * Checks generated script text by running it in the system JScript engine: script::Literal must
 * turn each hostile text into a literal that evaluates, alone or as a call argument, back to
 * exactly that text. Further tests cover the MD5 download key, duplicate-free message-name
 * catalogues, the freeing of payloads passed through window messages, and the cutting of text
 * payloads to their capacity.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/owned_message.h"
#include "app/script_text.h"
#include "app/text.h"
#include "bridge/messages.h"
#include "jscript_eval.h"

namespace {

using testing_support::JScript;

// Texts that would break out of a naively quoted literal.
const std::vector<std::string> kHostileTexts = {
    "plain",
    "",
    "it's",
    "say \"hi\"",
    "back\\slash\\",
    "line\nbreak\r\nand\ttab",
    "end');alert(1);('",
    "end\");alert(1);(\"",
    "\\');alert(1);//",
    "</script><script>alert(1)</script>",
    "para\xE2\x80\xA8graph\xE2\x80\xA9",
    "nul\x01\x1F\x7F",
    "客服 🙂 ünïcode",
    "http://example.test/a?b='c'&d=\"e\"#f\\g",
};

TEST(ScriptLiteral, EvaluatesToExactlyTheText) {
  JScript js;
  ASSERT_TRUE(js.ok()) << "no JScript engine";
  // A literal that stops early must make Eval give nothing, otherwise the checks below could pass
  // on a broken literal.
  ASSERT_FALSE(js.Eval(L"'it's'").has_value()) << "the engine must report a broken literal";
  for (const std::string& value : kHostileTexts) {
    std::string literal = script::Literal(value);
    auto result = js.Eval(text::Utf8ToWide(literal));
    ASSERT_TRUE(result.has_value()) << literal;
    EXPECT_EQ(*result, text::Utf8ToWide(value)) << literal;
    // Markup cannot close a surrounding script element either.
    EXPECT_EQ(literal.find("</"), std::string::npos) << literal;
    EXPECT_EQ(literal.find('\n'), std::string::npos) << literal;
  }
}

TEST(ScriptLiteral, AsCallArgumentReachesTheCalledFunctionUnchanged) {
  JScript js;
  ASSERT_TRUE(js.ok());
  // pageActive stores its argument and counts calls. A count other than 1 would mean the literal
  // ended early and further code ran.
  ASSERT_TRUE(js.Run(L"var got = null, calls = 0; var talvo = {pageActive: function (a) { got = a; ++calls; }};"));
  for (const std::string& value : kHostileTexts) {
    ASSERT_TRUE(js.Run(L"got = null; calls = 0;"));
    std::string code = "talvo.pageActive(" + script::Literal(value) + ")";
    ASSERT_TRUE(js.Run(text::Utf8ToWide(code))) << code;
    EXPECT_EQ(js.Eval(L"calls"), L"1") << code;
    EXPECT_EQ(js.Eval(L"got"), text::Utf8ToWide(value)) << code;
  }
}

// The scripts the windows build from outside texts: a shortcut's name (main
// window) and a service chat's message, staff info and status.
TEST(ScriptLiteral, WindowScriptsPassHostileTextsUnchanged) {
  JScript js;
  ASSERT_TRUE(js.ok());
  // Each function stores its whole argument list, so both the argument count and each position can
  // be checked.
  ASSERT_TRUE(js.Run(L"var got=[];var talvo={shortcutKeyPress:function(){got.push([].slice.call(arguments));},"
                     L"serviceChatHasNewMsg:function(){got.push([].slice.call(arguments));}};"));
  for (const std::string& value : kHostileTexts) {
    ASSERT_TRUE(js.Run(L"got=[];"));
    std::string press = "talvo.shortcutKeyPress(" + script::Literal(value) + ")";
    // Six arguments. The text is also embedded in a JSON text before quoting, so its quotes must
    // survive both the JSON text and the literal around it.
    std::string chat = "talvo.serviceChatHasNewMsg(" + script::Literal("newMsg") + ", " + script::Literal(value) +
                       ",  1, " + script::Literal("{\"staffNickName\":\"" + value + "\"}") + ", " +
                       script::Literal(value) + ", '0')";
    ASSERT_TRUE(js.Run(text::Utf8ToWide(press + ";" + chat))) << chat;
    EXPECT_EQ(js.Eval(L"got.length"), L"2");
    EXPECT_EQ(js.Eval(L"got[0].length"), L"1");
    EXPECT_EQ(js.Eval(L"got[0][0]"), text::Utf8ToWide(value));
    EXPECT_EQ(js.Eval(L"got[1].length"), L"6");
    EXPECT_EQ(js.Eval(L"got[1][1]"), text::Utf8ToWide(value));
    EXPECT_EQ(js.Eval(L"got[1][3]"), text::Utf8ToWide("{\"staffNickName\":\"" + value + "\"}"));
    EXPECT_EQ(js.Eval(L"got[1][4]"), text::Utf8ToWide(value));
  }
}

TEST(ScriptLiteral, WideInputGivesTheSameLiteral) {
  for (const std::string& value : kHostileTexts) {
    // The wide overload must give a byte-identical literal for the same text.
    EXPECT_EQ(script::Literal(text::Utf8ToWide(value)), script::Literal(value));
  }
}

TEST(DownloadKey, IsTheMd5DigestInLowerCaseHex) {
  // RFC 1321 test suite, plus a non-ASCII address (its UTF-8 bytes).
  const std::pair<std::string, std::string> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {"\xE4\xB8\xAD", "aed1dfbc31703955e64806b799b67645"},
  };
  // Each digest is 32 lowercase hex digits.
  for (const auto& [input, digest] : cases) EXPECT_EQ(bridge::DownloadKey(input), digest) << input;
}

TEST(Catalogue, NamesAreUniquePerDirection) {
  std::set<std::string> seen;
  for (const char* name : bridge::kRenderToBrowserNames) EXPECT_TRUE(seen.insert(name).second) << name;
  // The render-to-browser catalogue must hold exactly 43 distinct names; the other direction is
  // only checked for duplicates.
  EXPECT_EQ(seen.size(), 43u);
  seen.clear();
  for (const char* name : bridge::kBrowserToRenderNames) EXPECT_TRUE(seen.insert(name).second) << name;
}

// ---- Window-message payload ownership ----

struct Counted {
  // Back at 0 after a step means each record was destroyed once: a leak leaves the count above 0,
  // and a second destruction takes it below.
  static int alive;
  int value = 0;
  explicit Counted(int v) : value(v) { ++alive; }
  ~Counted() { --alive; }
};
int Counted::alive = 0;

constexpr UINT kTake = WM_APP + 1;
constexpr UINT kIgnore = WM_APP + 2;
int taken_value = 0;

LRESULT CALLBACK Receiver(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kTake) {
    // Takes the record from whichever parameter is nonzero. The test expects it gone once
    // SendOwned returns, so the taken owner ends it here.
    auto record = wparam ? TakeOwned<Counted>(wparam) : TakeOwned<Counted>(lparam);
    taken_value = record->value;
    // 7 tells a taken message apart from DefWindowProcW's answer.
    return 7;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

class OwnedMessage : public testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Receiver;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"OwnedMessageTest";
    RegisterClassW(&wc);
    // A message-only window, so the test needs no visible window.
    window_ = CreateWindowW(L"OwnedMessageTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window_, nullptr);
    // The counters are statics shared by all tests, so each test starts them afresh.
    Counted::alive = 0;
    taken_value = 0;
  }
  void TearDown() override { DestroyWindow(window_); }
  void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  HWND window_ = nullptr;
};

TEST_F(OwnedMessage, EveryRecordIsFreedExactlyOnce) {
  EXPECT_EQ(SendOwned(window_, kTake, std::make_unique<Counted>(1)), 7);
  EXPECT_EQ(taken_value, 1);
  EXPECT_EQ(Counted::alive, 0);

  EXPECT_EQ(SendOwned(window_, kTake, 0, std::make_unique<Counted>(2)), 7);  // in lParam
  EXPECT_EQ(taken_value, 2);
  EXPECT_EQ(Counted::alive, 0);

  SendOwned(window_, kIgnore, std::make_unique<Counted>(3));  // not taken: freed by the sender
  EXPECT_EQ(Counted::alive, 0);
  SendOwned(nullptr, kTake, std::make_unique<Counted>(4));  // no window
  EXPECT_EQ(Counted::alive, 0);

  ASSERT_TRUE(PostOwned(window_, kTake, std::make_unique<Counted>(5)));
  EXPECT_EQ(Counted::alive, 1) << "queued";
  Pump();
  EXPECT_EQ(taken_value, 5);
  EXPECT_EQ(Counted::alive, 0);

  // An arbitrary handle value that the test expects PostOwned to reject; the record must still be
  // freed.
  EXPECT_FALSE(PostOwned(reinterpret_cast<HWND>(0x1234), kTake, std::make_unique<Counted>(6)));
  EXPECT_EQ(Counted::alive, 0) << "a failed post frees the record";
}

TEST(TextPayload, IsCutToItsCapacity) {
  // 300 characters with capacity 256 keep 255, one less than the capacity.
  EXPECT_EQ(TextBuffer::Make(std::wstring(300, L'x'), 256)->text.size(), 255u);
  EXPECT_EQ(TextBuffer::Make(L"short", 256)->text, L"short");
  // The narrow buffer never cuts a character in half.
  std::string chinese;
  for (int i = 0; i < 200; ++i) chinese += "\xE5\xAE\xA2";  // 3 bytes each
  std::string cut = NarrowTextBuffer::Make(chinese, 512)->text;
  // 200 characters of 3 bytes make 600 bytes. Capacity 512 allows at most 511, which would split
  // the 171st character, so 510 bytes (170 whole characters) are kept.
  EXPECT_EQ(cut.size(), 510u);
  EXPECT_EQ(text::WideToUtf8(text::Utf8ToWide(cut)), cut);
}

}  // namespace
