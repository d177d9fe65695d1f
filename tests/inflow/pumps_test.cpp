// Pumps: schedules, the discharge set through the pump faces, the mask and
// its lines, key reads, the stops.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fields/grid_input.hpp"
#include "inflow/pumps.hpp"
#include "inflow_fixture.hpp"
#include "common/project_fixture.hpp"

namespace fluvia {
namespace {

// Flat channel: dx = 2, dy = 1.5, four layers of 0.25 m; a u-face has the
// area dy dz = 0.375 m2, a v-face dx dz = 0.5 m2.
constexpr double kDx = 2.0, kDy = 1.5, kDz = 0.25;

void reset_keys() {
  i_PUMP = 1;
  i_PUMP_cycle = 0;
  for (int n = 1; n <= 5; ++n) {
    i_PUMP_xy(n) = 0;
    i_PUMP_bt(n) = 1;
    i_PUMP_tp(n) = 1;
    PUMP_velo(n) = 0.0;
    i_PUMP_repeat(n) = 0;
    PUMP_run(n) = 0.0;
    PUMP_suspend(n) = 0.0;
  }
}

void make_pump_channel() {
  test::InflowChannel c;
  c.dx = kDx;
  c.dy = kDy;
  c.bed = [](double, double) { return 0.0; };
  c.surf = [](double, double) { return 1.0; };
  test::make_channel(8, 6, 4, c);
  Pump.allocate("Pump", box2(1, ni, 1, nj));
  Uflx_up.fill(0.05);
  Vflx_vp.fill(0.05);
  reset_keys();
  time = 0.0;
  pump_alloc();
  pump_zero();
}

void mask() { test::captured([] { pump_mask(); }); }

TEST(Pumps, SchedulesSwitchPumpsOnAndOff) {
  struct Case {
    int cycle;
    double run, suspend;
    int repeat;
    double t;
    int on;
  };
  const Case cases[] = {
      {0, 0.0, 0.0, 0, 1e6, 1},
      {1, 100.0, 0.0, 0, 99.9, 1},    {1, 100.0, 0.0, 0, 100.0, 0},
      {2, 60.0, 240.0, 3, 0.0, 1},    {2, 60.0, 240.0, 3, 59.9, 1},  {2, 60.0, 240.0, 3, 60.0, 0},
      {2, 60.0, 240.0, 3, 299.0, 0},  {2, 60.0, 240.0, 3, 300.0, 1}, {2, 60.0, 240.0, 3, 359.0, 1},
      {2, 60.0, 240.0, 3, 360.0, 0},  {2, 60.0, 240.0, 3, 600.0, 1}, {2, 60.0, 240.0, 3, 659.0, 1},
      {2, 60.0, 240.0, 3, 660.0, 0},  {2, 60.0, 240.0, 3, 900.0, 1}, {2, 60.0, 240.0, 3, 900.5, 0},
      {2, 0.0, 0.0, 3, 0.0, 0},  // no period at all: never running, no failure
  };
  make_pump_channel();
  for (const Case& c : cases) {
    i_PUMP_cycle = c.cycle;
    PUMP_run(4) = c.run;
    PUMP_suspend(4) = c.suspend;
    i_PUMP_repeat(4) = c.repeat;
    time = c.t;
    pump_operate();
    EXPECT_EQ(PUMP_on(4), c.on) << "cycle " << c.cycle << " t " << c.t;
  }
}

TEST(Pumps, RunningPumpMovesItsSetDischargeThroughItsFaces) {
  struct Case {
    const char* what;
    int xy;
    double v;
  };
  for (const Case c : {Case{"u-faces downstream", 0, 0.4}, Case{"u-faces upstream", 0, -0.4},
                       Case{"v-faces to the left", 1, 0.4}, Case{"v-faces to the right", 1, -0.4}}) {
    SCOPED_TRACE(c.what);
    make_pump_channel();
    // Pump 2 in the columns (3, 2) and (3, 3), layers 2 and 3.
    Pump(3, 2) = 2;
    Pump(3, 3) = 2;
    i_PUMP_xy(2) = c.xy;
    i_PUMP_bt(2) = 2;
    i_PUMP_tp(2) = 3;
    PUMP_velo(2) = c.v;
    mask();
    pump_operate();
    double q = 0.0;
    for (int j = 1; j <= nj; ++j)
      for (int k = 1; k <= nl; ++k) {
        const bool pumped = (j == 2 || j == 3) && (k == 2 || k == 3);
        if (c.xy == 0) {
          const int face = c.v >= 0.0 ? 4 : 3;
          if (pumped) q += Uflx_up(face, j, k);
          EXPECT_EQ(Uflx_up(face, j, k) != 0.05, pumped) << j << k;
          EXPECT_EQ(Uflx_up(c.v >= 0.0 ? 3 : 4, j, k), 0.05);
        }
      }
    if (c.xy == 0) {
      // Two rows by two layers of u-faces.
      EXPECT_NEAR(q, c.v * 4 * kDy * kDz, 1e-14);
    } else {
      // Each pump cell sets the v-face on its own side; pump cell (3, 3)
      // overwrites the face (3, 3) it shares with (3, 2) when v >= 0.
      const int face_lo = c.v >= 0.0 ? 3 : 2, face_hi = c.v >= 0.0 ? 4 : 3;
      for (int k = 2; k <= 3; ++k) {
        EXPECT_NEAR(Vflx_vp(3, face_lo, k), c.v * kDx * kDz, 1e-14);
        EXPECT_NEAR(Vflx_vp(3, face_hi, k), c.v * kDx * kDz, 1e-14);
        EXPECT_EQ(Vflx_vp(2, face_hi, k), 0.05);
      }
      EXPECT_EQ(Vflx_vp(3, face_lo, 1), 0.05);
    }
    // Layers above the surface follow layer nl.
    EXPECT_EQ(Uflx_up(4, 2, nl + 1), Uflx_up(4, 2, nl));
  }
}

TEST(Pumps, StoppedPumpsSetNothingButTheTopLayersAreCopied) {
  make_pump_channel();
  Pump(3, 2) = 1;
  PUMP_velo(1) = 1.0;
  i_PUMP_cycle = 1;
  PUMP_run(1) = 10.0;
  time = 20.0;
  mask();
  Uflx_up(5, 4, nl) = 0.9;
  Vflx_vp(2, 1, nl) = -0.3;
  pump_operate();
  EXPECT_EQ(Uflx_up(4, 2, 1), 0.05);
  EXPECT_EQ(Uflx_up(5, 4, nl + 1), 0.9);
  EXPECT_EQ(Uflx_up(5, 4, nl + 2), 0.9);
  EXPECT_EQ(Vflx_vp(2, 1, nl + 2), -0.3);
  EXPECT_EQ(Uflx_up(-1, -1, nl + 2), 0.05);
}

TEST(Pumps, MaskAndItsLines) {
  make_pump_channel();
  // Pump 3 reaching the top layer, pump 1 below it, pump 5 with no layers,
  // and a number that names no pump.
  Pump(2, 1) = 3;
  i_PUMP_bt(3) = 3;
  i_PUMP_tp(3) = 4;
  Pump(4, 2) = 1;
  i_PUMP_bt(1) = 1;
  i_PUMP_tp(1) = 2;
  Pump(5, 3) = 5;
  i_PUMP_bt(5) = 3;
  i_PUMP_tp(5) = 2;
  Pump(6, 4) = 7;
  const std::string out = test::captured([] { pump_mask(); });
  for (int k = 1; k <= nl; ++k) {
    EXPECT_EQ(lpmp(2, 1, k), k >= 3 ? 3 : 0) << k;
    EXPECT_EQ(lpmp(4, 2, k), k <= 2 ? 1 : 0) << k;
    EXPECT_EQ(lpmp(5, 3, k), 0) << k;
    EXPECT_EQ(lpmp(6, 4, k), 0) << k;
  }
  std::string want;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) want += " opmp4 " + std::to_string(Pump(i, j)) + "\n";
  want += " n= 3\n lpmp 3\n n= 1\n n= 5\n n= 7\n";
  want += " Pump number outside 1 .. 5, no pump in this cell column : i, j, Pump = 6 4 7\n";
  EXPECT_EQ(out, want);
}

TEST(Pumps, KeysAreReadAndMissingKeysReported) {
  {
    test::OpenProject p(test::case_with({{"i_PUMP", ConditionValue::integer(2)},
                                         {"i_PUMP_xy3", ConditionValue::integer(1)},
                                         {"PUMP_velo3", ConditionValue::real(-0.75)},
                                         {"PUMP_suspend5", ConditionValue::real(12.5)}}));
    reset_keys();
    i_PUMP_tp(2) = 9;
    const std::string out = test::captured([] { pump_read(); });
    EXPECT_EQ(i_PUMP, 2);
    EXPECT_EQ(i_PUMP_xy(3), 1);
    EXPECT_EQ(PUMP_velo(3), -0.75);
    EXPECT_EQ(PUMP_suspend(5), 12.5);
    EXPECT_EQ(i_PUMP_tp(2), 9);  // a missing key keeps its value
    EXPECT_EQ(out.find("i_PUMP      could not"), std::string::npos);
    EXPECT_EQ(out.rfind(" i_PUMP_cycle could not be read !\n i_PUMP_xy1  could not be read !\n", 0), 0u) << out;
    for (const char* line : {" i_PUMP_tp2  could not be read !\n", " i_PUMP_repeat5  could not be read !\n",
                             " PUMP_run2  could not be read !\n", " PUMP_suspend4  could not be read !\n"})
      EXPECT_NE(out.find(line), std::string::npos) << line;
    int lines = 0;
    for (const char ch : out) lines += (ch == '\n');
    EXPECT_EQ(lines, 37 - 4);
  }

  // No project data at all: i_PUMP's own line.
  test::OpenProject none(test::case_with({}));
  EXPECT_EQ(test::captured([] { pump_read(); }).rfind(" i_PUMP      could not be read !\n", 0), 0u);
}

TEST(PumpsDeathTest, BadScheduleOrBlockedFaceStopsAfterClosingTheFile) {
  EXPECT_EXIT(
      {
        make_pump_channel();
        i_PUMP_cycle = 3;
        set_close_hook(test::close_marker);
        test::stdout_to_stderr();
        pump_operate();
      },
      testing::ExitedWithCode(1), "i_PUM_cycle selcection error !!!!\n project file closed");
  EXPECT_EXIT(
      {
        make_pump_channel();
        Pump(3, 2) = 2;
        PUMP_velo(2) = 0.5;
        test::captured([] { pump_mask(); });
        LCB(4, 2, 1) = 1;  // the face's downstream cell is an obstacle
        set_close_hook(test::close_marker);
        test::stdout_to_stderr();
        pump_operate();
      },
      testing::ExitedWithCode(1), "pump set location error !!!\n project file closed");
}

}  // namespace
}  // namespace fluvia
