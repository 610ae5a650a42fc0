/*
 * Turns the host layer's requests (close, navigate, reload, history, script, edit, download,
 * focus, resize) into DevTools commands for a Chromium target, and turns the browser window's
 * Win32 messages into page painting and Input.* events. HandleWindowMessage paints and handles the
 * cursor, and passes every other message to HandleInput. HandleInput sends mouse messages through
 * SendMouse, SendMove and SendDrag, keys through SendKey, and input-method messages through
 * Compose, CommitComposition and CancelComposition. Each Target holds the state these share: the
 * pending mouse move and its in-flight flag, the drag and its data, the click count, the
 * composition flags and the caret. Window pixels are divided by t->scale on the way to the page,
 * and caret positions are multiplied by it on the way back.
 */
#include "chromium/browser/engine_internal.h"

#include <commdlg.h>
#include <imm.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>

#include "chromium/browser/engine_internal.h"
#include "chromium/browser/input_map.h"
#include "chromium/browser/page_script.h"
#include "chromium/engine_messages.h"
#include "chromium/net_errors.h"
#include "include/cef_request.h"

namespace chromium {

using namespace engine;

// ---- What the layer asks ----

void ChromiumBrowserEngine::RequestClose(int browser_id) {
  // No before-unload prompts: a headless page cannot show one.
  host_->PostUiTask([this, browser_id] {
    // The target is looked up again when the task runs, because it may have been closed since the
    // task was posted; the close is always allowed.
    if (Find(browser_id)) host_->CloseAnswer(browser_id, true);
  });
}

void ChromiumBrowserEngine::CloseBrowser(int browser_id) {
  auto it = targets_.find(browser_id);
  if (it == targets_.end()) return;
  Target* t = it->second.get();
  // t stays owned by targets_ until the last line, so every step that uses it must come before the
  // erase.
  t->closed = true;
  {
    // views_ is guarded by views_lock_, so it is reached from more than this path.
    std::lock_guard<std::mutex> lock(views_lock_);
    views_.erase(t->session);
  }
  ReleaseOwnWindow(t);
  // Target.closeTarget goes on the root session ("") because the target's own session is going
  // away with it.
  if (!t->target_id.empty()) Send("", "Target.closeTarget", Json().Str("targetId", t->target_id).Done());
  targets_.erase(it);
}

void ChromiumBrowserEngine::LoadURL(int browser_id, int64 frame_id, const std::wstring& url) {
  Target* t = Find(browser_id);
  if (!t) return;
  Run(t, [this, frame_id, url](Target* t) {
    // An empty Chromium frame id means the frame is unknown, so the whole target (its main frame)
    // navigates.
    std::string frame = ChromiumFrame(t, frame_id);
    Navigate(t, frame.empty() ? t->target_id : frame, url);
  });
}

void ChromiumBrowserEngine::Reload(int browser_id, bool ignore_cache) {
  Target* t = Find(browser_id);
  // A page being made again after Chromium ended loads its address anyway.
  if (t && !t->restoring)
    Run(t, [this, ignore_cache](Target* t) {
      Send(t->session, "Page.reload", Json().Bool("ignoreCache", ignore_cache).Done());
    });
}

void ChromiumBrowserEngine::GoBack(int browser_id) {
  // index is the current history entry. Back needs an entry before it: with 3 entries and index 2,
  // entry 1's id is sent, and index 0 does nothing.
  WithHistory(browser_id, [this](Target* t, const JsonValue& entries, int index) {
    if (index <= 0 || index >= static_cast<int>(entries.Size())) return;
    Send(t->session, "Page.navigateToHistoryEntry", Json().Int("entryId", GetInt(entries[index - 1], "id")).Done());
  });
}

void ChromiumBrowserEngine::GoForward(int browser_id) {
  WithHistory(browser_id, [this](Target* t, const JsonValue& entries, int index) {
    // Forward needs an entry after the current one: with 3 entries, index 1 goes to entry 2, and
    // index 2 does nothing.
    if (index < 0 || index + 1 >= static_cast<int>(entries.Size())) return;
    Send(t->session, "Page.navigateToHistoryEntry", Json().Int("entryId", GetInt(entries[index + 1], "id")).Done());
  });
}

void ChromiumBrowserEngine::StopLoad(int browser_id) {
  if (Target* t = Find(browser_id)) Send(t->session, "Page.stopLoading");
}

void ChromiumBrowserEngine::ExecuteJavaScript(int browser_id, int64 frame_id, const std::wstring& code,
                                              const std::wstring& script_url, int start_line) {
  Target* t = Find(browser_id);
  if (!t) return;
  std::string expression = Utf8(code);
  // The sourceURL comment names the script in DevTools stack traces and source lists.
  if (!script_url.empty()) expression += "\n//# sourceURL=" + Utf8(script_url);
  // Never waits for the page: it may be waiting for a native call.
  Run(t, [this, frame_id, expression](Target* t) { Evaluate(t, frame_id, expression); });
}

void ChromiumBrowserEngine::Edit(int browser_id, int64 frame_id, EditCommand command) {
  Target* t = Find(browser_id);
  if (!t) return;
  switch (command) {
    case EditCommand::kCopy: Evaluate(t, frame_id, "document.execCommand('copy')", true); break;
    case EditCommand::kPaste: PasteText(t); break;
    case EditCommand::kSelectAll: Evaluate(t, frame_id, "document.execCommand('selectAll')", true); break;
  }
}

void ChromiumBrowserEngine::StartDownload(int browser_id, const std::wstring& url) {
  Target* t = Find(browser_id);
  if (!t) return;
  // The URL is JSON-quoted so that it lands in the script as a string literal, with its quotes
  // escaped.
  std::string link = JsonString(Utf8(url));
  // A temporary link with a download attribute is clicked in the main frame, so Chromium handles
  // it as a download of that URL.
  Evaluate(t, t->params.main_frame_id,
           "(function(){var a=document.createElement('a');a.href=" + link +
               ";a.download='';document.documentElement.appendChild(a);a.click();a.remove();})()",
           true);
}

void ChromiumBrowserEngine::SetFocus(int browser_id, bool focus) {
  Target* t = Find(browser_id);
  // Only gaining focus is acted on; focus=false leaves the window as it is.
  if (t && focus && GetFocus() != t->params.window) ::SetFocus(t->params.window);
}

void ChromiumBrowserEngine::WasResized(int browser_id) {
  if (Target* t = Find(browser_id)) UpdateViewport(t);
}

void ChromiumBrowserEngine::NotifyMoveOrResizeStarted(int browser_id) {
  if (Target* t = Find(browser_id)) UpdateViewport(t);
}

void ChromiumBrowserEngine::SetPaintedHook(int browser_id, std::function<void(const Bitmap&)> hook) {
  auto it = targets_.find(browser_id);
  if (it == targets_.end()) return;
  // The hook is kept on the target as well as handed to its view.
  it->second->painted_hook = hook;
  it->second->view->SetPaintedHook(hook);
}

// ---- The browser's window ----

bool ChromiumBrowserEngine::HandleWindowMessage(int browser_id, HWND window, UINT message, WPARAM wparam,
                                                LPARAM lparam, LRESULT* result) {
  Target* t = Find(browser_id);
  if (!t) return false;
  // This move handling runs before the switch, and the message then falls through to HandleInput,
  // which returns false for it, so default processing still runs.
  if (message == WM_WINDOWPOSCHANGED && own_windows_) PlaceOwnWindow(t);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      // Under the page's own window nothing is painted: Wine's painting
      // could cover it.
      if (ShowsOwnWindow(t)) {
        EndPaint(window, &ps);
        *result = 0;
        return true;
      }
      // The last frame is painted while Chromium reconnects, so the window does not blank; before
      // any frame arrives it is white.
      if (t->view->has_frame() || t->view->reconnecting()) t->view->Paint(dc);
      else FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      EndPaint(window, &ps);
      *result = 0;
      return true;
    }
    case WM_ERASEBKGND:
      if (ShowsOwnWindow(t)) {
        *result = 1;
        return true;
      }
      // With nothing of its own to draw, the default erase runs.
      if (!t->view->has_frame() && !t->view->reconnecting()) return false;
      *result = 1;
      return true;
    case WM_SIZE:
      UpdateViewport(t);
      return false;
    case WM_SETCURSOR:
      // Only the client area takes the page's cursor; borders and captions keep the system's.
      if (LOWORD(lparam) != HTCLIENT) return false;
      SetCursor(t->cursor);
      *result = TRUE;
      return true;
    default:
      // No page while Chromium starts again: the window's defaults apply.
      if (t->view->reconnecting()) return false;
      return HandleInput(t, window, message, wparam, lparam, result);
  }
}

