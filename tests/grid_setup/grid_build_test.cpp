// The whole three-dimensional grid set-up on a straight sloped channel, and
// the node coordinates' ghost nodes on open, walled and periodic grids.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "grid/setup/gridini_kova.hpp"
#include "grid/setup/std_step.hpp"
#include "small_grid.hpp"

namespace fluvia {
namespace {

// Straight rectangular channel, nx by ny nodes spaced dx along and dy
// across, bed falling by S per metre from 10 m; uniform Manning n.
constexpr double kDx = 10.0, kDy = 2.0, kS = 0.001, kN = 0.03, kQ = 4.0;

void sloped_channel(int irep, int bcz) {
  test::make_grid(21, 5, 4);
  test::rectangular_nodes(kDx, kDy);
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) z8(i, j) = 10.0 - kS * x8(i, j);
  RMAN.fill(kN);
  i_REP = irep;
  i_BC_z = bcz;
  j_SBCr = j_SBCl = j_SBC = 1;
  i_SSini = 1;
  i_HYDRO = 0;
  i_WL_fixedQ = 0;
  Q_const = kQ;
  H_min = 0.01;
  c_relax = 0.5;
  const double L = kDx * (nx - 1);
  Lx_pbc = L;
  dz_x_pbc = kS * L;
}

// Uniform depth of a wide channel of width B by Manning's formula:
// Q = B sqrt(S) / n h^(5/3).
double uniform_depth() {
  const double B = kDy * (ny - 1);
  return std::pow(kQ * kN / (B * std::sqrt(kS)), 0.6);
}

class SlopedChannel : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(SlopedChannel, SurfaceParallelToTheBedWithEqualLayers) {
  const auto [irep, bcz] = GetParam();
  sloped_channel(irep, bcz);
  testing::internal::CaptureStdout();
  GRIDINI_kova();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" i_HYDRO    = 0\n i_WL_fixedQ= 0\n i_WL_variQ = 0\n"), std::string::npos) << out;

  const double h0 = uniform_depth();
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      const bool corner = (j < 1 || j > ny) && (i < 1 || i > nx);
      if (corner && irep == 0) continue;  // no rule fills these bed corners
      const double h = ZP(i, j, nz) - ZP(i, j, 1);
      ASSERT_NEAR(h, h0, 1e-3 * h0) << i << "," << j;
      for (int k = 0; k <= nl + 1; ++k)
        ASSERT_NEAR(ZP(i, j, k + 1) - ZP(i, j, k), h / nl, 1e-12) << i << "," << j << "," << k;
    }
  // Interior bed unchanged; the surface falls with it (the fitted slope
  // passes through single precision: 1e-7 relative).
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) {
      EXPECT_EQ(ZP(i, j, 1), z8(i, j));
      const double drop = kS * (x8(i, j) - x8(1, 1));
      EXPECT_NEAR(ZP(1, 1, nz) - ZP(i, j, nz), drop, 1e-7 * drop + 1e-12);
    }
  // Ghost columns along the channel: flat ends (metric still zero) with
  // i_BC_z = 0, the straight continuation of the slope otherwise, periodic
  // images one drop apart.
  for (int j = 1; j <= ny; ++j)
    for (int k : {1, nz}) {
      if (irep == 1) {
        EXPECT_NEAR(ZP(0, j, k), ZP(nx - 1, j, k) + dz_x_pbc, 1e-12);
        EXPECT_NEAR(ZP(nx, j, k), ZP(1, j, k) - dz_x_pbc, 1e-12);
      } else if (bcz == 0) {
        EXPECT_EQ(ZP(0, j, k), ZP(1, j, k));
        EXPECT_EQ(ZP(-1, j, k), ZP(1, j, k));
        EXPECT_EQ(ZP(nx + 1, j, k), ZP(nx, j, k));
      } else {
        EXPECT_NEAR(ZP(0, j, k), ZP(1, j, k) + kS * kDx, 1e-9);
        EXPECT_NEAR(ZP(-1, j, k), ZP(1, j, k) + 2 * kS * kDx, 1e-9);
        EXPECT_NEAR(ZP(nx + 1, j, k), ZP(nx, j, k) - kS * kDx, 1e-9);
      }
    }
  // Side walls mirror the rows inside them.
  for (int i = 1; i <= nx; ++i)
    for (int k = 0; k <= nl + 2; ++k) {
      EXPECT_EQ(ZP(i, 0, k), ZP(i, 2, k));
      EXPECT_EQ(ZP(i, -2, k), ZP(i, 4, k));
      EXPECT_EQ(ZP(i, ny + 1, k), ZP(i, ny - 1, k));
      EXPECT_DOUBLE_EQ(YP(i, 0, k), -kDy);
      EXPECT_DOUBLE_EQ(YP(i, ny + 1, k), kDy * ny);
    }
  // Starting-grid copies and planes.
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) ASSERT_EQ(ZP1(i, j, k), ZP(i, j, k));
  EXPECT_EQ(zs_g(3, 2), ZP(3, 2, nz));
  EXPECT_EQ(zb_g(3, 2), ZP(3, 2, 1));
  // No obstacles: plain columns with equal relative heights.
  for (int k = 1; k <= nz; ++k) EXPECT_DOUBLE_EQ(sigA_g(5, 3, k), (k - 1) / double(nl));
  EXPECT_EQ(kst(5, 3), 0);
  EXPECT_EQ(open_fx(5, 3, 2), 1.0);
  EXPECT_EQ(open_fx(5, 3, 0), 0.0);
}

