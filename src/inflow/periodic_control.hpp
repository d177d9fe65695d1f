// Discharge control of a periodic channel.
//
// A periodic channel has no inflow boundary, so its discharge follows from
// the driving slope and the depth. Every 100 steps the measured mean
// discharge QUD is brought towards the target Q_hyd by one of two controls:
//
//   slope  (i_gh_PBC = 1)  Q ~ sqrt(S) at fixed depth, so
//                            SI_now <- SI_now (Q_hyd / QUD)^2,
//                          held in [1e-8, 0.1]; the pressure step drives the
//                          flow with the extra slope delta_SI = SI_now - SI_ini
//                          while the bed slopes stay at SI_ini.
//   level  (i_gh_PBC = 2)  the water surface is raised by
//                            dH = 0.11 H_ave (1 - QUD / Q_hyd)
//                          everywhere; each node column is re-stretched
//                          above its split node, and the u-fluxes of the
//                          stretched layers grow with their face height
//                          (ratio r = 1 + dH / (column height above the split
//                          node)), so the velocities are kept.
#pragma once

namespace fluvia {

// Slope control; prints "Q_hyd QUD" and "SI_ini, SI_now, delta_SI" (the
// latter with the delta_SI of the previous correction). A 0/0 ratio
// (QUD = Q_hyd = 0) leaves SI_now as it is.
void gh_PBC_slope(double QUD);

// Level control; prints nothing. Without a positive target discharge the
// level step is undefined and nothing changes.
void gh_PBC_level(double QUD);

}  // namespace fluvia
