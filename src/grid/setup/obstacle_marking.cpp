#include "grid/setup/obstacle_marking.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/threads.hpp"
#include "fields/grid_input.hpp"
#include "grid/grid_move.hpp"

namespace fluvia {

namespace {

// Mean of the four corner nodes of cell column (i, j) at node level m.
inline double corner_mean(const View<const double, 3>& z, int i, int j, int m) {
  return 0.25 * (z(i, j, m) + z(i + 1, j, m) + z(i, j + 1, m) + z(i + 1, j + 1, m));
}

// Centre height of cell (i, j, k): the mean of the corner means of its bottom
// and top node levels.
inline double centre_height(const View<const double, 3>& z, int i, int j, int k) {
  return 0.5 * (corner_mean(z, i, j, k) + corner_mean(z, i, j, k + 1));
}

// Whether the upper part of cell column (i, j), split at the underside of a
// deck given by heights, stands under the deck: every corner's split node
// is held at the underside. Otherwise the surface has come down to the
// underside somewhere round the column and the grid motion lets the split
// node ride below it: the column is open to its surface.
inline bool deck_column_closed(const View<const double, 3>& z, const View<double, 2>& zu,
                               const View<std::int32_t, 2>& kn, int i, int j) {
  for (int b = j; b <= j + 1; ++b)
    for (int a = i; a <= i + 1; ++a) {
      const int s = split_level(kn(a, b));
      if (s == 0 || !(z(a, b, s + 1) == zu(a, b))) return false;
    }
  return true;
}

}  // namespace

void L_ob_set(int nic, int njc, int nl, View<const double, 3> z, View<const double, 2> hob,
              View<std::int32_t, 3> lob) {
#pragma omp parallel for schedule(static) if (grid_threads()) firstprivate(z, hob, lob)
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= njc; ++j)
      for (int i = 1; i <= nic; ++i) {
        // At or below the obstacle top, or a value that is not a number.
        const bool solid = !(centre_height(z, i, j, k) > hob(i, j));
        lob(i, j, k) = solid ? 1 : 0;
      }
}

void L_ob_underpass(int nic, int njc, int nl, View<const double, 3> z, View<const double, 2> zlo,
                    View<const double, 2> zhi, View<std::int32_t, 3> lob) {
#pragma omp parallel for schedule(static) if (grid_threads()) firstprivate(z, zlo, zhi, lob)
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= njc; ++j)
      for (int i = 1; i <= nic; ++i) {
        const double zc = centre_height(z, i, j, k);
        if (zlo(i, j) < zc && zc < zhi(i, j)) lob(i, j, k) = 0;
      }
}

View<std::int32_t, 2> block_top_layers() {
  static Array2<std::int32_t> store;
  const Box<2> pb = plan_column_box();
  if (!store.allocated() || !(store.box() == pb)) {
    store.allocate("block_top_layers", pb);
    store.fill(0);
  }
  return store.view();
}

