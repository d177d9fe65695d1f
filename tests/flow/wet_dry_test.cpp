// Wetting and drying, the dry state after a restart, the one-step closure of
// shallow columns, and the near-dry surface balancing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/grid_input.hpp"
#include "flow/surf_balance.hpp"
#include "flow/wet_and_dry.hpp"
#include "grid/metric.hpp"
#include "press_fixture.hpp"

namespace fluvia {
namespace {

using ptest::channel;
using ptest::rect;

// Flat bed at 0 under 1 m of water; one column given its own depth.
void pool(double depth_33) {
  channel(7, 6, 3, rect(1.0, 1.0), [](double, double) { return 0.0; }, [](double, double) { return 1.0; });
  i_WAD = 1;
  H_min = 0.01;
  zpc(3, 3) = depth_33;
  for (int k = 0; k <= nl + 2; ++k) {
    Uflx_up(3, 3, k) = 1.0;
    Uflx_up(4, 3, k) = 1.0;
    DP_c(3, 3, k) = 2.0;
    rgdk_c(3, 3, k) = 5.0;
  }
}

TEST(WetDrying, ThresholdsOfTheThreeDryingRules) {
  struct Case {
    const char* rule;
    double depth;
    bool dry;
  };
  const double H = 0.01;
  // wet_and_dry dries at or below 0.99 H_min.
  for (const Case& c : {Case{"wet_and_dry", 0.99 * H, true}, Case{"wet_and_dry", 0.99 * H * (1 + 1e-9), false}}) {
    pool(c.depth);
    wet_and_dry(1);
    EXPECT_EQ(L_dry(3, 3), c.dry ? 1 : 0) << c.rule << " " << c.depth;
    if (c.dry) {
      EXPECT_EQ(zpc(3, 3), zb(3, 3) + 0.01 * H);
      EXPECT_EQ(Uflx_up(3, 3, 1), 0.0);
      EXPECT_EQ(Uflx_up(4, 3, 2), 0.0);
      EXPECT_EQ(DP_c(3, 3, 1), 0.0);
      EXPECT_EQ(rgdk_c(3, 3, 2), rgd_c(3, 3, 2) * AK_bg);
      EXPECT_EQ(zs_g(3, 3), ZP1(3, 3, nz));
    } else {
      EXPECT_EQ(zpc(3, 3), c.depth);
      EXPECT_EQ(Uflx_up(3, 3, 1), 1.0);
    }
  }
  // The restart rebuild marks dry at or below the full H_min.
  for (const Case& c : {Case{"hot", H, true}, Case{"hot", H * (1 + 1e-9), false}}) {
    pool(c.depth);
    L_dry(5, 5) = 1;  // whatever the restart file held is replaced
    wet_and_dry_hot();
    EXPECT_EQ(L_dry(3, 3), c.dry ? 1 : 0) << c.rule;
    EXPECT_EQ(L_dry(5, 5), 0);
    EXPECT_EQ(zpc(3, 3), c.depth);
  }
  // dry_cell closes at or below 0.9 H_min, in LCB and L_ob, not in L_dry.
  for (const Case& c : {Case{"dry_cell", 0.9 * H, true}, Case{"dry_cell", 0.9 * H * (1 + 1e-9), false}}) {
    pool(c.depth);
    i_WAD = 0;
    dry_cell();
    for (int k = 0; k <= nl + 2; ++k) {
      EXPECT_EQ(LCB(3, 3, k), c.dry ? 1 : (k >= 1 && k <= nl ? 0 : 1)) << c.rule << " k=" << k;
      EXPECT_EQ(L_ob(3, 3, k), c.dry ? 1 : 0);
    }
    EXPECT_EQ(L_dry(3, 3), 0);
    EXPECT_EQ(zpc(3, 3), c.depth);
    EXPECT_EQ(Uflx_up(3, 3, 1), c.dry ? 0.0 : 1.0);
  }
}

// The closure of shallow columns shares the rows among the threads, while a
// closed column clears faces in the row above it (and the outer ghost row
// clears those of row -1) and its u face towards the next column: on three
// threads the flags and fields must be those of closing column after column
// on one. A row without a closing column of its own still clears the faces
// of those below it (the outer ghost row alone).
TEST(WetDrying, DryCellOnThreadsClosesAsColumnByColumn) {
  struct Col {
    int i, j;
  };
  struct Case {
    const char* what;
    std::vector<Col> cols;
  };
  pool(1.0);
  const std::vector<Case> cases = {
      {"interior", {{3, 3}}},
      {"neighbouring rows", {{2, 2}, {2, 3}, {5, 4}}},
      {"outer ghost row and the rows above it", {{1, -2}, {4, -1}, {6, 0}}},
      {"outer ghost row alone", {{2, -2}}},
      {"first column", {{-1, 3}}},
      {"last row and last column", {{nx + 1, 2}, {3, ny + 1}, {nx + 1, ny + 1}}},
  };
  Array3<double>* const reals[] = {&Uflx_up, &U_up, &funew, &fuold, &Vflx_vp, &V_vp,
                                   &fvnew,   &fvold, &Wflx_wp, &W_wp, &DP_c};
  Array3<std::int32_t>* const flags[] = {&L_ob, &LCB};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Ghost columns behind a wall are closed; these stand open (as without
    // walls), shallow.
    const auto start = [&] {
      pool(1.0);
      i_WAD = 0;
      for (Array3<double>* a : reals) a->fill(1.0);
      for (const Col& col : c.cols) {
        for (int k = 0; k <= nl + 2; ++k) icb_fx(col.i, col.j, k) = L_ob(col.i, col.j, k) = 0;
        zpc(col.i, col.j) = zb(col.i, col.j) + 0.5 * H_min;
      }
    };
    start();
    const std::int32_t lcb_zero = LCB(3, 3, 1);
    // Column after column: flags closed, then the column's faces cleared.
    for (const Col& col : c.cols) {
      ASSERT_FALSE(icb_fx(col.i, col.j, nl) == 1 || L_ob(col.i, col.j, nl) == 1) << col.i << " " << col.j;
      for (int k = 0; k <= nl + 2; ++k) {
        L_ob(col.i, col.j, k) = 1;
        LCB(col.i, col.j, k) = 1;
      }
      dry_column_reset(col.i, std::max(col.j, -1));
    }
    std::vector<std::vector<double>> want_r;
    std::vector<std::vector<std::int32_t>> want_f;
    for (Array3<double>* a : reals) want_r.emplace_back(a->data(), a->data() + a->size());
    for (Array3<std::int32_t>* a : flags) want_f.emplace_back(a->data(), a->data() + a->size());

    start();
    ASSERT_EQ(LCB(3, 3, 1), lcb_zero);
    dry_cell_prepare();
#pragma omp parallel num_threads(3)
    { dry_cell_team(); }
    for (std::size_t n = 0; n < std::size(reals); ++n)
      EXPECT_TRUE(std::equal(want_r[n].begin(), want_r[n].end(), reals[n]->data())) << "field " << n;
    for (std::size_t n = 0; n < std::size(flags); ++n)
      EXPECT_TRUE(std::equal(want_f[n].begin(), want_f[n].end(), flags[n]->data())) << "flag " << n;
  }
}

TEST(WetDrying, SteepBedCornerAndObstacleBelowTheTop) {
  // Centre depth 0.02 > 0.99 H_min, but a bed corner 0.015 above the centre
  // bed leaves less than h_minm of water above it.
  pool(0.02);
  ZP(4, 4, 1) = 0.015;
  wet_and_dry(1);
  EXPECT_EQ(L_dry(3, 3), 1);
  // A closed bottom layer: the depth counts from its top (mean of its four
  // top nodes), not from the bed.
  pool(1.0);
  icb_fx(3, 3, 1) = 1;
  for (int j = 3; j <= 4; ++j)
    for (int i = 3; i <= 4; ++i) ZP(i, j, 2) = 1.0 - 0.005;
  dry_cell();
  EXPECT_EQ(LCB(3, 3, nl), 1);
  // A column whose top layer is an obstacle is never touched.
  pool(0.001);
  L_ob(3, 3, nl) = 1;
  dry_cell();
  EXPECT_EQ(LCB(3, 3, 1), 0);
  wet_and_dry(1);
  EXPECT_EQ(L_dry(3, 3), 0);
}

// Water 5 mm deep over a block given by height that closes the two lower
// layers of column (3, 3), split at its top: less than the drying depth
// over the block's top, 1 m over the bed. The column stays wet and no level
// moves. Dried to the film over its bed, it handed its whole column, the
// block's volume with it, to its four neighbours as water (each rose
// 0.25 m) and took it back as it re-wetted a step later, and the grid laid
// the block's top down at the surface.
TEST(WetDrying, ThinWaterOverASubmergedBlockStaysInTheFlow) {
  pool(1.0);
  Obstacle_Height(3, 3) = 1.0 - 0.005;
  kst_c(3, 3) = 2;
  for (int k = 1; k <= 2; ++k) L_ob(3, 3, k) = 1;
  for (int j = 3; j <= 4; ++j)
    for (int i = 3; i <= 4; ++i) ZP(i, j, 3) = 1.0 - 0.005;
  std::vector<double> before;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) before.push_back(zpc(i, j));
  wet_and_dry(1);
  EXPECT_EQ(L_dry(3, 3), 0);
  std::size_t n = 0;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) EXPECT_EQ(zpc(i, j), before[n++]) << i << ' ' << j;
  L_ob.fill(0);
  kst_c.fill(0);
}

