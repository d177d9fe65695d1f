// Initial hydraulics of the channel (slopes, discharge and downstream level
// of the start, bed nodes, dry columns, cell-centre bed, row statistics) and
// the mean depth of the wet columns.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "common/restore.hpp"
#include "grid/setup/initial_hydraulics.hpp"
#include "grid_setup/initial_fixture.hpp"
#include "inflow/hydrograph.hpp"

namespace fluvia {
namespace {

using test::StraightChannel;

// The straight channel with its Elevation attribute equal to the bed, and
// the conditions of a constant discharge with a given downstream level.
struct Case : StraightChannel {
  Case(int nx_, int ny_, double S0_) : StraightChannel(nx_, ny_, 3, 10.0, 2.0, S0_, 1.0) {
    z8.allocate("z8", box2(1, nx, 1, ny));
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) z8(i, j) = bed(i);
    RMAN.fill(0.03);
    i_SSini = 2;
    SS_ini = S0_;
    i_HYDRO = 0;
    i_WL_fixedQ = 2;
    i_WL_variQ = 0;
    Q_const = 5.0;
    WL_const = bed(nx) + 1.0;
    i_WAD = 0;
    H_min = 0.01;
    i_GEOCORR = 0;
    qht_allocate(1);
    Q_qht(0) = Q_qht(1) = Q_const;
  }
  // Distance from node row i to the downstream end.
  double d(int i) const { return dx * (nx - i); }
};

std::string run_avgeo() {
  testing::internal::CaptureStdout();
  avgeo();
  return testing::internal::GetCapturedStdout();
}

TEST(InitialHydraulics, GivenSlopeAndLevelLayTheSurfaceAlongTheBed) {
  Case c(11, 4, 0.002);
  const std::string out = run_avgeo();
  for (double s : {SLOPE, slope_in, slope_out, SI_ini, SI_now}) EXPECT_EQ(s, 0.002);
  EXPECT_EQ(Q_hyd, 5.0);
  EXPECT_EQ(WL_hyd, WL_const);
  EXPECT_DOUBLE_EQ(SDIST(nx), 10.0 * ni);
  EXPECT_EQ(SDIST(0), 0.0);
  EXPECT_EQ(SDIST(nx + 1), 0.0);
  // A surface parallel to the bed, 1 m above it: the bed nodes stay, no
  // column is dry, the cell-centre bed is the mean of the corners.
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) {
      EXPECT_NEAR(ZP(i, j, 1), c.bed(i), 1e-12);
      EXPECT_EQ(zb0_g(i, j), ZP(i, j, 1));
    }
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) {
      EXPECT_EQ(L_dry(i, j), 0);
      EXPECT_NEAR(zb(i, j), 0.5 * (c.bed(i) + c.bed(i + 1)), 1e-12);
      EXPECT_EQ(zb0(i, j), zb(i, j));
    }
  for (int i = 1; i <= ni; ++i) EXPECT_NEAR(Emin(i), zb(i, 1), 1e-12);
  EXPECT_EQ(out.find("HL<emin"), std::string::npos);
}

TEST(InitialHydraulics, BedNodesAgainstTheProvisionalLevel) {
  Case c(6, 4, 0.001);
  // Level of node row i: WL_const + S d(i). Nodes of row 3 at various depths.
  const double wl3 = WL_const + 0.001 * c.d(3);
  struct Node {
    int j;
    double z8, expected;
  };
  const Node nodes[] = {
      {1, wl3 - 0.3 * H_min, wl3},            // shallower than H_min/2: raised to the level
      {2, wl3 - 0.7 * H_min, wl3 - H_min},    // shallower than H_min: lowered to H_min deep
      {3, wl3 - 2.0 * H_min, wl3 - 2.0 * H_min},  // deep enough: kept
      {4, wl3 + 0.5, wl3},                    // above the water: cut down to it
  };
  for (const Node& n : nodes) z8(3, n.j) = n.z8;
  run_avgeo();
  for (const Node& n : nodes) EXPECT_NEAR(ZP(3, n.j, 1), n.expected, 1e-12) << n.j;
  // Columns with a corner less than H_min deep are dry.
  EXPECT_EQ(L_dry(2, 1), 1);
  EXPECT_EQ(L_dry(3, 3), 1);
  EXPECT_EQ(L_dry(1, 1), 0);
  EXPECT_EQ(LCB(2, 1, 1), 1);  // the cell flag follows
}

