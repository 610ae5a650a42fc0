// The browser process's end of one render process: starts the process from
// the same executable and owns the channel to it (inherited by the child
// only) and a thread that watches for the process's end. Created, read and
// destroyed on the UI thread; Send may be called from any thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "include/cef_command_line.h"
#include "src/channel.h"

namespace cef_impl {

class RendererConnection {
 public:
  // on_gone gets the render process's exit code once it ended by itself (not
  // after Close); it runs on the watcher thread.
  struct Callbacks {
    std::function<void(DWORD exit_code)> on_gone;
  };

  // command_line: program and switches of the new process; the channel is
  // added. job (may be null) gets the process. wake_window: the UI thread's
  // window that the render process wakes when it sent something.
  static std::unique_ptr<RendererConnection> Launch(CefRefPtr<CefCommandLine> command_line, HANDLE job,
                                                    HWND wake_window, Callbacks callbacks);
  ~RendererConnection();

  // Hands the process's end to other callbacks (a spare process taken by a
  // browser). False when the process has ended already: its end went to the
  // earlier ones.
  bool SetCallbacks(Callbacks callbacks);

  // Queues one frame; never waits for the render process.
  bool Send(const std::string& frame);
  // UI thread: appends the frames that arrived, in order. A render process
  // that sent a malformed frame is ended (its end is reported as usual).
  void TakeFrames(std::vector<std::string>* frames);
  DWORD process_id() const { return process_id_; }
  HANDLE process() const { return process_; }
  bool Kill(UINT exit_code);
  // Ends the channel (the render process reads what was sent, then ends by
  // itself) and stops watching.
  void Close();

  // "--talvo-channel=<handles>,<wake window>": the render process's end.
  static constexpr const wchar_t* kChannelSwitch = L"talvo-channel";

 private:
  RendererConnection() = default;
  void Watch();

  std::unique_ptr<Channel> channel_;
  FrameSplitter splitter_;
  HANDLE process_ = nullptr;
  DWORD process_id_ = 0;
  std::mutex callbacks_lock_;
  Callbacks callbacks_;
  bool gone_ = false;  // the watcher saw the end (under callbacks_lock_)
  HANDLE watcher_ = nullptr;
  HANDLE stop_ = nullptr;  // manual-reset: Close ends the watch
  std::atomic<bool> stopping_{false};
  bool closed_ = false;
};

}  // namespace cef_impl
