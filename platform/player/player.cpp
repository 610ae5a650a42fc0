/*
 * Plays one medium through FFmpeg on four threads: the reader splits packets into a video and a
 * sound queue, the picture decoder fills a queue of decoded pictures, the sound thread decodes,
 * converts and writes to AudioOut, and the draw loop shows pictures against the media clock. A
 * seek bumps `serial_`, and every stage drops packets, pictures or sound stamped with an older
 * serial. The clock runs only while the "gate" is open: the player plays and the first pictures
 * after an open or seek are ready. Stop raises `stop_`, unblocks every wait and joins the threads,
 * and the destructor then frees the FFmpeg objects.
 */
#include "player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "address.h"
#include "ffplayer.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace ffplayer {

namespace {

// The reader stops reading while the two packet queues together hold more than this.
constexpr int64_t kMaxQueuedBytes = 16 * 1024 * 1024;  // read ahead at most this much
constexpr DWORD kOpenTimeoutMs = 20000;                 // opening a web address
constexpr int64_t kReadTimeoutUs = 15000000;            // a web server that stops sending
// Counts pictures the decoder leaves out in a row; once it is reached, the next late picture is
// kept.
constexpr int kMaxLateInARow = 5;                       // late pictures left out before one is shown

// `format` is a leading text and `what` is appended to it. A nonzero FFmpeg error code adds its
// message after a colon.
void Log(const char* format, const char* what, int error = 0) {
  char reason[128] = "";
  if (error) av_strerror(error, reason, sizeof reason);
  char line[1024];
  snprintf(line, sizeof line, "ffplayer: %s%s%s%s\n", format, what ? what : "", error ? ": " : "", reason);
  OutputDebugStringA(line);
}

}  // namespace

Player::Player(HWND window)
    : window_(window), video_out_(window), clock_([](const char* what) { Log(what, nullptr); }) {
  // The counter frequency must be known before RealMs is first called, because RealMs divides by
  // it.
  QueryPerformanceFrequency(&frequency_);
  clock_.Reset(0, RealMs());
}

// The threads are joined before the codecs and the input they use are freed.
Player::~Player() {
  Stop();
  avcodec_free_context(&video_codec_);
  avcodec_free_context(&audio_codec_);
  if (format_) avformat_close_input(&format_);
  swr_free(&resampler_);
  av_channel_layout_uninit(&resampler_layout_);
}

std::unique_ptr<Player> Player::Open(const char* address, HWND window) {
  std::unique_ptr<Player> player(new Player(window));
  // On failure no thread has been started, so the destructor's Stop has nothing to join.
  if (!player->OpenMedia(address)) return nullptr;
  player->Start();
  return player;
}

// FFmpeg calls this during blocking input; a nonzero result aborts the call. The deadline is
// nonzero only while opening, so later reads are interrupted only by `stop_` (or by the read
// timeout for web addresses).
int Player::Interrupted(void* self) {
  auto* player = static_cast<Player*>(self);
  return player->stop_ || (player->open_deadline_ && GetTickCount64() > player->open_deadline_);
}

