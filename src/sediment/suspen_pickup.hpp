// Pick-up rate of suspended sediment from the bed.
//
// The entrainment rate per unit bed area is w0 * pkup, pkup having the units
// of the suspended concentration. With tau* = u*^2/(s g d):
//
//   pkup = max(0, 0.008 (alpha g s d/(u* w0) Omega(tau*) - 1)),  alpha g = 1.3734
//
//   Omega = tau*/B* exp(-a^2)/(2 sqrt(pi) P) + tau*/(B* eta0) - 1,
//   a = B*/tau* - 1/eta0,  B* = 0.143,  1/eta0 = 2,  P = erfc(a)/2,
//
// with P from the three-term polynomial approximation of the normal
// distribution function, and Omega = 0 for tau* <= 1e-10, P = 0 or a result
// below 1e-10. On a non-erodible cell the rate is lowered so that one step
// erodes at most the erodible layer ELB that is left:
//
//   (pkup - c1) w0 dt/(1 - PORO) <= ELB,   c1 the bottom-cell concentration.
#pragma once

namespace fluvia {

// Omega of the pick-up formula for the Shields number tau.
void CAL_OMEGA(const double& tau, double& omega);

// pkup on the cells 1..ni x 1..nj, then its ghost cells (even field).
void SUSPEN_pickup();

}  // namespace fluvia
