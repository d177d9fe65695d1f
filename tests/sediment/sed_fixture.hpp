// Small channels for the sediment tests: the channel of the test support
// with open, periodic, side-walled or closed ends on nodes from a formula,
// the sediment conditions, a uniform flow and a plan-view integral.
#pragma once

#include <functional>

#include "common/channel_fixture.hpp"
#include "common/console_fixture.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/grid_input.hpp"
#include "grid/metric.hpp"

namespace fluvia::sedtest {

struct Ends {
  int i_rep = 0;     // periodic along the channel
  int j_rep = 0;     // periodic across
  int j_sbc = 0;     // side walls with mirrored ghost rows
  int closed = 0;    // closed channel (i_CLOSED)
};

struct Point {
  double x, y, z;
};

// Closes one bottom cell in every flag (an obstacle standing on the bed).
inline void close_bottom_cell(int i, int j) {
  LCB(i, j, 1) = 1;
  FLCB(i, j, 1) = 0.0;
  icb_fx(i, j, 1) = 1;
  open_fx(i, j, 1) = 0.0;
}

// The channel of the test support, nx x ny nodes and nl layers, with the
// given ends, on the nodes f(i, j, k) (bed level k = 1, surface k = nl + 1;
// the layers between equal). Sediment of 1 mm quartz sand, angle of repose
// 30 degrees.
inline void make_channel(int nx_, int ny_, int nl_, const Ends& e, const std::function<Point(int, int, int)>& f) {
  test::with_every_module([&] {
    test::channel_store({.nx = nx_, .ny = ny_, .nl = nl_, .side_walls = e.j_sbc == 1, .periodic = e.i_rep == 1});
  });
  j_REP = e.j_rep;
  i_CLOSED = e.closed;
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) {
      const Point b = f(i, j, 1), s = f(i, j, nz);
      x8(i, j) = b.x;
      y8(i, j) = b.y;
      ZP(i, j, 1) = b.z;
      ZP(i, j, nz) = s.z;
    }
  test::channel_geometry();
  dt = 0.1;
  DM0 = 0.001;
  RHO_S = 2650.0;
  r_Tsc = 1.0;
  PORO = 0.4;
  f_morph = 1.0;
  TH_REP = 30.0 / 180.0 * 3.1415926535;
  i_SED = 1;
  i_BEDL = 1;
  i_SCHEME = 2;
  i_SUSin = 1;
  CSS_in = 0.0;
  i_cBANK_loop = 100;
}

// Uniform contravariant velocity (cells per second) in every face of every
// layer, ghost faces included.
inline void uniform_flow(double U, double V) {
  U_up.fill(U);
  V_vp.fill(V);
}

// Sum of area2d * a over the interior cells: a volume per unit of a.
inline double plan_integral(const Array2<double>& a) {
  double s = 0.0;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) s += area2d(i, j) * a(i, j);
  return s;
}

using test::captured;
using test::close_marker;
using test::stdout_to_stderr;

}  // namespace fluvia::sedtest
