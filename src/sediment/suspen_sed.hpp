// Transport of suspended sediment and its exchange with the bed.
//
// The weighted concentration q = sqrt(g) c at the cell centres advances by
// one explicit Euler step of
//
//   dq/dt = - d/dxi^m ( q (U^m - Wg^m - w0 delta^m3 / sqrt(g33)) )
//           + d/dxi^m ( sqrt(g) D g^mn dc/dxi^n ),   D = Nt/Sc + 1e-6,
//
// in flux form over the six faces of each cell: advection relative to the
// moving grid with settling at w0 (limited third-order flux where its
// four-cell stencil is open, upwind elsewhere or everywhere when
// i_SCHEME = 1), normal diffusion across each face and cross diffusion from
// the centred tangential differences. The bed face of the bottom layer
// exchanges only settling (the upwind advective flux) and entrainment
// sqrt(g^33) w0 pkup sqrt(g) in place of its diffusive flux; nothing crosses
// the water surface. Negative results are clipped to zero.
//
// An open channel (i_REP = 0, i_CLOSED != 1) is not transported in its first
// column: it carries the inflow concentration, uniform CSS_in (i_SUSin = 1)
// or pkup at the bed decaying upwards as ((zs - z)/(19 h))^Z with
// Z = w0/(0.41 u* Sc) (i_SUSin = 0).
//
// The bed rate due to suspended load is then
//
//   dzb_sus = (c1 - pkup) w0 / (1 - PORO)   (m/s, positive when the bed rises)
//
// with c1 the new bottom-cell concentration.
#pragma once

namespace fluvia {

// Advances rgdCs_c (cells 1..ni x 1..nj x 1..nl, then its i and j ghosts)
// and writes dzb_sus. With i_REP = 0, an i_SUSin other than 0 or 1 prints
// "i_SUSin value error in SUSPEN_SED !!!!"; an i_REP other than 0 or 1 prints
// "i_REP value error in SUSPEN_SED !!!!"; both close the project file and
// stop before rgdCs_c is written.
void SUSPEN_SED();

}  // namespace fluvia
