#include "sediment/exner.hpp"

#include <cmath>
#include <string>

#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "common/fixed_format.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "sediment/sed_para.hpp"

namespace fluvia {

namespace {

// New bed of the updated cells, kept between calls so that no bed step
// allocates.
Array2<double>& zb_new_work() {
  static Array2<double> a;
  const Box<2> b = plan_box();
  if (!a.allocated() || !(a.box() == b)) a.allocate("zb_new", b);
  return a;
}

}  // namespace

void CAL_ZB_nip(std::int32_t kt) {
  Array2<double>& zn = zb_new_work();
  for (int j = -1; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) zn(i, j) = zb(i, j);
  const int i_in = (i_CLOSED == 1 || i_REP == 1) ? 1 : 2;

  // Bed-load rate: minus the divergence of the face fluxes over 1 - PORO.
  const auto rj = rjac2d.view();
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni; ++i) {
      if (i_SED == 2 || LCB(i, j, 1) != 0) {
        dzb_bl(i, j) = 0.0;
        continue;
      }
      const double re = 0.5 * (rj(i + 1, j) + rj(i, j));
      const double rw = 0.5 * (rj(i - 1, j) + rj(i, j));
      const double rn = 0.5 * (rj(i, j + 1) + rj(i, j));
      const double rs = 0.5 * (rj(i, j - 1) + rj(i, j));
      dzb_bl(i, j) =
          rj(i, j) * (qb_up(i + 1, j) / re - qb_up(i, j) / rw + qb_vp(i, j + 1) / rn - qb_vp(i, j) / rs) / (PORO - 1.0);
    }
  }

  if (kt == 1) {
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) dzb_old(i, j) = dzb_bl(i, j);
  }

  // A bottom cell closed by a fixed obstacle returns to the non-erodible
  // level. A column closed for another reason (dried out) keeps its bed: its
  // bed-load rate is zero, so it only completes the two-level step begun
  // while it was wet and receives the suspended sediment its water held
  // (both keep the sediment volume), then stays frozen until it wets. The
  // suspended load advances by the Euler step of the concentration.
  const double dtm = dt * f_morph;
  for (int j = 1; j <= nj; ++j) {
    for (int i = i_in; i <= ni; ++i) {
      if (icb_fx(i, j, 1) != 0) {
        zn(i, j) = zb0(i, j);
        dzb_old(i, j) = 0.0;
        continue;
      }
      const bool wet = LCB(i, j, 1) == 0;
      const double R = wet ? dzb_bl(i, j) : 0.0;
      const double Rs = dzb_sus(i, j);
      double z = zb(i, j) + (1.5 * R - 0.5 * dzb_old(i, j) + Rs) * dtm;
      if (LUE(i, j) == 1 && z < zb0(i, j)) z = zb0(i, j);
      zn(i, j) = z;
      dzb_old(i, j) = R;
    }
  }
  // No bed the flow can follow moves by more than the water over it in one
  // step. A wet cell (deeper than H_min; a column on its dry film may hold
  // a tenth of a millimetre) whose bed would is the explicit update beyond
  // its stability limit: the two-level rate, times the step and the
  // morphological factor, overshoots and the bed swings up and down from
  // step to step, growing until it pierces the surface and the grid folds.
  // The run stops here, before the layers turn inside out. A bed change
  // that is not a finite number (a rate that has turned NaN or infinite)
  // stops the run in any column, wet or dry: the grid would carry it into
  // every field of the next step.
  for (int j = 1; j <= nj; ++j)
    for (int i = i_in; i <= ni; ++i) {
      if (icb_fx(i, j, 1) != 0) continue;
      const double h = zpc(i, j) - zb(i, j);
      const double dz = zn(i, j) - zb(i, j);
      if (!std::isfinite(dz)) {
        print_line("Bed change of one step is not a number : KT, time, i, j, dzb, depth =", kt, time, i, j, dz, h);
        print_line("Bed rates of the cell : dzb_bl, dzb_sus =", dzb_bl(i, j), dzb_sus(i, j), "!!!!!!");
        stop_with_status(1);
      }
      if (LCB(i, j, 1) != 0) continue;
      if (h > H_min && std::abs(dz) > h) {
        // What drove the change: a near-bed flow far beyond the transport
        // formulas' range (a Shields number of tens or hundreds, a speed of
        // several metres a second in one step) is a jump of the flow that
        // the bed only follows; moderate figures point at the bed update.
        const double Uc = 0.5 * (U_up(i, j, 1) + U_up(i + 1, j, 1));
        const double Vc = 0.5 * (V_vp(i, j, 1) + V_vp(i, j + 1, 1));
        const double speed =
            std::sqrt((g22_c(i, j, 1) * Vc + 2.0 * Uc * g12_c(i, j, 1)) * Vc + g11_c(i, j, 1) * Uc * Uc);
        const double us = us_bed(i, j);
        print_line("Near-bed flow of the cell : speed, u*, Shields number, dzb_bl, dzb_sus =", speed, us,
                   us * us / (s_sed * 9.81 * DM0), dzb_bl(i, j), dzb_sus(i, j));
        print_line("Bed change of one step larger than the water depth : KT, time, i, j, dzb, depth =", kt, time, i, j,
                   dz, h);
        print_line("The bed update is unstable at this morphological factor and time step : f_morph, dt =", f_morph,
                   dt, "; lower f_morph or c_CFL !!!!!!");
        stop_with_status(1);
      }
    }
  for (int j = 1; j <= nj; ++j)
    for (int i = i_in; i <= ni; ++i) {
      zb(i, j) = zn(i, j);
      ELB(i, j) = zn(i, j) - zb0(i, j);
    }

  // Ghost cells: the erodible layer by the boundary copy, the ghost bed on
  // top of the non-erodible level.
  cBCn2D(ELB.view().window(plan_box()), "b", "cen", "+++");
  for (int j = -1; j <= ny + 1; ++j)
    for (int i : {-1, 0, nx, nx + 1}) zb(i, j) = zb0(i, j) + ELB(i, j);
  if (j_REP == 0) {
    if (j_SBC == 1) SBCy3D(zb.view(), -1, nx + 1, -2, ny + 1, 1, 1, "nC+");
  } else if (j_REP == 1) {
    PBCy3D(zb.view(), -1, nx + 1, -2, ny + 1, 1, 1, "nnC+");
  } else {
    fatal_stop("j_REP error in CAL_ZB_nip !!!!!!");
  }

  if (kt % 60000 == 0) {
    for (int i = 1; i <= nx; ++i) {
      std::string s = "DZB";
      append_int(s, i, 5);
      for (int j = 1; j <= ny; ++j) append_fixed(s, ELB(i, j), 12, 5);
      write_line_text(s);
    }
  }
}

}  // namespace fluvia
