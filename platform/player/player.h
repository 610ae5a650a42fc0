// One opened medium being played into a window: a reading thread fills the
// packet queues, a video decoder thread fills the picture queue, a drawing
// thread shows each picture when the clock reaches it (leaving out pictures
// that come too late), and a sound thread decodes and plays the sound, whose
// position leads the clock. Created and driven by the window's thread through
// the exported functions; Close (or the destructor) stops and joins all
// threads before the window may go.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio_out.h"
#include "media_clock.h"
#include "queues.h"
#include "video_out.h"

extern "C" {
#include <libavformat/avformat.h>
struct SwrContext;
}

namespace ffplayer {

class Player {
 public:
  // Null when the medium cannot be opened or has nothing to play.
  static std::unique_ptr<Player> Open(const char* address, HWND window);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  void Play();
  void Pause();
  void Seek(int64_t ms);
  void SetRect(int surface, int x, int y, int width, int height);
  void GetParam(int id, void* value);
  void SetParam(int id, const void* value);

  // The host window's thread, right after the window painted `update` (in
  // client coordinates; null for everything).
  void AfterWindowPaint(HDC dc, HRGN update);

 private:
  explicit Player(HWND window);
  bool OpenMedia(const char* address);
  bool OpenDecoder(int stream, AVCodecContext** context);
  void Start();
  void Stop();

  void ReadLoop();
  void VideoDecodeLoop();
  void AudioLoop();
  void DrawLoop();
  // Converts and plays one decoded block of sound; false when a seek or
  // the end of the player interrupted it.
  bool PlayAudioFrame(AVFrame* frame, int serial, double pts);

  double ClockMs();
  double RealMs() const;
  MediaClock::Sound ReadSound();
  // Lets the clock and the sound move when playing with the current first
  // picture shown and the picture queue full, else holds them.
  // clock_mutex_ held.
  void UpdateClockGate();
  bool running();
  double ToMs(int64_t ts, AVRational base) const;
  void Notify();         // wakes the waiting threads
  void Wait(double ms);  // the drawing thread's nap, cut short by Notify
  // Posts the end of the stream once both parts of the medium are done.
  void CheckEnd(int serial, double shown_until);

  static int Interrupted(void* self);

  const HWND window_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* video_codec_ = nullptr;
  AVCodecContext* audio_codec_ = nullptr;
  int video_stream_ = -1, audio_stream_ = -1;
  int width_ = 0, height_ = 0;
  int64_t duration_ms_ = 0;
  double start_ms_ = 0;   // the medium's first time stamp: position 0
  double frame_ms_ = 40;  // nominal picture duration
  std::atomic<uint64_t> open_deadline_{0};  // tick count that ends a slow open

  PacketQueue video_packets_, audio_packets_;
  FrameQueue frames_{4};
  VideoOut video_out_;
  std::unique_ptr<AudioOut> audio_out_;
  SwrContext* resampler_ = nullptr;
  int resampler_format_ = -1, resampler_rate_ = 0;
  AVChannelLayout resampler_layout_ = {};
  std::vector<int16_t> samples_;
  double written_until_ms_ = 0;  // the end of the sound written for the serial (sound thread)

  std::thread reader_, video_decoder_, audio_thread_, drawer_;
  std::atomic<bool> stop_{false};

  // Seeks: the window thread asks, the reading thread carries it out.
  std::mutex mutex_;  // guards the fields up to the clock
  std::condition_variable wake_;
  bool seek_pending_ = false;
  int64_t seek_to_ms_ = 0;
  bool redraw_ = false;
  std::atomic<int> serial_{0};  // the current seek's serial
  std::atomic<double> seek_target_ms_{0};  // pictures and sound before it are skipped
  // End of stream per serial: each part of the medium that is done.
  std::atomic<int> video_end_serial_{-1}, audio_end_serial_{-1}, end_posted_serial_{-1};
  std::atomic<int> audio_serial_{-1};  // the serial the sound device plays
  std::atomic<int> shown_serial_{-1};  // the serial of the picture on screen
  std::atomic<int> read_full_serial_{-1};  // the serial whose read-ahead filled up
  std::atomic<bool> no_sound_{false};  // no sound device could be opened

  // The clock (see MediaClock). It and the sound device move only while
  // playing with the current first picture on screen and the next ones
  // decoded, so that picture and sound start together after opening and
  // after each seek.
  std::mutex clock_mutex_;
  bool running_ = false;     // playing, as the window asked
  bool clock_open_ = false;  // the clock and the sound device move
  int ready_serial_ = -1;    // the serial whose pictures were ready to start from
  MediaClock clock_;
  LARGE_INTEGER frequency_ = {};
  std::atomic<double> audio_end_ms_{0};  // the end of the sound written for the serial that ended

  std::atomic<int32_t> volume_{0};
  std::atomic<int64_t> frames_shown_{0}, frames_dropped_{0}, frames_decoded_{0};
};

}  // namespace ffplayer
