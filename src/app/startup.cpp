// Start-up sequence: from the opened project file to the first time step.
//
// Each step reads what the earlier ones wrote, so the order is binding: case
// input, sizes, the field store, the three-dimensional grid and cell flags,
// the initial flow, an optional restart, the clock and the initial result set.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/basic_para.hpp"
#include "app/calcondition.hpp"
#include "app/cfl.hpp"
#include "app/clock.hpp"
#include "app/grid_coord.hpp"
#include "app/model_checks.hpp"
#include "app/roughness.hpp"
#include "app/run.hpp"
#include "app/stop_line.hpp"
#include "common/console.hpp"
#include "driftwood/drift_conditions.hpp"
#include "driftwood/drift_main.hpp"
#include "driftwood/drift_output.hpp"
#include "driftwood/wood.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/grid_input.hpp"
#include "fields/threads.hpp"
#include "fields/zero_all.hpp"
#include "flow/wet_and_dry.hpp"
#include "flow/wind.hpp"
#include "grid/grid_move.hpp"
#include "grid/surface_nodes.hpp"
#include "grid/metric.hpp"
#include "grid/node_velocity.hpp"
#include "grid/setup/gridini.hpp"
#include "grid/setup/gridini_kova.hpp"
#include "grid/setup/initial_hydraulics.hpp"
#include "grid/setup/initial_state.hpp"
#include "grid/setup/obstacle_marking.hpp"
#include "grid/setup/uniform_level.hpp"
#include "grid/setup/xycenter.hpp"
#include "grid/weighted_vars.hpp"
#include "host/dezedav.hpp"
#include "host/dezedav_control.hpp"
#include "inflow/dam_gate.hpp"
#include "inflow/hydrograph.hpp"
#include "inflow/pumps.hpp"
#include "inflow/q_monitor.hpp"
#include "output/output_names.hpp"
#include "output/output_res.hpp"
#include "output/restart_file.hpp"
#include "output/write_cgns.hpp"
#include "sediment/node_bed.hpp"
#include "sediment/sed_para.hpp"

