// One browser in the browser process.
#include "src/browser_impl.h"

#include "src/browser_process.h"
#include "src/debug_log.h"
#include "src/trusted_origins.h"
#include "src/wire.h"

namespace cef_impl {

namespace {

// Framework calls may come from other threads (worker jobs send process
// messages, for example); they run on the UI thread in order.
template <typename F>
void OnUi(F task) {
  // Without a browser process the task is dropped. On the UI thread it runs at once; elsewhere it
  // is posted and runs later.
  BrowserProcess* p = BrowserProcess::Get();
  if (!p) return;
  if (p->OnUiThread()) task();
  else p->PostUiTask(task);
}

}  // namespace

// Records the current set of trusted origins: an int32 0, the count, then each key as text.
std::string TrustedOriginsFrame() {
  std::vector<std::string> keys = TrustedOrigins::Get().All();
  WireWriter out(FrameKind::kTrustedOrigins);
  out.I32(0);
  out.U32(static_cast<uint32_t>(keys.size()));
  for (const std::string& key : keys) out.Text(CefString(key));
  return out.Finish();
}

// ---- FrameImpl ----

bool FrameImpl::IsFocused() { return browser_ && browser_->focused_frame_id() == id_; }

// A parent id of 0 marks a frame without a parent.
CefRefPtr<CefFrame> FrameImpl::GetParent() {
  if (!browser_ || parent_id_ == 0) return nullptr;
  return browser_->Frame(parent_id_).get();
}

CefRefPtr<CefBrowser> FrameImpl::GetBrowser() { return browser_; }

// The self reference keeps the frame alive until the posted task runs, and the URL is copied to a
// wstring so the task does not rely on the caller's CefString.
void FrameImpl::LoadURL(const CefString& url) {
  CefRefPtr<FrameImpl> self = this;
  std::wstring u = url.ToWString();
  OnUi([self, u] {
    // The browser may close between posting and running, so the check happens inside the task.
    if (!self->browser_ || !self->browser_->alive()) return;
    // Starts or attaches a render process before navigating; ExecuteJavaScript does not do this.
    self->browser_->EnsureRenderer();
    BrowserProcess::Get()->engine()->LoadURL(self->browser_->GetIdentifier(), self->id_, u);
  });
}

void FrameImpl::ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) {
  CefRefPtr<FrameImpl> self = this;
  std::wstring c = code.ToWString(), u = script_url.ToWString();
  OnUi([self, c, u, start_line] {
    if (!self->browser_ || !self->browser_->alive()) return;
    BrowserProcess::Get()->engine()->ExecuteJavaScript(self->browser_->GetIdentifier(), self->id_, c, u, start_line);
  });
}

// Returns early without an engine call once the frame no longer yields its browser.
static void EditFrame(CefRefPtr<FrameImpl> frame, cef_engine::BrowserEngine::EditCommand command) {
  OnUi([frame, command] {
    CefRefPtr<CefBrowser> browser = frame->GetBrowser();
    if (!browser) return;
    BrowserProcess::Get()->engine()->Edit(browser->GetIdentifier(), frame->GetIdentifier(), command);
  });
}

void FrameImpl::Copy() { EditFrame(this, cef_engine::BrowserEngine::EditCommand::kCopy); }
void FrameImpl::Paste() { EditFrame(this, cef_engine::BrowserEngine::EditCommand::kPaste); }
void FrameImpl::SelectAll() { EditFrame(this, cef_engine::BrowserEngine::EditCommand::kSelectAll); }

// ---- BrowserImpl ----

BrowserImpl::BrowserImpl(int id, CefRefPtr<CefClient> client, CefRefPtr<CefRequestContext> context,
                         const CefBrowserSettings& settings, int opener_id)
    : id_(id), client_(client), context_(context), settings_(settings), opener_id_(opener_id) {}

// Returns null for an id that has no frame.
CefRefPtr<FrameImpl> BrowserImpl::Frame(int64 id) {
  auto it = frames_.find(id);
  return it == frames_.end() ? nullptr : it->second;
}

