// Closed-form values of k and epsilon where the transport equations are not
// solved: closed cells, wall cells, the surface layer, a single-layer model
// and slip side walls. Every rule writes the new weighted values qk_new and
// qe_new (sqrt(g) k, sqrt(g) eps) of the k-epsilon step.
//
//   closed cell        k = AK_bg, eps = EP_bg
//   wall cell          k = u*^2 / sqrt(C_mu),  eps = u*^3 / (kappa y)
//                      sqrt(C_mu) = 0.3, kappa = 0.4, y half the cell size
//                      normal to the wall, u* from the wall law of the bed
//                      (i_UFRI) or of walls and ceilings (i_WFRI) with the
//                      wall-parallel speed at the cell centre
//   surface layer      k copied from the layer below,
//                      eps = C_mu^(3/4) k^1.5 / (kappa y_s), y_s half the
//                      top-cell height
//   single layer       k = 2.07 u*^2, eps = 0.09 k^2 / (0.2 h u*), so that
//                      nu_t = 0.2 h u* (h the depth)
//   slip side wall     the first cell next to a lateral wall takes the
//                      values of its open lateral neighbour
#pragma once

namespace fluvia {

// Background values of a closed cell.
void kep_background(int i, int j, int k);

// Fluid cell of layers 1..nl-1 with at least one closed face neighbour; the
// wall is vertical (closed below or above), lateral (in j) or streamwise (in
// i), tested in this order. A wall-law option outside 1..3 or a flag outside
// 0 and 1 below or above ends the run after closing the project file.
void kep_wall(int i, int j, int k);

// Top cell of column (i, j), after layers 1..nl-1 have their new values.
void kep_surface(int i, int j);

// Cell (i, j, 1) of a single-layer model.
void kep_1layer(int i, int j);

// Slip side walls at level k (2..nl), in place in loop order; the levels
// are independent of each other.
void kep_wallslip_level(int k);

}  // namespace fluvia
