// The closure and the k-epsilon step on teams of threads: every field they
// leave (interiors and ghosts) is the same bit for bit on 1, 2, 3 and 5
// threads, and the ghosts that the threads fill row by row beside their
// loops are those a fill of the finished field gives.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "boundary/ghost_fill.hpp"
#include "fields/threads.hpp"
#include "grid/metric.hpp"
#include "turb_fixture.hpp"
#include "turbulence/reynolds_stress.hpp"
#include "turbulence/tkephy.hpp"
#include "turbulence/work_arrays.hpp"

namespace fluvia {
namespace {

using test::Affine;

const bool rows_stdin_closed = std::freopen("/dev/null", "r", stdin) != nullptr;

struct Case {
  const char* name;
  int non_l, wallslip, right, left;
};

// A channel big enough for the threads (grid_threads), side walls as the
// case has them, a few closed cells on and off the banks, a sheared and
// twisted flow and uneven turbulence.
void set_up(const Case& c) {
  Affine g;
  g.skew = 0.2;
  test::make_channel(16, 10, 12, g);
  i_Non_L = c.non_l;
  C2 = c.non_l == 1 ? 0.0 : 0.1;
  C4 = c.non_l == 3 ? 0.05 : 0.0;
  C5 = c.non_l == 3 ? 0.07 : 0.0;
  i_WALLSLIP = c.wallslip;
  j_SBCr = c.right;
  j_SBCl = c.left;
  j_SBC = std::max(j_SBCr, j_SBCl);
  for (const auto [i, j, k] : {std::array{5, 4, 4}, {2, 1, 3}, {10, 9, 5}, {7, 2, 8}, {12, 5, 6}}) LCB(i, j, k) = 1;
  test::sync_flcb();
  test::set_velocity(g, [](double x, double y, double z, double* u) {
    u[0] = 0.5 + 0.3 * z + 0.05 * std::sin(0.7 * x + y);
    u[1] = 0.04 * std::cos(0.3 * x) * z;
    u[2] = 0.01 * std::sin(0.5 * y + 0.2 * x);
  });
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        k_c(i, j, k) = 0.012 + 0.006 * std::sin(1.3 * i) * std::cos(0.7 * j) + 0.0004 * k;
        eps_c(i, j, k) = 0.002 + 0.001 * std::cos(0.9 * i + 0.5 * k) * std::sin(1.1 * j);
        rgdk_c(i, j, k) = rgd_c(i, j, k) * k_c(i, j, k);
        rgdeps_c(i, j, k) = rgd_c(i, j, k) * eps_c(i, j, k);
        Wgvel_wp(i, j, k) = 0.0;
      }
}

std::vector<Array3<double>*> results() {
  return {&RSGG, &RSYY, &RSTT, &Nt_c,   &SR_c,   &fNL_c,    &Sstr_c,   &Srot_c, &RSGY,   &RSYT,
          &RSTG, &Pk_c, &dfk_gu, &dfk_yi, &dfk_tu, &dfe_gu, &dfe_yi, &dfe_tu, &rgdk_c, &rgdeps_c};
}

std::vector<std::uint64_t> bits_of_results() {
  std::vector<std::uint64_t> b;
  for (const Array3<double>* a : results()) {
    const View<const double, 3> v = a->view();
    for (int k = v.lo(2); k <= v.hi(2); ++k)
      for (int j = v.lo(1); j <= v.hi(1); ++j)
        for (int i = v.lo(0); i <= v.hi(0); ++i) b.push_back(std::bit_cast<std::uint64_t>(v(i, j, k)));
  }
  return b;
}

// The ghosts of a as a fill of a copy of it leaves them.
void expect_filled(const Array3<double>& a, const char* name, const char* csig, bool walls = true) {
  Array3<double> c;
  c.allocate("copy", a.view().box());
  const View<const double, 3> s = a.view();
  const View<double, 3> t = c.view();
  for (int k = s.lo(2); k <= s.hi(2); ++k)
    for (int j = s.lo(1); j <= s.hi(1); ++j)
      for (int i = s.lo(0); i <= s.hi(0); ++i) t(i, j, k) = s(i, j, k);
  cBCn_set({{t, "b", "cen", csig, walls}});
  std::size_t bad = 0;
  for (int k = s.lo(2); k <= s.hi(2); ++k)
    for (int j = s.lo(1); j <= s.hi(1); ++j)
      for (int i = s.lo(0); i <= s.hi(0); ++i)
        if (std::bit_cast<std::uint64_t>(t(i, j, k)) != std::bit_cast<std::uint64_t>(s(i, j, k))) ++bad;
  EXPECT_EQ(bad, 0u) << name;
}

TEST(TeamRows, SameFieldsOnEveryTeamAndGhostsAsAFill) {
  ASSERT_TRUE(rows_stdin_closed);
  const Case cases[] = {{"linear_both_banks", 1, 1, 1, 1},
                        {"non_linear_quadratic", 2, 1, 1, 1},
                        {"non_linear_cubic", 3, 1, 1, 1},
                        {"slip_walls", 1, 0, 1, 1},
                        {"one_bank", 3, 1, 1, 0},
                        {"no_banks", 1, 1, 0, 0}};
  const int saved = omp_get_max_threads();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint64_t> one;
    for (const int threads : {1, 2, 3, 5}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      set_up(c);
      ASSERT_TRUE(grid_threads());
      omp_set_num_threads(threads);
      METRIC();
      REYNOL4(1);
      // The centre values and the production before the transport step
      // uses their storage's neighbours.
      expect_filled(RSGG, "RSGG", "+++");
      expect_filled(Nt_c, "Nt_c", "+++");
      expect_filled(Pk_c, "Pk_c", "+++");
      if (c.non_l != 1) expect_filled(Sstr_c, "Sstr_c", "+++");
      TKEPHY();
      omp_set_num_threads(saved);
      expect_filled(dfk_gu, "dfk_gu", "+-+");
      expect_filled(dfe_tu, "dfe_tu", "+++");
      expect_filled(dfk_yi, "dfk_yi", "-+-", false);
      const std::vector<std::uint64_t> b = bits_of_results();
      if (threads == 1) {
        one = b;
        continue;
      }
      ASSERT_EQ(b.size(), one.size());
      std::size_t differ = 0;
      for (std::size_t n = 0; n < b.size(); ++n) differ += b[n] != one[n];
      EXPECT_EQ(differ, 0u);
    }
  }
}

