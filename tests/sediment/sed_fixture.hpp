// Small channels for the sediment tests: sizes and switches, cell flags with
// open, periodic or side-walled ends, node coordinates from a formula, the
// metric of the grid and its plan-view cell geometry.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "common/console.hpp"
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

inline void sizes(int nx_, int ny_, int nl_) {
  set_grid_sizes(nx_, ny_, nl_);
}

// Every layer 1..nl of the rows 1..nj open over the whole i extent (ghost
// columns copy the end cells, or close for a closed channel); rows beyond
// the banks open when periodic or mirrored, closed otherwise. icb_fx and
// open_fx agree with LCB, FLCB = 1 - LCB.
inline void flags(const Ends& e) {
  LCB.fill(1);
  const int jlo = (e.j_rep == 1 || e.j_sbc == 1) ? -3 : 1;
  const int jhi = (e.j_rep == 1 || e.j_sbc == 1) ? ny + 2 : nj;
  const int ilo = e.closed ? 1 : -2, ihi = e.closed ? ni : nx + 2;
  for (int k = 1; k <= nl; ++k)
    for (int j = jlo; j <= jhi; ++j)
      for (int i = ilo; i <= ihi; ++i) LCB(i, j, k) = 0;
  const auto L = LCB.view();
  for (int k = L.lo(2); k <= L.hi(2); ++k)
    for (int j = L.lo(1); j <= L.hi(1); ++j)
      for (int i = L.lo(0); i <= L.hi(0); ++i) {
        icb_fx(i, j, k) = L(i, j, k);
        FLCB(i, j, k) = 1.0 - L(i, j, k);
        open_fx(i, j, k) = 1.0 - L(i, j, k);
      }
}

// Closes one bottom cell in every flag (an obstacle standing on the bed).
inline void close_bottom_cell(int i, int j) {
  LCB(i, j, 1) = 1;
  FLCB(i, j, 1) = 0.0;
  icb_fx(i, j, 1) = 1;
  open_fx(i, j, 1) = 0.0;
}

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

// Plan-view cell geometry of every cell whose four corner nodes exist: the
// reciprocal Jacobian and the area from the centre base vectors, the centre
// as the mean of the corners; the last column continues the two before it.
inline void plan_geometry() {
  for (int j = -1; j <= ny; ++j) {
    for (int i = -1; i <= nx; ++i) {
      const double d = DXDGUc(i, j, 1) * DYDYIc(i, j, 1) - DXDYIc(i, j, 1) * DYDGUc(i, j, 1);
      rjac2d(i, j) = 1.0 / d;
      area2d(i, j) = std::abs(d);
      xpc(i, j) = 0.25 * (XP(i, j, 1) + XP(i + 1, j, 1) + XP(i, j + 1, 1) + XP(i + 1, j + 1, 1));
      ypc(i, j) = 0.25 * (YP(i, j, 1) + YP(i + 1, j, 1) + YP(i, j + 1, 1) + YP(i + 1, j + 1, 1));
    }
    for (Array2<double>* a : {&rjac2d, &area2d, &xpc, &ypc}) (*a)(nx + 1, j) = 2.0 * (*a)(nx, j) - (*a)(nx - 1, j);
  }
}

// Cell-centre bed as the mean of the four bottom nodes, every cell whose
// corners exist.
inline void bed_from_nodes() {
  for (int j = -2; j <= ny; ++j)
    for (int i = -1; i <= nx; ++i)
      zb(i, j) = 0.25 * (ZP(i, j, 1) + ZP(i + 1, j, 1) + ZP(i, j + 1, 1) + ZP(i + 1, j + 1, 1));
}

// Allocates the store for nx x ny nodes and nl layers with the given ends,
// builds the nodes, the flags and the metric. Sediment of 1 mm quartz sand,
// angle of repose 30 degrees.
inline void make_channel(int nx_, int ny_, int nl_, const Ends& e, const std::function<Point(int, int, int)>& f) {
  sizes(nx_, ny_, nl_);
  i_REP = e.i_rep;
  i_MR = 0;
  j_REP = e.j_rep;
  j_SBC = e.j_sbc;
  j_SBCr = e.j_sbc;
  j_SBCl = e.j_sbc;
  i_CLOSED = e.closed;
  i_BC_z = 1;
  i_debug_stop = 0;
  slope_in = 0.0;
  slope_out = 0.0;
  dz_x_pbc = 0.0;
  k_disp = 1000000;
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
  alloc_all();
  flags(e);
  set_nodes(f);
  METRIC();
  plan_geometry();
  bed_from_nodes();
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

// Console lines of a call.
template <class F>
std::string captured(F&& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

inline void close_marker() { std::fputs(" project file closed\n", stdout); }

// For death tests: console lines go to standard output; send them to
// standard error so that EXPECT_EXIT can match them.
inline void stdout_to_stderr() {
  std::fflush(stdout);
  dup2(2, 1);
}

}  // namespace fluvia::sedtest
