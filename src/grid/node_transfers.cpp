// Staggered transfers to the nodes: faces and edges to node values, and the
// node test over the eight cells around a node (see transfers.hpp).
#include <algorithm>
#include <bit>
#include <cstdint>

#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/threads.hpp"
#include "grid/transfer_rows.hpp"
#include "grid/transfers.hpp"

namespace fluvia {

using namespace transfer_rows;

void SOLID(std::int32_t mode, std::int32_t i, std::int32_t j, std::int32_t k, std::int32_t& result) {
  const auto L = LCB.view();
  if (mode == 1) {
    result = L(i - 1, j - 1, k - 1) * L(i, j - 1, k - 1) * L(i - 1, j, k - 1) * L(i, j, k - 1) *
             L(i - 1, j - 1, k) * L(i, j - 1, k) * L(i - 1, j, k) * L(i, j, k);
  } else if (mode == 2) {
    result = L(i - 1, j - 1, k - 1) + L(i, j - 1, k - 1) + L(i - 1, j, k - 1) + L(i, j, k - 1) +
             L(i - 1, j - 1, k) + L(i, j - 1, k) + L(i - 1, j, k) + L(i, j, k);
  } else {
    print_line("!!!!!!!! SOLID FAILURE!!!!!!!!!");
    print_line("!!!!!!!! SOLID FAILURE!!!!!!!!!");
  }
}

// ---------------------------------------------------------------------------
// Face to node, plain means over the interior faces.
// ---------------------------------------------------------------------------
namespace {
inline int in_i_lo(int i) { return std::max(i - 1, 1); }
inline int in_i_hi(int i) { return std::min(i, int(ni)); }
inline int in_j_lo(int j) { return std::max(j - 1, 1); }
inline int in_j_hi(int j) { return std::min(j, int(nj)); }
}  // namespace

void upp_to_grd(View<const double, 3> f, View<double, 3> g) {
#pragma omp parallel for collapse(2) schedule(static) if (grid_threads())
  for (int k = 1; k <= nz; ++k) {
    for (int j = 1; j <= ny; ++j) {
      const int ka = k_lo_of(k), kb = k_hi_of(k);
      const int ja = in_j_lo(j), jb = in_j_hi(j);
      for (int i = 1; i <= nx; ++i)
        g(i, j, k) = 0.25 * (f(i, ja, ka) + f(i, jb, ka) + f(i, ja, kb) + f(i, jb, kb));
    }
  }
}

void vpp_to_grd(View<const double, 3> f, View<double, 3> g) {
#pragma omp parallel for collapse(2) schedule(static) if (grid_threads())
  for (int k = 1; k <= nz; ++k) {
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) {
        const int ka = k_lo_of(k), kb = k_hi_of(k);
        const int ia = in_i_lo(i), ib = in_i_hi(i);
        g(i, j, k) = 0.25 * (f(ia, j, ka) + f(ib, j, ka) + f(ia, j, kb) + f(ib, j, kb));
      }
  }
}

void wpp_to_grd(View<const double, 3> f, View<double, 3> g) {
#pragma omp parallel for collapse(2) schedule(static) if (grid_threads())
  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= ny; ++j) {
      const int ja = in_j_lo(j), jb = in_j_hi(j);
      for (int i = 1; i <= nx; ++i) {
        const int ia = in_i_lo(i), ib = in_i_hi(i);
        g(i, j, k) = 0.25 * (f(ia, ja, k) + f(ib, ja, k) + f(ia, jb, k) + f(ib, jb, k));
      }
    }
}