INSTANTIATE_TEST_SUITE_P(EndsAndExtrapolation, SlopedChannel,
                         ::testing::Values(std::make_tuple(0, 0), std::make_tuple(0, 1),
                                           std::make_tuple(1, 0)));

// The standard-step surface: smoothed by three filter passes on the first
// placement; laid again, unsmoothed, after a bed correction.
TEST(SlopedChannelProfile, SmoothedFirstPlacementAndTheSecondAfterCorrection) {
  for (int geocorr : {0, 2}) {
    sloped_channel(0, 0);
    i_SSini = 3;
    i_GEOCORR = geocorr;
    SL_LIMIT = 100.0;  // nothing to correct on this bed
    RT_LIMIT = 100.0;

    testing::internal::CaptureStdout();
    GRIDINI_kova();
    const std::string out = testing::internal::GetCapturedStdout();
    // Once inside the initial hydraulics, once for the surface, once more
    // after the correction.
    EXPECT_EQ(test::count_lines(out, "wl sub"), (geocorr > 0 ? 3 : 2) * nx);

    // The profile on the same bed, and its three smoothing passes.
    Array1<double> wl("wl", box1(1, nx)), a("a", box1(1, nx)), b("b", box1(1, nx));
    testing::internal::CaptureStdout();
    wl_std_step(kQ, WL_hyd, nx, ny, nz, x8.view(), y8.view(), z8.view(),
                RMAN.window(box2(1, ni, 1, nj)), wl.view(), icb_fx.window(box3(1, ni, 1, nj, 1, nl)),
                c_relax);
    testing::internal::GetCapturedStdout();
    auto pass = [&](const Array1<double>& from, Array1<double>& to) {
      for (int i = 1; i <= nx; ++i)
        to(i) = 0.25 * (2.0 * from(i) + from(std::max(i - 1, 1)) + from(std::min(i + 1, nx)));
    };
    pass(wl, a);
    pass(a, b);
    pass(b, a);
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) {
        const double want = geocorr > 0 ? wl(i) : a(i);
        EXPECT_EQ(ZP(i, j, nz), want) << i << "," << j;
      }
    // A nearly straight profile keeps its interior under the filter (to the
    // iteration's tolerance); the ends move.
    EXPECT_NEAR(a(nx / 2), wl(nx / 2), 1e-6);
    EXPECT_GT(std::abs(a(1) - wl(1)), 1e-4);
  }
}

// ---------------------------------------------------------------------------
// Node coordinates: a grid graded across the channel (rows at y = 0, 1, 3,
// 6, 10) shows the difference between extrapolation beyond a bank without
// wall and reflection through a wall.
// ---------------------------------------------------------------------------

struct CoordCase {
  int irep, jrep, sr, sl;
  double y0, ym1, ym2, yp;  // y of the ghost rows 0, -1, -2 and ny+1
};

