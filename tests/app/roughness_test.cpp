// Cell roughness: Manning coefficient and roughness height of every cell
// column, ghost cells included.
#include "app/roughness.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/grid_input.hpp"
#include "fields/zero_all.hpp"

using namespace fluvia;

namespace {

// A 6 x 5 node grid (5 x 4 cells), open ends, no side walls, every cell of
// the given class; the store allocated and zeroed as at start-up.
void roughness_fixture(int ufri, int cls) {
  nx = 6;
  ny = 5;
  nl = 2;
  nz = 3;
  ni = 5;
  nj = 4;
  nx1 = 7;
  ny1 = 6;
  nz1 = 4;
  i_REP = 0;
  j_REP = 0;
  i_MR = 0;
  j_SBC = 0;
  j_SBCr = 0;
  j_SBCl = 0;
  i_UFRI = ufri;
  DM0 = 0.001;
  AN_a = 0.01;
  AN_b = 0.02;
  AN_c = 0.03;
  AN_d = 0.04;
  AN_e = 0.05;
  alloc_all();
  zero_all();
  mann4.allocate("mann4", box2(1, nx - 1, 1, ny - 1));
  mann4.fill(cls);
}

// Runs set_roughness with standard input at its end, so that every pause
// returns at once; gives the console output and the number of pauses.
std::string run_roughness(std::int64_t& pauses) {
  std::FILE* saved = stdin;
  std::FILE* empty = std::tmpfile();
  stdin = empty;
  const std::int64_t before = pause_count();
  testing::internal::CaptureStdout();
  set_roughness();
  std::string out = testing::internal::GetCapturedStdout();
  pauses = pause_count() - before;
  stdin = saved;
  std::fclose(empty);
  return out;
}

void expect_everywhere(double rman, double ks_want) {
  const Box<2> b = plan_box();
  for (int j = b.lo[1]; j <= b.hi[1]; ++j)
    for (int i = b.lo[0]; i <= b.hi[0]; ++i) {
      EXPECT_EQ(RMAN(i, j), rman) << i << " " << j;
      EXPECT_EQ(ks(i, j), ks_want) << i << " " << j;
    }
}

}  // namespace

TEST(Roughness, UniformValuesOfBothBranches) {
  struct Case {
    int ufri, cls;
    double rman, ks;
  } cases[] = {
      // Manning law, class 2 everywhere: n = AN_c, ks = (n/0.0417)^6.
      {3, 2, 0.03, 0.13864723036424037},
      // Grain-based height 2.5 DM0 for every law below 3; the classes
      // (here an invalid one) are not looked at.
      {2, 9, 0.015362411349330413, 0.0025},
      {1, 9, 0.015362411349330413, 0.0025},
      {0, -1, 0.015362411349330413, 0.0025},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("i_UFRI=" + std::to_string(c.ufri));
    roughness_fixture(c.ufri, c.cls);
    std::int64_t pauses = 0;
    EXPECT_EQ(run_roughness(pauses), "");
    EXPECT_EQ(pauses, 0);
    expect_everywhere(c.rman, c.ks);
  }
}

// Ghost cells take the nearest interior cell at open ends and banks, the
// cell one period away in a periodic channel.
TEST(Roughness, GhostCells) {
  // Class of cell (i, j): a pattern that tells the cells apart.
  const auto cls = [](int i, int j) { return (i + 2 * j) % 5; };
  const double n_of[5] = {0.01, 0.02, 0.03, 0.04, 0.05};
  struct Case {
    int irep, jrep, sbc;
  } cases[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("i_REP=" + std::to_string(c.irep) + " j_REP=" + std::to_string(c.jrep) +
                 " side walls=" + std::to_string(c.sbc));
    roughness_fixture(3, 0);
    i_REP = c.irep;
    j_REP = c.jrep;
    j_SBC = j_SBCr = j_SBCl = c.sbc;
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) mann4(i, j) = cls(i, j);
    std::int64_t pauses = 0;
    EXPECT_EQ(run_roughness(pauses), "");
    // Source cell of every plan-box cell.
    const auto src_i = [&](int i) {
      if (c.irep == 1) return i < 1 ? i + (nx - 1) : i > ni ? i - (nx - 1) : i;
      return i < 1 ? 1 : i > ni ? ni : i;
    };
    const auto src_j = [&](int j) {
      if (c.jrep == 1) return j < 1 ? j + (ny - 1) : j > nj ? j - (ny - 1) : j;
      if (c.sbc == 1) return j < 1 ? 1 - j : j > nj ? 2 * ny - 1 - j : j;  // mirror about the bank
      return j < 1 ? 1 : j > nj ? nj : j;
    };
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        const double n = n_of[cls(src_i(i), src_j(j))];
        const double a = n / 0.0417;
        const double b = a * a;
        EXPECT_EQ(RMAN(i, j), n) << i << " " << j;
        EXPECT_EQ(ks(i, j), b * b * b) << i << " " << j;
      }
  }
}

TEST(Roughness, BadClassWarnsOnceAndLeavesTheNeighbours) {
  roughness_fixture(3, 2);
  mann4(3, 2) = 7;
  std::int64_t pauses = 0;
  EXPECT_EQ(run_roughness(pauses), " mann4(i,j) value error !!!!!!\n");
  EXPECT_EQ(pauses, 1);
  EXPECT_EQ(RMAN(3, 2), 0.0);
  EXPECT_EQ(ks(3, 2), 0.0);
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i)
      if (i != 3 || j != 2) {
        EXPECT_EQ(RMAN(i, j), 0.03) << i << " " << j;
        EXPECT_EQ(ks(i, j), 0.13864723036424037) << i << " " << j;
      }
}

TEST(Roughness, UnknownLawWarnsForEveryCellAndStoresNothing) {
  roughness_fixture(4, 2);
  std::int64_t pauses = 0;
  const std::string out = run_roughness(pauses);
  std::string want;
  for (int n = 0; n < ni * nj; ++n) want += " i_UFRI value error !!!!!!!\n";
  EXPECT_EQ(out, want);
  EXPECT_EQ(pauses, ni * nj);
  expect_everywhere(0.0, 0.0);
}
