// The shared-memory channel between the browser process and a render process.
//
// Under Wine every pipe read and write is a round trip to the Wine server and
// every blocked reader is one more thread to wake; the rings cost neither
// while both sides are busy. The only system calls left are the wake-ups,
// and a sender makes one only when the reader announced that it sleeps.
#include "src/channel.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "src/debug_log.h"

namespace cef_impl {

namespace {

// Each direction's ring. Big enough for any usual message in one piece;
// bigger ones go through in parts.
constexpr uint32_t kRingCapacity = 256 * 1024;
constexpr size_t kHeaderSpace = 4096;  // both headers, each on its own lines
constexpr size_t kSectionSize = kHeaderSpace + 2 * size_t{kRingCapacity};

// Handles named on the render process's command line, in this order.
enum ChildHandle { kSection, kWakeEvent, kBrowserRoomEvent, kRenderRoomEvent, kBrowserProcess, kHandleCount };

HANDLE Inheritable(HANDLE h) {
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS);
  return copy;
}

}  // namespace

// ---- Ring ----

size_t Ring::Write(const char* bytes, size_t size) {
  uint32_t w = h_->write_pos.load(std::memory_order_relaxed);
  uint32_t used = w - h_->read_pos.load(std::memory_order_acquire);
  if (used >= capacity_) return 0;  // full (or the other side wrote nonsense)
  size_t n = std::min<size_t>(size, capacity_ - used);
  size_t at = w % capacity_;
  size_t first = std::min(n, capacity_ - at);
  std::memcpy(data_ + at, bytes, first);
  std::memcpy(data_, bytes + first, n - first);
  h_->write_pos.store(w + static_cast<uint32_t>(n));
  return n;
}

size_t Ring::Read(FrameSplitter* splitter) {
  uint32_t r = h_->read_pos.load(std::memory_order_relaxed);
  // Never more than the ring holds, whatever the other side wrote.
  size_t n = std::min<uint32_t>(h_->write_pos.load(std::memory_order_acquire) - r, capacity_);
  if (n == 0) return 0;
  size_t at = r % capacity_;
  size_t first = std::min(n, capacity_ - at);
  splitter->Feed(data_ + at, first);
  splitter->Feed(data_, n - first);
  h_->read_pos.store(r + static_cast<uint32_t>(n));
  return n;
}

bool Ring::PrepareToSleep() {
  h_->reader_sleeping.store(1);
  if (!HasBytes()) return true;
  // A writer that saw the flag already woke us; that wake-up is only spare.
  h_->reader_sleeping.store(0);
  return false;
}

// ---- Writer ----
// The sender copies into the ring. Its helper thread makes the wake-up call
// (a call to another process costs the sender 25-100 us under Wine; waking
// the helper costs no call to the Wine server) and writes what did not fit.

