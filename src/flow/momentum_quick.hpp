// Momentum right-hand sides with QUICK-type advection.
//
// The same right-hand sides as MOMENTUM (wind, friction, curvature and
// stress divergence, composed alike) with the advective side fluxes a q_f
// from the quadratic upwind face value
//
//   q_f = (q_U + q_D)/2 - (q_D - 2 q_U + q_F)/8,
//
// U the upwind face, D the downwind face and F the face beyond U. Fall-backs
// to first-order upwind (a q_U): in the equation's own direction where the
// flow comes from a wall face (the cell beyond it closed); in the cross
// directions where F is solid (and no flux at all through a side whose
// neighbouring face is solid); near open ends in the first direction; and
// on the horizontal sides of the highest w-faces. The top layer of the u-
// and v-equations is treated like every other layer. No value is checked
// for NaN.
#pragma once

namespace fluvia {

// Momentum right-hand sides for i_SCHEME = 3.
void MOMENTUM_QUICK();

// MOMENTUM_QUICK by every thread of a region, after momentum_prepare (see
// momentum.hpp); no barrier at the end.
void MOMENTUM_QUICK_team();

}  // namespace fluvia
