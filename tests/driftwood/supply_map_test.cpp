// Supply map: the "DriftWood" attribute cell for cell, or draws among the
// candidate supply cells summing to the number asked for; ghost copies by
// side walls and periodic ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "common/restore.hpp"
#include "common/runtime.hpp"
#include "driftwood/supply_map.hpp"
#include "drift_fixture.hpp"
#include "fields/grid_input.hpp"

namespace fluvia {
namespace {

// Builds the default channel and allocates the three cell maps on interior cells alone. The option
// globals outlive a test, so both go back to 0 here, and a test sets its own values after
// constructing a Map.
struct Map {
  Map() {
    dtest::make_channel({});
    dtest::alloc_chains(1);
    const Box<2> cells = box2(1, ni, 1, nj);
    DriftWood.allocate("DriftWood", cells);
    Driftwood_supply_cell.allocate("Driftwood_supply_cell", cells);
    Pump.allocate("Pump", cells);
    i_DRI_set_area = 0;
    i_DRI_ini_number = 0;
  }
};

// Leaves out the ghost cells, so a copied count is not added twice.
int interior_sum() {
  int s = 0;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) s += LDR(i, j);
  return s;
}

TEST(SupplyMap, AttributeCellForCellWithSideWallGhosts) {
  const test::Restore keep(j_SBCr, j_SBCl, j_SBC);
  Map m;
  j_SBCr = j_SBCl = j_SBC = 1;
  // The value differs from cell to cell, so swapped indices show up: cell (3, 2) holds 23 and cell
  // (2, 3) holds 32.
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) DriftWood(i, j) = i + 10 * j;
  LCB(2, 2, nl) = 1;  // closed top and a pump do not matter here
  Pump(3, 3) = 1;
  LDR(0, 0) = 7;      // overwritten
  LDR_set();
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) EXPECT_EQ(LDR(i, j), i + 10 * j);
  // Ghost rows mirror the interior about the wall: row 1 - m takes row m, so row -3 takes row 4,
  // and row ny - 1 + m takes row ny - m. Columns outside 1..ni have no interior source and must
  // read 0, including the 7 planted at (0, 0).
  for (int i = -2; i <= nx + 2; ++i) {
    const int in = i >= 1 && i <= ni;
    EXPECT_EQ(LDR(i, 0), in ? LDR(i, 1) : 0) << i;
    EXPECT_EQ(LDR(i, -3), in ? LDR(i, 4) : 0) << i;
    EXPECT_EQ(LDR(i, ny), in ? LDR(i, ny - 1) : 0) << i;
    EXPECT_EQ(LDR(i, ny + 2), in ? LDR(i, ny - 3) : 0) << i;
  }
}

TEST(SupplyMap, PeriodicEndsCopyTheOppositeColumns) {
  const test::Restore keep(i_REP);
  Map m;
  i_REP = 1;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) DriftWood(i, j) = i + 10 * j;
  LDR_set();
  for (int j = 1; j <= nj; ++j) {
    // The period is nx - 1 columns, so column 0 stands for the last interior column and column nx
    // for the first.
    EXPECT_EQ(LDR(0, j), LDR(nx - 1, j)) << j;
    EXPECT_EQ(LDR(nx, j), LDR(1, j)) << j;
  }
}

TEST(SupplyMap, RandomDrawsFallOnCandidatesOnly) {
  struct Case {
    int number, candidates;
  } cases[] = {{0, 3}, {25, 0}, {40, 1}, {500, 3}};
  for (const Case& c : cases) {
    Map m;
    i_DRI_set_area = 1;
    i_DRI_ini_number = c.number;
    // Candidate cells, and cells that look like candidates but are not.
    const int ci[3] = {2, 5, 7}, cj[3] = {1, 3, 5};
    for (int n = 0; n < c.candidates; ++n) Driftwood_supply_cell(ci[n], cj[n]) = 1;
    // Each decoy breaks one condition: a flag other than 1 here, then a closed top layer, then a
    // pump.
    Driftwood_supply_cell(4, 4) = 2;
    Driftwood_supply_cell(3, 2) = 1;
    LCB(3, 2, nl) = 1;
    Driftwood_supply_cell(6, 2) = 1;
    Pump(6, 2) = 2;
    random_set_seed(5);
    LDR_set();
    EXPECT_EQ(interior_sum(), c.candidates > 0 ? c.number : 0) << c.number;
    int on_candidates = 0;
    for (int n = 0; n < c.candidates; ++n) {
      on_candidates += LDR(ci[n], cj[n]);
      // Even draws give each of the three cells about 167 of the 500, so a count of 100 or less
      // would mean a lopsided choice.
      if (c.number >= 500) {
        EXPECT_GT(LDR(ci[n], cj[n]), 100);
      }
    }
    // Equal sums mean that no log fell on a decoy or an unmarked cell.
    EXPECT_EQ(on_candidates, interior_sum());
    // The draws advance the generator even without candidates.
    random_set_seed(5);
    // Replays one uniform number per requested log. The next number must then match the one after
    // LDR_set, so with 25 logs and no candidates 25 numbers are still used up.
    for (int n = 0; n < c.number; ++n) random_uniform();
    const double next = random_uniform();
    random_set_seed(5);
    LDR_set();
    EXPECT_EQ(random_uniform(), next);
  }
}

TEST(SupplyMapDeath, UnknownSourceStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // EXPECT_EXIT matches its pattern against stderr, so the child points stdout there, after a
  // flush that sends earlier buffered text to the old target.
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        ::dup2(2, 1);
        Map m;
        i_DRI_set_area = 2;
        LDR_set();
      },
      ::testing::ExitedWithCode(1), "i_DRI_set_area selection error in LDR_set !!!!");
}

}  // namespace
}  // namespace fluvia
