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
    if (Find(browser_id)) host_->CloseAnswer(browser_id, true);
  });
}

void ChromiumBrowserEngine::CloseBrowser(int browser_id) {
  auto it = targets_.find(browser_id);
  if (it == targets_.end()) return;
  Target* t = it->second.get();
  t->closed = true;
  {
    std::lock_guard<std::mutex> lock(views_lock_);
    views_.erase(t->session);
  }
  if (!t->target_id.empty()) Send("", "Target.closeTarget", Json().Str("targetId", t->target_id).Done());
  targets_.erase(it);
}

void ChromiumBrowserEngine::LoadURL(int browser_id, int64 frame_id, const std::wstring& url) {
  Target* t = Find(browser_id);
  if (!t) return;
  Run(t, [this, frame_id, url](Target* t) {
    std::string frame = ChromiumFrame(t, frame_id);
    Navigate(t, frame.empty() ? t->target_id : frame, url);
  });
}

void ChromiumBrowserEngine::Reload(int browser_id, bool ignore_cache) {
  if (Target* t = Find(browser_id))
    Run(t, [this, ignore_cache](Target* t) {
      Send(t->session, "Page.reload", Json().Bool("ignoreCache", ignore_cache).Done());
    });
}

void ChromiumBrowserEngine::GoBack(int browser_id) {
  WithHistory(browser_id, [this](Target* t, const JsonValue& entries, int index) {
    if (index <= 0 || index >= static_cast<int>(entries.Size())) return;
    Send(t->session, "Page.navigateToHistoryEntry", Json().Int("entryId", GetInt(entries[index - 1], "id")).Done());
  });
}

void ChromiumBrowserEngine::GoForward(int browser_id) {
  WithHistory(browser_id, [this](Target* t, const JsonValue& entries, int index) {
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
  std::string link = JsonString(Utf8(url));
  Evaluate(t, t->params.main_frame_id,
           "(function(){var a=document.createElement('a');a.href=" + link +
               ";a.download='';document.documentElement.appendChild(a);a.click();a.remove();})()",
           true);
}

void ChromiumBrowserEngine::SetFocus(int browser_id, bool focus) {
  Target* t = Find(browser_id);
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
  it->second->painted_hook = hook;
  it->second->view->SetPaintedHook(hook);
}

// ---- The browser's window ----

bool ChromiumBrowserEngine::HandleWindowMessage(int browser_id, HWND window, UINT message, WPARAM wparam,
                                                LPARAM lparam, LRESULT* result) {
  Target* t = Find(browser_id);
  if (!t) return false;
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      if (t->view->has_frame()) t->view->Paint(dc);
      else FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      EndPaint(window, &ps);
      *result = 0;
      return true;
    }
    case WM_ERASEBKGND:
      if (!t->view->has_frame()) return false;
      *result = 1;
      return true;
    case WM_SIZE:
      UpdateViewport(t);
      return false;
    case WM_SETCURSOR:
      if (LOWORD(lparam) != HTCLIENT) return false;
      SetCursor(t->cursor);
      *result = TRUE;
      return true;
    default:
      return HandleInput(t, window, message, wparam, lparam, result);
  }
}

void ChromiumBrowserEngine::SendMouse(Target* t, const char* type, int x, int y, const char* button,
                                      int click_count, int modifiers, double delta_x, double delta_y) {
  int buttons = 0;
  if (GetKeyState(VK_LBUTTON) < 0) buttons |= 1;
  if (GetKeyState(VK_RBUTTON) < 0) buttons |= 2;
  if (GetKeyState(VK_MBUTTON) < 0) buttons |= 4;
  Json params;
  params.Str("type", type).Num("x", x / t->scale).Num("y", y / t->scale).Int("modifiers", modifiers)
      .Str("button", button).Int("buttons", buttons).Int("clickCount", click_count);
  if (strcmp(type, "mouseWheel") == 0) params.Num("deltaX", delta_x).Num("deltaY", delta_y);
  if (strcmp(type, "mouseMoved") != 0) {
    Send(t->session, "Input.dispatchMouseEvent", params.Done());
    return;
  }
  // Moves are coalesced: one in flight, the newest waiting.
  if (t->move_in_flight) {
    t->move_waiting = true;
    t->waiting_x = x;
    t->waiting_y = y;
    return;
  }
  t->move_in_flight = true;
  int id = t->params.browser_id;
  Send(t->session, "Input.dispatchMouseEvent", params.Done(), [this, id](const JsonValue*, const std::string&) {
    Target* t = Find(id);
    if (!t) return;
    t->move_in_flight = false;
    if (t->move_waiting) {
      t->move_waiting = false;
      SendMouse(t, "mouseMoved", t->waiting_x, t->waiting_y, "none", 0, CdpModifiers());
    }
  });
}

