// Small channels for the momentum tests: a flat rectangular grid of cells
// dx by dy by dz, fluid in every layer of the channel, closed ghost layers
// and banks, metric terms from the grid, and helpers to fill whole fields.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>

#include "boundary/wall_law.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "flow/wind.hpp"
#include "grid/metric.hpp"

namespace fluvia::mtest {

struct Channel {
  int nx = 8, ny = 6, nl = 3;
  double dx = 2.0, dy = 1.5, dz = 0.4;
};

// Sizes, options (no friction options set), store, flags, nodes, metric.
inline void make_channel(const Channel& ch) {
  nx = ch.nx;
  ny = ch.ny;
  nl = ch.nl;
  nz = ch.nl + 1;
  nz1 = ch.nl + 2;
  nx1 = ch.nx + 1;
  ny1 = ch.ny + 1;
  ni = ch.nx - 1;
  nj = ch.ny - 1;
  i_REP = 0;
  i_MR = 0;
  j_REP = 0;
  j_SBCr = j_SBCl = j_SBC = 0;
  i_CLOSED = 0;
  i_WAD = 0;
  i_debug_stop = 0;
  i_wind = 0;
  i_SCHEME = 1;
  i_UFRI = 2;
  i_WFRI = 2;
  i_WALLSLIP = 1;
  vel_ref = 1.0;
  AN_art = 0.02;
  AN_wll = 0.015;
  alloc_all();
  if (cf_log.view().empty()) set_fric_table(cf_log);

  // Fluid in layers 1..nl of rows 1..nj over the whole i extent; ghost
  // layers and rows beyond the banks closed.
  LCB.fill(1);
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = -2; i <= nx + 2; ++i) LCB(i, j, k) = 0;
  for (int k = LCB.view().lo(2); k <= LCB.view().hi(2); ++k)
    for (int j = LCB.view().lo(1); j <= LCB.view().hi(1); ++j)
      for (int i = LCB.view().lo(0); i <= LCB.view().hi(0); ++i) FLCB(i, j, k) = 1.0 - LCB(i, j, k);

  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        XP(i, j, k) = (i - 1) * ch.dx;
        YP(i, j, k) = (j - 1) * ch.dy;
        ZP(i, j, k) = (k - 1) * ch.dz;
      }
  METRIC();
  ks.fill(0.01);
  RMAN.fill(0.025);
}

// Every element of a standard-box field from a formula of its indices.
inline void set_field(Array3<double>& a, const std::function<double(int, int, int)>& f) {
  const auto v = a.view();
  for (int k = v.lo(2); k <= v.hi(2); ++k)
    for (int j = v.lo(1); j <= v.hi(1); ++j)
      for (int i = v.lo(0); i <= v.hi(0); ++i) v(i, j, k) = f(i, j, k);
}

// Runs f with standard output captured; returns what it printed.
template <class F>
std::string captured(F&& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

// For death tests: console lines go to standard output; send them to
// standard error so that EXPECT_EXIT can match them.
inline void stdout_to_stderr() {
  std::fflush(stdout);
  dup2(2, 1);
}

}  // namespace fluvia::mtest
