// Time loop: one step dt at a time while time < etime.
//
// Order of one step, as the code runs it: host poll (stop request), step
// counter, inflow discharge and downstream level of the step, dry inlet,
// metric of the moved nodes, inflow faces, wall sweeps under decks, plain
// variables, grid source of w, Reynolds stresses, turbulence, momentum,
// vegetation drag, dam-gate preparation, pressure and free surface, end
// discharges, dam gate and pumps, bed, driftwood, wetting and drying, then
// the grid motion with the discharge sections and, on most steps, the end
// of the step (discharge report, periodic-channel control, clock, volume
// check, next time step) and the obstacle marking of the new grid; the end
// of the step, when it was not done with the grid motion; a result set when
// one is due; the obstacle marking, when it was not done with the grid
// motion; inflow disturbance. Everything before the clock sees the time at
// the start of the step; the result set carries the time at its end.
//
// Parts of the step that share one parallel region (every other part runs
// on one thread or opens regions of its own):
//
//   region opened by            parts, in order
//   metric_to_momentum          metric of the moved nodes, inflow faces,
//                               wall sweeps under decks, plain variables,
//                               grid source of w, Reynolds stresses,
//                               turbulence, momentum; with the dynamic-
//                               pressure form then vegetation drag and
//                               dam-gate preparation (one thread), and the
//                               pressure step: preparation, pressure passes,
//                               surface flux, free surface; then, when no
//                               bed step, dam gate, pumps, driftwood of the
//                               new grid or wetting and drying lie between,
//                               the end discharges (one thread) and the
//                               parts of the grid motion's region below
//   move_grid_and_monitor       bed carried to the new grid, closure of
//   (on the other steps)        shallow columns, grid motion, node grid
//                               velocities with the commit of the new nodes,
//                               face grid velocities, row minima of the next
//                               time step, discharge sections; on most steps
//                               the end of the step (one thread) and, unless
//                               a result set is due, the obstacle marking
//
// Which of the optional parts run in the region of the grid motion is
// decided once a step, in a StepPlan, as soon as the bed step has said
// whether a bank slumped (before the first region when there is no bed step).
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "app/cfl.hpp"
#include "app/clock.hpp"
#include "app/run.hpp"
#include "app/stop_line.hpp"
#include "common/console.hpp"
#include "common/flat_view.hpp"
#include "driftwood/drift_main.hpp"
#include "fields/arrivals.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/threads.hpp"
#include "flow/momentum.hpp"
#include "flow/momentum_quick.hpp"
#include "flow/press.hpp"
#include "flow/surf_update.hpp"
#include "flow/veg_drag.hpp"
#include "flow/wet_and_dry.hpp"
#include "grid/grid_move.hpp"
#include "grid/grid_velocity.hpp"
#include "grid/metric.hpp"
#include "grid/setup/gridini.hpp"
#include "grid/setup/obstacle_marking.hpp"
#include "grid/transfers.hpp"
#include "grid/volume.hpp"
#include "grid/weighted_vars.hpp"
#include "host/dezedav.hpp"
#include "inflow/dam_gate.hpp"
#include "inflow/disturbance.hpp"
#include "inflow/dry_inlet.hpp"
#include "inflow/hydrograph.hpp"
#include "inflow/inlet.hpp"
#include "inflow/kep_inlet.hpp"
#include "inflow/periodic_control.hpp"
#include "inflow/pumps.hpp"
#include "inflow/q_monitor.hpp"
#include "sediment/bank_collapse.hpp"
#include "sediment/bed_friction.hpp"
#include "sediment/bedload.hpp"
#include "sediment/exner.hpp"
#include "sediment/node_bed.hpp"
#include "sediment/suspen_pickup.hpp"
#include "sediment/suspen_sed.hpp"
#include "turbulence/reynolds_stress.hpp"
#include "turbulence/tkephy.hpp"
#include "turbulence/work_arrays.hpp"

