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
// print nothing.
//
// Which law a wall follows is an option: i_UFRI for the bed, i_WFRI for side
// walls, obstacle faces and ceilings. bed_law() and wall_law() read it, and
// ustar_layered, ustar_one_layer and dissipation_distance apply the law to a
// wall described by its roughness height and Manning coefficient. An option
// value that names no law is the caller's to report (known_law), each with
// its own message and at its own point of the run.
#pragma once

#include <cmath>
#include <cstdint>

#include "common/array.hpp"
#include "fields/conditions.hpp"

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

// The pieces of the rough layered laws, inline so that a loop over a row of
// wall cells forms them in vectors (the logarithms aside) with the same
// operations, in the same order, as the laws do for one cell.

// Roughness height (n/0.0417)^6 of a Manning coefficient, as ustar_rough_n
// forms it.
[[gnu::always_inline]] inline double manning_ks(double n) {
  const double r = n / 0.0417;
  const double r2 = r * r;
  return r2 * r2 * r2;
}

// True where h lies inside the roughness layer (both finite, 0 < h < ks).
// The tests are combined without branches, so that a loop takes them as a
// mask.
[[gnu::always_inline]] inline bool in_roughness(double h, double ks) {
  return (h > 0.0) & (h < ks) & std::isfinite(ks);
}

// Log-law divisor U/u* inside the roughness layer, 0 < h < ks: the law
// 8.5 + 2.5 ln(h/ks) would fall towards zero and below, so the divisor
// follows 8.5 ln(1 + x) / ln 31, x = 30 h/ks, instead. It meets 8.5 at
// h = ks, stays close to the unfloored law for 0.1 ks < h < ks and is
// positive for every h > 0, so a speed taken deep in the roughness layer
// still gives the friction of the whole wall. roughness_log_arg forms x,
// divisor_in_roughness_of the divisor from l = ln(1 + x).
[[gnu::always_inline]] inline double roughness_log_arg(double h, double ks) { return 30.0 * h / ks; }
[[gnu::always_inline]] inline double divisor_in_roughness_of(double l) {
  constexpr double ln31 = 3.4339872044851463;
  return 8.5 * l / ln31;
}
inline double divisor_in_roughness(double h, double ks) {
  return divisor_in_roughness_of(std::log1p(roughness_log_arg(h, ks)));
}

// Divisor U/u* = 8.5 + ln(h/ks)/0.41 of the Manning law above the roughness
// layer from l = ln(h/ks), floored at 8.5 (also where l is not a number).
[[gnu::always_inline]] inline double manning_divisor_of(double l) {
  const double D = 8.5 + 2.4390243902439024 * l;
  return (D >= 8.5) ? D : 8.5;
}

// Distance (ks + 30 h)/31 of the equilibrium dissipation inside the
// roughness layer (see rough_wall_distance).
[[gnu::always_inline]] inline double roughness_layer_distance(double h, double ks) {
  return (ks + 30.0 * h) / 31.0;
}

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

// Reciprocal kinematic viscosity of water (s/m^2) of the smooth-wall laws.
inline constexpr double rnu_water = 1e6;

// A friction law by its option value. Every value of the option is kept, so
// that a caller can tell a value that names no law (known_law) and order
// values as the option does.
enum class FrictionLaw : std::int32_t { smooth = 1, roughness = 2, manning = 3 };

// Law of the bed (i_UFRI) and of every other wall (i_WFRI).
inline FrictionLaw bed_law() { return static_cast<FrictionLaw>(i_UFRI); }
inline FrictionLaw wall_law() { return static_cast<FrictionLaw>(i_WFRI); }

inline bool known_law(FrictionLaw law) { return law >= FrictionLaw::smooth && law <= FrictionLaw::manning; }

// What a wall offers the laws: its roughness height ks (m), which the
// roughness law takes, and its Manning coefficient n, which the Manning law
// takes. The smooth law takes neither.
struct WallRoughness {
  double ks;
  double n;
};

// Friction velocity by a known law at a height h inside a layered flow:
// ustar_table, ustar_log or ustar_rough_n. 0 for a law that is not known.
inline double ustar_layered(FrictionLaw law, double U, double h, WallRoughness w) {
  double us = 0.0;
  switch (law) {
    case FrictionLaw::smooth: ustar_table(us, U, h, rnu_water, cf_log.view()); break;
    case FrictionLaw::roughness: us = ustar_log(U, h, w.ks); break;
    case FrictionLaw::manning: ustar_rough_n(us, U, h, w.n); break;
  }
  return us;
}

// Friction velocity by a known law of a single-layer flow of depth h:
// ustar_smooth, ustar_log1 or ustar_manning. 0 for a law that is not known.
inline double ustar_one_layer(FrictionLaw law, double U, double h, WallRoughness w) {
  double us = 0.0;
  switch (law) {
    case FrictionLaw::smooth: ustar_smooth(us, U, h, rnu_water, cf_log.view()); break;
    case FrictionLaw::roughness: us = ustar_log1(U, h, w.ks); break;
    case FrictionLaw::manning: ustar_manning(us, U, h, w.n); break;
  }
  return us;
}

// Wall distance of the equilibrium dissipation for the layered laws at
// height h: h at a smooth wall, rough_wall_distance with the roughness height
// of the law at a rough one (ks, or manning_ks(n) for the Manning law).
inline double dissipation_distance(FrictionLaw law, double h, WallRoughness w) {
  switch (law) {
    case FrictionLaw::roughness: return rough_wall_distance(h, w.ks);
    case FrictionLaw::manning: return rough_wall_distance(h, manning_ks(w.n));
    default: return h;
  }
}

}  // namespace fluvia
