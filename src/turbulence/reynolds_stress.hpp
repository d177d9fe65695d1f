// Reynolds stresses, eddy viscosity and production of k (k-epsilon closure).
//
// Every stress array holds tau^ab = -<u'^a u'^b>, the kinematic Reynolds
// stress with the sign of the momentum equations, in contravariant grid
// components (isotropic part -(2/3) k g^ab):
//
//   RSGG, RSYY, RSTT   tau^11, tau^22, tau^33   cell centres
//   RSGY (= RSYG)      tau^12                   uv edges
//   RSYT (= RSTY)      tau^23                   vw edges
//   RSTG (= RSGT)      tau^31                   wu edges
//
// Linear closure (i_Non_L = 1), with the doubled strain rate S^ab:
//
//   nu_t = 0.09 f_s k^2/eps,   tau^ab = nu_t S^ab - (2/3) k g^ab
//
// f_s = 1 - exp(-10 d eps_s / k_s^1.5) damps nu_t towards the free surface
// (d the depth of the cell centre, k_s, eps_s the top-layer values). The
// time scale k/eps is bounded by the depth h of the column: eps is taken as
// at least Cmu^(3/4) k^1.5/(kappa h), the dissipation of a length scale
// kappa h (Cmu = 0.09, kappa = 0.41), so nu_t <= Cmu^(1/4) kappa h sqrt(k)
// and nu_t grows continuously while eps is still near 0.
// Non-linear closure (i_Non_L = 2 quadratic, 3 with cubic terms): with the
// time scale T = k/eps, the strain and rotation parameters
// S~ = T sqrt(tr(SgSg)/2), Om~ = T sqrt(-tr(OmgOm g)/2),
//
//   nu_t = 0.09 f_s T k min(R_mu, 1),
//   R_mu = (1 + a1 S~^2 + a2 Om~^2) /
//          (1 + b1 S~^2 + b3 S~ Om~ + b2 Om~^2 + b4 S~^2 Om~^2 + b5 (S~^4 + Om~^4)),
//   tau^ab = [S^ab - F T (f (SgOm - OmgS) + e (SgS - I_S g^ab/3)
//                        + d (OmgOm - I_Om g^ab/3))^ab] nu_t - (2/3) k g^ab
//            - nu_t F T^2 [C4 (OmgSgS - SgSgOm) + C5 (OmgOmgS + SgOmgOm
//                           - (2/3) tr(SgOmgOmg) g^ab)]^ab        (cubic)
//
// with F = 1/(1 + h1 S~^2 + h2 Om~^2), e, f, d from C1..C3 and a1..h2 from the
// coefficient set i_AHK. Cells next to a closed cell take fixed near-wall
// normal stresses; edges touching a closed cell only the isotropic part.
// The production of k is P_k = tau^ab grad_a U_b at cell centres.
#pragma once

#include <cstdint>

namespace fluvia {

// One call per time step, after cons_to_prim: velocity gradients (VELGRAD),
// eddy viscosity Nt_c, normal stresses, strain and rotation parameters
// (Sstr_c, Srot_c, SR_c), edge shear stresses and their transposed copies,
// and the production of k Pk_c; ghosts in i and j filled. KT is the step
// counter (not used).
void REYNOL4(std::int32_t KT);

// REYNOL4 in two parts, for a region that runs other parts of the step too:
// on one thread before the closure (with the cell flags of the step) the
// work space and the preparation of the closed rows (closed_rows_prepare,
// whose scan and settling, work_arrays.hpp, the caller's team runs before
// the closure), then the closure by every thread of the region, with the
// flat strides of the common field box taken. The team form ends without
// a barrier: its last loop, the production of k with the ghost cells of
// Pk_c, is complete at the caller's next barrier; that loop reads the
// stresses, the velocity gradients, the metric, the flags and the closed
// rows, which nothing may change before that barrier, and not k and eps.
void REYNOL4_prepare();
void REYNOL4_team();

}  // namespace fluvia
