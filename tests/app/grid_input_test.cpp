// Grid input: the periodic-boundary test and shifts, the elevation cap, and
// the upstream approach reach, on small grids set up in place.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/approach_reach.hpp"
#include "app/grid_coord.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/grid_input.hpp"

namespace fluvia {
namespace {

// Rectangular grid of nx by ny nodes with cells dx by dy, bed z = z0 - s x;
// every attribute allocated with its "no feature" value.
void make_grid(int nx_, int ny_, double dx = 1.0, double dy = 0.5, double s = 0.0) {
  nx = nx_;
  ny = ny_;
  x8.allocate("x8", box2(1, nx, 1, ny));
  y8.allocate("y8", box2(1, nx, 1, ny));
  z8.allocate("z8", box2(1, nx, 1, ny));
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) {
      x8(i, j) = dx * (i - 1);
      y8(i, j) = dy * (j - 1);
      z8(i, j) = 10.0 - s * x8(i, j);
    }
  const Box<2> cells = box2(1, nx - 1, 1, ny - 1);
  for (auto* a : {&obst, &Vegetation, &mann4, &UnderPass_Cell, &UnErodable, &Pump}) a->allocate("cell", cells);
  for (auto* a : {&Obstacle_Height, &Underpass_Bottom_Height, &Underpass_Top_Height}) {
    a->allocate("cell", cells);
    a->fill(grid_height_default);
  }
}

TEST(PeriodicGrid, MismatchMeasure) {
  struct Case {
    double a, b, ref;
    bool fails;
  };
  const std::vector<Case> cases = {
      {1.005, 1.0, 1.0, false},   // 5 mm passes on any grid
      {0.105, 0.1, 0.1, false},
      // 1/64 m over a span of 1.5625 m is 0.01 exactly (rounded as the
      // literal): not above it; over 1.5 m it is.
      {1.578125, 1.5625, 1.5625, false},
      {1.515625, 1.5, 1.5, true},
      {0.02, 0.0, 0.0, true},     // zero reference span with a real difference
      {0.01, 0.0, 0.0, false},    // up to 1 cm needs no reference
      {-1.578125, -1.5625, -1.5625, false},  // a grid numbered against x
  };
  for (const auto& c : cases) EXPECT_EQ(pbc_mismatch(c.a, c.b, c.ref), c.fails) << c.a << " " << c.b << " " << c.ref;
}

TEST(PeriodicGrid, TestChosenByTheBoundaryOptions) {
  // Grid A: row j = ny 0.3 m longer in x than row j = 1 (fails the i-span
  // measure, passes the diagonals' less strictly). Grid B: rectangle.
  struct Case {
    std::int32_t rep, mr, jrep;
    bool skewed;
    std::string line;
  };
  const std::string nX = " This grid is not suitable for nrmlPBC in X !!!!\n";
  const std::string mX = " This grid is not suitable for mirrPBC in X !!!!\n";
  const std::string nY = " This grid is not suitable for nrmlPBC in Y !!!!\n";
  const std::string ok = " OK, you are not using PBC.\n";
  const std::vector<Case> cases = {
      {1, 0, 0, true, nX}, {1, 0, 1, true, nX}, {1, 1, 0, true, mX}, {1, 2, 1, true, nY},
      {0, 0, 1, true, nY}, {2, 0, 1, true, nY}, {0, 0, 0, true, ok}, {0, 5, 0, false, ok},
      {1, 2, 0, true, ""}, {2, 0, 0, true, ""}, {1, 0, 0, false, ""}, {1, 1, 1, false, ""},
      {0, 0, 1, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rep) + std::to_string(c.mr) + std::to_string(c.jrep) + (c.skewed ? "s" : "r"));
    make_grid(5, 4, 1.0, 1.0);
    if (c.skewed) x8(5, 4) += 0.3;
    i_REP = c.rep;
    i_MR = c.mr;
    j_REP = c.jrep;
    const auto pauses = pause_count();
    ::testing::internal::CaptureStdout();
    const bool failed = pbc_grid_test();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
    const bool is_failure = !c.line.empty() && c.line != ok;
    EXPECT_EQ(failed, is_failure);
    EXPECT_EQ(pause_count(), pauses + (is_failure ? 1 : 0));
  }
}

TEST(PeriodicGrid, ShiftsAndDropsKeepTheirOrientation) {
  make_grid(5, 3, 2.0, 1.5, 0.01);  // 8 m long, 3 m wide, bed falling 0.08 m
  for (int i = 1; i <= 5; ++i) z8(i, 3) += 0.2;  // the bank row j = ny higher
  y8(1, 1) = 0.1;
  set_pbc_shifts();
  EXPECT_DOUBLE_EQ(Lx_pbc, 8.0);
  EXPECT_DOUBLE_EQ(Ly_pbc, (3.0 - 0.1 + 3.0) / 2.0);
  EXPECT_DOUBLE_EQ(Lx_mpbc, 8.0);
  EXPECT_NEAR(Ysum_mpbc, y8(1, 1) + y8(5, 3), 1e-12);
  EXPECT_NEAR(dz_x_pbc, 0.08, 1e-12);   // first row minus last row
  EXPECT_NEAR(dz_y_pbc, 0.2, 1e-12);    // last row minus first row
}

