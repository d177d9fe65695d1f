// Plan-view geometry of the cells.
//
// From the node coordinates and the cell-centre base vectors of layer 1:
//   xpc, ypc   cell-centre x and y, the mean of the four corner nodes
//   rjac2d     1 / (x_xi y_eta - x_eta y_xi)
//   area2d     |x_xi y_eta - x_eta y_xi|, the plan area per unit index area
// over the cells i = -1..nx, j = 1..nj; cell nx+1 by linear extrapolation in
// i; ghost rows and columns by the periodic and side-wall fills (a side
// wall reflects both coordinates of a centre through the midpoint of the
// bank edge, whichever way the bank runs). Needs a current METRIC.
#pragma once

namespace fluvia {

void XYCENTER();

}  // namespace fluvia
