// Dry inlet recovery and the shallow-inlet guard of the surface updates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <string>
#include <vector>

#include "common/restore.hpp"
#include "inflow/dry_inlet.hpp"
#include "inflow/inlet.hpp"
#include "inflow_fixture.hpp"

namespace fluvia {
namespace {

// Channel falling along x and rising across (0.03 m per row): rows 1 and 2
// of the inlet lie deep enough under the re-wetted level to reopen, row 3
// not, rows 4 and 5 lie above it.
constexpr double kHmin = 0.05;

test::InflowChannel bank_channel() {
  test::InflowChannel c;
  c.bed = [](double x, double y) { return -0.01 * x + 0.02 * y; };
  c.surf = [](double x, double) { return 0.6 - 0.01 * x; };
  return c;
}

// Inflow row (cells i = -2..1) dried out: closed, dry, surface just above the
// bed, no velocity.
void make_dry_inlet() {
  test::make_channel(8, 6, 4, bank_channel());
  H_min = kHmin;
  i_UFRI = 2;
  for (int j = -1; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) ks(i, j) = 0.01;
  for (int j = -3; j <= ny + 2; ++j)
    for (int i = -2; i <= 1; ++i) {
      for (int k = -2; k <= nl + 2; ++k) LCB(i, j, k) = 1;
      L_dry(i, j) = 1;
    }
  test::sync_flcb();
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= 1; ++i) zpc(i, j) = (j >= -1 ? zb(1, std::max(j, -1)) : 0.0) + 0.001;
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= 1; ++i) {
        U_up(i, j, k) = 0.0;
        Uflx_up(i, j, k) = 0.0;
      }
  // The wet channel downstream flows.
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 2; i <= nx; ++i) U_up(i, j, k) = 0.3;
  // Cross and vertical fluxes and grid velocity left from the last step.
  Vflx_vp.fill(0.3);
  Wflx_wp.fill(0.2);
  Wgvel_g.fill(0.1);
  Emin(1) = zb(1, 1);
  Q_hyd = 1.25;
}