namespace fluvia {

void obstacle_marking() {
  // L_ob_set, then L_ob_underpass, on the interior cells, then the cell
  // flags from them and the faces between closed cells cleared, in one
  // parallel region; then the level of the columns that water passes under
  // a closure.
#pragma omp parallel if (grid_threads())
  {
    mark_obstacle_cells_team();
    GRIDINI_team();
    clear_closed_obstacle_faces_team();
  }
  passage_surfaces();
}

void write_result_set(std::int32_t n) {
  // A set that cannot be started or completed stops the run with the
  // library's reason; the sets completed before it stay in the project file.
  CG_KOVA_WRITE_SOL_START_F2C(icgns, istat);
  if (istat != 0) stop_line("Result set could not be started:", dezedav_last_error());
  OUTPUT_RES(n);
  drift3d_write_cgns();
  if (i_DRI_file == 1) drift3d_write_csv(name_out(n), time);
  CG_KOVA_WRITE_SOL_END_F2C(icgns, istat);
  if (istat != 0) stop_line("Result set could not be completed:", dezedav_last_error());
}

namespace {

// With a movable bed the cell-centre bed is the variable the bed update
// carries, and the node bed is only the mean of the cells around each node:
// the mean of the node beds is not the cell bed wherever the bed bends (at
// the top of a bank by a quarter of the fall to the next cell). A dry bank
// top would then look deeper than its film, over layers a film thick. The
// file holds the non-erodible level and the erodible layer above it: their
// sum is the saved run's cell bed, in the ghost cells as the bed update
// sets them.
void restore_cell_bed() {
  const auto b = zb.view(), b0 = zb0.view(), e = ELB.view();
  for (int j = b.lo(1); j <= b.hi(1); ++j)
    for (int i = b.lo(0); i <= b.hi(0); ++i) b(i, j) = b0(i, j) + e(i, j);
}

// Geometry after a restart read: metric, plan geometry and the bed at the
// cell centres, from the restored node elevations or, with a movable bed,
// the restored cell bed. The cell-centre water surface is the restored one:
// it is the level the surface update carries from step to step, and the
// surface nodes are only averages of it, so forming it again from the nodes
// would smooth it (most at the inlet cell, whose level is its own) and the
// resumed run would start from another state than the one the uninterrupted
// run goes on from. The dry columns
// are the restored ones when the file's flags are read (iREAD = 1): a
// column between the drying and the re-wetting depth keeps the state it
// had. With a time step from the Courant condition, a full restart takes
// the step the uninterrupted run takes next from the file: that run formed
// it on the metric of the grid before its last move, which the file does
// not hold (formed again on the restored grid it differs by some 1e-5).
// A file without it (an earlier version), or a restart of the fields only
// onto another set-up, forms the step from the restored state.
void rebuild_after_restart(bool flags_read) {
  METRIC();
  XYCENTER();
  ZBCENTER();
  if (m_bed == 1) restore_cell_bed();
  if (i_WAD == 1) {
    if (!flags_read) wet_and_dry_hot();
    GRIDINI();
  }
  // The file holds the plain suspended concentration only.
  hot_rebuild_weighted_sediment();
  if (i_CFL == 1) {
    const double saved = hot_restored_step();
    if (flags_read && std::isfinite(saved)) {
      dt = std::min(etime / 1000.0, saved);
    } else {
      CFL_dt(0);
    }
  }
}

}  // namespace

void startup_sequence() {
  // Case input, checked before anything is sized from it.
  cgns_read_calcondition();
  check_calcondition();
  check_turbulence_options();
  check_sediment_inputs();
  check_wet_dry_options();
  cgns_read_grid_coord();
  check_layer_attributes();
  check_field_store_size();
  set_basic_para();

  alloc_all();
  zero_all();
  Vol_in = 0.0;
  Vol_out = 0.0;

  // Driftwood conditions, and its storage when it is switched on.
  drift3d_read_para();
  if (i_DRIFT == 4) {
    drift3d_read_shape();
  }
  alloc_driftwood_arrays();
  drift3d_alloc();
  drift3d_reset();
  // The output folder is checked once every switch of a file written there
  // is known, the driftwood table's included.
  check_out_path();
  remove_restart_leftovers();

  dam_read();
  set_roughness();
  // Output names are built on demand from the output number (name_out).

  read_qht();
  // The inflow needs a table or a constant; any other option leaves no
  // discharge to run with.
  if (i_HYDRO != 0 && i_HYDRO != 1) stop_line("i_HYDRO must be 0 or 1 : i_HYDRO =", i_HYDRO);

  // Three-dimensional grid, fixed cell flags and initial water surface.
  GRIDINI_kova();
  // Equilibrium downstream level for every discharge of the table.
  if ((i_HYDRO == 0 && i_WL_fixedQ == 0) || (i_HYDRO == 1 && i_WL_variQ == 0)) {
    WL_eql_set();
  }
  obstacle_marking();
  // One line for the cells closed by the obstacle heights; they are marked
  // again at the end of every step without a word.
  if (const std::int64_t n = obstacle_cell_count(); n > 0)
    print_line("Cells closed by Obstacle_Height (underpasses reopened):", n);

  METRIC();
  // Cell-centre bed, and with a movable bed the node bed from it. The ghost
  // cells at the channel ends continue the end slopes over the cell lengths
  // the metric gives, so this comes after it: before, the ghost bed would lie
  // level with the end cells and the end node rows half a cell's fall off the
  // grid's bed.
  ZBCENTER();
  if (m_bed == 1) {
    ZB_ZP1_ni();
    ZP1_surfbed();
  }
  XYCENTER();
  XPCENTER();
  if (i_WAD == 1) {
    wet_and_dry(0);
    GRIDINI();
  } else {
    // The first grid holds the water of the cells as every later one does
    // (wetting and drying forms its surface nodes above). A dry column
    // holds its film from the start, as every surface step leaves it: else
    // the first step would add the film to the reach's water.
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) zpc(i, j) = std::max(zpc(i, j), zb(i, j) + 0.01 * H_min);
    ZP_ZPC_surf();
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) zs_g(i, j) = ZP1(i, j, nz);
  }
  GRID_MOVE();
  ZP_ZP1();
  initial_zero();
  {
    const Box<3> nodes = box3(1, nx, 1, ny, 1, nz);
    writegridcoord3d(nx, ny, nz, XP.view().window(nodes), YP.view().window(nodes),
                     ZP.view().window(nodes), icgns);
  }
  METRIC();

  // Initial flow: face velocities, k and epsilon, their weighted form and the
  // node velocities; sediment constants.
  initial_velo();
  initial_kep();
  prim_to_cons();
  UGRID();
  set_sed_para();
  if (iREAD == 0) {
    UGRID_inv();
  }
  if (i_DRIFT >= 3) {
    drift3d_main(0, 0.0);
  }

  switch (iREAD) {
    case 0:
      break;
    case 1:
      read_hot(CREAD);
      if (i_DRIFT >= 3) drift3d_after_restart();
      GRIDINI();
      set_deck_undersides();
      snap_deck_split_nodes();
      rebuild_after_restart(true);
      passage_levels_from_flags();
      break;
    case 2:
      read_hot_fields(CREAD);
      GRIDINI();
      rebuild_after_restart(false);
      passage_levels_from_flags();
      break;
    default:
      fatal_stop("IREAD      ERROR STOP !!!!!!!!!!");
  }

  CAL_hmean();
  wind_read();
  wind_alloc();
  wind_zero();
  wind_stress();

  set_clock();

  // Initial result set, with the discharge of the ramp at time zero; a
  // restart that numbers its outputs on from N0 has written it already.
  if (!(N0 != 0 && iREAD != 0)) {
    const double q_base = (i_HYDRO == 0) ? Q_const : Q_qht(0);
    Q_ramp(i_QINI, rateQ_ini, grQ_time, q_base, 0.0, Q_hyd);
    write_result_set(0);
  }
  ZP_surfbed();

  // Pumps.
  pump_read();
  print_line("i_PUMP", i_PUMP);
  if (i_PUMP > 0) {
    pump_alloc();
    pump_zero();
    pump_mask();
  }
}

}  // namespace fluvia
