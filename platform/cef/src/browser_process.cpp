// The framework in the browser process.
#include "src/browser_process.h"

#include "src/debug_log.h"
#include "src/engines.h"
#include "src/handler_objects.h"
#include "src/request_context.h"
#include "src/trusted_origins.h"
#include "src/values_impl.h"
#include "src/wire.h"

namespace cef_impl {

namespace {

// The one framework instance: set by Initialize and cleared by Shutdown or a failed Start. The
// window procedures and Get read it, so they must cope with it being null.
BrowserProcess* g_process = nullptr;

// Posted by PostUiTask and by render processes that sent frames.
constexpr UINT kWakeMessage = kChannelWakeMessage;
// Class of the message-only window that PostUiTask and render processes post wake-ups to. It is
// registered in RegisterClasses together with the browser class.
constexpr wchar_t kWakeClass[] = L"TalvoCefMessageWindow";
// Class of every browser window created by CreateBrowserNow; its messages go to BrowserWindowProc.
constexpr wchar_t kBrowserClass[] = L"CefBrowserWindow";

LRESULT CALLBACK WakeWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The wake-up message only makes the embedder's loop turn; the work itself
  // runs in cef_do_message_loop_work.
  if (message == kWakeMessage) return 0;
  return DefWindowProcW(window, message, wparam, lparam);
}

// The engine gets first pick of every message for a known browser. Only messages it leaves
// unclaimed reach the background painting and destroy handling below.
LRESULT CALLBACK BrowserWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The raw BrowserImpl pointer that CreateBrowserNow stores after the window exists. It is zero
  // for messages sent during CreateWindowExW and after WM_DESTROY clears it, so every use checks
  // it.
  auto* browser = reinterpret_cast<BrowserImpl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (browser && g_process) {
    LRESULT result = 0;
    // A true return means the engine handled the message completely, and result is what the window
    // procedure returns.
    if (g_process->engine()->HandleWindowMessage(browser->GetIdentifier(), window, message, wparam, lparam, &result)) {
      return result;
    }
  }
  switch (message) {
    case WM_ERASEBKGND: {
      // Colour choice: the browser's own background colour if its alpha is nonzero, else the
      // process-wide colour if its alpha is nonzero, else this default. Only the red, green and
      // blue parts reach the brush.
      cef_color_t color = 0xFFFFFFFF;
      if (browser && CefColorGetA(browser->settings().background_color)) color = browser->settings().background_color;
      else if (g_process && CefColorGetA(g_process->settings().background_color)) color = g_process->settings().background_color;
      RECT rect;
      GetClientRect(window, &rect);
      // A brush is made and deleted for each erase, so no GDI object outlives the message.
      HBRUSH brush = CreateSolidBrush(RGB(CefColorGetR(color), CefColorGetG(color), CefColorGetB(color)));
      FillRect(reinterpret_cast<HDC>(wparam), &rect, brush);
      DeleteObject(brush);
      // A nonzero return tells Windows the background is erased, so the default erase does not
      // paint over this fill.
      return 1;
    }
    case WM_DESTROY:
      if (browser) {
        // The pointer is cleared before OnWindowDestroyed, so any later message for this window
        // (such as WM_NCDESTROY) finds no browser even if that call lets the browser be released.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        browser->OnWindowDestroyed();
      }
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Both classes are registered from one struct. Cursor and double-click style are set only after
// the wake class is registered, so only the browser class has them.
void RegisterClasses(HINSTANCE instance) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.hInstance = instance;
  wc.lpfnWndProc = WakeWindowProc;
  wc.lpszClassName = kWakeClass;
  RegisterClassExW(&wc);
  wc.lpfnWndProc = BrowserWindowProc;
  wc.lpszClassName = kBrowserClass;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.style = CS_DBLCLKS;
  RegisterClassExW(&wc);
}

// Maps a render process exit code to a termination status. For example, 0 is below the threshold
// and is not 1, so it becomes TS_ABNORMAL_TERMINATION, while 1 becomes TS_PROCESS_WAS_KILLED.
cef_termination_status_t StatusOf(DWORD exit_code) {
  if (exit_code >= 0xC0000000u) return TS_PROCESS_CRASHED;  // an exception code
  if (exit_code == 1) return TS_PROCESS_WAS_KILLED;          // ended from outside
  return TS_ABNORMAL_TERMINATION;
}

}  // namespace

// Null before Initialize succeeds and after Shutdown.
BrowserProcess* BrowserProcess::Get() { return g_process; }

// Only one instance may exist. When Start fails, Stop undoes whatever Start managed to set up, and
// the global is cleared so a later call can try again.
bool BrowserProcess::Initialize(const cef_settings_t& settings, CefRefPtr<CefApp> app) {
  if (g_process) {
    LogError("cef_initialize called twice");
    return false;
  }
  g_process = new BrowserProcess();
  if (!g_process->Start(settings, app)) {
    g_process->Stop();
    delete g_process;
    g_process = nullptr;
    return false;
  }
  return true;
}

// Calling it without a successful Initialize does nothing.
void BrowserProcess::Shutdown() {
  if (!g_process) return;
  g_process->Stop();
  delete g_process;
  g_process = nullptr;
}

