/*
 * Builds the starting grid in a fixed order, the steps passing results through shared fields.
 */
#include "grid/setup/gridini_kova.hpp"

#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "grid/grid_move.hpp"
#include "grid/setup/geo_corr.hpp"
#include "grid/setup/initial_hydraulics.hpp"

namespace fluvia {

// The steps in their order; the work arrays live for the call.
void GRIDINI_kova() {
  Array1<double> zs_sec("zs_sec", box1(1, nx));
  Array1<double> zs_tmp("zs_tmp", box1(1, nx));
  kst_c.zero();
  kst.zero();
  set_deck_undersides();
  passage_levels_reset();

  gridini_node_coords();
  gridini_flags_interior();
  avgeo();
  if (i_dist_bed == 1) bed_disturbance();
  gridini_flags_ghosts();
  gridini_split_levels();
  gridini_bed_ghosts();
  gridini_print_options();
  gridini_surface(zs_sec.view(), zs_tmp.view());
  gridini_surface_ghosts();
  // Only the value 1 resets the limits to 2.0 and 3.0; larger values use those already set.
  if (i_GEOCORR > 0) {
    geo_corr();
    gridini_after_geo_corr(zs_sec.view());
  }
  gridini_block_top_splits();
  // Runs after the block tops because it skips columns whose kst_c is already nonzero.
  gridini_deck_split_levels();
  gridini_relative_heights();
  gridini_node_levels();
  gridini_block_top_nodes();
}

}  // namespace fluvia
