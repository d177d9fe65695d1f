// A channel with banks that wet and dry and a bridge deck whose underside
// lies below the water surface: the flow is pressed through the passage
// under the deck. The columns under the deck are closed at the top, hold
// water all the same and border a dry bank at one end; the wetting and
// drying must leave them as it finds them (passage full height, turbulence
// alive) and the water must pass under the deck without being made or lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "grid/grid_velocity.hpp"
#include "validation/water_budget.hpp"

namespace {

// 50 m x 5 m, 1 m3/s, trapezoid banks 1.5 m wide and 1 m high that are dry
// at the top, an obstacle block three layers high at i 10-11, j 3-4, and a
// deck at i 24-26, j 4-8 over the main channel and up to the foot of the
// left bank: everything below 101.0 is solid except the passage from 99.0 to
// 100.2, so the top two of the six layers (the water stands about 0.36 m
// deep on a bed at 99.98) are closed by the deck and the lower four are
// open.
const char* kDeckCase = R"(
[conditions]
i_layer = 6
stime = 100.0
etime = 112.0
ftime = 100.0
k_disp = 100000
Q_const = 1.0
fname = "result"
out_path = "out"
i_SCHEME = 2
i_WAD = 1
[grid]
length = 50.0
width = 5.0
nx = 51
ny = 11
slope = 0.001
bed_elevation = 100.0
bank_width = 1.5
bank_height = 1.0
[cells]
Roughness = 0
[cells.Obstacle]
value = 0
rectangles = [ { i = [10, 11], j = [3, 4], value = 3 } ]
[cells.Obstacle_Height]
value = -1000.0
rectangles = [ { i = [24, 26], j = [4, 8], value = 101.0 } ]
[cells.UnderPass_Cell]
value = 0
rectangles = [ { i = [24, 26], j = [4, 8], value = 1 } ]
[cells.Underpass_Bottom_Height]
value = 0.0
rectangles = [ { i = [24, 26], j = [4, 8], value = 99.0 } ]
[cells.Underpass_Top_Height]
value = 0.0
rectangles = [ { i = [24, 26], j = [4, 8], value = 100.2 } ]
)";

constexpr int kDeckI0 = 24, kDeckI1 = 26, kDeckJ0 = 4, kDeckJ1 = 8;

// Discharge through u-face i over the rows of the deck (m3/s).
double deck_rows_discharge(int i) {
  using namespace fluvia;
  double q = 0.0;
  for (int j = kDeckJ0; j <= kDeckJ1; ++j)
    for (int k = 1; k <= nl; ++k)
      if (LCB(i - 1, j, k) + LCB(i, j, k) == 0) q += Uflx_up(i, j, k);
  return q;
}

