// One render process and its channel.
//
// The channel's handles are inherited by the render process alone, so only
// the process we start can speak for the renderer.
#include "src/renderer_connection.h"

#include "src/debug_log.h"
#include "src/wire.h"

namespace cef_impl {

namespace {

// How long Close lets the render process take frames still queued for it.
constexpr DWORD kFlushOnCloseMs = 2000;

}  // namespace

// Creates the channel and a manual-reset stop event, then starts the child suspended with only the
// channel's handles passed on. Launch returns null if anything fails before the process starts.
std::unique_ptr<RendererConnection> RendererConnection::Launch(CefRefPtr<CefCommandLine> command_line, HANDLE job,
                                                               HWND wake_window, Callbacks callbacks) {
  std::unique_ptr<RendererConnection> c(new RendererConnection());
  c->callbacks_ = std::move(callbacks);
  c->channel_ = Channel::Create(wake_window);
  c->stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!c->channel_ || !c->stop_) return nullptr;

  CefRefPtr<CefCommandLine> line = command_line->Copy();
  line->AppendSwitchWithValue(kChannelSwitch, c->channel_->ChildSwitchValue());
  std::wstring program = line->GetProgram().ToWString();
  std::wstring text = line->GetCommandLineString().ToWString();

  // Only the channel's handles are handed down.
  std::vector<HANDLE> inherit = c->channel_->ChildHandles();
  SIZE_T size = 0;
  // This first call only reports the size the list needs. If the later calls fail, the process
  // starts without the list and inherits every inheritable handle.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attributes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  bool have_list = InitializeProcThreadAttributeList(list, 1, 0, &size) &&
                   UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit.data(),
                                             inherit.size() * sizeof(HANDLE), nullptr, nullptr);
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.lpAttributeList = have_list ? list : nullptr;
  PROCESS_INFORMATION pi{};
  // Suspended so that the process joins the job before it runs any code.
  BOOL started = CreateProcessW(program.c_str(), text.data(), nullptr, nullptr, TRUE,
                                CREATE_SUSPENDED | (have_list ? EXTENDED_STARTUPINFO_PRESENT : 0), nullptr, nullptr,
                                &si.StartupInfo, &pi);
  // Taken at once, before DeleteProcThreadAttributeList can change it.
  DWORD error = GetLastError();
  if (have_list) DeleteProcThreadAttributeList(list);
  if (!started) {
    LogError("render process not started: error " + std::to_string(error));
    return nullptr;
  }
  // In the job, render processes end with this process however it ends.
  if (job) AssignProcessToJobObject(job, pi.hProcess);
  c->process_ = pi.hProcess;
  c->process_id_ = pi.dwProcessId;
  // The child has its own copies now.
  c->channel_->ChildStarted(pi.hProcess);
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  LogInfo("render process " + std::to_string(pi.dwProcessId) + " started");
  // The thread gets a raw pointer; Close joins it before the object goes away.
  c->watcher_ = CreateThread(
      nullptr, 0,
      [](void* self) -> DWORD {
        static_cast<RendererConnection*>(self)->Watch();
        return 0;
      },
      c.get(), 0, nullptr);
  return c;
}

RendererConnection::~RendererConnection() {
  Close();
  channel_.reset();
  if (process_) CloseHandle(process_);
  if (stop_) CloseHandle(stop_);
}

// Close is a no-op after the first call. stopping_ is set before the event, so a watcher that also
// sees the process end reports nothing. The watcher is joined before the channel closes.
void RendererConnection::Close() {
  if (closed_) return;
  closed_ = true;
  stopping_ = true;
  if (stop_) SetEvent(stop_);
  if (watcher_) {
    WaitForSingleObject(watcher_, INFINITE);
    CloseHandle(watcher_);
    watcher_ = nullptr;
  }
  if (channel_) channel_->Close(kFlushOnCloseMs);
}

bool RendererConnection::Kill(UINT exit_code) { return process_ && TerminateProcess(process_, exit_code); }

bool RendererConnection::Send(const std::string& frame) { return !closed_ && channel_ && channel_->Send(frame); }

void RendererConnection::TakeFrames(std::vector<std::string>* frames) {
  if (closed_ || splitter_.broken()) return;
  // Read until the render process must wake us for more.
  do {
    // Reading goes on until PrepareToSleep confirms nothing more is pending, so no data is left
    // unnoticed before the next wake.
    channel_->Read(&splitter_);
  } while (!channel_->PrepareToSleep());
  std::string body;
  while (splitter_.Next(&body)) frames->push_back(std::move(body));
  if (splitter_.broken()) {
    LogError("render process " + std::to_string(process_id_) + " sent a malformed frame");
    // A malformed stream kills the render process with exit code 1. Later calls return nothing
    // because the splitter stays broken.
    TerminateProcess(process_, 1);
  }
}

void RendererConnection::Watch() {
  HANDLE waits[2] = {stop_, process_};
  // Returns on the stop event, on a wait failure, or while Close is under way.
  if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1 || stopping_) return;
  DWORD exit_code = STILL_ACTIVE;
  GetExitCodeProcess(process_, &exit_code);
  LogInfo("render process " + std::to_string(process_id_) + " ended with " + std::to_string(exit_code));
  Callbacks callbacks;
  {
    std::lock_guard<std::mutex> hold(callbacks_lock_);
    // Set under the same lock as the copy, so a later SetCallbacks fails instead of installing
    // callbacks that would never run.
    gone_ = true;
    callbacks = callbacks_;
  }
  // on_gone runs on the watcher thread, outside the lock.
  if (callbacks.on_gone) callbacks.on_gone(exit_code);
}

bool RendererConnection::SetCallbacks(Callbacks callbacks) {
  std::lock_guard<std::mutex> hold(callbacks_lock_);
  if (gone_) return false;
  callbacks_ = std::move(callbacks);
  return true;
}

}  // namespace cef_impl
