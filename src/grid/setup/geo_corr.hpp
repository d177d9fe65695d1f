// Bed geometry correction of the starting grid.
//
// With the bed nodes ZP(.,.,1) and the water-surface nodes ZP(.,.,nz) of the
// starting grid in place, the node depths h = ZP(nz) - ZP(1) of two nodes
// joined by a grid edge of length L may differ too steeply,
//
//     |h2 - h1| / L > SL_LIMIT,
//
// or their ratio max(h)/min(h) may exceed RT_LIMIT (tested only where both
// depths are at least H_min and without wetting and drying). Such an edge
// gets its two bed nodes moved by equal amounts in opposite senses, the
// surface staying put, so that the sum of the bed elevations is unchanged:
// the slope exactly to the limit, the ratio to just below it. Whole sweeps,
// first the edges along i, then along j, repeat until a sweep corrects
// nothing, at most 99 sweeps. Edges with closed bottom cells on both sides
// are skipped.
#pragma once

namespace fluvia {

// Corrects ZP(i, j, 1) for i = 1..nx, j = 1..ny in place. With i_GEOCORR = 1
// the limits SL_LIMIT and RT_LIMIT are set to 2.0 and 3.0 first. Prints
// "loop=" with the sweep number at every sweep and one line per correction.
// Returns the number of sweeps made (0..99).
int geo_corr();

}  // namespace fluvia
