// Surface-tension share of the free-surface pressure.
//
// For each fluid column the mean curvature of the water surface is formed
// from the surface position r = (X, Y, zpc) at the cell centres and the
// surface nodes, in the metric of the top face:
//
//   S = g^11 n.(d2r/dxi2) + 2 g^12 n.(d2r/dxi deta) + g^22 n.(d2r/deta2),
//       n = grad zeta / |grad zeta|,  |grad zeta| = sqrt(g^33),
//
// with one-sided second differences where a neighbouring top cell is closed;
// the pressure jump divided by the density is pst = -S sten / 1000
// (sten = 0.0728 coef_sten N/m, 1000 kg/m3 the water density).
#pragma once

#include "common/array.hpp"

namespace fluvia {

// Fills pst (plan box (-1:nx+1, -1:ny+1)) in every column 1..ni x 1..nj and
// in the ghost columns and rows by the boundary switches.
// Called outside a parallel region; runs on the calling thread (a plan-view
// field: less work than waking the threads costs).
void SURFACE_TENSION(View<double, 2> pst);
// The same from inside a parallel region: every thread of the team calls it
// after a barrier that ends the writes of the surface and the metric; the
// rows are shared among the team, one thread fills the ghosts, and it ends
// in a barrier.
void SURFACE_TENSION_team(View<double, 2> pst);
// The same in parts, for a team that overlaps them with other work:
// SURFACE_TENSION_alloc on the calling thread before the region (the
// surface centres' storage); every thread calls SURFACE_TENSION_centres_team
// (the surface and the node planes written before; no barrier at the end),
// then, after a barrier, SURFACE_TENSION_rows_team (the columns 1..ni x
// 1..nj; no barrier at the end); after a further barrier one thread fills
// the ghost columns and rows with SURFACE_TENSION_ghosts.
void SURFACE_TENSION_alloc();
void SURFACE_TENSION_centres_team();
void SURFACE_TENSION_rows_team(View<double, 2> pst);
void SURFACE_TENSION_ghosts(View<double, 2> pst);

}  // namespace fluvia
