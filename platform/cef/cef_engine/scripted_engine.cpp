// The scripted engine: both halves, the test driver and render scripts.
#include "cef_engine/scripted_engine.h"

#include <map>
#include <optional>
#include <set>

#include "cef_engine/scripted_internal.h"
#include "include/cef_app.h"
#include "src/browser_process.h"

namespace scripted {

namespace {

// ---- Engine messages ------------------------------------------------------
// Browser half to render half: ["commit", frame] ["run", request, frame, name, args] ["flush", request]
// Render half to browser half: ["result", request, value] ["flushed", request]

CefRefPtr<CefListValue> Message(const char* name) {
  CefRefPtr<CefListValue> m = CefListValue::Create();
  m->SetString(0, name);
  return m;
}

// Frame ids travel as doubles because CefListValue has no 64-bit integer slot. A double holds
// every integer up to 2^53 exactly, so an id of 7 goes out as 7.0 and comes back as 7.
double FrameNumber(int64 id) { return static_cast<double>(id); }
// Reverses FrameNumber by reading the double at index and truncating it back to int64.
int64 FrameOf(CefRefPtr<CefListValue> m, size_t index) { return static_cast<int64>(m->GetDouble(index)); }

// ---- Browser half -----------------------------------------------------------

struct BrowserRecord {
  // The address given at creation. Info reports it, while commits change only shown_url and
  // history.
  std::wstring url;
  int storage_id = 0;
  int opener_id = 0;
  CefBrowserSettings settings;
  HWND window = nullptr;
  // Every navigation, edit, focus and resize call the engine receives for this browser is appended
  // here. The driver reads the list through Commands and empties it through ClearCommands.
  std::vector<Command> commands;
  // The answer RequestClose gives for this browser. It defaults to letting the close go on and is
  // changed through SetBeforeUnloadAnswer.
  bool before_unload = true;
  // Main-frame commits in order. Commit cuts off the entries after history_index before appending,
  // so going back and then committing drops the forward entries.
  std::vector<std::wstring> history;
  // -1 until the first main-frame commit, so SetLoading reports neither back nor forward.
  int history_index = -1;
  bool loading = false;
  // The text HandleWindowMessage paints. It is set on each main-frame commit, and the window is
  // invalidated so the text repaints.
  std::wstring shown_url;
  // The frame and state from the last ContextMenu call, kept so that ContextMenuCommand can pass
  // the same ones to the host.
  int64 menu_frame = 0;
  cef_engine::ContextMenuState menu_state;
  // Download states keyed by download id. BeginDownload and UpdateDownload fill them, and
  // operator[] creates an entry for an id not seen before.
  std::map<uint32_t, cef_engine::DownloadState> downloads;
};

// Stands in for a real browser engine. Calls from the framework are only recorded per browser,
// while the driver functions below raise the load, popup, request and download events through the
// host. Render-half replies are matched to driver requests by number.
class ScriptedBrowserEngine : public cef_engine::BrowserEngine {
 public:
  // Only the host is kept. The config is ignored and initialization does not fail.
  bool Initialize(const cef_engine::EngineConfig& config, cef_engine::EngineHost* host) override {
    host_ = host;
    return true;
  }
  // Drops every browser record, while stored script results and answered marks stay.
  void Shutdown() override { records_.clear(); }
  void CreateStorage(int, const std::wstring&) override {}
  // Preferences are accepted without effect, and every set reports success.
  bool SetPreference(int, const std::string&, CefRefPtr<CefValue>, std::string*) override { return true; }

  void CreateBrowser(const cef_engine::BrowserParams& params) override {
    // operator[] creates the record or reuses an existing one. On reuse, fields not assigned here,
    // such as commands and history, keep their old values.
    BrowserRecord& r = records_[params.browser_id];
    r.url = params.url;
    r.storage_id = params.storage_id;
    r.opener_id = params.opener_id;
    r.settings = params.settings;
    r.window = params.window;
  }
  void RequestClose(int id) override {
    // An id without a record proceeds. The answer is posted as a UI task, so CloseAnswer reaches
    // the host during a later message-loop work slice rather than inside this call.
    bool proceed = Record(id) ? Record(id)->before_unload : true;
    host_->PostUiTask([this, id, proceed] { host_->CloseAnswer(id, proceed); });
  }
  // Once the record is gone, Add drops further calls for this id, and Info returns an empty
  // result.
  void CloseBrowser(int id) override { records_.erase(id); }

