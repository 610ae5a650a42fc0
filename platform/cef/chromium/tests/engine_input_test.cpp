// Input in a real page as a browser delivers it: keys with their default
// actions, drags with the button held, triple clicks, the wheel with Shift,
// the pointer's shape and input-method composition. Window messages are
// posted to the browser's window as Windows would send them.
#include <windows.h>
#include <imm.h>

#include <gtest/gtest.h>

#include <string>

#include "chromium/browser/chromium_engine.h"
#include "engine_fixture.h"
#include "http_server.h"
#include "include/cef_browser.h"

namespace chromium_test {
namespace {

HttpResponse Page(const std::string& body) {
  HttpResponse r;
  r.body = "<!doctype html><html><head><meta charset='utf-8'></head><body style='margin:0;font:16px sans-serif'>" +
           body + "</body></html>";
  return r;
}

// lParam of a key message: repeat count 1, scan code, extended key, repeat.
LPARAM KeyParam(int scan, bool extended = false, bool repeat = false, bool up = false) {
  return 1 | (static_cast<LPARAM>(scan) << 16) | (extended ? 1 << 24 : 0) | (repeat || up ? 1 << 30 : 0) |
         (up ? 1u << 31 : 0);
}

class InputTest : public EngineTest {
 protected:
  HWND Window() { return client_->browser->GetHost()->GetWindowHandle(); }
  // Focuses the element with the id and waits until the page says so.
  void Focus(const std::string& id) {
    SetFocus(Window());
    Run("document.getElementById('" + id + "').focus(); test.report('focus ' + document.activeElement.id)");
    ASSERT_TRUE(WaitForReport("report focus " + id));
  }
  // A key message, handled before the next one comes (TranslateMessage
  // queues a key down's WM_CHAR behind what is posted already).
  void Key(UINT message, WPARAM vk, LPARAM lparam) {
    PostMessageW(Window(), message, vk, lparam);
    PumpFor(60);
  }
  void Press(WPARAM vk, int scan, bool extended = false) {
    Key(WM_KEYDOWN, vk, KeyParam(scan, extended));
    Key(WM_KEYUP, vk, KeyParam(scan, extended, false, true));
  }
  void Mouse(UINT message, int x, int y, WPARAM keys = 0) { PostMessageW(Window(), message, keys, MAKELPARAM(x, y)); }
};

constexpr char kKeyLog[] = R"(<script>
  var log = [];
  ['keydown', 'keypress', 'keyup'].forEach(function (type) {
    document.addEventListener(type, function (e) {
      log.push([e.type, e.key, e.code, e.keyCode, e.location].join(' ') + (e.repeat ? ' repeat' : ''));
    }, true);
  });
</script>)";

TEST_F(InputTest, EnterSubmitsAFormAndBreaksATextareaLineWithTheKeysOfABrowser) {
  HttpServer server([](const HttpRequest&) {
    return Page(std::string(kKeyLog) + R"(<form id=f><input id=i></form><textarea id=t></textarea><script>
      document.getElementById('f').onsubmit = function (e) { e.preventDefault(); log.push('submit ' + document.getElementById('i').value); };
    </script>)");
  });
  Open(server.Url("/"));
  Focus("i");
  Press('A', 0x1E);
  Press(VK_RETURN, 0x1C);
  EXPECT_EQ(Eventually("log.join('|')", "keydown a KeyA 65 0|keypress a KeyA 97 0|keyup a KeyA 65 0|"
                                        "keydown Enter Enter 13 0|keypress Enter Enter 13 0|submit a|keyup Enter Enter 13 0"),
            "keydown a KeyA 65 0|keypress a KeyA 97 0|keyup a KeyA 65 0|"
            "keydown Enter Enter 13 0|keypress Enter Enter 13 0|submit a|keyup Enter Enter 13 0");

  // The keypad's Enter in a textarea breaks the line; a held key repeats.
  Focus("t");
  Run("log = []; test.report('cleared')");
  ASSERT_TRUE(WaitForReport("report cleared"));
  Press('B', 0x30);
  Press(VK_RETURN, 0x1C, true);
  Key(WM_KEYDOWN, 'C', KeyParam(0x2E));
  Key(WM_KEYDOWN, 'C', KeyParam(0x2E, false, true));
  Key(WM_KEYUP, 'C', KeyParam(0x2E, false, false, true));
  EXPECT_EQ(Eventually("JSON.stringify(document.getElementById('t').value)", "\"b\\ncc\""), "\"b\\ncc\"");
  EXPECT_EQ(Eventually("log.filter(function (l) { return /Enter|repeat/.test(l); }).join('|')",
                       "keydown Enter NumpadEnter 13 3|keypress Enter NumpadEnter 13 3|keyup Enter NumpadEnter 13 3|"
                       "keydown c KeyC 67 0 repeat|keypress c KeyC 99 0 repeat"),
            "keydown Enter NumpadEnter 13 3|keypress Enter NumpadEnter 13 3|keyup Enter NumpadEnter 13 3|"
            "keydown c KeyC 67 0 repeat|keypress c KeyC 99 0 repeat");
}

constexpr char kParagraphs[] =
    "<p id=p1 style='position:absolute;left:10px;top:10px;width:420px;margin:0'>First paragraph with a few words.</p>"
    "<p id=p2 style='position:absolute;left:10px;top:80px;width:420px;margin:0'>Second paragraph, for three clicks.</p>"
    "<div id=s style='position:absolute;left:500px;top:10px;width:200px;height:200px;overflow-y:scroll'>"
    "<div style='height:4000px'></div></div>";

TEST_F(InputTest, DraggingSelectsThreeClicksSelectAParagraphAndTheScrollBarDrags) {
  HttpServer server([](const HttpRequest&) { return Page(kParagraphs); });
  Open(server.Url("/"));
  PumpFor(300);
  // A drag across the first paragraph with the left button held.
  Mouse(WM_MOUSEMOVE, 14, 20);
  Mouse(WM_LBUTTONDOWN, 14, 20, MK_LBUTTON);
  for (int x = 40; x <= 240; x += 40) Mouse(WM_MOUSEMOVE, x, 20, MK_LBUTTON);
  Mouse(WM_LBUTTONUP, 240, 20);
  std::string dragged = Eventually("getSelection().toString().length > 8", "true");
  EXPECT_EQ(dragged, "true");

  // Three clicks in a row select the whole second paragraph.
  for (int i = 0; i < 3; ++i) {
    Mouse(WM_LBUTTONDOWN, 60, 88, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, 60, 88);
  }
  EXPECT_EQ(Eventually("getSelection().toString().trim()", "Second paragraph, for three clicks."),
            "Second paragraph, for three clicks.");

  // The scroll bar's thumb dragged down scrolls the box.
  Mouse(WM_MOUSEMOVE, 692, 30);
  Mouse(WM_LBUTTONDOWN, 692, 30, MK_LBUTTON);
  for (int y = 50; y <= 130; y += 20) Mouse(WM_MOUSEMOVE, 692, y, MK_LBUTTON);
  Mouse(WM_LBUTTONUP, 692, 130);
  EXPECT_EQ(Eventually("document.getElementById('s').scrollTop > 500", "true"), "true");
}

// How a drag of the page's own goes: the mouse's way to the drop zone, and
// what happens before the button goes up.
struct DragCase {
  const char* name;
  bool all_at_once;  // every message posted before any is handled: the button is up before the drag is known
  bool escape;       // Escape before letting go gives the drag up
  const char* dropped;
};

TEST_F(InputTest, DragAndDropInsideThePageDropsWhereTheButtonGoesUp) {
  HttpServer server([](const HttpRequest&) {
    return Page(R"(<div id=src draggable=true style='position:absolute;left:10px;top:10px;width:100px;height:60px;background:#cde'>drag me</div>
      <div id=dst style='position:absolute;left:300px;top:10px;width:200px;height:150px;background:#edc'></div><script>
      var got = 'none', drags = 0;
      document.getElementById('src').ondragstart = function (e) { drags++; e.dataTransfer.setData('text/plain', 'moved ' + drags); };
      document.getElementById('dst').ondragover = function (e) { e.preventDefault(); };
      document.getElementById('dst').ondrop = function (e) { e.preventDefault(); got = e.dataTransfer.getData('text/plain'); };
      document.getElementById('dst').onclick = function () { got = 'clicked'; };
    </script>)");
  });
  Open(server.Url("/"));
  PumpFor(300);
  const DragCase cases[] = {
      {"step by step", false, false, "moved 1"},
      {"all at once", true, false, "moved 2"},
      {"given up with Escape", false, true, "none"},
  };
  for (const DragCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Eventually("(got = 'none')", "none"), "none");
    Mouse(WM_MOUSEMOVE, 40, 30);
    Mouse(WM_LBUTTONDOWN, 40, 30, MK_LBUTTON);
    for (int x = 60; x <= 400; x += 20) {
      Mouse(WM_MOUSEMOVE, x, 40, MK_LBUTTON);
      if (!c.all_at_once) PumpFor(30);
    }
    if (!c.all_at_once) PumpFor(300);
    if (c.escape) Press(VK_ESCAPE, 0x01);
    Mouse(WM_LBUTTONUP, 400, 40);
    PumpFor(500);
    EXPECT_EQ(Eventually("got", c.dropped), c.dropped);
    // The page goes on taking clicks whatever became of the drag.
    Mouse(WM_LBUTTONDOWN, 350, 100, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, 350, 100);
    EXPECT_EQ(Eventually("got", "clicked"), "clicked");
    PumpFor(600);  // not a double click with the next case's press
  }
}

