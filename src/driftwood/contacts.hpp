// Contacts between the spheres of different logs (soft-sphere law).
//
// For spheres of radii rp, rq, masses mp, mq and contact distance
// h = (dp + dq)/2, with the gap = centre distance - h:
//   kn = (2/3) E / 0.91 sqrt(R*),  R* = rp rq / (rp + rq),  ks = kn / 2.6,
//   cn = -2 ln(e) sqrt(m kn / (ln^2 e + pi^2)),  m = (mp + mq)/2,
//   ct = sqrt(ks/kn) cn.
// In the local frame (e1 along the line of centres) an overlap gives the
// normal force Fn = -kn gap + cn d1/dt (the elastic part capped at
// kn h ratio_overlap, the damper scaled by the same cap), tangential springs
// ks d2, ks d3 with dampers ct, and Coulomb sliding at 0.8 times the elastic
// normal force. Floating spheres close to each other (gap < X) may attract
// with Fa = -4 coe_ATT_max h kn (gap/X)(1 - gap/X).
// The sub-step is a twentieth of the period 2 pi sqrt(m / (2 kn)) of the
// stiffest pair.
#pragma once

#include <cstdint>

#include "driftwood/wood.hpp"

namespace fluvia {

// Adds the contact forces and moment terms of all sphere pairs of different
// logs to fcx .. mcz (the driver zeroes them before).
void drift3d_contact_all();

// Contact of sphere r of log p with sphere s of log q: force on sphere r of
// p (N) and the moment term (before the factor of a radius).
void drift3d_contact(std::int32_t p, std::int32_t q, std::int32_t r, std::int32_t s, double& fx,
                     double& fy, double& fz, double& mx, double& my, double& mz);

// Discrete-element sub-step (s), at most dt: a twentieth of the contact
// period of two spheres of the log model (so it is known before any log
// exists) and of every pair of live logs.
double drift3d_dt_dem();

// w = M v.
void mat3_vec(const Mat3& M, const Vec3& v, Vec3& w);
// Minv = M^-1 by cofactors over the determinant (no test for zero).
void mat3_inv(const Mat3& M, Mat3& Minv);

}  // namespace fluvia
