// Small synthetic grids for the grid set-up tests: the store and project
// grid of the shared channel, the options the set-up reads, rectangular
// project-grid nodes.
#pragma once

#include "common/channel_fixture.hpp"
#include "common/console_fixture.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/grid_input.hpp"

namespace fluvia::test {

// The store and project grid of the channel of the test support, nx by ny
// nodes and nl layers, before any set-up step; the options the set-up reads
// for a straight open channel with closed banks.
inline void make_grid(int nx_, int ny_, int nl_) {
  detach_stdin();
  channel_store({.nx = nx_, .ny = ny_, .nl = nl_});
  i_BC_z = 0;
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

}  // namespace fluvia::test
