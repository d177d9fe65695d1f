#include "grid/setup/initial_hydraulics.hpp"

#include <algorithm>
#include <cmath>

#include "common/array.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/grid_input.hpp"
#include "grid/setup/gridini.hpp"
#include "grid/setup/slope_fit.hpp"
#include "grid/setup/std_step.hpp"
#include "grid/setup/uniform_level.hpp"
#include "inflow/hydrograph.hpp"

namespace fluvia {

namespace {

// A fitted slope below 1e-8 (a bed rising downstream, or no fit at all)
// becomes 1e-8.
double floor_fit(double v) { return v >= 1e-8 ? v : 1e-8; }

void bed_slopes(Array1<double>& z_thal) {
  if (i_CLOSED != 0) {
    SLOPE = 0.0;
    slope_in = 0.0;
    slope_out = 0.0;
  } else {
    int fit = 0;  // 1 straight line, 2 parabola
    switch (i_SSini) {
      case 0: fit = (i_REP == 1) ? 1 : 2; break;
      case 1: fit = 1; break;
      case 2:
        SLOPE = floor_fit(SS_ini);
        slope_in = SLOPE;
        slope_out = SLOPE;
        break;
      case 3: fit = 2; break;
      default:
        fatal_stop("i_SSini selection error in avgeo!!!!!");
    }
    if (fit != 0) {
      const double* s = &SDIST(1);
      const double* z = &z_thal(1);
      if (fit == 1) {
        slope_fit_lin(nx, s, z, SLOPE, slope_in, slope_out);
      } else {
        slope_fit_quad(nx, s, z, SLOPE, slope_in, slope_out);
      }
      SLOPE = floor_fit(SLOPE);
      slope_in = floor_fit(slope_in);
      slope_out = floor_fit(slope_out);
    }
  }
  SI_ini = SLOPE;
  SI_now = SLOPE;
}

void discharge_and_level() {
  bool uniform = false;
  if (i_CLOSED == 1) {
    Q_hyd = Q_const;
    WL_hyd = WL_const;
  } else if (i_HYDRO == 0 && i_WL_fixedQ == 0) {
    Q_hyd = Q_const;
    uniform = true;
  } else if (i_HYDRO == 0 && i_WL_fixedQ == 2) {
    Q_hyd = Q_const;
    WL_hyd = WL_const;
  } else if (i_HYDRO == 1 && i_WL_variQ == 0) {
    Q_hyd = Q_qht(0);
    uniform = true;
  } else if (i_HYDRO == 1 && i_WL_variQ == 1) {
    Q_hyd = Q_qht(0);
    WL_hyd = WL_qht(0);
  } else if (i_HYDRO == 1 && i_WL_variQ == 2) {
    Q_hyd = Q_qht(0);
    WL_hyd = WL_const;
  } else {
    fatal_stop("i_HYDRO, i_WL_fixedQ, i_WL_variQ selection error in avgeo!!!!!!!");
  }
  if (uniform) hend_eql2_downstream(Q_hyd, WL_hyd);
  print_line(i_HYDRO, i_WL_variQ, i_WL_fixedQ);
}

}  // namespace

void avgeo() {
  // 1. Distance along the channel, on the middle grid line.
  SDIST.fill(0.0);
  const int jc = (nj + 1) / 2;
  for (int i = 1; i <= nx - 1; ++i) {
    const double dx = XP(i + 1, jc, 1) - XP(i, jc, 1);
    const double dy = YP(i + 1, jc, 1) - YP(i, jc, 1);
    SDIST(i + 1) = SDIST(i) + std::sqrt(dx * dx + dy * dy);
  }
  const double L = SDIST(nx) - SDIST(1);

  // 2. Thalweg: the lowest bed of every node row.
  Array1<double> z_thal("z_thal", box1(1, nx));
  for (int i = 1; i <= nx; ++i) {
    double z = 9999.0;
    for (int j = 1; j <= ny; ++j) z = std::min(z, z8(i, j));
    z_thal(i) = z;
  }

  // 3. Bed slopes; 4. discharge and downstream level of the start.
  bed_slopes(z_thal);
  discharge_and_level();

  // 5. Provisional water level of every cross-section.
  Array1<double> WL_sec("WL_sec", box1(1, nx));
  if (i_SSini <= 2) {
    // Parabola through WL_hyd at the downstream end with the slope slope_out
    // there, its slope changing linearly to slope_in at the upstream end.
    for (int i = 1; i <= nx; ++i) {
      const double d = SDIST(nx) - SDIST(i);
      const double bend = L > 0.0 ? 0.5 * (slope_in - slope_out) * (d * d) / L : 0.0;
      WL_sec(i) = WL_hyd + slope_out * d + bend;
    }
  } else {
    wl_std_step(Q_hyd, WL_hyd, nx, ny, nz, XP.view().level(1), YP.view().level(1), z8.view(),
                RMAN.view(), WL_sec.view(), icb_fx.view(), c_relax);
  }

  // 6. Level of every cell row.
  Array1<double> WL_row("WL_row", box1(1, std::max(ni, 1)));
  for (int i = 1; i <= ni; ++i) WL_row(i) = 0.5 * (WL_sec(i) + WL_sec(i + 1));

  // 7. Bed nodes. Without wetting and drying every node ends at least H_min
  // under the provisional level or exactly at it (a dry node).
  for (int j = 1; j <= ny; ++j) {
    for (int i = 1; i <= nx; ++i) {
      const double zn = z8(i, j);
      double zbed = zn;
      if (i_WAD == 0) {
        if (zn < WL_sec(i) - H_min / 2.0) {
          zbed = std::min(zn, WL_sec(i) - H_min);
        } else {
          zbed = WL_sec(i);
        }
      }
      ZP(i, j, 1) = zbed;
      zb0_g(i, j) = zbed;
    }
  }

  // 8. Dry columns: the shallowest corner less than H_min deep. The
  // near-dry balancing (i_WAD = 100) has no per-step wet/dry treatment, so
  // its dry banks are closed here too: left open, their film columns take
  // part in the flow with a depth of a fraction of a millimetre.
  if (i_WAD == 0 || i_WAD == 100) {
    for (int j = 1; j <= nj; ++j) {
      for (int i = 1; i <= ni; ++i) {
        const double top = std::max(std::max(ZP(i, j, 1), ZP(i + 1, j, 1)),
                                    std::max(ZP(i, j + 1, 1), ZP(i + 1, j + 1, 1)));
        if (top > WL_row(i) - H_min) L_dry(i, j) = 1;
      }
    }
    GRIDINI();
  }

  // 9. The inflow row is blocked wherever the row behind it is.
  if (i_REP == 0 && i_CLOSED == 0) {
    for (int k = 1; k <= nl; ++k)
      for (int j = 1; j <= nj; ++j)
        if (icb_fx(2, j, k) == 1) icb_fx(1, j, k) = 1;
  }

  // 10. Cell-centre bed from the corner nodes below 999.
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni; ++i) {
      double sum = 0.0;
      int n = 0;
      for (const double z : {ZP(i, j, 1), ZP(i + 1, j, 1), ZP(i, j + 1, 1), ZP(i + 1, j + 1, 1)}) {
        if (z < 999.0) {
          sum += z;
          ++n;
        }
      }
      zb(i, j) = n > 0 ? sum / n : 999.0;
      zb0(i, j) = zb(i, j);
    }
  }

  // 11. Row statistics of the bed over the cells with an open bottom layer
  // (over all cells of a row that has none), and the water check.
  for (int i = 1; i <= ni; ++i) {
    bool any_open = false;
    for (int j = 1; j <= nj; ++j) any_open = any_open || icb_fx(i, j, 1) == 0;
    double emin = 9999.0, emax = -9999.0, sum = 0.0;
    int n = 0;
    for (int j = 1; j <= nj; ++j) {
      if (any_open && icb_fx(i, j, 1) != 0) continue;
      emin = std::min(emin, zb(i, j));
      emax = std::max(emax, zb(i, j));
      sum += zb(i, j);
      ++n;
    }
    Emin(i) = emin;
    Emax(i) = emax;
    Eave(i) = n > 0 ? sum / n : 0.0;
    if (!(Emin(i) < WL_row(i))) {
      print_line("i=", i, "HL<emin !!!!,HL,Emin ", WL_row(i), Emin(i));
      print_line("!!!!! water level too small !!!!!!!!!!!!!!!!");
      print_line("!!!!! increase downstream water level !!!!!!");
      print_line("!!!!! computation stop !!!!!!!!!!!!!!!!!!!!!");
    }
  }

  // 12. Cell flag with the inflow-row blocking.
  GRIDINI();
}

void CAL_hmean() {
  double sum = 0.0;
  int count = 0;
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni; ++i) {
      if (LCB(i, j, nl) != 0) continue;
      const double d = zpc(i, j) - zb(i, j);
      ++count;
      sum += d;
      if (d <= 0.0) {
        print_line("ZPC is larger than ZP !!!!!");
        pause_enter();
      }
    }
  }
  if (count > 0) {
    H_ave = sum / count;
  } else {
    H_ave = 0.0;
    print_line("CAL_hmean: no column with a fluid top cell, mean depth set to 0");
  }
}

}  // namespace fluvia
