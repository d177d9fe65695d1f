#include "inflow/periodic_control.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/mean_depth.hpp"
#include "grid/grid_move.hpp"

namespace fluvia {

void gh_PBC_slope(double QUD) {
  print_line("Q_hyd QUD", Q_hyd, QUD);
  const double r = Q_hyd / QUD;
  const double s = SI_now * (r * r);
  if (!std::isnan(s)) SI_now = std::min(0.1, std::max(1e-8, s));
  print_line("SI_ini, SI_now, delta_SI", SI_ini, SI_now, delta_SI);
  SLOPE = SI_ini;
  delta_SI = SI_now - SI_ini;
  slope_in = SI_ini;
  slope_out = SI_ini;
}

void gh_PBC_level(double QUD) {
  if (!(Q_hyd > 0.0)) return;
  const double dH = 0.11 * H_ave * (1.0 - QUD / Q_hyd);

  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      zpc(i, j) += dH;
      zs_g(i, j) += dH;
    }

  // Stretch ratio of every node column above its split node. The split
  // level is taken as grid motion takes it (inside 0..nl-1), so every column
  // has nodes to stretch.
  static std::vector<double> r_store;
  const int ni_r = nx + 3;
  r_store.assign(std::size_t(ni_r) * std::size_t(ny + 4), 1.0);
  auto r_stretch = [&](int i, int j) -> double& { return r_store[std::size_t(i + 1) + std::size_t(ni_r) * std::size_t(j + 2)]; };

  for (int j = -2; j <= ny + 1; ++j) {
    for (int i = -1; i <= nx + 1; ++i) {
      const int s = split_level(kst(i, j));
      const double zk = ZP(i, j, s + 1);
      if (s + 2 > nz) continue;
      // A column whose top node sits on its split node (a dry column) has
      // nothing to stretch: ratio 1.
      const double span = ZP(i, j, nz) - zk;
      r_stretch(i, j) = (span != 0.0) ? 1.0 + dH / span : 1.0;
      for (int k = s + 2; k <= nz; ++k) ZP(i, j, k) = zk + sigA_g(i, j, k) * (zs_g(i, j) - zk);
    }
  }

  // Fluxes of the u-face columns with an open top face.
  for (int j = -1; j <= ny; ++j) {
    for (int i = -1; i <= nx + 1; ++i) {
      if (LCB(i - 1, j, nl) + LCB(i, j, nl) != 0) continue;
      const double ra = r_stretch(i, j), rb = r_stretch(i, j + 1);
      const int sa = split_level(kst(i, j)), sb = split_level(kst(i, j + 1));
      const int kmin = std::min(sa, sb), kmax = std::max(sa, sb);
      if (kmax > kmin) {
        const double f = (dH >= 0.0) ? std::min(ra, rb) : std::max(ra, rb);
        for (int k = kmin + 1; k <= kmax; ++k) Uflx_up(i, j, k) *= f;
      }
      const double f = (ra + rb) * 0.5;
      for (int k = kmax + 1; k <= nl + 1; ++k) Uflx_up(i, j, k) *= f;
    }
  }
}

}  // namespace fluvia
