#include "inflow/dry_inlet.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "grid/grid_move.hpp"
#include "grid/metric.hpp"
#include "inflow/kep_inlet.hpp"

namespace fluvia {

namespace {

// Ghost rows in j of the node elevations ZP over levels k_lo..k_hi, every
// node column; msg is the line printed for an unknown j_REP.
void zp_ghost_rows(int k_lo, int k_hi, const char* msg) {
  if (j_REP == 1) {
    if (k_lo == k_hi)
      PBCy3D(ZP.level(k_lo), -1, nx1, -2, ny1, 1, 1, "nnG+");
    else
      PBCy3D(ZP.view(), -1, nx1, -2, ny1, k_lo, k_hi, "nnG+");
  } else if (j_REP == 0) {
    if (j_SBC == 1) {
      if (k_lo == k_hi)
        SBCy3D(ZP.level(k_lo), -1, nx1, -2, ny1, 1, 1, "nG+");
      else
        SBCy3D(ZP.view(), -1, nx1, -2, ny1, k_lo, k_hi, "nG+");
    }
  } else {
    print_line(msg);
    pause_enter();
  }
}

// Surface nodes of the inlet node columns 1 and 2 from the top-layer cells
// around them, then their ghost node columns and ghost rows.
void ZP_ZPC_surf_inlet() {
  for (int J = 1; J <= ny - j_REP; ++J) {
    for (int I = 1; I <= 2; ++I) {
      const int closed = LCB(I - 1, J - 1, nl) * LCB(I, J - 1, nl) * LCB(I - 1, J, nl) * LCB(I, J, nl);
      if (closed == 0) {
        int u = J;
        int d = J - 1;
        if (j_REP == 0) {
          if (J == ny && j_SBCl == 0) u = nj;
          if (J == 1 && j_SBCr == 0) d = 1;
        }
        const double fu1 = FLCB(I, u, nl), fu0 = FLCB(I - 1, u, nl);
        const double fd1 = FLCB(I, d, nl), fd0 = FLCB(I - 1, d, nl);
        const double wsum = fu1 + fu0 + fd1 + fd0;
        // A bank row substituted for its ghost row can leave no fluid cell
        // among the four averaged: the node then keeps its elevation.
        if (wsum > 0.0) {
          ZP(I, J, nz) = (zpc(I, u) * fu1 + zpc(I - 1, u) * fu0 + zpc(I, d) * fd1 + zpc(I - 1, d) * fd0) / wsum;
        }
        if (i_WAD == 1) ZP(I, J, nz) = std::max(ZP(I, J, nz), ZP(I, J, 1) + H_min);
      } else if (i_WAD == 1 && L_dry(I - 1, J - 1) == 1 && L_dry(I, J - 1) == 1 && L_dry(I - 1, J) == 1 &&
                 L_dry(I, J) == 1) {
        ZP(I, J, nz) = ZP(I, J, 1) + 0.01 * H_min;
      }
    }
  }

  // Ghost node columns upstream: along the inlet bed slope or extrapolated.
  for (int J = 1; J <= ny - j_REP; ++J) {
    if (i_BC_z == 0) {
      ZP(0, J, nz) = ZP(1, J, nz) + slope_in * std::sqrt(g11_vp(0, J, nl));
      ZP(-1, J, nz) = ZP(0, J, nz) + slope_in * std::sqrt(g11_vp(-1, J, nl));
    } else {
      ZP(0, J, nz) = 2.0 * ZP(1, J, nz) - ZP(2, J, nz);
      ZP(-1, J, nz) = 2.0 * ZP(0, J, nz) - ZP(1, J, nz);
    }
  }

  zp_ghost_rows(nz, nz, "j_REP value error in ZP_ZPC_surf !!!!!");

  for (int J = -1; J <= ny; ++J)
    for (int i = -1; i <= 2; ++i) zs_g(i, J) = ZP(i, J, nz);
}

// Re-lays the inlet node columns 1 and 2 between bed and surface, then their
// ghost node columns and ghost rows at every level.
void GRID_MOVE_inlet() {
  for (int J = 1; J <= ny; ++J) {
    for (int I = 1; I <= 2; ++I) {
      const int m = split_level(kst(I, J));
      const double zb0 = zb_g(I, J), zs0 = zs_g(I, J);
      if (m == 0) {
        for (int k = 1; k <= nz; ++k) ZP(I, J, k) = zb0 + sigA_g(I, J, k) * (zs0 - zb0);
      } else {
        const double t = ZP(I, J, m + 1);
        for (int k = 1; k <= m; ++k) ZP(I, J, k) = zb0 + sigB_g(I, J, k) * (t - zb0);
        for (int k = m + 2; k <= nz; ++k) ZP(I, J, k) = t + sigA_g(I, J, k) * (zs0 - t);
      }
    }
  }

  for (int k = 1; k <= nz; ++k) {
    const int a = std::max(1, k - 1);
    const int b = std::min(k, int(nl));
    for (int J = 1; J <= ny - j_REP; ++J) {
      if (i_BC_z == 0) {
        ZP(0, J, k) = ZP(1, J, k) + 0.5 * (std::sqrt(g11_vp(0, J, a)) + std::sqrt(g11_vp(0, J, b))) * slope_in;
        ZP(-1, J, k) = ZP(0, J, k) + 0.5 * (std::sqrt(g11_vp(-1, J, a)) + std::sqrt(g11_vp(-1, J, b))) * slope_in;
      } else {
        ZP(0, J, k) = 2.0 * ZP(1, J, k) - ZP(2, J, k);
        ZP(-1, J, k) = 2.0 * ZP(0, J, k) - ZP(1, J, k);
      }
    }
  }

  zp_ghost_rows(0, nz1, "j_REP value error in GRID_MOVE_inlet !!!!!");
}

}  // namespace

void dry_inlet() {
  // Trigger: every bottom cell of the inflow row closed.
  int lcb_min = INT_MAX;
  for (int j = 1; j <= nj; ++j) lcb_min = std::min(lcb_min, int(LCB(1, j, 1)));
  if (nj < 1 || lcb_min == 0) return;

  print_line("entered in dry_inlet !!!!");
  const double wl_upst = Emin(1) + 2.1 * H_min;
  print_line("wl_upst", wl_upst);

  // Surface of the inflow row; rows deeper than H_min reopen.
  for (int j = 1; j <= nj; ++j) {
    const double level = std::max(wl_upst, zb(1, j) + 0.01 * H_min);
    for (int i = -1; i <= 1; ++i) zpc(i, j) = level;
    if (level - zb(1, j) > H_min) {
      for (int i = -1; i <= 1; ++i) L_dry(i, j) = 0;
      for (int k = 1; k <= nl; ++k) {
        const std::int32_t flag = (icb_fx(1, j, k) == 1 || L_ob(1, j, k) == 1) ? 1 : 0;
        for (int i = -1; i <= 1; ++i) {
          LCB(i, j, k) = flag;
          FLCB(i, j, k) = 1.0 - flag;
        }
      }
    }
  }
  for (int j = 1; j <= nj; ++j) print_line("lcb_inlet", LCB(1, j, 1), j, zpc(1, j));

  ZP_ZPC_surf_inlet();
  GRID_MOVE_inlet();

  METRIC_z();
  kep_inlet();

  // Rough-wall log law per unit friction velocity on the reopened rows.
  for (int j = 1; j <= nj; ++j) {
    if (!(zpc(1, j) - zb(1, j) > H_min)) continue;
    for (int k = 1; k <= nl; ++k) {
      if (LCB(1, j, k) != 0) {
        U_up(1, j, k) = 0.0;
        continue;
      }
      const double z = (ZP(1, j, k) + ZP(1, j + 1, k) + ZP(1, j, k + 1) + ZP(1, j + 1, k + 1)) * 0.25 -
                       (ZP(1, j, 1) + ZP(1, j + 1, 1)) * 0.5;
      U_up(1, j, k) = (std::log(z / ks(1, j)) * 2.4390243902439024 + 8.5) * rsg11_up(1, j, k);
    }
  }

  double Qp = 0.0;
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j) Qp += rgd_up(1, j, k) * U_up(1, j, k);

