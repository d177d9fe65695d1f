// Obstacle cells from elevations on the current grid.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "common/console.hpp"
#include "grid/setup/gridini.hpp"
#include "grid/setup/obstacle_marking.hpp"
#include "small_grid.hpp"

namespace fluvia {
namespace {

// One cell column (2 x 2 nodes), nl = 4 layers of 1 m from a bed at 10 m:
// cell centres at 10.5, 11.5, 12.5, 13.5 m. A tilted bed keeps the corner
// means honest: the corners differ, their means do not.
struct Column {
  Array3<double> z{"z", box3(1, 2, 1, 2, 1, 5)};
  Array2<double> hob{"hob", box2(1, 1, 1, 1)};
  Array2<double> lo{"lo", box2(1, 1, 1, 1)};
  Array2<double> hi{"hi", box2(1, 1, 1, 1)};
  Array3<std::int32_t> lob{"lob", box3(1, 1, 1, 1, 1, 4)};
  Column() {
    const double tilt[2][2] = {{-0.25, 0.5}, {0.25, -0.5}};
    for (int k = 1; k <= 5; ++k)
      for (int j = 1; j <= 2; ++j)
        for (int i = 1; i <= 2; ++i) z(i, j, k) = 10.0 + (k - 1) + tilt[i - 1][j - 1];
  }
  int marks() const {
    int n = 0;
    for (int k = 1; k <= 4; ++k) n += lob(1, 1, k) << (k - 1);
    return n;  // bit k-1 set when layer k is marked
  }
};

struct MarkCase {
  const char* what;
  double hob, lo, hi;
  int marked;     // bits of the layers marked by L_ob_set
  int after;      // bits after L_ob_underpass
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

const MarkCase kMarkCases[] = {
    {"no obstacle", -99999999.0, -99999999.0, -99999999.0, 0b0000, 0b0000},
    {"top exactly at the second centre", 11.5, -99999999.0, -99999999.0, 0b0011, 0b0011},
    {"top just below the second centre", 11.5 - 1e-12, -99999999.0, -99999999.0, 0b0001, 0b0001},
    {"top above the surface", 20.0, -99999999.0, -99999999.0, 0b1111, 0b1111},
    {"opening around layers 2 and 3", 20.0, 11.0, 13.0, 0b1111, 0b1001},
    {"opening bounds exactly at centres", 20.0, 11.5, 13.5, 0b1111, 0b1011},
    {"opening upside down", 20.0, 13.0, 11.0, 0b1111, 0b1111},
    {"obstacle height not a number", kNaN, -99999999.0, -99999999.0, 0b1111, 0b1111},
    {"opening bound not a number", 20.0, kNaN, 13.0, 0b1111, 0b1111},
};

class ObstacleMarking : public ::testing::TestWithParam<MarkCase> {};

TEST_P(ObstacleMarking, Layers) {
  test::detach_stdin();
  const MarkCase& c = GetParam();
  Column col;
  col.hob(1, 1) = c.hob;
  col.lo(1, 1) = c.lo;
  col.hi(1, 1) = c.hi;
  col.lob.fill(7);

  const auto pauses = pause_count();
  testing::internal::CaptureStdout();
  L_ob_set(1, 1, 4, col.z.view(), col.hob.view(), col.lob.view());
  // The marks are renewed every step: no line and no pause for them.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(pause_count() - pauses, 0);
  EXPECT_EQ(col.marks(), c.marked) << c.what;

  testing::internal::CaptureStdout();
  L_ob_underpass(1, 1, 4, col.z.view(), col.lo.view(), col.hi.view(), col.lob.view());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(col.marks(), c.after) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Heights, ObstacleMarking, ::testing::ValuesIn(kMarkCases));

TEST(ObstacleMarkingGrid, OnlyInteriorCellsWithoutAWord) {
  // The main program's pair on the shared arrays: ghost cells of L_ob are
  // never written, nothing is printed, and the count of closed cells is
  // that of the interior.
  test::make_grid(4, 3, 2);
  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) ZP(i, j, k) = double(k - 1);  // centres 0.5, 1.5
  L_ob.fill(5);
  Obstacle_Height(3, 1) = 1.5;
  Obstacle_Height(1, 2) = 1.0;
  const auto pauses = pause_count();
  testing::internal::CaptureStdout();
  mark_obstacle_cells();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(pause_count() - pauses, 0);
  EXPECT_EQ(obstacle_cell_count(), 3);
  for (int k = -2; k <= nl + 2; ++k)
    for (int j = -3; j <= ny + 2; ++j)
      for (int i = -2; i <= nx + 2; ++i) {
        const bool interior = i >= 1 && i <= ni && j >= 1 && j <= nj && k >= 1 && k <= nl;
        const int want = !interior ? 5 : ((i == 3 && j == 1) || (i == 1 && j == 2 && k == 1));
        ASSERT_EQ(L_ob(i, j, k), want) << i << "," << j << "," << k;
      }
}

TEST(ObstacleMarkingGrid, RowsAsTheCellByCellRules) {
  // The marking passes over a row that is plainly open without forming its
  // centres; every row must come out as the cell-by-cell rules mark it.
  // Rows (cells j): 1 without obstacles, 2 with a top a little above the
  // centres of its first layer, 3 and 4 around a node that is not a number,
  // 5 with a top in one column only; row 1's upper two layers round a node
  // that is not a number on their shared level. A row reads the node rows
  // beside it as the row before it in the same thread left them, so the
  // team runs on several thread counts too: the threads' blocks start at
  // other rows, and the first row of a layer follows the last of the layer
  // below, whose node rows are others.
  test::make_grid(7, 6, 3);
  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) ZP(i, j, k) = double(k - 1) + 0.01 * i - 0.003 * j;
  ZP(3, 4, 2) = kNaN;
  ZP(3, 1, 3) = kNaN;
  for (int i = 1; i <= ni; ++i) Obstacle_Height(i, 2) = 0.6 + 0.01 * (i + 0.5) - 0.003 * 2.5;
  Obstacle_Height(5, 5) = 1.2;

