// Centre diffusive fluxes of k and epsilon in index space.
//
// At every fluid cell centre, along each grid direction m (i, j, k):
//
//   dfk_m = (nu_t + nu)       * dk/dxi^m     (Prandtl-Schmidt number 1.0)
//   dfe_m = (nu_t/1.3 + nu)   * deps/dxi^m   (1.3 for epsilon)
//
// with nu = 1e-6 m2/s, nu_t the cell's own Nt_c, and the derivative per unit
// index taken as half the difference of the two neighbours; a closed
// neighbour is replaced by the cell itself (zero gradient at a closed face).
// The k-epsilon step averages these to the faces for the cross-derivative
// part of the diffusion on a non-orthogonal grid.
#pragma once

#include "common/array.hpp"

namespace fluvia {

// Writes the six arrays on the whole standard box: zero everywhere, the
// fluxes at fluid cells 1..ni x 1..nj x 1..nl, ghosts in i and j filled;
// without lateral periodicity the j components are 0 on rows 0 and nj+1.
void kep_gradflux(View<double, 3> dfk_gu, View<double, 3> dfk_yi, View<double, 3> dfk_tu,
                  View<double, 3> dfe_gu, View<double, 3> dfe_yi, View<double, 3> dfe_tu);
// The same, called by every thread of a running parallel region (which has
// taken the field strides and formed closed_rows, work_arrays.hpp), for the
// levels up to k_last (at least nl): the levels above it are left as they
// are, for a caller that reads none of them. Ends in a barrier.
void kep_gradflux_team(View<double, 3> dfk_gu, View<double, 3> dfk_yi, View<double, 3> dfk_tu,
                       View<double, 3> dfe_gu, View<double, 3> dfe_yi, View<double, 3> dfe_tu, int k_last);

// Whether any cell i0..i1 of row (j, k) or one of its six face neighbours
// is closed (flag not 0).
bool closed_near_row(int i0, int i1, int j, int k);

// Whether every cell i0..i1 of row (j, k) is closed or has a closed face
// neighbour.
bool walled_row(int i0, int i1, int j, int k);

}  // namespace fluvia