  // Scale the profile to the step's discharge.
  for (int k = 1; k <= nl; ++k) {
    for (int j = 1; j <= nj; ++j) {
      if (Qp <= 1e-16) {
        U_up(1, j, k) = 0.0;
        Uflx_up(1, j, k) = 0.0;
      } else {
        U_up(1, j, k) = Q_hyd * U_up(1, j, k) / Qp;
        Uflx_up(1, j, k) = rgd_up(1, j, k) * U_up(1, j, k);
      }
      if (std::isnan(U_up(1, j, k))) {
        print_line("inlet_u nan 2", j, k, U_up(1, j, k), Q_const, rateQ_ini, Qp);
        stop_with_status(1);
      }
      for (int i = -1; i <= 0; ++i) {
        U_up(i, j, k) = U_up(1, j, k);
        Uflx_up(i, j, k) = Uflx_up(1, j, k);
      }
    }
  }

  for (int j = 1; j <= nj; ++j) print_line("u_in", U_up(1, j, nl / 2), j);

  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j) {
      Vflx_vp(1, j, k) = 0.0;
      Wflx_wp(1, j, k) = 0.0;
    }

  for (int k = nl + 1; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= 1; ++i) {
        U_up(i, j, k) = U_up(i, j, nl);
        Uflx_up(i, j, k) = Uflx_up(i, j, nl);
      }

  for (int k = 0; k <= nl + 2; ++k)
    for (int J = -1; J <= ny + 1; ++J)
      for (int i = -1; i <= 2; ++i) Wgvel_g(i, J, k) = 0.0;

  for (int j = 1; j <= nj; ++j) print_line("lcb_inlet2", LCB(1, j, 1), j, zpc(1, j));
}

