// Hydrograph table interpolation and the start-up ramp of the inflow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "common/console.hpp"
#include "common/restore.hpp"
#include "fields/conditions.hpp"
#include "inflow/hydrograph.hpp"

namespace fluvia {
namespace {

// Checks the table lookups qht_Q and qht_WL, the tables read_qht builds without a project file,
// and the start-up factor of Q_ramp. The table is global state: set_table or read_qht must fill it
// before a lookup, and each call replaces what an earlier case left. Q_ramp is tested apart from
// the table, with the base discharge passed in as an argument.
struct Point {
  double t, q, wl;
};

void set_table(const std::vector<Point>& pts) {
  // qht_allocate takes the last row index, so n points need n - 1 and rows count from 0.
  qht_allocate(std::int32_t(pts.size()) - 1);
  for (std::size_t p = 0; p < pts.size(); ++p) {
    t_qht(int(p)) = pts[p].t;
    Q_qht(int(p)) = pts[p].q;
    WL_qht(int(p)) = pts[p].wl;
  }
}

struct InterpCase {
  const char* what;
  std::vector<Point> table;
  double t;
  double q;   // expected discharge
  double wl;  // expected level
};

TEST(Hydrograph, InterpolatesTheTableInTime) {
  const std::vector<Point> ramp = {{0.0, 10.0, 1.0}, {100.0, 30.0, 2.0}, {300.0, 20.0, 4.0}};
  // Two rows at t = 100 form a jump: the first ends the interval before it, the second starts the
  // one after.
  const std::vector<Point> step = {{0.0, 10.0, 1.0}, {100.0, 10.0, 1.0}, {100.0, 50.0, 3.0},
                                   {200.0, 70.0, 5.0}};
  const std::vector<Point> late = {{50.0, 8.0, 0.5}, {150.0, 12.0, 1.5}};
  const std::vector<Point> one = {{20.0, 7.0, 0.7}};
  // The negative row enters the interpolation as it stands: at t = 4 it gives -4 + 0.4 x 10 = 0,
  // whereas raising it to 0 first would give 2.4.
  const std::vector<Point> negative = {{0.0, -4.0, 0.0}, {10.0, 6.0, 0.0}};
  // Between rows the values are linear in time, for example 10 + 25/100 x 20 = 15 at t = 25 in
  // ramp; outside the table the nearest end row holds.
  const InterpCase cases[] = {
      {"first point", ramp, 0.0, 10.0, 1.0},
      {"inside the first interval", ramp, 25.0, 15.0, 1.25},
      {"exactly at an inner point", ramp, 100.0, 30.0, 2.0},
      {"inside the second interval", ramp, 250.0, 22.5, 3.5},
      {"exactly at the last point", ramp, 300.0, 20.0, 4.0},
      {"beyond the last point", ramp, 1.0e6, 20.0, 4.0},
      {"just before a step", step, 99.0, 10.0, 1.0},
      {"at a step: the later row holds", step, 100.0, 50.0, 3.0},
      {"after a step: interpolation from the later row", step, 150.0, 60.0, 4.0},
      {"before the first time: the first value", late, 0.0, 8.0, 0.5},
      {"inside a table that starts late", late, 100.0, 10.0, 1.0},
      {"one row, before its time", one, 0.0, 7.0, 0.7},
      {"one row, at its time", one, 20.0, 7.0, 0.7},
      {"one row, after its time", one, 5000.0, 7.0, 0.7},
      {"negative discharge", negative, 4.0, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    set_table(c.table);
    EXPECT_DOUBLE_EQ(qht_Q(c.t), c.q) << c.what;
    EXPECT_DOUBLE_EQ(qht_WL(c.t), c.wl) << c.what;
  }
}

TEST(Hydrograph, TableWithoutPointsGivesZero) {
  // A last index of -1 means no rows at all, so the lookups have no end row to fall back on.
  qht_allocate(-1);
  EXPECT_EQ(qht_Q(10.0), 0.0);
  EXPECT_EQ(qht_WL(10.0), 0.0);
}

TEST(Hydrograph, ConstantInflowIsATwoPointTable) {
  const test::Restore keep(i_HYDRO, i_WL_fixedQ);
  i_HYDRO = 0;
  Q_const = 12.5;
  etime = 3600.0;
  WL_const = 3.25;
  i_WL_fixedQ = 2;
  read_qht();
  ASSERT_EQ(n_qht, 1);
  EXPECT_EQ(t_qht(0), 0.0);
  EXPECT_EQ(t_qht(1), 3600.0);
  EXPECT_EQ(Q_qht(0), 12.5);
  EXPECT_EQ(Q_qht(1), 12.5);
  EXPECT_EQ(WL_qht(0), 3.25);
  EXPECT_EQ(WL_qht(1), 3.25);
  // Twice etime lies past the second row, so the last value is held.
  EXPECT_EQ(qht_Q(7200.0), 12.5);
}

TEST(Hydrograph, UnknownInflowOptionIsReportedAndBuildsNoTable) {
  const test::Restore keep(i_HYDRO);
  ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);  // the pause must not wait
  // Empties the table left by earlier tests; otherwise the final check on n_qht could not show
  // that nothing was built.
  qht_allocate(-1);
  i_HYDRO = 2;
  // The counter runs on through the whole program, so only its increase counts.
  const auto pauses = pause_count();
  testing::internal::CaptureStdout();
  read_qht();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " i_HYDRO selection error in read_qht !!!!!\n");
  EXPECT_EQ(pause_count() - pauses, 1);
  EXPECT_EQ(n_qht, -1);
}

struct RampCase {
  const char* what;
  std::int32_t on;
  double rate, duration, t;
  double expected;  // as a fraction of Qbase
};

// The expected fraction is rate + (1 - rate) x t / duration, held at 1 from the end of the ramp:
// half-way with rate 0.2 it is 0.2 + 0.8 x 0.5 = 0.6, or 24 of 40. A duration of zero or less
// gives the full discharge at once, and the ramp acts only when the switch is 1.
TEST(Hydrograph, RampScalesTheDischarge) {
  const double Qbase = 40.0;
  const RampCase cases[] = {
      {"start of the ramp", 1, 0.2, 600.0, 0.0, 0.2},
      {"half-way", 1, 0.2, 600.0, 300.0, 0.6},
      {"at its end", 1, 0.2, 600.0, 600.0, 1.0},
      {"past its end", 1, 0.2, 600.0, 5000.0, 1.0},
      {"rate 1 leaves the discharge", 1, 1.0, 600.0, 100.0, 1.0},
      {"zero duration at t = 0", 1, 0.2, 0.0, 0.0, 1.0},
      {"zero duration later", 1, 0.2, 0.0, 10.0, 1.0},
      {"negative duration", 1, 0.2, -5.0, 0.0, 1.0},
      {"ramp off (0)", 0, 0.2, 600.0, 0.0, 1.0},
      {"ramp off (2)", 2, 0.2, 600.0, 0.0, 1.0},
  };
  for (const auto& c : cases) {
    // Starting from NaN makes the comparison fail if Q_ramp returns without setting Q, also on the
    // paths where the ramp is off.
    double Q = std::numeric_limits<double>::quiet_NaN();
    Q_ramp(c.on, c.rate, c.duration, Qbase, c.t, Q);
    EXPECT_NEAR(Q, c.expected * Qbase, 1e-12 * Qbase) << c.what;
  }
}

}  // namespace
}  // namespace fluvia
