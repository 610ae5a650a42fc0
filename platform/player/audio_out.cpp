/*
 * Plays 16-bit PCM through a waveOut device using a ring of kBlocks blocks and one auto-reset
 * event that the device signals as blocks come back. Open sets the format and sizes the blocks.
 * Write copies frames into the current block, sends it when full and waits for the next one to be
 * free. Drained sends a partial last block and reports when all blocks are back. Position and
 * played derive time from the device's sample count plus the first written pts, and Reset folds
 * that count into a running total because the device restarts it.
 */
#include "audio_out.h"

#include <algorithm>
#include <cstring>

namespace ffplayer {

// The device is reset first so that every block is returned before its header is unprepared and
// the device closed.
AudioOut::~AudioOut() {
  if (device_) {
    waveOutReset(device_);
    for (Block& b : blocks_) {
      if (b.header.dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(device_, &b.header, sizeof b.header);
    }
    waveOutClose(device_);
  }
  if (done_) CloseHandle(done_);
}

bool AudioOut::Open(int rate, int channels) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!done_) done_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!done_) return false;
  WAVEFORMATEX format = {};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = static_cast<WORD>(channels);
  format.nSamplesPerSec = static_cast<DWORD>(rate);
  format.wBitsPerSample = 16;
  format.nBlockAlign = static_cast<WORD>(channels * 2);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  if (waveOutOpen(&device_, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(done_), 0, CALLBACK_EVENT) !=
      MMSYSERR_NOERROR) {
    device_ = nullptr;
    return false;
  }
  rate_ = rate;
  channels_ = channels;
  // At 44100 Hz this is 1764 frames; rates below 6400 use the 256-frame floor.
  block_frames_ = static_cast<size_t>(std::max(256, rate / 25));  // 40 ms a block
  for (Block& b : blocks_) {
    b.samples.resize(block_frames_ * channels_);
    b.header.lpData = reinterpret_cast<LPSTR>(b.samples.data());
    b.header.dwBufferLength = static_cast<DWORD>(b.samples.size() * sizeof(int16_t));
    // Write waits on this flag before it fills a block.
    b.header.dwFlags = WHDR_DONE;  // free
  }
  // A pause requested before Open is applied to the new device.
  if (paused_) waveOutPause(device_);
  return true;
}

void AudioOut::Flush(size_t index) {
  Block& b = blocks_[index];
  if (b.header.dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(device_, &b.header, sizeof b.header);
  b.header.dwBufferLength = static_cast<DWORD>(b.filled * channels_ * sizeof(int16_t));
  b.header.dwFlags = 0;
  waveOutPrepareHeader(device_, &b.header, sizeof b.header);
  // A failed write marks the block done again, so Write does not wait on it forever.
  if (waveOutWrite(device_, &b.header, sizeof b.header) != MMSYSERR_NOERROR) b.header.dwFlags |= WHDR_DONE;
  b.filled = 0;
}

bool AudioOut::Write(const int16_t* samples, int frames, double pts_ms, const std::function<bool()>& stop) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_) {
      started_ = true;
      // The first write after Open or Reset fixes the pts from which position is measured.
      start_pts_ms_ = pts_ms;
    }
  }
  size_t left = static_cast<size_t>(frames);
  while (left > 0) {
    Block& b = blocks_[next_];
    // Wait until the device has given this block back.
    while (!(b.header.dwFlags & WHDR_DONE)) {
      if (stop()) return false;
      // Waits at most 50 ms at a time so that stop is checked; Wake signals the event to end the
      // wait sooner.
      WaitForSingleObject(done_, 50);
    }
    if (stop()) return false;
    // Copies as many frames as fit. With 1764-frame blocks, 1000 frames already in and 2000 to
    // write, 764 go here and the rest go into the next block.
    const size_t n = std::min(left, block_frames_ - b.filled);
    memcpy(b.samples.data() + b.filled * channels_, samples, n * channels_ * sizeof(int16_t));
    samples += n * channels_;
    b.filled += n;
    left -= n;
    if (b.filled == block_frames_) {
      Flush(next_);
      next_ = (next_ + 1) % kBlocks;
    }
  }
  return true;
}

bool AudioOut::Drained() {
  // A partly filled block is sent now: nothing more follows it.
  if (blocks_[next_].filled > 0 && (blocks_[next_].header.dwFlags & WHDR_DONE)) {
    Flush(next_);
    next_ = (next_ + 1) % kBlocks;
  }
  for (const Block& b : blocks_) {
    if (!(b.header.dwFlags & WHDR_DONE)) return false;
  }
  return true;
}

void AudioOut::Reset() {
  if (!device_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // The device's sample count restarts after waveOutReset, so it is added to the total first.
  played_total_ += played_since_reset();
  waveOutReset(device_);  // every block comes back marked done
  for (Block& b : blocks_) {
    b.filled = 0;
    b.header.dwFlags |= WHDR_DONE;
  }
  next_ = 0;
  started_ = false;
  if (paused_) waveOutPause(device_);  // a reset device plays again
}

void AudioOut::Pause() {
  std::lock_guard<std::mutex> lock(mutex_);
  paused_ = true;
  if (device_) waveOutPause(device_);
}

void AudioOut::Resume() {
  std::lock_guard<std::mutex> lock(mutex_);
  paused_ = false;
  if (device_) waveOutRestart(device_);
}

void AudioOut::Wake() {
  if (done_) SetEvent(done_);
}

int64_t AudioOut::played_since_reset() const {
  MMTIME time = {};
  time.wType = TIME_SAMPLES;
  if (!device_ || waveOutGetPosition(device_, &time, sizeof time) != MMSYSERR_NOERROR) return 0;
  if (time.wType == TIME_SAMPLES) return time.u.sample;
  // Byte positions become frames by dividing by two bytes per sample per channel.
  if (time.wType == TIME_BYTES && channels_ > 0) return time.u.cb / (channels_ * 2);
  return 0;
}

bool AudioOut::Position(double* ms, double* start_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!started_ || rate_ <= 0) return false;
  // The start pts plus played samples over the rate: a start of 1000 ms with 44100 samples played
  // at 44100 Hz gives 2000 ms.
  if (start_ms) *start_ms = start_pts_ms_;
  *ms = start_pts_ms_ + static_cast<double>(played_since_reset()) * 1000.0 / rate_;
  return true;
}

int64_t AudioOut::played() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return played_total_ + played_since_reset();
}

}  // namespace ffplayer
