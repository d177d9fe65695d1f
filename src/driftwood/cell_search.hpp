// Cell search: the plan-view cell of the curvilinear grid that holds a point.
//
// Cell (i, j) is the quadrilateral of the nodes (i, j), (i+1, j), (i+1, j+1),
// (i, j+1) at node level 1 (the grid lines are vertical, so every level holds
// the same x and y). For the edge through a = (xa, ya) and b = (xb, yb) the
// line function is
//   f(x, y) = (ya - yb) x + (xb - xa) y + xa yb - xb ya,
// and a point lies outside the cell when f(point) f(M) < 0 for one of the
// four edges, M being the middle of the cell's diagonal P1 P3. Only this
// strict test rejects, so a point on an edge belongs to the first cell of
// the scan that has it.
//
// The scan runs j = -1 .. ny (outer), i = -1 .. nx (inner): the interior
// cells and the band of ghost cells around them. A point that no cell holds
// is given the flag of the first boundary line (whole line through two
// boundary nodes, reference the middle of the diagonal of the cell just
// inside) that separates it from its reference:
//   1 beyond node column 1    ipt = 0,  jpt = row beside the point
//   2 beyond node column nx   ipt = nx, jpt = row beside the point
//   3 beyond node row 1       ipt = column beside the point, jpt = 0
//   4 beyond node row ny      ipt = column beside the point, jpt = ny
// The row (column) beside the point is the one, -1 .. ny (-1 .. nx), whose
// segment of that boundary line lies nearest to it. Such a point lies
// outside the grid and its ghost band: (ipt, jpt) is only the ghost cell
// next to it along that boundary, never a cell that holds it.
// Flag 0: a cell of the scan holds the point (ipt, jpt its indices, possibly
// a ghost cell). A point that neither a cell nor a boundary line places ends
// the run (project file closed).
#pragma once

#include <cstdint>

namespace fluvia {

void drift3d_find_cell(double x, double y, std::int32_t& ipt, std::int32_t& jpt,
                       std::int32_t& i_out_dom);

// The same answer, found from a nearby cell (hi, hj), e.g. the cell a moving
// sphere was in: the cells within two of the hint are tested first; the
// cell that holds the point is then replaced by the first cell of the scan
// order among its neighbours that also holds it (a point on a shared edge or
// corner). For a grid whose cells do not overlap this is the full scan's
// answer; without a holding cell near the hint it is the full scan.
void drift3d_find_cell_near(double x, double y, std::int32_t hi, std::int32_t hj,
                            std::int32_t& ipt, std::int32_t& jpt, std::int32_t& i_out_dom);

}  // namespace fluvia