namespace {

// DevTools modifier bits of a mouse message's key state (MK_*).
int MouseModifiers(WPARAM keys) {
  // MK_* flags carry only Control and Shift, so Alt and the Windows keys come from GetKeyState,
  // where a negative value means the key is down.
  int m = 0;
  if (GetKeyState(VK_MENU) < 0) m |= kAltBit;
  if (keys & MK_CONTROL) m |= kCtrlBit;
  if (GetKeyState(VK_LWIN) < 0 || GetKeyState(VK_RWIN) < 0) m |= kMetaBit;
  if (keys & MK_SHIFT) m |= kShiftBit;
  return m;
}

}  // namespace

namespace {

// The buttons held, as DevTools numbers them, and the one a move names.
int HeldButtons(WPARAM keys) {
  // Bits are 1 left, 2 right, 4 middle, 8 back, 16 forward; MK_LBUTTON|MK_MBUTTON gives 5.
  return ((keys & MK_LBUTTON) ? 1 : 0) | ((keys & MK_RBUTTON) ? 2 : 0) | ((keys & MK_MBUTTON) ? 4 : 0) |
         ((keys & MK_XBUTTON1) ? 8 : 0) | ((keys & MK_XBUTTON2) ? 16 : 0);
}
const char* MovingButton(int buttons) {
  // The first match wins in the order left, middle, right: 5 gives "left" and 6 gives "middle".
  return (buttons & 1) ? "left" : (buttons & 4) ? "middle" : (buttons & 2) ? "right" : "none";
}

}  // namespace

