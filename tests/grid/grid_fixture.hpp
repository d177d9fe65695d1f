// Grids for the grid-geometry tests: the small channel of the test support,
// and node coordinates from a formula on top of it.
#pragma once

#include <functional>

#include "common/channel_fixture.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"

namespace fluvia::test {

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

// The channel of nx x ny nodes and nl layers; time step 0.1 s.
// Every module's metric terms exist.
inline void make_grid(int nx_, int ny_, int nl_) {
  with_every_module([&] { make_channel({.nx = nx_, .ny = ny_, .nl = nl_}); });
  dt = 0.1;
}

}  // namespace fluvia::test
