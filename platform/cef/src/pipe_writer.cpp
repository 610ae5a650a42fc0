/*
 * Carries frames to a pipe off the caller's thread. Send appends each frame to queued_ under lock_
 * and wakes the writer thread. That thread takes the whole queue by swapping it out, writes it
 * without holding the lock, and then comes back for more. writing_ tells Send whether the thread
 * may be asleep. broken_ makes every later Send fail. The destructor sets stop_ and joins the
 * thread, which first drains whatever is still queued.
 */
#include "src/pipe_writer.h"

namespace cef_impl {

PipeWriter::PipeWriter(HANDLE pipe) : pipe_(pipe) {
  thread_ = CreateThread(nullptr, 0, &PipeWriter::Thread, this, 0, nullptr);
}

PipeWriter::~PipeWriter() {
  AcquireSRWLockExclusive(&lock_);
  stop_ = true;
  ReleaseSRWLockExclusive(&lock_);
  WakeConditionVariable(&wake_);
  if (thread_) {
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
  }
}

bool PipeWriter::Send(const std::string& frame) {
  AcquireSRWLockExclusive(&lock_);
  if (broken_ || !thread_) {
    ReleaseSRWLockExclusive(&lock_);
    return false;
  }
  // The writer sleeps only when nothing is queued and it is not writing.
  const bool wake = queued_.empty() && !writing_;
  queued_ += frame;
  ReleaseSRWLockExclusive(&lock_);
  if (wake) WakeConditionVariable(&wake_);
  return true;
}

DWORD WINAPI PipeWriter::Thread(void* self) {
  static_cast<PipeWriter*>(self)->Loop();
  return 0;
}

void PipeWriter::Loop() {
  std::string bytes;
  AcquireSRWLockExclusive(&lock_);
  while (true) {
    while (queued_.empty() && !stop_) SleepConditionVariableSRW(&wake_, &lock_, INFINITE, 0);
    // stop_ is honoured only once the queue is empty, so frames queued before destruction are
    // still written.
    if (queued_.empty()) break;  // stopping, and everything is written
    bytes.clear();
    bytes.swap(queued_);
    writing_ = true;
    ReleaseSRWLockExclusive(&lock_);

    size_t done = 0;
    bool ok = true;
    // A partial write advances done and retries with the rest. A write that reports zero bytes
    // counts as failure, so this loop cannot spin forever.
    while (ok && done < bytes.size()) {
      DWORD written = 0;
      ok = WriteFile(pipe_, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr) &&
           written > 0;
      done += written;
    }

    AcquireSRWLockExclusive(&lock_);
    writing_ = false;
    if (!ok) {
      broken_ = true;
      queued_.clear();
      break;
    }
  }
  ReleaseSRWLockExclusive(&lock_);
}

}  // namespace cef_impl