TEST(WetRewetting, ByWeightedWetNeighbours) {
  struct Case {
    const char* what;
    double r_wet;
    bool rewet;
  };
  for (const Case& c : {Case{"default ratio", 0.5, true}, Case{"all eight neighbours suffice", 6.0, true},
                        Case{"more than the eight can weigh", 6.5, false}}) {
    pool(0.001);
    r_wet_n = c.r_wet;
    L_dry(3, 3) = 1;
    wet_and_dry(1);
    EXPECT_EQ(L_dry(3, 3), c.rewet ? 0 : 1) << c.what;
    if (c.rewet) {
      // The cell and its eight neighbours (weights 1 and 0.5, together 6)
      // settle at the level that keeps their water; face neighbours come
      // down to it, corner neighbours halfway.
      const double level = (0.001 + 6.0 * 1.0) / 7.0;
      EXPECT_NEAR(zpc(3, 3), level, 1e-12) << c.what;
      EXPECT_NEAR(zpc(4, 3), level, 1e-12) << c.what;
      EXPECT_NEAR(zpc(4, 4), 0.5 * (1.0 + level), 1e-12) << c.what;
    }
  }
  // A wet cell between two dry cells of a row helps neither: cells 2 and 4
  // dry, 3 wet, the rest of the row and the rows beside it dry too.
  pool(1.0);
  r_wet_n = 0.5;
  for (int j = 1; j <= 5; ++j)
    for (int i = -1; i <= nx + 1; ++i)
      if (!(i == 3 && j == 3)) {
        L_dry(i, j) = 1;
        zpc(i, j) = 0.0001;
      }
  for (int i = -1; i <= nx + 1; ++i)
    for (int j : {-2, -1, 0, 6, 7}) L_dry(i, j) = 1;
  wet_and_dry(1);
  EXPECT_EQ(L_dry(2, 3), 1);
  EXPECT_EQ(L_dry(4, 3), 1);
}