void ChromiumBrowserEngine::SendMouse(Target* t, const char* type, int x, int y, WPARAM keys, const char* button,
                                      int click_count, double delta_x, double delta_y) {
  // Of three moves that arrive while one is unanswered, only the third is kept in waiting_* and
  // sent once the answer comes.
  if (strcmp(type, "mouseMoved") == 0) {
    // Moves are coalesced: one in flight, the newest waiting.
    t->waiting_x = x;
    t->waiting_y = y;
    t->waiting_keys = keys;
    if (t->move_in_flight) {
      t->move_waiting = true;
      return;
    }
    SendMove(t);
    return;
  }
  // The move still waiting goes first: a release must not overtake the drag
  // that led to it.
  if (t->move_waiting) {
    t->move_waiting = false;
    SendMove(t);
  }
  // The waiting position is updated for every event, because SendDrag reads its coordinates from
  // here.
  t->waiting_x = x;
  t->waiting_y = y;
  t->waiting_keys = keys;
  if (t->dragging && strcmp(type, "mouseReleased") == 0) {
    // The page's drag ends where the button is let go: it drops there.
    SendDrag(t, "drop");
    t->dragging = false;
  }
  Json params;
  // Window pixels become CSS pixels: at scale 1.5, x=300 is sent as 200. Wheel deltas are not
  // scaled.
  params.Str("type", type).Num("x", x / t->scale).Num("y", y / t->scale).Int("modifiers", MouseModifiers(keys))
      .Str("button", button).Int("buttons", HeldButtons(keys)).Int("clickCount", click_count);
  if (strcmp(type, "mouseWheel") == 0) params.Num("deltaX", delta_x).Num("deltaY", delta_y);
  Send(t->session, "Input.dispatchMouseEvent", params.Done());
}

