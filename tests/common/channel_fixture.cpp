#include "common/channel_fixture.hpp"

#include <omp.h>
#include <pthread.h>

#include <algorithm>

#include "app/basic_para.hpp"
#include "app/grid_coord.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/grid_input.hpp"
#include "fields/zero_all.hpp"
#include "grid/grid_move.hpp"
#include "grid/metric.hpp"
#include "grid/setup/gridini.hpp"
#include "grid/setup/gridini_kova.hpp"
#include "grid/setup/xycenter.hpp"

namespace fluvia::test {

namespace {
// Death tests fork the test process, and the OpenMP runtime's worker threads
// do not survive a fork: a forked child runs its parallel loops on its own
// thread (a team of one never wakes the lost workers).
const int fork_child_on_one_thread = [] {
  pthread_atfork(nullptr, nullptr, [] { omp_set_num_threads(1); });
  return 0;
}();
}  // namespace

void channel_store(const Channel& c) {
  // Conditions of a plain open channel; set_basic_para derives the sizes and
  // switches from them as at start-up.
  nx = c.nx;
  ny = c.ny;
  i_layer = c.nl;
  i_REP = c.periodic ? 1 : 0;
  i_MR = 0;
  j_REP = 0;
  j_SBCr = c.side_walls ? 1 : 0;
  j_SBCl = j_SBCr;
  i_CLOSED = 0;
  i_gh_PBC = 1;
  i_BC_z = 1;
  i_WAD = 0;
  i_debug_stop = 0;
  i_WALL_PRESS = 0;  // a test of a bad value must not stop the next one here
  i_CFL = 0;
  H_min = 0.01;
  k_disp = 1000000;
  slope_in = c.periodic ? 0.0 : c.slope;
  slope_out = slope_in;
  set_basic_para();
  alloc_all();
  zero_all();

  // Project grid: nodes, bed elevations, cell attributes without features.
  x8.allocate("x8", box2(1, nx, 1, ny));
  y8.allocate("y8", box2(1, nx, 1, ny));
  z8.allocate("z8", box2(1, nx, 1, ny));
  const Box<2> cells = box2(1, ni, 1, nj);
  obst.allocate("obst", cells);
  Vegetation.allocate("Vegetation", cells);
  mann4.allocate("mann4", cells);
  UnderPass_Cell.allocate("UnderPass_Cell", cells);
  UnErodable.allocate("UnErodable", cells);
  Pump.allocate("Pump", cells);
  Obstacle_Height.allocate("Obstacle_Height", cells);
  Underpass_Bottom_Height.allocate("Underpass_Bottom_Height", cells);
  Underpass_Top_Height.allocate("Underpass_Top_Height", cells);
  Obstacle_Height.fill(grid_height_default);
  Underpass_Bottom_Height.fill(grid_height_default);
  Underpass_Top_Height.fill(grid_height_default);
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) {
      const double x = c.dx * (i - 1), y = c.dy * (j - 1);
      x8(i, j) = x;
      y8(i, j) = y;
      z8(i, j) = c.bed ? c.bed(x, y) : -c.slope * x;
      ZP(i, j, 1) = z8(i, j);
      ZP(i, j, nz) = c.surface ? c.surface(x, y) : z8(i, j) + c.depth;
    }
}

// The start-up's grid steps in their order, with the bed and surface levels
// given instead of the initial hydraulics and the surface profile, and no
// obstacle marking.
void channel_geometry() {
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) z8(i, j) = ZP(i, j, 1);
  set_pbc_shifts();
  kst_c.zero();
  kst.zero();
  gridini_node_coords();
  gridini_flags_interior();
  gridini_flags_ghosts();
  gridini_split_levels();
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) zb0_g(i, j) = ZP(i, j, 1);
  gridini_bed_ghosts();
  gridini_surface_ghosts();
  gridini_relative_heights();
  gridini_node_levels();
  GRIDINI();

  // The downstream water level on the outlet node line.
  double wl = 0.0;
  for (int j = 1; j <= ny; ++j) wl += ZP(nx, j, nz);
  WL_hyd = wl / ny;

  // The first grid motion: the new-level nodes ZP1 from the bed and surface,
  // copied back, so that both node levels agree as at the start of a run.
  GRID_MOVE();
  ZP_ZP1();
  METRIC();
  XYCENTER();
  ZBCENTER();
  XPCENTER();
}

void make_channel(const Channel& c) {
  channel_store(c);
  channel_geometry();
}

void sync_flcb() {
  const auto L = LCB.view();
  const auto F = FLCB.view();
  for (int k = L.lo(2); k <= L.hi(2); ++k)
    for (int j = L.lo(1); j <= L.hi(1); ++j)
      for (int i = L.lo(0); i <= L.hi(0); ++i) F(i, j, k) = 1.0 - L(i, j, k);
}

}  // namespace fluvia::test
