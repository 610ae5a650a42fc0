// The leave-time monitor's state: whether the user has left the computer (no
// keyboard or mouse input for the set time) and is back. The main frame
// ticks it with its timer 2 and runs the script each tick asks for in the
// main page. UI thread; a member of the main frame.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

class LeaveMonitor {
 public:
  // Tick counts (milliseconds) of now and of the last user input; false when
  // they cannot be read. The system's by default; tests put in their own.
  using InputClock = std::function<bool(DWORD* now, DWORD* last_input)>;

  LeaveMonitor();

  // Whole seconds since the last input; unsigned, so the tick counter's
  // wrap-around between the two readings is harmless.
  static DWORD IdleSeconds(DWORD now, DWORD last_input) { return (now - last_input) / 1000; }

  // One tick: the scripts to run in the main page, in order:
  // "talvo.staffLeave(1)" once the idle time reaches the leave seconds,
  // "talvo.staffLeave(0)" once input came back (idle 5 s or less) after
  // that; none otherwise.
  std::vector<std::string> Tick();

  // A new leave time; true when the monitor was closed and now runs again
  // (the caller starts its timer).
  bool SetLeaveSeconds(unsigned seconds);
  // Closed by the page; the away flag stays as it is.
  void Close() { closed_ = true; }

  void set_clock(InputClock clock) { clock_ = std::move(clock); }
  unsigned leave_seconds() const { return leave_seconds_; }
  bool away() const { return away_; }
  bool closed() const { return closed_; }

 private:
  InputClock clock_;
  unsigned leave_seconds_ = 300;
  bool away_ = false;
  bool closed_ = false;
};
