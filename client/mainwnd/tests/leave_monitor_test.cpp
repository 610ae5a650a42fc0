// The leave-time monitor's ticks with a clock of the test's own: "left" once
// after the set time without input, "back" once within 5 s of input, the
// tick counter's wrap-around, and the away flag across closing and reopening.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mainwnd/leave_monitor.h"

namespace {

using Scripts = std::vector<std::string>;
const std::string kLeft = "talvo.staffLeave(1)", kBack = "talvo.staffLeave(0)";

class LeaveMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    monitor_.set_clock([this](DWORD* now, DWORD* last_input) {
      *now = now_;
      *last_input = last_input_;
      return readable_;
    });
  }
  // One tick with idle milliseconds since the last input, counted from base.
  Scripts TickIdle(DWORD idle_ms, DWORD base = 1000000) {
    last_input_ = base;
    now_ = base + idle_ms;
    return monitor_.Tick();
  }

  LeaveMonitor monitor_;
  DWORD now_ = 0, last_input_ = 0;
  bool readable_ = true;
};

TEST_F(LeaveMonitorTest, LeftOnceAfterTheSetTimeAndBackOnceAfterInput) {
  ASSERT_FALSE(monitor_.SetLeaveSeconds(60)) << "an open monitor needs no new timer";
  struct {
    DWORD idle_ms;
    Scripts expected;
  } ticks[] = {
      {59999, {}},       // 59 whole seconds
      {61000, {kLeft}},  // the first tick at or past the leave time
      {63000, {}},       // reported once
      {600000, {}},
      {6000, {}},        // input 6 s ago: not back yet
      {5999, {kBack}},   // 5 whole seconds: back
      {1000, {}},
      {60000, {kLeft}},  // gone again
  };
  for (const auto& t : ticks) {
    SCOPED_TRACE(t.idle_ms);
    EXPECT_EQ(TickIdle(t.idle_ms), t.expected);
  }
}

TEST_F(LeaveMonitorTest, TheTickCounterWrappingAroundIsNoLongAbsence) {
  monitor_.SetLeaveSeconds(60);
  // Input 4 s before the counter wrapped, now 4 s after it: 8 s idle.
  last_input_ = 0xFFFFF060u;
  now_ = 0x00000FA0u;
  EXPECT_EQ(monitor_.Tick(), Scripts{});
  EXPECT_FALSE(monitor_.away());
  // And a real absence across the wrap is still seen.
  now_ = last_input_ + 61000;
  EXPECT_EQ(monitor_.Tick(), Scripts{kLeft});
}

TEST_F(LeaveMonitorTest, ShortLeaveTimesReportLeftAndBackInOneTick) {
  monitor_.SetLeaveSeconds(3);
  EXPECT_EQ(TickIdle(4000), (Scripts{kLeft, kBack}));
  EXPECT_FALSE(monitor_.away());
}

TEST_F(LeaveMonitorTest, AnUnreadableClockReportsNothing) {
  monitor_.SetLeaveSeconds(60);
  readable_ = false;
  EXPECT_EQ(TickIdle(100000), Scripts{});
  EXPECT_FALSE(monitor_.away());
}

TEST_F(LeaveMonitorTest, TheAwayFlagSurvivesClosingAndReopening) {
  monitor_.SetLeaveSeconds(60);
  EXPECT_EQ(TickIdle(70000), Scripts{kLeft});
  monitor_.Close();
  EXPECT_TRUE(monitor_.closed());
  // A new leave time reopens it (the caller restarts the timer) ...
  EXPECT_TRUE(monitor_.SetLeaveSeconds(120));
  EXPECT_FALSE(monitor_.closed());
  EXPECT_EQ(monitor_.leave_seconds(), 120u);
  // ... still away: no second "left", and "back" once input comes.
  EXPECT_EQ(TickIdle(200000), Scripts{});
  EXPECT_EQ(TickIdle(1000), Scripts{kBack});
}

}  // namespace
