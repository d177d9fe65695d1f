#include "grid/setup/initial_state.hpp"

#include <algorithm>
#include <cmath>

#include "boundary/ghost_fill.hpp"
#include "boundary/wall_law.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "grid/cell_centre.hpp"
#include "inflow/hydrograph.hpp"

namespace fluvia {

void initial_zero() {
  const double k_start = 1e99 * AK_bg;
  const double eps_start = 1e99 * EP_bg;
  Array3<double>* zeroed[] = {&U_up,     &V_vp,     &W_wp,     &DP_c,     &Nt_c,    &RSGG,
                              &RSGY,     &RSGT,     &RSYG,     &RSYY,     &RSYT,    &RSTG,
                              &RSTY,     &RSTT,     &GVdiv_c,  &GMsrc_up, &GMsrc_vp, &GMsrc_wp,
                              &Ugvel_g,  &Vgvel_g,  &Wgvel_g,  &xgvel_g,  &ygvel_g, &zgvel_g,
                              &Ugvel_up, &Vgvel_vp, &Wgvel_wp};
  for (Array3<double>* a : zeroed) a->fill(0.0);
  k_c.fill(k_start);
  eps_c.fill(eps_start);

  // Surface and bed node planes of the starting grid, ghost nodes included.
  for (int j = zs_g.lo(1); j <= zs_g.hi(1); ++j) {
    for (int i = zs_g.lo(0); i <= zs_g.hi(0); ++i) {
      zs_g(i, j) = ZP(i, j, nl + 1);
      zb_g(i, j) = ZP(i, j, 1);
    }
  }
}

void initial_velo() {
  const double Q0 = (i_QINI == 0) ? Q_qht(0) : Q_qht(0) * rateQ_ini;
  for (int i = 1; i <= nx; ++i) {
    // Log-law profile over the height of each face centre above the bed line
    // of its node line, in contravariant units (divided by sqrt(g11)).
    for (int k = 1; k <= nl; ++k) {
      for (int j = 1; j <= nj; ++j) {
        if (LCB(i - 1, j, k) + LCB(i, j, k) != 0) {
          U_up(i, j, k) = 0.0;
          continue;
        }
        const double z = 0.25 * (ZP(i, j, k) + ZP(i, j + 1, k) + ZP(i, j, k + 1) +
                                 ZP(i, j + 1, k + 1)) -
                         0.5 * (ZP(i, j, 1) + ZP(i, j + 1, 1));
        const double ks_f = 0.5 * (ks(i, j) + ks(i - 1, j));
        double L = std::log(z / ks_f);
        if (!(L >= 0.0)) L = 0.0;  // below ks, at the bed, or not a number
        const double U = (L * 2.4390243902439024 + 8.5) * rsg11_up(i, j, k);
        if (std::isnan(U)) {
          print_line("initial_velo u nan 1", i, j, k, U, z, ks_f, rsg11_up(i, j, k));
          stop_with_status(1);
        }
        U_up(i, j, k) = U > 0.0 ? U : 0.0;
      }
    }
    // sqrt(g)-weighted discharge of the section through its fluid faces.
    double qs = 0.0;
    for (int k = 1; k <= nl; ++k) {
      for (int j = 1; j <= nj; ++j) {
        if (LCB(i, j, k) == 0) qs += rgd_up(i, j, k) * U_up(i, j, k);
        if (std::isnan(qs)) {
          print_line("qs nan", i, j, k, qs, rgd_up(i, j, k), U_up(i, j, k));
          pause_enter();
        }
      }
    }
    // Scale the section to the discharge of the start.
    for (int k = 1; k <= nl; ++k) {
      for (int j = 1; j <= nj; ++j) {
        if (qs <= 1e-16) {
          U_up(i, j, k) = 0.0;
        } else {
          U_up(i, j, k) = Q0 * U_up(i, j, k) / qs;
        }
        if (std::isnan(U_up(i, j, k))) {
          print_line("initial_velo u nan 2", i, j, k, U_up(i, j, k), Q_const, rateQ_ini, qs);
          stop_with_status(1);
        }
      }
    }
  }

  cBCn(U_up.view(), "b", "upp", "+-+");
  for (int j = U_up.lo(1); j <= U_up.hi(1); ++j) {
    for (int i = U_up.lo(0); i <= U_up.hi(0); ++i) {
      U_up(i, j, nl + 1) = U_up(i, j, nl);
      U_up(i, j, nl + 2) = U_up(i, j, nl);
    }
  }
}

void initial_kep() {
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni; ++i) {
      // Closed layers at the bottom of the column (obstacles, blocked
      // layers); the flow starts on layer kb.
      int ibot = 0;
      if (LCB(i, j, 1) == 1) {
        ibot = 1;
        while (ibot < nl && LCB(i, j, ibot + 1) == 1) ++ibot;
      }
      const int kb = ibot + 1;

      // Speed and wall distance at the centre of the first open cell.
      const double s =
          std::abs(0.5 * (U_up(i, j, kb) + U_up(i + 1, j, kb))) * std::sqrt(g11_c(i, j, kb));
      const double d = 0.5 / std::sqrt(gi33_c(i, j, kb));

      const FrictionLaw law = bed_law();
      if (!known_law(law)) {
        print_line("!!!!! i_UFRI ERROR !!!!!");
        stop_with_status(1);
      }
      // A structure below the flow has the structures' Manning coefficient.
      const double n = (LCB_art(i, j, ibot) != 0) ? AN_art : RMAN(i, j);
      const double us = ustar_layered(law, s, d, {ks(i, j), n});

      // Bottom of the flow and depth of the column.
      double K;
      if (ibot == 0) {
        K = zb(i, j);
      } else {
        K = 0.25 * (ZP(i, j, kb) + ZP(i + 1, j, kb) + ZP(i, j + 1, kb) + ZP(i + 1, j + 1, kb));
      }
      const double h = zpc(i, j) - K;
      if (h < 0.0 && LCB(i, j, 1) == 0) {
        print_line("depth1 in initial_kep < 0 !!!!!");
        print_line(i, j, zpc(i, j), zb(i, j), K, ibot);
        pause_enter();
      }

      for (int k = 1; k <= nl; ++k) {
        if (LCB(i, j, k) == 1) {
          k_c(i, j, k) = 0.0;
          eps_c(i, j, k) = 0.0;
          rgdk_c(i, j, k) = 0.0;
          rgdeps_c(i, j, k) = 0.0;
          continue;
        }
        const double zc = cell_centre_z(ZP, i, j, k);
        // Height of the centre above the bottom of the flow, within the
        // depth: a centre the corner nodes put below the bed or above the
        // surface (a bank column a film deep under a deck, whose corner
        // nodes follow the deeper columns beside it) takes the value at the
        // bottom or at the surface, not exp(2 |zr| / h) of a film depth h.
        const double zr = std::clamp(zc - K, 0.0, std::max(h, 0.0));
        // k decays from 4.78 u*^2 at the bottom of the flow to e^-2 of that
        // at the surface; epsilon from the local k. A column whose surface
        // lies at or under the bottom of its flow holds no water to be
        // turbulent: it starts with k = epsilon = 0, as the inflow profile
        // gives such a column, not with the wall value of a flow it lacks.
        const double kv = (h > 0.0 ? std::exp(2.0 * zr / (-h)) : 0.0) * (4.78 * us * us);
        const double ev = 90000.0 * kv * kv / 100.0;
        k_c(i, j, k) = kv;
        eps_c(i, j, k) = ev;
        rgdk_c(i, j, k) = rgd_c(i, j, k) * kv;
        rgdeps_c(i, j, k) = ev * rgd_c(i, j, k);
        if (kv > 10000.0) {
          print_line("akIni_a", i, j, k, ibot);
          print_line("akini_b", kv, zr, h, us, zpc(i, j), K, zb(i, j));
          pause_enter();
        }
      }
    }
  }

  for (Array3<double>* a : {&k_c, &eps_c, &rgdk_c, &rgdeps_c}) {
    cBCn(a->view(), "b", "cen", "+++");
  }
  for (Array3<double>* a : {&k_c, &eps_c, &rgdk_c, &rgdeps_c}) {
    for (int j = a->lo(1); j <= a->hi(1); ++j) {
      for (int i = a->lo(0); i <= a->hi(0); ++i) {
        (*a)(i, j, nl + 1) = (*a)(i, j, nl);
        (*a)(i, j, nl + 2) = (*a)(i, j, nl);
      }
    }
  }
}

}  // namespace fluvia
