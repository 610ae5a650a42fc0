// The framework in a render process.
#include "src/render_process.h"

#include <algorithm>
#include <cwctype>

#include "src/debug_log.h"
#include "src/engines.h"
#include "src/renderer_connection.h"
#include "src/trusted_origins.h"
#include "src/v8_local.h"
#include "src/values_impl.h"

namespace cef_impl {

namespace {

// Set only while Run is inside Main. Afterwards SendFrameCommand, SendProcessMessage and Get find
// null and do nothing.
RenderProcess* g_render = nullptr;

// How long the render thread watches the channel after a frame before it sleeps.
constexpr int64_t kSpinMicroseconds = 150;
// How long a render process that ends waits for the browser process to take
// what is still queued.
constexpr DWORD kFlushOnExitMs = 2000;

// The wire order is: kind, browser id, command byte, frame id, two texts, line. Commands for the
// whole browser pass frame id 0. The result is false outside Run, or when the channel refuses the
// frame.
bool SendFrameCommand(int browser_id, int64 frame_id, FrameCommand command, const std::wstring& a = L"",
                      const std::wstring& b = L"", int line = 0) {
  if (!g_render) return false;
  WireWriter out(FrameKind::kFrameCommand);
  out.I32(browser_id);
  out.U8(static_cast<uint8_t>(command));
  out.I64(frame_id);
  out.Text(a);
  out.Text(b);
  out.I32(line);
  return g_render->Send(out.Finish());
}

// The names an extension declares with "native function NAME(".
std::vector<std::wstring> NativeFunctions(const std::wstring& code) {
  std::vector<std::wstring> names;
  const std::wstring keyword = L"native function";
  // Each search resumes past the keyword just found, so "native function a(x); native function b("
  // yields a and b. If no identifier follows the spaces, nothing is added. The opening parenthesis
  // itself is not checked.
  for (size_t at = code.find(keyword); at != std::wstring::npos; at = code.find(keyword, at + keyword.size())) {
    size_t p = at + keyword.size();
    while (p < code.size() && std::iswspace(code[p])) ++p;
    size_t start = p;
    while (p < code.size() && (std::iswalnum(code[p]) || code[p] == L'_' || code[p] == L'$')) ++p;
    if (p > start) names.push_back(code.substr(start, p - start));
  }
  return names;
}

}  // namespace

class RenderFrame;

// Mirrors a browser of the browser process. Its navigation calls become frame commands sent over
// the channel. Its state fields are written only by RenderProcess::HandleFrame from frames the
// browser process sends.
class RenderBrowser : public CefBrowser {
 public:
  RenderBrowser(int id, bool popup) : id_(id), popup_(popup) {}

  CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
  bool CanGoBack() override { return can_go_back_; }
  void GoBack() override { SendFrameCommand(id_, 0, FrameCommand::kGoBack); }
  bool CanGoForward() override { return can_go_forward_; }
  void GoForward() override { SendFrameCommand(id_, 0, FrameCommand::kGoForward); }
  bool IsLoading() override { return is_loading_; }
  void Reload() override { SendFrameCommand(id_, 0, FrameCommand::kReload); }
  void ReloadIgnoreCache() override { SendFrameCommand(id_, 0, FrameCommand::kReloadIgnoreCache); }
  void StopLoad() override { SendFrameCommand(id_, 0, FrameCommand::kStopLoad); }
  int GetIdentifier() override { return id_; }
  bool IsSame(CefRefPtr<CefBrowser> that) override { return that && that->GetIdentifier() == id_; }
  bool IsPopup() override { return popup_; }
  bool HasDocument() override;
  CefRefPtr<CefFrame> GetMainFrame() override;
  // The focused frame is always reported as the main frame, and IsFocused on any frame is false.
  CefRefPtr<CefFrame> GetFocusedFrame() override { return GetMainFrame(); }
  CefRefPtr<CefFrame> GetFrame(int64 identifier) override;
  CefRefPtr<CefFrame> GetFrame(const CefString& name) override;
  size_t GetFrameCount() override { return frames_.size(); }
  void GetFrameIdentifiers(std::vector<int64>& identifiers) override {
    for (auto& f : frames_) identifiers.push_back(f.first);
  }
  void GetFrameNames(std::vector<CefString>& names) override;
  bool SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) override {
    // Only messages aimed at the browser process are carried. Once CloseBrowser has set closed_,
    // every send fails.
    if (target_process != PID_BROWSER || !message || !g_render || closed_) return false;
    WireWriter out(FrameKind::kProcessMessage);
    out.I32(id_);
    out.Text(message->GetName());
    out.List(message->GetArgumentList());
    // The browser process checks the page that sent it: the frame of the
    // script context in which it was sent.
    CefRefPtr<CefV8Context> current = CefV8Context::GetCurrentContext();
    CefRefPtr<CefFrame> frame = current ? current->GetFrame() : nullptr;
    CefRefPtr<CefBrowser> owner = current ? current->GetBrowser() : nullptr;
    // Frame id 0 goes out when no script context is current, or when the current context belongs
    // to another browser. The message then never names a frame of a different browser.
    out.I64(frame && owner && owner->GetIdentifier() == id_ ? frame->GetIdentifier() : 0);
    return g_render->Send(out.Finish());
  }

