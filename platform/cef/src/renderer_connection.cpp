// One render process and its pipe.
#include "src/renderer_connection.h"

#include <bcrypt.h>

#include <cstdio>

#include "src/debug_log.h"
#include "src/wire.h"

namespace cef_impl {

namespace {

constexpr DWORD kPipeBuffer = 1 << 20;

// An unguessable pipe name: only the render process we start learns it.
std::wstring NewPipeName() {
  unsigned char random[16] = {};
  BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  wchar_t name[96];
  int n = swprintf(name, 96, L"\\\\.\\pipe\\talvo-cef-%lu-", GetCurrentProcessId());
  for (unsigned char b : random) n += swprintf(name + n, 96 - n, L"%02x", b);
  return name;
}

}  // namespace

std::unique_ptr<RendererConnection> RendererConnection::Launch(CefRefPtr<CefCommandLine> command_line, HANDLE job,
                                                               Callbacks callbacks) {
  std::unique_ptr<RendererConnection> c(new RendererConnection());
  c->callbacks_ = std::move(callbacks);
  std::wstring pipe_name = NewPipeName();
  // One instance, created before the child exists: nobody else can take the name.
  c->pipe_ = CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                              PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                              kPipeBuffer, kPipeBuffer, 0, nullptr);
  if (c->pipe_ == INVALID_HANDLE_VALUE) {
    LogError("render process pipe not created: error " + std::to_string(GetLastError()));
    return nullptr;
  }
  c->stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  c->write_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);

  CefRefPtr<CefCommandLine> line = command_line->Copy();
  line->AppendSwitchWithValue(kChannelSwitch, pipe_name);
  line->AppendSwitchWithValue(kParentSwitch, std::to_wstring(GetCurrentProcessId()));
  std::wstring program = line->GetProgram().ToWString();
  std::wstring text = line->GetCommandLineString().ToWString();

  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program.c_str(), text.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si,
                      &pi)) {
    LogError("render process not started: error " + std::to_string(GetLastError()));
    return nullptr;
  }
  // In the job the render processes end with this process, however it ends.
  if (job) AssignProcessToJobObject(job, pi.hProcess);
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  c->process_ = pi.hProcess;
  c->process_id_ = pi.dwProcessId;
  LogInfo("render process " + std::to_string(pi.dwProcessId) + " started");
  c->reader_ = std::thread(&RendererConnection::ReaderThread, c.get());
  return c;
}

RendererConnection::~RendererConnection() {
  Close();
  if (process_) CloseHandle(process_);
  if (stop_) CloseHandle(stop_);
  if (write_event_) CloseHandle(write_event_);
}

void RendererConnection::Close() {
  {
    std::lock_guard<std::mutex> hold(write_lock_);
    if (closed_) return;
    closed_ = true;
  }
  SetEvent(stop_);
  if (reader_.joinable()) reader_.join();
  std::lock_guard<std::mutex> hold(write_lock_);
  if (pipe_ != INVALID_HANDLE_VALUE) {
    CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
  }
}

bool RendererConnection::Kill(UINT exit_code) { return process_ && TerminateProcess(process_, exit_code); }

bool RendererConnection::Send(const std::string& frame) {
  std::lock_guard<std::mutex> hold(write_lock_);
  if (closed_) return false;
  if (!connected_) {
    early_.push_back(frame);
    return true;
  }
  return WriteNow(frame);
}

// Caller holds write_lock_.
bool RendererConnection::WriteNow(const std::string& frame) {
  OVERLAPPED ov{};
  ResetEvent(write_event_);
  ov.hEvent = write_event_;
  DWORD written = 0;
  if (!WriteFile(pipe_, frame.data(), static_cast<DWORD>(frame.size()), &written, &ov)) {
    if (GetLastError() != ERROR_IO_PENDING) return false;
    // Waits only while the pipe is full (the render process is busy).
    if (!GetOverlappedResult(pipe_, &ov, &written, TRUE)) return false;
  }
  return written == frame.size();
}

void RendererConnection::ReaderThread() {
  HANDLE read_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  OVERLAPPED ov{};
  ov.hEvent = read_event;
  bool connected = false;

  // Wait for the render process to open the pipe, or to die first.
  if (ConnectNamedPipe(pipe_, &ov)) {
    connected = true;
  } else {
    DWORD error = GetLastError();
    if (error == ERROR_PIPE_CONNECTED) {
      connected = true;
    } else if (error == ERROR_IO_PENDING) {
      HANDLE waits[3] = {read_event, stop_, process_};
      DWORD which = WaitForMultipleObjects(3, waits, FALSE, INFINITE);
      DWORD n = 0;
      if (which == WAIT_OBJECT_0) {
        connected = GetOverlappedResult(pipe_, &ov, &n, FALSE) != 0;
      } else {
        CancelIoEx(pipe_, &ov);
        GetOverlappedResult(pipe_, &ov, &n, TRUE);
      }
    }
  }
  if (connected) {
    // Only the process we started may speak for the renderer.
    ULONG client = 0;
    if (!GetNamedPipeClientProcessId(pipe_, &client) || client != process_id_) {
      LogError("render pipe opened by process " + std::to_string(client) + ", not " + std::to_string(process_id_));
      connected = false;
    }
  }
  if (connected) {
    std::lock_guard<std::mutex> hold(write_lock_);
    connected_ = true;
    for (auto& frame : early_) {
      if (!WriteNow(frame)) break;
    }
    early_.clear();
  }

  FrameSplitter splitter;
  std::vector<char> buffer(64 * 1024);
  while (connected) {
    ResetEvent(read_event);
    DWORD n = 0;
    BOOL ok = ReadFile(pipe_, buffer.data(), static_cast<DWORD>(buffer.size()), &n, &ov);
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
      HANDLE waits[2] = {read_event, stop_};
      if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
        CancelIoEx(pipe_, &ov);
        GetOverlappedResult(pipe_, &ov, &n, TRUE);
        CloseHandle(read_event);
        return;  // closed by us: no report
      }
      ok = GetOverlappedResult(pipe_, &ov, &n, FALSE);
    }
    if (!ok || n == 0) break;
    splitter.Feed(buffer.data(), n);
    std::string body;
    while (splitter.Next(&body)) callbacks_.on_frame(std::move(body));
    if (splitter.broken()) {
      LogError("render process " + std::to_string(process_id_) + " sent a malformed frame");
      break;
    }
  }
  CloseHandle(read_event);
  if (WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0) return;

  // The pipe broke: the process ended or is ending. Its exit code tells how.
  HANDLE waits[2] = {process_, stop_};
  DWORD exit_code = STILL_ACTIVE;
  if (WaitForMultipleObjects(2, waits, FALSE, 5000) == WAIT_OBJECT_0) GetExitCodeProcess(process_, &exit_code);
  if (WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0) return;
  LogInfo("render process " + std::to_string(process_id_) + " ended with " + std::to_string(exit_code));
  callbacks_.on_gone(exit_code);
}

}  // namespace cef_impl
