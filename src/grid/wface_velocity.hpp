// Horizontal contravariant velocities at a w-face.
//
// Neither U nor V is stored at the w-faces. Between cells (i,j,k-1) and
// (i,j,k) they are taken as the mean of the two faces of each cell, each
// pair weighted by its cell's fluid indicator:
//   U_w = 0.5 [ (U(i,j,k) + U(i+1,j,k)) F_up + (U(i,j,k-1) + U(i+1,j,k-1)) F_lo ]
//         / (F_up + F_lo)
// and likewise V_w from the v-faces j and j+1. Callers use them at w-faces
// with fluid on both sides only.
#pragma once

#include "common/array.hpp"
#include "fields/fields.hpp"

namespace fluvia {

inline double upp_at_wpp(View<const double, 3> f, int i, int j, int k) {
  const double fu = FLCB(i, j, k), fl = FLCB(i, j, k - 1);
  return 0.5 * ((f(i, j, k) + f(i + 1, j, k)) * fu + (f(i, j, k - 1) + f(i + 1, j, k - 1)) * fl) /
         (fu + fl);
}

inline double vpp_at_wpp(View<const double, 3> f, int i, int j, int k) {
  const double fu = FLCB(i, j, k), fl = FLCB(i, j, k - 1);
  return 0.5 * ((f(i, j, k) + f(i, j + 1, k)) * fu + (f(i, j, k - 1) + f(i, j + 1, k - 1)) * fl) /
         (fu + fl);
}

}  // namespace fluvia