  int id_;
  bool popup_;
  bool closed_ = false;
  bool is_loading_ = false, can_go_back_ = false, can_go_forward_ = false;
  int64 main_frame_id_ = 0;
  // Keyed by the browser process's frame ids, and holds the only lasting reference the browser
  // keeps to each frame. The main frame stays here until the browser closes.
  std::map<int64, CefRefPtr<RenderFrame>> frames_;
  IMPLEMENT_REFCOUNTING(RenderBrowser);
};

// A mirrored frame. Its commands travel through SendFrameCommand with the owning browser's id and
// this frame's id. url_ and context_ are set by RenderProcess as frames arrive and contexts are
// created.
class RenderFrame : public CefFrame {
 public:
  RenderFrame(RenderBrowser* browser, int64 id, int64 parent_id, const std::wstring& name)
      : browser_(browser), id_(id), parent_id_(parent_id), name_(name) {}

  bool IsValid() override { return browser_ != nullptr; }
  // A parent id of 0 marks the main frame.
  bool IsMain() override { return parent_id_ == 0; }
  bool IsFocused() override { return false; }
  CefString GetName() override { return name_; }
  int64 GetIdentifier() override { return id_; }
  // The parent is looked up by id, so the result is null once the parent has been detached.
  CefRefPtr<CefFrame> GetParent() override { return browser_ && parent_id_ ? browser_->GetFrame(parent_id_) : nullptr; }
  CefString GetURL() override { return url_; }
  CefRefPtr<CefBrowser> GetBrowser() override { return browser_; }
  void LoadURL(const CefString& url) override { Command(FrameCommand::kLoadURL, url.ToWString()); }
  void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) override {
    Command(FrameCommand::kExecuteJavaScript, code.ToWString(), script_url.ToWString(), start_line);
  }
  void Copy() override { Command(FrameCommand::kCopy); }
  void Paste() override { Command(FrameCommand::kPaste); }
  void SelectAll() override { Command(FrameCommand::kSelectAll); }
  CefRefPtr<CefV8Context> GetV8Context() override { return context_; }

  void Command(FrameCommand command, const std::wstring& a = L"", const std::wstring& b = L"", int line = 0) {
    // After detach or browser close, browser_ is null and commands are silently dropped.
    if (browser_) SendFrameCommand(browser_->id_, id_, command, a, b, line);
  }

  // Not a counted reference: the browser owns its frames. RenderProcess clears this pointer before
  // dropping a frame from frames_, which is what turns IsValid false.
  RenderBrowser* browser_;  // null once the frame is gone
  int64 id_;
  int64 parent_id_;
  std::wstring name_;
  std::wstring url_;
  CefRefPtr<CefV8Context> context_;
  IMPLEMENT_REFCOUNTING(RenderFrame);
};

bool RenderBrowser::HasDocument() {
  auto main = GetMainFrame();
  // True only after the main frame has a URL, from kBrowserAttach or a later kFrameNavigate.
  return main && !main->GetURL().empty();
}

CefRefPtr<CefFrame> RenderBrowser::GetMainFrame() { return GetFrame(main_frame_id_); }

CefRefPtr<CefFrame> RenderBrowser::GetFrame(int64 identifier) {
  auto it = frames_.find(identifier);
  return it == frames_.end() ? nullptr : it->second.get();
}

CefRefPtr<CefFrame> RenderBrowser::GetFrame(const CefString& name) {
  // An empty name means the main frame. Otherwise the first match in ascending id order wins,
  // because frames_ is a std::map.
  if (name.empty()) return GetMainFrame();
  for (auto& f : frames_) {
    if (f.second->GetName() == name) return f.second.get();
  }
  return nullptr;
}

