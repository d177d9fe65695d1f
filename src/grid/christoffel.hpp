// Christoffel symbols of the second kind of the moving curvilinear grid.
//
//   Gamma^m_ab = 1/2 sum_l g^ml (d_a g_lb + d_b g_la - d_l g_ab)
//
// formed at the cell centres with the contravariant metric of the centre and
// the derivatives of the covariant metric taken as differences between the
// two opposite faces of the cell (unit index spacing): d_1 f = f_up(i+1) -
// f_up(i), d_2 f = f_vp(j+1) - f_vp(j), d_3 f = f_wp(k+1) - f_wp(k).
// gam<m><a><b>_<pos> holds Gamma^m_ab, upper index first. The symbols are
// symmetric in the lower pair: the nine members with a > b share the
// storage of their partners.
// Their ghost cells are filled; no face or edge values are stored. The
// velocity gradients of the same step read the centre values (their edge
// values are the means of the four cells around an edge), and the momentum
// equations form the face values of their component's members from them
// (the weighted mean of the two cells beside a face). Thirteen members are
// store arrays; the other five live in the step work space, which holds
// nothing else from here to the momentum equations (fields/step_work.hpp).
#pragma once

namespace fluvia {

// Last step of METRIC: needs the face covariant metric and the centre
// contravariant metric of the same call.
void christoffel_symbols();
// The same, called by every thread of a region after a barrier that ends
// the writes of those metric terms. The symbols are complete after the
// barrier of their loop; their ghost cells are filled after it without a
// barrier of their own: the caller's next barrier (or the end of the region)
// completes them, and nothing before it may read the symbols.
void christoffel_symbols_team();

}  // namespace fluvia