bool Player::OpenMedia(const char* address) {
  std::optional<MediaAddress> where = ResolveAddress(address);
  if (!where) {
    Log("refused (only local files and http or https addresses play): ", address);
    return false;
  }
  format_ = avformat_alloc_context();
  if (!format_) return false;
  format_->interrupt_callback.callback = &Player::Interrupted;
  format_->interrupt_callback.opaque = this;
  AVDictionary* options = nullptr;
  // Only the protocols given by the resolved address may be used, including those that FFmpeg
  // opens internally.
  av_dict_set(&options, "protocol_whitelist", where->protocols.c_str(), 0);
  if (where->web) {
    av_dict_set(&options, "tls_verify", "1", 0);  // FFmpeg would accept any certificate
    av_dict_set_int(&options, "rw_timeout", kReadTimeoutUs, 0);
  }
  // One deadline covers both opening and the reading of stream information.
  open_deadline_ = GetTickCount64() + kOpenTimeoutMs;
  int result = avformat_open_input(&format_, where->url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (result < 0) {
    format_ = nullptr;  // freed by FFmpeg
    Log("cannot open ", address, result);
    return false;
  }
  result = avformat_find_stream_info(format_, nullptr);
  open_deadline_ = 0;
  if (result < 0) {
    Log("cannot read the streams of ", address, result);
    return false;
  }
  // `start_time` is in microseconds; ToMs subtracts this so that the media begins at 0. For
  // example, 1400000 µs gives 1400 ms, and a timestamp at 1.4 s then reads 0.
  if (format_->start_time != AV_NOPTS_VALUE) start_ms_ = format_->start_time / 1000.0;

  video_stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (video_stream_ >= 0 && (format_->streams[video_stream_]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
    video_stream_ = -1;  // a cover picture, not a video
  }
  if (video_stream_ >= 0 && !OpenDecoder(video_stream_, &video_codec_)) video_stream_ = -1;
  // Passing the video stream as the related stream prefers a sound stream that belongs to it; with
  // no video, any sound stream qualifies.
  audio_stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, video_stream_, nullptr, 0);
  if (audio_stream_ >= 0 && !OpenDecoder(audio_stream_, &audio_codec_)) audio_stream_ = -1;
  if (audio_stream_ >= 0) {
    // The device is opened later on the sound thread. Pausing is allowed before Open, so the
    // device starts paused.
    audio_out_ = std::make_unique<AudioOut>();
    audio_out_->Pause();  // sound starts with player_play
  }
  if (video_stream_ < 0 && audio_stream_ < 0) {
    Log("nothing playable in ", address);
    return false;
  }

  if (video_stream_ >= 0) {
    AVStream* stream = format_->streams[video_stream_];
    width_ = video_codec_->width;
    height_ = video_codec_->height;
    const AVRational rate = av_guess_frame_rate(format_, stream, nullptr);
    // This is the fallback length of a picture without its own duration. For example, 30000/1001
    // gives about 33.37 ms.
    if (rate.num > 0 && rate.den > 0) frame_ms_ = 1000.0 * rate.den / rate.num;
  }
  if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
    // Container duration is in microseconds. Without one, the longer of the two streams' own
    // durations is used, and the duration stays 0 if neither knows its own.
    duration_ms_ = format_->duration / 1000;
  } else {
    for (int s : {video_stream_, audio_stream_}) {
      if (s < 0) continue;
      AVStream* stream = format_->streams[s];
      if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        duration_ms_ = std::max<int64_t>(duration_ms_, av_rescale_q(stream->duration, stream->time_base, {1, 1000}));
      }
    }
  }
  return true;
}

// On success the opened context is handed to `*context`. On any failure `*context` is left
// unchanged and nothing is kept.
bool Player::OpenDecoder(int stream_index, AVCodecContext** context) {
  AVStream* stream = format_->streams[stream_index];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return false;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  if (!c) return false;
  if (avcodec_parameters_to_context(c, stream->codecpar) < 0) {
    avcodec_free_context(&c);
    return false;
  }
  // Lets the decoder interpret packet timestamps in the stream's time base.
  c->pkt_timebase = stream->time_base;
  if (codec->type == AVMEDIA_TYPE_VIDEO) {
    c->thread_count = 0;  // one per processor
    c->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  }
  const int result = avcodec_open2(c, codec, nullptr);
  if (result < 0) {
    Log("cannot open the decoder ", codec->name, result);
    avcodec_free_context(&c);
    return false;
  }
  *context = c;
  return true;
}

void Player::Start() {
  reader_ = std::thread(&Player::ReadLoop, this);
  // Each decoder thread exists only for its stream. The reader and the draw loop always run, and
  // without video the draw loop still checks the end and the clock gate.
  if (video_stream_ >= 0) video_decoder_ = std::thread(&Player::VideoDecodeLoop, this);
  if (audio_stream_ >= 0) audio_thread_ = std::thread(&Player::AudioLoop, this);
  drawer_ = std::thread(&Player::DrawLoop, this);
}

