#include "inflow/dam_gate.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "host/dezedav.hpp"

namespace fluvia {

namespace {

constexpr double kGravity = 9.81;  // m/s2

// Gate flux of every face (nx, j, k), stored at (k - 1) nj + (j - 1); not a
// number where the cell (ni, j, k) is closed. Formed before the pressure
// step of the step, kept until the gate writes the stored fluxes.
std::vector<double> g_faces;
std::int32_t g_cells = 0;
bool g_prepared = false;
bool g_reported = false;

// Counts the gate cells and shares Q_dam among them: each plan column (ni, j)
// lets out the share of its open cells, over its layers in proportion to
// the flow that reaches it through its upstream face (ni, j, k); layers that
// flow back or stand still let out only their share of what the gate draws
// beyond the arriving flow, and a column that nothing reaches lets out
// equal shares. The outflow so leaves with the velocity
// profile of the reach: an equal share in every layer drove the mean speed
// of the section along the bed of the last column, and on a movable bed
// its friction velocity, taken from the thin bottom cell, dug a hole at the
// gate deeper than the water over it. With hold, the share of a plan column
// is limited twice:
// - to critical flow through its outlet section, the plan width of the
//   outlet face times the column's depth h in the face's open part: the
//   mean speed through it stays at or below sqrt(g h). The
//   column's depth then falls no lower than the critical depth of the
//   discharge that reaches it; drawn down further, the last column carried
//   a jet several times faster than its wave speed under the reach above,
//   and the coupled surface iteration blew up on it;
// - to what its water above twice the wet/dry depth H_min can give within
//   one time step: the gate never draws its column dry (a column that falls
//   dry closes its faces after the surface has moved, and the water that
//   left through them in the step would go unreported). The margin of one
//   H_min covers what the column passes on to its neighbours within the
//   step; a margin of zero let the last column of a drawn-down reach fall
//   dry and lose about 1 % of the inflow from the count.
void share_out(bool hold) {
  g_faces.assign(std::size_t(nj) * std::size_t(nl), std::numeric_limits<double>::quiet_NaN());
  g_cells = 0;
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      if (LCB(ni, j, k) == 0) ++g_cells;
  if (g_cells == 0) return;
  const double share = Q_dam / g_cells;
  bool cut = false;
  for (int j = 1; j <= nj; ++j) {
    int n = 0;
    double open_area = 0.0, face_area = 0.0;  // open and whole area of the outlet face (nx, j)
    for (int k = 1; k <= nl; ++k) {
      const double a = rgd_up(nx, j, k) * std::sqrt(gi11_up(nx, j, k));  // J |grad xi|
      face_area += a;
      if (LCB(ni, j, k) == 0) {
        ++n;
        open_area += a;
      }
    }
    if (n == 0) continue;
    double q = share;
    if (hold && share > 0.0) {
      const double depth = std::max(0.0, zpc(ni, j) - zb(ni, j));
      // The section the column passes through: the plan width of its outlet
      // face times the column's own depth, in the open part of the face.
      // The face's area in the metric stands on the node heights around it,
      // above the column's surface where the reach falls towards the gate
      // (by about a tenth on a reach drawn down to the gate, which then let
      // out a jet at a Froude number of 1.1). A vertical face's area is its
      // plan length times its height at any angle to the flow.
      const double width = std::hypot(XP(nx, j + 1, 1) - XP(nx, j, 1), YP(nx, j + 1, 1) - YP(nx, j, 1));
      const double section = width * depth * (face_area > 0.0 ? open_area / face_area : 0.0);
      const double critical = section * std::sqrt(kGravity * depth);
      // Plan area per unit index area of the top face times the depth above
      // the floor: the water the column can give.
      const double area = rgd_wp(ni, j, nz) / std::sqrt(g33_wp(ni, j, nz));
      const double held = std::max(0.0, depth - 2.0 * H_min) * area / dt;
      const double passes = std::min(critical, held);
      if (n * share > passes) {
        q = passes / n;
        cut = true;
      }
    }
    // The column's outflow n q over its layers, as the flow reaches it: a
    // gate passing no more than arrives passes each layer's arrival scaled
    // down alike; what it draws beyond the arrival comes out of the
    // column's storage and leaves in equal shares. So the shares run
    // smoothly from the arriving profile to equal shares as the arrival
    // falls to nothing; scaled up instead, a trickle arriving in one layer
    // sent the whole column's outflow through that layer.
    const double out = n * q;
    double arriving = 0.0;
    for (int k = 1; k <= nl; ++k)
      if (LCB(ni, j, k) == 0) arriving += std::max(0.0, Uflx_up(ni, j, k));
    const bool scaled = arriving > out;
    const double even = scaled ? 0.0 : (out - arriving) / n;
    for (int k = 1; k <= nl; ++k)
      if (LCB(ni, j, k) == 0) {
        const double a = std::max(0.0, Uflx_up(ni, j, k));
        g_faces[std::size_t(k - 1) * std::size_t(nj) + std::size_t(j - 1)] = scaled ? q * (n * a / arriving) : a + even;
      }
  }
  if (cut && !g_reported) {
    g_reported = true;
    print_line("dam gate: Q_dam is more than the outlet column passes at its depth; the gate lets out what the column passes",
               "( Q_dam =", Q_dam, ")");
  }
}

}  // namespace

void dam_read() {
  std::int32_t status = 0;
  std::int32_t iv = 0;
  CG_KOVA_READ_INTEGER_F2C(icgns, "i_DAM", iv, status, 5);
  if (status != 0)
    print_line("i_DAM cannot!!");
  else
    i_DAM = iv;

  double rv = 0.0;
  status = 0;
  CG_KOVA_READ_REAL_F2C(icgns, "Q_dam", rv, status, 5);
  if (status != 0)
    print_line("Q_dam cannot!!");
  else
    Q_dam = rv;
  g_reported = false;
}

void dam_gate_prepare() {
  share_out(true);
  g_prepared = true;
}

const double* dam_gate_faces() { return g_prepared ? g_faces.data() : nullptr; }

void dam_gate() {
  if (!g_prepared) share_out(false);
  g_prepared = false;

  print_line("number dam gate cells = ", g_cells);
  print_line("Q_dam=", Q_dam);
  if (g_cells == 0) return;

  for (int k = 1; k <= nl; ++k) {
    for (int j = 1; j <= nj; ++j) {
      if (LCB(ni, j, k) != 0) continue;
      const double q = g_faces[std::size_t(k - 1) * std::size_t(nj) + std::size_t(j - 1)];
      for (const int i : {int(nx), int(nx) + 1}) {
        Uflx_up(i, j, k) = q;
        Vflx_vp(i, j, k) = 0.0;
        Vflx_vp(i, j + 1, k) = 0.0;
        Wflx_wp(i, j, k) = 0.0;
        Wflx_wp(i, j, k + 1) = 0.0;
      }
    }
  }
}

}  // namespace fluvia