void RenderBrowser::GetFrameNames(std::vector<CefString>& names) {
  for (auto& f : frames_) names.push_back(f.second->GetName());
}

// ---- RenderProcess ----

RenderProcess* RenderProcess::Get() { return g_render; }

RenderProcess::RenderProcess(CefRefPtr<CefApp> app, CefRefPtr<CefCommandLine> command_line)
    : app_(app), command_line_(command_line) {}

// The process object lives on this stack frame. g_render is cleared before the channel closes, and
// the close allows up to kFlushOnExitMs for queued frames to be read.
int RenderProcess::Run(CefRefPtr<CefApp> app, CefRefPtr<CefCommandLine> command_line) {
  RenderProcess process(app, command_line);
  g_render = &process;
  int code = process.Main();
  g_render = nullptr;
  // What is still queued goes out while the browser process reads.
  if (process.channel_) process.channel_->Close(kFlushOnExitMs);
  LogInfo("render process ends with " + std::to_string(code));
  return code;
}

CefRefPtr<CefRenderProcessHandler> RenderProcess::Handler() {
  return app_ ? app_->GetRenderProcessHandler() : nullptr;
}

// The channel's handles were inherited from the browser process and are named
// by "--talvo-channel".
bool RenderProcess::Connect() {
  // Connect fails when Open cannot use the switch value; Main then exits with kExitNoChannel.
  channel_ = Channel::Open(command_line_->GetSwitchValue(RendererConnection::kChannelSwitch).ToWString());
  return channel_ != nullptr;
}

int RenderProcess::Main() {
  main_thread_id_ = GetCurrentThreadId();
  if (!Connect()) {
    LogError("render process has no channel to the browser process");
    return kExitNoChannel;
  }

  std::string body;
  if (!NextFrame(&body)) return kExitProtocol;
  WireReader info(body.data(), body.size());
  // The first frame must be kProcessInfo carrying the extra info list. A wrong kind or a truncated
  // list ends the process with kExitProtocol, before any handler callback.
  if (static_cast<FrameKind>(info.U8()) != FrameKind::kProcessInfo) return kExitProtocol;
  CefRefPtr<CefListValue> extra_info = info.List();
  if (!info.ok()) return kExitProtocol;

  CefRefPtr<CefRenderProcessHandler> handler = Handler();
  if (handler) {
    handler->OnRenderThreadCreated(extra_info);
    handler->OnWebKitInitialized();
  }
  // The engine is chosen by the engine switch's value. A null engine or a failed Start gives
  // kExitNoEngine, after OnRenderThreadCreated and OnWebKitInitialized have already run.
  std::wstring engine_name = command_line_->GetSwitchValue(kEngineSwitch).ToWString();
  engine_ = CreateRendererEngine(engine_name);
  if (!engine_ || !engine_->Start(this, command_line_)) {
    LogError("render engine " + Narrow(engine_name) + " not available");
    return kExitNoEngine;
  }

  while (true) {
    if (!NextFrame(&body)) break;
    HandleFrame(body);
    // One render process per browser: it ends with its last browser.
    if (had_browser_ && browsers_.empty()) break;
  }
  // The ids are copied first because CloseBrowser erases entries from browsers_.
  std::vector<int> left;
  for (auto& b : browsers_) left.push_back(b.first);
  for (int id : left) CloseBrowser(id);
  engine_->Stop();
  return kExitNormal;
}