const CoordCase kCoordCases[] = {
    {0, 0, 0, 0, -1.0, -2.0, -3.0, 14.0},   // straight extrapolation
    {0, 0, 1, 1, -1.0, -3.0, -6.0, 14.0},   // reflection through the wall node
    {0, 0, 1, 0, -1.0, -3.0, -6.0, 14.0},
    {0, 1, 0, 0, -4.0, -7.0, -9.0, 11.0},   // periodic across, period 10 m
};

class NodeCoords : public ::testing::TestWithParam<CoordCase> {};

TEST_P(NodeCoords, GhostRowsAndColumns) {
  const CoordCase& c = GetParam();
  test::make_grid(6, 5, 2);
  const double yrow[] = {0.0, 1.0, 3.0, 6.0, 10.0};
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) {
      x8(i, j) = 5.0 * (i - 1);
      y8(i, j) = yrow[j - 1];
    }
  i_REP = c.irep;
  j_REP = c.jrep;
  j_SBCr = c.sr;
  j_SBCl = c.sl;
  j_SBC = std::max(c.sr, c.sl);
  Lx_pbc = 25.0;
  Ly_pbc = 10.0;
  gridini_node_coords();
  for (int k = 0; k <= nl + 2; ++k)
    for (int i = -1; i <= nx + 1; ++i) {
      EXPECT_DOUBLE_EQ(YP(i, 0, k), c.y0) << i << "," << k;
      EXPECT_DOUBLE_EQ(YP(i, -1, k), c.ym1) << i << "," << k;
      EXPECT_DOUBLE_EQ(YP(i, -2, k), c.ym2) << i << "," << k;
      if (c.jrep == 0) {
        EXPECT_DOUBLE_EQ(YP(i, ny + 1, k), c.yp) << i << "," << k;
      }
      for (int j = -2; j <= ny + 1; ++j) {
        // Every level and every row carries the x of its column: the
        // spacing continues beyond both ends, or the period repeats.
        EXPECT_DOUBLE_EQ(XP(i, j, k), 5.0 * (i - 1)) << i << "," << j << "," << k;
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Banks, NodeCoords, ::testing::ValuesIn(kCoordCases));

}  // namespace
}  // namespace fluvia

namespace fluvia {
namespace {

// An invalid end or side switch: every step that tests it reports once and
// pauses, the set-up goes on with those ghosts unfilled.
struct BadSwitch {
  int irep, jrep;
  std::vector<std::pair<const char*, int>> lines;  // message, count
};

class GridSetupSwitches : public ::testing::TestWithParam<BadSwitch> {};

TEST_P(GridSetupSwitches, ReportedOncePerStep) {
  const BadSwitch& c = GetParam();
  sloped_channel(0, 0);
  i_REP = c.irep;
  j_REP = c.jrep;
  const auto pauses = pause_count();
  testing::internal::CaptureStdout();
  GRIDINI_kova();
  const std::string out = testing::internal::GetCapturedStdout();
  int total = 0;
  for (const auto& [text, n] : c.lines) {
    EXPECT_EQ(test::count_lines(out, text), n) << text << "\n" << out;
    total += n;
  }
  EXPECT_EQ(pause_count() - pauses, total);
  // The interior grid is complete all the same.
  for (int j = 1; j <= ny - 1; ++j)
    for (int i = 1; i <= nx - 2; ++i) EXPECT_GT(ZP(i, j, nz), ZP(i, j, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Messages, GridSetupSwitches,
    ::testing::Values(
        BadSwitch{2, 0,
                  {{"i_REP value error in GRIDINI_kova !!!!!", 1},
                   {"i_REP value wrong !!!!", 2},
                   {"i_REP value error !!!! GRIDINI_kova", 2},
                   {"i_REP value error !!! !", 1},
                   {"i_REP value error in GRIDINI !!!!", 2}}},
        BadSwitch{0, 2,
                  {{"j_REP value error in GRIDINI !!!!!!", 2},
                   {"j_REP value error !!! !!!", 3},
                   {"j_REP value wrong in GRIDINI !!!!!", 1},
                   {"j_REP value errror !!!!", 2},
                   {"j_REP value error !!!! !!", 1}}}));

}  // namespace
}  // namespace fluvia