void ChromiumBrowserEngine::SendMove(Target* t) {
  int id = t->params.browser_id;
  // The callback captures the browser id rather than t, because the target may be erased before
  // Chromium answers.
  auto answered = [this, id](const JsonValue*, const std::string&) {
    Target* t = Find(id);
    if (!t) return;
    // The answer frees the slot; a move that waited meanwhile is sent at once, which keeps one
    // move in flight at a time.
    t->move_in_flight = false;
    if (t->move_waiting) {
      t->move_waiting = false;
      SendMove(t);
    }
  };
  t->move_in_flight = true;
  // During an intercepted drag, moves become dragOver events carrying the drag data.
  if (t->dragging) {
    SendDrag(t, "dragOver", answered);
    return;
  }
  // A move with a button held is a drag: the page sees that button.
  int buttons = HeldButtons(t->waiting_keys);
  Send(t->session, "Input.dispatchMouseEvent",
       Json().Str("type", "mouseMoved").Num("x", t->waiting_x / t->scale).Num("y", t->waiting_y / t->scale)
           .Int("modifiers", MouseModifiers(t->waiting_keys)).Str("button", MovingButton(buttons))
           .Int("buttons", buttons).Int("clickCount", 0).Done(),
       answered);
}

// Drag and drop inside the page: Chromium hands the page's drag over
// (Input.dragIntercepted) instead of starting one of the system's, whose loop
// would wait for a button that may already be up; the mouse then carries it
// as drag events until the button is let go (drop) or Escape gives it up.
void ChromiumBrowserEngine::OnDragIntercepted(Target* t, const JsonValue& params) {
  const JsonValue* data = Member(params, "data");
  if (!data) return;
  // The data is kept as raw JSON text and passed unchanged with every later drag event.
  t->drag_data = JsonText(*data);
  t->dragging = true;
  SendDrag(t, "dragEnter");
  SendDrag(t, "dragOver");
  // The button went up before Chromium said so: the drop is where it was let go.
  if (!(HeldButtons(t->waiting_keys) & 1)) {
    SendDrag(t, "drop");
    t->dragging = false;
  }
}

void ChromiumBrowserEngine::SendDrag(Target* t, const char* type,
                                     std::function<void(const JsonValue*, const std::string&)> done) {
  // done is optional; SendMove passes one so that drag moves are coalesced too.
  Send(t->session, "Input.dispatchDragEvent",
       Json().Str("type", type).Num("x", t->waiting_x / t->scale).Num("y", t->waiting_y / t->scale)
           .Raw("data", t->drag_data).Int("modifiers", MouseModifiers(t->waiting_keys)).Done(),
       std::move(done));
}

namespace {

// The character message TranslateMessage queued for the key down being
// handled (same scan code), if any.
bool PeekCharacter(HWND window, LPARAM lparam, MSG* found) {
  // WM_CHAR..WM_SYSDEADCHAR covers WM_CHAR, WM_DEADCHAR, WM_SYSCHAR and WM_SYSDEADCHAR. Bits 16-24
  // (scan code and extended flag) must match the key down. PM_NOREMOVE leaves the message in the
  // queue, so it still arrives later.
  return PeekMessageW(found, window, WM_CHAR, WM_SYSDEADCHAR, PM_NOREMOVE | PM_NOYIELD) &&
         ((found->lParam >> 16) & 0x1FF) == ((lparam >> 16) & 0x1FF);
}

// Windows precedes AltGr's right Alt with a left Control of its own: the
// page sees AltGr alone.
bool IsAltGrControl(HWND window, WPARAM vk, LPARAM lparam) {
  // Bit 24 is the extended flag: it is clear for the left Control and set for the right Alt. Both
  // messages share the same time stamp.
  if (vk != VK_CONTROL || (lparam & (1 << 24))) return false;
  MSG next;
  return PeekMessageW(&next, window, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE | PM_NOYIELD) &&
         (next.message == WM_KEYDOWN || next.message == WM_SYSKEYDOWN) && next.wParam == VK_MENU &&
         (next.lParam & (1 << 24)) && next.time == static_cast<DWORD>(GetMessageTime());
}

}  // namespace

