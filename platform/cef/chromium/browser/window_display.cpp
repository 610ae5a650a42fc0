// Window display: Chromium runs with windows of its own, and each page's
// window is shown inside its browser's window, an X child of the Wine
// top-level's X window (the window helper does the X side, window_helper.h).
// The page shows at Chromium's own painting speed; nothing else changes:
// the browser's Wine window keeps the keyboard and gets the mouse (the
// shown window takes no pointer input) and the engine hands the input to
// the page over DevTools as in the screencast display.
//
// A page's window is made off screen, in the background (it does not take
// the keyboard), with the browser window's size plus Chromium's frame. Its
// blank page gets a title of its own, by which the helper finds the X
// window; the page's frame is measured from the blank page's inner size;
// then the window is shown and the page loads. From then on the window
// follows the browser window (place, size, visibility, its top-level
// minimised), on its messages and on a short timer for moves of its
// parents. When Chromium starts again its new windows are found the same
// way; those of the Chromium that went leave with its helper.
#include "chromium/browser/engine_internal.h"

#include <algorithm>

namespace chromium {

using namespace engine;

namespace {

// How often the windows are checked for moves that their own messages do
// not tell (a parent moved inside the top-level).
constexpr UINT kFollowMs = 200;
// The helper's wait for a new window, and the engine's beyond it.
constexpr int kFindMs = 10000;
constexpr UINT kGiveUpMs = kFindMs + 5000;
// Made where no screen is, until shown inside the browser's window.
constexpr int kOffScreen = -10000;
constexpr int kSmallestWidth = 800, kSmallestHeight = 600;

bool Sane(int side, int top) { return side >= 0 && side <= 64 && top >= 0 && top <= 400; }

}  // namespace

void ChromiumBrowserEngine::AddOwnWindowBounds(Target* t, Json* params) {
  RECT client{};
  GetClientRect(t->params.window, &client);
  // Not below Chromium's smallest browser window, or the page's inner size
  // would not tell the frame (a browser is often made 1x1, fitted later).
  int w = std::max<int>(client.right - client.left, kSmallestWidth);
  int h = std::max<int>(client.bottom - client.top, kSmallestHeight);
  t->own_window = {};
  t->own_window.made_width = w + 2 * frame_side_;
  t->own_window.made_height = h + frame_top_ + frame_side_;
  params->Bool("newWindow", true).Bool("background", true).Int("left", kOffScreen).Int("top", kOffScreen)
      .Int("width", t->own_window.made_width).Int("height", t->own_window.made_height);
}

void ChromiumBrowserEngine::FindOwnWindow(Target* t) {
  int made_width = t->own_window.made_width, made_height = t->own_window.made_height;
  t->own_window = {};
  t->own_window.made_width = made_width;
  t->own_window.made_height = made_height;
  t->own_window.finding = true;
  t->own_window.name = "talvo-window-" + RandomToken().substr(0, 16);
  int id = t->params.browser_id;
  std::string session = t->session, name = t->own_window.name;
  auto done = [this, id, session, name](int64 window, const std::string& error) {
    Target* t = Find(id);
    if (!t || t->session != session || t->own_window.name != name || !t->own_window.finding) return;
    t->own_window.finding = false;
    if (window) {
      t->own_window.window = window;
      PlaceOwnWindow(t);
      LogInfo("chromium: the window of browser " + std::to_string(id) + " is shown in it");
    } else {
      LogError("chromium: the window of browser " + std::to_string(id) + " not found: " + error);
    }
    MaybeStartLoading(t);
  };
  // The blank page, which runs nothing of anybody's: its title names the
  // window; its inner size against the window's tells Chromium's frame.
  Send(session, "Runtime.evaluate",
       Json().Str("expression", "document.title = " + JsonString(name) +
                                    "; [innerWidth, innerHeight, devicePixelRatio]")
           .Bool("returnByValue", true).Done(),
       [this, id, session, name, done](const JsonValue* result, const std::string& error) {
         Target* t = Find(id);
         if (!t || t->session != session || t->own_window.name != name) return;
         const JsonValue* outcome = result ? Member(*result, "result") : nullptr;
         const JsonValue* value = outcome ? Member(*outcome, "value") : nullptr;
         if (value && value->IsArray() && value->Size() == 3 && (*value)[0].IsNumber() && (*value)[1].IsNumber() &&
             (*value)[2].IsNumber() && (*value)[2].GetDouble() > 0) {
           double scale = (*value)[2].GetDouble();
           int inner_w = static_cast<int>((*value)[0].GetDouble() * scale + 0.5);
           int inner_h = static_cast<int>((*value)[1].GetDouble() * scale + 0.5);
           int side = (t->own_window.made_width - inner_w) / 2;
           int top = t->own_window.made_height - inner_h - side;
           if (Sane(side, top)) {
             frame_side_ = side;
             frame_top_ = top;
             t->scale = scale;
           } else {
             LogWarning("chromium: the frame of a page's window measured " + std::to_string(side) + "/" +
                        std::to_string(top) + " px; kept " + std::to_string(frame_side_) + "/" +
                        std::to_string(frame_top_));
           }
         }
         t->own_window.side = frame_side_;
         t->own_window.top = frame_top_;
         Send("", "Talvo.findWindow", Json().Str("title", name).Int("timeout", kFindMs).Done(),
              [done](const JsonValue* result, const std::string& error) {
                done(result ? GetInt(*result, "window") : 0, error);
              });
       });
  // An answer that never comes (the helper ended) does not keep the page from loading.
  After(kGiveUpMs, [done] { done(0, "no answer"); });
}

void ChromiumBrowserEngine::PlaceOwnWindow(Target* t) {
  if (!t->own_window.window || !t->session_ready) return;
  HWND window = t->params.window;
  HWND top = GetAncestor(window, GA_ROOT);
  // Wine keeps a top-level's X window in this property.
  auto parent = reinterpret_cast<uintptr_t>(GetPropW(top, L"__wine_x11_whole_window"));
  RECT client{}, frame{};
  GetClientRect(window, &client);
  GetWindowRect(top, &frame);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  bool visible = parent && IsWindowVisible(window) && !IsIconic(top) && client.right > 0 && client.bottom > 0;
  // The place inside the top-level: the X window, which Wine moves, may lag
  // behind. The X screen starts where Windows' virtual screen does.
  Json place;
  place.Int("window", t->own_window.window).Int("parent", static_cast<int64>(parent))
      .Int("frame_x", frame.left - GetSystemMetrics(SM_XVIRTUALSCREEN))
      .Int("frame_y", frame.top - GetSystemMetrics(SM_YVIRTUALSCREEN))
      .Int("x", origin.x - frame.left).Int("y", origin.y - frame.top)
      .Int("width", std::max<LONG>(client.right, 1)).Int("height", std::max<LONG>(client.bottom, 1))
      .Int("left", t->own_window.side).Int("top", t->own_window.top).Bool("visible", visible);
  std::string text = place.Done();
  if (!parent || text == t->own_window.shown) return;
  t->own_window.shown = text;
  Send("", "Talvo.showWindow", text);
}

bool ChromiumBrowserEngine::ShowsOwnWindow(const Target* t) const {
  return own_windows_ && t->own_window.window && !t->view->reconnecting();
}

void ChromiumBrowserEngine::ReleaseOwnWindow(Target* t) {
  if (!t->own_window.window || !t->session_ready) return;
  Send("", "Talvo.releaseWindow", Json().Int("window", t->own_window.window).Done());
  t->own_window = {};
}

void ChromiumBrowserEngine::FollowOwnWindows() {
  if (shutting_down_) return;
  After(kFollowMs, [this] { FollowOwnWindows(); });
  for (auto& t : targets_)
    if (!t.second->closed) PlaceOwnWindow(t.second.get());
}

}  // namespace chromium