bool RenderProcess::NextFrame(std::string* body) {
  // A message's answer usually follows it closely: after each frame the
  // render thread watches the channel for a moment before it sleeps, which
  // spares the browser process the wake-up call and us its latency.
  static const int64_t spin_ticks = [] {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart * kSpinMicroseconds / 1000000;
  }();
  int64_t spin_until = 0;
  bool browser_gone = false;
  // Each turn tries, in order: a buffered frame, posted tasks, a channel read, spinning, then
  // sleeping.
  for (unsigned turn = 0;; ++turn) {
    if (splitter_.Next(body)) return true;
    if (splitter_.broken()) {
      LogError("render process got a malformed frame");
      return false;
    }
    RunTasks();
    if (channel_->Read(&splitter_)) continue;
    // browser_gone is checked only after a read found nothing. Data the browser process sent
    // before it ended is therefore still delivered first.
    if (channel_->Ended() || browser_gone) return false;
    if (tasks_pending_) continue;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // The spin window starts at the first idle turn and starts over after every sleep.
    if (!spin_until) spin_until = now.QuadPart + spin_ticks;
    if (now.QuadPart < spin_until) {
      // Mostly a pause on this core; now and then the core goes to whoever waits for it.
      if (turn % 16 == 15) SwitchToThread();
      else for (int i = 0; i < 32; ++i) YieldProcessor();
      continue;
    }
    // When PrepareToSleep says no, the loop reads again. tasks_pending_ is checked after it, so a
    // task posted since RunTasks is not left waiting for the next frame.
    if (!channel_->PrepareToSleep() || tasks_pending_) continue;
    HANDLE waits[2] = {channel_->wake_event(), channel_->peer_process()};
    DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    // WAIT_OBJECT_0 is the channel's wake event. Any other result, including the browser process
    // ending, marks it gone.
    if (woke != WAIT_OBJECT_0) browser_gone = true;  // what it sent is still read first
    spin_until = 0;
  }
}

void RenderProcess::PostTask(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> hold(task_lock_);
    tasks_.push_back(std::move(task));
  }
  // The flag is raised after the push, so a RunTasks that sees it also finds the task.
  tasks_pending_ = true;
  // The render thread runs it before it reads again; from elsewhere it may sleep.
  if (GetCurrentThreadId() != main_thread_id_ && channel_) channel_->WakeReader();
}

void RenderProcess::RunTasks() {
  // The flag is cleared before the swap. A task posted while this batch runs raises it again and
  // runs on a later turn.
  if (!tasks_pending_.exchange(false)) return;
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard<std::mutex> hold(task_lock_);
    tasks.swap(tasks_);
  }
  // Tasks run outside the lock, so a task may itself call PostTask.
  for (auto& task : tasks) task();
}

bool RenderProcess::Send(const std::string& frame) {
  // Straight into the channel: the sender (a page's native call) never waits
  // for the browser process to read.
  return channel_ && channel_->Send(frame);
}

// Every frame starts with a kind byte and a browser id. An unknown id leaves browser null, and
// most kinds are then ignored.
void RenderProcess::HandleFrame(const std::string& body) {
  WireReader in(body.data(), body.size());
  FrameKind kind = static_cast<FrameKind>(in.U8());
  int browser_id = in.I32();
  CefRefPtr<RenderBrowser> browser;
  auto it = browsers_.find(browser_id);
  if (it != browsers_.end()) browser = it->second;

  switch (kind) {
    case FrameKind::kBrowserAttach: {
      // An attach for an id already known is ignored, including its frame list.
      if (browser) return;
      bool popup = in.U8() != 0;
      CefRefPtr<RenderBrowser> b = new RenderBrowser(browser_id, popup);
      b->main_frame_id_ = in.I64();
      b->is_loading_ = in.U8() != 0;
      b->can_go_back_ = in.U8() != 0;
      b->can_go_forward_ = in.U8() != 0;
      uint32_t frames = in.U32();
      // A failed read ends the loop, and the check that follows then drops the whole browser.
      for (uint32_t i = 0; i < frames && in.ok(); ++i) {
        int64 id = in.I64();
        int64 parent = in.I64();
        std::wstring name = in.Text();
        CefRefPtr<RenderFrame> frame = new RenderFrame(b.get(), id, parent, name);
        frame->url_ = in.Text();
        b->frames_[id] = frame;
      }
      if (!in.ok()) return;
      // The browser is registered only after it was read completely. OnBrowserCreated runs before
      // the engine hears of it.
      browsers_[browser_id] = b;
      had_browser_ = true;
      if (auto handler = Handler()) handler->OnBrowserCreated(b.get());
      engine_->BrowserAttached(browser_id);
      return;
    }
    case FrameKind::kBrowserClose:
      CloseBrowser(browser_id);
      return;
    case FrameKind::kFrameAttach: {
      int64 id = in.I64();
      int64 parent = in.I64();
      std::wstring name = in.Text();
      // A duplicate frame id is ignored, so the existing frame and its context stay.
      if (browser && in.ok() && !browser->frames_.count(id)) {
        browser->frames_[id] = new RenderFrame(browser.get(), id, parent, name);
      }
      return;
    }
    case FrameKind::kFrameDetach: {
      int64 id = in.I64();
      // Releases the contexts of this frame and of all its descendants.
      if (browser && in.ok()) ReleaseFrameContexts(browser.get(), id);
      return;
    }
    case FrameKind::kFrameNavigate: {
      int64 id = in.I64();
      std::wstring url = in.Text();
      if (!browser || !in.ok()) return;
      auto f = browser->frames_.find(id);
      // A navigation for an unknown frame id is dropped.
      if (f != browser->frames_.end()) f->second->url_ = url;
      return;
    }
    case FrameKind::kLoadingState:
      if (!browser) return;
      browser->is_loading_ = in.U8() != 0;
      browser->can_go_back_ = in.U8() != 0;
      browser->can_go_forward_ = in.U8() != 0;
      return;
    case FrameKind::kProcessMessage: {
      std::wstring name = in.Text();
      CefRefPtr<CefListValue> args = in.List();
      if (!browser || !in.ok()) return;
      CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
      CefRefPtr<CefListValue> target = message->GetArgumentList();
      // Arguments are copied one by one into the message's own list. That list is made read-only
      // before the handler sees it.
      target->SetSize(args->GetSize());
      for (size_t i = 0; i < args->GetSize(); ++i) target->SetValue(i, args->GetValue(i));
      static_cast<ProcessMessageImpl*>(message.get())->MakeReadOnly();
      if (auto handler = Handler()) handler->OnProcessMessageReceived(browser.get(), PID_BROWSER, message);
      return;
    }
    case FrameKind::kEngine: {
      std::string payload = in.Bytes();
      if (browser && in.ok()) engine_->OnBrowserMessage(browser_id, payload);
      return;
    }
    case FrameKind::kTrustedOrigins: {
      std::vector<std::string> keys;
      // The count comes first. A failed read stops the loop, and the trusted list is replaced only
      // if every key was read.
      for (uint32_t n = in.U32(); n > 0 && in.ok(); --n) keys.push_back(CefString(in.Text()).ToString());
      if (in.ok()) TrustedOrigins::Get().Replace(std::move(keys));
      return;
    }
    default:
      LogWarning("render process got an unexpected frame");
      return;
  }
}