void Player::Stop() {
  stop_ = true;
  // Aborting the queues and waking the sound device unblocks any Get, Put or Write that is
  // waiting; Notify ends the waits on `wake_`.
  video_packets_.Abort();
  audio_packets_.Abort();
  frames_.Abort();
  if (audio_out_) audio_out_->Wake();
  Notify();
  // Only started threads are joined, so Stop also works after a failed open.
  for (std::thread* t : {&reader_, &video_decoder_, &audio_thread_, &drawer_}) {
    if (t->joinable()) t->join();
  }
}

void Player::Notify() {
  // Notifying under `mutex_` means a thread that checked its condition under this lock and is
  // about to wait cannot miss the wake-up.
  std::lock_guard<std::mutex> lock(mutex_);
  wake_.notify_all();
}

double Player::ToMs(int64_t ts, AVRational base) const {
  if (ts == AV_NOPTS_VALUE) return NAN;
  // For example, a time base of 1/90000 and ts 180000 give 2000 ms, less `start_ms_`. A missing
  // timestamp gives NaN for the callers to replace.
  return static_cast<double>(ts) * av_q2d(base) * 1000.0 - start_ms_;
}

/////////////////////////////////////////////////////////////////////////////
// Calls from the window's thread

void Player::Play() {
  {
    // The gate may still stay closed until the first pictures are ready; Notify lets the draw loop
    // see the change at once.
    std::lock_guard<std::mutex> lock(clock_mutex_);
    running_ = true;
    UpdateClockGate();
  }
  Notify();
}

void Player::Pause() {
  {
    std::lock_guard<std::mutex> lock(clock_mutex_);
    running_ = false;
    UpdateClockGate();
  }
  Notify();
}

bool Player::running() {
  std::lock_guard<std::mutex> lock(clock_mutex_);
  return running_;
}

void Player::Seek(int64_t ms) {
  // The target is capped at the duration when that is known, and negative values become 0.
  if (duration_ms_ > 0) ms = std::min(ms, duration_ms_);
  ms = std::max<int64_t>(ms, 0);
  // The decoders and the sound thread leave out everything before this target once they see the
  // new serial.
  seek_target_ms_ = static_cast<double>(ms);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    seek_pending_ = true;
    seek_to_ms_ = ms;
    // Everything queued before now carries the old serial. The reader flushes its queues with the
    // new one, and the later stages drop what does not match.
    ++serial_;
  }
  {
    std::lock_guard<std::mutex> lock(clock_mutex_);
    clock_.Reset(static_cast<double>(ms), RealMs());
    // With video, the new serial matches neither the shown picture nor the readiness, so the gate
    // closes and the sound pauses. Without video, a playing player reopens it at once.
    UpdateClockGate();  // held until the new first picture shows
  }
  // A Write waiting for a buffer sees the serial change through its stop test and returns.
  if (audio_out_) audio_out_->Wake();
  Notify();
}

void Player::SetRect(int surface, int x, int y, int width, int height) {
  // Other surface numbers are ignored. A negative width or height gives an empty rectangle.
  if (surface != 0 && surface != 1) return;
  // Both surfaces show the one picture; each call draws it again.
  video_out_.SetRect(RECT{x, y, x + std::max(0, width), y + std::max(0, height)});
  std::lock_guard<std::mutex> lock(mutex_);
  redraw_ = true;
  wake_.notify_all();
}

