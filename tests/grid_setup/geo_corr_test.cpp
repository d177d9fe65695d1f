// Bed geometry correction of the starting grid.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "grid/setup/geo_corr.hpp"
#include "small_grid.hpp"

namespace fluvia {
namespace {

// Rectangular grid with 1 m spacing, a rough bed and a flat surface at 1 m;
// every bottom cell open.
void rough_bed(int nx_, int ny_) {
  test::make_grid(nx_, ny_, 2);
  test::rectangular_nodes(1.0, 1.0);
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) {
      x8(i, j) = XP(i, j, 1) = double(i - 1);
      y8(i, j) = YP(i, j, 1) = double(j - 1);
      // Depths between 0.05 and 0.95 m, steep and uneven.
      ZP(i, j, 1) = 0.05 + 0.9 * std::fmod(0.6180339887 * (i * 7 + j * 13), 1.0);
      ZP(i, j, nz) = 1.0;
    }
}

double bed_sum() {
  double s = 0.0;
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) s += ZP(i, j, 1);
  return s;
}

// Largest depth slope and depth ratio over the edges the correction
// examines.
void edge_extremes(double& slope, double& ratio) {
  slope = 0.0;
  ratio = 1.0;
  auto edge = [&](int i1, int j1, int i2, int j2) {
    const double h1 = ZP(i1, j1, nz) - ZP(i1, j1, 1);
    const double h2 = ZP(i2, j2, nz) - ZP(i2, j2, 1);
    const double L = std::hypot(XP(i2, j2, 1) - XP(i1, j1, 1), YP(i2, j2, 1) - YP(i1, j1, 1));
    slope = std::max(slope, std::abs(h2 - h1) / L);
    if (std::min(h1, h2) >= H_min) ratio = std::max(ratio, std::max(h1, h2) / std::min(h1, h2));
  };
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i < nx; ++i) edge(i, j, i + 1, j);
  for (int j = 1; j < ny; ++j)
    for (int i = 1; i <= nx; ++i) edge(i, j, i, j + 1);
}

struct CorrCase {
  int geocorr;
  double sl, rt;      // limits as read
  double sl_used, rt_used;
  int wad;
};

class GeoCorr : public ::testing::TestWithParam<CorrCase> {};

TEST_P(GeoCorr, KeepsTheBedSumAndEndsWithinTheLimits) {
  const CorrCase& c = GetParam();
  rough_bed(9, 6);
  i_GEOCORR = c.geocorr;
  SL_LIMIT = c.sl;
  RT_LIMIT = c.rt;
  i_WAD = c.wad;
  const double before = bed_sum();
  double s0, r0;
  edge_extremes(s0, r0);
  ASSERT_GT(r0, c.rt_used);  // the fixture needs correcting

  testing::internal::CaptureStdout();
  const int sweeps = geo_corr();
  const std::string out = testing::internal::GetCapturedStdout();

  EXPECT_EQ(SL_LIMIT, c.sl_used);
  EXPECT_EQ(RT_LIMIT, c.rt_used);
  ASSERT_LT(sweeps, 99);
  EXPECT_EQ(test::count_lines(out, "loop="), sweeps);
  EXPECT_NEAR(bed_sum(), before, 1e-12 * nx * ny);
  double s, r;
  edge_extremes(s, r);
  EXPECT_LE(s, c.sl_used * (1.0 + 1e-12));
  if (c.wad == 1) {
    EXPECT_EQ(test::count_lines(out, "RT_BED"), 0);
  } else {
    EXPECT_LE(r, c.rt_used);
    EXPECT_GT(test::count_lines(out, "RT_BED X") + test::count_lines(out, "RT_BED Y"), 0);
  }
  // The surface stays where it was.
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) EXPECT_EQ(ZP(i, j, nz), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Limits, GeoCorr,
                         ::testing::Values(CorrCase{1, 0.1, 1.5, 2.0, 3.0, 0},
                                           CorrCase{2, 0.5, 1.5, 0.5, 1.5, 0},
                                           CorrCase{2, 0.5, 2.5, 0.5, 2.5, 1}));

TEST(GeoCorrLimits, NothingToCorrectAndTheSweepLimit) {
  // A flat bed under a flat surface needs nothing: one sweep, no change.
  test::make_grid(5, 4, 2);
  test::rectangular_nodes(1.0, 1.0);
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) {
      XP(i, j, 1) = double(i);
      YP(i, j, 1) = double(j);
      ZP(i, j, 1) = 0.0;
      ZP(i, j, nz) = 1.0;
    }
  i_GEOCORR = 2;
  testing::internal::CaptureStdout();
  EXPECT_EQ(geo_corr(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " loop= 1\n");

  // A limit no edge can meet keeps correcting: the routine gives up after
  // 99 sweeps, having announced the 100th.
  SL_LIMIT = -1.0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(geo_corr(), 99);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" loop= 100\n"), std::string::npos);
  EXPECT_EQ(out.find(" loop= 101\n"), std::string::npos);
}

TEST(GeoCorrLimits, EdgesBetweenClosedCellsAreSkipped) {
  // Two node rows j = 1, 2 (one cell row); every bottom cell closed, so the
  // edges along i (cells j-1 and j both closed) and the inner edges along j
  // are skipped; only the end edges along j, with an open ghost cell beside
  // them, are examined.
  test::make_grid(4, 2, 2);
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) {
      XP(i, j, 1) = double(i);
      YP(i, j, 1) = double(j);
      ZP(i, j, 1) = (i + j) % 2 == 0 ? 0.0 : 0.9;
      ZP(i, j, nz) = 1.0;
    }
  LCB.fill(1);
  LCB(0, 1, 1) = 0;
  i_GEOCORR = 2;
  SL_LIMIT = 0.1;
  RT_LIMIT = 100.0;
  testing::internal::CaptureStdout();
  geo_corr();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(test::count_lines(out, "SL_BED X"), 0) << out;
  EXPECT_EQ(test::count_lines(out, "SL_BED Y 1 1"), 1) << out;
  EXPECT_EQ(test::count_lines(out, "SL_BED Y"), 1) << out;
  EXPECT_NEAR(ZP(1, 1, 1) + ZP(1, 2, 1), 0.9, 1e-15);
  EXPECT_EQ(ZP(2, 1, 1), 0.9);
}

}  // namespace
}  // namespace fluvia
