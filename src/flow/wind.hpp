// Surface wind stress.
//
// A steady wind of speed U10 (m/s, 10 m above the water) blowing in the
// direction theta from the x axis towards the y axis exerts on the water
// surface the kinematic stress (per unit air density)
//
//   tau = Cd U10^2 (cos theta, sin theta),   Cd = (0.8 + 0.065 |U10|) 1e-3,
//
// (1.45e-3 at 10 m/s). At start-up it is turned once into its contravariant
// components on the top-layer u- and v-faces,
//
//   twind_up(i,j) = DGUDX_up tau_x + DGUDY_up tau_y   at u-face (i,j,nl),
//   twind_vp(i,j) = DYIDX_vp tau_x + DYIDY_vp tau_y   at v-face (i,j,nl),
//
// which the momentum right-hand sides multiply by the air-to-water density
// ratio, sqrt(g) of the face and sqrt(g^33) (one over the layer thickness)
// and add to the top layer while i_wind /= 0. The arrays are never
// recomputed: they follow the grid as it stands at start-up.
#pragma once

#include <cstdint>

#include "common/array.hpp"

namespace fluvia {

// Calculation conditions of the wind, read by wind_read.
inline std::int32_t i_wind{};  // 0 no wind term; otherwise the wind acts on the top layer
inline double uwind10{};       // wind speed 10 m above the surface (m/s)
inline double w_ang_deg{};     // wind direction, degrees from the x axis towards the y axis

// Contravariant wind stress per unit air density on the top-layer faces:
// twind_up on (1:nx, 1:nj), twind_vp on (1:ni, 1:ny).
inline Array2<double> twind_up;
inline Array2<double> twind_vp;

// Reads "i_wind", "uwind10" and "w_ang_deg" from the project file; a failed
// read prints its line and leaves the scalar as the read left it.
void wind_read();
// Allocates twind_up and twind_vp on their boxes.
void wind_alloc();
// Sets both arrays to 0.
void wind_zero();
// Fills both arrays from the wind keys and the inverse base vectors of the
// top layer.
void wind_stress();

}  // namespace fluvia
