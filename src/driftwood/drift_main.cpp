// Driftwood driver: supply schedule and the discrete-element sub-steps of one
// flow step.
#include "driftwood/drift_main.hpp"

#include <algorithm>

#include "common/console.hpp"
#include "driftwood/contacts.hpp"
#include "driftwood/domain_exit.hpp"
#include "driftwood/drift_drag.hpp"
#include "driftwood/log_motion.hpp"
#include "driftwood/random_walk.hpp"
#include "driftwood/submergence.hpp"
#include "driftwood/supply.hpp"
#include "driftwood/supply_map.hpp"
#include "driftwood/wood.hpp"
#include "grid/node_velocity.hpp"

namespace fluvia {

namespace {

// Cells closed to logs: the fence height of each column (in layers, from the
// bed up) and every layer at or below 0; ghost cells take the fence of the
// nearest interior cell.
void fence_mask() {
  const bool fence = Fence.allocated() && ni >= 1 && nj >= 1;
  for (int k = -1; k <= nl + 2; ++k)
    for (int j = -2; j <= ny + 2; ++j)
      for (int i = -2; i <= nx + 2; ++i) {
        const int ic = std::clamp(i, 1, std::max(ni, 1));
        const int jc = std::clamp(j, 1, std::max(nj, 1));
        const std::int32_t height = fence ? Fence(ic, jc) : 0;
        LCB_dri(i, j, k) = (height >= k) ? 1 : 0;
      }
}

void add_supply_map_to_pending() {
  const auto p = LDR_pend.view();
  const auto s = LDR.view();
  for (int j = p.lo(1); j <= p.hi(1); ++j)
    for (int i = p.lo(0); i <= p.hi(0); ++i) p(i, j) += s(i, j);
}

std::int32_t largest_pending() {
  const auto p = LDR_pend.view();
  std::int32_t m = p(p.lo(0), p.lo(1));
  for (int j = p.lo(1); j <= p.hi(1); ++j)
    for (int i = p.lo(0); i <= p.hi(0); ++i) m = std::max(m, p(i, j));
  return m;
}

[[noreturn]] void bad_option(const char* message, std::int32_t value) {
  print_line(message, value);
  stop_with_status(1);
}

// First supply event: logs at once, or the supply map added to the pending
// counts and created at once.
void first_supply() {
  if (i_DRIFT != 3 && i_DRIFT != 4) bad_option("err in i_DRIFT in drift3d_main !!!!! i_DRIFT=", i_DRIFT);
  if (i_DRI_set == 0) {
    if (i_DRIFT == 3) drift3d_set_chain();
    else drift3d_set_arbit();
  } else if (i_DRI_set == 1) {
    add_supply_map_to_pending();
    if (i_DRIFT == 3) drift3d_set_chain_pend();
    else drift3d_set_arbit_pend();
  } else {
    bad_option("err in i_DRI_set in drift3d_main !!!!! i_DRI_set=", i_DRI_set);
  }
}

// Later supply events: logs at once, or only the pending counts (the pending
// step of the same call creates them).
void periodic_supply() {
  if (i_DRI_set == 0) {
    if (i_DRIFT == 3) drift3d_set_chain();
    else if (i_DRIFT == 4) drift3d_set_arbit();
  } else if (i_DRI_set == 1) {
    add_supply_map_to_pending();
  }
}

// One discrete-element sub-step of length dt_dem.
void sub_step() {
  if (n_dri > 0) drift3d_submerge();
  for (int n = 1; n <= n_dri; ++n) {
    wood_type& w = wood(n);
    for (SphereArray<double>* a : {&w.fcx, &w.fcy, &w.fcz, &w.mcx, &w.mcy, &w.mcz}) a->fill(0.0);
  }
  drift3d_contact_all();
  if (i_random_walk == 1) drift3d_random_walk();
  drift3d_motion();
  drift3d_boundary();
  if (i_drag_drft == 1) drift3d_drag_flow();
}

}  // namespace

void drift3d_after_restart() {
  if (std::all_of(LCB_dri.data(), LCB_dri.data() + LCB_dri.size(), [](std::int32_t v) { return v == 0; }))
    fence_mask();
}

void drift3d_main(std::int32_t KT, double time) {
  if (KT == 0) {
    LDR_pend.fill(0);
    LDR_exist.fill(0);
    // A full restart brings the fence mask and the supply map back from its
    // file after this call (or, from a file without them, keeps the supply
    // map formed here and forms the mask in drift3d_after_restart).
    if (iREAD == 0 || iREAD == 2) {
      t_dri_supply = -time_dri_start - dt;
      fence_mask();
    }
    // With contacts in the motion the sub-step follows the stiffness and
    // mass of the log model from the start, before any log exists.
    dt_dem = (i_DRI_imp == 1) ? drift3d_dt_dem() : dt;
    LDR_set();
  }

  if (n_dri_supply == 0 && time >= time_dri_start) {
    first_supply();
    n_dri_supply += 1;
    dt_dem = (i_DRI_imp == 1) ? drift3d_dt_dem() : dt;
  }
  t_dri_supply += dt;

  if (time < time_dri_start || KT < 1) return;

  if (i_DRI_CYC == 1 && t_dri_supply >= time_dri_intvl && (i_DRI_STOP == 0 || time < time_dri_stop)) {
    periodic_supply();
    n_dri_supply += 1;
    t_dri_supply = 0.0;
  }

  if (largest_pending() > 0) {
    if (i_DRIFT == 3) drift3d_set_chain_pend();
    else if (i_DRIFT == 4) drift3d_set_arbit_pend();
  }

  // The contact sub-step again: the supplies of this call may have added
  // logs and the flow step may have changed since the last call.
  if (i_DRI_imp == 1) dt_dem = drift3d_dt_dem();

  UGRID();

  if (!(dt > 0.0)) return;
  const double d0 = dt_dem;
  // A sub-step that is not a positive number would never cover dt.
  if (!(dt_dem > 0.0)) dt_dem = dt;
  const double step = dt_dem;
  double t = 0.0;
  do {
    double t_end = t + step;
    dt_dem = step;
    // The last sub-step ends exactly at dt; a remainder below a millionth of
    // a sub-step (summation rounding) joins the sub-step before it.
    if (t_end > dt || dt - t_end <= 1e-6 * step) {
      dt_dem = dt - t;
      t_end = dt;
    }
    sub_step();
    t = t_end;
  } while (t < dt);
  dt_dem = d0;
}

}  // namespace fluvia
