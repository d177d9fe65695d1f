// Small channels for the pressure and free-surface tests: the channel of the
// test support on a plan, bed and surface from formulas; the settings of a
// calm pressure step.
#pragma once

#include <functional>
#include <utility>

#include "common/channel_fixture.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/grid_input.hpp"
#include "grid/grid_move.hpp"
#include "grid/metric.hpp"
#include "grid/setup/xycenter.hpp"

namespace fluvia::ptest {

using test::sync_flcb;

// Settings of a calm pressure step: no debug output, no driftwood, plain
// pressure boundary, ends along the end slopes.
inline void switches() {
  i_BC_z = 0;
  i_debug2 = 0;
  i_DRIFT = 0;
  i_WALL_PRESS = 0;
  i_gh_PBC = 0;
  i_SURF_type = 0;
  iREAD = 0;
  T_Start_Surf = 0.0;
  time = 0.0;
  delta_SI = 0.0;
  r_wet_n = 0.5;
  dt = 0.01;
  NN_press_max = 5000;
  ER_PRESS = 1e-11;
  ER_SURF = 1e-12;
  WL_hyd = 0.0;
  sten = 0.0;
}

// Plan geometry, node planes zb_g and zs_g, cell-centre bed and surface from
// the current nodes, as after a restart.
inline void centres_from_nodes() {
  ZP_surfbed();
  XYCENTER();
  ZBCENTER();
  XPCENTER();
}

// Channel of nx x ny nodes and nl equal layers between bed(x, y) and
// surface(x, y), plan coordinates plan(i, j) -> (x, y): the channel of the
// test support on that plan, bed and surface. across: periodic across the
// channel (the first and last node rows the same line; the surface takes the
// same level on both). right, left: the bank conditions j_SBCr, j_SBCl the
// ghost rows of the cell flags are formed for (1: mirrored, 0: closed).
inline void channel(int nx_, int ny_, int nl_, const std::function<std::pair<double, double>(int, int)>& plan,
                    const std::function<double(double, double)>& bed,
                    const std::function<double(double, double)>& surface, bool across = false, int right = 0,
                    int left = 0) {
  test::channel_store({.nx = nx_, .ny = ny_, .nl = nl_});
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) {
      const auto [x, y] = plan(i, j);
      x8(i, j) = x;
      y8(i, j) = y;
      ZP(i, j, 1) = bed(x, y);
      ZP(i, j, nz) = surface(x, y);
    }
  switches();
  j_REP = across ? 1 : 0;
  j_SBCr = right;
  j_SBCl = left;
  test::channel_geometry();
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