bool ChromiumBrowserEngine::SendKey(Target* t, UINT message, WPARAM wparam, LPARAM lparam) {
  const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  const bool is_char = message == WM_CHAR || message == WM_SYSCHAR;
  HWND window = t->params.window;
  // A key message without its scan code (sent by a program) gets the key's.
  if (!is_char && !(lparam & 0x01FF0000)) {
    UINT scan = MapVirtualKeyW(static_cast<UINT>(wparam), MAPVK_VK_TO_VSC_EX);
    lparam |= static_cast<LPARAM>(scan & 0xFF) << 16;
    if ((scan & 0xFF00) == 0xE000) lparam |= 1 << 24;
  }

  KeyInput in;
  in.message = message;
  in.wparam = wparam;
  in.lparam = lparam;
  in.modifiers = CdpModifiers();
  // AltGr is reported as Control plus Alt, so both bits are required, and AltGrHeld decides the
  // rest.
  in.altgr = (in.modifiers & (kCtrlBit | kAltBit)) == (kCtrlBit | kAltBit) && AltGrHeld();
  in.num_lock = (GetKeyState(VK_NUMLOCK) & 1) != 0;
  if (is_char) {
    wchar_t c = static_cast<wchar_t>(wparam);
    // A character outside the BMP, such as U+1F600, arrives as D83D and then DE00. The first half
    // is stored and nothing is sent for it.
    if (c >= 0xD800 && c <= 0xDBFF) {  // the first half of a pair: wait for the second
      t->high_surrogate = c;
      return true;
    }
    in.character = std::wstring(1, c);
    // A low surrogate with no stored high half is sent alone.
    if (c >= 0xDC00 && c <= 0xDFFF && t->high_surrogate) in.character = std::wstring{t->high_surrogate, c};
    t->high_surrogate = 0;
  } else {
    MSG queued;
    // A key down takes its text from the character TranslateMessage queued, so the page sees what
    // the layout produced. Control characters below 0x20 fall back to the layout lookup.
    if (down && PeekCharacter(window, lparam, &queued) && queued.wParam >= 0x20) {
      in.character = std::wstring(1, static_cast<wchar_t>(queued.wParam));
      in.dead = queued.message == WM_DEADCHAR || queued.message == WM_SYSDEADCHAR;
    } else {
      in.character = LayoutCharacter(static_cast<UINT>(wparam), (lparam >> 16) & 0xFF, (in.modifiers & kShiftBit) != 0,
                                     (GetKeyState(VK_CAPITAL) & 1) != 0, in.altgr, &in.dead);
    }
  }
  DomKeyEvent key = MapKey(in);

  CefKeyEvent event;
  // This CEF-style event lets the host see the key first: handled consumes it, and is_shortcut
  // makes the host see the key down again after the page has it.
  event.type = is_char ? KEYEVENT_CHAR : down ? KEYEVENT_RAWKEYDOWN : KEYEVENT_KEYUP;
  event.modifiers = CefModifiers() | (key.keypad ? EVENTFLAG_IS_KEY_PAD : 0) |
                    (key.location == 1 ? EVENTFLAG_IS_LEFT : 0) | (key.location == 2 ? EVENTFLAG_IS_RIGHT : 0);
  event.windows_key_code = static_cast<int>(wparam);
  event.native_key_code = static_cast<int>(lparam);
  event.is_system_key = key.system;
  if (is_char) event.character = event.unmodified_character = static_cast<char16>(wparam);
  MSG msg{window, message, wparam, lparam, static_cast<DWORD>(GetMessageTime()), {}};
  cef_engine::KeyDecision decision = host_->PreKeyEvent(t->params.browser_id, event, &msg);
  if (decision.handled) return true;

  if (!is_char) {
    // Paste takes the Windows clipboard (the page's own clipboard is Chromium's).
    if (down && wparam == 'V' && (in.modifiers & kCtrlBit) && !(in.modifiers & kAltBit)) {
      PasteText(t);
      return true;
    }
    // The extra left Control down before AltGr is swallowed. altgr_control then swallows its
    // matching non-extended Control up.
    if (down && IsAltGrControl(window, wparam, lparam)) {
      t->altgr_control = true;
      return true;
    }
    if (!down && wparam == VK_CONTROL && t->altgr_control && !(lparam & (1 << 24))) {
      t->altgr_control = false;
      return true;
    }
  }
  // An empty type means MapKey produced no DevTools event for this message, but the host may still
  // act on it below.
  if (*key.type) {
    Json params;
    params.Str("type", key.type).Int("modifiers", key.modifiers).Str("key", key.key).Str("code", key.code)
        .Int("windowsVirtualKeyCode", key.key_code).Int("nativeVirtualKeyCode", key.key_code)
        .Bool("autoRepeat", key.repeat).Bool("isKeypad", key.keypad).Bool("isSystemKey", key.system);
    if (key.location) params.Int("location", key.location);
    if (!key.text.empty()) params.Str("text", key.text).Str("unmodifiedText", key.text);
    Send(t->session, "Input.dispatchKeyEvent", params.Done());
  }
  if (decision.is_shortcut && down) host_->KeyEvent(t->params.browser_id, event, &msg);
  // Every path through this method returns true, so the window's default handling never sees these
  // key messages.
  return true;
}

