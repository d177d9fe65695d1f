// Vegetation drag on the horizontal face velocities.
//
// Stems of frontal area lambda per unit volume (aLambda_veg, 1/m) with drag
// coefficient Cd (Cd_veg) slow the flow by the quadratic drag
// (1/2) Cd lambda |u| u. At a u-face with n of its two cells vegetated
// (VEG_c) the rate of change of the contravariant velocity is
//
//   Fveg_up = -(0.25 Cd lambda) n U s,   s = sqrt(g11 U^2 + 2 g12 U V' + g22 V'^2),
//
// s the speed (m/s) from U and the cross velocity V' averaged over the four
// surrounding v-faces, with the face's covariant metric; the v-faces
// likewise. A face beside a closed cell, or between two unvegetated cells,
// gets 0. The pressure step adds the terms times sqrt(g) of the face.
#pragma once

namespace fluvia {

// Writes Fveg_up on the u-face range k = 1..nl, j = 1..nj,
// i = 2-i_REP..ni+1-i_REP and Fveg_vp on the v-face range k = 1..nl,
// j = 2-j_REP..nj, i = 1..ni; nothing else.
void VEG_DRAG();

}  // namespace fluvia
