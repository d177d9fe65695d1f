// Periodic-channel control: slope correction formula and bounds, level step,
// column re-stretching and flux rescaling.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "fields/mean_depth.hpp"
#include "inflow/periodic_control.hpp"
#include "inflow_fixture.hpp"

namespace fluvia {
namespace {

TEST(PeriodicSlope, CorrectionByTheSquaredDischargeRatio) {
  struct Case {
    const char* what;
    double si_now, qud, want;
  };
  const Case cases[] = {
      {"on target", 0.003, 2.0, 0.003},
      {"half the target: four times the slope", 0.003, 1.0, 0.012},
      {"no discharge: the upper bound", 0.003, 0.0, 0.1},
      {"above the upper bound", 0.03, 0.5, 0.1},
      {"below the lower bound", 1e-7, 20.0, 1e-8},
      {"out of bounds on target: the bound applies", 0.5, 2.0, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Q_hyd = 2.0;
    SI_ini = 0.002;
    SI_now = c.si_now;
    delta_SI = 0.0;
    SLOPE = slope_in = slope_out = 0.5;
    test::captured([&] { gh_PBC_slope(c.qud); });
    EXPECT_NEAR(SI_now, c.want, 1e-15);
    EXPECT_EQ(delta_SI, SI_now - SI_ini);
    EXPECT_EQ(SLOPE, SI_ini);
    EXPECT_EQ(slope_in, SI_ini);
    EXPECT_EQ(slope_out, SI_ini);
  }
}

TEST(PeriodicSlope, LinesShowThePreviousCorrection) {
  Q_hyd = 2.0;
  SI_ini = 0.002;
  SI_now = 0.002;
  delta_SI = 0.0;
  const std::string first = test::captured([] { gh_PBC_slope(1.0); });
  EXPECT_EQ(first, " Q_hyd QUD 2 1\n SI_ini, SI_now, delta_SI 0.002 0.008 0\n");
  const std::string second = test::captured([] { gh_PBC_slope(4.0); });
  EXPECT_EQ(second, " Q_hyd QUD 2 4\n SI_ini, SI_now, delta_SI 0.002 0.002 0.006\n");
}

TEST(PeriodicSlope, UndefinedRatioKeepsTheSlope) {
  Q_hyd = 0.0;
  SI_now = 0.004;
  test::captured([] { gh_PBC_slope(0.0); });
  EXPECT_EQ(SI_now, 0.004);
}

// Plane periodic channel, bed 0, surface 1 m: every column 1 m high; fluxes 1.
void make_level_channel() {
  test::make_channel({.nx = 7, .ny = 5, .nl = 4, .depth = 1.0, .periodic = true});
  KT = 1;
  Uflx_up.fill(1.0);
  H_ave = 1.0;
  Q_hyd = 2.0;
}

TEST(PeriodicLevel, RaisesTheSurfaceAndStretchesColumnsAndFluxes) {
  struct Case {
    const char* what;
    double qud, dH;
  };
  const Case cases[] = {
      {"on target: nothing moves", 2.0, 0.0},
      {"half the target", 1.0, 0.055},
      {"no discharge", 0.0, 0.11},
      {"twice the target: the level falls", 4.0, -0.11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_level_channel();
    gh_PBC_level(c.qud);
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        // The set-up gives the cell-centre surface to the cell rows and to
        // the first ghost row on each side (up to column nx).
        if ((j >= 1 && j <= nj) || ((j == 0 || j == ny) && i <= nx)) {
          EXPECT_NEAR(zpc(i, j), 1.0 + c.dH, 1e-15);
        }
        EXPECT_NEAR(zs_g(i, j), 1.0 + c.dH, 1e-15);
        EXPECT_NEAR(ZP(i, j, nz), 1.0 + c.dH, 1e-15);
        EXPECT_NEAR(ZP(i, j, 3), 0.5 * (1.0 + c.dH), 1e-15);
        EXPECT_EQ(ZP(i, j, 1), 0.0);
      }
    // Every open face column in layers 1..nl+1 by 1 + dH / 1 m.
    for (int j = 1; j <= nj; ++j)
      for (int k = 0; k <= nl + 2; ++k) {
        const double want = (k >= 1 && k <= nl + 1) ? 1.0 + c.dH : 1.0;
        EXPECT_NEAR(Uflx_up(3, j, k), want, 1e-15) << k;
      }
  }
}

TEST(PeriodicLevel, SplitColumnsTakeTheSmallerRatioWhenRising) {
  for (const double qud : {1.0, 3.0}) {  // rising, falling level
    SCOPED_TRACE(qud);
    make_level_channel();
    // Node column (3, 2) held at its split node 3 (kst = 2): 0.5 m to stretch.
    kst(3, 2) = 2;
    sigA_g(3, 2, 4) = 0.5;  // relative heights between split node and surface
    sigA_g(3, 2, 5) = 1.0;
    const double dH = 0.11 * (1.0 - qud / 2.0);
    const double r_split = 1.0 + dH / 0.5, r_plain = 1.0 + dH;
    // Face column (3, 1) lies between node columns (3, 1) and (3, 2).
    gh_PBC_level(qud);
    EXPECT_EQ(ZP(3, 2, 3), 0.5);  // the split node keeps its elevation
    EXPECT_NEAR(ZP(3, 2, 4), 0.5 + 0.5 * (0.5 + dH), 1e-15);
    const double low = (dH >= 0.0) ? std::min(r_split, r_plain) : std::max(r_split, r_plain);
    for (int k = 1; k <= 2; ++k) EXPECT_NEAR(Uflx_up(3, 1, k), low, 1e-15) << k;
    for (int k = 3; k <= nl + 1; ++k) EXPECT_NEAR(Uflx_up(3, 1, k), 0.5 * (r_split + r_plain), 1e-15) << k;
    EXPECT_EQ(Uflx_up(3, 1, 0), 1.0);
    EXPECT_EQ(Uflx_up(3, 1, nl + 2), 1.0);
  }
}

TEST(PeriodicLevel, ColumnWithItsTopOnTheSplitNodeHasRatioOne) {
  for (const double qud : {1.0, 2.0, 3.0}) {  // rising, on target, falling
    SCOPED_TRACE(qud);
    make_level_channel();
    // Node column (3, 2) without depth: every node on the bed.
    for (int k = 1; k <= nz; ++k) ZP(3, 2, k) = 0.0;
    const double dH = 0.11 * (1.0 - qud / 2.0);
    gh_PBC_level(qud);
    // Face column (3, 1) between node columns (3, 1) and (3, 2): the mean of
    // the plain ratio and 1.
    for (int k = 1; k <= nl + 1; ++k) {
      EXPECT_TRUE(std::isfinite(Uflx_up(3, 1, k))) << k;
      EXPECT_NEAR(Uflx_up(3, 1, k), 0.5 * (1.0 + (1.0 + dH)), 1e-15) << k;
    }
  }
}

TEST(PeriodicLevel, ClosedTopFacesKeepTheirFluxes) {
  make_level_channel();
  LCB(3, 2, nl) = 1;  // closes the top u-faces 3 and 4 of row 2
  gh_PBC_level(1.0);
  for (int k = 1; k <= nl + 1; ++k) {
    EXPECT_EQ(Uflx_up(3, 2, k), 1.0);
    EXPECT_EQ(Uflx_up(4, 2, k), 1.0);
    EXPECT_NE(Uflx_up(5, 2, k), 1.0);
  }
}

TEST(PeriodicLevel, NoTargetDischargeNoStep) {
  make_level_channel();
  Q_hyd = 0.0;
  gh_PBC_level(1.0);
  EXPECT_EQ(zpc(2, 2), 1.0);
  EXPECT_EQ(Uflx_up(2, 2, 2), 1.0);
}

}  // namespace
}  // namespace fluvia
