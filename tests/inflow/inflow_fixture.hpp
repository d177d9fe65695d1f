// Small channels for the inflow and structure tests: sizes, flags, node
// elevations from a bed and surface formula, cell-centre bed and surface,
// metric terms; output capture and stops.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "grid/metric.hpp"

namespace fluvia::test {

inline void grid_sizes(int nx_, int ny_, int nl_) {
  set_grid_sizes(nx_, ny_, nl_);
}

// Open channel without side walls or wetting and drying.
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
  k_disp = 1000000;
  KT = 1;
}

inline void sync_flcb() {
  const auto L = LCB.view();
  const auto F = FLCB.view();
  for (int k = L.lo(2); k <= L.hi(2); ++k)
    for (int j = L.lo(1); j <= L.hi(1); ++j)
      for (int i = L.lo(0); i <= L.hi(0); ++i) F(i, j, k) = 1.0 - L(i, j, k);
}

// Layers 1..nl of rows 1..nj fluid over the whole i extent; the rest closed.
inline void fluid_flags() {
  LCB.fill(1);
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = -2; i <= nx + 2; ++i) LCB(i, j, k) = 0;
  sync_flcb();
}

// A channel with grid steps dx, dy; bed elevation bed(x, y) and surface
// surf(x, y) (linear in x and y, so the cell-centre value is the mean of the
// corners); nl layers of equal relative thickness. Every node of the column
// box, the node planes zb_g, zs_g, the relative heights sigA_g, sigB_g and
// the cell-centre zb, zpc are set, then the metric.
struct Channel {
  double dx = 2.0, dy = 1.5;
  std::function<double(double, double)> bed = [](double x, double) { return -0.01 * x; };
  std::function<double(double, double)> surf = [](double x, double) { return 1.0 - 0.01 * x; };
};

inline void make_channel(int nx_, int ny_, int nl_, const Channel& c = {}) {
  grid_sizes(nx_, ny_, nl_);
  open_channel();
  alloc_all();
  fluid_flags();
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      const double x = (i - 1) * c.dx, y = (j - 1) * c.dy;
      const double b = c.bed(x, y), s = c.surf(x, y);
      zb_g(i, j) = b;
      zs_g(i, j) = s;
      kst(i, j) = 0;
      for (int k = 0; k <= nl + 2; ++k) {
        const double sig = double(k - 1) / nl;
        XP(i, j, k) = x;
        YP(i, j, k) = y;
        ZP(i, j, k) = b + sig * (s - b);
        sigA_g(i, j, k) = sig;
        sigB_g(i, j, k) = sig;
      }
      const double xc = (i - 0.5) * c.dx, yc = (j - 0.5) * c.dy;
      if (j >= -1) zb(i, j) = c.bed(xc, yc);
      zpc(i, j) = c.surf(xc, yc);
    }
  METRIC();
}

// Runs f with standard output captured; returns what it printed.
template <class F>
std::string captured(F&& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

// Close hook of the death tests: a line that shows the project file was
// closed before the process ended.
inline void close_marker() { std::fputs(" project file closed\n", stdout); }

// For death tests: console lines go to standard output; send them to
// standard error so that EXPECT_EXIT can match them.
inline void stdout_to_stderr() {
  std::fflush(stdout);
  dup2(2, 1);
}

}  // namespace fluvia::test
