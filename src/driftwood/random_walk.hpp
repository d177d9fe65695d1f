// Random walk: turbulent velocity fluctuation of the flow felt by the logs.
//
// In every cell open to flow and driftwood the amplitudes sigma_a are the
// square roots of the eight-node means of the normal Reynolds stresses uu,
// vv, ww (mean-square fluctuations along the grid directions). The
// fluctuation along the first grid direction is a first-order autoregressive
// process with the Lagrangian time scale
//   T = 0.4 h / sigma_u            (z/h > 0.6, upper part of the flow)
//   T = 0.52 sqrt(h z) / sigma_u   (below),
// h the depth and z the cell centre's height above the bed:
//   u' <- R u' + sigma_u sqrt(1 - R^2) G_u,   R = exp(-dt_dem / T),
// whose stationary variance is sigma_u^2; the other two components are drawn
// afresh, v' = sigma_v sqrt(1 - R^2) G_v, w' = sigma_w sqrt(1 - R^2) G_w.
// G are standard normal numbers (Box-Muller, one value of each pair picked
// at random). The grid components are turned into Cartesian ones along the
// unit base vectors: rw_u, rw_v, rw_w at cell centres; rw_us keeps u'.
#pragma once

namespace fluvia {

// Refreshes the node Reynolds stresses and draws the fluctuations of every
// open cell 1..ni, 1..nj, 1..nl (closed cells keep their values).
void drift3d_random_walk();

// The same draw from the node stresses as they stand (without refreshing
// them from the Reynolds-stress fields).
void drift3d_random_walk_cells();

}  // namespace fluvia
