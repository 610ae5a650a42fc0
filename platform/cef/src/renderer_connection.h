// The browser process's end of one render process: starts the process from
// the same executable and owns the two pipes to it (one per direction,
// inherited by the child only) and the thread that reads. Created and
// destroyed on the UI thread; Send may be called from any thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "include/cef_command_line.h"

namespace cef_impl {

class RendererConnection {
 public:
  // on_frame gets every frame body the render process sends and on_gone its
  // exit code once its pipe broke; both run on the reader thread.
  struct Callbacks {
    std::function<void(std::string body)> on_frame;
    std::function<void(DWORD exit_code)> on_gone;
  };

  // command_line: program and switches of the new process; the channel is
  // added. job (may be null) gets the process.
  static std::unique_ptr<RendererConnection> Launch(CefRefPtr<CefCommandLine> command_line, HANDLE job,
                                                    Callbacks callbacks);
  ~RendererConnection();

  // Writes one frame (blocks only while the render process's pipe is full).
  bool Send(const std::string& frame);
  DWORD process_id() const { return process_id_; }
  HANDLE process() const { return process_; }
  bool Kill(UINT exit_code);
  // Closes the pipes (the render process ends by itself) and stops the reader.
  void Close();

  // "--talvo-channel=<read handle>,<write handle>": the render process's ends.
  static constexpr const wchar_t* kChannelSwitch = L"talvo-channel";

 private:
  RendererConnection() = default;
  void ReaderThread();

  HANDLE in_ = nullptr;   // render -> browser, read here
  HANDLE out_ = nullptr;  // browser -> render, written here
  HANDLE process_ = nullptr;
  DWORD process_id_ = 0;
  Callbacks callbacks_;
  HANDLE reader_handle_ = nullptr;
  std::atomic<bool> stopping_{false};
  std::mutex write_lock_;
  bool closed_ = false;
};

}  // namespace cef_impl
