// Adaptive time step from the Courant condition.
#include "app/cfl.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "grid/surface_nodes.hpp"
#include "fields/threads.hpp"

namespace fluvia {

namespace {
// Smaller of a candidate and x; a NaN x wins, so that it reaches dt.
inline double min_nan(double cand, double x) { return (x < cand || x != x) ? x : cand; }
inline double max_nan(double a, double b) { return (b > a || b != b) ? b : a; }
}  // namespace

namespace {
// Smallest candidate of each row j, at j.
std::vector<double> row_cand;
}  // namespace

void CFL_rows_prepare() {
  if (row_cand.size() < std::size_t(nj) + 1) row_cand.assign(std::size_t(nj) + 1, 0.0);
}

namespace {

// Smallest candidate of column (i, j) over its layers 1 .. top, in layer
// order: the sweep of one column as the Courant condition states it.
inline double column_cand(View<const double, 3> u, View<const double, 3> v, View<const double, 3> w, int i, int j,
                          int top, double a1, double a2, double a3, double cand) {
  for (int k = 1; k <= top; ++k) {
    const double s1 = 0.5 * std::abs(u(i, j, k) + u(i + 1, j, k)) + a1;
    const double s2 = 0.5 * std::abs(v(i, j, k) + v(i, j + 1, k)) + a2;
    double s3 = 0.5 * (std::abs(w(i, j, k) + w(i, j, k + 1)) + a3);
    if (s3 < 1e-8) s3 = 1e-8;
    const double s = max_nan(max_nan(s1, s2), s3);
    cand = min_nan(cand, c_CFL / s);
  }
  return cand;
}

// The candidate of cell i of a row in the layer loops below: the Courant
// number over the largest of the three speeds (mean face speed and wave
// speed) as column_cand forms it, max_nan as flat selects (the same choice;
// nested ones keep the loops from vectorising). Inlined into the vector
// loops, it takes their width.
[[gnu::always_inline]] inline double cell_cand(double courant, const double* __restrict u0,
                                               const double* __restrict v0, const double* __restrict w0,
                                               const double* __restrict A1, const double* __restrict A2,
                                               const double* __restrict A3, int i, std::ptrdiff_t sj,
                                               std::ptrdiff_t sk) {
  const double s1 = 0.5 * std::abs(u0[i] + u0[i + 1]) + A1[i];
  const double s2 = 0.5 * std::abs(v0[i] + v0[i + sj]) + A2[i];
  double s3 = 0.5 * (std::abs(w0[i] + w0[i + sk]) + A3[i]);
  s3 = s3 < 1e-8 ? 1e-8 : s3;
  const double m12 = s2 > s1 ? s2 : s1;
  const double s12 = s2 != s2 ? s2 : m12;
  const double m = s3 > s12 ? s3 : s12;
  const double s = s3 != s3 ? s3 : m;
  return courant / s;
}

// Per-thread row work: the top layer and wave speeds of each column, and the
// smallest candidate of each column so far.
struct CflRow {
  std::vector<int> top;
  std::vector<double> a1, a2, a3, best, topd;
};
thread_local CflRow cfl_row;

}  // namespace

// Its minima take no NaN in a vector's order: a row that meets one is swept
// again column by column, so the wider version gives the same dt.
FLUVIA_WIDE_LOOPS
void CFL_rows_team() {
  const auto lcb = LCB.view();
  const auto zs = zpc.view();
  const auto zbed = zb.view();
  const auto g11 = g11_c.view();
  const auto g22 = g22_c.view();
  const auto g33 = g33_c.view();
  const auto u = U_up.view();
  const auto v = V_vp.view();
  const auto w = W_wp.view();
  const std::ptrdiff_t sj = u.stride()[1], sk = u.stride()[2];
  const double courant = c_CFL;
  const double none = -std::numeric_limits<double>::infinity();
  const int ie = ni;

  CflRow& r = cfl_row;
  const std::size_t len = std::size_t(nx) + 3;
  if (r.top.size() < len) {
    r.top.assign(len, 0);
    r.a1.assign(len, 0.0);
    r.a2.assign(len, 0.0);
    r.a3.assign(len, 0.0);
    r.best.assign(len, 0.0);
    r.topd.assign(len, 0.0);
  }

  // Smallest candidate of each row on the threads, then over the rows in
  // row order (CFL_finish): the same value as one sweep, and where a NaN is
  // met the same NaN (the last one in sweep order wins).
  double* const rc = row_cand.data();
#pragma omp for schedule(static) nowait
  for (int j = 1; j <= nj; ++j) {
    int* __restrict tp = r.top.data();
    double* __restrict A1 = r.a1.data();
    double* __restrict A2 = r.a2.data();
    double* __restrict A3 = r.a3.data();
    double* __restrict best = r.best.data();
    double* __restrict TP = r.topd.data();
    // The columns: a column closed at the top counts when water passes
    // under the closure (its surface is the top of the passage): its open
    // cells, with the wave speed over the highest of them. Others count
    // with no layer.
    // The top layers first; where every column is open to the surface the
    // wave speeds are formed along the row from the top level's metric
    // (the same operations, vectorised).
    int kmax = 0;
    bool all_open = true;
    const std::int32_t* __restrict lt = &lcb(0, j, nl);
    for (int i = 1; i <= ie; ++i) {
      int top = nl;
      if (lt[i] != 0) {
        all_open = false;
        if (!passage_column(i, j)) {
          tp[i] = 0;
          TP[i] = 0.0;
          continue;
        }
        while (lcb(i, j, top) != 0) --top;
      }
      tp[i] = top;
      TP[i] = top;
      kmax = kmax > top ? kmax : top;
    }
    if (all_open) {
      const double* __restrict s0 = &zs(0, j);
      const double* __restrict b0 = &zbed(0, j);
      const double* __restrict m1 = &g11(0, j, nl);
      const double* __restrict m2 = &g22(0, j, nl);
      const double* __restrict m3 = &g33(0, j, nl);
#pragma omp simd
      for (int i = 1; i <= ie; ++i) {
        double h = s0[i] - b0[i];
        h = h < 0.0 ? 0.0 : h;
        const double c = std::sqrt(9.81 * h);
        A1[i] = c / std::sqrt(m1[i]);
        A2[i] = c / std::sqrt(m2[i]);
        A3[i] = c / std::sqrt(m3[i]);
      }
    } else {
      for (int i = 1; i <= ie; ++i) {
        const int top = tp[i];
        if (top == 0) continue;
        double h = zs(i, j) - zbed(i, j);
        if (h < 0.0) h = 0.0;
        const double c = std::sqrt(9.81 * h);
        A1[i] = c / std::sqrt(g11(i, j, top));
        A2[i] = c / std::sqrt(g22(i, j, top));
        A3[i] = c / std::sqrt(g33(i, j, top));
      }
    }
    // The cells, a layer at a time along the row: each column keeps its
    // smallest candidate over its layers. Without a NaN the smallest of a
    // set does not depend on the order it is taken in; a row with one is
    // swept again column by column, so that the NaN that reaches dt is the
    // one the column order gives.
    for (int i = 1; i <= ie; ++i) best[i] = 1e8;
    double nan_cells = 0.0;
    for (int k = 1; k <= kmax; ++k) {
      const double layer = k;
      const double* __restrict u0 = &u(0, j, k);
      const double* __restrict v0 = &v(0, j, k);
      const double* __restrict w0 = &w(0, j, k);
      if (all_open) {
        // Every column reaches the top layer: every cell is a candidate.
#pragma omp simd reduction(+ : nan_cells)
        for (int i = 1; i <= ie; ++i) {
          const double x = cell_cand(courant, u0, v0, w0, A1, A2, A3, i, sj, sk);
          const double b = best[i];
          nan_cells += x != x ? 1.0 : 0.0;
          best[i] = x < b ? x : b;
        }
        continue;
      }
#pragma omp simd reduction(+ : nan_cells)
      for (int i = 1; i <= ie; ++i) {
        const double x = cell_cand(courant, u0, v0, w0, A1, A2, A3, i, sj, sk);
        // Outside the column's layers the cell is no candidate: the bound
        // it is held against there (-inf) no candidate passes.
        const double b = best[i];
        const bool in = layer <= TP[i];
        const double inw = in ? 1.0 : 0.0;
        const double bound = in ? b : none;
        nan_cells += x != x ? inw : 0.0;
        best[i] = x < bound ? x : b;
      }
    }
    double cand = 1e8;
    if (nan_cells == 0.0) {
      for (int i = 1; i <= ie; ++i) cand = best[i] < cand ? best[i] : cand;
    } else {
      for (int i = 1; i <= ie; ++i) cand = column_cand(u, v, w, i, j, tp[i], A1[i], A2[i], A3[i], cand);
    }
    rc[j] = cand;
  }
}

void CFL_finish(std::int64_t kt) {
  const double* const rc = row_cand.data();
  double cand = 1e8;
  for (int j = 1; j <= nj; ++j) cand = min_nan(cand, rc[j]);
  dt = min_nan(etime / 1000.0, cand);
  if (kt % k_disp == 0) print_line("dt_new=", dt);
}

void CFL_dt(std::int64_t kt) {
  CFL_rows_prepare();
#pragma omp parallel if (grid_threads())
  {
    CFL_rows_team();
  }
  CFL_finish(kt);
}

}  // namespace fluvia