bool ChromiumBrowserEngine::SendKey(Target* t, UINT message, WPARAM wparam, LPARAM lparam) {
  bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  bool is_char = message == WM_CHAR || message == WM_SYSCHAR;
  CefKeyEvent event;
  event.type = is_char ? KEYEVENT_CHAR : down ? KEYEVENT_RAWKEYDOWN : KEYEVENT_KEYUP;
  event.modifiers = CefModifiers();
  event.windows_key_code = static_cast<int>(wparam);
  event.native_key_code = static_cast<int>(lparam);
  event.is_system_key = message == WM_SYSKEYDOWN || message == WM_SYSKEYUP || message == WM_SYSCHAR;
  if (is_char) event.character = event.unmodified_character = static_cast<char16>(wparam);
  MSG msg{t->params.window, message, wparam, lparam, static_cast<DWORD>(GetMessageTime()), {}};
  cef_engine::KeyDecision decision = host_->PreKeyEvent(t->params.browser_id, event, &msg);
  if (decision.handled) return true;

  int modifiers = CdpModifiers();
  if (is_char) {
    wchar_t c = static_cast<wchar_t>(wparam);
    if (c >= 0xD800 && c <= 0xDBFF) {  // the first half of a pair: wait for the second
      t->high_surrogate = c;
      return true;
    }
    std::wstring text(1, c);
    if (c >= 0xDC00 && c <= 0xDFFF && t->high_surrogate) text = std::wstring{t->high_surrogate, c};
    t->high_surrogate = 0;
    // Control characters other than Enter and Tab come with their key already.
    if (c < 0x20 && c != L'\r' && c != L'\t') return true;
    if ((modifiers & 2) && !(modifiers & 1)) return true;  // Ctrl+letter: a shortcut, not text
    Send(t->session, "Input.dispatchKeyEvent",
         Json().Str("type", "char").Str("text", Utf8(text)).Str("unmodifiedText", Utf8(text))
             .Int("modifiers", modifiers).Done());
    return true;
  }
  UINT vk = static_cast<UINT>(wparam);
  // Paste takes the Windows clipboard (the page's own clipboard is Chromium's).
  if (down && vk == 'V' && (modifiers & 2) && !(modifiers & 1)) {
    PasteText(t);
    return true;
  }
  std::string key, code;
  DomKey(vk, (modifiers & 8) != 0, &key, &code);
  Json params;
  params.Str("type", down ? "rawKeyDown" : "keyUp").Int("modifiers", modifiers)
      .Int("windowsVirtualKeyCode", vk).Int("nativeVirtualKeyCode", vk).Str("key", key).Str("code", code)
      .Bool("autoRepeat", down && (lparam & (1 << 30))).Bool("isKeypad", vk >= VK_NUMPAD0 && vk <= VK_DIVIDE)
      .Bool("isSystemKey", event.is_system_key != 0);
  Send(t->session, "Input.dispatchKeyEvent", params.Done());
  if (decision.is_shortcut && down) host_->KeyEvent(t->params.browser_id, event, &msg);
  return true;
}