// Assigning by id means a second add with the same id replaces the entry in frames_.
CefRefPtr<FrameImpl> BrowserImpl::AddFrame(int64 id, int64 parent_id, const std::wstring& name) {
  CefRefPtr<FrameImpl> frame = new FrameImpl(this, id, parent_id, name);
  frames_[id] = frame;
  return frame;
}

// Children are gathered first and removed recursively, so the map is never erased while it is
// being walked. For frames 1→2→3, RemoveFrame(1) removes 3, then 2, then 1. Resetting focus to 0
// makes GetFocusedFrame fall back to the main frame.
void BrowserImpl::RemoveFrame(int64 id) {
  // A frame takes its sub-frames with it.
  std::vector<int64> children;
  for (auto& f : frames_) {
    if (f.second->parent_id() == id) children.push_back(f.first);
  }
  for (int64 child : children) RemoveFrame(child);
  auto it = frames_.find(id);
  if (it == frames_.end()) return;
  it->second->Invalidate();
  frames_.erase(it);
  if (focused_frame_id_ == id) focused_frame_id_ = 0;
}

// A document exists once the main frame has a non-empty URL.
bool BrowserImpl::HasDocument() {
  auto main = Frame(main_frame_id_);
  return main && !main->url().empty();
}

CefRefPtr<CefFrame> BrowserImpl::GetFocusedFrame() {
  auto focused = Frame(focused_frame_id_);
  return focused ? focused : Frame(main_frame_id_);
}

// An empty name means the main frame; otherwise the first frame in frames_ order whose name
// matches is returned.
CefRefPtr<CefFrame> BrowserImpl::GetFrame(const CefString& name) {
  if (name.empty()) return GetMainFrame();
  for (auto& f : frames_) {
    if (f.second->GetName() == name) return f.second.get();
  }
  return nullptr;
}

void BrowserImpl::GetFrameIdentifiers(std::vector<int64>& identifiers) {
  for (auto& f : frames_) identifiers.push_back(f.first);
}

void BrowserImpl::GetFrameNames(std::vector<CefString>& names) {
  for (auto& f : frames_) names.push_back(f.second->GetName());
}

// Cached state, sent to a renderer in AttachFrame.
void BrowserImpl::SetLoadingState(bool loading, bool back, bool forward) {
  is_loading_ = loading;
  can_go_back_ = back;
  can_go_forward_ = forward;
}

// Each use expands to a task that keeps the browser alive, skips it once closing, makes sure a
// renderer exists, then calls the engine method with the browser id.
#define ENGINE_CALL(call)                                      \
  CefRefPtr<BrowserImpl> self = this;                          \
  OnUi([self] {                                                \
    if (!self->alive()) return;                                \
    self->EnsureRenderer();                                    \
    BrowserProcess::Get()->engine()->call(self->id_);          \
  })

void BrowserImpl::GoBack() { ENGINE_CALL(GoBack); }
void BrowserImpl::GoForward() { ENGINE_CALL(GoForward); }
void BrowserImpl::StopLoad() { ENGINE_CALL(StopLoad); }
void BrowserImpl::NotifyMoveOrResizeStarted() { ENGINE_CALL(NotifyMoveOrResizeStarted); }
void BrowserImpl::WasResized() { ENGINE_CALL(WasResized); }
#undef ENGINE_CALL

// The false flag keeps the cache; ReloadIgnoreCache passes true.
void BrowserImpl::Reload() {
  CefRefPtr<BrowserImpl> self = this;
  OnUi([self] {
    if (!self->alive()) return;
    self->EnsureRenderer();
    BrowserProcess::Get()->engine()->Reload(self->id_, false);
  });
}

void BrowserImpl::ReloadIgnoreCache() {
  CefRefPtr<BrowserImpl> self = this;
  OnUi([self] {
    if (!self->alive()) return;
    self->EnsureRenderer();
    BrowserProcess::Get()->engine()->Reload(self->id_, true);
  });
}

