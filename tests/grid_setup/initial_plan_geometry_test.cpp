// Plan-view cell geometry: cell centres, plan areas and their ghost cells.
#include <gtest/gtest.h>

#include "common/restore.hpp"
#include "grid/setup/xycenter.hpp"
#include "grid_setup/initial_fixture.hpp"

namespace fluvia {
namespace {

using test::StraightChannel;

// One formula covers inner and ghost cells because the ghosts keep the inner spacing: with dx = 2,
// cell -1 has its centre at x = -3 and cell 7 at x = 13.
TEST(PlanGeometry, RectangularGridIncludingEndGhosts) {
  StraightChannel ch(6, 4, 2, 2.0, 1.5, 0.0, 1.0);
  XYCENTER();
  for (int j = 1; j <= nj; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      EXPECT_DOUBLE_EQ(area2d(i, j), 3.0) << i << " " << j;
      EXPECT_DOUBLE_EQ(rjac2d(i, j), 1.0 / 3.0) << i << " " << j;
      EXPECT_DOUBLE_EQ(xpc(i, j), 2.0 * (i - 0.5)) << i << " " << j;
      EXPECT_DOUBLE_EQ(ypc(i, j), 1.5 * (j - 0.5)) << i << " " << j;
    }
}

TEST(PlanGeometry, ReversedDirectionGivesNegativeJacobianAndPositiveArea) {
  StraightChannel ch(5, 3, 2, 2.0, 1.5, 0.0, 1.0);
  // The node coordinates and the metric are reversed together, ghost nodes included, so that both
  // describe the same grid.
  for (int k = XP.lo(2); k <= XP.hi(2); ++k)
    for (int j = XP.lo(1); j <= XP.hi(1); ++j)
      for (int i = XP.lo(0); i <= XP.hi(0); ++i) XP(i, j, k) = -2.0 * (i - 1);
  DXDGUc.fill(-2.0);
  XYCENTER();
  for (int i = -1; i <= nx + 1; ++i) {
    // The Jacobian keeps the sign of the direction, 1 / (-2 * 1.5), while the area drops it.
    EXPECT_DOUBLE_EQ(rjac2d(i, 1), -1.0 / 3.0);
    EXPECT_DOUBLE_EQ(area2d(i, 1), 3.0);
    EXPECT_DOUBLE_EQ(xpc(i, 1), -2.0 * (i - 0.5));
  }
}

TEST(PlanGeometry, LastGhostCellContinuesTheLastTwoLinearly) {
  StraightChannel ch(6, 3, 2, 2.0, 1.5, 0.0, 1.0);
  // Cells that widen along the channel.
  for (int i = -1; i <= nx + 1; ++i) DXDGUc(i, 1, 1) = 2.0 + 0.25 * i;
  XYCENTER();
  // Widths growing by 0.25 per cell are linear in i but their reciprocals are not, so rjac2d tells
  // a continued value from one worked out from the ghost cell's own width.
  for (Array2<double>* a : {&area2d, &rjac2d, &xpc, &ypc})
    EXPECT_DOUBLE_EQ((*a)(nx + 1, 1) - (*a)(nx, 1), (*a)(nx, 1) - (*a)(nx - 1, 1)) << a->name();
}

TEST(PlanGeometry, PeriodicChannelRepeatsTheOtherEnd) {
  const test::Restore keep(i_REP);
  StraightChannel ch(7, 3, 2, 2.0, 1.5, 0.0, 1.0);
  i_REP = 1;
  Lx_pbc = 2.0 * ni;
  for (int j = 1; j <= nj; ++j)
    for (int i = -1; i <= nx + 1; ++i) DXDGUc(i, j, 1) = 2.0 + 0.1 * i;
  XYCENTER();
  struct Pair {
    int ghost, source;
  };
  for (const Pair p : {Pair{0, ni}, Pair{-1, ni - 1}, Pair{nx, 1}, Pair{nx + 1, 2}})
    for (int j = 1; j <= nj; ++j) {
      EXPECT_EQ(area2d(p.ghost, j), area2d(p.source, j)) << p.ghost;
      EXPECT_EQ(rjac2d(p.ghost, j), rjac2d(p.source, j)) << p.ghost;
      EXPECT_EQ(ypc(p.ghost, j), ypc(p.source, j)) << p.ghost;
      // Centres move by one period, 12 here: ghost 0 takes cell 6 at x = 11 and lands at x = -1.
      const double shift = p.ghost < 1 ? -Lx_pbc : Lx_pbc;
      EXPECT_DOUBLE_EQ(xpc(p.ghost, j), xpc(p.source, j) + shift) << p.ghost;
    }
}

TEST(PlanGeometry, SideWallsMirrorTheRowsBesideTheBank) {
  const test::Restore keep(j_SBCr, j_SBCl, j_SBC);
  StraightChannel ch(5, 4, 2, 2.0, 1.5, 0.0, 1.0);
  j_SBCr = 1;
  j_SBCl = 1;
  j_SBC = 1;
  // Only column 2 gets unequal rows, so the area checks below look there.
  for (int j = 1; j <= nj; ++j) DYDYIc(2, j, 1) = 1.5 + 0.1 * j;
  XYCENTER();
  // Bank j = 1 at y = 0, bank j = ny at y = 1.5 nj: centres reflected
  // through the bank, areas copied from the mirrored row.
  for (int i = -1; i <= nx + 1; ++i) {
    EXPECT_DOUBLE_EQ(ypc(i, 0), -ypc(i, 1)) << i;
    EXPECT_DOUBLE_EQ(ypc(i, -1), -ypc(i, 2)) << i;
    // With nj = 3 the bank lies at y = 4.5, and the centre at 3.75 reflects to 5.25.
    EXPECT_DOUBLE_EQ(ypc(i, ny), 2.0 * 1.5 * nj - ypc(i, nj)) << i;
    EXPECT_EQ(xpc(i, 0), xpc(i, 1)) << i;
  }
  EXPECT_EQ(area2d(2, 0), area2d(2, 1));
  EXPECT_EQ(area2d(2, -1), area2d(2, 2));
  EXPECT_EQ(rjac2d(2, ny), rjac2d(2, nj));
}

}  // namespace
}  // namespace fluvia
