#include "boundary/end_elevation.hpp"

#include <algorithm>
#include <cmath>

#include "fields/conditions.hpp"
#include "fields/fields.hpp"

namespace fluvia {

namespace {

enum class Ends { up, dn, both };

// Grid length of the step along i that ends at a node ghost, from g11 at the
// j-faces: one layer m, or (mean_levels) the mean of the layers below and
// above node level k.
struct NodeStep {
  View<const double, 3> g;
  int j;
  int kb;  // layer below the node level (or the one layer)
  int ka;  // layer above it
  bool mean;
  double operator()(int i) const {
    if (!mean) return std::sqrt(g(i, j, kb));
    return 0.5 * (std::sqrt(g(i, j, kb)) + std::sqrt(g(i, j, ka)));
  }
};

// Node field plane a (one level or a plan-view array): ghosts 0, -1, nx+1 of
// the node rows 1 .. ny - j_REP.
void node_ends(View<double, 2> a, int k_node, bool mean, int layer) {
  const View<const double, 3> g = g11_vp.view();
  const int kb = mean ? (k_node - 1 > 1 ? k_node - 1 : 1) : layer;
  const int ka = mean ? (k_node < nl ? k_node : nl) : layer;
  const int j_end = ny - j_REP;
  for (int j = 1; j <= j_end; ++j) {
    if (i_BC_z == 0) {
      const NodeStep L{g, j, kb, ka, mean};
      a(0, j) = a(1, j) + L(0) * slope_in;
      a(-1, j) = a(0, j) + L(-1) * slope_in;
      a(nx + 1, j) = a(nx, j) - L(nx) * slope_out;
    } else {
      a(0, j) = 2.0 * a(1, j) - a(2, j);
      a(-1, j) = 2.0 * a(0, j) - a(1, j);
      a(nx + 1, j) = 2.0 * a(nx, j) - a(nx - 1, j);
    }
  }
}

// Cell-centre plan-view field a: ghosts 0, -1 and/or nx, nx+1 of the cell
// rows 1 .. nj, step lengths from g11 at the i-faces of layer m.
void cell_ends(View<double, 2> a, Ends ends, int m) {
  const View<const double, 3> g = g11_up.view();
  for (int j = 1; j <= nj; ++j) {
    if (ends != Ends::dn) {
      if (i_BC_z == 0) {
        a(0, j) = a(1, j) + std::sqrt(g(1, j, m)) * slope_in;
        a(-1, j) = a(0, j) + std::sqrt(g(0, j, m)) * slope_in;
      } else {
        a(0, j) = 2.0 * a(1, j) - a(2, j);
        a(-1, j) = 2.0 * a(0, j) - a(1, j);
      }
    }
    if (ends != Ends::up) {
      if (i_BC_z == 0) {
        a(nx, j) = a(nx - 1, j) - std::sqrt(g(nx, j, m)) * slope_out;
        a(nx + 1, j) = a(nx, j) - std::sqrt(g(nx + 1, j, m)) * slope_out;
      } else {
        a(nx, j) = 2.0 * a(nx - 1, j) - a(nx - 2, j);
        a(nx + 1, j) = 2.0 * a(nx, j) - a(nx - 1, j);
      }
    }
  }
}

void node_all_levels(Array3<double>& f) {
  for (int k = 1; k <= nz; ++k) node_ends(f.level(k), k, true, 0);
}

}  // namespace

void EBCx_ZP1() { node_all_levels(ZP1); }
void EBCx_ZP() { node_all_levels(ZP); }
void EBCx_ZP_bed() { node_ends(ZP.level(1), 1, false, 1); }
void EBCx_ZP_surf() { node_ends(ZP.level(nz), nz, false, nl); }
void EBCx_ZP1_surf() {
  View<double, 2> a = ZP1.level(nz);
  node_ends(a, nz, false, nl);
  // Extrapolated end nodes stay on or above the film over their bed.
  const double film = 0.01 * H_min;
  for (int j = 1; j <= ny - j_REP; ++j)
    for (int i : {-1, 0, nx + 1}) {
      const double f = ZP(i, j, 1) + film;
      if (!(a(i, j) >= f)) a(i, j) = f;
    }
}
void EBCx_ZP1_bed() { node_ends(ZP1.level(1), 1, false, 1); }
void EBCx_zb0_g() { node_ends(zb0_g.view(), 1, false, 1); }

void EBCx_zpc_up() {
  View<double, 2> a = zpc.view();
  cell_ends(a, Ends::up, nl);
  // The inlet surface must stay above the bed of its ghost cells.
  for (int j = 1; j <= nj; ++j) {
    const double f0 = zb(0, j) + 0.01 * H_min;
    if (!(a(0, j) >= f0)) a(0, j) = f0;
    const double f1 = zb(-1, j) + 0.01 * H_min;
    if (!(a(-1, j) >= f1)) a(-1, j) = f1;
  }
}

void floor_zpc_dn(View<double, 2> z) {
  // The outlet level falls to the channel bottom when the inflow stops, and
  // below a bank's bed well before that. A tail level far below the last
  // column's surface no longer holds the outflow back: the column spills
  // over the end as over a free fall. There, while the row's end face
  // carries water out, the ghost cells keep the depth of the open column
  // before them over their own bed (free outflow: no gradient of the
  // surface at the end face), once the tail's depth over a ghost's bed is
  // below half the column's depth; a switch, not a critical-depth control,
  // so a tail that still holds the flow keeps its level. Taken down
  // to the tail, the ghosts drew the last column into a sheet a few
  // hundredths of a millimetre thin at the end face; the outflow through it
  // ran away and the cells at the outlet folded. A fall gives no water
  // back: where the flow at the end face turns inwards (wind driving a
  // shallow bank upstream), the ghosts keep the tail level, else they were
  // a store the wind drew from without end. A ghost cell never lies below
  // the film over its bed.
  const double film = 0.01 * H_min;
  const auto L = LCB.view();
  const auto b = zb.view();
  const auto U = Uflx_up.view();
  for (int j = 1; j <= nj; ++j) {
    const double hc = L(ni, j, nl) == 0 ? z(ni, j) - b(ni, j) : 0.0;
    double q = 0.0;
    for (int k = 1; k <= nl; ++k) q += U(nx, j, k);
    for (int i : {nx, nx + 1}) {
      if (z(i, j) - b(i, j) < 0.5 * hc && q >= 0.0) z(i, j) = b(i, j) + hc;
      const double f = b(i, j) + film;
      if (!(z(i, j) >= f)) z(i, j) = f;
    }
  }
}

void EBCx_zb() { cell_ends(zb.view(), Ends::both, 1); }
void EBCx_zb_dn() { cell_ends(zb.view(), Ends::dn, 1); }
void EBCx_zb0_dn() { cell_ends(zb0.view(), Ends::dn, 1); }

void EBCx_cxyz_up(View<const double, 2> x, View<const double, 2> y, View<double, 2> z, double slope) {
  for (int j = 1; j <= nj; ++j) {
    const double dx0 = x(0, j) - x(1, j), dy0 = y(0, j) - y(1, j);
    const double dx1 = x(-1, j) - x(1, j), dy1 = y(-1, j) - y(1, j);
    const double d0 = std::sqrt(dx0 * dx0 + dy0 * dy0);
    const double d1 = std::sqrt(dx1 * dx1 + dy1 * dy1);
    z(0, j) = z(1, j) + d0 * slope;
    z(-1, j) = z(1, j) + d1 * slope;
  }
}

}  // namespace fluvia