// Wetting and drying (1) and the near-dry balancing (100) keep the bed as
// it is; the balancing, which has no wet/dry step of its own, closes the
// columns standing out of the water at the start, as the plain dry cells do.
TEST(InitialHydraulics, WettingOptionsKeepTheBed) {
  for (const int wad : {1, 100}) {
    SCOPED_TRACE(wad);
    Case c(6, 4, 0.001);
    i_WAD = wad;
    z8(3, 2) = WL_const + 5.0;
    run_avgeo();
    EXPECT_EQ(ZP(3, 2, 1), WL_const + 5.0);
    const int dry = wad == 100 ? 1 : 0;
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        const bool beside = (i == 2 || i == 3) && (j == 1 || j == 2);
        EXPECT_EQ(L_dry(i, j), beside ? dry : 0) << i << "," << j;
        if (beside && wad == 100) {
          EXPECT_EQ(LCB(i, j, 1), 1) << i << "," << j;
        }
      }
    L_dry.fill(0);
    i_WAD = 0;
  }
}

TEST(InitialHydraulics, SlopeOptions) {
  const test::Restore keep(i_CLOSED, i_REP);
  struct SlopeCase {
    const char* what;
    std::int32_t closed, ssini, rep;
    double ss, expected;
  };
  const double S = 0.004;
  const SlopeCase cases[] = {
      {"given slope", 0, 2, 0, 0.0007, 0.0007},
      {"given slope 0 is floored", 0, 2, 0, 0.0, 1e-8},
      {"given negative slope is floored", 0, 2, 0, -0.01, 1e-8},
      {"straight-line fit", 0, 1, 0, 0.0, double(float(S))},
      {"parabola fit", 0, 3, 0, 0.0, S},
      {"periodic channel: straight line", 0, 0, 1, 0.0, double(float(S))},
      {"closed channel", 1, 1, 0, 0.0, 0.0},
  };
  for (const SlopeCase& sc : cases) {
    Case c(9, 3, S);
    i_CLOSED = sc.closed;
    i_SSini = sc.ssini;
    i_REP = sc.rep;
    SS_ini = sc.ss;
    c_relax = 0.5;
    run_avgeo();
    for (double s : {SLOPE, slope_in, slope_out, SI_ini, SI_now})
      EXPECT_NEAR(s, sc.expected, 1e-12) << sc.what;
  }
}

TEST(InitialHydraulics, DownstreamLevelOptions) {
  const test::Restore keep(i_CLOSED, i_HYDRO);
  const double S = 0.001;
  struct LevelCase {
    const char* what;
    std::int32_t closed, hydro, fixedQ, variQ;
    double Q, WL;  // expected; WL < 0: the uniform-flow level
  };
  const LevelCase cases[] = {
      {"closed", 1, 0, 0, 0, 5.0, 7.5},
      {"constant, given level", 0, 0, 2, 0, 5.0, 7.5},
      {"constant, uniform level", 0, 0, 0, 0, 5.0, -1.0},
      {"table, uniform level", 0, 1, 0, 0, 8.0, -1.0},
      {"table, tabled level", 0, 1, 0, 1, 8.0, 6.25},
      {"table, given level", 0, 1, 0, 2, 8.0, 7.5},
  };
  for (const LevelCase& lc : cases) {
    Case c(6, 5, S);
    i_CLOSED = lc.closed;
    i_HYDRO = lc.hydro;
    i_WL_fixedQ = lc.fixedQ;
    i_WL_variQ = lc.variQ;
    Q_const = 5.0;
    WL_const = 7.5;
    qht_allocate(1);
    Q_qht(0) = 8.0;
    Q_qht(1) = 11.0;
    WL_qht(0) = 6.25;
    WL_qht(1) = 6.5;
    run_avgeo();
    EXPECT_EQ(Q_hyd, lc.Q) << lc.what;
    if (lc.WL >= 0.0) {
      EXPECT_EQ(WL_hyd, lc.WL) << lc.what;
    } else {
      // Wide rectangular section of width 8 m on the end slope.
      const double h = WL_hyd - c.bed(nx);
      const double Qh = std::sqrt(S) / 0.03 * 8.0 * std::pow(h, 5.0 / 3.0);
      EXPECT_LE(std::abs(Qh - lc.Q), lc.Q / 1000.0) << lc.what;
    }
  }
}

