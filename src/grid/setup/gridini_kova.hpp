// Three-dimensional grid set-up.
//
// The grid has vertical grid lines: every node column keeps the x and y of
// its project-grid node on all node levels; level 1 is the bed, level
// nz = nl + 1 the water surface. GRIDINI_kova builds, once at start-up, the
// starting state of that grid from the two-dimensional project grid:
//
//   1. split levels reset
//   2. node coordinates XP, YP on every level, with ghost nodes
//   3. cell flags icb_fx, LCB_art, VEG_c, LUE of the interior cells from the
//      cell attributes ("Obstacle", "UnderPass_Cell", "Vegetation",
//      "UnErodable"; negative values count as 0)
//   4. initial hydraulics (avgeo): slopes, discharge, downstream level, bed
//      nodes, dry columns
//   5. optional random disturbance of the bed nodes (i_dist_bed = 1)
//   6. ghost cells of the flags; LCB = icb_fx
//   7. split levels kst_c (cells) and kst (nodes): the number of blocked
//      bottom layers, kept inside 0..nl-1
//   8. ghost nodes of the bed level
//   9. the inflow and downstream-level options on the console
//  10. water-surface nodes: parabola between the end slopes (i_SSini <= 2) or
//      the smoothed one-dimensional standard-step profile
//  11. ghost nodes of the surface level
//  12. optional bed geometry correction (i_GEOCORR > 0) and the nodes after it
// 12a. split levels of the columns of obstacles given by height that the
//      starting surface overtops (the solid part below the split node)
// 12b. split levels of the columns under a deck given by heights, from the
//      share of the starting depth below the deck's underside
//  13. relative node heights sigA_g, sigB_g of the two parts of each column
//  14. all node levels (equal layers; under a deck given by heights the split
//      node at the underside), the copies XP1, YP1, ZP1, the node
//      planes zs_g, zb_g and open_fx = 1 - icb_fx
// 14a. the split nodes of those columns at the obstacle top
//
// Option errors print their message, wait for Enter and go on with the ghost
// layers of that option unfilled; nothing here stops the run.
#pragma once

#include "common/array.hpp"

namespace fluvia {

// The whole set-up; no arguments, works on the shared state.
void GRIDINI_kova();

// Its steps, in the order GRIDINI_kova runs them (exposed for tests).
void gridini_node_coords();                    // step 2
void gridini_flags_interior();                 // step 3
void bed_disturbance();                        // step 5 (the caller tests i_dist_bed)
void gridini_flags_ghosts();                   // step 6
void gridini_split_levels();                   // step 7
void gridini_bed_ghosts();                     // step 8
void gridini_print_options();                  // step 9
void gridini_surface(View<double, 1> zs_sec, View<double, 1> zs_tmp);  // step 10
void gridini_surface_ghosts();                 // step 11
void gridini_after_geo_corr(View<double, 1> zs_sec);                   // step 12, after geo_corr
void gridini_block_top_splits();               // step 12a
void gridini_deck_split_levels();              // step 12b, decks given by heights
void gridini_relative_heights();               // step 13
void gridini_node_levels();                    // step 14
void gridini_block_top_nodes();                // step 14a

}  // namespace fluvia
