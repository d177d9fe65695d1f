// The solid-cell mask over every combination of boundary switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "common/console.hpp"
#include "grid/setup/gridini.hpp"
#include "grid/setup/gridini_kova.hpp"
#include "small_grid.hpp"

namespace fluvia {
namespace {

// nx = 9, ny = 6, nl = 3 with obstacles, an underpass, obstacle-height marks
// and dry columns scattered so that every end and side sees closed and open
// cells; flags built by the set-up, then the mask. Switches: i_REP,
// i_CLOSED, i_MR, j_REP, j_SBCr, j_SBCl.
using Switches = std::tuple<int, int, int, int, int, int>;

void build_mask(const Switches& s) {
  test::make_grid(9, 6, 3);
  std::tie(i_REP, i_CLOSED, i_MR, j_REP, j_SBCr, j_SBCl) = s;
  j_SBC = std::max(j_SBCr, j_SBCl);
  obst(3, 1) = 2;
  obst(7, 5) = 3;
  UnderPass_Cell(7, 5) = 1;
  obst(1, 3) = 1;
  obst(ni, 2) = 3;
  Vegetation(4, 4) = 2;
  gridini_flags_interior();
  gridini_flags_ghosts();
  L_ob(2, 4, 3) = 1;
  L_ob(ni - 2, 1, 2) = 1;
  L_ob(5, nj, 1) = 1;
  L_dry(6, 3) = 1;
  L_dry(1, nj) = 1;
  // With open or closed ends the mask itself closes the rows of the levels
  // below the bed and above the top; they start open here, so that a cell
  // it misses keeps the 0 and shows.
  if (i_REP == 0)
    for (int k = -2; k <= nl + 2; ++k)
      if (k <= 0 || k > nl)
        for (int j = 1; j <= nj; ++j)
          for (int i = -2; i <= nx + 2; ++i) LCB(i, j, k) = 0;
  GRIDINI();
}

int inner(int i, int j, int k) { return std::max({icb_fx(i, j, k), L_ob(i, j, k), L_dry(i, j)}); }

class SolidMask : public ::testing::TestWithParam<Switches> {};

TEST_P(SolidMask, Invariants) {
  const auto pauses = pause_count();
  build_mask(GetParam());
  ASSERT_EQ(pause_count(), pauses);

  for (int k = -2; k <= nl + 2; ++k)
    for (int j = -3; j <= ny + 2; ++j)
      for (int i = -2; i <= nx + 2; ++i) {
        ASSERT_EQ(FLCB(i, j, k), double(1 - LCB(i, j, k))) << i << "," << j << "," << k;
        ASSERT_TRUE(LCB(i, j, k) == 0 || LCB(i, j, k) == 1);
        if (k <= 0 || k > nl) {
          ASSERT_EQ(LCB(i, j, k), 1) << "ghost level " << i << "," << j << "," << k;
        }
      }

  // Interior: the maximum rule, apart from the cells next to open ends,
  // which are also closed by a closed cell one or two further in.
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j) {
      for (int i = 1; i <= ni; ++i) {
        int want = inner(i, j, k);
        if (i_REP == 0) {
          if (i <= 2) want = std::max(want, std::max(inner(2, j, k), inner(3, j, k)));
          if (i == 2) want = std::max(inner(2, j, k), inner(3, j, k));
          if (i >= ni - 1) want = std::max({want, inner(ni - 1, j, k), inner(ni - 2, j, k)});
          if (i == ni - 1) want = std::max(inner(ni - 1, j, k), inner(ni - 2, j, k));
        }
        EXPECT_EQ(LCB(i, j, k), want) << i << "," << j << "," << k;
      }
    }

  // Ends in i on the interior rows, every level.
  for (int k = -2; k <= nl + 2; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int g = 0; g < 3; ++g) {
        const int up = -g, dn = nx + g;
        if (i_REP == 1) {
          const int js = i_MR == 1 ? ny - j : j;
          EXPECT_EQ(LCB(up, j, k), LCB(up + ni, js, k)) << up << "," << j << "," << k;
          EXPECT_EQ(LCB(dn, j, k), LCB(dn - ni, js, k)) << dn << "," << j << "," << k;
        } else if (i_CLOSED == 1) {
          EXPECT_EQ(LCB(up, j, k), 1);
          EXPECT_EQ(LCB(dn, j, k), 1);
        } else {
          EXPECT_EQ(LCB(up, j, k), LCB(1, j, k)) << up << "," << j << "," << k;
          EXPECT_EQ(LCB(dn, j, k), LCB(ni, j, k)) << dn << "," << j << "," << k;
        }
      }

  // Sides in j over the whole i range (corners included), every level.
  for (int k = -2; k <= nl + 2; ++k)
    for (int i = -2; i <= nx + 2; ++i) {
      for (int m = 1; m <= 4; ++m) {
        const int j = 1 - m;
        const int want = j_REP == 1 ? LCB(i, j + nj, k) : j_SBCr == 1 ? LCB(i, m, k) : 1;
        EXPECT_EQ(LCB(i, j, k), want) << i << "," << j << "," << k;
      }
      for (int m = 1; m <= 3; ++m) {
        const int j = ny - 1 + m;
        const int want = j_REP == 1 ? LCB(i, j - nj, k) : j_SBCl == 1 ? LCB(i, ny - m, k) : 1;
        EXPECT_EQ(LCB(i, j, k), want) << i << "," << j << "," << k;
      }
    }
}

INSTANTIATE_TEST_SUITE_P(AllSwitches, SolidMask,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Values(0, 1),
                                            ::testing::Values(0, 1), ::testing::Values(0, 1),
                                            ::testing::Values(0, 1), ::testing::Values(0, 1)));

struct BadOption {
  int irep, jrep, sr, sl;
  const char* message;
};

class SolidMaskOptions : public ::testing::TestWithParam<BadOption> {};

TEST_P(SolidMaskOptions, ReportPauseAndGoOn) {
  const BadOption& c = GetParam();
  build_mask(Switches{0, 0, 0, 0, 0, 0});
  i_REP = c.irep;
  j_REP = c.jrep;
  j_SBCr = c.sr;
  j_SBCl = c.sl;
  L_dry(4, 2) = 1;
  const auto pauses = pause_count();
  testing::internal::CaptureStdout();
  GRIDINI();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, std::string(" ") + c.message + "\n");
  EXPECT_EQ(pause_count() - pauses, 1);
  EXPECT_EQ(LCB(4, 2, 2), 1);  // the interior is rebuilt all the same
  for (int k = -2; k <= nl + 2; ++k)
    for (int j = -3; j <= ny + 2; ++j)
      for (int i = -2; i <= nx + 2; ++i) ASSERT_EQ(FLCB(i, j, k), double(1 - LCB(i, j, k)));
}

INSTANTIATE_TEST_SUITE_P(Messages, SolidMaskOptions,
                         ::testing::Values(BadOption{2, 0, 0, 0, "i_REP value error in GRIDINI !!!!"},
                                           BadOption{0, 0, 3, 0, "j_SBCr value error in GRIDINI !!!!!!"},
                                           BadOption{0, 0, 1, -1, "j_SBCl value error in GRIDINI !!!!!!"},
                                           BadOption{0, 2, 0, 0, "j_REP value error !!! !!!"}));

}  // namespace
}  // namespace fluvia
