// Input of the two-dimensional grid: node counts, node coordinates, the node
// elevations and cell attributes, the shifts of periodic channels, the test
// whether the grid suits the chosen periodic boundary, the elevation cap and
// the upstream approach reach.
#pragma once

namespace fluvia {

// Reads the grid and its attributes into the arrays of fields/grid_input.hpp
// and sets nx and ny (the approach reach included when i_APP = 1). A failed
// size, coordinate or elevation read stops the run: there is no grid to go
// on with.
void cgns_read_grid_coord();

// Stops the run naming the first node (i, j) whose coordinate or elevation
// is not a finite number (NaN or infinite).
void check_grid_finite();

// Shifts and drops of the periodic boundary (Lx_pbc, Ly_pbc, Lx_mpbc,
// Ysum_mpbc from the corner nodes; dz_x_pbc, dz_y_pbc from the end rows).
void set_pbc_shifts();

// Tests the corner nodes against the periodic boundary that i_REP, i_MR and
// j_REP select; on a mismatch prints which boundary the grid does not suit
// and waits for Enter. Returns true when the grid failed the test.
bool pbc_grid_test();

// One mismatch measure: |a - b|, taken relative to |ref| when above 0.01 m;
// true when the result exceeds 0.01.
bool pbc_mismatch(double a, double b, double ref);

// Caps high ground: every node strictly above z_base gets z_base + z_increase.
void zmod_clip();

}  // namespace fluvia