// Unlike navigation, focus changes never start a renderer.
void BrowserImpl::SetFocus(bool focus) {
  CefRefPtr<BrowserImpl> self = this;
  OnUi([self, focus] {
    if (self->alive()) BrowserProcess::Get()->engine()->SetFocus(self->id_, focus);
  });
}

void BrowserImpl::StartDownload(const CefString& url) {
  CefRefPtr<BrowserImpl> self = this;
  std::wstring u = url.ToWString();
  OnUi([self, u] {
    if (self->alive()) BrowserProcess::Get()->engine()->StartDownload(self->id_, u);
  });
}

// Returns null when there is no opener or the opener has already been forgotten by the process.
cef_window_handle_t BrowserImpl::GetOpenerWindowHandle() {
  if (!opener_id_) return nullptr;
  BrowserProcess* p = BrowserProcess::Get();
  CefRefPtr<BrowserImpl> opener = p ? p->FindBrowser(opener_id_) : nullptr;
  return opener ? opener->GetWindowHandle() : nullptr;
}

// The message is serialised on the calling thread. Off the UI thread it is posted and true only
// means it was queued. The closed check is made at call time.
bool BrowserImpl::SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) {
  if (target_process != PID_RENDERER || !message || state_ == State::kClosed) return false;
  WireWriter out(FrameKind::kProcessMessage);
  out.I32(id_);
  out.Text(message->GetName());
  out.List(message->GetArgumentList());
  std::string frame = out.Finish();
  BrowserProcess* p = BrowserProcess::Get();
  if (!p) return false;
  if (!p->OnUiThread()) {
    CefRefPtr<BrowserImpl> self = this;
    p->PostUiTask([self, frame] { self->SendToRenderer(frame); });
    return true;
  }
  return SendToRenderer(frame);
}

// Close moves the state along: a normal close goes from kAlive to kCloseAsked and asks the engine,
// and OnCloseAnswer continues it. A forced close goes straight to kClosing, destroying the window
// (which leads to OnWindowDestroyed) or finishing at once when there is none.
void BrowserImpl::CloseBrowser(bool force_close) {
  CefRefPtr<BrowserImpl> self = this;
  OnUi([self, force_close] {
    BrowserImpl* b = self.get();
    if (b->state_ == State::kClosed) return;
    if (force_close) {
      b->state_ = State::kClosing;
      if (b->window_ && IsWindow(b->window_)) DestroyWindow(b->window_);  // ends in OnWindowDestroyed
      else b->FinishClose();
      return;
    }
    // A normal close is ignored unless the browser is alive, so repeated calls do not ask the page
    // twice.
    if (b->state_ != State::kAlive) return;  // already asked or closing
    b->state_ = State::kCloseAsked;
    BrowserProcess::Get()->engine()->RequestClose(b->id_);
  });
}

// True only once the browser is already closed; otherwise it starts a normal close and returns
// false.
bool BrowserImpl::TryCloseBrowser() {
  if (state_ == State::kClosed) return true;
  CloseBrowser(false);
  return false;
}

// Answers are ignored unless a question is outstanding.
void BrowserImpl::OnCloseAnswer(bool proceed) {
  if (state_ != State::kCloseAsked) return;
  if (!proceed) {
    state_ = State::kAlive;  // the page objected; a later close asks again
    return;
  }
  state_ = State::kClosing;
  CefRefPtr<CefLifeSpanHandler> life = client_ ? client_->GetLifeSpanHandler() : nullptr;
  if (life && life->DoClose(this)) return;  // the client closes the window itself
  // DoClose may have finished the close itself, in which case there is nothing left to do.
  if (state_ == State::kClosed) return;
  // For a child window the root is its top-level ancestor; for a top-level window the root is the
  // window itself.
  HWND root = window_ ? GetAncestor(window_, GA_ROOT) : nullptr;
  if (root && root != window_) {
    // The top-level window decides; its destruction takes the browser window along.
    PostMessageW(root, WM_CLOSE, 0, 0);
  } else if (window_ && IsWindow(window_)) {
    // A top-level browser window is destroyed directly, which leads to OnWindowDestroyed.
    DestroyWindow(window_);
  } else {
    FinishClose();
  }
}

