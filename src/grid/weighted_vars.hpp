// Weighted and plain transported variables.
//
// The transport equations advance their variables multiplied by sqrt(g) at
// the variable's position (the cell volume per unit index volume):
//   Uflx_up = sqrt(g)_up U_up,  Vflx_vp, Wflx_wp likewise at their faces,
//   rgdk_c, rgdeps_c, rgdCs_c = sqrt(g)_c times k_c, eps_c, Cs_c.
// The plain form divides by the weight; at the faces 1e-16 is added to the
// divisor, at centres with |sqrt(g)| < 1e-8 the plain value is 0.
#pragma once

namespace fluvia {

// Weighted from plain over the whole box, ghost layers included.
void prim_to_cons();
// Plain from weighted over the whole box. A non-finite W_wp is fatal.
void cons_to_prim();

}  // namespace fluvia
