// Near-dry surface balancing: volume-conserving levelling of wet cells next
// to dry columns against their deep neighbours.
#include "flow/surf_balance.hpp"

#include <algorithm>
#include <cstdint>

#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "flow/wet_and_dry.hpp"

namespace fluvia {

void surf_balance_near_dry() {
  static Array2<double> h_eff, dzpc;
  static Array2<std::int32_t> near;
  const Box<2> pb = plan_column_box();
  if (!h_eff.allocated() || !(h_eff.box() == pb)) {
    h_eff.allocate("h_eff", pb);
    dzpc.allocate("dzpc", pb);
    near.allocate("L_near_dry", pb);
  }
  const auto he = h_eff.view(), dz = dzpc.view();
  const auto nd = near.view();
  const auto z = zpc.view(), b = zb.view();
  const auto Ld = L_dry.view();
  const auto A = area2d.view();
  effective_depth(he);
  auto ci = [](int i) { return std::clamp(i, -1, nx + 1); };
  auto cj = [](int j) { return std::clamp(j, -2, ny + 1); };
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i)
      nd(i, j) = (Ld(ci(i - 1), j) + Ld(ci(i + 1), j) + Ld(i, cj(j - 1)) + Ld(i, cj(j + 1)) != 0) ? 1 : 0;
  // A neighbour hands over water only as the interior cell it is (a
  // periodic ghost as the cell it stands for); an end or wall ghost holds a
  // boundary level, which the ghost chain sets again after the balancing, so
  // water moved to or from it would be made or lost.
  auto interior = [](int& a, int& c) {
    if (i_REP == 1) a = a < 1 ? a + ni : (a > ni ? a - ni : a);
    if (j_REP == 1) c = c < 1 ? c + nj : (c > nj ? c - nj : c);
    return a >= 1 && a <= ni && c >= 1 && c <= nj;
  };
  dz.fill(0.0);
  const double h = 0.01 * H_min;
  // Only the interior cells are levelled: the ghost chain sets the ghosts.
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) {
      if (Ld(i, j) != 0 || icb_fx(i, j, nl) != 0 || L_ob(i, j, nl) != 0 || nd(i, j) != 1) continue;
      double v = 1.0, S = z(i, j);
      const double a0 = A(i, j);
      double Asum = a0;
      int li[8], lj[8], m = 0;
      const int ie = ci(i + 1), iw = ci(i - 1), jn = cj(j + 1), js = cj(j - 1);
      const int xi[8] = {ie, iw, i, i, ie, ie, iw, iw};
      const int xj[8] = {j, j, jn, js, jn, js, jn, js};
      for (int n = 0; n < 8; ++n) {
        const double wt = n < 4 ? 1.0 : 0.5;
        if (nd(xi[n], xj[n]) == 0 && he(xi[n], xj[n]) > H_min) {
          v += wt;
          S += wt * z(xi[n], xj[n]);
          int a = xi[n], c = xj[n];
          if (!interior(a, c)) continue;
          Asum += A(a, c);
          li[m] = a;
          lj[m] = c;
          ++m;
        }
      }
      if (v > 1.0) {
        const double D = S / v - z(i, j);
        double w = a0 * D / Asum, fall = D - w;
        // A shore cell gives at most the water it holds above its film: once
        // the level of its deep neighbours lies below its own bed, levelling
        // it to them would take it under the floor below, which would then
        // lift it back with water from nowhere, every step the reach drains.
        const double held = std::max(z(i, j) - (b(i, j) + h), 0.0);
        if (m > 0 && fall < -held) {
          fall = -held;
          w = -held * a0 / (Asum - a0);
        }
        dz(i, j) += fall;
        for (int n = 0; n < m; ++n) dz(li[n], lj[n]) -= w;
      }
    }
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) z(i, j) = std::max(z(i, j) + dz(i, j), b(i, j) + h);
}

}  // namespace fluvia