TEST(ElevationCap, NodesAboveTheBaseAreSetToTheBasePlusIncrement) {
  make_grid(4, 3, 1.0, 1.0, 1.0);  // z = 10, 9, 8, 7 along i
  z_base = 9.0;
  z_increase = 0.5;
  zmod_clip();
  EXPECT_EQ(z8(1, 2), 9.5);
  EXPECT_EQ(z8(2, 2), 9.0);  // exactly at the base: unchanged
  EXPECT_EQ(z8(3, 2), 8.0);
  z_increase = 0.0;
  make_grid(4, 3, 1.0, 1.0, 1.0);
  zmod_clip();
  EXPECT_EQ(z8(1, 1), 9.0);
}

TEST(ApproachReach, ZeroCellsLeaveTheGridAsItWas) {
  make_grid(5, 4, 1.0, 0.5, 0.001);
  mann4(2, 3) = 4;
  Pump(1, 1) = 2;
  x8(3, 2) = 7.25;
  std::vector<double> x(x8.data(), x8.data() + x8.size());
  std::vector<double> z(z8.data(), z8.data() + z8.size());
  n_app = 0;
  slope_app = 0.01;
  app_extend();
  EXPECT_EQ(nx, 5);
  EXPECT_EQ(std::vector<double>(x8.data(), x8.data() + x8.size()), x);
  EXPECT_EQ(std::vector<double>(z8.data(), z8.data() + z8.size()), z);
  EXPECT_EQ(mann4(2, 3), 4);
  EXPECT_EQ(Pump(1, 1), 2);
  EXPECT_EQ(x8.box(), box2(1, 5, 1, 4));
}

TEST(ApproachReach, NodesContinueTheFirstCellsUpstreamWithTheSlope) {
  struct Case {
    int n;
    double slope;
  };
  for (const Case c : {Case{3, 0.001}, Case{2, 0.0}, Case{4, -0.02}}) {
    SCOPED_TRACE(c.n);
    make_grid(5, 4, 1.0, 0.5, 0.002);
    // A skewed first column: every row keeps its own first node, all rows
    // step by the mean first-cell vector.
    x8(1, 4) = 0.2;
    const double mdx = (1.0 * 3 + 0.8) / 4.0;
    const double rise = mdx * c.slope;
    std::vector<double> x1(5), y1(5), z1(5);
    for (int j = 1; j <= 4; ++j) {
      x1[j] = x8(1, j);
      y1[j] = y8(1, j);
      z1[j] = z8(1, j);
    }
    const double x_last = x8(5, 2);
    n_app = c.n;
    slope_app = c.slope;
    app_extend();
    ASSERT_EQ(nx, 5 + c.n);
    EXPECT_EQ(x8(nx, 2), x_last);
    for (int j = 1; j <= 4; ++j) {
      // The project's first node now sits at n + 1.
      EXPECT_EQ(x8(c.n + 1, j), x1[j]);
      for (int k = 1; k <= c.n; ++k) {
        const int i = c.n + 1 - k;  // k places upstream
        EXPECT_NEAR(x8(i, j), x1[j] - k * mdx, 1e-12);
        EXPECT_NEAR(y8(i, j), y1[j], 1e-12);  // the first cells have no y component
        EXPECT_NEAR(z8(i, j), z1[j] + k * rise, 1e-12);
        // Collinear and evenly spaced along each row.
        EXPECT_NEAR(x8(i + 1, j) - x8(i, j), mdx, 1e-12);
      }
    }
  }
}

TEST(ApproachReach, AddedCellsCopyTheRowsFirstCellButNoPump) {
  make_grid(4, 3);
  for (int j = 1; j <= 2; ++j) {
    obst(1, j) = 2 * j;
    Vegetation(1, j) = j;
    mann4(1, j) = j + 1;
    UnderPass_Cell(1, j) = 1;
    UnErodable(1, j) = 1;
    Pump(1, j) = 3;
    Obstacle_Height(1, j) = 5.0 + j;
    Underpass_Bottom_Height(1, j) = 1.0 + j;
    Underpass_Top_Height(1, j) = 2.0 + j;
  }
  mann4(3, 2) = 4;
  n_app = 2;
  slope_app = 0.0;
  app_extend();
  ASSERT_EQ(nx, 6);
  EXPECT_EQ(mann4.box(), box2(1, 5, 1, 2));
  EXPECT_EQ(mann4(5, 2), 4);  // project cell (3,2) moved by two
  for (int j = 1; j <= 2; ++j)
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(obst(i, j), 2 * j);
      EXPECT_EQ(Vegetation(i, j), j);
      EXPECT_EQ(mann4(i, j), j + 1);
      EXPECT_EQ(UnderPass_Cell(i, j), 1);
      EXPECT_EQ(UnErodable(i, j), 1);
      EXPECT_EQ(Obstacle_Height(i, j), 5.0 + j);
      EXPECT_EQ(Underpass_Bottom_Height(i, j), 1.0 + j);
      EXPECT_EQ(Underpass_Top_Height(i, j), 2.0 + j);
      EXPECT_EQ(Pump(i, j), i == 3 ? 3 : 0);  // the project cell keeps its pump
    }
}

}  // namespace
}  // namespace fluvia