// ---- Input methods ----

void ChromiumBrowserEngine::Compose(int browser_id, const std::wstring& text, int cursor) {
  Target* t = Find(browser_id);
  if (!t || t->session.empty()) return;
  // An empty text only matters when it clears a composition that is showing.
  if (text.empty() && !t->composing) return;
  // The cursor is clamped to the text: 7 with a 5-character text becomes 5, and -1 becomes 0.
  // Equal start and end give a caret, not a selection.
  cursor = std::max(0, std::min(cursor, static_cast<int>(text.size())));
  t->clear_pending = false;
  // Shown in the page at its caret, underlined, as the page's own composition.
  Send(t->session, "Input.imeSetComposition",
       Json().Str("text", Utf8(text)).Int("selectionStart", cursor).Int("selectionEnd", cursor).Done());
  // An empty text ends the composition.
  t->composing = !text.empty();
}

void ChromiumBrowserEngine::CommitComposition(int browser_id, const std::wstring& text) {
  Target* t = Find(browser_id);
  if (!t || t->session.empty()) return;
  t->clear_pending = false;
  // insertText replaces any composition in progress with the committed text.
  if (!text.empty()) Send(t->session, "Input.insertText", Json().Str("text", Utf8(text)).Done());
  else if (t->composing) CancelComposition(browser_id);
  // composing is cleared after the cancel, because CancelComposition returns early when composing
  // is false.
  t->composing = false;
}

void ChromiumBrowserEngine::CancelComposition(int browser_id) {
  Target* t = Find(browser_id);
  if (!t || t->session.empty() || !t->composing) return;
  t->clear_pending = false;
  // An empty composition removes the text being composed from the page.
  Send(t->session, "Input.imeSetComposition",
       Json().Str("text", "").Int("selectionStart", 0).Int("selectionEnd", 0).Done());
  t->composing = false;
}