void wet_inlet_min() {
  // Only an open, wet column can take the inflow; a dry one belongs to the
  // wetting and drying and a closed one holds no water.
  auto candidate = [](int j) { return LCB(1, j, nl) == 0 && !(i_WAD == 1 && L_dry(1, j) != 0); };
  const double keep = 2.1 * H_min;
  double d_min = 1e99;
  int j_min = 0;
  for (int j = 1; j <= nj; ++j) {
    if (!candidate(j)) continue;
    const double d = zpc(1, j) - zb(1, j);
    if (d < d_min) {
      d_min = d;
      j_min = j;
    }
  }
  if (j_min == 0 || !(d_min < keep)) return;
  // The lift is water the other cells of the row hand over, each from what
  // it holds above the guard depth in proportion to that, so no cell falls
  // below it and the water of the row stays the same. A row that holds less
  // lifts the cell as far as its water goes.
  const double need = area2d(1, j_min) * (zb(1, j_min) + keep - zpc(1, j_min));
  double avail = 0.0;
  for (int j = 1; j <= nj; ++j)
    if (j != j_min && candidate(j)) avail += area2d(1, j) * std::max(0.0, zpc(1, j) - zb(1, j) - keep);
  const double take = std::min(need, avail);
  if (!(take > 0.0)) return;
  const double f = take / avail;
  for (int j = 1; j <= nj; ++j) {
    if (j == j_min || !candidate(j)) continue;
    const double drop = f * std::max(0.0, zpc(1, j) - zb(1, j) - keep);
    for (int i = -1; i <= 1; ++i) zpc(i, j) -= drop;
  }
  const double level = (take == need) ? zb(1, j_min) + keep : zpc(1, j_min) + take / area2d(1, j_min);
  for (int i = -1; i <= 1; ++i) zpc(i, j_min) = level;
}

}  // namespace fluvia
