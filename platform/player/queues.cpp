/*
 * Implements the two serial-tagged queues. PacketQueue hands packets, plus a null end mark, from
 * the reading thread to a decoder. FrameQueue holds at most `capacity_` decoded pictures for the
 * drawing thread. Each queue guards its deque with its own mutex: PacketQueue's Get blocks until
 * an item arrives or Abort, FrameQueue's Put blocks until there is room or Abort, and Pop wakes
 * one blocked Put. Flush frees everything queued and sets the serial stamped on later packets.
 */
#include "queues.h"

namespace ffplayer {

void PacketQueue::Put(AVPacket* packet) {
  AVPacket* copy = av_packet_alloc();
  // If allocation fails, the caller's packet keeps its data and nothing is queued.
  if (!copy) return;
  av_packet_move_ref(copy, packet);
  std::lock_guard<std::mutex> lock(mutex_);
  // After Abort the data has already been moved out, so the caller's packet ends empty either way.
  if (aborted_) {
    av_packet_free(&copy);
    return;
  }
  // bytes_ sums the payloads of queued packets; end marks add nothing.
  bytes_ += copy->size;
  items_.push_back({copy, serial_});
  ready_.notify_one();
}

void PacketQueue::PutEnd() {
  std::lock_guard<std::mutex> lock(mutex_);
  items_.push_back({nullptr, serial_});
  ready_.notify_one();
}

bool PacketQueue::Get(AVPacket* packet, bool* end, int* serial) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Once aborted, Get returns false even when items remain.
  ready_.wait(lock, [this] { return aborted_ || !items_.empty(); });
  if (aborted_) return false;
  Item item = items_.front();
  items_.pop_front();
  *serial = item.serial;
  *end = item.packet == nullptr;
  // The queue's packet is freed only after its data moved into the caller's, so only the caller
  // holds a reference.
  if (item.packet) {
    bytes_ -= item.packet->size;
    av_packet_move_ref(packet, item.packet);
    av_packet_free(&item.packet);
  }
  return true;
}

void PacketQueue::Flush(int serial) {
  std::lock_guard<std::mutex> lock(mutex_);
  // av_packet_free accepts the null packets of end marks.
  for (Item& item : items_) av_packet_free(&item.packet);
  items_.clear();
  bytes_ = 0;
  serial_ = serial;
}

void PacketQueue::Abort() {
  std::lock_guard<std::mutex> lock(mutex_);
  aborted_ = true;
  ready_.notify_all();
}

int64_t PacketQueue::bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

bool PacketQueue::empty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return items_.empty();
}

FrameQueue::~FrameQueue() {
  for (VideoFrame& f : items_) av_frame_free(&f.frame);
}

bool FrameQueue::Put(VideoFrame frame) {
  std::unique_lock<std::mutex> lock(mutex_);
  // With capacity 4, a fifth Put waits here until the drawing thread pops one.
  room_.wait(lock, [this] { return aborted_ || items_.size() < capacity_; });
  if (aborted_) {
    // The queue owns the picture even when it refuses it, so the caller must not free it after
    // false.
    av_frame_free(&frame.frame);
    return false;
  }
  items_.push_back(frame);
  return true;
}

bool FrameQueue::Peek(size_t i, VideoFrame* frame) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The copied AVFrame pointer stays owned by the queue and is valid only until that item is
  // popped.
  if (i >= items_.size()) return false;
  *frame = items_[i];
  return true;
}

void FrameQueue::Pop(AVFrame** keep) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Popping an empty queue does nothing and wakes nobody.
  if (items_.empty()) return;
  AVFrame* frame = items_.front().frame;
  items_.pop_front();
  if (keep) {
    *keep = frame;
  } else {
    av_frame_free(&frame);
  }
  // Exactly one slot was freed, so one waiting Put is woken.
  room_.notify_one();
}

size_t FrameQueue::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return items_.size();
}

void FrameQueue::Abort() {
  std::lock_guard<std::mutex> lock(mutex_);
  aborted_ = true;
  room_.notify_all();
}

}  // namespace ffplayer
