// Free-surface update by the kinematic condition.
//
// The water surface zpc at the cell centres moves with the flow through the
// top face of its column. After the pressure step the update is written in
// flux form, so that the water of every column changes by what crosses its
// faces. With A = sqrt(g)/sqrt(g33) the plan area per unit index area of the
// top face and Q the net inflow of the column (the surface flux W of the
// pressure step, plus the divergence the pressure passes left in the cells
// below the top layer),
//
//   one-pass form:  zpc^(n+1) = zpc^n + dt Q / A;
//   iterated form:  A (zpc^(n+1) - zpc^n) = dt Q
//                     + dt sum_faces K (zpc_nb^(n+1) - zpc^(n+1)),
//                   K = |U_face| / (2 sqrt(g)_face) * mean A of the two columns,
//
// the exchange K being the smoothing that upwind surface slopes carry in the
// advective form of the condition, taken only across faces shared by two
// fluid columns of the domain. The iterated form is solved by Jacobi sweeps
// (at most 100, until no cell changes by more than ER_SURF) and ends with
// the exchanges evaluated once from the last iterate, so what one column
// gains its neighbour gives. The coupled pressure step solves the same two
// forms on its working fluxes (surf, surf_1p).
//
//   surf_hsmac_gf, surf_hsmac_gf_1p   after press_dyn: update zpc, floor it at
//        0.01 H_min above the bed, fill its ghost cells (zpc_ghost_chain),
//        balance near-dry cells (i_WAD = 100), keep the inlet wet, set the
//        surface nodes of ZP1 and zs_g
//   surf_freeze                      before T_Start_Surf: the surface nodes
//        stay where the grid has them
//   surf, surf_1p                    the same solves on the working fluxes of
//        the coupled pressure step; they return the new surface and the
//        depth ratio and touch no shared surface field. Their flux through
//        the top face carries the divergence the pressure passes left below
//        the top layer, as after the pressure step.
//
// Files: surf_update.cpp holds the update after the pressure step, the
// frozen surface, the ghost chain and the bed lift; surf_coupled.cpp the
// solves of the coupled pressure step; surf_work.hpp (private to src/flow)
// the work arrays and parts of the level exchange that both share.
#pragma once

#include <cstdint>

#include "common/array.hpp"

namespace fluvia {

void surf_hsmac_gf(std::int64_t kt);
void surf_hsmac_gf_1p(std::int64_t kt);
void surf_freeze();

// The surface step that follows press_dyn, by its form.
enum class SurfaceStep { none, iterated, one_pass, frozen };
// The same three updates from inside a parallel region (press_dyn runs the
// surface step in the team of its passes): surf_step_prepare on the calling
// thread before the region (option check, work arrays), then every thread
// calls surf_step_team after the barrier that ends the writes of the stored
// face fluxes; no barrier at the end.
void surf_step_prepare(SurfaceStep s);
void surf_step_team(SurfaceStep s, std::int64_t kt);

// Ghost cells of zpc: downstream from WL_hyd along slope_out, a closed inlet
// cell just above its bed and the upstream ghosts from the end slope (open
// ends), periodic copies, side-wall mirrors. A fluid inlet cell keeps the
// level of the update.
void zpc_ghost_chain();

// Surface solves of the coupled iteration (plan views on (-1:nx+1, -2:ny+1)).
void surf(View<const double, 3> uf, View<const double, 3> vf, View<const double, 3> wf,
          View<const double, 2> zpc_old, View<double, 2> zpc_new, View<double, 2> r_dep, std::int64_t kt);
void surf_1p(View<const double, 3> uf, View<const double, 3> vf, View<const double, 3> wf,
             View<const double, 2> zpc_old, View<double, 2> zpc_new, View<double, 2> r_dep, std::int64_t kt);

// The bed under the water. The face at the bed moves with the grid, whose
// bed nodes are means of the cell beds: the water that the bed face pushes up
// (or lets down) in a column is the motion of its four corners, not the
// change of the cell's own bed, and over a reach the two part by the ends,
// the walls and the uneven erosion in between (a tenth of the eroded volume
// went into the water of a trapezoid). The water of a column is counted over
// its cell bed, so each surface update lifts the column by the change of its
// cell bed in the last bed step in place of what the bed face passed:
//   bed_lift_mark  before the bed step: keeps the cell beds;
//   bed_lift_take  after it (bank slumps included): the change of each cell
//                  bed, which the surface updates of the next step apply;
//   bed_lift_none  a step without a bed change: no lift.
// The lift is pending between the bed step and the next surface update: a
// result set (and the restart file written with it) taken there holds the
// new bed under the old surface, short of that one step's displaced water,
// which the next step restores. A resumed run starts without the pending
// lift; its first step moves the surface by the bed-face flux instead.
void bed_lift_mark();
void bed_lift_take();
void bed_lift_none();

// Sweeps of the last surf_hsmac_gf / surf call (101 when the cap stopped
// them, 0 for the one-pass forms).
int surf_last_sweeps();

// Water that the level exchange of the last iterated update after the
// pressure step passed through u-face (i, j) from column i - 1 to column i
// (m3/s, on the index area of the face fluxes): K times the drop of its last
// iterate across the face, less the lagged part. With the face fluxes of the
// open cells it is what the face carried; 0 on a face without exchange and
// after any other surface step.
double surface_exchange_u(int i, int j);

// Old depth (m) at or below which the depth ratio of the coupled solves is 1:
// twice the surface floor 0.01 H_min, at least 1e-6 m.
double r_dep_depth();

}  // namespace fluvia