  // Nothing loads here; the call is only logged. The driver's BeforeBrowse, Commit and Finish
  // produce the load events.
  void LoadURL(int id, int64 frame, const std::wstring& url) override { Add(id, {Command::kLoadURL, frame, url}); }
  void Reload(int id, bool ignore_cache) override {
    Add(id, {ignore_cache ? Command::kReloadIgnoreCache : Command::kReload});
  }
  void GoBack(int id) override { Add(id, {Command::kGoBack}); }
  void GoForward(int id) override { Add(id, {Command::kGoForward}); }
  void StopLoad(int id) override { Add(id, {Command::kStopLoad}); }
  void ExecuteJavaScript(int id, int64 frame, const std::wstring& code, const std::wstring& url, int line) override {
    Add(id, {Command::kExecuteJavaScript, frame, code, url, line});
  }
  void Edit(int id, int64 frame, EditCommand command) override {
    // Any EditCommand other than kCopy or kPaste is logged as kSelectAll.
    Command::Kind kind = command == EditCommand::kCopy    ? Command::kCopy
                         : command == EditCommand::kPaste ? Command::kPaste
                                                          : Command::kSelectAll;
    Add(id, {kind, frame});
  }
  // Frame slot 0, since a download started this way is not tied to a frame.
  void StartDownload(int id, const std::wstring& url) override { Add(id, {Command::kStartDownload, 0, url}); }
  void SetFocus(int id, bool focus) override { Add(id, {focus ? Command::kSetFocus : Command::kKillFocus}); }
  void WasResized(int id) override { Add(id, {Command::kWasResized}); }
  void NotifyMoveOrResizeStarted(int id) override { Add(id, {Command::kNotifyMoveOrResizeStarted}); }

  // The window shows the address of its page, so that screenshots tell the browsers apart.
  bool HandleWindowMessage(int id, HWND window, UINT message, WPARAM, LPARAM, LRESULT* result) override {
    // Only painting is handled. Returning false for other messages leaves them to the caller's
    // default handling.
    if (message != WM_PAINT) return false;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT rect;
    GetClientRect(window, &rect);
    // The whole client area is cleared to white first. A window without a record is left blank,
    // and otherwise the address is drawn centered on one line and cut with an ellipsis when too
    // wide.
    FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    if (BrowserRecord* r = Record(id)) {
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(0x99, 0x99, 0x99));
      DrawTextW(dc, r->shown_url.c_str(), -1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    }
    EndPaint(window, &ps);
    *result = 0;
    return true;
  }

  // Replies from the render half carry the request number in slot 1. A "result" whose value is
  // missing or VTYPE_NULL is stored as nullptr, so a script returning null reads the same as one
  // returning nothing. A "flushed" reply only marks the request answered, and other kinds are
  // ignored.
  void OnRendererMessage(int id, const std::string& payload) override {
    CefRefPtr<CefListValue> m = cef_engine::DecodeList(payload);
    if (!m) return;
    std::string kind = m->GetString(0).ToString();
    int request = m->GetInt(1);
    if (kind == "result") {
      CefRefPtr<CefValue> value = m->GetValue(2);
      results_[request] = value && value->GetType() != VTYPE_NULL ? value : nullptr;
      answered_.insert(request);
    } else if (kind == "flushed") {
      answered_.insert(request);
    }
  }

  // Returns a pointer into the map node. It stays valid across inserts of other ids, since
  // std::map does not move nodes, but not across erasing this id.
  BrowserRecord* Record(int id) {
    auto it = records_.find(id);
    return it == records_.end() ? nullptr : &it->second;
  }
  cef_engine::EngineHost* host() { return host_; }
  // Pre-increment, so request numbers start at 1 and each call gets a new one.
  int NextRequest() { return ++last_request_; }
  bool Answered(int request) const { return answered_.count(request) != 0; }
  // Gives the stored value at most once and also clears the answered mark, so a second call for
  // the same request returns nullptr.
  CefRefPtr<CefValue> TakeResult(int request) {
    answered_.erase(request);
    auto it = results_.find(request);
    if (it == results_.end()) return nullptr;
    CefRefPtr<CefValue> v = it->second;
    results_.erase(it);
    return v;
  }

 private:
  // Calls for ids without a record, whether before CreateBrowser or after CloseBrowser, are
  // dropped.
  void Add(int id, Command command) {
    if (BrowserRecord* r = Record(id)) r->commands.push_back(command);
  }

  cef_engine::EngineHost* host_ = nullptr;
  std::map<int, BrowserRecord> records_;
  std::map<int, CefRefPtr<CefValue>> results_;
  std::set<int> answered_;
  int last_request_ = 0;
};

// Set by CreateBrowserEngine. Engine() dereferences it unchecked, so the driver functions need the
// engine created first.
ScriptedBrowserEngine* g_browser_engine = nullptr;

// ---- Render half --------------------------------------------------------------

std::map<std::string, RenderScript>& Scripts() {
  // Built on first call and never destroyed, so the map can be reached during static
  // initialization and still exists during static destruction.
  static auto* scripts = new std::map<std::string, RenderScript>();
  return *scripts;
}

// Set by Start and cleared by Stop. CallNative checks it, but OnBrowserMessage uses it unchecked.
cef_engine::RendererHost* g_render_host = nullptr;

CefRefPtr<CefListValue>& CallLog() {
  // Built on first use, like Scripts. The log holds one list per RecordingHandler call, and
  // TakeCallLog swaps in a fresh list.
  static auto* log = new CefRefPtr<CefListValue>(CefListValue::Create());
  return *log;
}

class ScriptedRendererEngine : public cef_engine::RendererEngine {
 public:
  // Only the host is kept; the command line is ignored.
  bool Start(cef_engine::RendererHost* host, CefRefPtr<CefCommandLine>) override {
    g_render_host = host;
    return true;
  }
  void Stop() override { g_render_host = nullptr; }
  void BrowserAttached(int) override {}
  void BrowserDetached(int) override {}

