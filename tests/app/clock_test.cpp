// The clock (hours and minutes as integers, seconds as a real) and the output
// cadence.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "app/clock.hpp"
#include "app/run.hpp"
#include "fields/conditions.hpp"

namespace fluvia {
namespace {

TEST(Clock, StartTimeSplitsWithTheSignOnEveryPart) {
  struct Case {
    double t0;
    std::int32_t h, m;
    double s;
  };
  const std::vector<Case> cases = {
      {3725.5, 1, 2, 5.5}, {-3725.5, -1, -2, -5.5}, {0.0, 0, 0, 0.0}, {59.75, 0, 0, 59.75}, {7200.0, 2, 0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t0);
    ITST = 0;
    stime = c.t0;
    KT = 7;
    iout = 3;
    t_out = 2.0;
    set_clock();
    EXPECT_EQ(time, c.t0);
    EXPECT_EQ(i_hour, c.h);
    EXPECT_EQ(i_min, c.m);
    EXPECT_EQ(t_sec, c.s);
    EXPECT_EQ(KT, 0);
    EXPECT_EQ(iout, 0);
    EXPECT_EQ(t_out, 0.0);
  }
  // Without ITST = 0 the clock starts from time0 (a restart's time, or 0).
  ITST = 1;
  stime = 500.0;
  time0 = 0.0;
  set_clock();
  EXPECT_EQ(time, 0.0);
}

TEST(Clock, SecondsCarryStrictlyAboveSixtyAndMinutesIntoHours) {
  ITST = 0;
  stime = 0.0;
  set_clock();
  dt = 1.0;
  for (int n = 1; n <= 60; ++n) clock_step();
  // Exactly 60 s is carried one step later.
  EXPECT_EQ(i_hour, 0);
  EXPECT_EQ(i_min, 0);
  EXPECT_EQ(t_sec, 60.0);
  EXPECT_EQ(time, 60.0);
  clock_step();
  EXPECT_EQ(i_min, 1);
  EXPECT_EQ(t_sec, 1.0);
  EXPECT_EQ(time, 61.0);

  // 59 min and a carry of one minute: a new hour in the same step.
  stime = 3599.5;
  set_clock();
  EXPECT_EQ(i_min, 59);
  dt = 1.0;
  clock_step();  // 60.5 s
  EXPECT_EQ(i_hour, 1);
  EXPECT_EQ(i_min, 0);
  EXPECT_EQ(t_sec, 0.5);
  EXPECT_EQ(time, 3600.5);

  // A large step carries several minutes at once.
  stime = 0.0;
  set_clock();
  dt = 7325.25;
  clock_step();
  EXPECT_EQ(i_hour, 2);
  EXPECT_EQ(i_min, 2);
  EXPECT_EQ(t_sec, 5.25);
  EXPECT_EQ(time, 7325.25);
}

TEST(Clock, NegativeStartCountsUpThroughZero) {
  ITST = 0;
  stime = -90.0;
  set_clock();
  EXPECT_EQ(i_min, -1);
  EXPECT_EQ(t_sec, -30.0);
  dt = 0.5;
  for (int n = 0; n < 360; ++n) clock_step();
  EXPECT_EQ(time, 90.0);
  dt = 10.0;
  double prev = time;
  for (int n = 0; n < 1000; ++n) {
    clock_step();
    ASSERT_EQ(time, prev + 10.0);
    prev = time;
  }
}

TEST(Clock, SmallStepsKeepTheirResolutionInALongRun) {
  // A thousand hours in: the seconds part stays small, so a millisecond step
  // still moves the clock by a millisecond.
  ITST = 0;
  stime = 3.6e6;
  set_clock();
  dt = 1e-3;
  for (int n = 0; n < 1000; ++n) clock_step();
  EXPECT_EQ(i_hour, 1000);
  EXPECT_NEAR(t_sec, 1.0, 1e-12);
}

TEST(Clock, FarFromZeroTimeMayPauseButTheSecondsKeepCounting) {
  // Near 7e12 s a double resolves about 1 ms: 0.1 ms steps leave time equal
  // for a few steps, then it moves on by the accumulated seconds.
  ITST = 0;
  stime = 7.0e12;
  set_clock();
  dt = 1e-4;
  for (int n = 0; n < 100; ++n) {
    const double before = time;
    clock_step();
    ASSERT_GE(time, before);
  }
  EXPECT_NEAR(t_sec, 40.01, 1e-9);  // 7e12 s = 1944444444 h 26 min 40 s
  EXPECT_GT(time, 7.0e12);
}

TEST(ClockDeathTest, StepsTheClockCannotTakeStopTheRun) {
  ITST = 0;
  stime = 59.0;
  set_clock();
  dt = 1e-20;  // below the resolution of the seconds: the run would hang
  EXPECT_EXIT(clock_step(), ::testing::ExitedWithCode(1), "");
  dt = 1e300;  // hours beyond the 32-bit clock
  EXPECT_EXIT(clock_step(), ::testing::ExitedWithCode(1), "");
  stime = 1e20;
  EXPECT_EXIT(set_clock(), ::testing::ExitedWithCode(1), "");
}

TEST(ClockDeathTest, StepCounterStopsBeforeItWouldOverflow) {
  // The step routines take the counter as a 32-bit integer: the loop stops
  // (status 1) at the head of the step that would exceed it.
  EXPECT_EXIT(
      {
        KT = std::numeric_limits<std::int32_t>::max();
        etime = 1.0;
        time = 0.0;
        time_loop();
      },
      ::testing::ExitedWithCode(1), "");
}

TEST(OutputCadence, AtMostOneResultSetPerStepAndTheSurplusCarries) {
  struct Case {
    double dt, ftime;
    int steps;
    std::vector<int> due_steps;  // steps that write a result set
  };
  const std::vector<Case> cases = {
      {0.25, 1.0, 9, {4, 8}},
      {2.5, 1.0, 4, {1, 2, 3, 4}},  // a step larger than the interval: one per step
      {0.4, 1.0, 10, {3, 5, 8, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dt);
    ITST = 0;
    stime = 0.0;
    set_clock();
    dt = c.dt;
    ftime = c.ftime;
    std::vector<int> due;
    for (int n = 1; n <= c.steps; ++n) {
      clock_step();
      if (output_due()) due.push_back(n);
      EXPECT_EQ(iout, int(due.size()));
    }
    EXPECT_EQ(due, c.due_steps);
  }
  // dt 2.5 > ftime 1: t_out keeps growing by the surplus.
  EXPECT_NE(t_out, 0.0);
}

}  // namespace
}  // namespace fluvia
