/*
 * Forms the cell centres, reciprocal Jacobian and plan area from nodes and base vectors that must
 * already be current. The direct cells come first, then column nx+1, then the periodic or
 * side-wall fills, which work on the values formed before them.
 */
#include "grid/setup/xycenter.hpp"

#include <cmath>

#include "boundary/ghost_fill.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"

namespace fluvia {

void XYCENTER() {
  // Interior rows, the ghost cells -1, 0 and nx included (their corner nodes
  // exist).
  for (int j = 1; j <= nj; ++j) {
    for (int i = -1; i <= nx; ++i) {
      // The determinant carries the orientation of the index axes: rjac2d keeps its sign, area2d
      // drops it. Base vectors (2, 0) and (0, 3) give d = 6, hence 1/6 and 6.
      const double d = DXDGUc(i, j, 1) * DYDYIc(i, j, 1) - DXDYIc(i, j, 1) * DYDGUc(i, j, 1);
      rjac2d(i, j) = 1.0 / d;
      area2d(i, j) = std::abs(1.0 / rjac2d(i, j));
      xpc(i, j) = 0.25 * (XP(i, j, 1) + XP(i + 1, j, 1) + XP(i, j + 1, 1) + XP(i + 1, j + 1, 1));
      ypc(i, j) = 0.25 * (YP(i, j, 1) + YP(i + 1, j, 1) + YP(i, j + 1, 1) + YP(i + 1, j + 1, 1));
    }
    // Cell nx+1 has no node beyond it: continue the last two cells.
    for (Array2<double>* a : {&rjac2d, &area2d, &xpc, &ypc}) {
      (*a)(nx + 1, j) = 2.0 * (*a)(nx, j) - (*a)(nx - 1, j);
    }
  }

  const int lb1 = -1, ub1 = nx + 1, lb2 = -1, ub2 = ny + 1;
  if (i_REP == 1) {
    PBCx3D(rjac2d.view(), lb1, ub1, lb2, ub2, 1, 1, "nnC+");
    PBCx3D(area2d.view(), lb1, ub1, lb2, ub2, 1, 1, "nnC+");
    PBCx3D(xpc.view(), lb1, ub1, lb2, ub2, 1, 1, "nXC+");
    PBCx3D(ypc.view(), lb1, ub1, lb2, ub2, 1, 1, "nYC-");
  }
  // The mode signs of xpc and ypc are swapped against the fill in i, so the two blocks are not
  // interchangeable.
  if (j_REP == 1) {
    PBCy3D(rjac2d.view(), lb1, ub1, lb2, ub2, 1, 1, "nnC+");
    PBCy3D(area2d.view(), lb1, ub1, lb2, ub2, 1, 1, "nnC+");
    PBCy3D(xpc.view(), lb1, ub1, lb2, ub2, 1, 1, "nXC-");
    PBCy3D(ypc.view(), lb1, ub1, lb2, ub2, 1, 1, "nYC+");
  }
  // Tested apart from j_REP: with both flags set, this fill would run after the periodic one.
  if (j_SBC == 1) {
    SBCy3D(rjac2d.view(), lb1, ub1, lb2, ub2, 1, 1, "nC+");
    SBCy3D(area2d.view(), lb1, ub1, lb2, ub2, 1, 1, "nC+");
    SBCy3D(xpc.view(), lb1, ub1, lb2, ub2, 1, 1, "XC+");
    SBCy3D(ypc.view(), lb1, ub1, lb2, ub2, 1, 1, "YC+");
  }
}

}  // namespace fluvia