// The input method's windows go where the page's caret is.
void ChromiumBrowserEngine::PlaceImeWindows(Target* t) {
  if (!t->caret_known) return;
  HIMC imc = ImmGetContext(t->params.window);
  if (!imc) return;
  // The composition window starts at the caret's top-left.
  COMPOSITIONFORM composition{CFS_POINT, {t->caret.left, t->caret.top}, {}};
  ImmSetCompositionWindow(imc, &composition);
  // The candidate list opens below the caret, and CFS_EXCLUDE keeps it off the caret rectangle.
  CANDIDATEFORM candidates{0, CFS_EXCLUDE, {t->caret.left, t->caret.bottom}, t->caret};
  ImmSetCandidateWindow(imc, &candidates);
  ImmReleaseContext(t->params.window, imc);
}

void ChromiumBrowserEngine::OnCaret(Target* t, const JsonValue& m) {
  double s = t->scale;
  // CSS pixels are scaled to window pixels, and the caret is 1 CSS pixel wide. At scale 2, x=10,
  // y=20, h=16 gives {20,40,22,72}.
  t->caret = RECT{static_cast<LONG>(GetNumber(m, "x") * s), static_cast<LONG>(GetNumber(m, "y") * s),
                  static_cast<LONG>((GetNumber(m, "x") + 1) * s),
                  static_cast<LONG>((GetNumber(m, "y") + GetNumber(m, "h")) * s)};
  t->caret_known = true;
  // The input method windows only move while a composition is showing; otherwise the rectangle
  // waits for the next start.
  if (t->composing) PlaceImeWindows(t);
}

