// Inflow turbulence: equilibrium k and epsilon on the first cell row.
//
// Each column j of the inflow row i = 1 takes its friction velocity u* from
// the speed U and half height z of its first open cell (the bed law chosen by
// i_UFRI: smooth wall through cf_log, roughness height ks, or Manning n),
// and its depth h = zpc - z0 above the bottom z0 of that cell. Every open
// cell whose centre lies d = zc - z0 above that bottom gets
//
//   kt  = 4.78 u*^2 exp(-2 d / h)          (m2/s2)
//   eps = 900 kt^2                          (m2/s3)
//
// so kt is largest near the bed and falls to 4.78 e^-2 u*^2 at the surface.
// Closed cells get 0. The plain values k_c, eps_c and their sqrt(g)-weighted
// transported forms rgdk_c, rgdeps_c are written together (weight rgd_c of
// the inflow cell), then copied to the upstream ghost cells i = 0, -1 and to
// the two ghost layers above the surface; with j_REP = 1 the inflow row's
// ghost columns in j follow the periodic fill.
#pragma once

namespace fluvia {

// Sets k and epsilon on the inflow row as above. An i_UFRI other than 1, 2
// or 3 prints "!!!!! i_UFRI ERROR !!!!!", closes the project file and ends
// the run before any value is written.
void kep_inlet();

// The same by the columns of the inflow row, for a team: each column's
// profile reads nothing that another column writes, and with no periodic
// fill across the channel its ghost cells are copies within the column.
// kep_inlet_by_columns says whether that holds (no periodic fill across,
// and a bed law that exists: otherwise kep_inlet, on one thread, fills
// across or reports the law). Every thread of a team calls
// kep_inlet_columns_team and takes columns while any are left; it returns
// without a barrier, and the caller's next barrier completes the profile.
bool kep_inlet_by_columns();
void kep_inlet_columns_team();

}  // namespace fluvia