// The run ends normally and every step keeps the state sound: the node
// columns around the deck stay higher than the passage (a corner node laid
// on the dry film of the bank squeezes the passage to nothing there), the
// open cells under the deck keep a k of the flow (a film-deep surface taken
// as their depth makes the initial k vanish over the first layer and the
// eddy viscosity k T with T = k / eps infinite), and the cell surfaces stay
// finite and within the banks. The water balance holds over the whole
// channel and over the reach through the deck down to section 30; the rows
// under the deck carry most of the section's discharge. The deck raises the
// level upstream, so over these 12 s the sections below it carry 0.80 to
// 0.83 of the inflow and the rest goes into storage upstream: the reach
// balance is what ties their discharge to the inflow.
TEST(DeckUnderpass, WettingAndDryingKeepsThePassageOpen) {
  using namespace fluvia;
  ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);  // the start-up pauses must not wait
  const double t_end = 112.0, passage = 100.2 - 99.98;
  constexpr int kSection = 30;
  validation::RunSetup s;
  double k_min = 1e300;    // smallest k of an open cell under the deck
  double col_min = 1e300;  // lowest node column around the deck (m)
  double h_max = 0.0;      // deepest open wet column (m)
  bool finite = true;
  double v_reach0 = 0.0, out_reach = 0.0, t_prev = 0.0;
  double through = 0.0, under = 0.0;  // volume through u-face 25: all rows, the deck rows (m3)
  s.after_startup = [&] {
    v_reach0 = validation::stored_volume(1, kSection - 1);
    t_prev = fluvia::time;
  };
  s.each_step = [&, next = 101.0](const validation::Budget& b) mutable {
    const double step = fluvia::time - t_prev;
    t_prev = fluvia::time;
    out_reach += step * validation::section_discharge(kSection);
    through += step * validation::section_discharge(25);
    under += step * deck_rows_discharge(25);
    for (int j = kDeckJ0; j <= kDeckJ1; ++j)
      for (int i = kDeckI0; i <= kDeckI1; ++i)
        for (int k = 1; k <= nl; ++k)
          if (LCB(i, j, k) == 0) k_min = std::min(k_min, k_c(i, j, k));
    for (int j = kDeckJ0; j <= kDeckJ1 + 1; ++j)
      for (int i = kDeckI0; i <= kDeckI1 + 1; ++i) col_min = std::min(col_min, ZP(i, j, nz) - ZP(i, j, 1));
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        if (!std::isfinite(zpc(i, j))) finite = false;
        if (LCB(i, j, nl) == 0 && L_dry(i, j) == 0) h_max = std::max(h_max, zpc(i, j) - zb(i, j));
      }
    if (fluvia::time < next - 1e-9) return;
    next += 2.0;
    std::printf("deck t=%.1f Q(1) %.4f Q(20) %.4f Q(25) %.4f (deck rows %.4f) Q(30) %.4f Q(51) %.4f dV %.4f\n",
                fluvia::time, validation::section_discharge(1), validation::section_discharge(20),
                validation::section_discharge(25), deck_rows_discharge(25),
                validation::section_discharge(kSection), validation::section_discharge(nx), b.v - b.v0);
  };
  const validation::Budget b = validation::run_with_budget(kDeckCase, t_end, s);
  const double reach = (validation::stored_volume(1, kSection - 1) - v_reach0) - (b.inflow - out_reach);
  std::printf("deck: %lld steps to t=%.2f; k min %.3e m2/s2; node column min %.4f m; deepest %.4f m\n",
              (long long)b.steps, fluvia::time, k_min, col_min, h_max);
  std::printf("deck: in %.4f m3, out %.4f, imbalance %.5f (%.3f %% of inflow); reach to %d: out %.4f, "
              "imbalance %.5f (%.3f %%); through u-face 25 %.4f, under the deck %.4f\n",
              b.inflow, b.outflow, b.imbalance(), 100.0 * b.imbalance() / b.inflow, kSection, out_reach, reach,
              100.0 * reach / b.inflow, through, under);
  EXPECT_GE(fluvia::time, t_end - 1e-9);
  EXPECT_TRUE(finite);
  EXPECT_GT(k_min, 1e-6);
  EXPECT_GT(col_min, passage);
  EXPECT_LT(h_max, 0.6);
  // Residual divergence of the pressure passes: well within 0.1 % of the
  // water that came in, as in the channels without a deck. An inner section
  // is read once a step, after the grid has moved: the same channel without
  // the deck shows 0.15 % at section 30 by that reading, the deck 0.13 %;
  // water made or lost under the deck at a tenth of the storage the deck
  // builds upstream (7 % of the inflow) would pass 0.5 %.
  EXPECT_LE(std::abs(b.imbalance()), 1e-3 * b.inflow);
  EXPECT_LE(std::abs(reach), 5e-3 * b.inflow);
  EXPECT_GT(out_reach, 0.7 * b.inflow);
  EXPECT_GT(under, 0.5 * through);
}

}  // namespace

namespace {

// A deck across a straight channel 40 m x 4 m by layer counts: the top of
// three layers closed over two cell rows, the lower two open. The passage
// has no free surface; what its cells keep of the pressure passes' leftover
// divergence must reach the free surface beside it, else the reach makes or
// loses water that crossed no boundary.
const char* kDeckByLayersCase = R"(
[conditions]
i_layer = 3
etime = 25.0
ftime = 25.0
k_disp = 1000000
Q_const = 0.5
fname = "result"
out_path = "out"
i_WAD = 0
i_WALLSLIP = 0
NN_press_max = 5
c_CFL = 0.3
[grid]
length = 40.0
nx = 40
ny = 11
slope = 0.001
bed_elevation = 100.0
width = 4.0
[cells]
Roughness = 0
[cells.Obstacle]
value = 0
rectangles = [ { i = [24, 25], j = [1, 10], value = 3 } ]
[cells.UnderPass_Cell]
value = 0
rectangles = [ { i = [24, 25], j = [1, 10], value = 2 } ]
)";

// The water the cell surfaces carry (area x (zpc - zb), a passage to the top
// of its open cells) changes by the inflow less the outflow, within 0.1 % of
// the inflow at every step, while the reach fills towards its steady state
// behind the deck (3.6 % lost when the passage kept what its cells took in).
TEST(DeckUnderpass, CellWaterClosesUnderADeckByLayerCounts) {
  ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
  validation::RunSetup s;
  double worst = 0.0;
  s.each_step = [&](const validation::Budget& b) {
    if (std::abs(b.imbalance_cells()) > std::abs(worst)) worst = b.imbalance_cells();
  };
  const validation::Budget b = validation::run_with_budget(kDeckByLayersCase, 25.0, s);
  std::printf("deck by layer counts, steady inflow: in %.4f m3, out %.4f, cell water %+.5f m3, worst step %+.4f %% "
              "of the inflow (expected within 0.1 %%)\n",
              b.inflow, b.outflow, b.w - b.w0, 100.0 * worst / b.inflow);
  EXPECT_GE(fluvia::time, 25.0 - 1e-9);
  EXPECT_LE(std::abs(worst), 1e-3 * b.inflow);
}