TEST_F(InputTest, ShiftTurnsTheWheelSideways) {
  HttpServer server([](const HttpRequest&) { return Page("<div style='width:6000px;height:6000px'></div>"); });
  Open(server.Url("/"));
  PumpFor(300);
  POINT at{200, 200};
  ClientToScreen(Window(), &at);
  PostMessageW(Window(), WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, -WHEEL_DELTA), MAKELPARAM(at.x, at.y));
  EXPECT_EQ(Eventually("scrollX > 0 && scrollY == 0", "true"), "true");
  PostMessageW(Window(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(at.x, at.y));
  EXPECT_EQ(Eventually("scrollY > 0", "true"), "true");
}

TEST_F(InputTest, ThePointerTakesTheShapeThePageGivesIt) {
  HttpServer server([](const HttpRequest&) {
    return Page("<p style='position:absolute;left:10px;top:10px;margin:0'>Plain words to read.</p>"
                "<a href='#x' style='position:absolute;left:10px;top:60px'>a link</a>"
                "<div style='position:absolute;left:10px;top:110px;width:80px;height:40px;cursor:move'></div>"
                "<input style='position:absolute;left:10px;top:170px'>");
  });
  Open(server.Url("/"));
  PumpFor(300);
  struct Spot {
    int x, y;
    LPCWSTR cursor;
  };
  const Spot spots[] = {{30, 18, IDC_IBEAM}, {30, 68, IDC_HAND}, {30, 120, IDC_SIZEALL},
                        {30, 180, IDC_IBEAM}, {600, 400, IDC_ARROW}};
  for (const Spot& s : spots) {
    HCURSOR wanted = LoadCursorW(nullptr, s.cursor);
    bool shown = PumpUntil(
        [&] {
          Mouse(WM_MOUSEMOVE, s.x, s.y);
          PumpFor(100);
          SendMessageW(Window(), WM_SETCURSOR, reinterpret_cast<WPARAM>(Window()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
          return GetCursor() == wanted;
        },
        15000);
    EXPECT_TRUE(shown) << "at " << s.x << "," << s.y;
  }
}

TEST_F(InputTest, AnInputMethodsTextArrivesAsCompositionEvents) {
  HttpServer server([](const HttpRequest&) {
    return Page(R"(<input id=i><script>
      var log = [], field = document.getElementById('i');
      ['compositionstart', 'compositionupdate', 'compositionend'].forEach(function (type) {
        field.addEventListener(type, function (e) { log.push(e.type + ' ' + e.data); });
      });
      field.addEventListener('input', function (e) { log.push('input ' + e.isComposing + ' ' + field.value); });
    </script>)");
  });
  Open(server.Url("/"));
  Focus("i");
  auto* engine = chromium::ChromiumBrowserEngine::Current();
  ASSERT_NE(engine, nullptr);
  int id = client_->browser->GetIdentifier();
  // Pinyin for 你好: composed letter by letter, then the candidate chosen.
  engine->Compose(id, L"n", 1);
  engine->Compose(id, L"ni", 2);
  engine->Compose(id, L"ni h", 4);
  engine->Compose(id, L"\u4F60\u597D", 2);
  engine->CommitComposition(id, L"\u4F60\u597D");
  // Committing updates the composition to the text chosen, then ends it.
  const std::string you_hao = "\xE4\xBD\xA0\xE5\xA5\xBD";
  const std::string expected =
      "compositionstart |compositionupdate n|input true n|compositionupdate ni|input true ni|"
      "compositionupdate ni h|input true ni h|compositionupdate " + you_hao + "|input true " + you_hao +
      "|compositionupdate " + you_hao + "|input true " + you_hao + "|compositionend " + you_hao;
  EXPECT_EQ(Eventually("log.join('|')", expected), expected);

  // A composition given up leaves nothing behind.
  Run("log = []; test.report('cleared')");
  ASSERT_TRUE(WaitForReport("report cleared"));
  engine->Compose(id, L"x", 1);
  engine->CancelComposition(id);
  const std::string cancelled = "compositionstart |compositionupdate x|input true " + you_hao +
                                "x|compositionupdate |input true " + you_hao + "|compositionend  / " + you_hao;
  EXPECT_EQ(Eventually("log.join('|') + ' / ' + field.value", cancelled), cancelled);
}

// The same through the system's input method: its window messages
// (WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION, WM_IME_ENDCOMPOSITION) as
// Windows sends them for a composition set and completed.
TEST_F(InputTest, TheSystemInputMethodsMessagesComposeInThePage) {
  HttpServer server([](const HttpRequest&) {
    return Page(R"(<input id=i><script>
      var log = [], field = document.getElementById('i');
      ['compositionstart', 'compositionupdate', 'compositionend'].forEach(function (type) {
        field.addEventListener(type, function (e) { log.push(e.type + ' ' + e.data); });
      });
    </script>)");
  });
  Open(server.Url("/"));
  Focus("i");
  HIMC imc = ImmGetContext(Window());
  ASSERT_NE(imc, nullptr);
  ImmSetOpenStatus(imc, TRUE);
  ASSERT_TRUE(ImmSetCompositionStringW(imc, SCS_SETSTR, const_cast<wchar_t*>(L"ni"), 4, nullptr, 0));
  PumpFor(300);
  ASSERT_TRUE(ImmSetCompositionStringW(imc, SCS_SETSTR, const_cast<wchar_t*>(L"\u4F60"), 2, nullptr, 0));
  PumpFor(300);
  ASSERT_TRUE(ImmNotifyIME(imc, NI_COMPOSITIONSTR, CPS_COMPLETE, 0));
  ImmReleaseContext(Window(), imc);
  const std::string you = "\xE4\xBD\xA0";
  const std::string expected = "compositionstart |compositionupdate ni|compositionupdate " + you +
                               "|compositionupdate " + you + "|compositionend " + you + " / " + you;
  EXPECT_EQ(Eventually("log.join('|') + ' / ' + field.value", expected), expected);
}

}  // namespace
}  // namespace chromium_test
