// Private to src/flow: what the surface updates after the pressure step
// (surf_update.cpp) and the surface solves of the coupled pressure step
// (surf_coupled.cpp) share. The plan-view work arrays, the sweep count and
// the exchange flag behind surf_last_sweeps and surface_exchange_u, the bed
// lift pending from the last bed step, the ghost rows along the second
// direction, and the level exchange's gentle drop and lagged part.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/array.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "inflow/dam_gate.hpp"

namespace fluvia::surface_work {

// Sweeps of the last iterated update or coupled solve (see surf_last_sweeps).
extern int g_last_sweeps;
// Whether the work arrays hold the exchange of an iterated update after the
// pressure step (its last iterate, K and the lagged part).
extern bool g_exchange_kept;

// A dam gate closes the downstream end: behind it the water level of the
// reach below does not reach the channel, and the ghost cells beyond the
// gate take the level of the last cell (so the surface nodes of the outlet
// line stand at the water the last column holds).
inline bool gate_end() { return i_DAM == 1; }

struct SurfWork {
  Array2<double> zpc_old, zpc_n, scratch, zpc_flux, area, kx, ky;
  // Drop of the entry surface across each face shared by two fluid columns
  // (not a number elsewhere), and the lagged part of the exchange there.
  Array2<double> dx, dy, cx, cy;
  Array2<int> slots;  // per thread: cells that moved by more than ER_SURF, cells not a number
  Array2<double> top_q;  // per thread (second index): net inflow through the top of a row's columns
  // Per thread (second index 2 th, 2 th + 1): K and the lagged part of the
  // faces along j beyond the thread's last row of columns.
  Array2<double> halo;
};

extern SurfWork g_work;

// The change of each cell bed in the last bed step (see bed_lift_take);
// lift_on while that change is to be applied.
extern Array2<double> g_bed_lift;
extern bool g_lift_on;

// Level correction of the fluid column (i, j) whose net inflow through the
// top is q: the change of its cell bed in place of what q holds beyond the
// net inflow through the side faces of its fluid cells (the flux through the
// bed face, which moves with the corner nodes; A: plan area per unit index
// area). Zero without a bed change, and in a column whose bottom cell is
// closed (its water stands on the obstacle).
template <class F>
inline double bed_lift_level(const F& uf, const F& vf, int i, int j, double q, double A, double t) {
  if (!g_lift_on || LCB(i, j, 1) != 0) return 0.0;
  double side = 0.0;
  for (int k = 1; k <= nl; ++k) {
    if (LCB(i, j, k) != 0) continue;
    side += (uf(i, j, k) - uf(i + 1, j, k)) + (vf(i, j, k) - vf(i, j + 1, k));
  }
  return g_bed_lift(i, j) - t * (q - side) / A;
}

// Allocates on the first call (or when the grid or the thread count
// changes); called outside the parallel regions.
SurfWork& work();

// Second-direction ghost rows of a plan-view surface array.
void surface_ghosts_j(View<double, 2> z);

// The drop of the surface across a face where it is gentle against the
// water beside it (at most a twentieth of the shallower column's depth, as
// a surface following its bed is; a cell-sized step stands at a front, a
// jump, an obstacle or a column that has just opened), else not a number:
// such a face keeps its whole exchange and lends no drop to its neighbours.
// The same holds for a face beside a column closed below its surface (an
// obstacle or a structure under the water): the flow over it is shallow and
// fast, and a reach whose obstacle given by height was overtopped blew up
// there with the lagged part; and for a face beside a column no deeper than
// 10 H_min (banks and floodplains being wetted or drained, where a movable
// bed under suspended load became unstable with it).
inline double gentle_drop(double d, double ha, double hc) {
  const double h = std::min(ha, hc);
  return h > 10.0 * H_min && std::abs(d) <= 0.05 * h ? d : std::numeric_limits<double>::quiet_NaN();
}

// Adds the lagged part of every face to the flux levels zf. Run by the
// team of the update (or by one thread outside a region); the drops dx, dy
// and K of every face are complete (barrier before the call); ends in a
// barrier.
void lagged_exchange_team(SurfWork& w, View<double, 2> zf, int i_in);

}  // namespace fluvia::surface_work
