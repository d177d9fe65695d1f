// Second half of the Reynolds-stress step: shear stresses at the cell edges
// and the production of k at cell centres. Internal to the turbulence module;
// REYNOL4 calls them after its centre loop.
#pragma once

#include <algorithm>
#include <cmath>

namespace fluvia {

// Time scale T = k/eps, bounded by the depth: the dissipation length
// Cmu^(3/4) k^(3/2)/eps (kappa z in the log layer) is at most kappa h, h the
// depth of the column. The bound acts as a floor on eps, so T and nu_t stay
// finite and change continuously as eps falls to 0 (growing turbulence
// starting from rest, where eps lags k), and nu_t <= Cmu^(1/4) kappa h
// sqrt(k). Where eps is above the floor, T is k/eps. No turbulence or no
// depth: T = 0. So is a denominator that is not positive: for k below about
// 1e-205 the floor k^(3/2) is flushed to zero, and with eps at or below 0
// the quotient would be infinite (the closure's rule for vanishing eps).
inline double bounded_time_scale(double K, double E, double h) {
  if (!(K > 0.0 && h > 0.0)) return 0.0;
  const double e_floor = 0.16431676725154984 * K * std::sqrt(K) / (0.41 * h);
  const double d = std::max(E, e_floor);
  return d > 0.0 ? K / d : 0.0;
}

// Weights of the non-linear closure for one call: e of S g S, f of
// S g Om - Om g S, d of Om g Om, and the coefficients of the eddy-viscosity
// function (R_mu) and of the factor F.
struct ClosureWeights {
  double e, f, d;
  double a1, a2, b1, b2, b3, b4, b5, h1, h2;
};

// Factor F of the non-linear terms at an edge: the smaller of F_cells (the
// mean of its four cells) and 1 / (1 + h1 St^2 + h2 Ot^2) of the edge's own
// invariants IS, IOm (clamped as at the centres) and time scale T.
double edge_damping(const ClosureWeights& w, double F_cells, double IS, double IOm, double T);

// Both are called by every thread of a running parallel region, which has
// taken the field strides and formed closed_rows (work_arrays.hpp), after the barrier that ends the writes of what
// they read; each ends in a barrier.
//
// RSGY, RSYT, RSTG at the edges, their ghost fill and the whole-array copies
// RSYG, RSTY, RSGT. Reads Nt_c, fNL_c, k_c, eps_c and the tensors.
void edge_shear_stresses_team(const ClosureWeights& w);

// Pk_c = tau^ab grad_a U_b at fluid cell centres and its ghost cells,
// complete at the caller's next barrier: it ends without one. Where the
// ghosts of a row follow from the row alone (rows_fill_ghosts) the thread
// that forms a row fills them; otherwise the fill follows the loop's
// barrier. Nothing of the closure reads Pk_c; the k-epsilon step reads it
// at its own cells only.
void production_of_k_team();

}  // namespace fluvia