  Array3<std::int32_t> want{"want", box3(1, ni, 1, nj, 1, nl)};
  const View<const double, 3> z = ZP.window(box3(1, nx, 1, ny, 1, nz));
  L_ob_set(ni, nj, nl, z, Obstacle_Height.view(), want.view());
  L_ob_underpass(ni, nj, nl, z, Underpass_Bottom_Height.view(), Underpass_Top_Height.view(), want.view());
  for (const int threads : {0, 2, 3, 4, 7}) {
    SCOPED_TRACE(threads);
    L_ob.fill(5);
    if (threads == 0) {
      mark_obstacle_cells();
    } else {
#pragma omp parallel num_threads(threads)
      mark_obstacle_cells_team();
    }
    int closed = 0;
    for (int k = 1; k <= nl; ++k)
      for (int j = 1; j <= nj; ++j)
        for (int i = 1; i <= ni; ++i) {
          ASSERT_EQ(L_ob(i, j, k), want(i, j, k)) << i << "," << j << "," << k;
          closed += want(i, j, k);
        }
    // Row 2's first layer, the eight cells round the bad node of rows 3
    // and 4, the four round that of row 1 and the first layer of column
    // (5, 5).
    EXPECT_EQ(closed, ni + 8 + 4 + 1);
  }
}

TEST(ObstacleMarkingGrid, NodesFarBelowZeroTakeTheCellByCellRules) {
  // Nodes whose sums of four overflow to minus infinity: the centres come
  // out at minus infinity, at or below any top, although every node lies
  // above the top. The row must be marked as the cell-by-cell rules mark it.
  test::make_grid(3, 2, 2);
  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) ZP(i, j, k) = -1.0e308;
  Obstacle_Height.fill(-1.5e308);
  L_ob.fill(5);
  mark_obstacle_cells();

  Array3<std::int32_t> want{"want", box3(1, ni, 1, nj, 1, nl)};
  L_ob_set(ni, nj, nl, ZP.window(box3(1, nx, 1, ny, 1, nz)), Obstacle_Height.view(), want.view());
  for (int k = 1; k <= nl; ++k)
    for (int i = 1; i <= ni; ++i) {
      EXPECT_EQ(want(i, 1, k), 1);
      EXPECT_EQ(L_ob(i, 1, k), want(i, 1, k)) << i << "," << k;
    }
}

