// A small straight channel for the output tests: the channel of the test
// support with rectangular plan cells of dx by dy, a flat bed at z = 0 (or a
// slope), `nl` equal layers up to the given depth.
#pragma once

#include <unistd.h>

#include <cstdio>

#include "common/channel_fixture.hpp"
#include "common/project_fixture.hpp"
#include "fields/conditions.hpp"
#include "fields/driftwood_fields.hpp"
#include "fields/fields.hpp"

namespace fluvia::test {

struct OutputChannel {
  double dx = 2.0;
  double dy = 1.0;
  double depth = 0.8;
  double slope = 0.0;  // bed falls by slope * x
};

// The channel of the test support with these cells, and the driftwood fields
// the result sets write.
// Every module's arrays exist, so that each output switch can be tried.
inline void make_channel(int x, int y, int l, const OutputChannel& c = {}) {
  with_every_module([&] {
    make_channel({.nx = x, .ny = y, .nl = l, .dx = c.dx, .dy = c.dy, .depth = c.depth, .slope = c.slope});
  });
  drift_fields_alloc();
}

// Contravariant face velocities of a uniform flow u (m/s) along x.
inline void uniform_flow(double u, const OutputChannel& c = {}) {
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        U_up(i, j, k) = u / c.dx;
        V_vp(i, j, k) = 0.0;
        W_wp(i, j, k) = 0.0;
      }
}

// Standard output joined to standard error, where a death test looks for
// the messages of the child.
inline void console_to_stderr() {
  std::fflush(stdout);
  ::dup2(2, 1);
}

}  // namespace fluvia::test