// Records the calling thread as the UI thread and opens the log before anything is logged. It then
// refuses the multi-threaded loop, because all work runs from cef_do_message_loop_work on this
// thread.
bool BrowserProcess::Start(const cef_settings_t& settings, CefRefPtr<CefApp> app) {
  settings_ = CefSettings(settings);
  app_ = app;
  ui_thread_ = GetCurrentThreadId();
  InitDebugLog(CefString(&settings_.log_file).ToWString(), settings_.log_severity);
  if (settings_.multi_threaded_message_loop) {
    LogError("multi_threaded_message_loop is not supported: pump cef_do_message_loop_work");
    return false;
  }

  // The switches the framework works with: this process's own unless disabled.
  CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
  // With command-line arguments disabled, the framework starts from an empty line that keeps only
  // the program path.
  if (settings_.command_line_args_disabled) {
    line->SetProgram(CefCommandLine::GetGlobalCommandLine()->GetProgram());
  } else {
    line = CefCommandLine::GetGlobalCommandLine()->Copy();
  }
  // The app can add or change switches before the engine sees the line. No process type is given
  // because this is the browser process.
  if (app_) app_->OnBeforeCommandLineProcessing(CefString(), line);
  RegisterSchemes(app_);

  HINSTANCE instance = GetModuleHandleW(nullptr);
  RegisterClasses(instance);
  // HWND_MESSAGE makes an invisible window that only receives posted messages, which is all the
  // wake-up needs.
  wake_window_ = CreateWindowExW(0, kWakeClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);

  // Render processes end with this process, however it ends.
  job_ = CreateJobObjectW(nullptr, nullptr);
  // If the job cannot be made, job_ stays null and is passed on as such to every render process
  // launch.
  if (job_) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // Kill-on-close: when the last handle to the job closes (CloseHandle in Stop, or this process
    // ending), every process in the job is terminated.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }

  // The engine name is also passed to render processes under kEngineSwitch by RendererCommandLine,
  // so both sides run the same engine.
  engine_name_ = SelectedEngineName();
  engine_ = CreateBrowserEngine(engine_name_);
  if (!engine_) {
    LogError("no browser engine named " + Narrow(engine_name_));
    return false;
  }
  // The engine's settings come from the framework settings. An empty cache_path means in-memory
  // storage, as the start-up log line reports.
  cef_engine::EngineConfig config;
  config.cache_path = CefString(&settings_.cache_path).ToWString();
  config.locale = CefString(&settings_.locale).ToWString();
  config.user_agent = CefString(&settings_.user_agent).ToWString();
  config.log_file = DebugLogPath();
  config.remote_debugging_port = settings_.remote_debugging_port;
  config.persist_session_cookies = settings_.persist_session_cookies != 0;
  config.ignore_certificate_errors = settings_.ignore_certificate_errors != 0;
  config.background_color = settings_.background_color;
  config.command_line = line;
  if (!engine_->Initialize(config, this)) {
    LogError("browser engine " + Narrow(engine_name_) + " did not start");
    return false;
  }

  // The engine's storage and the global request context are created with the same storage id.
  // StorageIdOf later turns a context back into that id when a browser is created.
  int storage = NewStorageId();
  engine_->CreateStorage(storage, config.cache_path);
  global_context_ = NewGlobalContext(storage, config.cache_path);

  LogInfo("framework started: engine " + Narrow(engine_name_) + ", cache " +
          (config.cache_path.empty() ? std::string("in memory") : Narrow(config.cache_path)) +
          (config.remote_debugging_port ? ", remote debugging on port " + std::to_string(config.remote_debugging_port)
                                        : std::string()));
  // OnContextInitialized is posted rather than called, so it runs in the first DoWork after
  // Initialize has returned.
  CefRefPtr<CefBrowserProcessHandler> handler = app_ ? app_->GetBrowserProcessHandler() : nullptr;
  if (handler) PostUiTask([handler] { handler->OnContextInitialized(); });
  return true;
}

// Teardown order: browsers end first, with their OnBeforeClose, while the engine still runs. The
// spare thread is joined before the spare is released, so it cannot store a new spare afterwards.
// Then the engine shuts down, queued tasks are discarded, and the contexts and window go. The job
// handle is closed last.
void BrowserProcess::Stop() {
  // Every browser ends now, with its OnBeforeClose.
  for (auto& browser : AllBrowsers()) browser->FinishClose();
  if (spare_thread_.joinable()) spare_thread_.join();
  {
    std::lock_guard<std::mutex> hold(spare_lock_);
    spare_renderer_.reset();  // its channel closes: it ends by itself
  }
  if (engine_) engine_->Shutdown();
  {
    std::lock_guard<std::mutex> hold(queue_lock_);
    // Pending tasks are dropped without running; many of them capture this object.
    queue_.clear();
  }
  global_context_ = nullptr;
  ResetRequestContexts();
  if (wake_window_) DestroyWindow(wake_window_);
  wake_window_ = nullptr;
  engine_.reset();
  // Render processes end once their channel closes; the job ends any that hang.
  if (job_) CloseHandle(job_);
  job_ = nullptr;
  LogInfo("framework stopped");
}

// Callable from any thread, because the queue and flag are guarded by queue_lock_. Only the first
// task after a DoWork posts a wake message. For example, three tasks posted between two DoWork
// calls produce one message. Without a wake window the task is queued with no wake-up.
void BrowserProcess::PostUiTask(std::function<void()> task) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> hold(queue_lock_);
    queue_.push_back(std::move(task));
    if (!wake_posted_) wake = wake_posted_ = true;
  }
  if (wake && wake_window_) PostMessageW(wake_window_, kWakeMessage, 0, 0);
}

