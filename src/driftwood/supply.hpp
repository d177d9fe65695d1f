// Log supply: creates the logs of a supply event in their cells.
//
// Each new log is placed in its supply cell (cell centre, or a random point
// of the cell with i_DRI_set_random = 1) with its spheres at the floating
// depth below the local water surface, turned about the vertical by the
// initial angle (or at random), and tested for spheres in closed top cells
// (and, in the pending mode, for cells already holding spheres) with up to
// 100 trials.
//
//   drift3d_set_chain       chains (i_DRIFT = 3), LDR logs per cell at once
//   drift3d_set_chain_pend  chains, LDR_pend logs per cell, counted down
//   drift3d_set_arbit       clusters (i_DRIFT = 4), LDR logs per cell at once
//   drift3d_set_arbit_pend  clusters, LDR_pend logs per cell, counted down
//
// Every call reseeds the uniform generator from the clock and sets the
// floating depth dri_draft: the immersion of a sphere of diameter dn_diam
// whose submerged volume fraction t^2 (3r - t) / (4 r^3) equals rho_dn/1000.
#pragma once

namespace fluvia {

void drift3d_set_chain();
void drift3d_set_chain_pend();
void drift3d_set_arbit();
void drift3d_set_arbit_pend();

// Every supply call reseeds the generator from the clock while this is set;
// tests clear it and fix the seed themselves.
inline bool drift_seed_from_clock = true;

// Floating immersion depth of a sphere of diameter d and density rho (kg/m3)
// by bisection on the submerged volume fraction, to 1e-6 m.
double drift3d_draft(double d, double rho);

// Diameter (m) and mass (kg) of one sphere of the logs the conditions
// describe (chains of i_DRIFT = 3, clusters of i_DRIFT = 4), as the supply
// gives them; false when the model has no sphere.
bool drift3d_model_sphere(double& dsp, double& msp);

}  // namespace fluvia