void Player::GetParam(int id, void* value) {
  switch (id) {
    case PARAM_MEDIA_DURATION: *static_cast<int64_t*>(value) = duration_ms_; break;
    case PARAM_MEDIA_POSITION: {
      double ms = ClockMs();
      // This also turns a NaN reading into 0, since NaN > 0 is false.
      if (!(ms > 0)) ms = 0;
      if (duration_ms_ > 0) ms = std::min(ms, static_cast<double>(duration_ms_));
      *static_cast<int64_t*>(value) = static_cast<int64_t>(ms);
      break;
    }
    case PARAM_VIDEO_WIDTH: *static_cast<int32_t*>(value) = width_; break;
    case PARAM_VIDEO_HEIGHT: *static_cast<int32_t*>(value) = height_; break;
    case PARAM_AUDIO_VOLUME: *static_cast<int32_t*>(value) = volume_; break;
    case PARAM_RENDER_MODE: *static_cast<int32_t*>(value) = 0; break;
    case PARAM_FRAMES_SHOWN: *static_cast<int64_t*>(value) = frames_shown_; break;
    case PARAM_FRAMES_DROPPED: *static_cast<int64_t*>(value) = frames_dropped_; break;
    case PARAM_FRAMES_DECODED: *static_cast<int64_t*>(value) = frames_decoded_; break;
    case PARAM_AUDIO_PLAYED: *static_cast<int64_t*>(value) = audio_out_ ? audio_out_->played() : 0; break;
    // Ids it does not know leave `value` as it was.
    default: break;
  }
}

void Player::SetParam(int id, const void* value) {
  // Values outside the range are clamped: for example, 2000 becomes 0 and -5000 becomes -1000.
  if (id == PARAM_AUDIO_VOLUME) volume_ = std::clamp(*static_cast<const int32_t*>(value), -1000, 0);
  // PARAM_RENDER_MODE: GDI drawing is the only mode.
}

// Called by the paint hook after the window has drawn its own content. With an empty video
// rectangle nothing is drawn.
void Player::AfterWindowPaint(HDC dc, HRGN update) {
  const RECT r = video_out_.rect();
  if (IsRectEmpty(&r)) return;
  // Only a paint of the whole video area (a resize, the window shown)
  // wiped the picture; smaller ones are the window's controls drawing over it.
  if (update) {
    HRGN rest = CreateRectRgnIndirect(&r);
    // `rest` becomes the part of the video area that the paint did not cover; if any is left, the
    // picture is assumed intact.
    const int left = CombineRgn(rest, rest, update, RGN_DIFF);
    DeleteObject(rest);
    if (left != NULLREGION) return;
  }
  // When no cached picture can be painted, the draw loop is asked to draw one.
  if (!video_out_.PaintCached(dc)) {
    std::lock_guard<std::mutex> lock(mutex_);
    redraw_ = true;
    wake_.notify_all();
  }
}

/////////////////////////////////////////////////////////////////////////////
// The clock

double Player::RealMs() const {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  // For example, a counter of 30000000 with a frequency of 10000000 gives 3000 ms.
  return static_cast<double>(now.QuadPart) * 1000.0 / frequency_.QuadPart;
}

MediaClock::Sound Player::ReadSound() {
  MediaClock::Sound sound;
  // The serial is read once so that all the checks below refer to the same seek.
  const int serial = serial_;
  // Sound is due while an output exists, its device did not fail to open, and the sound of this
  // serial has not ended.
  sound.due = audio_out_ && !no_sound_ && audio_end_serial_ != serial;
  // The position counts only after the sound thread has reset the device for this serial, so a
  // position from before a seek is never used.
  sound.known = sound.due && audio_serial_ == serial && audio_out_->Position(&sound.ms, &sound.start_ms);
  return sound;
}

double Player::ClockMs() {
  // The sound is read outside the clock's lock; only the clock's update is taken under it.
  const double real = RealMs();  // read before the sound: never later than its position
  const MediaClock::Sound sound = ReadSound();
  std::lock_guard<std::mutex> lock(clock_mutex_);
  return clock_.Now(sound, real);
}