  // "commit" creates a local V8 context for the frame and registers it with the host. Later "run"
  // requests find their context through that registration, so a frame that never committed cannot
  // run scripts.
  void OnBrowserMessage(int id, const std::string& payload) override {
    CefRefPtr<CefListValue> m = cef_engine::DecodeList(payload);
    if (!m) return;
    std::string kind = m->GetString(0).ToString();
    if (kind == "commit") {
      int64 frame_id = FrameOf(m, 1);
      CefRefPtr<CefFrame> frame = g_render_host->GetFrame(id, frame_id);
      if (frame) {
        g_render_host->ContextCreated(id, frame_id,
                                      cef_engine::CreateLocalContext(g_render_host->GetBrowser(id), frame));
      }
    } else if (kind == "run") {
      int request = m->GetInt(1);
      int64 frame_id = FrameOf(m, 2);
      std::string name = m->GetString(3).ToString();
      CefRefPtr<CefListValue> args = m->GetList(4);
      CefRefPtr<CefValue> result;
      auto script = Scripts().find(name);
      // Frame 0 means running without a page context. A script runs only when it is registered
      // and, for a nonzero frame, the frame has a context that can be entered.
      CefRefPtr<CefV8Context> context = frame_id ? g_render_host->GetContext(id, frame_id) : nullptr;
      if (script != Scripts().end() && (!frame_id || context)) {
        if (context) {
          if (context->Enter()) {
            // Missing arguments become an empty list, so a script receives a list even when none
            // was sent.
            result = script->second(context, args ? args : CefListValue::Create());
            context->Exit();
          }
        } else {
          result = script->second(nullptr, args ? args : CefListValue::Create());
        }
      }
      // A reply goes out in every case, including an unknown script or a missing context, with
      // slot 2 left empty. The driver's wait therefore ends with a null result.
      CefRefPtr<CefListValue> reply = Message("result");
      reply->SetInt(1, request);
      if (result) reply->SetValue(2, result);
      g_render_host->SendToBrowser(id, cef_engine::EncodeList(reply));
    } else if (kind == "flush") {
      CefRefPtr<CefListValue> reply = Message("flushed");
      // Echoes the request number so the driver's wait for this flush ends.
      reply->SetInt(1, m->GetInt(1));
      g_render_host->SendToBrowser(id, cef_engine::EncodeList(reply));
    }
  }
};

// ---- Driver helpers -------------------------------------------------------

ScriptedBrowserEngine& Engine() { return *g_browser_engine; }

// A null browser maps to id 0.
int IdOf(CefRefPtr<CefBrowser> browser) { return browser ? browser->GetIdentifier() : 0; }

// Runs fn as framework work (inside cef_do_message_loop_work) and waits for it.
template <typename F>
auto InWork(F fn) -> decltype(fn()) {
  using R = decltype(fn());
  // The task captures locals by reference and PumpUntil spins until the task has run. This nests a
  // message-loop slice that runs fn as ordinary framework work.
  if constexpr (std::is_void_v<R>) {
    bool done = false;
    Engine().host()->PostUiTask([&] {
      fn();
      done = true;
    });
    PumpUntil([&] { return done; });
  } else {
    std::optional<R> result;
    Engine().host()->PostUiTask([&] { result = fn(); });
    PumpUntil([&] { return result.has_value(); });
    // If the wait ends before the task ran, a value-initialized R is returned, for example false
    // for bool.
    return result ? *result : R();
  }
}

// Back is enabled when an entry exists before the index, and forward when one exists after it.
// With three entries and index 1, both are true; with index 2, only back is true.
void SetLoading(int id, BrowserRecord& r, bool loading) {
  r.loading = loading;
  bool back = r.history_index > 0;
  bool forward = r.history_index + 1 < static_cast<int>(r.history.size());
  Engine().host()->LoadingStateChanged(id, loading, back, forward);
}

int64 MainFrameOf(int id) {
  // Looks the browser up in the browser process. A browser not found there yields 0, which no
  // frame compares equal to unless the frame id passed is also 0.
  CefRefPtr<cef_impl::BrowserImpl> b = cef_impl::BrowserProcess::Get()->FindBrowser(id);
  return b ? b->main_frame_id() : 0;
}

bool AwaitAnswer(int request) {
  // Returns false when PumpUntil times out before the render half replies.
  return PumpUntil([request] { return Engine().Answered(request); });
}

// Builds the menu the host receives as its default. The editable flag wins over selection, and
// with neither set the page navigation menu is built. A null label adds a separator, and '&' marks
// the Windows menu mnemonic letter.
std::vector<cef_engine::MenuItem> DefaultMenu(const cef_engine::ContextMenuState& state) {
  std::vector<cef_engine::MenuItem> items;
  auto add = [&items](int id, const wchar_t* label) {
    cef_engine::MenuItem item;
    if (label) {
      item.command_id = id;
      item.label = label;
    } else {
      item.type = MENUITEMTYPE_SEPARATOR;
    }
    items.push_back(item);
  };
  if (state.type_flags & CM_TYPEFLAG_EDITABLE) {
    add(MENU_ID_UNDO, L"&Undo");
    add(MENU_ID_REDO, L"&Redo");
    add(0, nullptr);
    add(MENU_ID_CUT, L"Cu&t");
    add(MENU_ID_COPY, L"&Copy");
    add(MENU_ID_PASTE, L"&Paste");
    add(MENU_ID_DELETE, L"&Delete");
    add(0, nullptr);
    add(MENU_ID_SELECT_ALL, L"Select &all");
  } else if (state.type_flags & CM_TYPEFLAG_SELECTION) {
    add(MENU_ID_COPY, L"&Copy");
  } else {
    add(MENU_ID_BACK, L"&Back");
    add(MENU_ID_FORWARD, L"&Forward");
    add(MENU_ID_RELOAD, L"Re&load");
    add(0, nullptr);
    add(MENU_ID_PRINT, L"&Print...");
    add(MENU_ID_VIEW_SOURCE, L"View s&ource");
  }
  return items;
}

// A page function that records its calls in the render process's log.
class RecordingHandler : public CefV8Handler {
 public:
  explicit RecordingHandler(const std::string& tag) : tag_(tag) {}
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString& exception) override {
    // Slot 0 holds the tag, and slots 1 onward hold the arguments. An argument ToValue cannot
    // convert, such as undefined, is stored as null so positions stay aligned: f(1, undefined)
    // logs [tag, 1, null].
    CefRefPtr<CefListValue> entry = CefListValue::Create();
    entry->SetString(0, tag_);
    for (size_t i = 0; i < arguments.size(); ++i) {
      CefRefPtr<CefValue> v = ToValue(arguments[i]);
      if (v) entry->SetValue(i + 1, v);
      else entry->SetNull(i + 1);
    }
    // Appends at index GetSize, which is the next free slot.
    CallLog()->SetList(CallLog()->GetSize(), entry);
    return true;
  }

