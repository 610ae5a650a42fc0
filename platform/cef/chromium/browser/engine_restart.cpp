// Chromium ending or hanging while the client runs: the engine notices (the
// connection's end, or a heartbeat left unanswered), forgets the pages of
// the Chromium that went, tells the client of each browser that had a page
// as of a crashed render process, shows each window's reconnecting notice
// and starts Chromium again in the same profile. A Chromium that keeps
// ending is started again later and later, never in a loop.
#include "chromium/browser/engine_internal.h"

#include <algorithm>

namespace chromium {

using namespace engine;

namespace {

// Chromium that ran this long before it ended starts the count afresh.
constexpr ULONGLONG kCalmMs = 60000;
// Waits before the second, third... start of a row: 1 s, 2 s, 4 s ... 60 s.
constexpr DWORD kFirstWaitMs = 1000, kLongestWaitMs = 60000;
// A question every second; one without answer this long means Chromium hangs.
constexpr UINT kBeatMs = 1000;
constexpr ULONGLONG kHungMs = 4000;
// Every third beat the cookies of each context are read (kept for a restart).
constexpr int kCookieBeats = 3;

DWORD WaitBeforeStart(int deaths_in_row) {
  if (deaths_in_row <= 1) return 0;
  int doublings = std::min(deaths_in_row - 2, 6);
  return std::min<DWORD>(kFirstWaitMs << doublings, kLongestWaitMs);
}

// The notice of a window while Chromium starts again, in the interface's language.
void NoticeTexts(const std::wstring& locale, std::wstring* title, std::wstring* detail) {
  std::wstring l = locale;
  std::transform(l.begin(), l.end(), l.begin(), ::towlower);
  if (l.rfind(L"zh-tw", 0) == 0 || l.rfind(L"zh-hk", 0) == 0 || l.rfind(L"zh_tw", 0) == 0) {
    *title = L"正在重新連線…";
    *detail = L"瀏覽器元件意外結束，正在重新啟動，工作台稍後自動恢復。";
  } else if (l.empty() || l.rfind(L"zh", 0) == 0) {
    *title = L"正在重新连接…";
    *detail = L"浏览器组件意外退出，正在重新启动，工作台稍后自动恢复。";
  } else {
    *title = L"Reconnecting…";
    *detail = L"The browser engine stopped and is being started again; the console comes back by itself.";
  }
}

}  // namespace

void ChromiumBrowserEngine::OnChromiumGone(int generation, const std::string& why) {
  if (shutting_down_ || generation != generation_) return;  // told already
  ++generation_;  // whatever the gone connection still reports is dropped
  connected_ = false;
  beat_sent_ = 0;
  beat_answered_ = true;
  ULONGLONG now = GetTickCount64();
  bool calm = started_at_ && now - started_at_ >= kCalmMs;
  deaths_in_row_ = calm ? 1 : deaths_in_row_ + 1;
  started_at_ = 0;
  DWORD wait = WaitBeforeStart(deaths_in_row_);
  LogError("chromium: " + why + " (" + std::to_string(deaths_in_row_) + " in a row); starting it again " +
           (wait ? "in " + std::to_string(wait) + " ms" : std::string("now")));
  client_.Close();  // the connection's reader has ended, or ends now (a hang)

  {
    std::lock_guard<std::mutex> lock(views_lock_);
    views_.clear();
  }
  unclaimed_.clear();
  popups_.clear();
  // The page made ahead went with its Chromium: no browser may start from it.
  spare_ = Spare();
  for (auto& s : storages_) {
    // Contexts live in Chromium's memory: made again, with the cookies last read.
    s.second->context_id.clear();
    s.second->context_proxy.clear();
    s.second->creating = false;
    s.second->waiting.clear();
    s.second->restore_cookies = true;
  }
  for (auto& d : downloads_) {
    if (!d.second->state.in_progress) continue;
    d.second->state.in_progress = false;
    d.second->state.canceled = true;
    host_->DownloadUpdated(d.second->browser_id, d.second->state, [](cef_engine::DownloadControl) {});
  }
  downloads_.clear();

  std::vector<int> had_page;
  for (auto& t : targets_) {
    if (t.second->closed) continue;
    if (t.second->started || !t.second->target_id.empty()) had_page.push_back(t.first);
    ForgetPage(t.second.get());
  }
  // As a crashed render process: the client reloads (which the page made
  // again does anyway) and may count the crashes.
  for (int id : had_page)
    if (Find(id)) host_->PageCrashed(id);

  int next = generation_;
  After(wait, [this, next] {
    if (!shutting_down_ && next == generation_) StartChromium(true);
  });
}

void ChromiumBrowserEngine::ForgetPage(Target* t) {
  int id = t->params.browser_id;
  if (!t->address.empty()) t->params.url = t->address;  // made again where it was
  for (auto& f : t->frames)
    if (f.second != t->params.main_frame_id) host_->FrameDetached(id, f.second);
  t->frames.clear();
  t->target_id.clear();
  t->session.clear();
  t->creating = t->session_ready = t->renderer_ready = t->started = false;
  t->awaiting_spare = t->spare_awaited = false;
  t->restoring = true;
  t->frame_sessions.clear();
  t->main_world.clear();
  t->engine_world.clear();
  t->context_frames.clear();
  t->status.clear();
  t->failed.clear();
  t->navigating.clear();
  t->error_pages.clear();
  t->committed.clear();
  t->width = t->height = 0;  // the new page gets the window's size
  t->move_in_flight = t->move_waiting = t->dragging = t->composing = t->dialog_open = false;
  t->caret_known = false;
  if (t->loading) {
    t->loading = false;
    host_->LoadingStateChanged(id, false, t->can_back, t->can_forward);
  }
  std::wstring title, detail;
  NoticeTexts(config_.locale, &title, &detail);
  t->view->SetReconnecting(true, title, detail);
}

void ChromiumBrowserEngine::EndRestoring(Target* t) {
  t->restoring = false;
  t->view->SetReconnecting(false);
  LogInfo("chromium: the page of browser " + std::to_string(t->params.browser_id) + " is back");
}

void ChromiumBrowserEngine::Heartbeat() {
  if (shutting_down_) return;
  After(kBeatMs, [this] { Heartbeat(); });
  if (!connected_) return;
  ULONGLONG now = GetTickCount64();
  if (!beat_answered_) {
    if (now - beat_sent_ < kHungMs) return;
    // Chromium's group is ended by its watchdog when this connection
    // closes, or by the next watchdog before it starts Chromium again.
    OnChromiumGone(generation_, "no answer for " + std::to_string(now - beat_sent_) + " ms: chromium hangs");
    return;
  }
  beat_sent_ = now;
  beat_answered_ = false;
  int generation = generation_;
  // Answered on the reader thread: a busy UI thread is no hang of Chromium.
  if (!client_.Send("", "Browser.getVersion", "{}", [this, generation](const JsonValue*, const std::string&) {
        if (generation == generation_) beat_answered_ = true;
      }))
    beat_answered_ = true;  // not sent: the connection's end is reported apart
  if (++beats_ % kCookieBeats == 0) SaveCookies();
}

void ChromiumBrowserEngine::SaveCookies() {
  for (auto& s : storages_) {
    if (s.second->context_id.empty()) continue;
    int storage_id = s.first;
    std::string context = s.second->context_id;
    Send("", "Storage.getCookies", Json().Str("browserContextId", context).Done(),
         [this, storage_id, context](const JsonValue* result, const std::string&) {
           auto it = storages_.find(storage_id);
           const JsonValue* cookies = result ? Member(*result, "cookies") : nullptr;
           if (it == storages_.end() || it->second->context_id != context || !cookies || !cookies->IsArray()) return;
           // As they can be set again: a session cookie has no expiry (-1 would expire it).
           std::string list = "[";
           for (const JsonValue& c : cookies->GetArray()) {
             if (!c.IsObject() || Member(c, "partitionKey")) continue;
             Json p;
             p.Str("name", Str(c, "name")).Str("value", Str(c, "value")).Str("domain", Str(c, "domain"))
                 .Str("path", Str(c, "path")).Bool("secure", GetBool(c, "secure"))
                 .Bool("httpOnly", GetBool(c, "httpOnly"));
             if (!GetBool(c, "session")) p.Num("expires", GetNumber(c, "expires"));
             if (!Str(c, "sameSite").empty()) p.Str("sameSite", Str(c, "sameSite"));
             if (!Str(c, "priority").empty()) p.Str("priority", Str(c, "priority"));
             if (!Str(c, "sourceScheme").empty()) p.Str("sourceScheme", Str(c, "sourceScheme"));
             if (Member(c, "sourcePort")) p.Int("sourcePort", GetInt(c, "sourcePort"));
             list += (list.size() > 1 ? "," : "") + p.Done();
           }
           it->second->cookies = list + "]";
         });
  }
}

void ChromiumBrowserEngine::RestoreCookies(int storage_id, std::function<void()> then) {
  auto it = storages_.find(storage_id);
  bool restore = it != storages_.end() && it->second->restore_cookies;
  if (restore) it->second->restore_cookies = false;
  if (!restore || it->second->cookies.size() <= 2 || it->second->context_id.empty()) {
    then();
    return;
  }
  Send("", "Storage.setCookies",
       Json().Raw("cookies", it->second->cookies).Str("browserContextId", it->second->context_id).Done(),
       [then](const JsonValue*, const std::string&) { then(); });
}

}  // namespace chromium