class Channel::Writer {
 public:
  Writer(Ring ring, std::function<void()> wake_reader, HANDLE room_event, HANDLE peer)
      : ring_(ring), wake_reader_(std::move(wake_reader)), room_event_(room_event), peer_(peer) {
    give_up_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, &Writer::Thread, this, 0, nullptr);
    if (!thread_) {
      broken_ = true;
      LogError("channel writer thread not started: error " + std::to_string(GetLastError()));
    }
  }

  ~Writer() {
    Finish(0);
    if (give_up_) CloseHandle(give_up_);
  }

  bool Send(const std::string& frame) {
    AcquireSRWLockExclusive(&lock_);
    if (closed_ || broken_ || ring_.header()->reader_gone.load()) {
      broken_ = broken_ || ring_.header()->reader_gone.load();
      ReleaseSRWLockExclusive(&lock_);
      return false;
    }
    size_t n = queue_.empty() ? ring_.Write(frame.data(), frame.size()) : 0;
    bool work = false;
    if (n > 0 && ring_.TakeReaderSleeping()) work = wake_pending_ = true;
    if (n < frame.size()) {
      // Behind what is queued, or the ring is full: the helper writes it.
      queue_.append(frame, n, std::string::npos);
      work = true;
    }
    ReleaseSRWLockExclusive(&lock_);
    if (work) WakeConditionVariable(&work_);
    return true;
  }

  // Writes what is queued (waiting at most wait_ms for the reader to make
  // room), then marks the end of the stream.
  void Finish(DWORD wait_ms) {
    AcquireSRWLockExclusive(&lock_);
    bool first = !closed_;
    closed_ = true;
    WakeConditionVariable(&work_);
    ReleaseSRWLockExclusive(&lock_);
    if (!first) return;
    if (thread_) {
      if (WaitForSingleObject(thread_, wait_ms) == WAIT_TIMEOUT) {
        SetEvent(give_up_);
        WaitForSingleObject(thread_, INFINITE);
      }
      CloseHandle(thread_);
      thread_ = nullptr;
    }
    ring_.header()->writer_closed.store(1);
    if (ring_.TakeReaderSleeping()) wake_reader_();
  }

 private:
  static DWORD WINAPI Thread(void* self) {
    static_cast<Writer*>(self)->Loop();
    return 0;
  }

  void Loop() {
    AcquireSRWLockExclusive(&lock_);
    while (true) {
      while (queue_.empty() && !wake_pending_ && !closed_) SleepConditionVariableSRW(&work_, &lock_, INFINITE, 0);
      if (wake_pending_) {
        wake_pending_ = false;
        ReleaseSRWLockExclusive(&lock_);
        wake_reader_();
        AcquireSRWLockExclusive(&lock_);
        continue;
      }
      if (queue_.empty()) break;  // closing, and everything is written
      size_t n = ring_.Write(queue_.data(), queue_.size());
      if (n > 0) {
        queue_.erase(0, n);
        bool wake = ring_.TakeReaderSleeping();
        ReleaseSRWLockExclusive(&lock_);
        if (wake) wake_reader_();
        AcquireSRWLockExclusive(&lock_);
        continue;
      }
      // Full: ask the reader to say when it made room, unless it did meanwhile.
      ring_.header()->writer_waiting.store(1);
      if (ring_.Free() > 0) continue;
      if (ring_.header()->reader_gone.load()) break;
      ReleaseSRWLockExclusive(&lock_);
      HANDLE waits[3] = {room_event_, give_up_, peer_};
      DWORD count = peer_ ? 3 : 2;
      DWORD r = WaitForMultipleObjects(count, waits, FALSE, INFINITE);
      AcquireSRWLockExclusive(&lock_);
      if (r != WAIT_OBJECT_0) break;  // gave up, the reader's process ended, or the wait failed
    }
    if (!queue_.empty()) {
      // The reader is gone or did not read in time: nothing more goes through.
      LogWarning("channel dropped " + std::to_string(queue_.size()) + " bytes its reader did not take");
      broken_ = true;
      queue_.clear();
    }
    ReleaseSRWLockExclusive(&lock_);
  }

  Ring ring_;
  std::function<void()> wake_reader_;
  HANDLE room_event_;
  HANDLE peer_;
  HANDLE give_up_ = nullptr;
  SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE work_ = CONDITION_VARIABLE_INIT;
  std::string queue_;
  HANDLE thread_ = nullptr;
  bool wake_pending_ = false;
  bool closed_ = false;
  bool broken_ = false;
};

// ---- Channel ----

bool Channel::Map(bool create) {
  view_ = MapViewOfFile(section_, FILE_MAP_ALL_ACCESS, 0, 0, kSectionSize);
  if (!view_) return false;
  char* base = static_cast<char*>(view_);
  auto* to_render = reinterpret_cast<RingHeader*>(base);
  auto* to_browser = reinterpret_cast<RingHeader*>(base + kHeaderSpace / 2);
  if (create) {
    // A fresh section is zeroed: only the readers' first state is set.
    to_render->reader_sleeping.store(1);
    to_browser->reader_sleeping.store(1);
  }
  Ring ring_to_render(to_render, base + kHeaderSpace, kRingCapacity);
  Ring ring_to_browser(to_browser, base + kHeaderSpace + kRingCapacity, kRingCapacity);
  out_ = browser_side_ ? ring_to_render : ring_to_browser;
  in_ = browser_side_ ? ring_to_browser : ring_to_render;
  return true;
}

std::unique_ptr<Channel> Channel::Create(HWND wake_window) {
  std::unique_ptr<Channel> c(new Channel());
  c->browser_side_ = true;
  c->section_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                   static_cast<DWORD>(kSectionSize), nullptr);
  c->wake_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  c->out_room_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  c->in_room_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE self = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self, SYNCHRONIZE, TRUE, 0);
  if (!c->section_ || !c->wake_event_ || !c->out_room_event_ || !c->in_room_event_ || !self || !c->Map(true)) {
    LogError("render process channel not created: error " + std::to_string(GetLastError()));
    if (self) CloseHandle(self);
    return nullptr;
  }
  c->wake_window_ = wake_window;
  // The render process's copies, in the order of the switch value. Its room
  // event for our writes is ours for its reads, and the other way round.
  c->child_handles_ = {Inheritable(c->section_), Inheritable(c->wake_event_), Inheritable(c->in_room_event_),
                       Inheritable(c->out_room_event_), self};
  for (HANDLE h : c->child_handles_) {
    if (!h) {
      LogError("render process channel handles not made inheritable");
      return nullptr;
    }
  }
  return c;
}