TEST(ObstacleMarkingGrid, FacesBetweenClosedCellsCarryNothing) {
  // As the grid moves, a cell next to a closed one may close; the face
  // between them kept the flux of a wall moving with the grid, which over
  // the zero weight of a closed face reads as a speed of 1e13 m/s. Every
  // face between two closed cells of which an obstacle closes one or both
  // is cleared; other faces keep their fluxes.
  test::make_grid(10, 3, 3);  // cells 1..9 x 1..2, centres 0.5, 1.5, 2.5
  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) ZP(i, j, k) = double(k - 1);
  // Away from the ends, whose closures reach to the ghost cells.
  Obstacle_Height(4, 1) = 1.5;  // layers 1, 2 of column (4, 1)
  Obstacle_Height(5, 1) = 0.5;  // layer 1 of column (5, 1)
  icb_fx(4, 2, 1) = 1;          // fixed closed cells beside them
  icb_fx(5, 2, 1) = 1;
  icb_fx(5, 2, 2) = 1;
  // A fixed closed top over an obstacle in a layer that holds no mark: the
  // face between them is found from the layer below alone.
  Obstacle_Height(7, 1) = 1.5;  // layers 1, 2 of column (7, 1)
  icb_fx(7, 1, 3) = 1;
  mark_obstacle_cells();
  GRIDINI();
  for (Array3<double>* a : {&Uflx_up, &U_up, &funew, &fuold, &Vflx_vp, &V_vp, &fvnew, &fvold, &Wflx_wp,
                            &W_wp, &fwnew, &fwold})
    a->fill(0.25);
  clear_closed_obstacle_faces_team();

  struct Face {
    const char* what;
    char dir;
    int i, j, k;
    bool cleared;
  };
  const Face faces[] = {
      {"u between two obstacle cells", 'u', 5, 1, 1, true},
      {"u between an obstacle cell and an open one", 'u', 5, 1, 2, false},
      {"u between an open cell and an obstacle cell", 'u', 4, 1, 1, false},
      {"u between two fixed closed cells", 'u', 5, 2, 1, false},
      {"u inflow face", 'u', 1, 1, 1, false},
      {"v between an obstacle cell and a fixed closed one", 'v', 4, 2, 1, true},
      {"v between an obstacle cell and a fixed closed one, next column", 'v', 5, 2, 1, true},
      {"v between an open cell and a fixed closed one", 'v', 5, 2, 2, false},
      {"v between an obstacle cell and the bank", 'v', 4, 1, 1, false},
      {"w between two obstacle cells", 'w', 4, 1, 2, true},
      {"w between an obstacle cell and the open cell above", 'w', 4, 1, 3, false},
      {"w at the bed under an obstacle cell", 'w', 4, 1, 1, false},
      {"w between two fixed closed cells", 'w', 5, 2, 2, false},
      {"w between open cells", 'w', 6, 1, 2, false},
      {"w between an obstacle cell and a fixed closed top", 'w', 7, 1, 3, true},
      {"u between an open cell and a fixed closed top", 'u', 7, 1, 3, false},
  };
  for (const Face& f : faces) {
    const double want = f.cleared ? 0.0 : 0.25;
    const Array3<double>* set[4];
    if (f.dir == 'u') {
      set[0] = &Uflx_up, set[1] = &U_up, set[2] = &funew, set[3] = &fuold;
    } else if (f.dir == 'v') {
      set[0] = &Vflx_vp, set[1] = &V_vp, set[2] = &fvnew, set[3] = &fvold;
    } else {
      set[0] = &Wflx_wp, set[1] = &W_wp, set[2] = &fwnew, set[3] = &fwold;
    }
    for (const Array3<double>* a : set) EXPECT_EQ((*a)(f.i, f.j, f.k), want) << f.what << ": " << a->name();
  }
}

}  // namespace
}  // namespace fluvia