// Callers hold `clock_mutex_`. Once the readiness is set for a serial, it stays set until the next
// seek.
void Player::UpdateClockGate() {
  const int serial = serial_;
  // The first picture is on screen and the pictures after it are ready:
  // a decoder that has just started (its memory still being allocated) is
  // slower than later, and a clock started at once would leave out the
  // pictures it has not decoded yet. A medium whose picture ends before
  // then lets the sound go on alone, and so does one whose picture decoder
  // has taken every packet it was given while the read-ahead is full of
  // sound (the reading waits for the sound to take its share).
  if ((shown_serial_ == serial && frames_.size() >= frames_.capacity()) ||
      (read_full_serial_ == serial && video_packets_.empty())) {
    ready_serial_ = serial;
  }
  const bool open = running_ && (video_stream_ < 0 || video_end_serial_ == serial || ready_serial_ == serial);
  // The clock and the device change state only on a change of the gate, so repeated calls cost
  // nothing.
  if (open == clock_open_) return;
  clock_open_ = open;
  const double real = RealMs();
  // SetRunning restarts the real-time count from `real`, so without this reading the time since
  // the last one would be lost.
  if (!open) clock_.Now(ReadSound(), real);  // brought up to now before it stops
  clock_.SetRunning(open, real);
  if (audio_out_) {
    if (open) {
      audio_out_->Resume();
    } else {
      audio_out_->Pause();
    }
  }
}

/////////////////////////////////////////////////////////////////////////////
// Threads

void Player::ReadLoop() {
  AVPacket* packet = av_packet_alloc();
  bool ended = false;
  while (!stop_ && packet) {
    bool seek = false;
    int64_t target = 0;
    int serial = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // A pending seek is handled before any waiting, even at the end of the medium.
      if (seek_pending_) {
        seek = true;
        seek_pending_ = false;
        target = seek_to_ms_;
        serial = serial_;
      } else if (ended || video_packets_.bytes() + audio_packets_.bytes() > kMaxQueuedBytes) {
        // Records that the read-ahead filled up in this serial; the gate uses this when the
        // picture decoder has nothing left to take.
        if (!ended) read_full_serial_ = serial_.load();
        // Waits at most 10 ms, or until notified, and then checks for a seek again.
        wake_.wait_for(lock, std::chrono::milliseconds(10));
        continue;
      }
    }
    if (seek) {
      // This reverses ToMs: for example, 5000 ms with a start time of 1400000 µs gives 6400000.
      int64_t ts = target * 1000;  // AV_TIME_BASE units
      if (format_->start_time != AV_NOPTS_VALUE) ts += format_->start_time;
      // A maximum of `ts` lands at or before the target, normally on the key picture before it.
      const int result = avformat_seek_file(format_, -1, INT64_MIN, ts, ts, 0);
      if (result < 0) Log("seek failed", nullptr, result);
      video_packets_.Flush(serial);
      audio_packets_.Flush(serial);
      // After a seek, reading goes on even if the end had been reached.
      ended = false;
      Notify();
      continue;
    }
    const int result = av_read_frame(format_, packet);
    // No data yet: the read is retried after 5 ms.
    if (result == AVERROR(EAGAIN)) {
      Sleep(5);
      continue;
    }
    if (result < 0) {
      if (result != AVERROR_EOF && !stop_) Log("reading stopped", nullptr, result);
      // On the end or on an error, each queue gets an end marker and the reader idles until a
      // seek.
      video_packets_.PutEnd();
      audio_packets_.PutEnd();
      ended = true;
      continue;
    }
    if (packet->stream_index == video_stream_) {
      video_packets_.Put(packet);
    } else if (packet->stream_index == audio_stream_) {
      audio_packets_.Put(packet);
    } else {
      // Packets of the other streams are dropped.
      av_packet_unref(packet);
    }
  }
  av_packet_free(&packet);
}

