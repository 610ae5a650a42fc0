// What the parts of the Chromium engine's browser half share: the records
// behind its storages, browsers and downloads, and small helpers. UI thread
// unless a helper says otherwise.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "chromium/browser/chromium_engine.h"
#include "src/debug_log.h"

namespace chromium {
namespace engine {

using cef_impl::LogError;
using cef_impl::LogInfo;
using cef_impl::LogWarning;

inline std::string Str(const JsonValue& o, const char* key) { return GetString(o, key); }
inline std::string IdText(int64 id) { return std::to_string(id); }

// A Windows text for the clipboard (CF_UNICODETEXT), and back.
void SetClipboardText(HWND owner, const std::wstring& text);
std::wstring ClipboardText(HWND owner);

// Text a page chose, as one line of the debug log: control characters
// (line breaks first of all) written as escapes, at most max bytes, never
// half a UTF-8 character, "..." after a cut.
std::string LogLine(std::string_view text, size_t max);

// Host and port of an origin such as "http://proxy:3128".
void SplitOrigin(const std::string& origin, std::wstring* host, int* port);

// Tasks run later on the UI thread, from a message-only window's timers.
void StartDelayedTasks();
void StopDelayedTasks();  // forgets the tasks not run yet
void After(UINT ms, std::function<void()> task);

}  // namespace engine

struct ChromiumBrowserEngine::Storage {
  std::wstring cache_path;
  std::string proxy;          // wanted: "" = the browser's own
  std::string context_id;     // Chromium's browser context, once made
  std::string context_proxy;  // the proxy it was made with
  // Its cookies as last read, put into the context made after a restart
  // (the contexts live in Chromium's memory only).
  std::string cookies;  // JSON array of DevTools CookieParam, "" before the first reading
  bool restore_cookies = false;  // its context is made again after a restart
  bool creating = false;
  std::vector<std::function<void(const std::string&)>> waiting;
};

struct ChromiumBrowserEngine::Target {
  cef_engine::BrowserParams params;
  std::string target_id, session;
  bool creating = false, session_ready = false, renderer_ready = false, started = false, closed = false;
  // Its page comes from the one being made ahead (awaited a while at most).
  bool awaiting_spare = false, spare_awaited = false;
  std::vector<std::function<void(Target*)>> queued;
  std::set<std::string> frame_sessions;  // sessions of its frames in processes of their own
  std::map<std::string, int64> frames;                 // Chromium frame id -> layer frame id
  std::map<std::string, int> main_world, engine_world;  // frame -> execution context
  std::map<int, std::string> context_frames;           // execution context -> frame
  std::map<std::string, int> status;                   // frame -> HTTP status of its document
  // Load errors: while the client's own navigation of a frame is pending,
  // its answer reports them; otherwise its document's response does.
  std::set<std::string> failed;                        // frames whose load error was reported
  std::map<std::string, int> navigating;               // frame -> the client's navigations not answered
  std::set<std::string> error_pages;                   // frames showing Chromium's own error page
  std::set<std::string> committed;                     // frames that showed a document since the client's first load
  // The headers the client added to a document, for every request to that
  // document's origin: origin key -> name -> value.
  std::map<std::string, std::map<std::string, std::string>> extra_headers;
  std::shared_ptr<ScreencastView> view;
  uint64_t painted_at_commit = 0;  // frames painted when its main frame's document committed
  std::wstring address;    // the main frame's address, for making the page again
  bool restoring = false;  // made again after Chromium ended, its page not back yet
  int width = 0, height = 0;
  double scale = 1;
  bool loading = false, can_back = false, can_forward = false;
  bool dialog_open = false;  // a page's alert, confirm or prompt box is showing
  HCURSOR cursor = LoadCursorW(nullptr, IDC_ARROW);
  // Input.
  ULONGLONG last_down_time = 0;
  int last_down_x = -100, last_down_y = -100, click_count = 0;
  bool move_in_flight = false, move_waiting = false;
  int waiting_x = 0, waiting_y = 0;  // the newest move, sent or waiting
  WPARAM waiting_keys = 0;
  bool dragging = false;   // the page drags: moves go as drag events
  std::string drag_data;   // what it drags (DevTools DragData)
  wchar_t high_surrogate = 0;
  bool composing = false;
  bool clear_pending = false;  // the input method cleared its composition, a commit may follow
  bool altgr_control = false;  // the left Control Windows added for AltGr is down
  RECT caret{};                // the page's caret, client pixels, once the page named it
  bool caret_known = false;
  ULONGLONG modified_click_time = 0;  // a click with Ctrl/Shift or the middle button opens "from tab"
  // Window display (window_display.cpp): Chromium's own window of the page.
  struct OwnWindow {
    std::string name;             // the title it is found by
    int64 window = 0;             // its X window, once found
    bool finding = false;         // the page loads once it is found and shown (or not found)
    int made_width = 0, made_height = 0;  // its size when made
    int side = 0, top = 0;        // its frame, cut away
    std::string shown;            // the placement last sent
  } own_window;
  std::function<void(const Bitmap&)> painted_hook;
};

struct ChromiumBrowserEngine::Download {
  uint32_t id = 0;
  int browser_id = 0;
  std::string guid, context_id;
  cef_engine::DownloadState state;
  bool answered = false, proceed = false, finished_early = false;
  std::wstring path;
};

}  // namespace chromium