// ---------------------------------------------------------------------------
// W-face to node with the fluid cells beside each face as weights.
// ---------------------------------------------------------------------------
namespace {

// The fluid test of a row reads four lines of cells (j-1|j, k-1|k), and the
// next row of a level shares two of them. The two lines (jc, ka), (jc, kb)
// of a row of cells jc are scanned together, once, over the cells the row
// reads (the scans of the row test): 0 when every weight is 1 and every
// flag 0, 1 when every weight is 1 but a flag is set, 2 when a weight is
// not 1. memo keeps the state of the lines (jc, ka|kb) of the last row a
// thread formed.
struct LineMemo {
  int jc = -1000000, k = -1000000;
  unsigned char state = 0;
};

// x where keep is set, +0 where it is not: a select on the bits, which
// the compiler cannot turn back into a branch around x.
[[gnu::always_inline]] inline double kept(double x, bool keep) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) & (std::uint64_t(0) - std::uint64_t(keep)));
}

[[gnu::always_inline]] inline unsigned char pair_state(const double* __restrict fa, const double* __restrict fb,
                                                       const std::int32_t* __restrict ca,
                                                       const std::int32_t* __restrict cb, int q0, int q1) {
  // Weights not 1 counted as reals (a whole count, exact in any order).
  double off = 0.0;
  std::int32_t any = 0;
#pragma omp simd reduction(+ : off) reduction(| : any)
  for (int q = q0; q <= q1; ++q) {
    off += (fa[q] != 1.0 ? 1.0 : 0.0) + (fb[q] != 1.0 ? 1.0 : 0.0);
    any |= ca[q] | cb[q];
  }
  return off != 0.0 ? 2 : any != 0 ? 1 : 0;
}

// The row (j, k) of the node values; the row k = 1 also gives the ghost
// level 0, the row k = nz the ghost level nl + 2. A row kernel, compiled
// for both instruction sets with the row test inlined.
FLUVIA_WIDE_LOOPS __attribute__((flatten))
void wpp_to_grd_wt_row(View<const double, 3> w, View<double, 3> g, int j, int k, LineMemo& memo) {
  const auto F = FLCB.view();
  const auto L = LCB.view();
  const int i0 = 2 * i_REP - 1, i1 = nx + 1 - 2 * i_REP;
  const int jc[2] = {j_lo_of(j), j_hi_of(j)};
  const int ka = k_lo_of(k), kb = k_hi_of(k);
  // A row whose eight cells around every node are fluid: each column
  // weighs 2, the sum of the weights is 8 (its reciprocal exact).
  const double* f[4] = {row_ptr(F, jc[0], ka), row_ptr(F, jc[0], kb), row_ptr(F, jc[1], ka),
                        row_ptr(F, jc[1], kb)};
  const std::int32_t* c[4] = {row_ptr(L, jc[0], ka), row_ptr(L, jc[0], kb), row_ptr(L, jc[1], ka),
                              row_ptr(L, jc[1], kb)};
  // The test of row_uniform over the four lines: a weight not 1 fails the
  // row, weights 1 and flags 0 pass it, and otherwise the row is tested
  // node by node.
  bool uniform = i0 > i1;
  if (!uniform) {
    const int q0 = i_lo_of(i0), q1 = i_hi_of(i1);
    const unsigned char s0 = (memo.k == k && memo.jc == jc[0]) ? memo.state
                                                               : pair_state(f[0], f[1], c[0], c[1], q0, q1);
    const unsigned char s1 = pair_state(f[2], f[3], c[2], c[3], q0, q1);
    memo.jc = jc[1];
    memo.k = k;
    memo.state = s1;
    const unsigned char worst = std::max(s0, s1);
    uniform = worst == 0 || (worst == 1 && row_uniform<true, 4, false>(f, c, i0, i1));
  }
  const double* __restrict wa = row_ptr(w, jc[0], k);
  const double* __restrict wb = row_ptr(w, jc[1], k);
  double* __restrict d = row_ptr(g, j, k);
  // The end nodes i = -1 and nx + 1 take their columns held inside the box
  // (ia = ib); the run between them has ia = i - 1, ib = i and no
  // dependence between its i, and is vectorised.
  auto sweep = [&](auto node) {
    int a = i0, b = i1;
    if (a == -1) {
      d[-1] = node(-1, -1);
      a = 0;
    }
    if (b == nx + 1) {
      d[nx + 1] = node(nx, nx);
      b = nx;
    }
#pragma omp simd
    for (int i = a; i <= b; ++i) d[i] = node(i - 1, i);
  };
  if (uniform) {
    sweep([&](int ia, int ib) {
      double s = 0.0;
      s += 2.0 * wa[ia];
      s += 2.0 * wa[ib];
      s += 2.0 * wb[ia];
      s += 2.0 * wb[ib];
      return s * 0.125;
    });
  } else {
    // Each column (ia|ib, ja|jb) weighs its fluid cells in the layers
    // below and above the node; a column without fluid adds nothing (not
    // even a non-finite face value). The product of the flags is 1 when
    // every cell is closed. Columns in the order (ia, ja), (ib, ja),
    // (ia, jb), (ib, jb).
    const std::int32_t* __restrict l0 = c[0];
    const std::int32_t* __restrict l1 = c[1];
    const std::int32_t* __restrict l2 = c[2];
    const std::int32_t* __restrict l3 = c[3];
    const double* __restrict f0 = f[0];
    const double* __restrict f1 = f[1];
    const double* __restrict f2 = f[2];
    const double* __restrict f3 = f[3];
    sweep([&](int ia, int ib) {
      int prod = 1;
      double s = 0.0, ws = 0.0;
      auto column = [&](const std::int32_t* __restrict la, const std::int32_t* __restrict lb,
                        const double* __restrict fa, const double* __restrict fb, const double* __restrict wr,
                        int q) {
        prod *= la[q] * lb[q];
        const double wt = fa[q] + fb[q];
        // Formed everywhere and selected on the bits (+0 where the column
        // has no fluid), so that the run has no branch.
        s += kept(wt * wr[q], wt != 0.0);
        ws += wt;
      };
      column(l0, l1, f0, f1, wa, ia);
      column(l0, l1, f0, f1, wa, ib);
      column(l2, l3, f2, f3, wb, ia);
      column(l2, l3, f2, f3, wb, ib);
      return kept(s / ws, (prod != 1) & (ws != 0.0));
    });
  }
  if (k == 1)
    for (int i = i0; i <= i1; ++i) g(i, j, 0) = g(i, j, 1);
  if (k == nz)
    for (int i = i0; i <= i1; ++i) g(i, j, nl + 2) = g(i, j, nz);
}

