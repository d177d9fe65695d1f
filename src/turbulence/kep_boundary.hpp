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

#include <cstddef>

#include "common/flat_view.hpp"

namespace fluvia {

// The fields the closed-cell and wall-cell rules read and write, taken once
// for the many cells of a step (each rule then forms one offset per cell).
struct KepWallFields {
  FlagView L, L_art;
  FlatView<double> U, V, W, g11, g22, g33, g12, g13, g23, gi11, gi22, gi33, rc, qk, qe;
  static KepWallFields take();
};

// Background values of a closed cell.
void kep_background(const KepWallFields& f, int i, int j, int k);

// Fluid cell of layers 1..nl-1 with at least one closed face neighbour; the
// wall is vertical (closed below or above), lateral (in j) or streamwise (in
// i), tested in this order. A wall-law option outside 1..3 or a flag outside
// 0 and 1 below or above ends the run after closing the project file.
void kep_wall(const KepWallFields& f, int i, int j, int k);

// The closed cells of row (j, k), i = i0..i1, take the background values
// and the fluid cells with a closed face neighbour the wall values, in i
// order; the other cells are left as they are. scratch: room for five rows
// of len values (len > i1 + 1), the calling thread's own.
void kep_closed_or_wall_row(const KepWallFields& f, int j, int k, int i0, int i1, double* scratch,
                            std::size_t len);

// Top cells of the columns i = 1..ni of row j, after layers 1..nl-1 have
// their new values: k of the cell below, epsilon in equilibrium with it at
// half the top cell's thickness (a negative k below passes its epsilon on).
void kep_surface_row(int j);

// Cell (i, j, 1) of a single-layer model.
void kep_1layer(const KepWallFields& f, int i, int j);

// Slip side walls at level k (2..nl), in place in loop order; the levels
// are independent of each other.
void kep_wallslip_level(int k);

}  // namespace fluvia