bool ChromiumBrowserEngine::HandleInput(Target* t, HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                        LRESULT* result) {
  if (t->session.empty()) return false;
  *result = 0;
  int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
  int modifiers = CdpModifiers();
  switch (message) {
    case WM_MOUSEMOVE:
      SendMouse(t, "mouseMoved", x, y, "none", 0, modifiers);
      return true;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK: {
      if (GetFocus() != window) ::SetFocus(window);
      SetCapture(window);
      const char* button = (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK)   ? "left"
                           : (message == WM_RBUTTONDOWN || message == WM_RBUTTONDBLCLK) ? "right"
                                                                                        : "middle";
      ULONGLONG now = GetTickCount64();
      bool close_by = abs(x - t->last_down_x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                  abs(y - t->last_down_y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
      t->click_count = (close_by && now - t->last_down_time <= GetDoubleClickTime()) ? t->click_count + 1 : 1;
      t->last_down_time = now;
      t->last_down_x = x;
      t->last_down_y = y;
      if (strcmp(button, "middle") == 0 || (modifiers & (2 | 8))) t->modified_click_time = now;
      SendMouse(t, "mousePressed", x, y, button, t->click_count, modifiers);
      return true;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      const char* button = message == WM_LBUTTONUP ? "left" : message == WM_RBUTTONUP ? "right" : "middle";
      SendMouse(t, "mouseReleased", x, y, button, std::max(1, t->click_count), modifiers);
      if (GetCapture() == window && !(GetKeyState(VK_LBUTTON) < 0 || GetKeyState(VK_RBUTTON) < 0 ||
                                      GetKeyState(VK_MBUTTON) < 0))
        ReleaseCapture();
      return true;
    }
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
      POINT pt{x, y};
      ScreenToClient(window, &pt);
      double delta = GET_WHEEL_DELTA_WPARAM(wparam) * 100.0 / WHEEL_DELTA;
      if (message == WM_MOUSEWHEEL) SendMouse(t, "mouseWheel", pt.x, pt.y, "none", 0, modifiers, 0, -delta);
      else SendMouse(t, "mouseWheel", pt.x, pt.y, "none", 0, modifiers, delta, 0);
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
      return SendKey(t, message, wparam, lparam);
    case WM_IME_STARTCOMPOSITION:
      t->composing = true;
      return true;
    case WM_IME_COMPOSITION: {
      HIMC imc = ImmGetContext(window);
      if (!imc) return false;
      if (lparam & GCS_RESULTSTR) {
        LONG bytes = ImmGetCompositionStringW(imc, GCS_RESULTSTR, nullptr, 0);
        std::wstring text(bytes / sizeof(wchar_t), L'\0');
        if (bytes > 0) ImmGetCompositionStringW(imc, GCS_RESULTSTR, text.data(), bytes);
        if (!text.empty()) Send(t->session, "Input.insertText", Json().Str("text", Utf8(text)).Done());
        t->composing = false;
      }
      if (lparam & GCS_COMPSTR) {
        LONG bytes = ImmGetCompositionStringW(imc, GCS_COMPSTR, nullptr, 0);
        std::wstring text(bytes / sizeof(wchar_t), L'\0');
        if (bytes > 0) ImmGetCompositionStringW(imc, GCS_COMPSTR, text.data(), bytes);
        int cursor = ImmGetCompositionStringW(imc, GCS_CURSORPOS, nullptr, 0) & 0xFFFF;
        std::string utf8 = Utf8(text);
        Send(t->session, "Input.imeSetComposition",
             Json().Str("text", utf8).Int("selectionStart", cursor).Int("selectionEnd", cursor).Done());
        t->composing = !text.empty();
      }
      ImmReleaseContext(window, imc);
      return true;  // no WM_IME_CHAR: the text went in above
    }
    case WM_IME_ENDCOMPOSITION:
      if (t->composing) Send(t->session, "Input.imeSetComposition",
                             Json().Str("text", "").Int("selectionStart", 0).Int("selectionEnd", 0).Done());
      t->composing = false;
      return false;
    case WM_IME_CHAR:
      return true;
    case WM_CAPTURECHANGED:
    case WM_KILLFOCUS:
    case WM_SETFOCUS:
      return false;
  }
  return false;
}

}  // namespace chromium