TEST(WetMessages, ProgressLinesOfTheStartUpCall) {
  pool(1.0);
  k_disp = 10;
  testing::internal::CaptureStdout();
  wet_and_dry(0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" wet_and_dry in  0\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" wet_and_dry out 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" wet_and_dry i=1, j= 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" h_minm= "), std::string::npos) << out;
}

// Near-dry balancing moves water without changing the volume.
TEST(WetBalance, KeepsTheVolumeAndOnlyFloorsWithoutDryColumns) {
  pool(1.0);
  i_WAD = 100;
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) zpc(i, j) = 1.0 + 0.01 * std::sin(1.3 * i + 0.7 * j);
  zpc(2, 2) = -5.0;  // below the bed: the floor lifts it
  {
    surf_balance_near_dry();
    EXPECT_EQ(zpc(2, 2), zb(2, 2) + 0.01 * H_min);
    EXPECT_EQ(zpc(4, 4), 1.0 + 0.01 * std::sin(1.3 * 4 + 0.7 * 4));
  }
  double v0 = 0.0;
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) v0 += zpc(i, j) * area2d(i, std::max(j, -1));
  L_dry(3, 3) = 1;
  L_dry(5, 2) = 1;
  zpc(3, 3) = 0.001;
  zpc(5, 2) = 0.001;
  v0 += (0.001 - (1.0 + 0.01 * std::sin(1.3 * 3 + 0.7 * 3))) * area2d(3, 3) +
        (0.001 - (1.0 + 0.01 * std::sin(1.3 * 5 + 0.7 * 2))) * area2d(5, 2);
  const double before = zpc(4, 3);
  surf_balance_near_dry();
  double v1 = 0.0;
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) v1 += zpc(i, j) * area2d(i, std::max(j, -1));
  EXPECT_NEAR(v1, v0, 1e-12);
  EXPECT_NE(zpc(4, 3), before);  // a wet cell beside a dry one was balanced
}

