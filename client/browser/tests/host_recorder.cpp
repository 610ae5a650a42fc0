/*
 * Records the private window messages a browser client sends or posts to a test host window, and
 * takes over the record each one carries. The constructor creates the window and installs a
 * WH_GETMESSAGE hook on the calling thread. The hook remembers each message removed from the
 * queue, and Procedure, which that message's dispatch reaches next, marks the event as posted when
 * the two match, or as sent otherwise. Procedure turns each message in 0x1400–0x14FF into a
 * HostEvent, taking its record from wParam or lParam and describing its fields; Take hands the
 * events back. The file-wide pointer names the live recorder, so there is one at a time.
 */
#include "host_recorder.h"

#include <cstdio>
#include <utility>

#include "app/owned_message.h"
#include "app/text.h"
#include "mainwnd/main_messages.h"
#include "windows/page_messages.h"

namespace {

// Set by the constructor and cleared last in the destructor; while it is null, Procedure passes
// every message to the default procedure and records nothing.
HostRecorder* recorder = nullptr;
MSG last_posted{};  // the queued message being dispatched now

std::string U(const std::wstring& text) { return text::WideToUtf8(text); }

std::string DescribeBalloon(const BalloonRequest& r) {
  return "balloon title=" + U(r.title) + "|content=" + U(r.content) + "|picture=" + U(r.picture) +
         "|kind=" + std::to_string(r.kind) + "|id=" + std::to_string(r.id) + "|kindName=" + U(r.kindName) +
         "|accept=" + U(r.acceptText) + "|refuse=" + U(r.refuseText) + "|sound=" + std::to_string(r.sound) +
         "|badge=" + std::to_string(r.badge);
}

}  // namespace

HostRecorder::HostRecorder(bool visible) {
  recorder = this;
  WNDCLASSW wc{};
  wc.lpfnWndProc = Procedure;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"TalvoHostRecorder";
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  RegisterClassW(&wc);
  window_ = CreateWindowExW(0, wc.lpszClassName, L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | (visible ? WS_VISIBLE : 0),
                            40, 40, 400, 300, nullptr, nullptr, wc.hInstance, nullptr);
  hook_ = SetWindowsHookExW(WH_GETMESSAGE, GetMessageHook, nullptr, GetCurrentThreadId());
}

HostRecorder::~HostRecorder() {
  // Payloads still queued are taken (and freed) like any other.
  MSG msg;
  while (PeekMessageW(&msg, window_, 0x1400, 0x14FF, PM_REMOVE)) DispatchMessageW(&msg);
  // The hook is still installed during the drain above, so drained messages are still marked as
  // posted; the window is destroyed only after their records have been taken.
  if (hook_) UnhookWindowsHookEx(hook_);
  DestroyWindow(window_);
  recorder = nullptr;
}

std::vector<HostEvent> HostRecorder::Take() { return std::exchange(events_, {}); }

// One pass that keeps order: matching events move to the result, and the rest stay in events_ for
// a later Take.
std::vector<HostEvent> HostRecorder::Take(UINT message) {
  std::vector<HostEvent> taken, kept;
  for (HostEvent& e : events_) (e.message == message ? taken : kept).push_back(std::move(e));
  events_ = std::move(kept);
  return taken;
}

LRESULT CALLBACK HostRecorder::GetMessageHook(int code, WPARAM wparam, LPARAM lparam) {
  // Only a message actually removed from the queue counts; a PM_NOREMOVE peek leaves it queued, so
  // it must not mark it yet.
  if (code == HC_ACTION && wparam == PM_REMOVE) last_posted = *reinterpret_cast<MSG*>(lparam);
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK HostRecorder::Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Messages outside 0x1400–0x14FF, or meant for another window, go to the default procedure
  // without being recorded.
  if (message < 0x1400 || message > 0x14FF || !recorder || window != recorder->window_) {
    return DefWindowProcW(window, message, wparam, lparam);
  }
  HostEvent event;
  event.message = message;
  // Posted only when all four fields equal the message the hook saw just before this dispatch;
  // clearing it afterwards keeps a later sent message with the same values from counting as
  // posted.
  event.posted = last_posted.hwnd == window && last_posted.message == message && last_posted.wParam == wparam &&
                 last_posted.lParam == lparam;
  last_posted = MSG{};
  event.wparam = wparam;
  event.lparam = lparam;
  switch (message) {
    case UM_SHOWBALLOON:
    case UM_SETBALLOONHINT:
      // The record's pointer travels in wParam and TakeOwned takes it over; wParam is then set to
      // 0, so only the described fields identify the payload.
      event.payload = DescribeBalloon(*TakeOwned<BalloonRequest>(wparam));
      event.wparam = 0;
      break;
    case UM_SETSOUNDINFO: {
      auto r = TakeOwned<SoundInfoRequest>(wparam);
      event.payload = "sound address=" + U(r->address) + "|number=" + std::to_string(r->number) +
                      "|status=" + (r->status ? "yes" : "no");
      event.wparam = 0;
      break;
    }
    case UM_REGISTERSHORTCUT: {
      auto r = TakeOwned<ShortcutRequest>(wparam);
      event.payload = "shortcut modifiers=" + std::to_string(r->modifiers) + "|key=" + std::to_string(r->key) +
                      "|name=" + r->name + "|keys=" + U(r->keyText);
      event.wparam = 0;
      break;
    }
    case UM_OPENPAGEWINDOW: {
      auto r = TakeOwned<PageWindowRequest>(wparam);
      event.payload = "page address=" + U(r->address) + "|toolbar=" + std::to_string(r->needToolbar) +
                      "|config=" + r->winConfig;
      event.wparam = 0;
      break;
    }
    case UM_OPENLINK:
      event.payload = "text:" + U(TakeOwned<TextBuffer>(wparam)->text);
      event.wparam = 0;
      break;
    case UM_SETTOOLTIP:
    case UM_OPENSERVICEWND:
    case UM_SETPAGETITLE:
    case UM_CHATSTATUS:
    case UM_NEWMSG:
    case UM_NEWSYSMSG:
      // These carry their text in lParam instead, so lParam is the one taken and set to 0.
      event.payload = "text:" + U(TakeOwned<TextBuffer>(lparam)->text);
      event.lparam = 0;
      break;
    case UM_CHATSTAFFINFO:
      event.payload = "narrow:" + TakeOwned<NarrowTextBuffer>(lparam)->text;
      event.lparam = 0;
      break;
    // Any other message in the range keeps its raw wParam and lParam, with an empty payload.
    default:
      break;
  }
  recorder->events_.push_back(std::move(event));
  return 0;
}

std::string Describe(const HostEvent& event) {
  char head[96];
  // Example: message 0x1406, posted, with wParam 0 and lParam 5 gives "0x1406 posted w=0 l=5"; a
  // non-empty payload is then appended in braces.
  snprintf(head, sizeof head, "0x%04X %s w=%lld l=%lld", event.message, event.posted ? "posted" : "sent",
           static_cast<long long>(event.wparam), static_cast<long long>(event.lparam));
  return std::string(head) + (event.payload.empty() ? "" : " {" + event.payload + "}");
}