FLUVIA_WIDE_LOOPS
void mark_obstacle_cells_team() {
  const View<const double, 3> z = ZP.window(box3(1, nx, 1, ny, 1, nz));
  const View<const std::int32_t, 2> split = block_top_layers();
  const View<std::int32_t, 3> lob = L_ob.window(box3(1, ni, 1, nj, 1, nl));
  const View<const double, 2> hob = Obstacle_Height.view();
  const View<const double, 2> zlo = Underpass_Bottom_Height.view();
  const View<const double, 2> zhi = Underpass_Top_Height.view();
  const auto zu = deck_underside_nodes();
  const auto kc = kst_c.view();
  const auto kn = kst.view();
  // L_ob_set and then L_ob_underpass, cell by cell in one pass over the rows
  // (k, j). A column split at the underside of a deck given by heights has
  // its lower part below the underside and its upper part above it; the
  // upper part is open while the column is open to its surface.
  // A row is marked in one sweep along i over plain row pointers (the
  // centre heights summed in the order of centre_height), then the rare
  // columns split at a deck given by heights are looked at one by one.
  // The lowest node of a node row (columns 1..ni+1) and whether all of them
  // are finite numbers (a sum of x - x that stays 0). A cell row reads the
  // node rows j and j + 1 of its levels k and k + 1; the next row of the
  // same level reads j + 1 again, so the two rows at j + 1 are kept for it.
  struct NodeRow {
    double low, finite;
  };
  auto node_row = [&](int jn, int kn_) __attribute__((always_inline)) {
    const double* __restrict r = &z(1, jn, kn_);
    double low = r[0], finite = 0.0;
#pragma omp simd reduction(min: low) reduction(+: finite)
    for (int q = 0; q <= ni; ++q) {
      low = r[q] < low ? r[q] : low;
      finite += r[q] - r[q];
    }
    return NodeRow{low, finite};
  };
  int kept_j = -1, kept_k = -1;
  NodeRow kept0{0.0, 0.0}, kept1{0.0, 0.0};
#pragma omp for collapse(2) schedule(static)
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j) {
      const double* __restrict a0 = &z(1, j, k);
      const double* __restrict b0 = &z(1, j + 1, k);
      const double* __restrict a1 = &z(1, j, k + 1);
      const double* __restrict b1 = &z(1, j + 1, k + 1);
      const double* __restrict top = &hob(1, j);
      const double* __restrict lo = &zlo(1, j);
      const double* __restrict hi = &zhi(1, j);
      const std::int32_t* __restrict sp = &split(1, j);
      std::int32_t* __restrict out = &lob(1, j, k);
      const int n = ni;
      // A row open throughout (the usual case of a reach without
      // obstacles): no column split at a block top, and every node of the
      // row's cells strictly above the highest obstacle top of the row.
      // A centre height is a mean of its eight nodes, rounded at each step:
      // it lies above the lowest of them less a few units in its last
      // place, so with a clear margin (1e-12 of the lowest node) above the
      // highest top it lies above every top, and the sweep would mark every
      // cell open. A top or a node that is not a finite number fails the
      // test and takes the full sweep, and so does a node so far below zero
      // that a sum of four could overflow to minus infinity.
      if (n > 0) {
        std::int32_t splits = 0;
        for (int q = 0; q < n; ++q) splits |= sp[q];
        // The highest top and the lowest node; x - x is 0 for a number and
        // not a number for a value that is not one or is infinite, so a sum
        // of them that stays 0 says every value is a finite number.
        double T = top[0], finite_tops = 0.0;
#pragma omp simd reduction(max: T) reduction(+: finite_tops)
        for (int q = 0; q < n; ++q) {
          T = top[q] > T ? top[q] : T;
          finite_tops += top[q] - top[q];
        }
        // The lowest of the four node rows: a minimum is exact in any
        // order, and a sum of zeros stays zero in any order (one value that
        // is not a finite number makes it not a number), so the test below
        // takes the same branch as a sweep over the four rows together.
        const NodeRow lo0 = (j == kept_j && k == kept_k) ? kept0 : node_row(j, k);
        const NodeRow lo1 = (j == kept_j && k == kept_k) ? kept1 : node_row(j, k + 1);
        const NodeRow hi0 = node_row(j + 1, k), hi1 = node_row(j + 1, k + 1);
        kept_j = j + 1;
        kept_k = k;
        kept0 = hi0;
        kept1 = hi1;
        const double l0 = lo0.low < hi0.low ? lo0.low : hi0.low;
        const double l1 = lo1.low < hi1.low ? lo1.low : hi1.low;
        const double zmin = l0 < l1 ? l0 : l1;
        const double finite_nodes = (lo0.finite + hi0.finite) + (lo1.finite + hi1.finite);
        if (splits == 0 && finite_tops == 0.0 && finite_nodes == 0.0 && zmin > -1.0e300 &&
            zmin - T > 1.0e-12 * std::fabs(zmin)) {
          for (int q = 0; q < n; ++q) out[q] = 0;
          continue;
        }
      }
      for (int q = 0; q < n; ++q) {
        const double zc = 0.5 * (0.25 * (a0[q] + a0[q + 1] + b0[q] + b0[q + 1]) +
                                 0.25 * (a1[q] + a1[q + 1] + b1[q] + b1[q + 1]));
        // At or below the obstacle top (or not a number), and not inside an
        // opening under a structure.
        const bool solid = !(zc > top[q]) && !(lo[q] < zc && zc < hi[q]);
        // A block split at its top keeps its layers below the split solid.
        const std::int32_t s = sp[q];
        out[q] = s > 0 ? (k <= s ? 1 : 0) : (solid ? 1 : 0);
      }
      const std::int32_t* __restrict kcr = &kc(1, j);
      for (int q = 0; q < n; ++q) {
        if (out[q] == 0 || sp[q] > 0 || !(kcr[q] > 0 && k > kcr[q])) continue;
        const int i = q + 1;
        if (!std::isnan(zu(i, j)) && deck_by_heights(i, j) && !deck_column_closed(z, zu, kn, i, j)) out[q] = 0;
      }
    }
}