// Rows (k, j) shared among the team (s team) or on the calling thread (s
// serial); then the ghost nodes. Where the fill only mirrors rows about
// the side walls, each row's mirror images (and those of the ghost levels
// it gives) are written as soon as the row is formed: every level of the
// box is formed row by row, so that nothing is left for a fill after all
// rows, and the team's rows need no barrier of their own before the one
// that ends the routine.
void wpp_to_grd_wt_rows(View<const double, 3> w, View<double, 3> g, const char* csig, Share s) {
  GhostRows gr;
  const bool by_rows = cBCn_rows_of(GhostFill{g, "n", "grd", csig}, gr);
  LineMemo memo;
  auto row = [&](int j, int k) {
    wpp_to_grd_wt_row(w, g, j, k, memo);
    if (!by_rows) return;
    cBCn_rows_from(g, gr, j, k);
    if (k == 1) cBCn_rows_from(g, gr, j, 0);
    if (k == nz) cBCn_rows_from(g, gr, j, nl + 2);
  };
  if (s == Share::team) {
    if (by_rows) {
#pragma omp for collapse(2) schedule(static) nowait
      for (int k = 1; k <= nz; ++k)
        for (int j = 1; j <= ny - j_REP; ++j) row(j, k);
#pragma omp barrier
    } else {
#pragma omp for collapse(2) schedule(static)
      for (int k = 1; k <= nz; ++k)
        for (int j = 1; j <= ny - j_REP; ++j) row(j, k);
      cBCn_set_team({{g, "n", "grd", csig}});
    }
  } else {
    for (int k = 1; k <= nz; ++k)
      for (int j = 1; j <= ny - j_REP; ++j) row(j, k);
    if (!by_rows) cBCn(g, "n", "grd", csig);
  }
}

}  // namespace

