// One-dimensional steady water-surface profile by the standard-step method.
//
// Cross-sections are the node rows i = 1..nx (i = nx downstream); each is cut
// into strips j = 1..ny-1 between the node lines j and j+1. Starting from the
// given level at the downstream section, the march solves the energy balance
// between sections i+1 and i for the upstream level,
//
//   WL_i + a_i (Q/A_i)^2 / 2g = WL_{i+1} + a_{i+1} (Q/A_{i+1})^2 / 2g
//                               + dx/2 Q^2 (kappa_i + kappa_{i+1})
//
// with the energy coefficient a = A^2 S3/S1^3 (S3 = sum w h^3 f/n^3,
// S1 = sum h^(5/3) w f/n) and kappa = 1/K^2 the reciprocal squared
// conveyance (K = sum h^(5/3) w f/n over wet strips); f is the open-layer
// fraction of the strip and n its Manning coefficient. The level is found by
// relaxed fixed-point iteration; a section whose hydraulic depth A/T falls
// below the critical depth (Q/(T sqrt g))^(2/3) is raised to critical.
//
// Arguments (views keep the indices of the arrays they come from):
//   Q         discharge (m3/s)
//   WL_down   downstream water level (m)
//   nx, ny, nz  sections, node lines per section, node levels (nl = nz-1)
//   x, y, bed node x, y and bed elevation over (1:nx, 1:ny)
//   rough     Manning coefficient over the cells (1:nx-1, 1:ny-1)
//   levels    receives the level of every section (1:nx)
//   flags     cell flag over (1:nx-1, 1:ny-1, 1:nl), 1 = closed layer
//   r0        relaxation factor of the iteration
#pragma once

#include <cstdint>

#include "common/array.hpp"

namespace fluvia {

void wl_std_step(double Q, double WL_down, std::int32_t nx, std::int32_t ny, std::int32_t nz,
                 View<const double, 2> x, View<const double, 2> y, View<const double, 2> bed,
                 View<const double, 2> rough, View<double, 1> levels,
                 View<const std::int32_t, 3> flags, double r0);

// Energy coefficient of section i from the strip depths h(1:ny-1) and widths
// w(1:ny-1) and the flow area A. nxm = nx-1, nym = ny-1 cells.
double energy_coef(std::int32_t i, std::int32_t nxm, std::int32_t nym, std::int32_t nl,
                   View<const double, 2> rough, View<const double, 1> h, View<const double, 1> w,
                   double A, View<const std::int32_t, 3> flags);

// Reciprocal squared conveyance 1/K^2 of section i.
double inv_conv2(std::int32_t i, std::int32_t nxm, std::int32_t nym, std::int32_t nl,
                 View<const double, 2> rough, View<const double, 1> h, View<const double, 1> w,
                 View<const std::int32_t, 3> flags);

}  // namespace fluvia
