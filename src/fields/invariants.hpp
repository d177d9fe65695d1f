// Checks of the relations between arrays of the field store that their
// writers keep and their readers rely on. Each returns "" when the relation
// holds, else a line naming the array, the first offending index and the
// values found. Meant for tests of the writing steps (cell flags, metric,
// turbulence, grid motion, roughness); nothing in a run calls them.
#pragma once

#include <string>

namespace fluvia {

// Every integer flag (LCB, icb_fx, L_ob, VEG_c, LCB_art, L_dry, LUE) holds
// only 0 or 1 over its whole box.
std::string check_flag_values();

// FLCB = 1.0 - LCB at every element of the flag box (after every GRIDINI).
std::string check_fluid_weight();

// open_fx = 1.0 - icb_fx at every element of the flag box.
std::string check_open_weight();

// Inside the grid (cells 1..ni, 1..nj, 1..nl):
// LCB = max(icb_fx, L_ob, L_dry); a dry column closes all its layers.
std::string check_cell_mask();

// Symmetric partners hold bit-identical values at every element: the
// covariant and contravariant metric (g21 = g12 ...) at every stored position
// and the Christoffel symbols in their lower pair (gam132 = gam123 ...)
// wherever both members are stored. (The partners share their storage, so
// this holds unless a partner is given storage of its own that its writer
// then leaves behind.)
std::string check_metric_copies();

// RSYG = RSGY, RSTY = RSYT, RSGT = RSTG, S21_uv = S12_uv, S32_vw = S23_vw,
// S13_wu = S31_wu, and Om11_c = Om22_c = Om33_c = 0 (after every REYNOL4).
// The symmetric partners share their storage and the rotation diagonal reads
// the store's zeros (the transposed rotation, -Om12_uv .., is not stored),
// so only a spoiled array of zeros can break them.
std::string check_stress_symmetry();

// The grid velocities and sources that are 0 by construction (Ugvel_g,
// Vgvel_g, xgvel_g, ygvel_g, Ugvel_up, Vgvel_vp, GMsrc_up, GMsrc_vp, GVdiv_c)
// and the metric terms that vanish on vertical grid lines (DXDTUc, DYDTUc,
// DGUDZc, DYIDZc, DXDTU_g, DYDTU_g, DGUDZ_up, DYIDZ_vp) hold 0 at every
// element. They share the store's array of zeros, so a report names it.
std::string check_always_zero();

// Vertical grid lines: XP and YP do not depend on the level over the node
// levels 1..nz, and XP1 = XP, YP1 = YP over the whole column box.
std::string check_vertical_grid_lines();

// ks = (RMAN / 0.0417)^6 over the plan box, to a relative tolerance.
std::string check_roughness_relation(double rel_tol = 1e-12);

}  // namespace fluvia