void wpp_to_grd_wt(View<const double, 3> w, View<double, 3> g, const char* csig) {
  in_team(plain_share(grid_threads()), [&](Share s) { wpp_to_grd_wt_rows(w, g, csig, s); });
}

void wpp_to_grd_wt_team(View<const double, 3> w, View<double, 3> g, const char* csig) {
  wpp_to_grd_wt_rows(w, g, csig, Share::team);
}

// ---------------------------------------------------------------------------
// Edge to node: mean of the open edges among the two meeting at the node.
// ---------------------------------------------------------------------------
namespace {
enum class EdgeFamily { uv, vw, wu };

void edge_to_grd(EdgeFamily fam, View<const double, 3> e, View<double, 3> g, const char* csig) {
  const auto L = LCB.view();
  const int i0 = 2 * i_REP - 1, i1 = nx + 1 - 2 * i_REP;
#pragma omp parallel for schedule(static) if (grid_threads())
  for (int j = 1; j <= ny - j_REP; ++j) {
    for (int k = 1; k <= nz; ++k)
      for (int i = i0; i <= i1; ++i) {
        std::int32_t all = 0;
        SOLID(1, i, j, k, all);
        if (all == 1) {
          g(i, j, k) = 0.0;
          continue;
        }
        int cA = 0, cB = 0;
        double eA = 0.0, eB = 0.0;
        switch (fam) {
          case EdgeFamily::uv:
            cA = L(i - 1, j - 1, k) * L(i, j - 1, k) * L(i - 1, j, k) * L(i, j, k);
            cB = L(i - 1, j - 1, k - 1) * L(i, j - 1, k - 1) * L(i - 1, j, k - 1) * L(i, j, k - 1);
            eA = e(i, j, k);
            eB = e(i, j, k - 1);
            break;
          case EdgeFamily::vw:
            cA = L(i, j - 1, k - 1) * L(i, j, k - 1) * L(i, j - 1, k) * L(i, j, k);
            cB = L(i - 1, j - 1, k - 1) * L(i - 1, j, k - 1) * L(i - 1, j - 1, k) * L(i - 1, j, k);
            eA = e(i_hi_of(i), j, k);
            eB = e(i_lo_of(i), j, k);
            break;
          case EdgeFamily::wu:
            cA = L(i - 1, j, k - 1) * L(i, j, k - 1) * L(i - 1, j, k) * L(i, j, k);
            cB = L(i - 1, j - 1, k - 1) * L(i, j - 1, k - 1) * L(i - 1, j - 1, k) * L(i, j - 1, k);
            eA = e(i, j, k);
            eB = e(i, j - 1, k);
            break;
        }
        const int den = 2 - cA - cB;
        const double s = (cA == 0 ? eA : 0.0) + (cB == 0 ? eB : 0.0);
        g(i, j, k) = den > 0 ? s / double(den) : 0.0;
      }
    for (int i = i0; i <= i1; ++i) {
      g(i, j, 0) = g(i, j, 1);
      g(i, j, nl + 2) = g(i, j, nz);
    }
  }
  cBCn(g, "n", "grd", csig);
}
}  // namespace

void uvp_to_grd(View<const double, 3> e, View<double, 3> g, const char* csig) { edge_to_grd(EdgeFamily::uv, e, g, csig); }
void vwp_to_grd(View<const double, 3> e, View<double, 3> g, const char* csig) { edge_to_grd(EdgeFamily::vw, e, g, csig); }
void wup_to_grd(View<const double, 3> e, View<double, 3> g, const char* csig) { edge_to_grd(EdgeFamily::wu, e, g, csig); }

}  // namespace fluvia
