// Relative node heights of split columns and the node levels of the
// starting grid.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grid/setup/gridini_kova.hpp"
#include "small_grid.hpp"

namespace fluvia {
namespace {

struct SigCase {
  int nl, kst;
  std::vector<double> sigB;  // levels 0 .. kst+1 (empty when kst = 0: level 1 only)
  std::vector<double> sigA;  // levels kst+1 .. nl+2
  int dftotal;
};

const SigCase kSigCases[] = {
    {4, 0, {}, {0.0, 0.25, 0.5, 0.75, 1.0, 1.25}, 0},
    {4, 1, {-1.0, 0.0, 1.0}, {0.0, 1.0 / 3, 2.0 / 3, 1.0, 4.0 / 3}, 1},
    {4, 3, {-1.0 / 3, 0.0, 1.0 / 3, 2.0 / 3, 1.0}, {0.0, 1.0, 2.0}, 3},
    {1, 0, {}, {0.0, 1.0, 2.0}, 0},
};

class RelativeHeights : public ::testing::TestWithParam<SigCase> {};

TEST_P(RelativeHeights, EqualLayersInEachPart) {
  const SigCase& c = GetParam();
  test::make_grid(3, 3, c.nl);
  kst.fill(c.kst);
  testing::internal::CaptureStdout();
  gridini_relative_heights();
  const std::string out = testing::internal::GetCapturedStdout();
  // Each of the 3 x 3 computed node columns prints one line per lower
  // layer; the ghost columns of open ends and closed banks copy them.
  EXPECT_EQ(test::count_lines(out, "dftotal"), 9 * c.dftotal);
  if (c.kst == 1) {
    EXPECT_EQ(out.substr(0, 12), " dftotal 0 1");
  }
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      if (c.kst == 0) {
        EXPECT_EQ(sigB_g(i, j, 1), 0.0);
      }
      for (std::size_t m = 0; m < c.sigB.size(); ++m)
        EXPECT_NEAR(sigB_g(i, j, int(m)), c.sigB[m], 1e-15) << i << "," << j << " level " << m;
      for (std::size_t m = 0; m < c.sigA.size(); ++m)
        EXPECT_NEAR(sigA_g(i, j, c.kst + 1 + int(m)), c.sigA[m], 1e-15)
            << i << "," << j << " level " << c.kst + 1 + int(m);
    }
}

INSTANTIATE_TEST_SUITE_P(Columns, RelativeHeights, ::testing::ValuesIn(kSigCases));

TEST(NodeLevels, EqualLayersGhostLevelsAndTheSurfaceFloor) {
  test::make_grid(3, 3, 3);
  H_min = 0.02;
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      ZP(i, j, 1) = 10.0;
      ZP(i, j, nz) = 11.5;
    }
  ZP(2, 2, nz) = 9.0;  // surface below the bed
  icb_fx(1, 1, 2) = 1;
  gridini_node_levels();
  const double want[] = {9.5, 10.0, 10.5, 11.0, 11.5, 12.0};
  for (int k = 0; k <= nl + 2; ++k) {
    EXPECT_EQ(ZP(1, 1, k), want[k]) << k;
    EXPECT_EQ(ZP(-1, -2, k), want[k]) << k;
    EXPECT_NEAR(ZP(2, 2, k), 10.0 + (k - 1) * 0.01 * 0.02 / 3, 1e-14) << k;
  }
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        ASSERT_EQ(ZP1(i, j, k), ZP(i, j, k));
        ASSERT_EQ(XP1(i, j, k), XP(i, j, k));
      }
  EXPECT_EQ(zs_g(2, 2), ZP(2, 2, nz));
  EXPECT_EQ(zb_g(0, 0), 10.0);
  EXPECT_EQ(open_fx(1, 1, 2), 0.0);
  EXPECT_EQ(open_fx(1, 1, 1), 1.0);
}

}  // namespace
}  // namespace fluvia
