// Small synthetic grids for the grid set-up tests: sizes, the field store,
// the grid-input arrays and the options the set-up reads, all reset.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/grid_input.hpp"

namespace fluvia::test {

// Pauses must never wait for a terminal in a test.
inline void detach_stdin() {
  static const bool done = [] {
    return std::freopen("/dev/null", "r", stdin) != nullptr;
  }();
  (void)done;
}

// Sizes nx by ny nodes and nl layers, every store array allocated and zero,
// the grid input allocated with its defaults, the switches of a straight
// open channel with closed banks.
inline void make_grid(int nx_, int ny_, int nl_) {
  detach_stdin();
  nx = nx_;
  ny = ny_;
  nl = nl_;
  i_layer = nl_;
  nz = nl + 1;
  nz1 = nl + 2;
  nx1 = nx + 1;
  ny1 = ny + 1;
  ni = nx - 1;
  nj = ny - 1;
  alloc_all();

  x8.allocate("x8", box2(1, nx, 1, ny));
  y8.allocate("y8", box2(1, nx, 1, ny));
  z8.allocate("z8", box2(1, nx, 1, ny));
  const Box<2> cells = box2(1, ni, 1, nj);
  obst.allocate("obst", cells);
  Vegetation.allocate("Vegetation", cells);
  mann4.allocate("mann4", cells);
  UnderPass_Cell.allocate("UnderPass_Cell", cells);
  UnErodable.allocate("UnErodable", cells);
  Pump.allocate("Pump", cells);
  Obstacle_Height.allocate("Obstacle_Height", cells);
  Underpass_Bottom_Height.allocate("Underpass_Bottom_Height", cells);
  Underpass_Top_Height.allocate("Underpass_Top_Height", cells);
  Obstacle_Height.fill(grid_height_default);
  Underpass_Bottom_Height.fill(grid_height_default);
  Underpass_Top_Height.fill(grid_height_default);

  i_REP = 0;
  j_REP = 0;
  i_MR = 0;
  j_SBCr = 0;
  j_SBCl = 0;
  j_SBC = 0;
  i_CLOSED = 0;
  i_BC_z = 0;
  i_WAD = 0;
  H_min = 0.01;
  i_SSini = 1;
  i_dist_bed = 0;
  amp_dist_bed = 0.0;
  i_GEOCORR = 0;
  SL_LIMIT = 2.0;
  RT_LIMIT = 3.0;
  Lx_pbc = Ly_pbc = Lx_mpbc = Ysum_mpbc = dz_x_pbc = dz_y_pbc = 0.0;
}

// Project-grid nodes on a rectangle with spacings dx, dy; node (1, 1) at the
// origin.
inline void rectangular_nodes(double dx, double dy) {
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) {
      x8(i, j) = dx * (i - 1);
      y8(i, j) = dy * (j - 1);
    }
}

// Counts the lines of captured output that start with the given text (after
// the leading blank of a free-format line).
inline int count_lines(const std::string& out, const std::string& head) {
  int n = 0;
  std::size_t p = 0;
  while (p < out.size()) {
    std::size_t e = out.find('\n', p);
    if (e == std::string::npos) e = out.size();
    if (out.compare(p, 1 + head.size(), " " + head) == 0) ++n;
    p = e + 1;
  }
  return n;
}

}  // namespace fluvia::test
