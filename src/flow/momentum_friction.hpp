// Wall friction of the momentum equations.
//
// A wall beside an open face (the bed below a u- or v-face, a solid face
// above it, a solid neighbouring face of the same kind beside it) slows the
// face's flux through a linear coefficient c (1/s): the right-hand side
// subtracts c times the face's own weighted flux, and the pressure step uses
// the same c implicitly. With s the speed along the wall at the face (m/s),
// d = 0.5/sqrt(g^nn) the distance from the face to the wall (half a layer
// or cell, g^nn the contravariant metric component of the wall-normal
// direction), u* the friction velocity of the wall law and G the weight
// sqrt(g) of the grid edge that lies on the wall,
//
//     c = F * 0.5 * G * sqrt(g^nn) * u*^2 / s / sqrt(g_face),
//
// i.e. the wall shear u*^2 (direction of the flow) spread over the control
// volume of the face. F is 1 for the bed of both horizontal equations, so
// that cross-stream flow feels the bed as the streamwise flow does, and the
// free-slip switch i_WALLSLIP (0 or 1) for top walls and side walls of every
// equation. Below a speed of max(1e-4 vel_ref, 1e-8) a wall adds nothing.
//
// Laws by option (i_UFRI for the bed, i_WFRI for top and side walls):
//   1 smooth wall through the log-law table cf_log (single layer: with the
//     laminar range, over the whole depth 2d);
//   2 roughness height ks, the mean over the wall cells (single layer: the
//     depth form);
//   3 Manning coefficient: of artificial structures where a structure cell
//     touches the wall, else the cells' RMAN (bed) or AN_wll (side walls);
//     top walls always AN_art. Single-layer bed: the Manning law itself.
// Any other option value stops the run with its message once a wall term is
// due.
#pragma once

#include <cstdint>

namespace fluvia {

enum class WallKind : std::uint8_t { bed, top, side };

// Coefficient added to a face by one wall.
//   s2        square of the speed along the wall (m^2/s^2)
//   gnn       contravariant metric component normal to the wall at the face
//   G         sqrt(g) of the wall edge
//   F         factor (1 on the bed, i_WALLSLIP on top and side walls)
//   rgd_face  sqrt(g) of the face
//   ks_bar    mean roughness height of the wall cells (m)
//   n_bar     mean Manning coefficient RMAN of the wall cells (bed, law 3)
//   art       true when a structure cell (LCB_art) touches the wall
// Returns 0 below the speed threshold. Reads nl, vel_ref, i_UFRI, i_WFRI,
// AN_art, AN_wll and cf_log.
double wall_friction(WallKind kind, double s2, double gnn, double G, double F, double rgd_face,
                     double ks_bar, double n_bar, bool art);

}  // namespace fluvia
