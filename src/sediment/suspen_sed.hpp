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
// sqrt(g^33) w0 pkup sqrt(g) in place of its diffusive flux; no water
// crosses the bed, so its advective flux is the settling alone, whatever the
// vertical velocity of the flow and of the grid at that face; nothing
// crosses the water surface. Negative results are clipped to zero.
//
// An open channel (i_REP = 0, i_CLOSED != 1) is not transported in its first
// column: it carries the inflow concentration, uniform CSS_in (i_SUSin = 1)
// or pkup at the bed decaying upwards as ((zs - z)/(19 h))^Z with
// Z = w0/(0.41 u* Sc) (i_SUSin = 0); a cell whose centre lies at or above
// the centre surface zs carries none.
//
// The bed rate due to suspended load (m/s, positive when the bed rises) is
// what the bed face of a transported column exchanged in this step,
//
//   dzb_sus = - (F_bed + E) / (area2d (1 - PORO)),
//
// F_bed the advective flux into the bottom cell through the bed face (the
// settling of the concentration at the start of the step), E the
// entrainment; on a level bed with uniform layers this is
// (c1 - pkup) w0 / (1 - PORO) with c1 the bottom concentration at the start
// of the step. So the sediment that leaves the water is the sediment the bed
// receives. The first column of an open channel, which is not transported,
// takes (c1 - pkup) w0 / (1 - PORO) with its prescribed concentration. A
// column whose bottom cell is closed by anything but a fixed obstacle (a
// dried column) is not transported; the sediment its closed cells held
// settles onto its bed in the step: dzb_sus = sum(q) / (dt area2d (1 - PORO)).
#pragma once

namespace fluvia {

// Advances rgdCs_c (cells 1..ni x 1..nj x 1..nl, then its i and j ghosts)
// and writes dzb_sus. With i_REP = 0, an i_SUSin other than 0 or 1 prints
// "i_SUSin value error in SUSPEN_SED !!!!"; an i_REP other than 0 or 1 prints
// "i_REP value error in SUSPEN_SED !!!!"; both close the project file and
// stop before rgdCs_c is written.
void SUSPEN_SED();

}  // namespace fluvia
