// Second half of the Reynolds-stress step: shear stresses at the cell edges
// and the production of k at cell centres. Internal to the turbulence module;
// REYNOL4 calls them after its centre loop.
#pragma once

namespace fluvia {

// Weights of the non-linear closure for one call: e of S g S, f of
// S g Om - Om g S, d of Om g Om, and the coefficients of the eddy-viscosity
// function (R_mu) and of the factor F.
struct ClosureWeights {
  double e, f, d;
  double a1, a2, b1, b2, b3, b4, b5, h1, h2;
};

// RSGY, RSYT, RSTG at the edges, their ghost fill and the whole-array copies
// RSYG, RSTY, RSGT. Reads Nt_c, fNL_c, k_c, eps_c and the tensors.
void edge_shear_stresses(const ClosureWeights& w);

// Pk_c = tau^ab grad_a U_b at fluid cell centres, then its ghost fill.
void production_of_k();

}  // namespace fluvia
