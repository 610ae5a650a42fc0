/*
 * Each tick reads the last-input clock and reports a change between present and away only once,
 * through the away_ flag. The clock is injectable; by default it reads GetLastInputInfo and
 * GetTickCount.
 */
#include "mainwnd/leave_monitor.h"

namespace {

constexpr DWORD kBackSeconds = 5;

bool SystemInputClock(DWORD* now, DWORD* last_input) {
  LASTINPUTINFO input = {sizeof input};
  if (!GetLastInputInfo(&input)) return false;
  *now = GetTickCount();
  *last_input = input.dwTime;
  return true;
}

}  // namespace

LeaveMonitor::LeaveMonitor() : clock_(&SystemInputClock) {}

std::vector<std::string> LeaveMonitor::Tick() {
  std::vector<std::string> scripts;
  DWORD now = 0, last_input = 0;
  if (!clock_ || !clock_(&now, &last_input)) return scripts;
  DWORD idle = IdleSeconds(now, last_input);
  if (idle >= leave_seconds_ && !away_) {
    away_ = true;
    scripts.push_back("talvo.staffLeave(1)");
  }
  // With leave seconds of 5 or less, both tests can pass in one tick. For example, leave 3 and
  // idle 4 returns "talvo.staffLeave(1)" and then "talvo.staffLeave(0)".
  if (idle <= kBackSeconds && away_) {
    away_ = false;
    scripts.push_back("talvo.staffLeave(0)");
  }
  return scripts;
}

bool LeaveMonitor::SetLeaveSeconds(unsigned seconds) {
  leave_seconds_ = seconds;
  if (!closed_) return false;
  closed_ = false;
  return true;
}
