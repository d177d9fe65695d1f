/*
 * Gives the open cells a random velocity that imitates the turbulence felt by the logs.
 * drift3d_random_walk first refreshes the node stresses; the cell loop then averages them, scales
 * normal random numbers by their roots and turns the grid components into Cartesian ones. rw_us
 * carries the first component from one call to the next, so a result depends on the call before
 * it, and dt_dem must be set beforehand.
 */
#include "driftwood/random_walk.hpp"

#include <algorithm>
#include <cmath>

#include "common/runtime.hpp"
#include "driftwood/wood.hpp"
#include "fields/conditions.hpp"
#include "fields/driftwood_fields.hpp"
#include "fields/fields.hpp"
#include "grid/cell_centre.hpp"
#include "output/node_fields.hpp"

namespace fluvia {

namespace {

constexpr double two_pi = 6.283185307179586;

// Eight-node mean of a node field around cell (i, j, k).
inline double node_mean(const Array3<double>& a, int i, int j, int k) {
  return 0.125 * (a(i, j, k) + a(i + 1, j, k) + a(i, j + 1, k) + a(i + 1, j + 1, k) +
                  a(i, j, k + 1) + a(i + 1, j, k + 1) + a(i, j + 1, k + 1) +
                  a(i + 1, j + 1, k + 1));
}

// Pair of standard normal numbers (Box-Muller). The first draw is taken as
// 1 - u, in (0, 1], so that the logarithm stays finite.
inline void normal_pair(double& a, double& b) {
  const double r1 = 1.0 - random_uniform();
  const double r2 = random_uniform();
  const double rho = std::sqrt(-2.0 * std::log(r1));
  a = rho * std::cos(two_pi * r2);
  b = rho * std::sin(two_pi * r2);
}

}  // namespace

void drift3d_random_walk_cells() {
  const double dtm = dt_dem;
  double g[6];
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        if (LCB(i, j, k) == 1 || LCB_dri(i, j, k) == 1) continue;
        // A negative mean stress (possible with the non-linear closures)
        // carries no fluctuation.
        const double su = std::sqrt(std::max(node_mean(uu, i, j, k), 0.0));
        const double sv = std::sqrt(std::max(node_mean(vv, i, j, k), 0.0));
        const double sw = std::sqrt(std::max(node_mean(ww, i, j, k), 0.0));
        // Clearing rw_us as well drops the memory, so the process restarts from zero when the
        // stress returns. No random numbers are drawn for such a cell.
        if (!(std::max(su, std::max(sv, sw)) >= 0.001)) {
          rw_u(i, j, k) = 0.0;
          rw_v(i, j, k) = 0.0;
          rw_w(i, j, k) = 0.0;
          rw_us(i, j, k) = 0.0;
          continue;
        }
        const double h = zpc(i, j) - zb(i, j);
        const double zc = cell_centre_z(ZP, i, j, k) - zb(i, j);
        // 1/T: zero when sigma_u = 0 (no memory loss: R = 1), unbounded when
        // the length scale vanishes (R = 0).
        const double len = zc / h > 0.6 ? 0.4 * h : 0.52 * std::sqrt(std::max(h * zc, 0.0));
        // With h = 2, zc = 1.5 and su = 0.1, len is 0.8 and invT is 0.125; a dtm of 0.01 then
        // gives R = 0.99875 and amp = 0.05.
        const double invT = len > 0.0 ? su / len : (su > 0.0 ? INFINITY : 0.0);
        const double R = std::exp(-dtm * invT);
        const double amp = std::sqrt(std::max(1.0 - R * R, 0.0));

        normal_pair(g[0], g[1]);
        normal_pair(g[2], g[3]);
        normal_pair(g[4], g[5]);
        const double Gu = random_uniform() < 0.5 ? g[0] : g[1];
        const double Gv = random_uniform() < 0.5 ? g[2] : g[3];
        const double Gw = random_uniform() < 0.5 ? g[4] : g[5];

        const double u1 = rw_us(i, j, k) * R + su * amp * Gu;
        const double v1 = sv * amp * Gv;
        const double w1 = sw * amp * Gw;

        // Dividing by the length of the base vector leaves a pure direction: a base vector (3, 4,
        // 0) has g11_c = 25, so u1 = 1 contributes (0.6, 0.8, 0).
        const double Fu = u1 / std::sqrt(g11_c(i, j, k));
        const double Fv = v1 / std::sqrt(g22_c(i, j, k));
        const double Fw = w1 / std::sqrt(g33_c(i, j, k));
        rw_u(i, j, k) = DXDGUc(i, j, k) * Fu + DXDYIc(i, j, k) * Fv + DXDTUc(i, j, k) * Fw;
        rw_v(i, j, k) = DYDGUc(i, j, k) * Fu + DYDYIc(i, j, k) * Fv + DYDTUc(i, j, k) * Fw;
        rw_w(i, j, k) = DZDGUc(i, j, k) * Fu + DZDYIc(i, j, k) * Fv + DZDTUc(i, j, k) * Fw;
        // Kept as the grid component because the next call multiplies it by R; the Cartesian rw_u
        // mixes all three components.
        rw_us(i, j, k) = u1;
      }
}

void drift3d_random_walk() {
  PHYSICAL_REY();
  drift3d_random_walk_cells();
}

}  // namespace fluvia
