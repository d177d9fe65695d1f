// Elevations beyond the two ends of an open channel (i_REP = 0).
//
// Bed, surface and node elevations carry ghost entries beyond the first and
// last interior index in i. Each member below continues one elevation field
// into them, row by row, by the rule that i_BC_z selects:
//
//   i_BC_z = 0   along the end bed slopes over the grid length of each step:
//                upstream ghosts rise by slope_in per metre, downstream
//                ghosts fall by slope_out per metre,
//                  a(0) = a(1) + L slope_in,   a(-1) = a(0) + L' slope_in
//   otherwise    straight line through the two nearest inner values,
//                  a(0) = 2 a(1) - a(2),       a(-1) = 2 a(0) - a(1)
//
// The grid length L of a step is the square root of the covariant metric
// g11: at the j-faces (g11_vp) between node i and i+1 for node fields, at the
// i-faces (g11_up) between cell centre i-1 and i for cell fields. Bed fields
// take layer 1, surface fields layer nl, and the all-level node members at
// node level k the mean of the layers k-1 and k that meet there. Before the
// first metric step the metric is still zero, and the slope rule then copies
// the boundary value into the ghosts.
//
// Ghosts written: node fields i = 0, -1, nx+1 on node rows 1 .. ny - j_REP
// (with a periodic j the last row is the periodic image of row 1); cell
// fields i = 0, -1 and/or nx, nx+1 on rows 1 .. nj. Side ghost rows, ghost
// levels and interior values are never written.
//
//   member          field   levels         ends        metric, layer
//   EBCx_ZP1        ZP1     1 .. nz        both        g11_vp, mean of k-1, k
//   EBCx_ZP         ZP      1 .. nz        both        g11_vp, mean of k-1, k
//   EBCx_ZP_bed     ZP      1              both        g11_vp, 1
//   EBCx_ZP_surf    ZP      nz             both        g11_vp, nl
//   EBCx_ZP1_surf   ZP1     nz             both        g11_vp, nl
//   EBCx_ZP1_bed    ZP1     1              both        g11_vp, 1
//   EBCx_zb0_g      zb0_g   plan view      both        g11_vp, 1
//   EBCx_zpc_up     zpc     plan view      upstream    g11_up, nl
//   EBCx_zb         zb      plan view      both        g11_up, 1
//   EBCx_zb_dn      zb      plan view      downstream  g11_up, 1
//   EBCx_zb0_dn     zb0     plan view      downstream  g11_up, 1
//
// EBCx_zpc_up keeps the upstream surface ghosts at least 0.01 H_min above
// the bed zb of their own ghost cells (a NaN surface takes the floor).
#pragma once

#include "common/array.hpp"

namespace fluvia {

void EBCx_ZP1();
void EBCx_ZP();
void EBCx_ZP_bed();
void EBCx_ZP_surf();
void EBCx_ZP1_surf();
void EBCx_ZP1_bed();
void EBCx_zb0_g();
// Downstream ghost cells nx, nx+1 of a cell-centre surface, after the tail
// level has been set in them: where that level lies less than half the
// depth of the open outlet column (cell ni) over a ghost's bed and the
// row's end face carries water out, the ghost takes the column's depth over
// its own bed (free outflow); and at least 0.01 H_min over the ghost bed zb.
void floor_zpc_dn(View<double, 2> z);
void EBCx_zpc_up();
void EBCx_zb();
void EBCx_zb_dn();
void EBCx_zb0_dn();

// Upstream ghosts of a cell-centre elevation z, always along the slope and
// measured directly from cell 1 by the horizontal distance between the cell
// centres (x, y): z(m, j) = z(1, j) + d(m) slope for m = 0, -1, rows 1 .. nj.
void EBCx_cxyz_up(View<const double, 2> x, View<const double, 2> y, View<double, 2> z, double slope);

}  // namespace fluvia
