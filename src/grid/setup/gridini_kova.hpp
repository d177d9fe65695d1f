// Three-dimensional grid set-up.
//
// The grid has vertical grid lines: every node column keeps the x and y of
// its project-grid node on all node levels; level 1 is the bed, level
// nz = nl + 1 the water surface. GRIDINI_kova builds, once at start-up, the
// starting state of that grid from the two-dimensional project grid, in
// this order:
//
//   - split levels reset
//   - node coordinates XP, YP on every level, with ghost nodes
//   - cell flags icb_fx, LCB_art, VEG_c, LUE of the interior cells from the
//     cell attributes ("Obstacle", "UnderPass_Cell", "Vegetation",
//     "UnErodable"; negative values count as 0)
//   - initial hydraulics (avgeo): slopes, discharge, downstream level, bed
//     nodes, dry columns
//   - optional random disturbance of the bed nodes (i_dist_bed = 1)
//   - ghost cells of the flags; LCB = icb_fx
//   - split levels kst_c (cells) and kst (nodes) from the cell attributes:
//     the number of blocked bottom layers, kept inside 0..nl-1
//   - ghost nodes of the bed level
//   - the inflow and downstream-level options on the console
//   - water-surface nodes: parabola between the end slopes (i_SSini <= 2)
//     or the smoothed one-dimensional standard-step profile
//   - ghost nodes of the surface level
//   - optional bed geometry correction (i_GEOCORR > 0) and the nodes after it
//   - split levels of the columns of obstacles given by height that the
//     starting surface overtops (the solid part below the split node)
//   - split levels of the columns under a deck given by heights, from the
//     share of the starting depth below the deck's underside
//   - relative node heights sigA_g, sigB_g of the two parts of each column
//   - all node levels (equal layers; under a deck given by heights the split
//     node at the underside), the copies XP1, YP1, ZP1, the node planes
//     zs_g, zb_g and open_fx = 1 - icb_fx
//   - the split nodes of the columns of obstacles given by height at the
//     obstacle top
//
// Option errors print their message, wait for Enter and go on with the ghost
// layers of that option unfilled; nothing here stops the run.
#pragma once

#include "common/array.hpp"

namespace fluvia {

// The whole set-up; no arguments, works on the shared state.
void GRIDINI_kova();

// Its steps, in the order GRIDINI_kova runs them (exposed for tests); the
// split levels are formed in gridini_split_levels.cpp, the others in
// gridini_steps.cpp.
void gridini_node_coords();
void gridini_flags_interior();
void bed_disturbance();  // the caller tests i_dist_bed
void gridini_flags_ghosts();
void gridini_split_levels();  // from the cell attributes
void gridini_bed_ghosts();
void gridini_print_options();
void gridini_surface(View<double, 1> zs_sec, View<double, 1> zs_tmp);
void gridini_surface_ghosts();
void gridini_after_geo_corr(View<double, 1> zs_sec);  // after geo_corr
void gridini_block_top_splits();                       // obstacles given by height
void gridini_deck_split_levels();                      // decks given by heights
void gridini_relative_heights();
void gridini_node_levels();
void gridini_block_top_nodes();  // split nodes at the obstacle tops

}  // namespace fluvia