// Children are handled first, so descendants get OnContextReleased before their parent. The main
// frame keeps its entry; only its context is released.
void RenderProcess::ReleaseFrameContexts(RenderBrowser* browser, int64 frame_id) {
  std::vector<int64> children;
  for (auto& f : browser->frames_) {
    if (f.second->parent_id_ == frame_id) children.push_back(f.first);
  }
  for (int64 child : children) ReleaseFrameContexts(browser, child);
  ContextReleased(browser->id_, frame_id);
  auto it = browser->frames_.find(frame_id);
  if (it == browser->frames_.end() || frame_id == browser->main_frame_id_) return;
  it->second->browser_ = nullptr;
  browser->frames_.erase(it);
}

// The order is: the engine detaches, every frame's context is released, closed_ makes
// SendProcessMessage refuse, OnBrowserDestroyed runs, then the frames are cut loose and the
// browser is erased. The local reference keeps the browser alive through all of it.
void RenderProcess::CloseBrowser(int browser_id) {
  auto it = browsers_.find(browser_id);
  if (it == browsers_.end()) return;
  CefRefPtr<RenderBrowser> browser = it->second;
  engine_->BrowserDetached(browser_id);
  std::vector<int64> frames;
  for (auto& f : browser->frames_) frames.push_back(f.first);
  for (int64 id : frames) ContextReleased(browser_id, id);
  browser->closed_ = true;
  if (auto handler = Handler()) handler->OnBrowserDestroyed(browser.get());
  // Frames the handler still holds now report IsValid false.
  for (auto& f : browser->frames_) f.second->browser_ = nullptr;
  browser->frames_.clear();
  browsers_.erase(browser_id);
}

void RenderProcess::SendToBrowser(int browser_id, std::string payload) {
  WireWriter out(FrameKind::kEngine);
  out.I32(browser_id);
  out.Bytes(payload);
  Send(out.Finish());
}

CefRefPtr<CefBrowser> RenderProcess::GetBrowser(int browser_id) {
  auto it = browsers_.find(browser_id);
  return it == browsers_.end() ? nullptr : it->second.get();
}

CefRefPtr<CefFrame> RenderProcess::GetFrame(int browser_id, int64 frame_id) {
  auto it = browsers_.find(browser_id);
  return it == browsers_.end() ? nullptr : it->second->GetFrame(frame_id);
}

