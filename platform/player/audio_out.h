// Sound output through the Windows wave-out device: 16-bit interleaved
// samples written in blocks by the player's sound thread, played from a
// small ring of device buffers. Its position (the sound heard now) is the
// player's clock while sound plays. Open, Write, Reset and Drained belong to
// the sound thread; Pause, Resume and Position may be called from any
// thread, before Open too.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace ffplayer {

class AudioOut {
 public:
  AudioOut() = default;
  ~AudioOut();
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;

  // False when no output device can play this format. Opening a device can
  // take a while, so the sound thread does it.
  bool Open(int rate, int channels);
  int rate() const { return rate_; }
  int channels() const { return channels_; }

  // Queues `frames` sample frames whose first is heard at `pts_ms`; waits
  // while every device buffer is in use. False once `stop` says so.
  bool Write(const int16_t* samples, int frames, double pts_ms, const std::function<bool()>& stop);
  // True when every written sample has been played.
  bool Drained();
  // Drops the queued sound (after a seek); the position is unknown until
  // the next Write.
  void Reset();
  void Pause();
  void Resume();
  // Wakes a Write that waits for a buffer (so that it can see `stop`).
  void Wake();

  // The media time heard now, in milliseconds, and that of the first sound
  // written since opening or the last Reset; false before there was any.
  bool Position(double* ms, double* start_ms = nullptr);
  // Sample frames played since opening; any thread.
  int64_t played() const;

 private:
  int64_t played_since_reset() const;  // with mutex_ held
  void Flush(size_t index);  // queues the block being filled

  static constexpr size_t kBlocks = 8;
  HWAVEOUT device_ = nullptr;
  HANDLE done_ = nullptr;  // signalled by the device whenever a block ends
  int rate_ = 0, channels_ = 0;
  size_t block_frames_ = 0;
  struct Block {
    WAVEHDR header = {};
    std::vector<int16_t> samples;
    size_t filled = 0;  // frames
  };
  Block blocks_[kBlocks];
  size_t next_ = 0;       // the block being filled
  // The device handle and the fields below; held across a reset, so the
  // device's position and the frames counted before it agree.
  mutable std::mutex mutex_;
  bool started_ = false;      // sound written since the last reset
  double start_pts_ms_ = 0;   // media time of the first sample after the reset
  int64_t played_total_ = 0;  // frames played before the last reset
  bool paused_ = false;
};

}  // namespace ffplayer
