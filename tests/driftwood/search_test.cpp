// Cell search on the plan grid: on a curved (polar) grid every point gets
// the cell that a brute-force point-in-quadrilateral test finds, or a flag
// when no cell of the grid and its ghost band holds it; the scan's order
// decides edges; points far outside get the flag of the first boundary line
// and the ghost cell beside them along it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "common/runtime.hpp"
#include "driftwood/cell_search.hpp"
#include "drift_fixture.hpp"

namespace fluvia {
namespace {

// Polar grid: node (i, j) at radius 10 + (j - 1) and angle 0.12 (i - 1).
void polar_grid() {
  dtest::make_channel({});
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        const double r = 10.0 + (j - 1), th = 0.12 * (i - 1);
        XP(i, j, k) = r * std::cos(th);
        YP(i, j, k) = r * std::sin(th);
      }
}

// Brute force: the convex quadrilateral (i, j) holds p when p lies on the
// inner side of all four edges (cross products of one sign).
bool inside(int i, int j, double x, double y) {
  const int ci[5] = {i, i + 1, i + 1, i, i}, cj[5] = {j, j, j + 1, j + 1, j};
  int pos = 0, neg = 0;
  for (int l = 0; l < 4; ++l) {
    const double ax = XP(ci[l], cj[l], 1), ay = YP(ci[l], cj[l], 1);
    const double bx = XP(ci[l + 1], cj[l + 1], 1), by = YP(ci[l + 1], cj[l + 1], 1);
    const double c = (bx - ax) * (y - ay) - (by - ay) * (x - ax);
    if (c > 0) ++pos;
    if (c < 0) ++neg;
  }
  return pos == 0 || neg == 0;
}

TEST(SearchCurved, MatchesBruteForceInsideAndFlagsOutside) {
  polar_grid();
  random_set_seed(7);
  int found = 0, outside = 0;
  for (int n = 0; n < 3000; ++n) {
    // Points over a box wider than the grid with its ghost band.
    const double x = -6.0 + 26.0 * random_uniform();
    const double y = -6.0 + 22.0 * random_uniform();
    int bi = 0, bj = 0;
    bool any = false;
    for (int j = -1; j <= ny && !any; ++j)
      for (int i = -1; i <= nx && !any; ++i)
        if (inside(i, j, x, y)) {
          bi = i;
          bj = j;
          any = true;
        }
    std::int32_t ip = -9, jp = -9, flag = -9;
    drift3d_find_cell(x, y, ip, jp, flag);
    if (any) {
      ++found;
      EXPECT_EQ(flag, 0) << x << " " << y;
      EXPECT_EQ(ip, bi) << x << " " << y;
      EXPECT_EQ(jp, bj) << x << " " << y;
    } else {
      ++outside;
      EXPECT_GE(flag, 1) << x << " " << y;
      EXPECT_LE(flag, 4) << x << " " << y;
    }
  }
  EXPECT_GT(found, 300);
  EXPECT_GT(outside, 300);
}

TEST(SearchCurved, PointBeyondOuterRadiusIsFlaggedOnItsSide) {
  polar_grid();
  // Straight out from the middle of the channel, beyond node row ny + 1.
  const double th = 0.12 * 3.5, r = 10.0 + ny + 3.0;
  std::int32_t ip = 0, jp = 0, flag = 0;
  drift3d_find_cell(r * std::cos(th), r * std::sin(th), ip, jp, flag);
  EXPECT_EQ(flag, 4);
  EXPECT_EQ(ip, 4);  // the column the point lies beyond
  EXPECT_EQ(jp, ny);
}

// The search from a nearby cell gives the full scan's answer, also for
// points on shared edges and corners, from hints up to two cells away and
// from hints too far away (full scan).
TEST(SearchCurved, SearchFromANearbyCellMatchesTheFullScan) {
  polar_grid();
  random_set_seed(11);
  for (int n = 0; n < 4000; ++n) {
    double x, y;
    if (n % 2 == 0) {
      x = -6.0 + 26.0 * random_uniform();
      y = -6.0 + 22.0 * random_uniform();
    } else {
      // A node, or the middle of a cell edge.
      const int i = int(random_uniform() * (nx + 1)), j = int(random_uniform() * (ny + 1));
      const bool mid = n % 4 == 1;
      x = mid ? 0.5 * (XP(i, j, 1) + XP(i + 1, j, 1)) : XP(i, j, 1);
      y = mid ? 0.5 * (YP(i, j, 1) + YP(i + 1, j, 1)) : YP(i, j, 1);
    }
    std::int32_t i0 = 0, j0 = 0, f0 = 0;
    drift3d_find_cell(x, y, i0, j0, f0);
    const int hi = int(random_uniform() * (nx + 4)) - 2, hj = int(random_uniform() * (ny + 4)) - 2;
    for (auto [a, b] : {std::pair{i0, j0}, {i0 + 2, j0 - 1}, {hi, hj}}) {
      std::int32_t i1 = -9, j1 = -9, f1 = -9;
      drift3d_find_cell_near(x, y, a, b, i1, j1, f1);
      EXPECT_EQ(f1, f0) << x << " " << y;
      EXPECT_EQ(i1, i0) << x << " " << y << " hint " << a << " " << b;
      EXPECT_EQ(j1, j0) << x << " " << y << " hint " << a << " " << b;
    }
  }
}

// Rectangular grid of unit cells: node i at x = i, node j at y = j.
TEST(SearchRectangular, EdgesGhostBandAndFarPoints) {
  dtest::Channel ch;
  ch.dx = 1.0;
  ch.dy = 1.0;
  dtest::make_channel(ch);
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        XP(i, j, k) = i;
        YP(i, j, k) = j;
      }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double x, y;
    int i, j, flag;
  } cases[] = {
      {5.5, 3.5, 5, 3, 0},         // interior cell
      {6.0, 3.5, 5, 3, 0},         // edge of cells 5 and 6: the first scanned
      {5.5, 4.0, 5, 3, 0},         // edge of rows 3 and 4
      {0.5, 2.5, 0, 2, 0},         // ghost band upstream
      {-0.5, 2.5, -1, 2, 0},       // outer ghost column
      // Beyond the band: the flag of the edge, and the ghost cell beside the
      // point along that edge (never a cell that holds it).
      {-5.0, 2.5, 0, 2, 1},        // upstream, beside row 2
      {nx + 3.0, 2.5, nx, 2, 2},   // downstream
      {4.5, -5.0, 4, 0, 3},        // side of row 1, beside column 4
      {4.5, ny + 4.0, 4, ny, 4},   // side of row ny
      {-5.0, -5.0, 0, -1, 1},      // beyond a corner: the end, the outer row
      {nan, 2.0, -1, -1, 0},       // NaN passes every test
  };
  for (const Case& c : cases) {
    std::int32_t ip = -9, jp = -9, flag = -9;
    drift3d_find_cell(c.x, c.y, ip, jp, flag);
    EXPECT_EQ(flag, c.flag) << c.x << " " << c.y;
    EXPECT_EQ(ip, c.i) << c.x << " " << c.y;
    EXPECT_EQ(jp, c.j) << c.x << " " << c.y;
  }
}

}  // namespace
}  // namespace fluvia
