// Sediment constants of the run.
//
// Grains of diameter d = DM0 and density RHO_S in water (1000 kg/m3,
// nu = 1e-6 m2/s, g = 9.81 m/s2):
//
//   s    = RHO_S/1000 - 1                 submerged specific gravity
//   w0   = sqrt(2/3 s g d + b^2) - b,     b = 6 nu/d   settling velocity (m/s)
//   u*c^2 (cm2/s2) by grain size dc = 100 d (cm), piecewise:
//          dc >= 0.303            80.9 dc
//          0.118  <= dc < 0.303  134.6 dc^(31/22)
//          0.0565 <= dc < 0.118   55.0 dc
//          0.0065 <= dc < 0.0565   8.41 dc^(11/32)
//          dc < 0.0065           226 dc
//   Tsc  = u*c^2 / (g s d) / 10000 * r_Tsc   critical Shields number
//   Sc_sus = 1                             turbulent Schmidt number of the
//                                          suspended load
//
// The bed of the start is frozen as the non-erodible reference zb0; the
// erodible-layer thickness is ELB = zb - zb0, zero right after set-up. A
// restart replaces zb0 and ELB (and us_bed) with the stored arrays; the four
// scalars always come from here.
#pragma once

namespace fluvia {

inline double s_sed{};   // submerged specific gravity RHO_S/1000 - 1
inline double w0{};      // settling velocity of a grain (m/s)
inline double Tsc{};     // critical Shields number
inline double Sc_sus{};  // turbulent Schmidt number of the suspended load

// Settling velocity of a grain of diameter d (m) in a fluid of kinematic
// viscosity nu (m2/s), submerged specific gravity s, gravity g.
void w0_Rubey(const double& d, const double& nu, const double& s, const double& g, double& w0_out);

// Critical friction velocity squared (cm2/s2) of a grain of dc centimetres.
double ustar_crit2_cm(double dc);

// Sets s_sed, Sc_sus, w0, Tsc, zb0 (a copy of the whole bed zb with the
// downstream ghost columns of both re-extrapolated) and ELB = zb - zb0.
// Tests nothing: DM0 > 0 and RHO_S > 1000 are the caller's condition.
void set_sed_para();

}  // namespace fluvia
