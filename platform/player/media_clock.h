// The presentation clock: the media time that pictures are shown against
// and that the position reads. It follows the sound device while sound
// plays, so that the picture keeps in step with what is heard, and runs on
// real time where there is no sound to follow. Between two Resets it never
// goes backwards, and it never runs ahead of a sound that is due but has not
// started: it holds at the sound's start until the device plays.
// Pure logic on the times it is given (no clock of its own), so that the
// player's threads call it under one lock and tests can drive it.
#pragma once

#include <functional>
#include <utility>

namespace ffplayer {

class MediaClock {
 public:
  // What the sound device says at the moment of a reading.
  struct Sound {
    bool due = false;     // sound is expected here: a device is open or opening and the sound has not ended
    bool known = false;   // the device has been given sound and reports its position
    double start_ms = 0;  // the media time of the first sound it was given
    double ms = 0;        // its position (media time)
  };

  // How long a due sound may keep the clock waiting before real time leads.
  static constexpr double kStartGraceMs = 4000;
  // A device position ahead of real time by more than this since it last
  // lagged comes from a device that keeps no clock of its own.
  static constexpr double kMaxLeadMs = 1000;
  // A device reports its position in steps; this much ahead of real time
  // is followed as it is.
  static constexpr double kStepMs = 50;

  explicit MediaClock(std::function<void(const char*)> log = nullptr) : log_(std::move(log)) {}

  // Jumps to `media_ms` (opening, a seek) and waits for the sound afresh.
  void Reset(double media_ms, double real_ms);
  // Whether the clock may move (the player: playing, with the first
  // pictures ready).
  void SetRunning(bool running, double real_ms);
  bool running() const { return running_; }
  // The clock at `real_ms` (the system's time, read before the sound).
  double Now(const Sound& sound, double real_ms);
  // False once the device turned out to keep no clock: real time leads.
  bool follows_sound() const { return !no_device_clock_; }

 private:
  void Note(const char* what);

  std::function<void(const char*)> log_;
  bool running_ = false;
  double value_ = 0;      // the clock as last read
  double last_real_ = 0;  // the real time of that reading
  double waited_ms_ = 0;  // running time spent waiting for the sound to start
  bool sound_started_ = false;
  double still_real_ = 0;                 // the last time the device was known not to play yet
  double line_ms_ = 0, line_real_ = 0;    // where a device at exact pace would be, anchored when it last lagged
  bool no_device_clock_ = false;
  bool gave_up_noted_ = false;
};

}  // namespace ffplayer
