// The channel between the browser process and one render process: a
// pagefile-backed section with one byte ring per direction, handed down to
// the render process we start and to no other. A sender copies its frame
// straight into the ring; only when the reader said it sleeps does the
// sender's helper thread wake it: the browser process wakes a render process
// with an event, a render process wakes the browser's UI thread with a posted
// message to its wake window. A frame that does not fit waits in the sender's
// queue for the helper, so a sender never blocks and frames keep their order.
// Send may be called from any thread; reading belongs to one thread (the UI
// thread in the browser process, the render thread in a render process).
// The owner destroys the channel after the last send and read.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/wire.h"

namespace cef_impl {

// Posted to the browser process's wake window: the UI thread has frames to read
// (or tasks to run).
constexpr UINT kChannelWakeMessage = WM_APP + 0x2C3;

// One direction, in the section. Positions count bytes written and read since
// the start (wrapping at 2^32); the reader's and the writer's flags say who
// waits for whom.
struct RingHeader {
  alignas(64) std::atomic<uint32_t> write_pos;
  std::atomic<uint32_t> writer_closed;   // the writer sends nothing more
  std::atomic<uint32_t> writer_waiting;  // the writer waits for room
  alignas(64) std::atomic<uint32_t> read_pos;
  std::atomic<uint32_t> reader_sleeping;  // the reader waits for a wake-up
  std::atomic<uint32_t> reader_gone;      // the reader reads nothing more
};

// A view of one ring; the section outlives it.
class Ring {
 public:
  Ring() = default;
  Ring(RingHeader* header, char* data, uint32_t capacity) : h_(header), data_(data), capacity_(capacity) {}

  // Writer: copies what fits, returns how many bytes.
  size_t Write(const char* bytes, size_t size);
  // Writer, after a write: true when the reader sleeps and must be woken.
  bool TakeReaderSleeping() { return h_->reader_sleeping.exchange(0) != 0; }
  // Reader: moves every byte that arrived into splitter; returns how many.
  size_t Read(FrameSplitter* splitter);
  // Reader, after a read: true when the writer waits for room and must be woken.
  bool TakeWriterWaiting() { return h_->writer_waiting.exchange(0) != 0; }
  // Reader: announces its sleep; false (and awake again) when bytes came meanwhile.
  bool PrepareToSleep();
  bool HasBytes() const { return h_->write_pos.load() != h_->read_pos.load(); }
  size_t Free() const {
    uint32_t used = h_->write_pos.load() - h_->read_pos.load();
    return used >= capacity_ ? 0 : capacity_ - used;
  }
  RingHeader* header() const { return h_; }

 private:
  RingHeader* h_ = nullptr;
  char* data_ = nullptr;
  uint32_t capacity_ = 0;
};

class Channel {
 public:
  // Browser side: a new channel whose render end wakes wake_window.
  static std::unique_ptr<Channel> Create(HWND wake_window);
  // Render side: the channel named by the switch value; null when the value
  // does not name handles this process holds.
  static std::unique_ptr<Channel> Open(const std::wstring& switch_value);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Browser side, starting the render process: the handles it must inherit,
  // the switch value that names them, then (once started) the process itself
  // (not owned), after which the inheritable copies are closed.
  const std::vector<HANDLE>& ChildHandles() const { return child_handles_; }
  std::wstring ChildSwitchValue() const;
  void ChildStarted(HANDLE process);

  // Queues frame for the other side; false once the channel is closed or the
  // other side has gone. Never waits for the reader.
  bool Send(const std::string& frame);
  // Reader: moves the bytes that arrived into splitter; returns how many.
  size_t Read(FrameSplitter* splitter);
  // Reader: true when the other side will send nothing more and all was read.
  bool Ended() const;
  // Reader: announces its sleep; false when it must not sleep (bytes came).
  bool PrepareToSleep() { return in_.PrepareToSleep(); }
  bool HasBytes() const { return in_.HasBytes(); }
  // Wakes a reader that sleeps (PostTask of a render process).
  void WakeReader();
  // Render side: set when the browser process has bytes or a task for us.
  HANDLE wake_event() const { return wake_event_; }
  // The other side's process (render side: the browser process).
  HANDLE peer_process() const { return peer_process_; }

  // Sends nothing more: the other side reads what was sent, then sees the
  // end. Frames still queued are written first while the other side reads;
  // wait_ms bounds that wait.
  void Close(DWORD wait_ms);

 private:
  class Writer;
  Channel() = default;
  bool Map(bool create);

  bool browser_side_ = false;
  HANDLE section_ = nullptr;
  void* view_ = nullptr;
  Ring in_, out_;
  // Render side: our wake event. Browser side: the render process's (we set it).
  HANDLE wake_event_ = nullptr;
  // Set by the reader of out_ when it made room; our flusher waits on it.
  HANDLE out_room_event_ = nullptr;
  // Set by us when we made room in in_.
  HANDLE in_room_event_ = nullptr;
  HANDLE peer_process_ = nullptr;
  bool owns_peer_process_ = false;
  HWND wake_window_ = nullptr;  // render side: the browser's UI thread
  std::vector<HANDLE> child_handles_;
  std::unique_ptr<Writer> writer_;
};

}  // namespace cef_impl