// The same channel with the deck given by heights (underside at 100.2 m)
// and an inflow that stops for six seconds and comes back: the passage is
// under pressure, then the reach drains until the level under the deck falls
// through the underside and the deck columns open to their surface. The
// split node of the deck columns is held at the underside while they are
// closed, so no top cell flips as the grid moves; a column that opens keeps
// its level. The cell water closes as tightly as under a deck by layer
// counts (before, the marking flipped top cells with the moving grid and
// each closing deleted the water above the new passage top). The run goes on
// to 40 s, until the returning flow has lifted the level back through the
// underside and the columns have closed again: without a gap between the
// surface that opens a column and the one that closes it, the columns closed
// and reopened row by row near 29.6 s and the step collapsed. The cell water,
// with what the passages' top faces sweep in the next step, closes within
// 0.01 % of the inflow at every step: the row of columns that closes as the
// level comes back up lost 0.1 % for good when the water above each new top
// went on as it stood after the grid moved and the next step's face swept
// that top's displacement once more.
const char* kDeckByHeightsCase = R"(
[conditions]
i_layer = 3
etime = 25.0
ftime = 25.0
k_disp = 1000000
Q_const = 0.5
i_HYDRO = 1
i_WL_variQ = 0
fname = "result"
out_path = "out"
i_WAD = 0
i_WALLSLIP = 0
NN_press_max = 5
c_CFL = 0.3
[grid]
length = 40.0
nx = 40
ny = 11
slope = 0.001
bed_elevation = 100.0
width = 4.0
[cells]
Roughness = 0
[cells.Obstacle_Height]
value = -1000.0
rectangles = [ { i = [24, 25], j = [1, 10], value = 101.5 } ]
[cells.Underpass_Bottom_Height]
value = 0.0
rectangles = [ { i = [24, 25], j = [1, 10], value = 99.0 } ]
[cells.Underpass_Top_Height]
value = 0.0
rectangles = [ { i = [24, 25], j = [1, 10], value = 100.2 } ]
[tables.Q_only]
time = [0.0, 6.0, 8.0, 14.0, 16.0, 1000.0]
discharge = [0.5, 0.5, 0.0, 0.0, 0.5, 0.5]
)";

// What the top faces of the passages under the deck sweep in the next step:
// a passage's level takes its top's last displacement at once, and its open
// cells hand that volume to the water beside them in the next step; the
// water the surfaces hold shows it a step early. A column that closes at
// its top hands on the water above the new top less that share.
double pending_top_sweeps() {
  double v = 0.0;
  for (int j = 1; j <= fluvia::nj; ++j)
    for (int i = 1; i <= fluvia::ni; ++i) {
      if (!fluvia::wall_swept_column(i, j) || fluvia::LCB(i, j, fluvia::nl) != 1) continue;
      int k = fluvia::nl - 1;
      while (k >= 1 && fluvia::LCB(i, j, k) != 0) --k;
      if (k >= 1) v += fluvia::area2d(i, j) * fluvia::wall_sweep_displacement(i, j, k + 1);
    }
  return v;
}

TEST(DeckUnderpass, CellWaterClosesUnderADeckByHeightsThatTheLevelFallsThrough) {
  ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
  validation::RunSetup s;
  double worst = 0.0;
  int last = -1, switches = 0;
  s.each_step = [&](const validation::Budget& b) {
    const double imbalance = b.imbalance_cells() - pending_top_sweeps();
    if (std::abs(imbalance) > std::abs(worst)) worst = imbalance;
    int closed = 0;
    for (int j = 1; j <= fluvia::nj; ++j)
      for (int i = 1; i <= fluvia::ni; ++i) closed += fluvia::LCB(i, j, fluvia::nl) == 1 ? 1 : 0;
    if (last >= 0 && closed != last) ++switches;
    last = closed;
  };
  const validation::Budget b = validation::run_with_budget(kDeckByHeightsCase, 40.0, s);
  std::printf("deck by heights, level falling through the underside: in %.4f m3, out %.4f, cell water "
              "%+.5f m3, worst step %+.4f %% of the inflow (expected within 0.01 %%), steps that opened or closed "
              "deck columns %d\n",
              b.inflow, b.outflow, b.w - b.w0, 100.0 * worst / b.inflow, switches);
  EXPECT_GE(fluvia::time, 40.0 - 1e-9);
  EXPECT_GT(switches, 0);
  EXPECT_LE(std::abs(worst), 1e-4 * b.inflow);
}

}  // namespace
