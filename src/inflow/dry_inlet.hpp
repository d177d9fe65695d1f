// Dry inlet: re-wetting the inflow row of an open channel.
//
// The discharge of an open channel enters through the u-faces on node column
// 1 into the first cell row i = 1. When wetting and drying has closed every
// bottom cell of that row, no inlet face is open. dry_inlet then
//   - raises the inlet surface zpc (rows i = -1, 0, 1) to
//       wl_upst = Emin(1) + 2.1 H_min
//     (at least 0.01 H_min above each cell's own bed) and reopens the rows
//     deeper than H_min (L_dry = 0, LCB/FLCB from the obstacle flags);
//   - rebuilds the surface nodes of node columns 1 and 2 from the fluid top
//     cells, the ghost node columns along the inlet bed slope (i_BC_z = 0) or
//     by linear extrapolation, and re-lays those node columns between bed
//     and surface;
//   - recomputes the metric and the inflow k and epsilon;
//   - imposes the rough-wall log law U/u* = ln(z/ks)/0.41 + 8.5 on the inlet
//     faces, scaled so that the faces carry Q_hyd, with zero cross and
//     vertical fluxes on the row and zero vertical grid velocity on the
//     inlet node columns (the jump of the inlet grid is not grid motion).
//
// wet_inlet_min is the light guard of the surface updates: the shallowest
// open, wet cell of row 1 is lifted to 2.1 H_min when it is shallower, with
// water that the other cells of the row hand over.
#pragma once

namespace fluvia {

// Acts only when every bottom cell LCB(1, j, 1), j = 1..nj, is closed;
// otherwise returns without a change. A scaled inlet velocity that is not a
// number prints "inlet_u nan 2" with its indices and values, closes the
// project file and ends the run.
void dry_inlet();

// The shallowest cell (1, j_min) of the inflow row (the first of equal
// depths) among the open top cells (LCB(1, j, nl) = 0) that are not dry
// (L_dry, with i_WAD = 1) is lifted towards zb + 2.1 H_min when its depth is
// below 2.1 H_min. The other such cells of the row give the water, each in
// proportion to its depth above 2.1 H_min (plan areas area2d), so the water
// of the row is unchanged and no giver falls below 2.1 H_min; when they hold
// less than the lift needs, the cell rises as far as their water goes. Rows
// i = -1 and 0 take the new level of the lifted cell and the drop of each
// giver. Nothing else changes.
void wet_inlet_min();

}  // namespace fluvia
