// Initial flow state at start-up.
//
// initial_zero  sets the velocities, pressure, eddy viscosity, Reynolds
//               stresses, grid velocities and moving-grid terms to 0 and k,
//               epsilon to 1e99 times their background values over the whole
//               box; copies the surface and bed node levels of ZP into zs_g
//               and zb_g.
// initial_velo  contravariant U at the u-faces from the rough-wall log law,
//               U ~ (ln(z/ks)/0.41 + 8.5) / sqrt(g11), scaled per
//               cross-section so that the sqrt(g)-weighted flux through its
//               fluid faces equals the first hydrograph discharge (times
//               rateQ_ini when the ramp is on).
// initial_kep   k = 4.78 u*^2 exp(-2 zr/h), eps = 900 k^2 in every fluid
//               cell, u* from the bed friction law at the first open layer,
//               zr the height above the bottom of the flow, h the depth.
#pragma once

namespace fluvia {

void initial_zero();
void initial_velo();
void initial_kep();

}  // namespace fluvia