void RenderProcess::ContextCreated(int browser_id, int64 frame_id, CefRefPtr<CefV8Context> context) {
  auto it = browsers_.find(browser_id);
  if (it == browsers_.end() || !context) return;
  auto f = it->second->frames_.find(frame_id);
  if (f == it->second->frames_.end()) return;
  // A frame that already had a context gets that one released first, with its own
  // OnContextReleased.
  ContextReleased(browser_id, frame_id);
  f->second->context_ = context;
  CefRefPtr<CefRenderProcessHandler> handler = Handler();
  if (!handler) return;
  // The new context is current while OnContextCreated runs.
  ContextScope scope(context);
  handler->OnContextCreated(it->second.get(), f->second.get(), context);
}

void RenderProcess::ContextReleased(int browser_id, int64 frame_id) {
  auto it = browsers_.find(browser_id);
  if (it == browsers_.end()) return;
  auto f = it->second->frames_.find(frame_id);
  // A frame without a context is left alone, so releasing twice fires OnContextReleased only once.
  if (f == it->second->frames_.end() || !f->second->context_) return;
  CefRefPtr<CefV8Context> context = f->second->context_;
  // Cleared before the callback, so GetV8Context on this frame already returns null inside
  // OnContextReleased.
  f->second->context_ = nullptr;
  if (CefRefPtr<CefRenderProcessHandler> handler = Handler()) {
    ContextScope scope(context);
    handler->OnContextReleased(it->second.get(), f->second.get(), context);
  }
  // Runs whether or not a handler exists.
  cef_engine::ReleaseLocalContext(context);
}

CefRefPtr<CefV8Context> RenderProcess::GetContext(int browser_id, int64 frame_id) {
  CefRefPtr<CefFrame> frame = GetFrame(browser_id, frame_id);
  return frame ? frame->GetV8Context() : nullptr;
}

bool RenderProcess::RegisterExtension(const CefString& name, const CefString& code, CefRefPtr<CefV8Handler> handler) {
  // Empty names, empty code and duplicate names are refused. An extension with a null handler is
  // stored, but InvokeNative never matches it.
  if (name.empty() || code.empty()) return false;
  for (auto& e : extensions_) {
    if (e.name == name) return false;
  }
  cef_engine::Extension extension;
  extension.name = name;
  extension.code = code;
  extension.handler = handler;
  extension.native_functions = NativeFunctions(code.ToWString());
  extensions_.push_back(extension);
  return true;
}

bool RenderProcess::InvokeNative(CefRefPtr<CefV8Context> context, const std::wstring& name,
                                 CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                                 CefRefPtr<CefV8Value>& retval, CefString& exception) {
  const cef_engine::Extension* owner = nullptr;
  for (auto& e : extensions_) {
    // The first extension declaring the name wins.
    if (e.handler && std::find(e.native_functions.begin(), e.native_functions.end(), name) != e.native_functions.end()) {
      owner = &e;
      break;
    }
  }
  if (!owner) return false;
  ContextScope scope(context);
  if (!scope.entered()) return false;
  // Copying the reference matters: registering more extensions may reallocate extensions_ and
  // leave owner dangling.
  CefRefPtr<CefV8Handler> handler = owner->handler;  // the handler may register more extensions
  // A null object means the call is made on the context's global object.
  return handler->Execute(name, object ? object : context->GetGlobal(), arguments, retval, exception);
}

bool RenderProcess::IsTrustedOrigin(const std::string& key) { return TrustedOrigins::Get().Contains(key); }

void RenderProcess::PushContext(CefRefPtr<CefV8Context> context) { PushCurrentContext(context); }
void RenderProcess::PopContext() { PopCurrentContext(); }

}  // namespace cef_impl

bool CefRegisterExtension(const CefString& extension_name, const CefString& javascript_code,
                          CefRefPtr<CefV8Handler> handler) {
  cef_impl::RenderProcess* process = cef_impl::RenderProcess::Get();
  // Outside Run no process exists, so registration fails.
  return process && process->RegisterExtension(extension_name, javascript_code, handler);
}

extern "C" int cef_register_extension(const cef_string_t* extension_name, const cef_string_t* javascript_code,
                                      CefV8Handler* handler) {
  return CefRegisterExtension(CefString(extension_name), CefString(javascript_code), handler) ? 1 : 0;
}
