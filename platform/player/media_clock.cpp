#include "media_clock.h"

#include <algorithm>

namespace ffplayer {

void MediaClock::Note(const char* what) {
  if (log_) log_(what);
}

void MediaClock::Reset(double media_ms, double real_ms) {
  value_ = media_ms;
  last_real_ = real_ms;
  waited_ms_ = 0;
  still_real_ = real_ms;
  sound_started_ = gave_up_noted_ = false;
}

void MediaClock::SetRunning(bool running, double real_ms) {
  // A pause keeps the value; the time spent paused is not counted.
  running_ = running;
  last_real_ = real_ms;
  if (!sound_started_) still_real_ = real_ms;  // a held device plays from now at the earliest
}

double MediaClock::Now(const Sound& sound, double real_ms) {
  const double dt = std::max(0.0, real_ms - last_real_);
  last_real_ = std::max(last_real_, real_ms);
  if (!running_) return value_;
  if (!sound.due || no_device_clock_) {
    value_ += dt;  // real time leads
    return value_;
  }

  if (sound.known && !sound_started_) {
    if (sound.ms <= sound.start_ms) {
      still_real_ = real_ms;
    } else {
      // The device plays, since some moment after it was last known still:
      // from here on it is followed.
      sound_started_ = true;
      line_ms_ = sound.start_ms;
      line_real_ = still_real_;
    }
  }
  if (!sound_started_) {
    waited_ms_ += dt;
    const double over = waited_ms_ - kStartGraceMs;
    if (over <= 0) {
      // The clock holds at the sound's start (a medium whose sound begins
      // later than its picture runs up to there).
      if (sound.known && sound.start_ms > value_) value_ = std::min(value_ + dt, sound.start_ms);
      return value_;
    }
    if (!gave_up_noted_) {
      gave_up_noted_ = true;
      Note("the sound device has not started; the system clock leads until it plays");
    }
    value_ += std::min(dt, over);
    return value_;
  }
  if (!sound.known) return value_;

  // A device that keeps time never gets ahead of real time; it may fall
  // behind (starved of data, or the machine too busy), and then the clock
  // waits for it. One far ahead consumes sound as fast as it gets it.
  double line = line_ms_ + (real_ms - line_real_);
  if (sound.ms <= line) {
    line_ms_ = line = sound.ms;
    line_real_ = real_ms;
  } else if (sound.ms - line > kMaxLeadMs) {
    no_device_clock_ = true;
    Note("the sound device runs ahead of real time (it keeps no clock); the system clock leads");
    value_ += dt;
    return value_;
  }
  // Never back: a sound behind the clock (one that started after the wait
  // gave up) is waited for.
  value_ = std::max(value_, std::min(sound.ms, line + kStepMs));
  return value_;
}

}  // namespace ffplayer