FLUVIA_WIDE_LOOPS
void clear_closed_obstacle_faces_team() {
  const auto L = LCB.view();
  const auto ob = L_ob.view();
  const auto Uf = Uflx_up.view(), U = U_up.view(), Fun = funew.view(), Fuo = fuold.view();
  const auto Vf = Vflx_vp.view(), V = V_vp.view(), Fvn = fvnew.view(), Fvo = fvold.view();
  const auto Wf = Wflx_wp.view(), W = W_wp.view(), Fwn = fwnew.view(), Fwo = fwold.view();
  // A face between two closed cells carries nothing. The marks follow the
  // moving grid, so a cell next to a closed one may close in this step: its
  // face to that neighbour kept the flux of a wall moving with the grid,
  // which over the zero weight of a closed face would read as a speed of
  // the order of 1e13 m/s. Each cell clears its faces towards lower i, j
  // and k, so that every face has one writer. No barrier at the end: the
  // callers end their region after it, and what runs beside it there (the
  // levels of the passages) neither reads nor writes the faces it clears.
  const std::ptrdiff_t sj = ob.stride()[1], sk = ob.stride()[2];
#pragma omp for collapse(2) schedule(static) nowait
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j) {
      // A row whose cells and whose neighbours at lower j and k are none of
      // them closed by a mark (the usual case: a reach without obstacles)
      // has no face to clear: one sweep over the marks, without the flags.
      {
        const std::int32_t* __restrict here = &ob(1, j, k);
        const std::ptrdiff_t dj = j >= 2 ? sj : 0, dk = k >= 2 ? sk : 0;
        std::int32_t marked = 0;
#pragma omp simd reduction(| : marked)
        for (int q = 0; q < ni; ++q)
          marked |= std::int32_t(here[q] == 1) | std::int32_t(here[q - dj] == 1) | std::int32_t(here[q - dk] == 1);
        if (marked == 0) continue;
      }
      for (int i = 1; i <= ni; ++i) {
        if (L(i, j, k) == 0) continue;
        const bool here = ob(i, j, k) == 1;
        if (i >= 2 && L(i - 1, j, k) != 0 && (here || ob(i - 1, j, k) == 1)) {
          Uf(i, j, k) = 0.0;
          U(i, j, k) = 0.0;
          Fun(i, j, k) = 0.0;
          Fuo(i, j, k) = 0.0;
        }
        if (j >= 2 && L(i, j - 1, k) != 0 && (here || ob(i, j - 1, k) == 1)) {
          Vf(i, j, k) = 0.0;
          V(i, j, k) = 0.0;
          Fvn(i, j, k) = 0.0;
          Fvo(i, j, k) = 0.0;
        }
        if (k >= 2 && L(i, j, k - 1) != 0 && (here || ob(i, j, k - 1) == 1)) {
          Wf(i, j, k) = 0.0;
          W(i, j, k) = 0.0;
          Fwn(i, j, k) = 0.0;
          Fwo(i, j, k) = 0.0;
        }
      }
    }
}

std::int64_t obstacle_cell_count() {
  std::int64_t n = 0;
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) n += L_ob(i, j, k) == 1 ? 1 : 0;
  return n;
}

void mark_obstacle_cells() {
#pragma omp parallel if (grid_threads())
  {
    mark_obstacle_cells_team();
  }
}

}  // namespace fluvia
