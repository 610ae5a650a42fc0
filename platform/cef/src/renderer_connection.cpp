// One render process and its pipes.
//
// The pipes are anonymous and inherited by the render process alone, so only
// the process we start can speak for the renderer. Reads and writes are
// synchronous, one pipe per direction (a synchronous handle must not be read
// and written from two threads at once): under Wine every overlapped
// operation costs several extra server calls.
#include "src/renderer_connection.h"

#include <vector>

#include "src/debug_log.h"
#include "src/wire.h"

namespace cef_impl {

namespace {

constexpr DWORD kPipeBuffer = 1 << 20;

}  // namespace

std::unique_ptr<RendererConnection> RendererConnection::Launch(CefRefPtr<CefCommandLine> command_line, HANDLE job,
                                                               Callbacks callbacks) {
  std::unique_ptr<RendererConnection> c(new RendererConnection());
  c->callbacks_ = std::move(callbacks);
  HANDLE child_in = nullptr, child_out = nullptr;
  if (!CreatePipe(&child_in, &c->out_, nullptr, kPipeBuffer) || !CreatePipe(&c->in_, &child_out, nullptr, kPipeBuffer)) {
    LogError("render process pipes not created: error " + std::to_string(GetLastError()));
    if (child_in) CloseHandle(child_in);
    return nullptr;
  }
  SetHandleInformation(child_in, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  SetHandleInformation(child_out, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

  CefRefPtr<CefCommandLine> line = command_line->Copy();
  line->AppendSwitchWithValue(kChannelSwitch,
                              std::to_wstring(reinterpret_cast<uintptr_t>(child_in)) + L"," +
                                  std::to_wstring(reinterpret_cast<uintptr_t>(child_out)));
  std::wstring program = line->GetProgram().ToWString();
  std::wstring text = line->GetCommandLineString().ToWString();

  // Only the two pipe ends are handed down.
  HANDLE inherit[2] = {child_in, child_out};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attributes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  bool have_list = InitializeProcThreadAttributeList(list, 1, 0, &size) &&
                   UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit, sizeof inherit,
                                             nullptr, nullptr);
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.lpAttributeList = have_list ? list : nullptr;
  PROCESS_INFORMATION pi{};
  BOOL started = CreateProcessW(program.c_str(), text.data(), nullptr, nullptr, TRUE,
                                CREATE_SUSPENDED | (have_list ? EXTENDED_STARTUPINFO_PRESENT : 0), nullptr, nullptr,
                                &si.StartupInfo, &pi);
  DWORD error = GetLastError();
  if (have_list) DeleteProcThreadAttributeList(list);
  // The child has its own copies now; ours would keep the pipes open after it ends.
  CloseHandle(child_in);
  CloseHandle(child_out);
  if (!started) {
    LogError("render process not started: error " + std::to_string(error));
    return nullptr;
  }
  // In the job, render processes end with this process however it ends.
  if (job) AssignProcessToJobObject(job, pi.hProcess);
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  c->process_ = pi.hProcess;
  c->process_id_ = pi.dwProcessId;
  LogInfo("render process " + std::to_string(pi.dwProcessId) + " started");
  // A Win32 thread: Close cancels its blocking read by its handle.
  c->reader_handle_ = CreateThread(
      nullptr, 0,
      [](void* self) -> DWORD {
        static_cast<RendererConnection*>(self)->ReaderThread();
        return 0;
      },
      c.get(), 0, nullptr);
  return c;
}

RendererConnection::~RendererConnection() {
  Close();
  if (process_) CloseHandle(process_);
  if (reader_handle_) CloseHandle(reader_handle_);
}

void RendererConnection::Close() {
  {
    std::lock_guard<std::mutex> hold(write_lock_);
    if (closed_) return;
    closed_ = true;
    // The render process sees the end of its input and ends.
    CloseHandle(out_);
    out_ = nullptr;
  }
  stopping_ = true;
  // The reader may be blocked in a read (or about to be): cancel until it is out.
  while (reader_handle_ && WaitForSingleObject(reader_handle_, 5) == WAIT_TIMEOUT) CancelSynchronousIo(reader_handle_);
  CloseHandle(in_);
  in_ = nullptr;
}

bool RendererConnection::Kill(UINT exit_code) { return process_ && TerminateProcess(process_, exit_code); }

bool RendererConnection::Send(const std::string& frame) {
  std::lock_guard<std::mutex> hold(write_lock_);
  if (closed_) return false;
  DWORD written = 0;
  return WriteFile(out_, frame.data(), static_cast<DWORD>(frame.size()), &written, nullptr) && written == frame.size();
}

void RendererConnection::ReaderThread() {
  FrameSplitter splitter;
  std::vector<char> buffer(64 * 1024);
  while (!stopping_) {
    DWORD n = 0;
    if (!ReadFile(in_, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) || n == 0) break;
    splitter.Feed(buffer.data(), n);
    std::string body;
    while (splitter.Next(&body)) callbacks_.on_frame(std::move(body));
    if (splitter.broken()) {
      LogError("render process " + std::to_string(process_id_) + " sent a malformed frame");
      TerminateProcess(process_, 1);
      break;
    }
  }
  if (stopping_) return;  // closed by us: no report

  // The pipe broke: the process ended or is ending. Its exit code tells how.
  DWORD exit_code = STILL_ACTIVE;
  if (WaitForSingleObject(process_, 5000) == WAIT_OBJECT_0) GetExitCodeProcess(process_, &exit_code);
  if (stopping_) return;
  LogInfo("render process " + std::to_string(process_id_) + " ended with " + std::to_string(exit_code));
  callbacks_.on_gone(exit_code);
}

}  // namespace cef_impl
