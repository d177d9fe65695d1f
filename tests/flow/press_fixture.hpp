// Small channels for the pressure and free-surface tests: sizes, switches,
// node coordinates from a formula, fluid layers, metric terms.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>

#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "grid/metric.hpp"

namespace fluvia::ptest {

struct Node {
  double x, y, z;
};

inline void sizes(int nx_, int ny_, int nl_) {
  set_grid_sizes(nx_, ny_, nl_);
}

// Open channel without side-wall treatment, no wetting and drying, no debug
// stop, settings of a calm pressure step.
inline void switches() {
  i_REP = 0;
  i_MR = 0;
  j_REP = 0;
  j_SBCr = 0;
  j_SBCl = 0;
  j_SBC = 0;
  i_CLOSED = 0;
  i_BC_z = 0;
  i_WAD = 0;
  i_debug_stop = 0;
  i_debug2 = 0;
  i_DRIFT = 0;
  i_WALL_PRESS = 0;
  i_gh_PBC = 0;
  i_SURF_type = 0;
  iREAD = 0;
  T_Start_Surf = 0.0;
  time = 0.0;
  k_disp = 1000000;
  slope_in = 0.0;
  slope_out = 0.0;
  delta_SI = 0.0;
  H_min = 0.01;
  r_wet_n = 0.5;
  dt = 0.01;
  NN_press_max = 5000;
  ER_PRESS = 1e-11;
  ER_SURF = 1e-12;
  WL_hyd = 0.0;
  sten = 0.0;
  AK_bg = 0.0025;
  EP_bg = 0.005625;
}

inline void sync_flcb() {
  const auto L = LCB.view();
  const auto F = FLCB.view();
  for (int k = L.lo(2); k <= L.hi(2); ++k)
    for (int j = L.lo(1); j <= L.hi(1); ++j)
      for (int i = L.lo(0); i <= L.hi(0); ++i) F(i, j, k) = 1.0 - L(i, j, k);
}

// Layers 1..nl of rows 1..nj fluid over the whole i extent; ghost layers and
// the rows beyond the banks closed.
inline void fluid_flags() {
  LCB.fill(1);
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = -2; i <= nx + 2; ++i) LCB(i, j, k) = 0;
  icb_fx.fill(0);
  for (int j = icb_fx.lo(1); j <= icb_fx.hi(1); ++j)
    for (int i = icb_fx.lo(0); i <= icb_fx.hi(0); ++i)
      for (int k = icb_fx.lo(2); k <= icb_fx.hi(2); ++k)
        if (k <= 0 || k >= nl + 1) icb_fx(i, j, k) = 1;
  sync_flcb();
}

inline void set_nodes(const std::function<Node(int, int, int)>& f) {
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        const Node p = f(i, j, k);
        XP(i, j, k) = p.x;
        YP(i, j, k) = p.y;
        ZP(i, j, k) = p.z;
        ZP1(i, j, k) = p.z;
      }
}

// Cell-centre bed and surface from the bottom and top node planes, node
// planes zb_g and zs_g, plan geometry.
inline void centres_from_nodes() {
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      zb_g(i, j) = ZP(i, j, 1);
      zs_g(i, j) = ZP(i, j, nz);
      const int ip = std::min(i + 1, nx + 1), jp = std::min(j + 1, ny + 1);
      zb(i, j) = 0.25 * (ZP(i, j, 1) + ZP(ip, j, 1) + ZP(i, jp, 1) + ZP(ip, jp, 1));
      zpc(i, j) = 0.25 * (ZP(i, j, nz) + ZP(ip, j, nz) + ZP(i, jp, nz) + ZP(ip, jp, nz));
      if (j >= -1) {
        xpc(i, j) = 0.25 * (XP(i, j, 1) + XP(ip, j, 1) + XP(i, jp, 1) + XP(ip, jp, 1));
        ypc(i, j) = 0.25 * (YP(i, j, 1) + YP(ip, j, 1) + YP(i, jp, 1) + YP(ip, jp, 1));
        const double ax = XP(ip, j, 1) - XP(i, j, 1), ay = YP(ip, j, 1) - YP(i, j, 1);
        const double bx = XP(i, jp, 1) - XP(i, j, 1), by = YP(i, jp, 1) - YP(i, j, 1);
        area2d(i, j) = std::abs(ax * by - ay * bx);
      }
    }
}

// Channel of nx x ny nodes and nl equal layers between bed(x, y) and
// surface(x, y), plan coordinates plan(i, j) -> (x, y). Store allocated,
// flags fluid, metric computed.
inline void channel(int nx_, int ny_, int nl_, const std::function<std::pair<double, double>(int, int)>& plan,
                    const std::function<double(double, double)>& bed,
                    const std::function<double(double, double)>& surface) {
  sizes(nx_, ny_, nl_);
  switches();
  alloc_all();
  fluid_flags();
  set_nodes([&](int i, int j, int k) {
    const auto [x, y] = plan(i, j);
    const double b = bed(x, y), s = surface(x, y);
    return Node{x, y, b + (s - b) * double(k - 1) / nl};
  });
  METRIC();
  centres_from_nodes();
}

// Rectangular plan grid of spacing dx, dy.
inline std::function<std::pair<double, double>(int, int)> rect(double dx, double dy) {
  return [=](int i, int j) { return std::pair<double, double>{(i - 1) * dx, (j - 1) * dy}; };
}

// Discrete divergence of the stored fluxes of cell (i, j, k).
inline double divergence(int i, int j, int k) {
  return (Uflx_up(i + 1, j, k) - Uflx_up(i, j, k)) + (Vflx_vp(i, j + 1, k) - Vflx_vp(i, j, k)) +
         (Wflx_wp(i, j, k + 1) - Wflx_wp(i, j, k));
}

}  // namespace fluvia::ptest
