// Explicit right-hand sides of the three momentum equations.
//
// Each equation is written for the sqrt(g)-weighted contravariant flux of its
// own component, q = sqrt(g) U^a (Uflx_up, Vflx_vp, Wflx_wp), on the
// staggered faces of the curvilinear grid:
//
//   dq/dt = A + B - wsh q + sqrt(g) C + D  (+ the pressure-step terms)
//
//   A  advection: minus the net outflow of q through the six sides of the
//      face's control volume, carried by the contravariant velocities
//      (relative to the moving grid in the vertical); first-order upwind,
//      or limited third order (flux_muscl) with i_SCHEME = 2 where the
//      four-face stencil lies in open water below the top layer;
//   B  surface wind stress on top-layer u- and v-faces (i_wind /= 0);
//   wsh  friction coefficient of bed, top-wall and side-wall faces (1/s);
//   C  curvature: the Christoffel symbols of the face contracted with the
//      momentum-flux tensor R + nu S - U U averaged to the face;
//   D  divergence of the sqrt(g)-weighted Reynolds plus viscous stress
//      R + nu S (nu = 1e-6 m^2/s) over the control volume.
//
// The results are funew, fvnew, fwnew (open faces of the loop ranges; other
// faces keep their values) and the face friction coefficients wsh_up,
// wsh_vp, wsh_wp (0 at every face of the loop ranges that takes no
// friction). The pressure step advances the fluxes with them.
//
// Loop ranges: u-faces k = 1..nl, j = 1..nj, i = 2-i_REP..ni+1-i_REP;
// v-faces k = 1..nl, j = 2-j_REP..nj, i = 1..ni; w-faces k = 2..nl,
// j = 1..nj, i = 1..ni (the bed and surface faces are not computed).
//
// The u-equation checks its stress divergence and its result for NaN: the
// face is printed and the value replaced (0 for the divergence, the
// previous step's fuold for the result); with i_debug_stop = 1 the project
// file is closed and the run stops.
#pragma once

namespace fluvia {

// Momentum right-hand sides with upwind or limited third-order advection
// (every i_SCHEME except 3).
void MOMENTUM();

// The momentum equations for a region that runs other parts of the step
// too: momentum_prepare on one thread (the views of the fields, with the
// flat strides of the common field box), at any point of the step after
// every field the equations read exists, before the region's barrier that
// precedes them; then MOMENTUM_team (or MOMENTUM_QUICK_team) by every thread
// of the region, ending without a barrier: the right-hand sides and wall
// stresses are complete at the caller's next barrier.
void momentum_prepare();
void MOMENTUM_team();

}  // namespace fluvia