bool ChromiumBrowserEngine::HandleInput(Target* t, HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                        LRESULT* result) {
  // Without a DevTools session the page cannot take input, so default processing applies.
  if (t->session.empty()) return false;
  *result = 0;
  int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
  switch (message) {
    case WM_MOUSEMOVE:
      SendMouse(t, "mouseMoved", x, y, wparam, "none", 0);
      return true;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK: {
      // Capture keeps moves and the release coming when the pointer leaves the window mid-press.
      if (GetFocus() != window) ::SetFocus(window);
      SetCapture(window);
      const char* button = (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK)   ? "left"
                           : (message == WM_RBUTTONDOWN || message == WM_RBUTTONDBLCLK) ? "right"
                                                                                        : "middle";
      ULONGLONG now = GetTickCount64();
      // Presses within half the system double-click rectangle and within the double-click time
      // count up, so a third quick click sends clickCount 3. Double-click messages are counted by
      // this same timing.
      bool close_by = abs(x - t->last_down_x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                  abs(y - t->last_down_y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
      t->click_count = (close_by && now - t->last_down_time <= GetDoubleClickTime()) ? t->click_count + 1 : 1;
      t->last_down_time = now;
      t->last_down_x = x;
      t->last_down_y = y;
      // The time of a middle, Control or Shift press is kept in modified_click_time.
      if (strcmp(button, "middle") == 0 || (wparam & (MK_CONTROL | MK_SHIFT))) t->modified_click_time = now;
      SendMouse(t, "mousePressed", x, y, wparam, button, t->click_count);
      return true;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      const char* button = message == WM_LBUTTONUP ? "left" : message == WM_RBUTTONUP ? "right" : "middle";
      // The release repeats the press's count, and is never below 1.
      SendMouse(t, "mouseReleased", x, y, wparam, button, std::max(1, t->click_count));
      // The up message's key state is taken after the release, so capture ends only when no button
      // remains down.
      if (GetCapture() == window && !(wparam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON))) ReleaseCapture();
      return true;
    }
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
      POINT pt{x, y};
      // Wheel messages carry screen coordinates, unlike the other mouse messages.
      ScreenToClient(window, &pt);
      // One notch of 120 becomes 100 pixels. A forward notch (+120) is sent as deltaY -100, which
      // scrolls up. Horizontal wheel deltas keep their sign.
      double delta = GET_WHEEL_DELTA_WPARAM(wparam) * 100.0 / WHEEL_DELTA;
      WPARAM keys = GET_KEYSTATE_WPARAM(wparam);
      // With Shift the wheel scrolls sideways, as browsers on Windows do.
      if (message == WM_MOUSEWHEEL && (keys & MK_SHIFT)) SendMouse(t, "mouseWheel", pt.x, pt.y, keys, "none", 0, -delta, 0);
      else if (message == WM_MOUSEWHEEL) SendMouse(t, "mouseWheel", pt.x, pt.y, keys, "none", 0, 0, -delta);
      else SendMouse(t, "mouseWheel", pt.x, pt.y, keys, "none", 0, delta, 0);
      return true;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_CHAR:
    case WM_SYSCHAR:
      if ((message == WM_SYSKEYDOWN || message == WM_SYSKEYUP || message == WM_SYSCHAR) && wparam == VK_F4)
        return false;  // Alt+F4 belongs to the window
      // Escape gives up a page drag instead of reaching the page as a key.
      if (t->dragging && message == WM_KEYDOWN && wparam == VK_ESCAPE) {
        SendDrag(t, "dragCancel");
        t->dragging = false;
        return true;
      }
      return SendKey(t, message, wparam, lparam);
    case WM_IME_SETCONTEXT:
      // The page shows the text being composed itself, at its caret.
      *result = DefWindowProcW(window, message, wparam, lparam & ~ISC_SHOWUICOMPOSITIONWINDOW);
      return true;
    case WM_IME_STARTCOMPOSITION:
      PlaceImeWindows(t);
      return true;
    case WM_IME_COMPOSITION: {
      HIMC imc = ImmGetContext(window);
      if (!imc) return false;
      auto read = [imc](DWORD kind) {
        // The size comes back in bytes and is halved to wchar_t units; an error (negative) gives
        // an empty string.
        LONG bytes = ImmGetCompositionStringW(imc, kind, nullptr, 0);
        std::wstring text(bytes > 0 ? bytes / sizeof(wchar_t) : 0, L'\0');
        if (bytes > 0) ImmGetCompositionStringW(imc, kind, text.data(), bytes);
        return text;
      };
      // The result is handled before the composition string, so a message carrying both commits
      // the text and then starts the next composition.
      if (lparam & GCS_RESULTSTR) CommitComposition(t->params.browser_id, read(GCS_RESULTSTR));
      if (lparam & GCS_COMPSTR) {
        std::wstring text = read(GCS_COMPSTR);
        // The cursor position is in the low word of the answer; without it the cursor goes to the
        // end of the text.
        int cursor = (lparam & GCS_CURSORPOS) ? ImmGetCompositionStringW(imc, GCS_CURSORPOS, nullptr, 0) & 0xFFFF
                                              : static_cast<int>(text.size());
        // Some input methods clear the composition just before they commit
        // it: the page then sees the commit end the composition, as with
        // any other; nothing follows, it is given up at the end.
        if (text.empty() && t->composing) t->clear_pending = true;
        else Compose(t->params.browser_id, text, cursor);
      }
      ImmReleaseContext(window, imc);
      return true;  // no WM_IME_CHAR: the text went in above
    }
    case WM_IME_ENDCOMPOSITION:
      // Anything still composed is removed; after a commit, composing is already false and this
      // does nothing. Default processing still runs.
      CancelComposition(t->params.browser_id);
      return false;
    // Composed text already went in through WM_IME_COMPOSITION, so these characters are dropped to
    // avoid typing them twice.
    case WM_IME_CHAR:
      return true;
    case WM_CAPTURECHANGED:
      // lparam is the window taking the capture; if it is another window, the release will not
      // come here, so the drag is given up.
      if (t->dragging && reinterpret_cast<HWND>(lparam) != window) {
        SendDrag(t, "dragCancel");
        t->dragging = false;
      }
      return false;
    case WM_KILLFOCUS:
    // Focus changes go to default processing.
    case WM_SETFOCUS:
      return false;
  }
  return false;
}

}  // namespace chromium
