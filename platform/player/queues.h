// The queues between the player's threads: compressed packets from the
// reading thread to each decoder, decoded pictures from the video decoder to
// the drawing thread. Each item carries the serial of the seek it belongs to:
// a seek starts a new serial, and whatever is older is dropped by its reader.
// Thread-safe; Abort wakes every waiter for good.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <condition_variable>
#include <deque>
#include <mutex>

namespace ffplayer {

class PacketQueue {
 public:
  PacketQueue() = default;
  ~PacketQueue() { Flush(0); }
  PacketQueue(const PacketQueue&) = delete;
  PacketQueue& operator=(const PacketQueue&) = delete;

  // Takes the packet's data; the packet is left empty.
  void Put(AVPacket* packet);
  // The end of the stream for the current serial.
  void PutEnd();
  // Waits for the next item: true with a packet (moved into `packet`) or
  // with `*end` set; false once aborted.
  bool Get(AVPacket* packet, bool* end, int* serial);
  // Drops everything queued; later items carry `serial`.
  void Flush(int serial);
  void Abort();
  int64_t bytes() const;
  bool empty() const;

 private:
  struct Item {
    AVPacket* packet;  // null for the end mark
    int serial;
  };
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Item> items_;
  int serial_ = 0;
  int64_t bytes_ = 0;
  bool aborted_ = false;
};

struct VideoFrame {
  AVFrame* frame = nullptr;  // owned by the queue until popped
  double pts_ms = 0;
  double duration_ms = 0;
  int serial = 0;
};

class FrameQueue {
 public:
  explicit FrameQueue(size_t capacity) : capacity_(capacity) {}
  ~FrameQueue();
  FrameQueue(const FrameQueue&) = delete;
  FrameQueue& operator=(const FrameQueue&) = delete;

  // Waits while the queue is full; false once aborted (the frame is freed).
  bool Put(VideoFrame frame);
  // Copy of item i (0 is the oldest); false when there are fewer items.
  bool Peek(size_t i, VideoFrame* frame) const;
  // Removes the oldest item and hands its picture to the caller (who frees
  // it with av_frame_free), or frees it when `keep` is null.
  void Pop(AVFrame** keep = nullptr);
  size_t size() const;
  size_t capacity() const { return capacity_; }
  void Abort();

 private:
  const size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable room_;
  std::deque<VideoFrame> items_;
  bool aborted_ = false;
};

}  // namespace ffplayer
