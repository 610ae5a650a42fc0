// The presentation clock driven by scripted sound devices: one that starts
// late, one that starts after the clock gave up waiting, one that lags under
// load, one that keeps no clock and swallows sound at once, one that reports
// its position in steps. The clock is read every 10 ms of real time, as the
// player's drawing thread does.
#include "media_clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace {

using ffplayer::MediaClock;

MediaClock::Sound Silent() { return {true, false, 0, 0}; }  // due, not yet given to the device
// The device's position when the first sound it was given starts at `start`.
MediaClock::Sound At(double ms, double start = 0) { return {true, true, start, ms}; }

struct Scenario {
  const char* name;
  double end_ms;                                     // real time of the last reading
  std::function<MediaClock::Sound(double real)> sound;
  std::map<double, double> expect;                   // real time -> clock
  bool never_ahead_of_sound;                         // while the device plays
  bool follows_sound;                                // at the end
};

TEST(MediaClock, NeverGoesBackAndWaitsForTheSound) {
  const Scenario scenarios[] = {
      {"a device that starts late holds the clock at the sound's start", 3000,
       [](double r) {
         if (r < 2000) return Silent();  // the device is still opening
         return At(r < 2400 ? 0 : r - 2400);
       },
       {{1000, 0}, {2390, 0}, {2500, 100}, {3000, 600}}, true, true},
      {"a sound that begins after the picture: the clock runs up to it and waits", 1500,
       [](double r) { return At(r < 1000 ? 500 : 500 + (r - 1000), 500); },
       {{300, 300}, {500, 500}, {990, 500}, {1200, 700}}, true, true},
      {"a device that starts after the wait gave up: the clock holds until the sound catches up", 7000,
       [](double r) { return At(r < 5000 ? 0 : r - 5000); },
       {{3990, 0}, {5000, 1000}, {5500, 1000}, {6000, 1000}, {6500, 1500}}, false, true},
      {"a device that lags under load is followed, not overtaken, and keeps its trust", 3000,
       [](double r) {
         if (r < 1000) return At(r);
         if (r < 1300) return At(1000);  // starved for 300 ms
         return At(r - 300);
       },
       {{900, 900}, {1200, 1000}, {2000, 1700}, {3000, 2700}}, true, true},
      {"a device that reports its position in 40 ms steps", 3000,
       [](double r) { return At(r - static_cast<int>(r) % 40); },
       {{1000, 1000}, {1010, 1000}, {1040, 1040}, {2990, 2960}}, true, true},
      {"a device without a clock swallows sound at once: real time leads", 4000,
       [](double r) { return At(r * 4); },
       {{2000, 2050}, {4000, 4050}}, false, false},
      {"no sound due: real time leads at once", 1000, [](double) { return MediaClock::Sound{}; },
       {{0, 0}, {500, 500}, {1000, 1000}}, false, true},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    MediaClock clock;
    clock.Reset(0, 0);
    clock.SetRunning(true, 0);
    double last = 0;
    std::string back, ahead_of_sound, ahead_of_real;  // the first reading of each kind of fault
    for (double r = 0; r <= s.end_ms; r += 10) {
      const MediaClock::Sound sound = s.sound(r);
      const double now = clock.Now(sound, r);
      const std::string reading = std::to_string(now) + " at " + std::to_string(r);
      if (now < last && back.empty()) back = reading;
      last = now;
      auto want = s.expect.find(r);
      if (want != s.expect.end()) {
        EXPECT_NEAR(now, want->second, 1e-6) << "at " << r;
      }
      // The picture is never ahead of what is heard.
      if (s.never_ahead_of_sound && sound.known && now > sound.ms + 1e-6 && ahead_of_sound.empty()) {
        ahead_of_sound = reading + ", sound at " + std::to_string(sound.ms);
      }
      // A clock that does not follow the sound still keeps real time.
      if (now > r + MediaClock::kStepMs && ahead_of_real.empty()) ahead_of_real = reading;
    }
    EXPECT_EQ(back, "") << "went back";
    EXPECT_EQ(ahead_of_sound, "") << "ahead of the sound";
    EXPECT_EQ(ahead_of_real, "") << "ahead of real time";
    EXPECT_EQ(clock.follows_sound(), s.follows_sound);
  }
}

TEST(MediaClock, PauseAndSeekHoldTheClockWhereTheyLeaveIt) {
  MediaClock clock;
  clock.Reset(0, 0);
  clock.SetRunning(true, 0);
  EXPECT_DOUBLE_EQ(clock.Now(At(0), 0), 0);
  EXPECT_DOUBLE_EQ(clock.Now(At(10), 10), 10);
  EXPECT_DOUBLE_EQ(clock.Now(At(500), 500), 500);
  // Paused: the device stands and so does the clock, however long.
  clock.SetRunning(false, 500);
  EXPECT_DOUBLE_EQ(clock.Now(At(500), 9000), 500);
  clock.SetRunning(true, 9000);
  EXPECT_DOUBLE_EQ(clock.Now(At(600), 9100), 600);
  // A seek jumps (either way) and waits for the device's new sound.
  clock.Reset(4000, 9100);
  EXPECT_DOUBLE_EQ(clock.Now(Silent(), 9500), 4000);
  EXPECT_DOUBLE_EQ(clock.Now(At(4000, 4000), 9600), 4000);
  EXPECT_DOUBLE_EQ(clock.Now(At(4100, 4000), 9700), 4100);
  clock.Reset(1000, 9700);
  EXPECT_DOUBLE_EQ(clock.Now(At(1000, 1000), 9720), 1000);
  EXPECT_DOUBLE_EQ(clock.Now(At(1050, 1000), 9770), 1050);
}

}  // namespace
