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
// Plain from weighted over the whole box. A W_wp that is not a number is
// fatal: it prints "w flux nan" with the first such cell and stops.
void cons_to_prim();
// The conversion from inside a parallel region: every thread of the team
// calls it, the rows are shared among the team and it ends in a barrier.
// The check of W_wp follows with cons_to_prim_check on one thread, after
// the region or inside it after the conversion's closing barrier, which
// every thread passes with its NaN flag raised (outside a region the
// conversion runs on the calling thread).
void cons_to_prim_team();
void cons_to_prim_check();

}  // namespace fluvia