// The linear closure's edge rows go to the threads in blocks of equal cost,
// which follow from the closed rows of the step. A bank that is wet again
// after a call on three threads, then a call on one, then on three again:
// every thread must take its block from the new closed rows, or blocks
// found from different rows miss some. The edge stresses start from a
// value no row forms.
TEST(TeamRows, EdgeBlocksFollowAWettingBankAcrossTeams) {
  ASSERT_TRUE(rows_stdin_closed);
  const Case c = {"linear_both_banks", 1, 1, 1, 1};
  const int saved = omp_get_max_threads();
  // The state of the call (dry: the upper half of the three rows of cells
  // along a bank closed) on a team.
  const auto run = [&c, saved](bool dry, int threads) {
    set_up(c);
    if (dry) {
      for (int k = nl / 2 + 1; k <= nl; ++k)
        for (int j = 1; j <= 3; ++j)
          for (int i = 1; i <= ni; ++i) LCB(i, j, k) = 1;
      test::sync_flcb();
    }
    for (Array3<double>* a : {&RSGY, &RSYT, &RSTG}) {
      const View<double, 3> v = a->view();
      for (int k = v.lo(2); k <= v.hi(2); ++k)
        for (int j = v.lo(1); j <= v.hi(1); ++j)
          for (int i = v.lo(0); i <= v.hi(0); ++i) v(i, j, k) = 1e30;
    }
    omp_set_num_threads(threads);
    METRIC();
    REYNOL4(1);
    omp_set_num_threads(saved);
    return bits_of_results();
  };
  run(true, 3);
  const std::vector<std::uint64_t> one = run(false, 1);
  const std::vector<std::uint64_t> b = run(false, 3);
  ASSERT_EQ(b.size(), one.size());
  std::size_t differ = 0;
  for (std::size_t n = 0; n < b.size(); ++n) differ += b[n] != one[n];
  EXPECT_EQ(differ, 0u);
}

}  // namespace
}  // namespace fluvia
