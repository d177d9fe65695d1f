// Time loop: one step dt at a time while time < etime.
//
// Order of one step: host poll (stop request), step counter, inflow of the
// step, metric, inflow faces, plain variables, turbulence, momentum,
// pressure and free surface, dam gate and pumps, bed, driftwood, wetting and
// drying, grid motion, discharge monitor, periodic-channel control, clock,
// volume check, next time step, output, obstacle re-marking, inflow
// disturbance. Everything before the clock sees the time at the start of the
// step; the result set carries the time at its end.
#include <cmath>
#include <cstdint>
#include <limits>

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

// Step counter limit: the routines that take the counter take it as a
// 32-bit integer.
constexpr std::int64_t kMaxSteps = std::numeric_limits<std::int32_t>::max();

void pressure_and_surface() {
  if (i_PRESS_Hincl == 1) {
    press(KT);
  } else if (i_PRESS_Hincl == 0) {
    press_dyn(KT);
    if (iREAD != 0 || time >= T_Start_Surf) {
      if (i_SURF_type == 0) {
        surf_hsmac_gf(KT);
      } else {
        surf_hsmac_gf_1p(KT);
      }
    } else {
      surf_freeze();
    }
  } else {
    print_line("i_PRESS_Hincl selection error in main !!!!!");
    pause_enter();
  }
}

// Returns the number of bank slumps of the step.
int bed_step() {
  int slumps = 0;
  if (m_bed == 1 && time >= T_Start_Bed) {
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
  } else {
    ZB_ZP1_copy();
  }
  return slumps;
}

// The grid motion of the step (new node elevations, node and face grid
// velocities, the commit of the new nodes) and the discharge sections, in
// one parallel region: each part waits only for the barrier that ends the
// writes it reads.
// With cfl_rows the row minima of the next time step are formed in the same
// region: the surface, the cell flags, the metric and the velocities they
// read stay as they are until the time step is chosen.
void move_grid_and_monitor(bool cfl_rows) {
#pragma omp parallel if (grid_threads())
  {
    GRID_MOVE_team();
    GRID_VELO_node_team();
    GRID_VELO_face_team();
    ZP_ZP1_team();
    Q_monitor_sections_team();
    if (cfl_rows) CFL_rows_team();
  }
}

}  // namespace

void time_loop() {
  while (etime > time) {
    // Host poll: a stop request is honoured between steps, never inside one.
    CG_KOVA_CHECK_UPDATE_F2C(icgns, istat);
    KOVA_CHECK_CANCEL_F2C(istat);
    if (istat == 1) user_stop("---Solver is stopped because the STOP button was clicked---");

    if (KT >= kMaxSteps) stop_line("KT exceeds the largest step count", KT, "; stop computation !!!");
    ++KT;
    const bool disp = (KT % k_disp == 0);
    if (disp) print_line("KT=", KT, " T=", time, " SLOPE=1/", 1.0 / SI_now, " SI_now=", SI_now);

    // Inflow discharge and downstream level of this step.
    if (i_CLOSED == 0) {
      const double q_base = (i_HYDRO != 0) ? qht_Q(time) : Q_const;
      Q_ramp(i_QINI, rateQ_ini, grQ_time, q_base, time, Q_hyd);
      if (i_HYDRO == 1 && i_WL_variQ <= 1) WL_hyd = qht_WL(time);
      if (disp) print_line("Q_hyd=", Q_hyd, time, i_HYDRO);
      if (i_REP == 0 && Q_hyd > 0.0) {
        dry_inlet();
      }
    }

    METRIC_z();
    if (i_CLOSED == 0 && i_REP == 0) {
      BOUND_up(KT);
    }
    cons_to_prim();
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
    pressure_and_surface();
    if (i_DAM == 1) dam_gate();
    if (i_PUMP > 0) pump_operate();
    const int slumps = bed_step();
    if (i_DRIFT >= 3) {
      drift3d_main(KT, time);
    }
    if (i_WAD == 0) {
      dry_cell();
    } else if (i_WAD == 1) {
      wet_and_dry(KT);
    }
    // The volume check (reference at the first step, check every 100) and
    // the control of a periodic channel (every 100) may change the surface:
    // on their steps the time step is chosen after them on its own.
    const bool control_step = KT % 100 == 0;
    const bool volume_step = KT == 1 || control_step;
    const bool cfl_early = i_CFL == 1 && !volume_step;
    move_grid_and_monitor(cfl_early);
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

    obstacle_marking();
    if (i_DIST == 1) {
      inflow_disturb();
    }
  }
}

}  // namespace fluvia