// Frames from render processes are handled before queued tasks. wake_posted_ is reset under the
// lock before the tasks run, so a task posted while they run posts a fresh wake-up.
void BrowserProcess::DoWork() {
  ReadRenderers();
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard<std::mutex> hold(queue_lock_);
    wake_posted_ = false;
    tasks.swap(queue_);
  }
  // Tasks queued while these run wait for the next call (and its wake-up).
  for (auto& task : tasks) task();
}

// The id is taken at once, but the browser is built later in DoWork. The copies let the task own
// its data after the caller returns. A null context means the global one. The return is true even
// if creation later fails.
bool BrowserProcess::CreateBrowser(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                                   const std::wstring& url, const CefBrowserSettings& settings,
                                   CefRefPtr<CefRequestContext> context, int opener_id) {
  int id = ++last_browser_id_;
  if (!context) context = global_context_;
  CefWindowInfo info = window_info;
  CefBrowserSettings browser_settings = settings;
  PostUiTask([this, id, info, client, url, browser_settings, context, opener_id] {
    CreateBrowserNow(id, info, client, url, browser_settings, context, opener_id);
  });
  return true;
}

// If the window cannot be made, the error is logged and the new browser is released with no
// OnAfterCreated. The main frame gets parent 0, which is what IsMain tests. The browser is entered
// in browsers_ before engine_->CreateBrowser, so engine callbacks such as FrameAttached can find
// it. Its render process is started eagerly, and OnAfterCreated comes last.
void BrowserProcess::CreateBrowserNow(int id, const CefWindowInfo& info, CefRefPtr<CefClient> client,
                                      const std::wstring& url, const CefBrowserSettings& settings,
                                      CefRefPtr<CefRequestContext> context, int opener_id) {
  CefRefPtr<BrowserImpl> browser = new BrowserImpl(id, client, context, settings, opener_id);
  HWND window = CreateWindowExW(info.ex_style, kBrowserClass, CefString(&info.window_name).ToWString().c_str(),
                                info.style, info.x, info.y, info.width, info.height, info.parent_window, info.menu,
                                GetModuleHandleW(nullptr), nullptr);
  if (!window) {
    LogError("browser " + std::to_string(id) + " has no window: error " + std::to_string(GetLastError()));
    return;
  }
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(browser.get()));
  browser->set_window(window);
  int64 main_id = NewFrameId();
  browser->set_main_frame_id(main_id);
  browser->AddFrame(main_id, 0, L"");
  browsers_[id] = browser;

  cef_engine::BrowserParams params;
  params.browser_id = id;
  params.window = window;
  params.main_frame_id = main_id;
  params.url = url;
  params.settings = settings;
  params.storage_id = StorageIdOf(context);
  params.opener_id = opener_id;
  engine_->CreateBrowser(params);
  browser->EnsureRenderer();
  LogInfo("browser " + std::to_string(id) + " created");

  CefRefPtr<CefLifeSpanHandler> life = client ? client->GetLifeSpanHandler() : nullptr;
  if (life) life->OnAfterCreated(browser.get());
}

// Returns null for an id that was never created or has been forgotten; every caller checks.
CefRefPtr<BrowserImpl> BrowserProcess::FindBrowser(int id) {
  auto it = browsers_.find(id);
  return it == browsers_.end() ? nullptr : it->second;
}

// A snapshot of the reference-counted browsers, safe to iterate while browsers_ changes.
std::vector<CefRefPtr<BrowserImpl>> BrowserProcess::AllBrowsers() {
  std::vector<CefRefPtr<BrowserImpl>> all;
  for (auto& b : browsers_) all.push_back(b.second);
  return all;
}

void BrowserProcess::ForgetBrowser(int id) { browsers_.erase(id); }

