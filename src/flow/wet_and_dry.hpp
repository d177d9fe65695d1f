// Wetting and drying of shallow columns.
//
// The effective depth of a column is the water above the bed, or above the
// top of the highest closed layer below an open top layer, and 0 when the top
// layer itself is closed. With i_WAD = 1 a wet column dries at or below
// 0.99 H_min (or when its highest bed corner lies less than that below the
// surface): its flow fields are cleared, its surface falls to a film
// 0.01 H_min above the bed and the water above the film goes to its wet face
// neighbours in equal height shares (with none, it stays as a thicker film).
// A dry column re-wets when its qualifying wet neighbours (weight 1 across a
// face, 0.5 across a corner, at least r_wet_n together) can fill it: the
// column and those neighbours settle at the common level that keeps their
// water (face neighbours come down to it, corner neighbours halfway), and
// the column re-wets only when that level stands more than wet_depth() =
// 1.5 H_min above its bed and its highest bed corner and every giving
// neighbour stays that far above its own. The gap between the drying depth
// and the wetting depth keeps a column from flipping every step. Ghost cells
// and the start-up call (KT = 0), which sets the initial state, keep the
// plain rules (the mean level on re-wetting, the film on drying). During the
// run a wet column over a submerged block given by height (split at the
// block's top) does not dry: its water over the block stays in the flow.
// The dry state is L_dry; GRIDINI closes every layer of a dry column in LCB.
// With i_WAD = 0, dry_cell closes columns at or below 0.9 H_min for the rest
// of the time step only; with the near-dry balancing (i_WAD = 100) it does
// the same for the interior columns not closed as dry at the start, so that
// a bank or floodplain that drains stops sending out water it no longer has.
#pragma once

#include <cstdint>

#include "common/array.hpp"

namespace fluvia {

void wet_and_dry(std::int64_t kt);

// Depth (m) a column must reach above its bed and its highest bed corner to
// re-wet: 1.5 H_min.
double wet_depth();
void wet_and_dry_hot();
void dry_cell();
// The same from inside a parallel region: every thread of the team calls it
// and takes a share of the rows, after the calling thread has sized its work
// space before the region (dry_cell_prepare). It returns without a final barrier: the
// clearing of the closed columns' faces and flags may still go on, and the
// caller's next barrier completes it. It reads the node elevations ZP, the
// surface and bed at the cell centres and the obstacle flags, and writes
// only the flags and flow fields of the closed columns. Outside a region it
// runs on the calling thread.
void dry_cell_prepare();
void dry_cell_team();

// Effective depth of every cell of the plan box (-1:nx+1, -2:ny+1).
void effective_depth(View<double, 2> h_eff);

// Clears the face fluxes and velocities, the momentum right-hand sides and
// the pressure of column (i, j) over every level.
void dry_column_reset(int i, int j);

}  // namespace fluvia