// A shore cell beside a dry column is levelled with its deep neighbours. When
// their level lies below its own bed, it hands over only the water above its
// film: levelled fully and floored back, it would make water.
TEST(WetBalance, ShoreCellGivesAtMostItsWaterAboveTheFilm) {
  struct Case {
    const char* name;
    double shore_bed;    // bed of the shore cell (4, 3), m
    double shore_level;  // expected level of the shore cell afterwards, m
  };
  // Shore level 0.96 among deep cells at 0.9: the weighted mean is 0.912,
  // the cell falls by D - w = -0.048 + 0.048 / 6 = -0.04 when that keeps it
  // above its bed; on a bed at 0.95 it keeps its film only.
  const Case cases[] = {{"bed_below_the_mean", 0.0, 0.92}, {"bed_above_the_mean", 0.95, 0.95 + 1e-4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pool(1.0);
    i_WAD = 100;
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) zpc(i, j) = 0.9;
    L_dry(3, 3) = 1;
    zpc(3, 3) = zb(3, 3) + 1e-4;
    zb(4, 3) = c.shore_bed;
    zpc(4, 3) = 0.96;
    auto water = [] {
      double v = 0.0;
      for (int j = 1; j <= nj; ++j)
        for (int i = 1; i <= ni; ++i) v += area2d(i, j) * (zpc(i, j) - zb(i, j));
      return v;
    };
    const double v0 = water();
    surf_balance_near_dry();
    EXPECT_NEAR(zpc(4, 3), c.shore_level, 1e-12);
    EXPECT_GT(zpc(5, 3), 0.9);  // a deep neighbour took the water handed over
    EXPECT_NEAR(water(), v0, 1e-12);
  }
}

// Water of the interior cells, plan area times depth.
double pool_water() {
  double v = 0.0;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) v += area2d(i, j) * (zpc(i, j) - zb(i, j));
  return v;
}

// Drying and re-wetting move water between columns and never make or lose
// it; between the drying depth 0.99 H_min and the wetting depth 1.5 H_min a
// column keeps its state, so it does not flip from step to step.
TEST(WetDryWater, MovesWaterAndHoldsItsStateBetweenTheThresholds) {
  struct Case {
    const char* what;
    bool dry_at_start;
    double depth;          // depth of column (3, 3) at the start
    double neighbours;     // depth of the other columns (-1: all of them dry films)
    bool dry_at_end;
  };
  const double H = 0.01;
  const Case cases[] = {
      {"a shallow wet column dries, its water to the neighbours", false, 0.5 * H, 1.0, true},
      {"a wet column between the thresholds stays wet", false, 1.2 * H, 1.0, false},
      {"a dry column re-wets from deep neighbours", true, 0.001, 1.0, false},
      {"a dry column whose common level stays below 1.5 H_min stays dry", true, 0.0001, 1.3 * H, true},
      {"a drying column without wet neighbours keeps its water as a film", false, 0.5 * H, -1.0, true},
  };
  for (const Case& c : cases) {
    pool(c.depth);
    r_wet_n = 0.5;
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        if (i == 3 && j == 3) continue;
        if (c.neighbours < 0.0) {
          L_dry(i, j) = 1;
          zpc(i, j) = 0.01 * H;
        } else {
          zpc(i, j) = c.neighbours;
        }
      }
    L_dry(3, 3) = c.dry_at_start ? 1 : 0;
    const double before = pool_water();
    wet_and_dry(1);
    EXPECT_EQ(L_dry(3, 3), c.dry_at_end ? 1 : 0) << c.what;
    EXPECT_NEAR(pool_water(), before, 1e-12 * before) << c.what;
    if (c.neighbours < 0.0) {
      EXPECT_EQ(zpc(3, 3), c.depth) << c.what;
    }
  }
}