namespace fluvia {

namespace {

// Console lines gathered for one write (the same text as one print each).
std::string progress_text;
template <class... A>
void progress_lines(const A&... a) {
  if (!progress_text.empty()) progress_text += '\n';
  ((progress_text += ' ', progress_text += fmt_value(a)), ...);
}

// Step counter limit: the routines that take the counter take it as a
// 32-bit integer.
constexpr std::int64_t kMaxSteps = std::numeric_limits<std::int32_t>::max();

// Whether the host asks the run to stop. Its query looks for a file, a
// system call that costs tens of microseconds right after a step has filled
// the caches, while a stop request comes from a person: the host is asked at
// the first step and then once at least 0.1 s of wall time has passed since
// the last question (every step when steps take longer).
// The time of the next question is the run's own (time_loop's), so that a
// second run in the same process also asks at its first step.
using StopClock = std::chrono::steady_clock;

bool host_stop_requested(bool& asked, StopClock::time_point& next_query) {
  const StopClock::time_point now = StopClock::now();
  if (asked && now < next_query) return false;
  asked = true;
  next_query = now + std::chrono::milliseconds(100);
  CG_KOVA_CHECK_UPDATE_F2C(icgns, istat);
  KOVA_CHECK_CANCEL_F2C(istat);
  return istat == 1;
}

// The surface step that follows the pressure passes of the dynamic-pressure
// form in their team.
SurfaceStep surface_step() {
  if (iREAD != 0 || time >= T_Start_Surf) return i_SURF_type == 0 ? SurfaceStep::iterated : SurfaceStep::one_pass;
  return SurfaceStep::frozen;
}

// The pressure step and the free surface of the coupled form, which opens
// regions of its own (the dynamic-pressure form runs in the region of the
// momentum equations).
void pressure_and_surface() {
  if (i_PRESS_Hincl == 1) {
    press(KT);
  } else {
    print_line("i_PRESS_Hincl selection error in main !!!!!");
    pause_enter();
  }
}

// Whether the bed changes in this step.
bool bed_moves() { return m_bed == 1 && time >= T_Start_Bed; }

// Returns the number of bank slumps of the step (0 when the bed stays).
int bed_step(bool bed_change) {
  if (!bed_change) {
    bed_lift_none();
    return 0;
  }
  int slumps = 0;
  bed_lift_mark();
  ustar_bed();
  CAL_EXPO();
  if (i_SED == 1 || i_SED == 3) {
    if (i_SCHEME_BED == 0) {
      BEDLOAD_WTNB_KP_face();
    } else {
      BEDLOAD_WTNB_KP_UP();
    }
  }
  if (i_SED == 2 || i_SED == 3) {
    SUSPEN_pickup();
    SUSPEN_SED();
  }
  CAL_ZB_nip(static_cast<std::int32_t>(KT));
  if (i_cBANK == 1) {
    slumps = cBANK(static_cast<std::int32_t>(KT));
  }
  ZB_ZP1_ni();
  bed_lift_take();
  return slumps;
}

// Where the current bed is carried to the new grid when the bed stays: the
// driftwood reads the bed planes of the new grid (ZP1 and zb_g), so with
// driftwood it is carried before it, on one thread; otherwise in the region
// of the grid motion, which reads them next.
enum class BedCopy { none, before_driftwood, in_grid_region };

// What runs where in the rest of one step, formed once after the bed step.
struct StepPlan {
  BedCopy bed_copy;
  // Shallow columns closed for the rest of the step in the region of the
  // grid motion (without wetting and drying, or with its code 100).
  bool close_dry_columns;
  // Every 100 steps: the control of a periodic channel and the volume
  // check. At the first step the reference volume is taken.
  bool control_step;
  bool volume_step;
  // The row minima of the next time step formed in the region of the grid
  // motion: the surface, the cell flags, the metric and the velocities they
  // read stay as they are until the time step is chosen, except on a volume
  // step (the volume check and the control may change the surface), where
  // the time step is chosen afterwards on its own.
  bool cfl_rows_in_region;
  // The end of the step (step_end) on one thread at the end of the region of
  // the grid motion, followed there by the obstacle marking of the new grid
  // unless a result set is due (it must see the cell flags of the step).
  // Only on steps with neither a volume check nor a bank slump (whose
  // carried grid velocities are formed in a region of their own); on the
  // others the end of the step follows the region.
  bool end_in_region;
  int slumps;
};

StepPlan plan_step(bool bed_change, int slumps) {
  StepPlan p{};
  p.bed_copy = bed_change      ? BedCopy::none
               : i_DRIFT >= 3 ? BedCopy::before_driftwood
                              : BedCopy::in_grid_region;
  p.close_dry_columns = i_WAD == 0 || i_WAD == 100;
  p.control_step = KT % 100 == 0;
  p.volume_step = KT == 1 || p.control_step;
  p.cfl_rows_in_region = i_CFL == 1 && !p.volume_step;
  p.end_in_region = !p.volume_step && slumps == 0;
  p.slumps = slumps;
  return p;
}

// The end of the step on one thread: the discharge report, the control of a
// periodic channel, the clock, the volume check and the next time step.
void step_end(const StepPlan& plan) {
  Q_monitor_report(QUD, KT);

  // Periodic channel: slope or level control every 100 steps.
  if (i_REP == 1 && i_CLOSED == 0 && plan.control_step) {
    if (i_gh_PBC == 1) {
      gh_PBC_slope(QUD);
    } else if (i_gh_PBC == 2) {
      gh_PBC_level(QUD);
    } else {
      print_line("i_gh_PBC SELECTION ERROR IN MAIN !!!!");
      pause_enter();
    }
  }

  const double t_before = time;
  boundary_volumes_add(dt);
  clock_step();
  // The clock's seconds always move (clock_step stops otherwise); time
  // itself may stay equal for a few steps far from zero, but never go back
  // or become NaN, which would end the loop as if etime had been reached.
  if (!(time >= t_before)) stop_line("time is not a number or went back : time, dt =", time, dt);

  // Fluid volume: reference at the first step, check every 100 steps.
  if (KT == 1) {
    VOLUME(KT, 0, QUD);
  }
  if (plan.control_step) {
    VOLUME(KT, i_VOLcons, QUD);
  }

  if (i_CFL == 1) {
    const double dt_step = dt;
    if (plan.cfl_rows_in_region) {
      CFL_finish(KT);
    } else {
      CFL_dt(KT);
    }
    if (!(dt > 0.0) || !std::isfinite(dt)) stop_line("dt from CFL_dt is not a positive number : dt =", dt);
    // A slump moves the bed by a height, not by a rate: the next step must
    // carry that height, whatever its length.
    if (plan.slumps > 0 && dt != dt_step) GRID_VELO_carry(dt_step, dt);
  }
}

// Whether the obstacles were marked in the region of the grid motion (set
// by the thread that ends the step, read by all after the barrier that
// follows).
bool marked_in_region = false;

// The serial parts that the last thread of the team to arrive runs: the end
// of the step after the discharge sections, and the vegetation drag and dam
// gate before the pressure step (see LastArrival).
LastArrival g_step_end, g_between;

// The grid motion of the step (new node elevations, node grid velocities
// with the commit of the new nodes, face grid velocities) and the discharge
// sections, in one parallel region, with the parts the plan puts there:
// each part waits only for the barrier that ends the writes it reads. The
// bed carried to the new grid is the bed plane of ZP1 and zb_g, which the
// grid motion reads; the shallow columns closed are read neither as flags
// nor as flow fields by the grid motion, and its first barrier completes the
// closure before the grid velocities and the discharge sections read them. The new
// nodes are committed in the sweep of the node grid velocities (nothing after
// it reads the old ones). The correction of the node grid velocities that
// ends the face grid velocities, the row minima of the next time step and
// the discharge sections end without a barrier: none of them reads what
// another writes, and one barrier (or the end of the region) completes all
// three before the end of the step. The work space of the shallow columns,
// of the row minima, of the discharge sections and of the levels of the
// passages is sized before the region, on one thread (move_grid_prepare).
// move_grid_and_monitor returns whether the obstacles were marked.
void move_grid_prepare(const StepPlan& plan) {
  marked_in_region = false;
  if (plan.close_dry_columns) dry_cell_prepare();
  if (plan.cfl_rows_in_region) CFL_rows_prepare();
  Q_monitor_prepare();
  passage_surfaces_prepare();
}

// The same parts by every thread of a region, after move_grid_prepare.
void move_grid_and_monitor_team(const StepPlan& plan) {
  const bool copy_bed = plan.bed_copy == BedCopy::in_grid_region;
  if (copy_bed) ZB_ZP1_copy_team();
  if (plan.close_dry_columns) {
    dry_cell_team();
  } else if (copy_bed) {
#pragma omp barrier
  }
  GRID_MOVE_team();
  GRID_VELO_node_commit_team();
  GRID_VELO_face_team();
  if (plan.cfl_rows_in_region) CFL_rows_team();
  Q_monitor_sections_team();
  if (plan.end_in_region) {
    // The last thread to end its sections closes the step; the barrier
    // hands its results (and whether the obstacles are marked) to the team.
    if (g_step_end.last()) {
      step_end(plan);
      marked_in_region = !output_pending();
    }
#pragma omp barrier
    if (marked_in_region) {
      mark_obstacle_cells_team();
      GRIDINI_team();
      clear_closed_obstacle_faces_team();
      // The end of the region completes both: the levels of the passages
      // read the flags, the surface and the grid, not the faces cleared
      // beside them. Their rows go to the team; the ghost columns, on one
      // thread after the rows, end without a barrier.
      passage_surfaces_team();
    }
  }
}

bool move_grid_and_monitor(const StepPlan& plan) {
  move_grid_prepare(plan);
#pragma omp parallel if (grid_threads())
  move_grid_and_monitor_team(plan);
  return marked_in_region;
}

// From the metric of the moved nodes to the right-hand sides of the
// momentum equations in one parallel region, the serial parts between them
// on one thread of the team (omp single, whose barrier hands their results
// to the team):
//   the scan of the cell flags for the closed rows of the closure, each
//   thread its block of rows without a barrier: the metric neither reads the
//   closed rows nor writes the flags, and its barriers end the scan;
//   the metric, ending in the barrier of its last loop;
//   one thread: the settling of the closed rows (their costs formed again
//   where a row changed), the held row classes of the transfers released,
//   the inflow faces of an open channel (a few columns, cheaper there than
//   the barriers of a share among the threads), which read the new metric;
//   the zero vertical grid velocity of the inlet node lines of an open
//   channel, the wall faces under decks, the plain variables, which read the
//   inflow faces, and the grid source of w: the inlet nodes' and the wall
//   faces' grid velocities are read first by the grid source, after the
//   barrier that ends the conversion, whose velocities it reads too;
//   one thread: the check of the plain variables, which reads the velocities
//   and the flag that the conversion's threads set before the barrier that
//   ends the conversion (the grid source's rows end without one); the
//   ghost fill of the source goes on beside it
//   (the check neither reads nor writes the source, and nothing after it
//   reads it);
//   the Reynolds stresses;
//   the inlet profile of an open channel by the columns of the inflow row,
//   each thread taking the next column as it ends its rows of the production
//   of k (where the columns are independent, kep_inlet_by_columns; otherwise
//   the one thread below forms it), then one thread: the turbulence work
//   space and the views of the momentum equations; all of it beside the
//   production of k and its ghost cells that end the Reynolds stresses
//   (without a barrier of their own where each row fills its own ghosts):
//   the production reads the stresses, the velocity gradients, the metric
//   and the flags, not k and eps, which the inlet profile rewrites; the work
//   space is only checked there (its slots, the gradients' among them, have
//   the standard box already, so nothing is allocated under the
//   production's reads), and the profile reads nothing of the closure. The
//   barrier of the single completes them all for the transport. A
//   single-layer model is advanced there whole, after a barrier of its own
//   (it reads the production of k);
//   the transport of k and eps, then the momentum equations with no barrier
//   between: they read the velocities, metric, stresses and strain rates of
//   the parts before, which neither writes, and write their own fields (the
//   new k and eps and their centre fluxes; the right-hand sides and wall
//   stresses), which the other does not read. The end of the region
//   completes both;
//   with the dynamic-pressure form (with_pressure), a barrier completes
//   them instead; when there are any, the vegetation drag and the
//   preparation of the dam gate run before it on the last thread of the
//   team to end the momentum equations (it has seen every thread's rows
//   through the arrival count, see LastArrival), and the same barrier hands
//   what they write to the pressure step; then the pressure step and the
//   free surface (press_dyn_team), which the end of the region completes;
//   with a plan of the grid motion (grid, only with the pressure step, on
//   steps with no bed step, dam gate, pumps, driftwood of the new grid or
//   wetting and drying between them), one thread records the end
//   discharges, which read the cell flags and the stored fluxes as the
//   surface step leaves them (complete at the barrier after its last serial
//   part, or of the fluxes' obstacle rule when the surface stays), and turns off
//   the bed lift of the surface step, whose threads have all read it by
//   then; then the grid motion and its monitor
//   (move_grid_and_monitor_team), which the end of the region completes.
//   When it closes the shallow columns, no barrier comes between: until
//   the barrier that ends the first loop of the closure the team only
//   carries the bed to the new grid (the bed plane of ZP1 and zb_g, which
//   the end of the surface step no longer reads: its node rows read zb_g
//   before the barrier of their loop) and finds the columns to close from
//   the surface zpc, the old nodes and the flags, none of which the end of
//   the surface step or the end discharges write; the closure writes the
//   fluxes and flags after that barrier, and the grid motion reads the
//   surface nodes after it too. Otherwise the barrier of the single
//   completes the surface step for the grid motion.
// A fork and join of a region of its own cost more than the one barrier
// that takes its place.
// Before the region: the sizes of the metric's flags, the work space of the
// closure and the preparation of its closed rows (from the cell flags, which
// nothing in the region changes before the closure), the flat strides of
// the common field box and, with the pressure step, its work space and
// rows, and with the grid motion its work space (which nothing before them
// in the region reads).
void metric_to_momentum(bool with_pressure, SurfaceStep surface, const StepPlan* grid) {
  METRIC_z_prepare();
  REYNOL4_prepare();
  FlatStrides::take(U_up.view());
  if (with_pressure) press_dyn_prepare(surface);
  if (grid) move_grid_prepare(*grid);
  const bool between = with_pressure && (i_VEG != 0 || i_DAM == 1);
  const bool open_inflow = i_CLOSED == 0 && i_REP == 0;
  const bool inlet_columns = open_inflow && nl > 1 && kep_inlet_by_columns();
  const bool quick = i_SCHEME == 3;
  bool layers = false;
#pragma omp parallel if (grid_threads())
  {
    closed_rows_scan_team();
    METRIC_z_team();
#pragma omp single
    {
      closed_rows_settle();
      transfer_rows_release();
      if (open_inflow) BOUND_up_faces(KT);
    }
    if (open_inflow) inlet_grid_velocity_zero_team();
    deck_wall_sweeps_team();
    cons_to_prim_team();
    GRID_SRC_w_team();
#pragma omp single
    cons_to_prim_check();
    REYNOL4_team();
    if (nl == 1) {
#pragma omp barrier
    }
    if (inlet_columns) kep_inlet_columns_team();
#pragma omp single
    {
      layers = TKEPHY_prepare(true, inlet_columns);
      momentum_prepare();
    }
    if (layers) TKEPHY_team();
    if (quick) {
      MOMENTUM_QUICK_team();
    } else {
      MOMENTUM_team();
    }
    if (with_pressure) {
      if (between && g_between.last()) {
        if (i_VEG != 0) VEG_DRAG();
        if (i_DAM == 1) dam_gate_prepare();
      }
#pragma omp barrier
      press_dyn_team(KT, surface);
      if (grid) {
        if (grid->close_dry_columns) {
#pragma omp single nowait
          {
            record_end_discharges();
            bed_lift_none();
          }
        } else {
#pragma omp single
          {
            record_end_discharges();
            bed_lift_none();
          }
        }
        move_grid_and_monitor_team(*grid);
      }
    }
  }
}

}  // namespace

void time_loop() {
  bool stop_asked = false;
  StopClock::time_point next_stop_query{};
  while (etime > time) {
    // Host poll: a stop request is honoured between steps, never inside one.
    if (host_stop_requested(stop_asked, next_stop_query)) user_stop("---Solver is stopped because the STOP button was clicked---");

    if (KT >= kMaxSteps) stop_line("KT exceeds the largest step count", KT, "; stop computation !!!");
    ++KT;
    // The threads' shares of the rows of this step's regions, from their
    // times in the last one (no region is running here).
    team_shares_update(grid_threads() ? omp_get_max_threads() : 1);
    const bool disp = (KT % k_disp == 0);
    // The progress lines of the step start go out in one write.
    progress_text.clear();
    if (disp) progress_lines("KT=", KT, " T=", time, " SLOPE=1/", 1.0 / SI_now, " SI_now=", SI_now);

    // Inflow discharge and downstream level of this step.
    if (i_CLOSED == 0) {
      const double q_base = (i_HYDRO != 0) ? qht_Q(time) : Q_const;
      Q_ramp(i_QINI, rateQ_ini, grQ_time, q_base, time, Q_hyd);
      if (i_HYDRO == 1 && i_WL_variQ <= 1) WL_hyd = qht_WL(time);
      if (disp) progress_lines("Q_hyd=", Q_hyd, time, i_HYDRO);
    }
    if (disp) write_line_text(progress_text);
    if (i_CLOSED == 0) {
      if (i_REP == 0 && Q_hyd > 0.0) {
        dry_inlet();
      }
    }

    // The dynamic-pressure step runs in the region of the momentum
    // equations, and so does the grid motion when nothing that runs on one
    // thread or opens regions of its own lies between them.
    const bool pressure_in_region = i_PRESS_Hincl == 0;
    const bool bed_change = bed_moves();
    const bool grid_in_region =
        pressure_in_region && i_DAM != 1 && i_PUMP <= 0 && !bed_change && i_DRIFT < 3 && i_WAD != 1;
    bool marked = false;
    StepPlan plan{};
    if (grid_in_region) {
      plan = plan_step(false, 0);
      metric_to_momentum(true, surface_step(), &plan);
      marked = marked_in_region;
    } else {
      metric_to_momentum(pressure_in_region, surface_step(), nullptr);
      if (!pressure_in_region) {
        if (i_VEG != 0) {
          VEG_DRAG();
        }
        if (i_DAM == 1) dam_gate_prepare();
        pressure_and_surface();
      }
      record_end_discharges();
      if (i_DAM == 1) dam_gate();
      if (i_PUMP > 0) pump_operate();
      plan = plan_step(bed_change, bed_step(bed_change));
      if (plan.bed_copy == BedCopy::before_driftwood) ZB_ZP1_copy();
      if (i_DRIFT >= 3) {
        drift3d_main(KT, time);
      }
      if (i_WAD == 1) {
        wet_and_dry(KT);
      }
      marked = move_grid_and_monitor(plan);
    }
    if (!plan.end_in_region) step_end(plan);

    // A result set, and the restart file written with it, belong to the grid
    // this step has moved to: the node velocities and wall stresses are
    // formed on its metric, which a resumed run also rebuilds from the
    // restored nodes. It is written after the volume check and the next time
    // step, which use the metric the step was taken on, so that how often
    // sets are written does not change the run; the next step forms its
    // metric afresh.
    if (output_due()) {
      METRIC();
      write_result_set(iout);
    }

    if (!marked) obstacle_marking();
    if (i_DIST == 1) {
      inflow_disturb();
    }
  }
}

}  // namespace fluvia
