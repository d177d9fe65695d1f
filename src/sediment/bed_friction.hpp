// Bed friction velocity and exposure of the erodible layer.
//
// ustar_bed: the flow of the bottom cell layer drives every sediment formula
// of a bed step. With the cell-centre contravariant velocity (Uc, Vc) of
// layer 1 (means of the two face values) the horizontal speed is
//
//   |u| = sqrt((g22 Vc + 2 Uc g12) Vc + g11 Uc Uc)
//
// and u* follows from the rough-wall log law at half the height of the bottom
// cell, z = 0.5/sqrt(g^33), with the cell's roughness height ks:
//
//   u* = |u| / (8.5 + 2.5 max(ln(z/ks), 0)),   0 where g^33 < 1e-8.
//
// CAL_EXPO: where a thin erodible layer ELB lies on a non-erodible bed
// (LUE = 1) only part of it is available to the flow. With the Shields number
// tau* = u*^2/(s g d) and its critical value tau*c:
//
//   tau* <= tau*c   f_expo = 1 when ELB > 10 d, else 0 (erodible cells: 1)
//   tau* >  tau*c   G = d (1 + 1.42 (tau*/tau*c - 1)^0.64) is the depth the
//                   flow sets in motion; f_expo = 1 when ELB >= G, else
//                   sin(pi/2 ELB/G) (erodible cells: 1)
#pragma once

namespace fluvia {

// us_bed on the cells 1..ni x 1..nj, then its ghost cells (even field).
void ustar_bed();

// f_expo on the cells 1..ni x 1..nj; ghost cells are not written. A
// non-erodible cell above the threshold with a negative erodible layer prints
// "ELB(i,j) < 0 in LUE(i,j) = 1 !!!!!" with i, ELB and LCB of the cell,
// closes the project file and stops.
void CAL_EXPO();

}  // namespace fluvia
