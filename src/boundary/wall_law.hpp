// Wall laws: the friction velocity u* (m/s) at a bed, side wall or ceiling
// from the speed U (m/s) parallel to the wall, taken at a distance h (m) from
// it. Three descriptions of the wall, each in a layered form (U at a height
// inside a flow of several layers) and a one-layer form (U the speed of a
// single-layer flow, h its depth):
//
//   smooth wall      ustar_table    ustar_smooth    log law through cf_log
//   roughness ks     ustar_log      ustar_log1      U/u* = 8.5 + 2.5 ln(h/ks)
//   Manning n        ustar_rough_n  ustar_manning   ks = (n/0.0417)^6, or
//                                                   u* = sqrt(g) n U / h^(1/6)
//
// The smooth-wall laws look the friction coefficient cf up in the table
// cf_log by the whole-number Reynolds index m and return u* = U sqrt(cf/2).
// Entry m solves the implicit log law
//     sqrt(2)/b = ln(m b)/0.41 + 2.215674170048847,   cf = b^2,
// i.e. U/u* = ln(u* h/nu)/0.41 + 5.5 - 1/0.41 with m = U h/nu. ustar_table
// indexes with e*U*h/nu, which turns this into the plain law
// U/u* = ln(u* h/nu)/0.41 + 5.5.
//
// Inside the roughness layer (0 < h < ks) the layered rough laws take the
// divisor U/u* = 8.5 ln(1 + 30 h/ks) / ln 31, which meets the log law at
// h = ks and stays positive as h -> 0: the first cells of a flow of many thin
// layers lie there, and a fixed 8.5 would leave them with far too little
// friction. Elsewhere the rough laws floor their logarithm (L = 0, D = 8.5)
// where it is negative or undefined; a NaN or non-positive height takes that
// floor. The one-layer forms keep the floor. The laws keep no state and
// print nothing. The callers pick the law by i_UFRI (beds) or i_WFRI (side
// walls and ceilings) and report a bad option themselves.
#pragma once

#include "common/array.hpp"

namespace fluvia {

// First and last whole-number Reynolds index of the smooth-wall table.
inline constexpr int cf_log_first = 3;
inline constexpr int cf_log_last = 100000;

// Smooth-wall friction coefficient per Reynolds index, box (1:100000);
// entries 1 and 2 are never used and stay 0. Unallocated (all zero) until
// set_fric_table runs as the first step of start-up; read-only afterwards.
inline Array1<double> cf_log;

// Builds the table: allocates it on (1:100000) when needed and fills the
// entries 3..100000 by fixed-point iteration of the implicit log law.
void set_fric_table(Array1<double>& table);

// Roughness-height law at a height h inside a layered flow.
double ustar_log(double U, double h, double ks);
// One-layer form: the depth h enters as ln(h/ks - 1).
double ustar_log1(double U, double h, double ks);

// Smooth wall, layered flow: index e*U*h*rnu (rnu = 1/nu), clamped to the
// table. Writes u* into us.
void ustar_table(double& us, double U, double h, double rnu, View<const double, 1> table);
// Smooth wall, one layer: Re = U*h*rnu; cf = 0 below Re = 1e-5, the laminar
// 6/Re below 431, the table above.
void ustar_smooth(double& us, double U, double h, double rnu, View<const double, 1> table);

// Manning coefficient n turned into a roughness height, layered flow.
void ustar_rough_n(double& us, double U, double h, double n);
// Roughness height (n/0.0417)^6 of a Manning coefficient, as ustar_rough_n
// forms it.
double manning_ks(double n);

// Distance from a rough wall at which the plain log law has the slope of the
// layered rough laws at height h: h itself from ks up (and wherever the
// roughness-layer branch does not apply), (ks + 30 h)/31 inside the roughness
// layer, where the divisor 8.5 ln(1 + 30 h/ks)/ln 31 is the log law
// 8.5 + (8.5/ln 31) ln(y/ks) at that y. The equilibrium dissipation next to
// the wall, u*^3/(kappa y), takes this distance: it meets the plain one at
// h = ks and stays finite as h -> 0, as the velocity law does.
double rough_wall_distance(double h, double ks);
// Manning law of a single-layer flow of depth h; 0 for a depth that is not
// positive.
void ustar_manning(double& us, double U, double h, double n);

}  // namespace fluvia
