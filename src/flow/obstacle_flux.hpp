// Commits the working fluxes of a pressure step to the stored face fluxes.
//
// A face between two fluid cells takes the corrected working flux; a face
// between a fluid and a closed cell (obstacle, blocked layer, dry column,
// ghost layer) takes the flux swept by the moving grid, sqrt(g) times the
// contravariant grid velocity, so no water crosses it relative to the grid;
// a face between two closed cells carries nothing. The water-surface face of
// a fluid column takes the working flux. Ghost faces are then filled
// (downstream zero gradient, periodic or side-wall copies).
#pragma once

#include "common/array.hpp"

namespace fluvia {

void obst_face_flux(View<const double, 3> uf, View<const double, 3> vf, View<const double, 3> wf);
// The same, called by every thread of a running parallel region after the
// barrier that ends the writes of the working fluxes; ends in a barrier.
void obst_face_flux_team(View<const double, 3> uf, View<const double, 3> vf, View<const double, 3> wf);

}  // namespace fluvia
