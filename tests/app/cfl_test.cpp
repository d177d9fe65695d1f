// CFL time step on still and moving water of known depth on a uniform grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <omp.h>

#include "app/cfl.hpp"
#include "common/console.hpp"
#include "common/restore.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/threads.hpp"

namespace fluvia {
namespace {

// Uniform grid of 4 by 3 cells (or cols - 1 by rows - 1) and `layers` layers, cell sizes dx, dy and
// depth / layers, still water of depth h everywhere.
void still_water(int layers, double dx, double dy, double h, int cols = 5, int rows = 4) {
  nx = cols;
  ny = rows;
  i_layer = layers;
  nl = layers;
  nz = nl + 1;
  nz1 = nl + 2;
  nx1 = nx + 1;
  ny1 = ny + 1;
  ni = nx - 1;
  nj = ny - 1;
  alloc_all();
  const double dz = h / layers;
  g11_c.fill(dx * dx);
  g22_c.fill(dy * dy);
  g33_c.fill(dz * dz);
  zpc.fill(h);
  zb.fill(0.0);
  k_disp = 1000;
  c_CFL = 0.5;
  etime = 1e6;
}

double formula(double dx, double dy, double dz, double h) {
  const double c = std::sqrt(9.81 * h);
  return c_CFL / std::max({c / dx, c / dy, std::max(c / (2.0 * dz), 1e-8)});
}

TEST(CflStep, StillWaterMatchesTheWaveCondition) {
  struct Case {
    int layers;
    double dx, dy, h;
  };
  // Vertical, second and first direction limiting in turn.
  for (const Case c : {Case{4, 1.0, 0.5, 0.2}, Case{1, 1.0, 0.25, 2.0}, Case{1, 0.1, 0.5, 2.0}}) {
    SCOPED_TRACE(c.dx);
    still_water(c.layers, c.dx, c.dy, c.h);
    dt = -1.0;
    CFL_dt(1);
    EXPECT_DOUBLE_EQ(dt, formula(c.dx, c.dy, c.h / c.layers, c.h));
  }
  // Capped at a thousandth of the end time.
  still_water(4, 1.0, 0.5, 0.2);
  etime = 0.5;
  CFL_dt(1);
  EXPECT_EQ(dt, 0.5 / 1000.0);
}

TEST(CflStep, FlowAddsToTheWaveSpeedInEveryLayer) {
  still_water(4, 1.0, 1.0, 4.0);  // dz = 1: wave c/2 vertically, c horizontally
  const double c = std::sqrt(9.81 * 4.0);
  // A faster layer below the surface decides, even in a blocked layer under
  // a fluid top cell.
  U_up.fill(0.0);
  for (int i = 1; i <= 5; ++i) U_up(i, 2, 2) = 3.0;
  LCB(2, 2, 2) = 1;
  CFL_dt(1);
  EXPECT_DOUBLE_EQ(dt, 0.5 / (3.0 + c));
}

TEST(CflStep, ColumnsWithoutWaterAndBadValues) {
  // No fluid cell anywhere: the cap alone.
  still_water(2, 1.0, 1.0, 1.0);
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 4; ++i) LCB(i, j, 1) = LCB(i, j, 2) = 1;
  etime = 20.0;
  CFL_dt(1);
  EXPECT_EQ(dt, 0.02);

  // A fluid top cell whose surface lies below its bed counts with zero depth:
  // only the floor of the vertical speed limits, so the cap holds.
  LCB(3, 2, 2) = 0;
  zpc(3, 2) = -1.0;
  CFL_dt(1);
  EXPECT_EQ(dt, 0.02);

