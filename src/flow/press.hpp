// Pressure-velocity correction of the face fluxes (HSMAC).
//
// The sqrt(g)-weighted contravariant face fluxes F = sqrt(g) U^a advance by
//
//   F* = [F^n + dt (1.5 f^n - 0.5 f^(n-1) + sqrt(g) (S_grid + S_slope + S_veg
//         + S_drift + S_surf))] / (1 + dt c_fric)
//
// (second-order Adams-Bashforth of the explicit right-hand sides f, bed and
// wall friction c_fric implicit, gravity of the water-surface slope S_surf;
// the first step of a fresh start takes f^(n-1) = f^n, a resumed run the
// f^(n-1) of its restart file),
// then the pressure P (divided by the density) and the fluxes are corrected,
//
//   F = F* - dt sqrt(g) g^ab dP/dxi^b,   D = sum of the outgoing face fluxes,
//
// pass after pass until no fluid cell below the top layer has |D| of
// 10 ER_PRESS or more, or NN_press_max passes were run. A pass computes every
// face flux from the current pressure (cross derivatives included) and
// tests D; the pressure then moves column by column, red-black in plan:
// each cell column solves the tridiagonal system of the main (diagonal
// metric) pressure terms for the change that removes its divergence, over-
// relaxed, and corrects its faces at once so that the neighbouring columns
// see the new fluxes. The vertical coupling, by far the strongest in a
// shallow flow, is so solved exactly and the passes need a few sweeps where
// a cell-by-cell update needed hundreds. The top cell takes its pressure
// from the surface condition: the viscous normal stress 2 nu dW/dzeta plus
// the surface-tension share, interpolated with the cell below. The flux
// through the water surface follows from continuity of the top cell.
//
//   press_dyn   DP_c is the dynamic (non-hydrostatic) pressure, reset every
//               step; the hydrostatic part enters through the surface slope
//               in the predictor; the surface moves afterwards (surf_update)
//   press       coupled form: DP_c is carried from step to step, an outer
//               loop alternates a new water surface (surf, surf_1p) with its
//               slope force weighted by the depth ratio and a full series of
//               HSMAC passes, each series followed by the surface of its
//               fluxes, until that surface lies within ER_SURF of the one
//               the series started from (at most 1000 outer passes): the
//               step ends on the surface of its final fluxes
//   SLOPE_SRC   extra streamwise body force 9.81 delta_SI |grad xi| of a
//               periodic channel under driving-slope control
#pragma once

#include <cstdint>

#include "common/array.hpp"
#include "flow/surf_update.hpp"

namespace fluvia {

// Pressure step of the dynamic-pressure formulation; kt is the step counter
// (1 selects the forward-Euler start, the progress line every k_disp steps).
// then: the surface step that follows, run by the same team (the same
// results as press_dyn(kt) followed by surf_hsmac_gf(kt), surf_hsmac_gf_1p(kt)
// or surf_freeze()).
void press_dyn(std::int64_t kt, SurfaceStep then = SurfaceStep::none);

// The same in two parts, for a caller whose region also holds the parts of
// the step before it: press_dyn_prepare on one thread outside the region
// (the work space of the passes and of the surface step, the rows of the
// passes), then press_dyn_team by every thread of the region, once the
// right-hand sides of the momentum equations are complete (after a
// barrier). No barrier at the end: the surface step's last writes (the
// ghost nodes of the surface and zs_g on one thread, or with a surface that
// stays its whole update) may still be under way on other threads, so the
// caller completes it by a barrier of its own or the end of the region.
void press_dyn_prepare(SurfaceStep then);
void press_dyn_team(std::int64_t kt, SurfaceStep then);

// Pressure step of the coupled formulation; solves the water surface itself
// and sets zpc, the surface level of ZP1 and zs_g.
void press(std::int64_t kt);

// Driving-slope source at the u-faces (zero at the v-faces). Fslp_up is
// written at the open faces k = 1..nl, j = 1..nj, i = 1..nx under slope
// control, everywhere in that range otherwise.
void SLOPE_SRC(View<double, 3> Fslp_up, View<double, 3> Fslp_vp);

// Number of HSMAC passes run by the last pressure step, and the number of
// outer passes of the last coupled step (for tests and diagnostics).
int press_last_passes();
int press_last_outer_passes();

// Whether the passes form every face alone, as its mask says, instead of by
// runs of faces of one form (off by default; tests compare the two, which
// must give the same fluxes bit for bit).
void press_faces_one_by_one(bool on);

// Whether the ghost faces of u and v and the ghost cells of the pressure are
// filled after every pass, as the general ghost fill does them, instead of
// by the rows of the passes that hold their sources (off by default; tests
// compare the two, which must give the same fluxes and pressure bit for
// bit).
void press_ghosts_by_fill(bool on);

}  // namespace fluvia
