// Time loop: one step dt at a time while time < etime.
//
// Order of one step: host poll (stop request), step counter, inflow of the
// step, metric, inflow faces, plain variables, turbulence, momentum,
// pressure and free surface, dam gate and pumps, bed, driftwood, wetting and
// drying, grid motion, discharge monitor, periodic-channel control, clock,
// volume check, next time step, output, obstacle re-marking, inflow
// disturbance. Everything before the clock sees the time at the start of the
// step; the result set carries the time at its end.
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
#include "driftwood/drift_main.hpp"
#include "fields/conditions.hpp"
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
#include "grid/volume.hpp"
#include "grid/weighted_vars.hpp"
#include "host/dezedav.hpp"
#include "inflow/dam_gate.hpp"
#include "inflow/disturbance.hpp"
#include "inflow/dry_inlet.hpp"
#include "inflow/hydrograph.hpp"
#include "inflow/inlet.hpp"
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

void pressure_and_surface() {
  if (i_PRESS_Hincl == 1) {
    press(KT);
  } else if (i_PRESS_Hincl == 0) {
    // The surface step runs in the team of the pressure passes.
    const SurfaceStep surface = (iREAD != 0 || time >= T_Start_Surf)
                                    ? (i_SURF_type == 0 ? SurfaceStep::iterated : SurfaceStep::one_pass)
                                    : SurfaceStep::frozen;
    press_dyn(KT, surface);
  } else {
    print_line("i_PRESS_Hincl selection error in main !!!!!");
    pause_enter();
  }
}

// The relaxation of the inflow faces and the plain variables in one
// parallel region; the conversion waits for the barrier that ends the
// relaxation.
void inlet_and_plain_variables(bool inlet_relax) {
#pragma omp parallel if (grid_threads())
  {
    if (inlet_relax) vinlet_givenQ_relax_team(KT, i_IN_section);
    cons_to_prim_team();
  }
  cons_to_prim_check();
}

// Whether the bed changes in this step.
bool bed_moves() { return m_bed == 1 && time >= T_Start_Bed; }

// Returns the number of bank slumps of the step. Without a bed change the
// current bed is carried to the new grid, here or (copy_bed false) in the
// region of the grid motion.
int bed_step(bool copy_bed) {
  int slumps = 0;
  if (bed_moves()) {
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
  } else {
    bed_lift_none();
    if (copy_bed) ZB_ZP1_copy();
  }
  return slumps;
}

// The end of the step on one thread: the discharge report, the control of a
// periodic channel, the clock, the volume check and the next time step.
void step_end(bool control_step, bool cfl_early, int slumps) {
  Q_monitor_report(QUD, KT);

  // Periodic channel: slope or level control every 100 steps.
  if (i_REP == 1 && i_CLOSED == 0 && control_step) {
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
  if (control_step) {
    VOLUME(KT, i_VOLcons, QUD);
  }

  if (i_CFL == 1) {
    const double dt_step = dt;
    if (cfl_early) {
      CFL_finish(KT);
    } else {
      CFL_dt(KT);
    }
    if (!(dt > 0.0) || !std::isfinite(dt)) stop_line("dt from CFL_dt is not a positive number : dt =", dt);
    // A slump moves the bed by a height, not by a rate: the next step must
    // carry that height, whatever its length.
    if (slumps > 0 && dt != dt_step) GRID_VELO_carry(dt_step, dt);
  }
}

// Whether the obstacles were marked in the region of the grid motion (set
// by one thread of the team, read by all after its barrier).
bool marked_in_region = false;

// The grid motion of the step (new node elevations, node and face grid
// velocities, the commit of the new nodes) and the discharge sections, in
// one parallel region: each part waits only for the barrier that ends the
// writes it reads.
// With copy_bed the bed of the current grid is first carried to the new one
// (the bed plane of ZP1 and zb_g, which the grid motion reads), and with
// dry_cells the shallow columns are closed for the rest of the step: the
// grid motion reads neither their flags nor their flow fields, and its first
// barrier completes the closure before the grid velocities and the discharge
// sections read them.
// With cfl_rows the row minima of the next time step are formed in the same
// region: the surface, the cell flags, the metric and the velocities they
// read stay as they are until the time step is chosen.
// With end_here the end of the step (step_end, on one thread once the
// discharge sections and the row minima are complete) and, unless a result
// set is due, which must see the cell flags of the step, the obstacle
// marking of the new grid follow in the same region. Returns whether the
// obstacles were marked.
bool move_grid_and_monitor(bool copy_bed, bool dry_cells, bool cfl_rows, bool end_here) {
  marked_in_region = false;
#pragma omp parallel if (grid_threads())
  {
    if (copy_bed) ZB_ZP1_copy_team();
    if (dry_cells) {
      dry_cell_team();
    } else if (copy_bed) {
#pragma omp barrier
    }
    GRID_MOVE_team();
    GRID_VELO_node_team();
    GRID_VELO_face_team();
    ZP_ZP1_team();
    Q_monitor_sections_team();
    if (cfl_rows) CFL_rows_team();
    if (end_here) {
#pragma omp single
      {
        step_end(false, cfl_rows, 0);
        marked_in_region = !output_pending();
      }
      if (marked_in_region) {
        mark_obstacle_cells_team();
        GRIDINI_team();
        clear_closed_obstacle_faces_team();
#pragma omp single
        passage_surfaces();
      }
    }
  }
  return marked_in_region;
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

    METRIC_z();
    deck_wall_sweeps();
    // The inflow faces (open channels), then the plain variables.
    const bool inlet = i_CLOSED == 0 && i_REP == 0;
    const bool inlet_relax = inlet && inlet_relaxes();
    if (inlet && !inlet_relax) BOUND_up(KT);
    inlet_and_plain_variables(inlet_relax);
    REYNOL4(static_cast<std::int32_t>(KT));
    GRID_SRC_w();
    TKEPHY();
    if (i_SCHEME == 3) {
      MOMENTUM_QUICK();
    } else {
      MOMENTUM();
    }
    if (i_VEG != 0) {
      VEG_DRAG();
    }
    if (i_DAM == 1) dam_gate_prepare();
    pressure_and_surface();
    record_end_discharges();
    if (i_DAM == 1) dam_gate();
    if (i_PUMP > 0) pump_operate();
    // Without driftwood, which reads the bed planes of the new grid, the
    // copy of the current bed goes into the region of the grid motion.
    const bool copy_bed_late = !bed_moves() && i_DRIFT < 3;
    const int slumps = bed_step(!copy_bed_late);
    if (i_DRIFT >= 3) {
      drift3d_main(KT, time);
    }
    if (i_WAD == 1) {
      wet_and_dry(KT);
    }
    // The volume check (reference at the first step, check every 100) and
    // the control of a periodic channel (every 100) may change the surface:
    // on their steps the time step is chosen after them on its own.
    const bool control_step = KT % 100 == 0;
    const bool volume_step = KT == 1 || control_step;
    const bool cfl_early = i_CFL == 1 && !volume_step;
    // On the other steps the end of the step, on one thread, and the
    // obstacle marking go into the region of the grid motion.
    const bool end_in_region = !volume_step && slumps == 0;
    const bool marked = move_grid_and_monitor(copy_bed_late, i_WAD == 0 || i_WAD == 100, cfl_early, end_in_region);
    if (!end_in_region) step_end(control_step, cfl_early, slumps);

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