// The cell flags close the inflow cells between the upstream end and a
// column dry two or three cells inside it. Such a cell dries with that
// column and hands its water on across the inflow section (over a movable
// bed the ghost treatment laid a closed inflow column at its film, and its
// water was lost), and a dry one there stays dry; the start-up call sets the
// initial state and leaves it.
TEST(WetDryWater, InflowCellsClosedBehindADryColumnDryWithIt) {
  struct Case {
    const char* what;
    int i_dry;             // the column of row 3 that falls dry
    std::int64_t kt;
    int inflow_cells_dry;  // inflow cells of row 3 (from i = 1) dry at the end
  };
  const double H = 0.01;
  const Case cases[] = {
      {"the second cell dries: the inflow cell with it", 2, 1, 1},
      {"the third cell dries: the two before it with it", 3, 1, 2},
      {"the fourth cell dries: the inflow cells stay", 4, 1, 0},
      {"the start-up call leaves the inflow cell", 2, 0, 0},
  };
  for (const Case& c : cases) {
    pool(1.0);
    r_wet_n = 0.5;
    zpc(c.i_dry, 3) = 0.5 * H;
    const double before = pool_water();
    const double side = zpc(1, 2);
    wet_and_dry(c.kt);
    EXPECT_EQ(L_dry(c.i_dry, 3), 1) << c.what;
    for (int i = 1; i < c.i_dry; ++i) {
      const bool dry = i <= c.inflow_cells_dry;
      EXPECT_EQ(L_dry(i, 3), dry ? 1 : 0) << c.what << " i=" << i;
      if (dry) {
        EXPECT_EQ(zpc(i, 3), zb(i, 3) + 0.01 * H) << c.what << " i=" << i;
        EXPECT_EQ(Uflx_up(i, 3, 1), 0.0) << c.what << " i=" << i;
      } else {
        EXPECT_GE(zpc(i, 3), 1.0) << c.what << " i=" << i;
      }
    }
    if (c.kt > 0) {
      EXPECT_NEAR(pool_water(), before, 1e-12 * before) << c.what;
      // The inflow cell's metre of water went to its neighbours across the
      // inflow section.
      if (c.inflow_cells_dry > 0) {
        EXPECT_GT(zpc(1, 2), side + 0.3) << c.what;
      }
    }
  }
  // A dry inflow cell behind a column that stays dry (its bed just under the
  // water around it) does not take water from its deep neighbours: it would
  // be closed again at once.
  pool(1.0);
  r_wet_n = 0.5;
  L_dry(1, 3) = 1;
  zpc(1, 3) = zb(1, 3) + 0.01 * H;
  L_dry(2, 3) = 1;
  zb(2, 3) = 1.0 - 0.05 * H;
  zpc(2, 3) = zb(2, 3) + 0.01 * H;
  wet_and_dry(1);
  EXPECT_EQ(L_dry(2, 3), 1);
  EXPECT_EQ(L_dry(1, 3), 1);
  EXPECT_EQ(zpc(1, 3), zb(1, 3) + 0.01 * H);
  for (int j : {2, 4}) EXPECT_EQ(zpc(1, j), 1.0) << "j=" << j;
}

// A passage under a deck given by layer counts (its top layer closed, the
// layers below open) dries and stays wet by its level, the top of its open
// cells, as any column does by its surface: over a bank the water has left,
// a passage left open was a film-deep column of the flow, which at the start
// took a wall-law k of 1e4 m2/s2 and blew up. A column closed at the top by
// an obstacle keeps its state whatever its depth.
TEST(WetDryWater, PassageUnderALayerDeckDriesByItsLevel) {
  struct Case {
    const char* what;
    std::int64_t kt;      // 0: the start-up call
    double depth;         // level of column (3, 3) over its bed
    bool obstacle;        // closed at the top by an obstacle, not the deck
    bool dry_at_end;
  };
  const double H = 0.01;
  const Case cases[] = {
      {"a film-deep passage dries in a step, its water to the neighbours", 1, 0.5 * H, false, true},
      {"a film-deep passage is dry from the start", 0, 0.5 * H, false, true},
      {"a passage between the thresholds stays wet", 1, 1.2 * H, false, false},
      {"a deep passage stays wet", 1, 1.0, false, false},
      {"a column under an obstacle keeps its state", 1, 0.5 * H, true, false},
  };
  for (const Case& c : cases) {
    pool(c.depth);
    r_wet_n = 0.5;
    for (int k = 1; k <= nl; ++k) LCB(3, 3, k) = k == nl ? 1 : 0;
    (c.obstacle ? L_ob : icb_fx)(3, 3, nl) = 1;
    const double before = pool_water();
    wet_and_dry(c.kt);
    EXPECT_EQ(L_dry(3, 3), c.dry_at_end ? 1 : 0) << c.what;
    if (c.kt > 0) {
      EXPECT_NEAR(pool_water(), before, 1e-12 * before) << c.what;
    }
    if (c.dry_at_end) {
      EXPECT_EQ(zpc(3, 3), zb(3, 3) + 0.01 * H) << c.what;
      EXPECT_EQ(Uflx_up(3, 3, 1), 0.0) << c.what;
    } else {
      EXPECT_EQ(zpc(3, 3), c.depth) << c.what;
    }
  }
}

}  // namespace
}  // namespace fluvia
