// Random disturbance of the inflow through one cross-section.
//
// Every face (IEXCIT, j, k), j = 1..nj, k = 1..nl, of the u-face section
// IEXCIT has its weighted flux multiplied by its own random factor
//
//   F <- F + (2r - 1) AMP_dist F,   r uniform on [0, 1),
//
// i.e. by a factor in [1 - AMP_dist, 1 + AMP_dist); one number per face,
// j fastest, open and closed faces alike. The section discharge is not
// preserved. The generator is reseeded from the system clock at every call.
#pragma once

namespace fluvia {

// Reseeds the shared generator from the clock, then inflow_disturb_draw.
// An IEXCIT outside the u-face index range -1 .. nx+1 prints its value,
// closes the project file and ends the run.
void inflow_disturb();

// The draws and the flux update of one call, from the generator's current
// state (no reseeding).
void inflow_disturb_draw();

}  // namespace fluvia
