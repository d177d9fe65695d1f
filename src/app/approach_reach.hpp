// Upstream approach reach: the grid is lengthened before its first node row
// by n_app cells with a straight bed of slope slope_app, so that the flow has
// settled before it enters the project grid.
#pragma once

namespace fluvia {

// Every node row j carries its first node upstream in steps of the mean
// first-cell vector (dx, dy) of the grid, raised by |(dx, dy)| * slope_app per
// step; the added cells of a row copy the attributes of its first cell (no
// pump). nx grows by n_app; the node and cell arrays are replaced. n_app = 0
// leaves the grid as it was.
void app_extend();

}  // namespace fluvia
