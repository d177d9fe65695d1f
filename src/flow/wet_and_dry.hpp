// Wetting and drying of shallow columns.
//
// The effective depth of a column is the water above the bed, or above the
// top of the highest closed layer below an open top layer, and 0 when the top
// layer itself is closed. With i_WAD = 1 a wet column dries at or below
// 0.99 H_min (or when its highest bed corner lies less than that below the
// surface): its flow fields are cleared and its surface set 0.01 H_min above
// the bed; a dry column re-wets when its qualifying wet neighbours (weight 1
// across a face, 0.5 across a corner, at least r_wet_n together) hold a mean
// level more than 1.01 H_min above its bed and above its highest bed corner.
// The dry state is L_dry; GRIDINI closes every layer of a dry column in LCB.
// With i_WAD = 0, dry_cell closes columns at or below 0.9 H_min for the rest
// of the time step only.
#pragma once

#include <cstdint>

#include "common/array.hpp"

namespace fluvia {

void wet_and_dry(std::int64_t kt);
void wet_and_dry_hot();
void dry_cell();

// Effective depth of every cell of the plan box (-1:nx+1, -2:ny+1).
void effective_depth(View<double, 2> h_eff);

// Clears the face fluxes and velocities, the momentum right-hand sides and
// the pressure of column (i, j) over every level.
void dry_column_reset(int i, int j);

}  // namespace fluvia
