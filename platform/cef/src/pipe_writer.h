// Writes frames to a pipe on a thread of its own, so that whoever sends a
// process message never waits for the pipe (process messages are
// asynchronous, as the framework's interface promises). Frames keep their
// order; frames queued together go out in one write. Any thread may Send;
// the owner destroys it after the last Send, which writes what is queued.
#pragma once

#include <windows.h>

#include <string>

namespace cef_impl {

class PipeWriter {
 public:
  explicit PipeWriter(HANDLE pipe);
  ~PipeWriter();
  PipeWriter(const PipeWriter&) = delete;
  PipeWriter& operator=(const PipeWriter&) = delete;

  // Queues frame; false once a write has failed (the pipe broke).
  bool Send(const std::string& frame);

 private:
  static DWORD WINAPI Thread(void* self);
  void Loop();

  HANDLE pipe_;
  HANDLE thread_ = nullptr;
  // Slim lock and condition variable: waking the writer costs no call to
  // the Wine server.
  SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE wake_ = CONDITION_VARIABLE_INIT;
  std::string queued_;
  bool writing_ = false;
  bool stop_ = false;
  bool broken_ = false;
};

}  // namespace cef_impl
