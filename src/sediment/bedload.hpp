// Bed-load flux through the cell faces of the bed.
//
// Transport rate of a cell (bottom layer, m2/s), with tau* = u*^2/(s g d),
// R = sqrt(s g d^3), f = f_expo, r = |u|/u* and mu = tan(TH_REP):
//
//   i_BEDL = 1   q = 8 f R (tau* - tau*c)^1.5
//   i_BEDL = 2   q = f R tau*^1.5 (r/mu) (1 - tau*c/tau*) (1 - sqrt(tau*c/tau*))
//   i_BEDL = 3   the threshold raised by the bed slope along the flow
//                S = (Uc dz/dxi + Vc dz/deta)/|u|:
//                  tau*ce = tau*c (1 + S/mu),  A = sqrt(tau*c) (1 + S/(2 mu))
//                q = f R (r/mu) (tau* - tau*ce)(sqrt(tau*) - A)(1 - S/mu),
//                0 when max(0, tau*ce) > tau* or max(0, A) > sqrt(tau*),
//                and never negative: on a bed rising along the flow more
//                steeply than the angle of repose (S > mu) nothing moves
//
// and q = 0 below the plain threshold tau*c, in closed bottom cells and where
// u* < 1e-9. The transport direction is the flow direction turned down the
// bed slope, with the contravariant bed gradient G^a = g^ab dz/dxi_b:
//
//   q^a = q (e^a - K G^a),   e^a = U^a/|u|,   K = sqrt(tau*c/tau*)/mu.
//
// BEDLOAD_WTNB_KP_UP forms q^a at the cell centres and gives every face the
// component of its upwind cell; BEDLOAD_WTNB_KP_face gives every face the
// mean rate of its two cells and evaluates direction and slope at the face.
// Closed faces carry nothing; ghost faces follow the ends, periodic copies
// and side walls (the wall-normal component is odd and vanishes on a bank).
#pragma once

namespace fluvia {

// Writes qb_up and qb_vp (ghost faces included) from the cell-centre vectors.
// An i_BEDL other than 1, 2, 3 reached at a transporting cell prints
// "i_BEDL selection error in BEDLOAD_WTNB_KP_UP !!!", closes the project
// file and stops.
void BEDLOAD_WTNB_KP_UP();

// Writes qb_up and qb_vp from the face-averaged rates and face directions.
// Same i_BEDL check and message; a NaN flux through a face normal to the
// first direction prints "qb_up nan in BEDLOAD_WTNB_KP_face" with the face
// (i, j), the two cell rates, the face velocity components and speed, the
// slope factor and the bed gradient, closes the project file and stops.
void BEDLOAD_WTNB_KP_face();

}  // namespace fluvia