TEST(DryInlet, ReopensTheInletAndCarriesTheDischarge) {
  make_dry_inlet();
  L_ob(1, 1, 4) = 1;  // an obstacle in the top layer of row 1 stays closed
  icb_fx(1, 1, 4) = 1;
  const double wl_upst = Emin(1) + 2.1 * kHmin;
  const std::string out = test::captured([] { dry_inlet(); });

  for (int j = 1; j <= nj; ++j) {
    SCOPED_TRACE(j);
    const double level = std::max(wl_upst, zb(1, j) + 0.01 * kHmin);
    for (int i = -1; i <= 1; ++i) EXPECT_EQ(zpc(i, j), level);
    const bool reopened = level - zb(1, j) > kHmin;
    EXPECT_EQ(reopened, j <= 2);
    for (int i = -1; i <= 1; ++i) {
      EXPECT_EQ(L_dry(i, j), reopened ? 0 : 1);
      for (int k = 1; k <= nl; ++k) {
        const int want = (!reopened || (j == 1 && k == 4)) ? 1 : 0;
        EXPECT_EQ(LCB(i, j, k), want) << i << " " << k;
        EXPECT_EQ(FLCB(i, j, k), 1.0 - want);
      }
    }
  }

  // The reopened faces carry the step's discharge, with the log-law shape.
  EXPECT_NEAR(Q_sec(1), Q_hyd, 1e-12 * Q_hyd);
  EXPECT_GT(U_up(1, 1, 3), U_up(1, 1, 1));
  for (int j = 1; j <= nj; ++j)
    for (int k = 1; k <= nl; ++k) {
      EXPECT_EQ(Uflx_up(0, j, k), Uflx_up(1, j, k));
      EXPECT_EQ(U_up(-1, j, k), U_up(1, j, k));
    }
  for (int j = -1; j <= ny + 1; ++j)
    for (int k = 0; k <= nl + 2; ++k) {
      EXPECT_EQ(Vflx_vp(1, j, k), 0.0);
      EXPECT_EQ(Wflx_wp(1, j, k), 0.0);
      EXPECT_EQ(Vflx_vp(2, j, k), 0.3);
      for (int i = -1; i <= 2; ++i) EXPECT_EQ(Wgvel_g(i, j, k), 0.0);
      EXPECT_EQ(Wgvel_g(3, j, k), 0.1);
    }
  // Inflow turbulence recomputed on the reopened cells.
  EXPECT_GT(k_c(1, 1, 1), 0.0);
  EXPECT_EQ(rgdk_c(1, 1, 1), k_c(1, 1, 1) * rgd_c(1, 1, 1));

  EXPECT_EQ(out.rfind(" entered in dry_inlet !!!!\n wl_upst ", 0), 0u) << out;
  auto count = [&](const std::string& s) {
    int n = 0;
    for (std::size_t p = out.find(s); p != std::string::npos; p = out.find(s, p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("\n lcb_inlet "), nj);
  EXPECT_EQ(count("\n u_in "), nj);
  EXPECT_EQ(count("\n lcb_inlet2 "), nj);
  EXPECT_NE(out.find("\n lcb_inlet 0 1 "), std::string::npos) << out;
  EXPECT_NE(out.find("\n lcb_inlet2 1 5 "), std::string::npos) << out;
}

TEST(DryInlet, InletNodeColumnsAreRelaidUnderTheNewSurface) {
  make_dry_inlet();
  const double zpc_21 = zpc(2, 1);
  test::captured([] { dry_inlet(); });
  // Node (1, 1): the bank without side wall uses row 1 twice; only the
  // reopened inlet cells (0, 1), (1, 1) are fluid.
  EXPECT_NEAR(ZP(1, 1, nz), zpc(1, 1), 1e-15);
  // Node (2, 1): inlet cell (1, 1) and the wet cell (2, 1).
  EXPECT_NEAR(ZP(2, 1, nz), 0.5 * (zpc(1, 1) + zpc_21), 1e-15);
  // Node (1, 5): all four top cells closed, no wetting and drying: kept.
  // Every re-laid column spans bed node to surface node in equal layers.
  for (int J = 1; J <= ny; ++J)
    for (int I = 1; I <= 2; ++I) {
      EXPECT_EQ(zs_g(I, J), ZP(I, J, nz));
      for (int k = 1; k <= nz; ++k)
        EXPECT_NEAR(ZP(I, J, k), zb_g(I, J) + (k - 1) / 4.0 * (zs_g(I, J) - zb_g(I, J)), 1e-14) << I << J << k;
    }
  // Ghost node columns by linear extrapolation (i_BC_z = 1).
  for (int J = 1; J <= ny; ++J)
    for (int k = 1; k <= nz; ++k) {
      EXPECT_NEAR(ZP(0, J, k), 2.0 * ZP(1, J, k) - ZP(2, J, k), 1e-14);
      EXPECT_NEAR(ZP(-1, J, k), 2.0 * ZP(0, J, k) - ZP(1, J, k), 1e-14);
    }
}

TEST(DryInlet, GhostNodeColumnsRiseAlongTheInletSlope) {
  make_dry_inlet();
  i_BC_z = 0;
  slope_in = 0.01;
  std::vector<double> step0, step1;
  for (int J = 1; J <= ny; ++J) {
    step0.push_back(std::sqrt(g11_vp(0, J, nl)));
    step1.push_back(std::sqrt(g11_vp(-1, J, nl)));
  }
  test::captured([] { dry_inlet(); });
  for (int J = 1; J <= ny; ++J) {
    EXPECT_NEAR(ZP(0, J, nz), ZP(1, J, nz) + slope_in * step0[J - 1], 1e-14);
    EXPECT_NEAR(ZP(-1, J, nz), ZP(0, J, nz) + slope_in * step1[J - 1], 1e-14);
  }
}

TEST(DryInlet, AnOpenBottomCellLeavesEverythingAlone) {
  make_dry_inlet();
  LCB(1, 4, 1) = 0;
  const std::vector<double> zp(ZP.data(), ZP.data() + ZP.size());
  const std::vector<double> zs(zpc.data(), zpc.data() + zpc.size());
  const std::vector<double> u(Uflx_up.data(), Uflx_up.data() + Uflx_up.size());
  EXPECT_EQ(test::captured([] { dry_inlet(); }), "");
  EXPECT_TRUE(std::equal(zp.begin(), zp.end(), ZP.data()));
  EXPECT_TRUE(std::equal(zs.begin(), zs.end(), zpc.data()));
  EXPECT_TRUE(std::equal(u.begin(), u.end(), Uflx_up.data()));
  EXPECT_EQ(L_dry(1, 1), 1);
}

TEST(DryInlet, NoUsableProfileLeavesTheInletWithoutFlow) {
  make_dry_inlet();
  // Obstacles in every inlet cell: nothing can reopen.
  for (int j = 1; j <= nj; ++j)
    for (int k = 1; k <= nl; ++k) icb_fx(1, j, k) = 1;
  Uflx_up(1, 3, 2) = 0.4;
  test::captured([] { dry_inlet(); });
  for (int j = 1; j <= nj; ++j)
    for (int k = 1; k <= nl; ++k) {
      EXPECT_EQ(U_up(1, j, k), 0.0);
      EXPECT_EQ(Uflx_up(1, j, k), 0.0);
    }
}

TEST(DryInlet, UnknownWidthOptionIsReportedForBothFillsAndTheCallGoesOn) {
  ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);  // the pauses must not wait
  make_dry_inlet();
  j_REP = 2;
  // (The metric's own ghost fills report the option too.)
  const std::string out = test::captured([] { dry_inlet(); });
  const auto a = out.find(" j_REP value error in ZP_ZPC_surf !!!!!\n");
  const auto b = out.find(" j_REP value error in GRID_MOVE_inlet !!!!!\n");
  ASSERT_NE(a, std::string::npos) << out;
  ASSERT_NE(b, std::string::npos) << out;
  EXPECT_LT(a, b);
  EXPECT_EQ(out.find(" j_REP value error in ZP_ZPC_surf", a + 1), std::string::npos);
  EXPECT_EQ(out.find(" j_REP value error in GRID_MOVE_inlet", b + 1), std::string::npos);
  EXPECT_NE(out.find(" lcb_inlet2 "), std::string::npos);
  EXPECT_NEAR(Q_sec(1), Q_hyd, 1e-12 * Q_hyd);
}

TEST(DryInletDeathTest, NaNInletVelocityStopsAfterClosingTheFile) {
  EXPECT_EXIT(
      {
        make_dry_inlet();
        ks(1, 2) = 0.0;  // infinite log-law profile in a reopened row
        set_close_hook(test::close_marker);
        test::stdout_to_stderr();
        dry_inlet();
      },
      testing::ExitedWithCode(1), " inlet_u nan 2 2 1 NaN (.|\n)* project file closed");
}

struct GuardCase {
  const char* what;
  std::vector<double> depth;  // rows 1..5 of the inflow row, in units of H_min
  std::vector<int> state;     // 0 open and wet, 1 closed top cell, 2 dry column (i_WAD = 1)
  int raised;                 // row expected to be raised, 0 none
  double lifted;              // its depth afterwards, in units of H_min
};

// The shallowest open, wet cell of the inflow row is lifted to 2.1 H_min
// with water the other open, wet cells give from what they hold above
// 2.1 H_min: the water of the row stays the same, a giver never falls below
// 2.1 H_min, and closed or dry cells neither lift nor give.
TEST(WetInletMin, LiftsTheShallowestWetRowWithWaterOfTheRow) {
  const test::Restore keep(i_WAD);
  const GuardCase cases[] = {
      {"one shallow row", {5.0, 0.3, 1.0, 4.0, 3.0}, {0, 0, 0, 0, 0}, 2, 2.1},
      {"a tie: the first row wins", {5.0, 1.0, 0.5, 0.5, 3.0}, {0, 0, 0, 0, 0}, 3, 2.1},
      {"exactly 2.1 H_min is deep enough", {2.1, 3.0, 2.1, 4.0, 5.0}, {0, 0, 0, 0, 0}, 0, 0.0},
      {"negative depth", {5.0, 5.0, 5.0, 5.0, -1.0}, {0, 0, 0, 0, 0}, 5, 2.1},
      {"a closed cell is no candidate", {5.0, 0.2, 1.0, 4.0, 3.0}, {0, 1, 0, 0, 0}, 3, 2.1},
      {"a dry bank column is no candidate", {0.01, 5.0, 1.0, 4.0, 0.01}, {2, 0, 0, 0, 2}, 3, 2.1},
      // Above the guard depth rows 2-4 hold 0.2 x 2 + 0.2 x 3 + 0.05 x 4 =
      // 1.2 H_min times a unit area (areas 1..5), less than row 1 lacks: it
      // takes all of it, 0.5 + 1.2.
      {"too little water in the row", {0.5, 2.3, 2.3, 2.15, 2.1}, {0, 0, 0, 0, 0}, 1, 1.7},
      {"no water above the guard depth", {0.5, 2.1, 1.0, 2.0, 2.1}, {0, 0, 0, 0, 0}, 0, 0.0},
  };
  for (const GuardCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::make_channel(6, 6, 2);
    H_min = 0.01;
    i_WAD = 1;
    double w0 = 0.0;
    for (int j = 1; j <= nj; ++j) {
      zb(1, j) = 0.1 * j;  // a cross slope: depths count from each cell's bed
      area2d(1, j) = double(j);
      LCB(1, j, nl) = c.state[j - 1] == 1 ? 1 : 0;
      L_dry(1, j) = c.state[j - 1] == 2 ? 1 : 0;
      for (int i = -1; i <= 1; ++i) zpc(i, j) = zb(1, j) + c.depth[j - 1] * H_min;
      if (c.state[j - 1] != 1) w0 += area2d(1, j) * (zpc(1, j) - zb(1, j));
    }
    const double next_row = zpc(2, 3);
    wet_inlet_min();
    EXPECT_EQ(zpc(2, 3), next_row);
    double w = 0.0;
    for (int j = 1; j <= nj; ++j) {
      const double d = (zpc(1, j) - zb(1, j)) / H_min;
      if (c.state[j - 1] != 1) w += area2d(1, j) * (zpc(1, j) - zb(1, j));
      for (int i = -1; i <= 0; ++i) EXPECT_EQ(zpc(i, j), zpc(1, j)) << i << " " << j;
      if (j == c.raised) {
        EXPECT_NEAR(d, c.lifted, 1e-9) << j;
      } else if (c.raised == 0 || c.state[j - 1] != 0) {
        EXPECT_NEAR(zpc(1, j), zb(1, j) + c.depth[j - 1] * H_min, 1e-15) << j;
      } else {
        // A giver keeps at least the guard depth and gives only what it held above it.
        EXPECT_GE(d, std::min(c.depth[j - 1], 2.1) - 1e-9) << j;
        EXPECT_LE(d, c.depth[j - 1] + 1e-9) << j;
      }
    }
    EXPECT_NEAR(w, w0, 1e-12) << "water of the row";
  }
}

}  // namespace
}  // namespace fluvia
