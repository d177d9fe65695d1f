// Random disturbance of the starting bed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "common/runtime.hpp"
#include "grid/setup/gridini_kova.hpp"
#include "small_grid.hpp"

namespace fluvia {
namespace {

// ---------------------------------------------------------------------------
// Random bed disturbance
// ---------------------------------------------------------------------------

struct DistCase {
  int irep;
  double amp;
};

class BedDisturbance : public ::testing::TestWithParam<DistCase> {};

TEST_P(BedDisturbance, WithinAmplitudeAndNeverLowersNextToFixedCells) {
  const DistCase& c = GetParam();
  test::make_grid(12, 7, 2);
  i_REP = c.irep;
  amp_dist_bed = c.amp;
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) ZP(i, j, 1) = 0.01 * i;
  // Non-erodible cells: one inside, one on the bank, one at the outlet.
  LUE(5, 3) = 1;
  LUE(8, 1) = 1;
  LUE(ni, nj) = 1;
  auto fixed_next = [](int i, int j) {
    for (int jj : {j - 1, j})
      for (int ii : {i - 1, i})
        if (ii >= 1 && ii <= ni && jj >= 1 && jj <= nj && LUE(ii, jj) == 1) return true;
    return false;
  };

  random_set_seed(12345);  // the step must not depend on an earlier seed
  bed_disturbance();
  Array2<double> first("first", box2(1, nx, 1, ny));
  int lowered = 0, raised = 0;
  const double a = std::abs(c.amp);
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) {
      const double d = ZP(i, j, 1) - 0.01 * i;
      first(i, j) = ZP(i, j, 1);
      if (c.irep == 0 && i <= 2) {
        EXPECT_EQ(d, 0.0) << i << "," << j;
        continue;
      }
      EXPECT_GE(d, -a) << i << "," << j;
      EXPECT_LT(d, a * (1.0 + 1e-12)) << i << "," << j;
      if (fixed_next(i, j)) {
        EXPECT_GE(d, 0.0) << "next to a non-erodible cell " << i << "," << j;
      }
      lowered += d < 0.0;
      raised += d > 0.0;
    }
  EXPECT_GT(lowered, 10);
  EXPECT_GT(raised, 10);

  // The generator is re-initialised by the step itself: the same bed again.
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) ZP(i, j, 1) = 0.01 * i;
  random_set_seed(999);
  bed_disturbance();
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) ASSERT_EQ(ZP(i, j, 1), first(i, j));
}

INSTANTIATE_TEST_SUITE_P(Ends, BedDisturbance,
                         ::testing::Values(DistCase{0, 0.05}, DistCase{1, 0.05}, DistCase{0, -0.05}));

TEST(BedDisturbanceDraws, OneDrawPerVisitedNodeInRowOrder) {
  // Open ends: nodes i = 3..nx of every row, rows outer. A negative
  // amplitude mirrors the disturbance of the free nodes; the nodes around
  // the non-erodible cell (4, 1) are raised by the upper half of their draw
  // either way.
  for (const double amp : {1.0, -1.0}) {
    test::make_grid(6, 3, 1);
    amp_dist_bed = amp;
    LUE(4, 1) = 1;
    bed_disturbance();
    random_init_default();
    for (int j = 1; j <= ny; ++j)
      for (int i = 3; i <= nx; ++i) {
        const double r = random_uniform();
        const bool fixed = (i == 4 || i == 5) && (j == 1 || j == 2);
        const double want = fixed ? 2.0 * std::max(r, 0.5) - 1.0 : (2.0 * r - 1.0) * amp;
        EXPECT_EQ(ZP(i, j, 1), want) << "amp " << amp << " node " << i << "," << j;
      }
  }
}

}  // namespace
}  // namespace fluvia