// The program is browser_subprocess_path, or this executable when that is empty. Browser id 0 is
// used for a spare not yet tied to a browser. The app handler edits the line before the engine
// adds its own changes, so the engine's changes come last.
CefRefPtr<CefCommandLine> BrowserProcess::RendererCommandLine(int browser_id) {
  std::wstring program = CefString(&settings_.browser_subprocess_path).ToWString();
  if (program.empty()) {
    wchar_t module[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
    program.assign(module, n);
  }
  CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
  line->SetProgram(program);
  line->AppendSwitchWithValue("type", "renderer");
  line->AppendSwitchWithValue("renderer-client-id", std::to_wstring(browser_id));
  line->AppendSwitchWithValue(kEngineSwitch, engine_name_);
  if (!CefString(&settings_.locale).empty()) line->AppendSwitchWithValue("lang", CefString(&settings_.locale));
  line->AppendSwitchWithValue("log-file", DebugLogPath());
  line->AppendSwitchWithValue("log-severity", std::to_wstring(static_cast<int>(DebugLogSeverity())));
  CefRefPtr<CefBrowserProcessHandler> handler = app_ ? app_->GetBrowserProcessHandler() : nullptr;
  if (handler) handler->OnBeforeChildProcessLaunch(line);
  engine_->OnRendererLaunching(browser_id, line);
  return line;
}

// The first frame each new render process receives. It carries the list the app fills in
// OnRenderProcessThreadCreated, so that handler runs on the UI thread here.
std::string BrowserProcess::ProcessInfoFrame() {
  CefRefPtr<CefListValue> extra_info = CefListValue::Create();
  CefRefPtr<CefBrowserProcessHandler> handler = app_ ? app_->GetBrowserProcessHandler() : nullptr;
  if (handler) handler->OnRenderProcessThreadCreated(extra_info);
  WireWriter info(FrameKind::kProcessInfo);
  info.List(extra_info);
  return info.Finish();
}

// Takes the waiting spare if there is one. SetCallbacks returns false when the spare has already
// ended, and then a fresh process is launched with this browser's id and sent the info frame.
// Either way a new spare is started, so the next browser usually finds one ready.
std::unique_ptr<RendererConnection> BrowserProcess::TakeRenderer(int browser_id,
                                                                 RendererConnection::Callbacks callbacks) {
  std::unique_ptr<RendererConnection> renderer;
  {
    std::lock_guard<std::mutex> hold(spare_lock_);
    renderer = std::move(spare_renderer_);
  }
  // A spare that ended meanwhile is dropped (its end went to the spare's callback).
  if (renderer && !renderer->SetCallbacks(callbacks)) renderer.reset();
  if (!renderer) {
    renderer = RendererConnection::Launch(RendererCommandLine(browser_id), job_, wake_window_, std::move(callbacks));
    if (renderer) renderer->Send(ProcessInfoFrame());
  }
  StartSpareRenderer();
  return renderer;
}

// Keeps at most one spare and one launch at a time. The join cannot block for long, because
// spare_launching_ is false only once the thread has stored its result. The command line and info
// frame are built here on the UI thread, since both call app handlers; the thread only receives
// copies.
void BrowserProcess::StartSpareRenderer() {
  if (spare_launching_) return;
  if (spare_thread_.joinable()) spare_thread_.join();  // it has finished
  {
    std::lock_guard<std::mutex> hold(spare_lock_);
    if (spare_renderer_) return;
  }
  spare_launching_ = true;
  CefRefPtr<CefCommandLine> line = RendererCommandLine(0);
  std::string info = ProcessInfoFrame();
  // Starting a process is slow under load: a thread of its own does it, so
  // that the browser that just took the last one is not kept waiting.
  spare_thread_ = std::thread([this, line, info] {
    RendererConnection::Callbacks callbacks;
    // An idle spare that ended is forgotten; the next browser starts one.
    callbacks.on_gone = [this](DWORD) { PostUiTask([this] { DropEndedSpare(); }); };
    std::unique_ptr<RendererConnection> spare = RendererConnection::Launch(line, job_, wake_window_, callbacks);
    if (spare) spare->Send(info);
    {
      std::lock_guard<std::mutex> hold(spare_lock_);
      spare_renderer_ = std::move(spare);
    }
    // The flag is cleared last, after the spare (or null, if the launch failed) is in place.
    spare_launching_ = false;
  });
}

// A zero-timeout wait tells whether the spare's process has ended. Only an ended spare is
// released; a spare launched after the reported one, or one already taken, is left alone.
void BrowserProcess::DropEndedSpare() {
  std::lock_guard<std::mutex> hold(spare_lock_);
  if (spare_renderer_ && WaitForSingleObject(spare_renderer_->process(), 0) == WAIT_OBJECT_0) spare_renderer_.reset();
}

// First every connection is drained, then the frames are handled. Each batch records the renderer
// serial at read time, so HandleRendererFrame can reject frames from a process that has since been
// replaced.
void BrowserProcess::ReadRenderers() {
  struct Arrived {
    int browser_id;
    int serial;
    std::vector<std::string> frames;
  };
  std::vector<Arrived> arrived;
  std::vector<std::string> frames;
  for (auto& entry : browsers_) {
    RendererConnection* renderer = entry.second->renderer();
    if (!renderer) continue;
    renderer->TakeFrames(&frames);
    if (frames.empty()) continue;
    arrived.push_back({entry.first, entry.second->renderer_serial(), std::move(frames)});
    // A moved-from vector is in an unspecified state; clearing it makes it reusable for the next
    // connection.
    frames.clear();
  }
  // Handlers may close browsers and end render processes: the frames were taken first.
  for (const Arrived& a : arrived) {
    for (const std::string& body : a.frames) HandleRendererFrame(a.browser_id, a.serial, body);
  }
}

// Frames are dropped for unknown browsers, browsers past kCloseAsked, and render processes older
// than the current serial. Every frame starts with a kind byte and the browser id; the rest
// depends on the kind.
void BrowserProcess::HandleRendererFrame(int browser_id, int serial, const std::string& body) {
  {
    CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
    if (!browser || browser->renderer_serial() != serial || !browser->alive()) return;
    WireReader in(body.data(), body.size());
    FrameKind kind = static_cast<FrameKind>(in.U8());
    int id = in.I32();
    if (id != browser_id) return;  // a render process speaks only for its own browser
    switch (kind) {
      case FrameKind::kProcessMessage: {
        std::wstring name = in.Text();
        CefRefPtr<CefListValue> args = in.List();
        int64 frame_id = in.I64();
        // A short or malformed message leaves the reader not ok. The break then falls through to
        // the unexpected-frame warning.
        if (!in.ok()) break;
        // The arguments are copied value by value into a fresh message, which is then marked
        // read-only before the client receives it.
        CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
        CefRefPtr<CefListValue> target = message->GetArgumentList();
        target->SetSize(args->GetSize());
        for (size_t i = 0; i < args->GetSize(); ++i) target->SetValue(i, args->GetValue(i));
        static_cast<ProcessMessageImpl*>(message.get())->MakeReadOnly();
        ReceiveProcessMessage(browser.get(), frame_id, message);
        return;
      }
      case FrameKind::kEngine: {
        std::string payload = in.Bytes();
        // A malformed engine payload is dropped without a warning.
        if (in.ok()) engine_->OnRendererMessage(browser_id, payload);
        return;
      }
      case FrameKind::kFrameCommand:
        HandleFrameCommand(browser.get(), in);
        return;
      default:
        break;
    }
    LogWarning("render process of browser " + std::to_string(browser_id) + " sent an unexpected frame");
  }
}

// A message is delivered at once only if none are held and its frame passes the check. Otherwise
// it is held, and messages keep their order: once one is held, later ones wait too. For example, A
// from an untrusted frame followed by B from a trusted one are both held, then released in order;
// A is dropped and B is delivered.
void BrowserProcess::ReceiveProcessMessage(BrowserImpl* browser, int64 frame_id,
                                           CefRefPtr<CefProcessMessage> message) {
  std::vector<BrowserImpl::HeldMessage>& held = browser->held_messages();
  std::string key;
  if (held.empty() && MayUseNative(browser, frame_id, &key)) {
    CefRefPtr<CefClient> client = browser->GetClient();
    if (client) client->OnProcessMessageReceived(browser, PID_RENDERER, message);
    return;
  }
  held.push_back({frame_id, message});
  int id = browser->GetIdentifier();
  // Only the first held message schedules a release; later ones join the same batch.
  if (held.size() == 1) PostUiTask([this, id] { ReleaseHeldMessages(id); });
}

// The batch is swapped out first, so messages arriving during client callbacks start a new batch.
// Each message is checked again against the frame's current URL. Once the browser is no longer
// alive, the rest of the batch is discarded.
void BrowserProcess::ReleaseHeldMessages(int browser_id) {
  CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
  if (!browser) return;
  std::vector<BrowserImpl::HeldMessage> held;
  held.swap(browser->held_messages());
  for (auto& m : held) {
    std::string key;
    if (!browser->alive()) return;
    if (!MayUseNative(browser.get(), m.frame_id, &key)) {
      LogWarning("process message " + m.message->GetName().ToString() + " of browser " + std::to_string(browser_id) +
                 " dropped: its page (" + (key.empty() ? std::string("no web origin") : key) + ") is not trusted");
      continue;
    }
    CefRefPtr<CefClient> client = browser->GetClient();
    if (client) client->OnProcessMessageReceived(browser.get(), PID_RENDERER, m.message);
  }
}

// A frame whose URL is about:blank or about:srcdoc is checked by its parent's URL, repeatedly, up
// to the first frame with another URL or to the main frame. For example, a blank frame 7 under
// frame 3 is judged by frame 3's origin key. An unknown frame fails with key left empty.
bool BrowserProcess::MayUseNative(BrowserImpl* browser, int64 frame_id, std::string* key) {
  // Sent outside any page's script: the render process's own message.
  if (frame_id == 0) return true;
  CefRefPtr<FrameImpl> frame = browser->Frame(frame_id);
  // A blank or srcdoc document has the origin of the page that made it.
  while (frame && frame->parent_id() && (frame->url() == L"about:blank" || frame->url() == L"about:srcdoc"))
    frame = browser->Frame(frame->parent_id());
  if (!frame) return false;
  *key = cef_engine::OriginKey(frame->url());
  return TrustedOrigins::Get().Contains(*key);
}

// Sends the current trusted list to every browser whose render process is connected; browsers
// without one are skipped.
void BrowserProcess::SendTrustedOrigins() {
  std::string frame = TrustedOriginsFrame();
  for (auto& b : browsers_) b.second->SendIfConnected(frame);
}

// Every command has the same layout: command byte, frame id, two texts and an int, all read before
// anything runs. Commands on a frame do nothing if the frame is unknown. Navigation commands act
// on the browser and need no frame. An unlisted command value does nothing.
void BrowserProcess::HandleFrameCommand(BrowserImpl* browser, WireReader& in) {
  FrameCommand command = static_cast<FrameCommand>(in.U8());
  int64 frame_id = in.I64();
  std::wstring a = in.Text(), b = in.Text();
  int line = in.I32();
  if (!in.ok()) return;
  CefRefPtr<FrameImpl> frame = browser->Frame(frame_id);
  switch (command) {
    case FrameCommand::kLoadURL: if (frame) frame->LoadURL(a); break;
    case FrameCommand::kExecuteJavaScript: if (frame) frame->ExecuteJavaScript(a, b, line); break;
    case FrameCommand::kCopy: if (frame) frame->Copy(); break;
    case FrameCommand::kPaste: if (frame) frame->Paste(); break;
    case FrameCommand::kSelectAll: if (frame) frame->SelectAll(); break;
    case FrameCommand::kGoBack: browser->GoBack(); break;
    case FrameCommand::kGoForward: browser->GoForward(); break;
    case FrameCommand::kReload: browser->Reload(); break;
    case FrameCommand::kReloadIgnoreCache: browser->ReloadIgnoreCache(); break;
    case FrameCommand::kStopLoad: browser->StopLoad(); break;
  }
}

// The work is posted to run in DoWork. A process already dropped or replaced (serial mismatch, or
// no renderer) is ignored. The renderer is dropped even for a closing browser, but the engine and
// handler are told only while the browser is alive. For example, exit code 1 is reported as
// TS_PROCESS_WAS_KILLED.
void BrowserProcess::OnRendererGone(int browser_id, int serial, DWORD exit_code) {
  PostUiTask([this, browser_id, serial, exit_code] {
    // What the process sent before it ended is handled first.
    ReadRenderers();
    CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
    if (!browser || browser->renderer_serial() != serial || !browser->renderer()) return;
    browser->DropRenderer();
    if (!browser->alive()) return;
    cef_termination_status_t status = StatusOf(exit_code);
    LogWarning("render process of browser " + std::to_string(browser_id) + " ended unexpectedly (" +
               std::to_string(exit_code) + ")");
    engine_->OnRendererGone(browser_id, status);
    CefRefPtr<CefRequestHandler> handler = HandlerOf(browser.get(), &CefClient::GetRequestHandler);
    if (handler) handler->OnRenderProcessTerminated(browser.get(), status);
  });
}

// ---- EngineHost ----

void BrowserProcess::SendToRenderer(int browser_id, std::string payload) {
  // The engine's payload goes out as a kEngine frame: browser id, then the bytes.
  // BrowserImpl::SendToRenderer starts a render process if none runs; closing and closed browsers
  // get nothing.
  CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
  if (!browser || !browser->alive()) return;
  WireWriter out(FrameKind::kEngine);
  out.I32(browser_id);
  out.Bytes(payload);
  browser->SendToRenderer(out.Finish());
}

// A frame id already known is ignored, so neither the frame nor its mirror to the render process
// is added twice.
void BrowserProcess::FrameAttached(int browser_id, int64 frame_id, int64 parent_id, const std::wstring& name) {
  CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
  if (!browser || browser->Frame(frame_id)) return;
  browser->AddFrame(frame_id, parent_id, name);
  WireWriter out(FrameKind::kFrameAttach);
  out.I32(browser_id);
  out.I64(frame_id);
  out.I64(parent_id);
  out.Text(name);
  browser->SendIfConnected(out.Finish());
}

void BrowserProcess::FrameDetached(int browser_id, int64 frame_id) {
  CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
  // The main frame is never removed, so GetMainFrame keeps resolving for the browser's whole life.
  if (!browser || frame_id == browser->main_frame_id()) return;
  browser->RemoveFrame(frame_id);
  WireWriter out(FrameKind::kFrameDetach);
  out.I32(browser_id);
  out.I64(frame_id);
  browser->SendIfConnected(out.Finish());
}

// The URL is stored before the mirror and OnAddressChange, so a handler that calls GetURL sees the
// new address. Only the main frame reports an address change, and an unknown frame is ignored, so
// FrameAttached must come first.
void BrowserProcess::FrameNavigated(int browser_id, int64 frame_id, const std::wstring& url) {
  CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
  CefRefPtr<FrameImpl> frame = browser ? browser->Frame(frame_id) : nullptr;
  if (!frame) return;
  frame->set_url(url);
  WireWriter out(FrameKind::kFrameNavigate);
  out.I32(browser_id);
  out.I64(frame_id);
  out.Text(url);
  browser->SendIfConnected(out.Finish());
  if (frame->IsMain()) {
    CefRefPtr<CefDisplayHandler> display = HandlerOf(browser.get(), &CefClient::GetDisplayHandler);
    if (display) display->OnAddressChange(browser.get(), frame.get(), url);
  }
}

void BrowserProcess::FrameFocused(int browser_id, int64 frame_id) {
  CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
  // Focus moves only to a frame the browser knows.
  if (browser && browser->Frame(frame_id)) browser->set_focused_frame(frame_id);
}

void BrowserProcess::TitleChanged(int browser_id, const std::wstring& title) {
  CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
  if (!browser) return;
  CefRefPtr<CefDisplayHandler> display = HandlerOf(browser.get(), &CefClient::GetDisplayHandler);
  if (display) display->OnTitleChange(browser.get(), title);
}

// The state is stored before the handler runs, so IsLoading, CanGoBack and CanGoForward already
// answer with the new values. Each flag goes to the render process as one byte.
void BrowserProcess::LoadingStateChanged(int browser_id, bool is_loading, bool can_go_back, bool can_go_forward) {
  CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
  if (!browser) return;
  browser->SetLoadingState(is_loading, can_go_back, can_go_forward);
  WireWriter out(FrameKind::kLoadingState);
  out.I32(browser_id);
  out.U8(is_loading);
  out.U8(can_go_back);
  out.U8(can_go_forward);
  browser->SendIfConnected(out.Finish());
  CefRefPtr<CefLoadHandler> load = HandlerOf(browser.get(), &CefClient::GetLoadHandler);
  if (load) load->OnLoadingStateChange(browser.get(), is_loading, can_go_back, can_go_forward);
}

void BrowserProcess::LoadStarted(int browser_id, int64 frame_id, cef_transition_type_t transition) {
  CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
  CefRefPtr<FrameImpl> frame = browser ? browser->Frame(frame_id) : nullptr;
  // Load events for frames not attached to this browser are not reported.
  if (!frame) return;
  CefRefPtr<CefLoadHandler> load = HandlerOf(browser.get(), &CefClient::GetLoadHandler);
  if (load) load->OnLoadStart(browser.get(), frame.get(), transition);
}

void BrowserProcess::LoadFinished(int browser_id, int64 frame_id, int http_status) {
  CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
  CefRefPtr<FrameImpl> frame = browser ? browser->Frame(frame_id) : nullptr;
  if (!frame) return;
  CefRefPtr<CefLoadHandler> load = HandlerOf(browser.get(), &CefClient::GetLoadHandler);
  if (load) load->OnLoadEnd(browser.get(), frame.get(), http_status);
}

void BrowserProcess::LoadFailed(int browser_id, int64 frame_id, cef_errorcode_t error, const std::wstring& error_text,
                                const std::wstring& failed_url) {
  CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
  CefRefPtr<FrameImpl> frame = browser ? browser->Frame(frame_id) : nullptr;
  if (!frame) return;
  CefRefPtr<CefLoadHandler> load = HandlerOf(browser.get(), &CefClient::GetLoadHandler);
  if (load) load->OnLoadError(browser.get(), frame.get(), error, error_text, failed_url);
}

// Returns the handler's answer; a true answer is passed straight back to the engine. An unknown
// frame returns true, and no handler returns false. The request is frozen before the handler sees
// it.
bool BrowserProcess::BeforeBrowse(int browser_id, int64 frame_id, CefRefPtr<CefRequest> request, bool user_gesture,
                                  bool is_redirect) {
  CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
  CefRefPtr<FrameImpl> frame = browser ? browser->Frame(frame_id) : nullptr;
  if (!frame) return true;
  FreezeRequest(request);
  CefRefPtr<CefRequestHandler> handler = HandlerOf(browser.get(), &CefClient::GetRequestHandler);
  return handler && handler->OnBeforeBrowse(browser.get(), frame.get(), request, user_gesture, is_redirect);
}

bool BrowserProcess::BeforePopup(int browser_id, int64 frame_id, const std::wstring& target_url,
                                 const std::wstring& target_frame_name, cef_window_open_disposition_t disposition,
                                 bool user_gesture, const CefPopupFeatures& features) {
  CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
  CefRefPtr<FrameImpl> frame = browser ? browser->Frame(frame_id) : nullptr;
  // True here means no popup is created by the framework, both for an unknown or closing opener
  // and when the handler claims the popup.
  if (!frame || !browser->alive()) return true;
  CefWindowInfo info;
  // The popup is owned by the opener's top-level window, and any position or size the page set
  // overrides the defaults.
  HWND root = browser->GetWindowHandle() ? GetAncestor(browser->GetWindowHandle(), GA_ROOT) : nullptr;
  info.SetAsPopup(root, target_frame_name);
  if (features.xSet) info.x = features.x;
  if (features.ySet) info.y = features.y;
  if (features.widthSet) info.width = features.width;
  if (features.heightSet) info.height = features.height;
  CefRefPtr<CefClient> client = browser->GetClient();
  CefBrowserSettings settings = browser->settings();
  bool no_javascript_access = false;
  CefRefPtr<CefLifeSpanHandler> life = HandlerOf(browser.get(), &CefClient::GetLifeSpanHandler);
  // The handler may replace info, client and settings; CreateBrowser uses whatever it leaves.
  if (life && life->OnBeforePopup(browser.get(), frame.get(), target_url, target_frame_name, disposition, user_gesture,
                                  features, info, client, settings, &no_javascript_access)) {
    return true;
  }
  // The opener's request context and id are passed on, so the popup's IsPopup is true. The popup
  // itself is built in a later DoWork.
  CreateBrowser(info, client, target_url, settings, browser->GetRequestContext(), browser_id);
  return false;
}

bool BrowserProcess::OpenURLFromTab(int browser_id, int64 frame_id, const std::wstring& target_url,
                                    cef_window_open_disposition_t disposition, bool user_gesture) {
  CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
  CefRefPtr<FrameImpl> frame = browser ? browser->Frame(frame_id) : nullptr;
  // An unknown frame returns true; with no handler the answer is false.
  if (!frame) return true;
  CefRefPtr<CefRequestHandler> handler = HandlerOf(browser.get(), &CefClient::GetRequestHandler);
  return handler && handler->OnOpenURLFromTab(browser.get(), frame.get(), target_url, disposition, user_gesture);
}

// With no request handler, even for an unknown browser, the load is allowed at once. Otherwise the
// callback owns done. RV_CONTINUE_ASYNC leaves the answer to the client through that callback. Any
// other value freezes the request and answers at once, allowing only RV_CONTINUE, so RV_CANCEL
// means deny.
void BrowserProcess::BeforeResourceLoad(int browser_id, int64 frame_id, CefRefPtr<CefRequest> request,
                                        std::function<void(bool allow)> done) {
  CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
  CefRefPtr<FrameImpl> frame = browser ? browser->Frame(frame_id) : nullptr;
  CefRefPtr<CefRequestHandler> handler = browser ? HandlerOf(browser.get(), &CefClient::GetRequestHandler) : nullptr;
  if (!handler) {
    done(true);
    return;
  }
  CefRefPtr<RequestCallbackImpl> callback = new RequestCallbackImpl(done);
  cef_return_value_t rv = handler->OnBeforeResourceLoad(browser.get(), frame.get(), request, callback.get());
  if (rv == RV_CONTINUE_ASYNC) return;  // the callback answers
  FreezeRequest(request);
  callback->Continue(rv == RV_CONTINUE);
}

void BrowserProcess::AuthRequired(int browser_id, int64 frame_id, bool is_proxy, const std::wstring& host, int port,
                                  const std::wstring& realm, const std::wstring& scheme,
                                  std::function<void(bool, const std::wstring&, const std::wstring&)> done) {
  CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
  CefRefPtr<FrameImpl> frame = browser ? browser->Frame(frame_id) : nullptr;
  CefRefPtr<CefRequestHandler> handler = browser ? HandlerOf(browser.get(), &CefClient::GetRequestHandler) : nullptr;
  // The callback owns done. Unless a handler takes the request by returning true, it is cancelled
  // here; the handler may answer later through the callback.
  CefRefPtr<AuthCallbackImpl> callback = new AuthCallbackImpl(done);
  if (!handler ||
      !handler->GetAuthCredentials(browser.get(), frame.get(), is_proxy, host, port, realm, scheme, callback.get())) {
    callback->Cancel();
  }
}

bool BrowserProcess::ProtocolExecution(int browser_id, const std::wstring& url) {
  CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
  CefRefPtr<CefRequestHandler> handler = browser ? HandlerOf(browser.get(), &CefClient::GetRequestHandler) : nullptr;
  // Defaults to false; the handler can set it through its reference argument.
  bool allow = false;
  if (handler) handler->OnProtocolExecution(browser.get(), url, allow);
  return allow;
}

void BrowserProcess::DownloadStarting(int browser_id, const cef_engine::DownloadState& state,
                                      std::function<void(bool, const std::wstring&, bool)> done) {
  CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
  CefRefPtr<CefDownloadHandler> handler = browser ? HandlerOf(browser.get(), &CefClient::GetDownloadHandler) : nullptr;
  // The callback owns done; the download proceeds only if the handler calls Continue on it.
  CefRefPtr<BeforeDownloadCallbackImpl> callback = new BeforeDownloadCallbackImpl(done);
  if (handler) handler->OnBeforeDownload(browser.get(), NewDownloadItem(state), state.suggested_name, callback.get());
  // Without Continue (now or later) the last reference drops the download.
}

void BrowserProcess::DownloadUpdated(int browser_id, const cef_engine::DownloadState& state,
                                     std::function<void(cef_engine::DownloadControl)> control) {
  CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
  CefRefPtr<CefDownloadHandler> handler = browser ? HandlerOf(browser.get(), &CefClient::GetDownloadHandler) : nullptr;
  // Each update gets a fresh item and a fresh callback wrapping control.
  if (handler) handler->OnDownloadUpdated(browser.get(), NewDownloadItem(state), new DownloadItemCallbackImpl(control));
}

// The model starts from the engine's default items, and the handler may change it. What it holds
// afterwards is what the engine shows. An unknown frame gets an empty menu.
std::vector<cef_engine::MenuItem> BrowserProcess::ContextMenu(int browser_id, int64 frame_id,
                                                              const cef_engine::ContextMenuState& state,
                                                              const std::vector<cef_engine::MenuItem>& default_items) {
  CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
  CefRefPtr<FrameImpl> frame = browser ? browser->Frame(frame_id) : nullptr;
  if (!frame) return {};
  CefRefPtr<MenuModelImpl> model = new MenuModelImpl(default_items);
  CefRefPtr<CefContextMenuHandler> handler = HandlerOf(browser.get(), &CefClient::GetContextMenuHandler);
  if (handler) handler->OnBeforeContextMenu(browser.get(), frame.get(), NewContextMenuParams(state), model.get());
  return model->items();
}

bool BrowserProcess::ContextMenuCommand(int browser_id, int64 frame_id, const cef_engine::ContextMenuState& state,
                                        int command_id, int event_flags) {
  CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
  CefRefPtr<FrameImpl> frame = browser ? browser->Frame(frame_id) : nullptr;
  // An unknown frame answers true, the same as a handled command; with no handler the answer is
  // false.
  if (!frame) return true;
  CefRefPtr<CefContextMenuHandler> handler = HandlerOf(browser.get(), &CefClient::GetContextMenuHandler);
  return handler && handler->OnContextMenuCommand(browser.get(), frame.get(), NewContextMenuParams(state), command_id,
                                                  static_cast<cef_event_flags_t>(event_flags));
}

void BrowserProcess::ContextMenuDismissed(int browser_id, int64 frame_id) {
  CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
  CefRefPtr<FrameImpl> frame = browser ? browser->Frame(frame_id) : nullptr;
  if (!frame) return;
  CefRefPtr<CefContextMenuHandler> handler = HandlerOf(browser.get(), &CefClient::GetContextMenuHandler);
  if (handler) handler->OnContextMenuDismissed(browser.get(), frame.get());
}

// Without a handler, both fields keep the defaults from KeyDecision's own initialisers. The
// handler writes is_shortcut directly into the decision.
cef_engine::KeyDecision BrowserProcess::PreKeyEvent(int browser_id, const CefKeyEvent& event, MSG* os_event) {
  cef_engine::KeyDecision decision;
  CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
  CefRefPtr<CefKeyboardHandler> handler = browser ? HandlerOf(browser.get(), &CefClient::GetKeyboardHandler) : nullptr;
  if (handler) decision.handled = handler->OnPreKeyEvent(browser.get(), event, os_event, &decision.is_shortcut);
  return decision;
}

bool BrowserProcess::KeyEvent(int browser_id, const CefKeyEvent& event, MSG* os_event) {
  CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
  CefRefPtr<CefKeyboardHandler> handler = browser ? HandlerOf(browser.get(), &CefClient::GetKeyboardHandler) : nullptr;
  return handler && handler->OnKeyEvent(browser.get(), event, os_event);
}

// The page's reply to a close without force goes to the browser, which decides whether it ends.
void BrowserProcess::CloseAnswer(int browser_id, bool proceed) {
  CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
  if (browser) browser->OnCloseAnswer(proceed);
}

// Reports a crash to the request handler of a live browser only. Unlike OnRendererGone, it neither
// drops the render process nor tells the engine.
void BrowserProcess::PageCrashed(int browser_id) {
  CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
  if (!browser || !browser->alive()) return;
  CefRefPtr<CefRequestHandler> handler = HandlerOf(browser.get(), &CefClient::GetRequestHandler);
  if (handler) handler->OnRenderProcessTerminated(browser.get(), TS_PROCESS_CRASHED);
}

}  // namespace cef_impl
