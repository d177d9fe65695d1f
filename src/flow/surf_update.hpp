// Free-surface update by the kinematic condition.
//
// The water surface zpc at the cell centres moves with the flow through the
// top face of its column. In the curvilinear frame, with the sqrt(g)-weighted
// fluxes U, V of the top layer averaged to the centre and W through the top
// face,
//
//   zpc^(n+1) = zpc^n + dt [ dz/dxi U + dz/deta V + dz/dzeta W
//                            - U dzpc/dxi - V dzpc/deta ] / sqrt(g)_top,
//
// the surface slopes taken upwind from the new surface and iterated by Jacobi
// sweeps (at most 100) until no cell changes by more than ER_SURF; the
// one-pass form keeps only W: zpc^(n+1) = zpc^n + dt W sqrt(g33) / sqrt(g).
//
//   surf_hsmac_gf, surf_hsmac_gf_1p   after press_dyn: update zpc, floor it at
//        0.01 H_min above the bed, fill its ghost cells (zpc_ghost_chain),
//        balance near-dry cells (i_WAD = 100), keep the inlet wet, set the
//        surface nodes of ZP1 and zs_g
//   surf_freeze                      before T_Start_Surf: the surface nodes
//        stay where the grid has them
//   surf, surf_1p                    the same solves on the working fluxes of
//        the coupled pressure step; they return the new surface and the
//        depth ratio and touch no shared surface field
#pragma once

#include <cstdint>

#include "common/array.hpp"

namespace fluvia {

void surf_hsmac_gf(std::int64_t kt);
void surf_hsmac_gf_1p(std::int64_t kt);
void surf_freeze();

// Ghost cells of zpc: downstream from WL_hyd along slope_out, the inlet cell
// and the upstream ghosts from the end slope (open ends), periodic copies,
// side-wall mirrors.
void zpc_ghost_chain();

// Surface solves of the coupled iteration (plan views on (-1:nx+1, -2:ny+1)).
void surf(View<const double, 3> uf, View<const double, 3> vf, View<const double, 3> wf,
          View<const double, 2> zpc_old, View<double, 2> zpc_new, View<double, 2> r_dep, std::int64_t kt);
void surf_1p(View<const double, 3> wf, View<const double, 2> zpc_old, View<double, 2> zpc_new,
             View<double, 2> r_dep, std::int64_t kt);

// Sweeps of the last surf_hsmac_gf / surf call (101 when the cap stopped
// them, 0 for the one-pass forms).
int surf_last_sweeps();

}  // namespace fluvia
