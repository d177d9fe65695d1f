// Small synthetic grids for the grid-geometry tests: sizes, an open channel
// without side walls, fluid interior layers, node coordinates from a formula.
#pragma once

#include <functional>

#include "fields/conditions.hpp"
#include "fields/fields.hpp"

namespace fluvia::test {

inline void grid_sizes(int nx_, int ny_, int nl_) {
  set_grid_sizes(nx_, ny_, nl_);
}

// Open channel, no side walls, no wetting and drying, no debug stop.
inline void open_channel() {
  i_REP = 0;
  i_MR = 0;
  j_REP = 0;
  j_SBCr = 0;
  j_SBCl = 0;
  j_SBC = 0;
  i_CLOSED = 0;
  i_BC_z = 1;
  i_WAD = 0;
  i_debug_stop = 0;
  slope_in = 0.0;
  slope_out = 0.0;
  H_min = 0.01;
  dt = 0.1;
  WL_hyd = 0.0;
}

// FLCB from LCB over the whole flag box.
inline void sync_flcb() {
  const auto L = LCB.view();
  const auto F = FLCB.view();
  for (int k = L.lo(2); k <= L.hi(2); ++k)
    for (int j = L.lo(1); j <= L.hi(1); ++j)
      for (int i = L.lo(0); i <= L.hi(0); ++i) F(i, j, k) = 1.0 - L(i, j, k);
}

// Fluid in layers 1..nl of rows 1..nj over the whole i extent (the end ghost
// cells of an open channel copy the end cells); ghost layers and the rows
// beyond the banks closed.
inline void fluid_flags() {
  LCB.fill(1);
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = -2; i <= nx + 2; ++i) LCB(i, j, k) = 0;
  sync_flcb();
}

struct Point {
  double x, y, z;
};

// Every node of the column box, ghost nodes and levels included.
inline void set_nodes(const std::function<Point(int, int, int)>& f) {
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        const Point p = f(i, j, k);
        XP(i, j, k) = p.x;
        YP(i, j, k) = p.y;
        ZP(i, j, k) = p.z;
      }
}

// Store allocated for an open channel of nx x ny nodes and nl layers, all
// layers fluid.
inline void make_grid(int nx_, int ny_, int nl_) {
  grid_sizes(nx_, ny_, nl_);
  open_channel();
  alloc_all();
  fluid_flags();
}

}  // namespace fluvia::test