  // A velocity that is not a number reaches dt, so the run can stop on it.
  V_vp(3, 2, 1) = std::nan("");
  CFL_dt(1);
  EXPECT_TRUE(std::isnan(dt));
}

TEST(CflStep, PrintsTheNewStepEveryKdispSteps) {
  still_water(1, 1.0, 1.0, 1.0);
  k_disp = 5;
  for (std::int64_t kt : {4, 5}) {
    ::testing::internal::CaptureStdout();
    CFL_dt(kt);
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (kt == 5) EXPECT_EQ(out, " dt_new= " + fmt_value(dt) + "\n");
    else EXPECT_EQ(out, "");
  }
}

TEST(CflStep, WaterPassingUnderAClosedTopLayerCounts) {
  // Every column closed at the top over an open bottom layer (a passage
  // under a deck, its surface the top of that layer, 0.5 m): the flow of
  // the open layer and the wave over the passage depth decide; the speed
  // held in the closed top layer does not.
  still_water(2, 1.0, 1.0, 1.0);
  zpc.fill(0.5);
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 4; ++i) LCB(i, j, 2) = 1;
  U_up.fill(0.0);
  for (int i = 1; i <= 5; ++i) {
    U_up(i, 2, 1) = 2.0;
    U_up(i, 2, 2) = 1e6;
  }
  etime = 1e6;
  CFL_dt(1);
  const double c = std::sqrt(9.81 * 0.5);
  EXPECT_DOUBLE_EQ(dt, 0.5 / std::max(2.0 + c, 0.5 * c / 0.5));
}

TEST(CflStep, LayersAboveAPassageTopDoNotCountBesideOpenColumns) {
  // One column of a row closed at the top over an open bottom layer, the
  // columns beside it open to the surface: the row is swept to the top
  // layer, but the passage's closed cell holds no candidate, whatever its
  // vertical speed holds, a NaN included.
  for (const double held : {1e6, std::nan("")}) {
    SCOPED_TRACE(held);
    still_water(2, 1.0, 1.0, 1.0);
    LCB(2, 2, 2) = 1;
    W_wp(2, 2, 3) = held;  // the top face of the closed cell alone
    CFL_dt(1);
    EXPECT_DOUBLE_EQ(dt, formula(1.0, 1.0, 0.5, 1.0));
  }
}

TEST(CflStep, TheNaNThatReachesTheStepIsTheLastOneTheColumnSweepMeets) {
  // Two velocities that are not numbers, told apart by their bits, in the
  // first row: the second column's upper cell and the third column's lower
  // one (a v-face of the first row belongs to its cell alone). Column by
  // column the third column's comes last and reaches dt; a sweep a layer at
  // a time would meet the second column's last. The step printed as the run
  // stops then shows the same value for any sweep.
  still_water(2, 1.0, 1.0, 1.0);
  const double first = std::nan("1"), last = std::nan("2");
  ASSERT_NE(std::bit_cast<std::uint64_t>(first), std::bit_cast<std::uint64_t>(last));
  V_vp(2, 1, 2) = first;
  V_vp(3, 1, 1) = last;
  CFL_dt(1);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(dt), std::bit_cast<std::uint64_t>(last));
}

TEST(CflStep, TheNaNThatReachesTheStepIsTheSameOnAnyNumberOfThreads) {
  // A grid large enough to run on the threads, NaNs told apart by their
  // bits in the first row and in the last: the rows' minima are taken over
  // the rows in row order, so the last row's NaN reaches dt however the
  // rows are shared out.
  test::Restore threads;
  threads.setting(omp_get_max_threads, omp_set_num_threads);
  const double first = std::nan("1"), last = std::nan("2");
  for (const int t : {1, 3}) {
    SCOPED_TRACE(t);
    still_water(8, 1.0, 1.0, 1.0, 21, 12);
    ASSERT_TRUE(grid_threads());
    omp_set_num_threads(t);
    V_vp(5, 1, 3) = first;
    V_vp(2, nj, 7) = last;
    CFL_dt(1);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(dt), std::bit_cast<std::uint64_t>(last));
  }
}

}  // namespace
}  // namespace fluvia