void Player::VideoDecodeLoop() {
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  const AVRational base = format_->streams[video_stream_]->time_base;
  int decoder_serial = -1;
  double next_pts = 0;
  int late_in_a_row = 0;
  while (!stop_ && packet && frame) {
    bool end = false;
    int serial = 0;
    // Get fails only once the queue is aborted, which ends the thread.
    if (!video_packets_.Get(packet, &end, &serial)) break;
    if (serial != serial_) {  // from before a seek
      av_packet_unref(packet);
      continue;
    }
    if (serial != decoder_serial) {
      // A new serial flushes the decoder so that no picture from before the seek is returned.
      avcodec_flush_buffers(video_codec_);
      decoder_serial = serial;
    }
    // An end marker sends a null packet, which drains the pictures still held in the decoder.
    int sent = avcodec_send_packet(video_codec_, end ? nullptr : packet);
    for (;;) {
      const int got = avcodec_receive_frame(video_codec_, frame);
      if (got < 0) {
        // The decoder refused the packet because output was waiting; after the read that emptied
        // it, the same packet is sent again.
        if (got == AVERROR(EAGAIN) && sent == AVERROR(EAGAIN)) {
          sent = avcodec_send_packet(video_codec_, end ? nullptr : packet);
          continue;
        }
        // Otherwise the decoder wants the next packet, has drained, or has failed.
        break;
      }
      ++frames_decoded_;
      double pts = ToMs(frame->best_effort_timestamp, base);
      // A picture without a timestamp follows the previous one.
      if (std::isnan(pts)) pts = next_pts;
      // For example, a packet duration of 3003 in 1/90000 gives about 33.37 ms.
      double duration = frame->pkt_duration > 0 ? frame->pkt_duration * av_q2d(base) * 1000.0 : frame_ms_;
      next_pts = pts + duration;
      // After a seek, decoding starts at the key picture before the target:
      // the pictures up to the target are not shown.
      if (pts + duration <= seek_target_ms_ && serial == serial_) {
        av_frame_unref(frame);
        continue;
      }
      // Decoding fell behind the clock: a picture whose successor is over
      // too is left out, though never so many in a row that the picture
      // stands still. One picture late is still shown: the drawing catches up.
      if (shown_serial_ == serial && running() && pts + 2 * duration < ClockMs() &&
          late_in_a_row < kMaxLateInARow) {
        ++late_in_a_row;
        ++frames_dropped_;
        av_frame_unref(frame);
        continue;
      }
      late_in_a_row = 0;
      VideoFrame item;
      item.frame = av_frame_alloc();
      if (!item.frame) break;
      av_frame_move_ref(item.frame, frame);
      item.pts_ms = pts;
      item.duration_ms = duration;
      item.serial = serial;
      // Put fails only after an abort.
      if (!frames_.Put(item)) break;
      Notify();
    }
    av_packet_unref(packet);
    if (end) {
      // Tells the gate and CheckEnd that the picture of this serial has ended.
      video_end_serial_ = serial;
      Notify();
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
}

// Returns false only when a Write was stopped (stopping, or a seek since this frame). A frame that
// cannot be converted is skipped and counts as written.
bool Player::PlayAudioFrame(AVFrame* frame, int serial, double pts) {
  const int rate = audio_out_->rate();
  // The converter follows the decoded format, which may change midway.
  if (!resampler_ || frame->format != resampler_format_ || frame->sample_rate != resampler_rate_ ||
      av_channel_layout_compare(&frame->ch_layout, &resampler_layout_) != 0) {
    swr_free(&resampler_);
    // Output is always 16-bit stereo at the device's rate; hence the two samples per frame below.
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (swr_alloc_set_opts2(&resampler_, &stereo, AV_SAMPLE_FMT_S16, rate, &frame->ch_layout,
                            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
        swr_init(resampler_) < 0) {
      swr_free(&resampler_);
      return true;  // this frame stays silent
    }
    resampler_format_ = frame->format;
    resampler_rate_ = frame->sample_rate;
    av_channel_layout_uninit(&resampler_layout_);
    av_channel_layout_copy(&resampler_layout_, &frame->ch_layout);
  }
  // This is an upper bound on the frames the conversion can give, including those still buffered
  // in the converter.
  const int capacity = swr_get_out_samples(resampler_, frame->nb_samples);
  if (capacity <= 0) return true;
  samples_.resize(static_cast<size_t>(capacity) * 2);
  uint8_t* out = reinterpret_cast<uint8_t*>(samples_.data());
  int count = swr_convert(resampler_, &out, capacity, const_cast<const uint8_t**>(frame->extended_data),
                          frame->nb_samples);
  if (count <= 0) return true;
  const int16_t* first = samples_.data();
  // After a seek the sound before the target is left out.
  const double target = seek_target_ms_;
  if (pts < target) {
    // For example, with a target of 10000, a pts of 9980 and 48000 Hz, 960 frames are skipped and
    // the sound starts at 10000.
    const int skip = static_cast<int>((target - pts) * rate / 1000.0);
    if (skip >= count) return true;
    first += static_cast<size_t>(skip) * 2;
    count -= skip;
    pts = target;
  }
  const int32_t volume = volume_;
  if (volume < 0) {
    // For example, a volume of -500 gives 512 (half amplitude), and -1000 gives 0 (silence).
    const int gain = (volume + 1000) * 1024 / 1000;  // 0 … 1024
    int16_t* s = const_cast<int16_t*>(first);
    for (int i = 0; i < count * 2; ++i) s[i] = static_cast<int16_t>(s[i] * gain / 1024);
  }
  // A seek while Write waits for a buffer makes it return false, so stale sound stops being
  // queued.
  if (!audio_out_->Write(first, count, pts, [&] { return stop_ || serial != serial_; })) return false;
  // For example, 1024 frames at 48000 Hz end 21.33 ms after `pts`.
  written_until_ms_ = pts + count * 1000.0 / rate;
  return true;
}

void Player::AudioLoop() {
  // The device rate is the decoder's rate clamped to 8000–192000 Hz; the channels are always two.
  const int rate = std::clamp(audio_codec_->sample_rate, 8000, 192000);
  const bool device = audio_out_->Open(rate, 2);
  if (!device) {
    Log("no sound output device; playing without sound", nullptr);
    no_sound_ = true;  // the system clock leads; the end waits for the picture alone
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  const AVRational base = format_->streams[audio_stream_]->time_base;
  int decoder_serial = -1;
  double next_pts = 0;
  while (!stop_ && packet && frame) {
    bool end = false;
    int serial = 0;
    if (!audio_packets_.Get(packet, &end, &serial)) break;
    if (serial != serial_) {
      av_packet_unref(packet);
      continue;
    }
    // The packets are still taken, so the read-ahead does not fill up with sound.
    if (!device) {  // the sound is read and left
      av_packet_unref(packet);
      continue;
    }
    if (serial != decoder_serial) {
      avcodec_flush_buffers(audio_codec_);
      // On a new serial the old sound is dropped. Setting `audio_serial_` lets ReadSound trust the
      // device's position again, and both times start at the seek target.
      audio_out_->Reset();
      audio_serial_ = serial;
      decoder_serial = serial;
      next_pts = seek_target_ms_;
      written_until_ms_ = seek_target_ms_;
    }
    int sent = avcodec_send_packet(audio_codec_, end ? nullptr : packet);
    for (;;) {
      const int got = avcodec_receive_frame(audio_codec_, frame);
      if (got < 0) {
        if (got == AVERROR(EAGAIN) && sent == AVERROR(EAGAIN)) {
          sent = avcodec_send_packet(audio_codec_, end ? nullptr : packet);
          continue;
        }
        break;
      }
      double pts = ToMs(frame->best_effort_timestamp, base);
      if (std::isnan(pts)) pts = next_pts;
      // `next_pts` is where a following frame without a timestamp is placed.
      if (frame->sample_rate > 0) next_pts = pts + frame->nb_samples * 1000.0 / frame->sample_rate;
      const bool written = PlayAudioFrame(frame, serial, pts);
      av_frame_unref(frame);
      // After a stopped Write, the rest of this packet's frames are not written.
      if (!written) break;
    }
    av_packet_unref(packet);
    if (end) {
      // The end of the sound is when the device has played it all.
      while (!stop_ && serial == serial_ && !audio_out_->Drained()) Sleep(10);
      // The end is recorded only if no seek came in between; CheckEnd compares the clock with
      // `audio_end_ms_`.
      if (serial == serial_) {
        audio_end_ms_ = written_until_ms_;
        audio_end_serial_ = serial;
        Notify();
      }
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
}

void Player::Wait(double ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A pending redraw or a stop returns at once.
  if (stop_ || redraw_) return;
  // Waits at least 0.5 ms; for example, Wait(0.2) waits 500 µs. A notification ends the wait
  // early.
  wake_.wait_for(lock, std::chrono::microseconds(static_cast<int64_t>(std::max(0.5, ms) * 1000)));
}

void Player::DrawLoop() {
  double shown_until = 0;  // the end of the picture on screen
  while (!stop_) {
    bool redraw = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Takes the redraw request and clears it in one step under the lock.
      std::swap(redraw, redraw_);
    }
    if (redraw) video_out_.Redraw();
    const int serial = serial_;
    VideoFrame frame;
    if (!frames_.Peek(0, &frame)) {
      // While the first picture decodes, the drawing gets its memory ready.
      if (video_codec_ && shown_serial_ < 0) video_out_.Prepare(width_, height_, video_codec_->pix_fmt);
      {
        std::lock_guard<std::mutex> lock(clock_mutex_);
        // The gate is rechecked here too, since readiness may come from the reader or the
        // decoder's end while no picture is queued.
        UpdateClockGate();
      }
      CheckEnd(serial, shown_until);
      Wait(10);
      continue;
    }
    // Pictures from before the latest seek are thrown away.
    if (frame.serial != serial) {
      frames_.Pop();
      continue;
    }
    // The first picture after opening or a seek shows at once, even paused.
    if (shown_serial_ == serial) {
      bool playing = false;
      {
        std::lock_guard<std::mutex> lock(clock_mutex_);
        UpdateClockGate();
        playing = running_;
      }
      if (!playing) {
        Wait(20);
        continue;
      }
      const double clock = ClockMs();
      const double delay = frame.pts_ms - clock;
      if (delay > 1) {
        // A picture more than 1 ms early waits at most 10 ms at a time, so redraws, seeks and
        // pauses are seen meanwhile.
        Wait(std::min(delay, 10.0));
        continue;
      }
      VideoFrame next;
      if (frames_.Peek(1, &next) && next.serial == serial && next.pts_ms + next.duration_ms <= clock) {
        frames_.Pop();  // late, and the next one is over already
        ++frames_dropped_;
        continue;
      }
    }
    AVFrame* picture = nullptr;
    frames_.Pop(&picture);
    video_out_.Present(picture);
    ++frames_shown_;
    shown_until = frame.pts_ms + frame.duration_ms;
    // The first picture of a serial is recorded, and the gate may then open the clock.
    if (shown_serial_ != serial) {
      shown_serial_ = serial;
      std::lock_guard<std::mutex> lock(clock_mutex_);
      UpdateClockGate();
    }
  }
}

// Posts the end message at most once per serial; a seek allows a new one.
void Player::CheckEnd(int serial, double shown_until) {
  if (end_posted_serial_ == serial) return;
  // The picture is done when there is no video, or when its end was decoded, nothing is queued,
  // and the clock has passed the last picture shown (or none was shown in this serial).
  const bool video_done = video_stream_ < 0 || (video_end_serial_ == serial && frames_.size() == 0 &&
                                                 (shown_serial_ != serial || ClockMs() >= shown_until));
  // The device has played all the sound, and the clock has reached its end
  // (a device without a clock of its own swallows it at once).
  const bool audio_done = audio_stream_ < 0 || (audio_end_serial_ == serial && ClockMs() >= audio_end_ms_) ||
                          (no_sound_ && (video_stream_ >= 0 || ClockMs() >= duration_ms_));
  if (!video_done || !audio_done) return;
  end_posted_serial_ = serial;
  PostMessageW(window_, PLAYER_MSG, PLAYER_END_OF_STREAM, 0);
}

}  // namespace ffplayer
