// Metric terms of the moving curvilinear grid.
//
// The grid coordinates (GU, YI, TU) = (xi1, xi2, xi3) advance by one from
// node to node along i, j and k. The k lines are vertical, so every node
// column keeps its x and y and only the node elevations ZP move: METRIC
// forms every term from XP, YP, ZP (start-up, restart), METRIC_z in the
// time steps only the terms that the node elevations or the cell flags
// change.
//
// At each cell centre:
//   base vectors       e_a = d(x,y,z)/d xi_a, the mean of the four cell
//                      edges along direction a (DXDGUc .. DZDTUc);
//                      dx/dTU = dy/dTU = 0
//   Jacobian           J = det M, M = [e_1 e_2 e_3] (formed per cell for the
//                      inverse vectors, not stored)
//   inverse vectors    d xi_a / d(x,y,z), the rows of M^-1 by Cramer's rule
//                      (DGUDXc .. DTUDZc); dGU/dz = dYI/dz = 0
//   covariant metric   g_ab = e_a . e_b (g11_c .. g33_c)
//   determinant        g = det(g_ab) (not stored), sqrt(g) = rgd_c, the cell
//                      volume per unit index volume
//   contravariant      g^ab = (g_ab)^-1 by cofactors (gi11_c .. gi33_c)
// The centre terms are then carried by the fluid-weighted staggered
// transfers to the nodes and the three faces (the base vectors at the nodes
// only where the node velocities read them, see node_velocity.hpp), the
// reciprocal lengths
// 1/sqrt(g11) at u-faces and 1/sqrt(g33) at w-faces are formed, and the
// Christoffel symbols follow (christoffel.hpp).
#pragma once

#include "common/array.hpp"

namespace fluvia {

// Recomputes every metric term and Christoffel symbol from XP, YP, ZP and
// the cell flags. A non-finite edge difference, base vector or sqrt(g) is
// reported; with i_debug_stop = 1 the run then ends (closing the project
// file), otherwise the difference and the base vector are taken as 0 and
// sqrt(g) keeps the value it had before the call.
void METRIC();

// The same terms after a vertical motion of the grid (new ZP, same XP and
// YP, any cell flags): only what depends on the node elevations or on the
// flags is formed again. The plan terms (horizontal edge differences and
// base vectors with their ghost cells, and the terms that vanish because
// the k lines are vertical) are those of the last METRIC call, which must
// have seen the present XP and YP. Every term that a time step reads ends
// bit-identical to a call of METRIC; the terms read only at start-up and by
// the result sets (horizontal inverse base vectors at u- and v-faces) keep
// the values of the last METRIC call, and the w-face terms read only on the
// surface (dTU/dx, dTU/dy, dTU/dz, g^12) are formed
// on level nz only. At the centres the horizontal inverse base vectors
// (read only by the driftwood) are formed with the driftwood only, and
// dz/dGU, dz/dYI, dz/dTU, dTU/dx, dTU/dy (read on every layer only by the
// driftwood and the bed load) on the top layer alone without them;
// 1/sqrt(g11) at the u-faces only on the inflow columns i <= i_IN_section
// (at least 1); the diagonal covariant terms g_11, g_22, g_33 at the nodes
// (read in a step only by the edge stresses of the non-linear closures and
// by the driftwood's random walk) with those alone. What a step leaves out
// keeps the last METRIC's values.
void METRIC_z();

// METRIC_z in two parts, for a region that goes on past it: the sizing of
// the per-row flags and the choice of the centre forms on one thread before
// the region, then the terms by every thread of the region. Every term is
// complete after the barrier of the last loop but the ghost cells of the
// Christoffel symbols, which are filled after it without a barrier of their
// own: the caller's next barrier completes them, and nothing before it may
// read the symbols. The row classes of the transfers stay held for the
// present flags until the caller's transfer_rows_release, on one thread
// after that last loop and before anything changes the flags.
void METRIC_z_prepare();
void METRIC_z_team();

// The array that holds the horizontal inverse base vectors at the centres
// after a full METRIC, n = 0..3: dGU/dx, dGU/dy, dYI/dx, dYI/dy. With
// driftwood they are the store's DGUDXc, DGUDYc, DYIDXc, DYIDYc (and a step
// forms them too); without it those are not allocated and the full form
// puts them in step work space, where they hold only until the next user of
// that space.
Array3<double>& horizontal_inverse_centres(int n);
// Determinant of the 3x3 matrix with rows (a1,a2,a3), (a4,a5,a6), (a7,a8,a9),
// evaluated as a2(a6 a7 - a4 a9) + (a3(a4 a8 - a5 a7) + a1(a5 a9 - a6 a8)).
void det3(double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8,
          double a9, double& result);

}  // namespace fluvia