 private:
  std::string tag_;
  IMPLEMENT_REFCOUNTING(RecordingHandler);
};

SCRIPTED_RENDER_SCRIPT(scripted_take_call_log) {
  // The script TakeCallLog(browser) runs. It hands back the render-side log wrapped in a value and
  // leaves an empty log behind.
  CefRefPtr<CefValue> log = CefValue::Create();
  log->SetList(TakeCallLog());
  return log;
}

}  // namespace

std::unique_ptr<cef_engine::BrowserEngine> CreateBrowserEngine() {
  // The driver functions reach this engine through g_browser_engine, so they depend on this
  // function having been called.
  auto engine = std::make_unique<ScriptedBrowserEngine>();
  g_browser_engine = engine.get();
  return engine;
}

std::unique_ptr<cef_engine::RendererEngine> CreateRendererEngine() {
  // The render half keeps no global engine pointer; what the driver needs from it lives in
  // g_render_host, set by Start.
  return std::make_unique<ScriptedRendererEngine>();
}

// ---- Pumping ------------------------------------------------------------------

bool PumpUntil(const std::function<bool()>& done, DWORD timeout_ms) {
  // Each round drains the Windows message queue, runs one framework work slice and then tests
  // done, so done is tested at least once before any timeout. The wait between rounds lasts up to
  // 10 ms or until input arrives. Unsigned subtraction gives the elapsed time even across a
  // GetTickCount wraparound.
  DWORD start = GetTickCount();
  while (true) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    cef_do_message_loop_work();
    if (done()) return true;
    if (GetTickCount() - start > timeout_ms) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

void PumpPending() {
  bool done = false;
  // Posts a marker task and pumps until it has run. Without an engine nothing is posted, and the
  // predicate is true at once.
  if (g_browser_engine) Engine().host()->PostUiTask([&] { done = true; });
  PumpUntil([&] { return done || !g_browser_engine; });
}

// ---- Browsers -------------------------------------------------------------------

std::vector<CefRefPtr<CefBrowser>> Browsers() {
  std::vector<CefRefPtr<CefBrowser>> all;
  if (auto* p = cef_impl::BrowserProcess::Get()) {
    for (auto& b : p->AllBrowsers()) {
      // Only browsers that report alive are listed. Without a browser process the list is empty.
      if (b->alive()) all.push_back(b.get());
    }
  }
  return all;
}

BrowserInfo Info(CefRefPtr<CefBrowser> browser) {
  BrowserInfo info;
  // Without the engine or a record for this browser, an empty BrowserInfo is returned.
  BrowserRecord* r = g_browser_engine ? Engine().Record(IdOf(browser)) : nullptr;
  if (!r) return info;
  info.url = r->url;
  info.settings = r->settings;
  info.storage_id = r->storage_id;
  info.opener_id = r->opener_id;
  // Window data is read only while the window still exists.
  if (r->window && IsWindow(r->window)) {
    info.parent = GetAncestor(r->window, GA_PARENT);
    info.style = static_cast<DWORD>(GetWindowLongPtrW(r->window, GWL_STYLE));
    info.ex_style = static_cast<DWORD>(GetWindowLongPtrW(r->window, GWL_EXSTYLE));
    GetWindowRect(r->window, &info.rect);
    // For a child window, the screen rectangle is converted into parent client coordinates,
    // treating the RECT as two POINTs.
    if (info.style & WS_CHILD) MapWindowPoints(HWND_DESKTOP, info.parent, reinterpret_cast<POINT*>(&info.rect), 2);
  }
  info.render_process_id = RenderProcessId(browser);
  return info;
}

std::vector<Command> Commands(CefRefPtr<CefBrowser> browser) {
  BrowserRecord* r = g_browser_engine ? Engine().Record(IdOf(browser)) : nullptr;
  // Returns a copy, so later commands do not change a list the caller holds.
  return r ? r->commands : std::vector<Command>();
}

void ClearCommands(CefRefPtr<CefBrowser> browser) {
  if (BrowserRecord* r = g_browser_engine ? Engine().Record(IdOf(browser)) : nullptr) r->commands.clear();
}

// ---- Frames and loads ---------------------------------------------------------

int64 AddFrame(CefRefPtr<CefBrowser> browser, int64 parent_id, const std::wstring& name) {
  int id = IdOf(browser);
  return InWork([=] {
    // The host supplies the new id and is told about the frame inside the same work slice.
    int64 frame = Engine().host()->NewFrameId();
    Engine().host()->FrameAttached(id, frame, parent_id, name);
    return frame;
  });
}

void RemoveFrame(CefRefPtr<CefBrowser> browser, int64 frame_id) {
  int id = IdOf(browser);
  InWork([=] { Engine().host()->FrameDetached(id, frame_id); });
}

bool BeforeBrowse(CefRefPtr<CefBrowser> browser, int64 frame_id, const std::wstring& url, bool user_gesture,
                  bool is_redirect) {
  // The main-frame check happens before the work, and a request type is chosen from it. A user
  // gesture is sent as a link transition and anything else as explicit.
  int id = IdOf(browser);
  bool main = frame_id == MainFrameOf(id);
  return InWork([=] {
    CefRefPtr<CefRequest> request = cef_engine::NewRequest(url, L"GET", main ? RT_MAIN_FRAME : RT_SUB_FRAME,
                                                           user_gesture ? TT_LINK : TT_EXPLICIT, {});
    // LoadPage treats true as a cancelled navigation.
    return Engine().host()->BeforeBrowse(id, frame_id, request, user_gesture, is_redirect);
  });
}

void Commit(CefRefPtr<CefBrowser> browser, int64 frame_id, const std::wstring& url, cef_transition_type_t transition) {
  // Order matters: FrameNavigated and LoadStarted reach the host before the "commit" message asks
  // the render half to create the frame's context.
  int id = IdOf(browser);
  InWork([=] {
    BrowserRecord* r = Engine().Record(id);
    if (!r) return;
    bool main = frame_id == MainFrameOf(id);
    if (main) {
      // With history [a, b, c] and index 1, committing d resizes to [a, b], appends d and sets the
      // index to 2.
      r->history.resize(r->history_index + 1);
      r->history.push_back(url);
      r->history_index = static_cast<int>(r->history.size()) - 1;
      r->shown_url = url;
      if (r->window) InvalidateRect(r->window, nullptr, TRUE);
      SetLoading(id, *r, true);
    }
    Engine().host()->FrameNavigated(id, frame_id, url);
    Engine().host()->LoadStarted(id, frame_id, transition);
    CefRefPtr<CefListValue> m = Message("commit");
    m->SetDouble(1, FrameNumber(frame_id));
    Engine().host()->SendToRenderer(id, cef_engine::EncodeList(m));
  });
}

// LoadFinished goes out before the loading flag is cleared. Only the main frame changes the
// loading state.
void Finish(CefRefPtr<CefBrowser> browser, int64 frame_id, int http_status) {
  int id = IdOf(browser);
  InWork([=] {
    Engine().host()->LoadFinished(id, frame_id, http_status);
    BrowserRecord* r = Engine().Record(id);
    if (r && frame_id == MainFrameOf(id)) SetLoading(id, *r, false);
  });
}

void Fail(CefRefPtr<CefBrowser> browser, int64 frame_id, cef_errorcode_t error, const std::wstring& failed_url,
          const std::wstring& error_text) {
  int id = IdOf(browser);
  InWork([=] {
    Engine().host()->LoadFailed(id, frame_id, error, error_text, failed_url);
    BrowserRecord* r = Engine().Record(id);
    if (r && frame_id == MainFrameOf(id)) SetLoading(id, *r, false);
  });
}

bool LoadPage(CefRefPtr<CefBrowser> browser, const std::wstring& url, int http_status) {
  // Uses frame 0 when there is no main frame. A cancelled BeforeBrowse stops here, with no commit
  // or finish.
  int64 main = browser->GetMainFrame() ? browser->GetMainFrame()->GetIdentifier() : 0;
  if (BeforeBrowse(browser, main, url)) return false;
  Commit(browser, main, url);
  Finish(browser, main, http_status);
  return true;
}

void SetTitle(CefRefPtr<CefBrowser> browser, const std::wstring& title) {
  int id = IdOf(browser);
  InWork([=] { Engine().host()->TitleChanged(id, title); });
}

void SetBeforeUnloadAnswer(CefRefPtr<CefBrowser> browser, bool proceed) {
  // Changes only what RequestClose answers for this browser.
  if (BrowserRecord* r = Engine().Record(IdOf(browser))) r->before_unload = proceed;
}

// ---- Decisions ----------------------------------------------------------------

bool Popup(CefRefPtr<CefBrowser> browser, int64 frame_id, const std::wstring& target_url,
           cef_window_open_disposition_t disposition, bool user_gesture, const std::wstring& target_frame_name) {
  int id = IdOf(browser);
  // Returns the host's BeforePopup answer, sent with default popup features.
  return InWork([=] {
    return Engine().host()->BeforePopup(id, frame_id, target_url, target_frame_name, disposition, user_gesture,
                                        CefPopupFeatures());
  });
}

bool OpenURLFromTab(CefRefPtr<CefBrowser> browser, int64 frame_id, const std::wstring& target_url,
                    cef_window_open_disposition_t disposition, bool user_gesture) {
  int id = IdOf(browser);
  return InWork([=] { return Engine().host()->OpenURLFromTab(id, frame_id, target_url, disposition, user_gesture); });
}

RequestResult Request(CefRefPtr<CefBrowser> browser, int64 frame_id, const std::wstring& url, cef_resource_type_t type,
                      const CefRequest::HeaderMap& headers, const std::wstring& method) {
  int id = IdOf(browser);
  // The host answers through a callback that may run after the work task, so the result is shared
  // and a second wait follows InWork. An answer that never comes counts as not allowed. The URL
  // and headers are read back afterwards, so changes the host made to the request show in the
  // result.
  auto result = std::make_shared<std::optional<bool>>();
  CefRefPtr<CefRequest> request = cef_engine::NewRequest(url, method, type, TT_EXPLICIT, headers);
  InWork([=] { Engine().host()->BeforeResourceLoad(id, frame_id, request, [result](bool allow) { *result = allow; }); });
  PumpUntil([&] { return result->has_value(); });
  RequestResult out;
  out.allowed = result->value_or(false);
  out.url = request->GetURL().ToWString();
  request->GetHeaderMap(out.headers);
  return out;
}

AuthResult Auth(CefRefPtr<CefBrowser> browser, int64 frame_id, bool is_proxy, const std::wstring& host, int port,
                const std::wstring& realm, const std::wstring& scheme) {
  int id = IdOf(browser);
  // The answer is held the same way as in Request. When none comes, a default AuthResult is
  // returned.
  auto result = std::make_shared<std::optional<AuthResult>>();
  InWork([=] {
    Engine().host()->AuthRequired(id, frame_id, is_proxy, host, port, realm, scheme,
                                  [result](bool answered, const std::wstring& user, const std::wstring& password) {
                                    *result = AuthResult{answered, user, password};
                                  });
  });
  PumpUntil([&] { return result->has_value(); });
  return result->value_or(AuthResult());
}

bool ProtocolExecution(CefRefPtr<CefBrowser> browser, const std::wstring& url) {
  int id = IdOf(browser);
  return InWork([=] { return Engine().host()->ProtocolExecution(id, url); });
}

DownloadResult BeginDownload(CefRefPtr<CefBrowser> browser, uint32_t download_id, const std::wstring& url,
                             const std::wstring& suggested_name, const std::wstring& mime_type, int64 total_bytes) {
  // The state is stored before the host is asked. After the answer, the chosen path is written
  // back as full_path.
  int id = IdOf(browser);
  cef_engine::DownloadState state;
  state.id = download_id;
  state.url = url;
  state.suggested_name = suggested_name;
  state.mime_type = mime_type;
  state.total_bytes = total_bytes;
  if (BrowserRecord* r = Engine().Record(id)) r->downloads[download_id] = state;
  auto result = std::make_shared<std::optional<DownloadResult>>();
  InWork([=] {
    Engine().host()->DownloadStarting(id, state, [result](bool proceed, const std::wstring& path, bool dialog) {
      *result = DownloadResult{proceed, path, dialog};
    });
  });
  PumpUntil([&] { return result->has_value(); });
  DownloadResult out = result->value_or(DownloadResult());
  if (BrowserRecord* r = Engine().Record(id)) r->downloads[download_id].full_path = out.path;
  return out;
}

cef_engine::DownloadControl UpdateDownload(CefRefPtr<CefBrowser> browser, uint32_t download_id, int64 received_bytes,
                                           bool complete, bool canceled) {
  int id = IdOf(browser);
  BrowserRecord* r = Engine().Record(id);
  // A browser without a record gets kResume without the host being called.
  if (!r) return cef_engine::DownloadControl::kResume;
  cef_engine::DownloadState& state = r->downloads[download_id];
  state.id = download_id;
  state.received_bytes = received_bytes;
  state.complete = complete;
  state.canceled = canceled;
  // Derived from the other two flags, so a complete or canceled download is never in progress.
  state.in_progress = !complete && !canceled;
  cef_engine::DownloadState snapshot = state;
  auto control = std::make_shared<cef_engine::DownloadControl>(cef_engine::DownloadControl::kResume);
  InWork([=] {
    Engine().host()->DownloadUpdated(id, snapshot, [control](cef_engine::DownloadControl c) { *control = c; });
  });
  // Returns what the callback set by the time the work task finished, and kResume otherwise.
  return *control;
}

std::vector<cef_engine::MenuItem> ContextMenu(CefRefPtr<CefBrowser> browser, int64 frame_id,
                                              const cef_engine::ContextMenuState& state) {
  int id = IdOf(browser);
  // Stores the frame and state that ContextMenuCommand passes on later.
  if (BrowserRecord* r = Engine().Record(id)) {
    r->menu_frame = frame_id;
    r->menu_state = state;
  }
  // Returns the host's items, starting from the default menu for this state.
  return InWork([=] { return Engine().host()->ContextMenu(id, frame_id, state, DefaultMenu(state)); });
}

bool ContextMenuCommand(CefRefPtr<CefBrowser> browser, int command_id, int event_flags) {
  int id = IdOf(browser);
  BrowserRecord* r = Engine().Record(id);
  if (!r) return false;
  // Uses the frame and state from the last ContextMenu call; without a record the command is not
  // handled.
  int64 frame = r->menu_frame;
  cef_engine::ContextMenuState state = r->menu_state;
  return InWork([=] {
    bool handled = Engine().host()->ContextMenuCommand(id, frame, state, command_id, event_flags);
    // Dismissal follows the command whether or not the host handled it.
    Engine().host()->ContextMenuDismissed(id, frame);
    return handled;
  });
}

KeyResult Key(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, bool page_consumes) {
  int id = IdOf(browser);
  return InWork([=] {
    KeyResult result;
    // A pre-key decision that handles the key stops it before the page. Otherwise KeyEvent runs
    // only when the page does not consume the key or the key is a shortcut. With page_consumes
    // true and a non-shortcut key, reached_page is true and post_handled stays false.
    cef_engine::KeyDecision decision = Engine().host()->PreKeyEvent(id, event, nullptr);
    result.pre_handled = decision.handled;
    result.is_shortcut = decision.is_shortcut;
    if (decision.handled) return result;
    result.reached_page = true;
    if (!page_consumes || decision.is_shortcut) result.post_handled = Engine().host()->KeyEvent(id, event, nullptr);
    return result;
  });
}

// ---- Render process -------------------------------------------------------------

DWORD RenderProcessId(CefRefPtr<CefBrowser> browser) {
  auto* p = cef_impl::BrowserProcess::Get();
  // Yields 0 when there is no browser process, browser or renderer.
  CefRefPtr<cef_impl::BrowserImpl> b = p ? p->FindBrowser(IdOf(browser)) : nullptr;
  return b && b->renderer() ? b->renderer()->process_id() : 0;
}

bool KillRenderProcess(CefRefPtr<CefBrowser> browser, UINT exit_code) {
  auto* p = cef_impl::BrowserProcess::Get();
  CefRefPtr<cef_impl::BrowserImpl> b = p ? p->FindBrowser(IdOf(browser)) : nullptr;
  if (!b || !b->renderer() || !b->renderer()->Kill(exit_code)) return false;
  // Waits up to 5 s for the process to exit, and returns true whether or not it exits in that
  // time.
  WaitForSingleObject(b->renderer()->process(), 5000);
  return true;
}

bool FlushRenderer(CefRefPtr<CefBrowser> browser) {
  int id = IdOf(browser);
  // Makes a round trip through the render half. TakeResult clears the answered mark, and the
  // function returns whether the reply arrived before the timeout.
  int request = Engine().NextRequest();
  InWork([=] {
    CefRefPtr<CefListValue> m = Message("flush");
    m->SetInt(1, request);
    Engine().host()->SendToRenderer(id, cef_engine::EncodeList(m));
  });
  bool ok = AwaitAnswer(request);
  Engine().TakeResult(request);
  return ok;
}

CefRefPtr<CefValue> RunScript(CefRefPtr<CefBrowser> browser, int64 frame_id, const std::string& name,
                              CefRefPtr<CefListValue> args) {
  int id = IdOf(browser);
  // Frame 0 runs the script without a context. The result is nullptr on timeout, for an unknown
  // script, for a frame without a context, or when the script returns null.
  int request = Engine().NextRequest();
  CefRefPtr<CefListValue> list = args ? args : CefListValue::Create();
  InWork([=] {
    CefRefPtr<CefListValue> m = Message("run");
    m->SetInt(1, request);
    m->SetDouble(2, FrameNumber(frame_id));
    m->SetString(3, name);
    m->SetList(4, list);
    Engine().host()->SendToRenderer(id, cef_engine::EncodeList(m));
  });
  AwaitAnswer(request);
  return Engine().TakeResult(request);
}

// ---- Render scripts -------------------------------------------------------------

void RegisterRenderScript(const char* name, RenderScript script) { Scripts()[name] = script; }

bool CallNative(CefRefPtr<CefV8Context> context, const std::wstring& name, const CefV8ValueList& arguments,
                CefRefPtr<CefV8Value>& retval) {
  // Without a render host nothing is invoked. The exception text is discarded, and an unset return
  // value becomes undefined.
  if (!g_render_host) return false;
  CefString exception;
  retval = nullptr;
  bool handled = g_render_host->InvokeNative(context, name, nullptr, arguments, retval, exception);
  if (!retval) retval = CefV8Value::CreateUndefined();
  return handled;
}

CefRefPtr<CefValue> ToValue(CefRefPtr<CefV8Value> value) {
  // Invalid or undefined values give nullptr, which callers store as null or leave out. A function
  // is turned into the text "[function name]".
  if (!value || !value->IsValid() || value->IsUndefined()) return nullptr;
  CefRefPtr<CefValue> out = CefValue::Create();
  if (value->IsNull()) {
    out->SetNull();
  } else if (value->IsBool()) {
    out->SetBool(value->GetBoolValue());
  } else if (value->IsInt()) {
    out->SetInt(value->GetIntValue());
  } else if (value->IsDouble()) {
    out->SetDouble(value->GetDoubleValue());
  } else if (value->IsString()) {
    out->SetString(value->GetStringValue());
  } else if (value->IsFunction()) {
    out->SetString(L"[function " + value->GetFunctionName().ToWString() + L"]");
  } else if (value->IsArray()) {
    CefRefPtr<CefListValue> list = CefListValue::Create();
    int n = value->GetArrayLength();
    // The list takes the array's length, and elements that do not convert are left unset.
    list->SetSize(n);
    for (int i = 0; i < n; ++i) {
      if (CefRefPtr<CefValue> item = ToValue(value->GetValue(i))) list->SetValue(i, item);
    }
    out->SetList(list);
  } else if (value->IsObject()) {
    CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
    std::vector<CefString> keys;
    value->GetKeys(keys);
    for (auto& key : keys) {
      // Object keys whose values do not convert are kept as null.
      if (CefRefPtr<CefValue> item = ToValue(value->GetValue(key))) dict->SetValue(key, item);
      else dict->SetNull(key);
    }
    out->SetDictionary(dict);
  }
  return out;
}

CefRefPtr<CefV8Value> ToV8(CefRefPtr<CefValue> value) {
  // Missing values become undefined, as do types with no case here. Lists and dictionaries convert
  // recursively.
  if (!value) return CefV8Value::CreateUndefined();
  switch (value->GetType()) {
    case VTYPE_NULL: return CefV8Value::CreateNull();
    case VTYPE_BOOL: return CefV8Value::CreateBool(value->GetBool());
    case VTYPE_INT: return CefV8Value::CreateInt(value->GetInt());
    case VTYPE_DOUBLE: return CefV8Value::CreateDouble(value->GetDouble());
    case VTYPE_STRING: return CefV8Value::CreateString(value->GetString());
    case VTYPE_LIST: {
      CefRefPtr<CefListValue> list = value->GetList();
      CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(static_cast<int>(list->GetSize()));
      for (size_t i = 0; i < list->GetSize(); ++i) array->SetValue(static_cast<int>(i), ToV8(list->GetValue(i)));
      return array;
    }
    case VTYPE_DICTIONARY: {
      CefRefPtr<CefDictionaryValue> dict = value->GetDictionary();
      CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
      CefDictionaryValue::KeyList keys;
      dict->GetKeys(keys);
      for (auto& key : keys) object->SetValue(key, ToV8(dict->GetValue(key)), V8_PROPERTY_ATTRIBUTE_NONE);
      return object;
    }
    default: return CefV8Value::CreateUndefined();
  }
}

CefV8ValueList ToV8List(CefRefPtr<CefListValue> list) {
  CefV8ValueList out;
  // A null list gives an empty vector.
  for (size_t i = 0; list && i < list->GetSize(); ++i) out.push_back(ToV8(list->GetValue(i)));
  return out;
}

CefRefPtr<CefV8Value> RecordingFunction(const std::string& tag) {
  // Each call of the returned function is appended to the call log under the tag.
  return CefV8Value::CreateFunction(tag, new RecordingHandler(tag));
}

CefRefPtr<CefListValue> TakeCallLog() {
  // Swaps in a fresh list and returns the old one, so each call is returned only once.
  CefRefPtr<CefListValue> log = CallLog();
  CallLog() = CefListValue::Create();
  return log;
}

CefRefPtr<CefListValue> TakeCallLog(CefRefPtr<CefBrowser> browser) {
  // Frame 0, so the script runs in the render half without a page context. A reply that is not a
  // list gives an empty list.
  CefRefPtr<CefValue> v = RunScript(browser, 0, "scripted_take_call_log");
  return v && v->GetType() == VTYPE_LIST ? v->GetList() : CefListValue::Create();
}

}  // namespace scripted
