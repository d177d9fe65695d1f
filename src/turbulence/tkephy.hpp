// Transport of the turbulent kinetic energy k and its dissipation rate eps.
//
// In the moving curvilinear grid, with the sqrt(g)-weighted variables
// K = sqrt(g) k and E = sqrt(g) eps and the contravariant velocity U^m
// relative to the grid,
//
//   dK/dt + d(K U^m)/dxi^m = d/dxi^m [ sqrt(g) (nu + nu_t)      g^mn dk/dxi^n ]
//                            + sqrt(g) (P_k - eps)
//   dE/dt + d(E U^m)/dxi^m = d/dxi^m [ sqrt(g) (nu + nu_t/1.3)  g^mn deps/dxi^n ]
//                            + sqrt(g) (1.44 eps P_k / k - 1.92 eps^2 / k)
//
// (nu = 1e-6 m2/s). One Euler step over dt, explicit except for the two
// dissipation sinks, which are point-implicit with the rate eps/k of the old
// state (K_new = (K + dt (... + sqrt(g) P_k)) / (1 + dt eps/k), E_new likewise
// with 1 + 1.92 dt eps/k): positive for any dt. Advection by the
// limited third-order face flux (first-order upwind near the ends, next to
// closed cells, or with i_SCHEME = 1), the orthogonal diffusion from face
// differences, the cross-derivative diffusion from the centre fluxes of
// kep_gradflux, production from REYNOL4. Only fluid cells of layers
// 1..nl-1 whose six face neighbours are fluid are transported; closed,
// wall and surface cells and a single-layer model take closed-form values
// (kep_boundary.hpp). Negative new values are set to 0. In an open channel
// the inflow column i = 1 belongs to the inlet profile (kep_inlet).
#pragma once

namespace fluvia {

// Advances rgdk_c and rgdeps_c by one time step dt; fills their ghosts in
// i (outflow copies, periodic copies) and j, and copies layer nl into the
// two levels above it.
void TKEPHY();

// TKEPHY in two parts, for a region that runs other parts of the step too.
// TKEPHY_prepare, on one thread after the Reynolds stresses and the
// production of k are complete: the work space, the inlet profile unless
// inlet_formed says that the team formed it (kep_inlet_columns_team) and the
// closed rows, unless rows_formed says that they were formed from the
// present cell flags (REYNOL4_prepare); a single-layer model is advanced
// there whole (inlet_formed is then false). It returns
// whether the layers remain for TKEPHY_team, which every thread of the
// region then runs with the flat strides of the common field box taken. The
// team form ends without a barrier: its last levels and their ghost cells
// are complete at the caller's next barrier.
bool TKEPHY_prepare(bool rows_formed, bool inlet_formed);
void TKEPHY_team();

}  // namespace fluvia
