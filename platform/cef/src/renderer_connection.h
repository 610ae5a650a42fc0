// The browser process's end of one render process: starts the process from
// the same executable, owns the pipe to it and a reader thread. Created and
// destroyed on the UI thread; Send may be called from any thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "include/cef_command_line.h"

namespace cef_impl {

class RendererConnection {
 public:
  // on_frame gets every frame body the render process sends and on_gone its
  // exit code once the pipe breaks; both run on the reader thread.
  struct Callbacks {
    std::function<void(std::string body)> on_frame;
    std::function<void(DWORD exit_code)> on_gone;
  };

  // command_line: program and switches of the new process; the pipe's name
  // and this process's id are added. job (may be null) gets the process.
  static std::unique_ptr<RendererConnection> Launch(CefRefPtr<CefCommandLine> command_line, HANDLE job,
                                                    Callbacks callbacks);
  ~RendererConnection();

  // Writes one frame; frames sent before the process connects wait for it.
  bool Send(const std::string& frame);
  DWORD process_id() const { return process_id_; }
  HANDLE process() const { return process_; }
  bool Kill(UINT exit_code);
  // Closes the pipe (the render process ends by itself) and stops the reader.
  void Close();

  // Switch names shared with the render process.
  static constexpr const wchar_t* kChannelSwitch = L"talvo-channel";
  static constexpr const wchar_t* kParentSwitch = L"talvo-parent";

 private:
  RendererConnection() = default;
  void ReaderThread();
  bool WriteNow(const std::string& frame);

  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  HANDLE process_ = nullptr;
  DWORD process_id_ = 0;
  HANDLE stop_ = nullptr;        // set by Close
  HANDLE write_event_ = nullptr;
  Callbacks callbacks_;
  std::thread reader_;

  std::mutex write_lock_;  // orders writes and the queue of early frames
  bool connected_ = false;
  bool closed_ = false;
  std::vector<std::string> early_;
};

}  // namespace cef_impl