std::wstring Channel::ChildSwitchValue() const {
  std::wstring value;
  for (HANDLE h : child_handles_) {
    if (!value.empty()) value += L',';
    value += std::to_wstring(reinterpret_cast<uintptr_t>(h));
  }
  return value + L',' + std::to_wstring(reinterpret_cast<uintptr_t>(wake_window_));
}

void Channel::ChildStarted(HANDLE process) {
  for (HANDLE h : child_handles_) CloseHandle(h);
  child_handles_.clear();
  peer_process_ = process;
  HANDLE wake = wake_event_;
  writer_ = std::make_unique<Writer>(out_, [wake] { SetEvent(wake); }, out_room_event_, peer_process_);
}

std::unique_ptr<Channel> Channel::Open(const std::wstring& switch_value) {
  std::vector<uintptr_t> numbers;
  size_t start = 0;
  while (start <= switch_value.size()) {
    size_t comma = switch_value.find(L',', start);
    std::wstring part = switch_value.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
    if (part.empty() || part.find_first_not_of(L"0123456789") != std::wstring::npos) return nullptr;
    numbers.push_back(static_cast<uintptr_t>(_wcstoui64(part.c_str(), nullptr, 10)));
    if (comma == std::wstring::npos) break;
    start = comma + 1;
  }
  if (numbers.size() != kHandleCount + 1) return nullptr;
  HANDLE handles[kHandleCount];
  for (int i = 0; i < kHandleCount; ++i) {
    handles[i] = reinterpret_cast<HANDLE>(numbers[i]);
    DWORD flags = 0;
    if (!handles[i] || !GetHandleInformation(handles[i], &flags)) return nullptr;
  }
  std::unique_ptr<Channel> c(new Channel());
  // Ours from here on, whatever follows.
  c->section_ = handles[kSection];
  c->wake_event_ = handles[kWakeEvent];
  c->out_room_event_ = handles[kBrowserRoomEvent];
  c->in_room_event_ = handles[kRenderRoomEvent];
  c->peer_process_ = handles[kBrowserProcess];
  c->owns_peer_process_ = true;
  c->wake_window_ = reinterpret_cast<HWND>(numbers[kHandleCount]);
  for (HANDLE h : {c->wake_event_, c->out_room_event_, c->in_room_event_, c->peer_process_}) {
    if (WaitForSingleObject(h, 0) == WAIT_FAILED) return nullptr;
  }
  if (!c->Map(false)) return nullptr;
  HWND window = c->wake_window_;
  c->writer_ = std::make_unique<Writer>(
      c->out_, [window] { if (window) PostMessageW(window, kChannelWakeMessage, 0, 0); }, c->out_room_event_,
      c->peer_process_);
  return c;
}

Channel::~Channel() {
  if (writer_) writer_->Finish(0);
  writer_.reset();
  for (HANDLE h : child_handles_) CloseHandle(h);
  if (view_) UnmapViewOfFile(view_);
  for (HANDLE h : {section_, wake_event_, out_room_event_, in_room_event_}) {
    if (h) CloseHandle(h);
  }
  if (owns_peer_process_ && peer_process_) CloseHandle(peer_process_);
}

bool Channel::Send(const std::string& frame) { return writer_ && writer_->Send(frame); }

size_t Channel::Read(FrameSplitter* splitter) {
  size_t n = in_.Read(splitter);
  if (n && in_.TakeWriterWaiting()) SetEvent(in_room_event_);
  return n;
}

bool Channel::Ended() const {
  // The end mark follows the last bytes: seen, then nothing left is all.
  return in_.header()->writer_closed.load() && !in_.HasBytes();
}

void Channel::WakeReader() {
  if (in_.header()->reader_sleeping.exchange(0)) SetEvent(wake_event_);
}

void Channel::Close(DWORD wait_ms) {
  if (writer_) writer_->Finish(wait_ms);
  if (!view_) return;
  // A writer on the other side that waits for room stops waiting.
  in_.header()->reader_gone.store(1);
  SetEvent(in_room_event_);
}

}  // namespace cef_impl
