/*
 * Runs timers on a loop with a hand-moved clock, so the exact moments of their ticks can be
 * compared without real waiting.
 */
#include "platform/timer.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/manual_loop.h"

namespace vantrel {
namespace {

class TimerTest : public ::testing::Test {
 protected:
  std::shared_ptr<Timer> schedule(double interval, bool repeats) {
    // The clock starts at 100, so taking that away leaves the seconds since the start of the test.
    return Timer::scheduledTimer(
        interval, repeats, [this](Timer&) { ticks.push_back(loop.now().secondsSince1970 - 100); },
        loop.mainQueue(), loop);
  }
  ManualLoop loop{Date{100}};
  std::vector<double> ticks;
};

TEST_F(TimerTest, ARepeatingTimerTicksOnItsScheduleUntilInvalidated) {
  std::shared_ptr<Timer> timer = schedule(1.0, true);
  loop.advance(0.5);
  timer->fire();  // at once, and the schedule stays
  // Brings the clock to 3.1: the early tick at 0.5 did not shift those at 1, 2 and 3.
  loop.advance(2.6);
  EXPECT_EQ(ticks, (std::vector<double>{0.5, 1, 2, 3}));
  timer->invalidate();
  EXPECT_FALSE(timer->isValid());
  loop.advance(5);
  EXPECT_EQ(ticks.size(), 4u);
}

TEST_F(TimerTest, AOneTimeTimerRunsOnceAndFiringItEndsIt) {
  std::shared_ptr<Timer> later = schedule(2.0, false);
  loop.advance(10);
  EXPECT_EQ(ticks, std::vector<double>{2});
  EXPECT_FALSE(later->isValid());

  ticks.clear();
  std::shared_ptr<Timer> fired = schedule(2.0, false);
  fired->fire();
  loop.advance(10);
  // The clock already stood at 10 when fire() ran; the tick due at 12 does not follow.
  EXPECT_EQ(ticks, std::vector<double>{10}) << "fired at once, then never again";
}

TEST_F(TimerTest, ATimerMayInvalidateItselfFromItsAction) {
  int runs = 0;
  std::shared_ptr<Timer> timer = Timer::scheduledTimer(
      0.5, true,
      [&](Timer& self) {
        if (++runs == 2) self.invalidate();
      },
      loop.mainQueue(), loop);
  // Leaves room for ten ticks, yet the second, at 1.0, is the last.
  loop.advance(5);
  EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace vantrel
