// Small channels for the momentum tests: the channel of the test support
// with cells dx by dy by dz on a flat bed, the momentum options, and a helper
// to fill whole fields.
#pragma once

#include <functional>

#include "boundary/wall_law.hpp"
#include "common/channel_fixture.hpp"
#include "common/console_fixture.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "flow/wind.hpp"
#include "grid/metric.hpp"

namespace fluvia::mtest {

struct Channel {
  int nx = 8, ny = 6, nl = 3;
  double dx = 2.0, dy = 1.5, dz = 0.4;
};

// The channel of the test support, flat bed at 0, layers dz thick; the
// momentum options (no friction options set).
inline void make_channel(const Channel& ch) {
  test::make_channel({.nx = ch.nx, .ny = ch.ny, .nl = ch.nl, .dx = ch.dx, .dy = ch.dy, .depth = ch.nl * ch.dz});
  i_wind = 0;
  i_SCHEME = 1;
  i_UFRI = 2;
  i_WFRI = 2;
  i_WALLSLIP = 1;
  AN_art = 0.02;
  AN_wll = 0.015;
  if (cf_log.view().empty()) set_fric_table(cf_log);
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

using test::captured;
using test::stdout_to_stderr;

}  // namespace fluvia::mtest
