// A small straight channel in the field store, built by the start-up's own
// routines: sizes and derived switches, the store (allocated and zeroed), the
// project-grid nodes and cell attributes, the three-dimensional nodes with
// their ghosts, the fixed cell flags and LCB, the metric, the plan geometry
// and the cell-centre bed and surface. Velocities, k and epsilon stay zero.
//
// The channel runs along x: node (i, j) at x = (i-1) dx, y = (j-1) dy; the
// bed at bed(x, y) (by default -slope x), the surface at surface(x, y) (by
// default `depth` above the bed), nl equal layers. Module fixtures that need
// more (a formula for every node, a velocity field) add it on top.
#pragma once

#include <cstdint>
#include <functional>

#include "common/restore.hpp"
#include "fields/conditions.hpp"

namespace fluvia::test {

// Runs f (an allocation of the store) with the switches on of every module
// whose arrays the store allocates only when on (suspended sediment,
// vegetation, the non-linear turbulence closure), then gives the switches
// back their values: fixtures of routines that read those arrays get them
// whatever the test switches later.
template <class F>
void with_every_module(F f) {
  const Restore keep(m_bed, i_SED, i_VEG, i_Non_L);
  m_bed = 1;
  i_SED = 3;
  i_VEG = 1;
  i_Non_L = 3;
  f();
}

struct Channel {
  int nx = 8, ny = 6, nl = 3;  // nodes along, nodes across, layers
  double dx = 2.0, dy = 1.5;   // node spacing (m)
  double depth = 1.0;          // water depth above the bed nodes (m)
  double slope = 0.0;          // bed fall per metre along x
  bool side_walls = false;     // wall-law banks with mirrored ghost rows (j_SBCr = j_SBCl = 1)
  bool periodic = false;       // periodic ends along the channel (i_REP = 1)
  // Bed elevation at (x, y); when empty, -slope x.
  std::function<double(double x, double y)> bed = {};
  // Water surface at (x, y); when empty, `depth` above the bed.
  std::function<double(double x, double y)> surface = {};
};

// The whole channel.
void make_channel(const Channel& c = {});

// Its two halves, for fixtures that change the nodes in between:
// the conditions, sizes, store and grid input of the channel ...
void channel_store(const Channel& c);
// ... and everything that follows from the project-grid nodes x8, y8, the
// bed and surface node levels ZP(., ., 1), ZP(., ., nz) on the nodes 1..nx
// by 1..ny and the boundary switches: periodic shifts, node coordinates and
// ghost nodes, the levels between, flags, metric, plan geometry, cell-centre
// bed and surface. A fixture may change the nodes or switches in between.
void channel_geometry();

// FLCB = 1 - LCB over the whole flag box, after a test has changed LCB.
void sync_flcb();

}  // namespace fluvia::test
