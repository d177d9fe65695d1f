// Small channels and project files for the driftwood tests: the channel of
// the test support with cells dx by dy by dz on a flat bed, the driftwood
// storage allocated for chain logs, project files of the test support.
#pragma once

#include "common/channel_fixture.hpp"
#include "common/project_fixture.hpp"
#include "driftwood/wood.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "grid/metric.hpp"
#include "host/dezedav.hpp"

namespace fluvia::dtest {

struct Channel {
  int nx = 9, ny = 6, nl = 3;
  double dx = 2.0, dy = 1.5, dz = 0.4;
  double z0 = 10.0;  // bed elevation
};

inline void set_sizes(int nx_, int ny_, int nl_) { set_grid_sizes(nx_, ny_, nl_); }

// The channel of the test support: flat bed at z0, layers dz thick.
inline void make_channel(const Channel& ch) {
  test::make_channel({.nx = ch.nx,
                      .ny = ch.ny,
                      .nl = ch.nl,
                      .dx = ch.dx,
                      .dy = ch.dy,
                      .depth = ch.nl * ch.dz,
                      .bed = [z0 = ch.z0](double, double) { return z0; }});
}

// Driftwood storage for chain logs of m spheres each.
inline void alloc_chains(int m) {
  i_DRIFT = 3;
  i_nsp = 0;
  m_nsp = m;
  drift3d_alloc();
  drift3d_reset();
}

using test::TempDir;

// A flat project grid of nx by ny unit cells holding the given description
// parts, opened as the run's project file (icgns) for the fixture's life.
using Project = test::OpenProject;

}  // namespace fluvia::dtest