// window_ is cleared first so that FinishClose does not destroy the window a second time.
void BrowserImpl::OnWindowDestroyed() {
  window_ = nullptr;
  if (state_ == State::kClosed) return;
  state_ = State::kClosing;
  CefRefPtr<BrowserImpl> self = this;
  // OnBeforeClose runs from the framework's work, like every handler.
  BrowserProcess::Get()->PostUiTask([self] { self->FinishClose(); });
}

// The state becomes kClosed first, so re-entrant calls return at once. The engine, the renderer
// (told with a browser-close frame), the window and the handler then go in that order.
void BrowserImpl::FinishClose() {
  if (state_ == State::kClosed) return;
  state_ = State::kClosed;
  BrowserProcess* p = BrowserProcess::Get();
  p->engine()->CloseBrowser(id_);
  if (renderer_) {
    WireWriter out(FrameKind::kBrowserClose);
    out.I32(id_);
    renderer_->Send(out.Finish());
    renderer_->Close();
  }
  if (window_ && IsWindow(window_)) {
    // Clears the window's user-data slot before the window is destroyed.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
    window_ = nullptr;
  }
  // Holds a reference so that ForgetBrowser, which drops the process's reference, cannot destroy
  // this object while it is still running.
  CefRefPtr<BrowserImpl> keep = this;
  CefRefPtr<CefLifeSpanHandler> life = client_ ? client_->GetLifeSpanHandler() : nullptr;
  if (life) life->OnBeforeClose(this);
  for (auto& f : frames_) f.second->Invalidate();
  frames_.clear();
  p->ForgetBrowser(id_);
  LogInfo("browser " + std::to_string(id_) + " closed");
}

// Layout: id, has-opener byte, main frame id, three state bytes, the frame count, then per frame
// its id, parent id, name and URL.
std::string BrowserImpl::AttachFrame() {
  WireWriter out(FrameKind::kBrowserAttach);
  out.I32(id_);
  out.U8(opener_id_ != 0);
  out.I64(main_frame_id_);
  out.U8(is_loading_);
  out.U8(can_go_back_);
  out.U8(can_go_forward_);
  out.U32(static_cast<uint32_t>(frames_.size()));
  // Parents before children: ids grow as frames appear.
  for (auto& f : frames_) {
    out.I64(f.first);
    out.I64(f.second->parent_id());
    out.Text(f.second->GetName());
    out.Text(f.second->url());
  }
  return out.Finish();
}

// Each new connection gets a fresh serial, so a late on_gone from an earlier connection can be
// told apart in OnRendererGone. Returns null once closing or when no renderer is available; a
// later call tries again. Trusted origins go before the attach frame.
RendererConnection* BrowserImpl::EnsureRenderer() {
  if (renderer_ || !alive()) return renderer_.get();
  BrowserProcess* p = BrowserProcess::Get();
  int serial = ++renderer_serial_;
  int id = id_;
  RendererConnection::Callbacks callbacks;
  callbacks.on_gone = [p, id, serial](DWORD code) { p->OnRendererGone(id, serial, code); };
  renderer_ = p->TakeRenderer(id_, std::move(callbacks));
  if (!renderer_) return nullptr;
  // A spare render process started before the client trusted what it trusts now.
  renderer_->Send(TrustedOriginsFrame());
  renderer_->Send(AttachFrame());
  return renderer_.get();
}

// Closes the connection and drops it, so the next EnsureRenderer starts a new one.
void BrowserImpl::DropRenderer() {
  if (renderer_) renderer_->Close();
  renderer_.reset();
}

// Unlike SendToRenderer, this never starts a renderer.
void BrowserImpl::SendIfConnected(const std::string& frame) {
  if (renderer_) renderer_->Send(frame);
}

// Starts or attaches a renderer when needed; false when none is available or the send fails.
bool BrowserImpl::SendToRenderer(const std::string& frame) {
  RendererConnection* r = EnsureRenderer();
  return r && r->Send(frame);
}

}  // namespace cef_impl