TEST(InitialHydraulics, CellBedRowStatisticsAndWarnings) {
  const test::Restore keep(i_WAD);
  Case c(6, 4, 0.0);
  i_WAD = 1;
  // Cell (3, 1): all corners at 999 or above; cell (3, 2) has two of them.
  z8(3, 1) = z8(4, 1) = z8(3, 2) = z8(4, 2) = 999.0;
  // Row 4 has its bottom layer blocked in cells 1 and 2: its statistics
  // come from cell 3; row 5 is blocked throughout and uses all its cells.
  icb_fx(4, 1, 1) = icb_fx(4, 2, 1) = 1;
  for (int j = 1; j <= nj; ++j) icb_fx(5, j, 1) = 1;
  z8(4, 4) = z8(5, 4) = -0.5;
  z8(5, 1) = z8(6, 1) = -2.0;
  // Node rows 1 and 2 lie above the water: cell rows 1 and 2 are dry.
  for (int j = 1; j <= ny; ++j) z8(1, j) = z8(2, j) = 3.0;
  WL_const = 1.0;
  const std::string out = run_avgeo();

  EXPECT_EQ(zb(3, 1), 999.0);
  EXPECT_EQ(zb(3, 2), 0.0);   // the two corners below 999
  EXPECT_EQ(Emin(3), -0.125);  // cell (3, 3), one corner at -0.5
  EXPECT_EQ(Emin(4), -0.25);  // cell (4, 3) only
  EXPECT_EQ(Emin(5), -1.0);   // over all cells of the row
  EXPECT_EQ(Emax(5), 0.0);
  // Warnings for the rows whose level is not above their lowest open bed;
  // the start-up goes on.
  EXPECT_NE(out.find(" i= 1 HL<emin"), std::string::npos) << out;
  EXPECT_NE(out.find(" i= 2 HL<emin"), std::string::npos) << out;
  EXPECT_EQ(out.find(" i= 3 HL<emin"), std::string::npos) << out;
  EXPECT_NE(out.find("!!!!! increase downstream water level !!!!!!"), std::string::npos);
}

TEST(InitialHydraulics, InflowRowBlockedWhereTheSecondRowIs) {
  const test::Restore keep(i_REP);
  for (std::int32_t rep : {0, 1}) {
    Case c(6, 4, 0.001);
    i_REP = rep;
    icb_fx(2, 2, 1) = 1;
    icb_fx(2, 3, 2) = 1;
    run_avgeo();
    EXPECT_EQ(icb_fx(1, 2, 1), rep == 0 ? 1 : 0);
    EXPECT_EQ(icb_fx(1, 3, 2), rep == 0 ? 1 : 0);
    EXPECT_EQ(icb_fx(1, 1, 1), 0);
    EXPECT_EQ(LCB(1, 2, 1), rep == 0 ? 1 : 0);  // the cell flag includes it
  }
}

TEST(InitialHydraulics, StandardStepProfileForTheSurface) {
  // A mild channel started at its uniform depth: the provisional levels, and
  // so the bed nodes, follow the bed.
  Case c(11, 5, 0.001);
  i_SSini = 3;
  c_relax = 0.7;
  i_WL_fixedQ = 0;
  run_avgeo();
  for (int i = 1; i <= nx; ++i) EXPECT_NEAR(ZP(i, 2, 1), c.bed(i), 1e-9) << i;
  EXPECT_NEAR(slope_in, 0.001, 1e-9);
}

TEST(InitialHydraulicsDeathTest, BadOptionsStop) {
  EXPECT_EXIT(
      {
        Case c(5, 3, 0.001);
        i_SSini = 7;
        std::fflush(stdout);
        dup2(2, 1);
        avgeo();
      },
      testing::ExitedWithCode(1), "i_SSini selection error in avgeo!!!!!");
  EXPECT_EXIT(
      {
        Case c(5, 3, 0.001);
        i_HYDRO = 1;
        i_WL_variQ = 3;
        std::fflush(stdout);
        dup2(2, 1);
        avgeo();
      },
      testing::ExitedWithCode(1), "i_HYDRO, i_WL_fixedQ, i_WL_variQ selection error in avgeo");
}

TEST(MeanDepth, OverTheColumnsWithAFluidTopCell) {
  StraightChannel ch(5, 4, 3, 2.0, 1.5, 0.001, 0.8);
  zpc(2, 2) = zb(2, 2) + 2.0;  // a deeper column
  LCB(3, 3, nl) = 1;            // a column whose top cell is closed
  zpc(3, 3) = zb(3, 3) + 50.0;
  CAL_hmean();
  const double n = ni * nj - 1;
  EXPECT_NEAR(H_ave, ((n - 1) * 0.8 + 2.0) / n, 1e-12);

  // A column whose surface lies on its bed is warned about and counted.
  zpc(2, 2) = zb(2, 2);
  testing::internal::CaptureStdout();
  CAL_hmean();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("ZPC is larger than ZP !!!!!"), std::string::npos);
  EXPECT_NEAR(H_ave, (n - 1) * 0.8 / n, 1e-12);

  // No fluid top cell at all: the mean depth is 0.
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) LCB(i, j, nl) = 1;
  testing::internal::CaptureStdout();
  CAL_hmean();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(H_ave, 0.0);
}

}  // namespace
}  // namespace fluvia
