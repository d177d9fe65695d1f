// Row kernels shared by the staggered transfers: the address of a row, the
// cell index pairs held inside the box, the plain mean of a row whose cells
// are all fluid, and the test for such a row. Used by the cell-centre
// transfers (transfers.cpp) and the transfers to the nodes
// (node_transfers.cpp) only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common/array.hpp"
#include "fields/conditions.hpp"

namespace fluvia::transfer_rows {

// Address of element (i=0, j, k) of a field, so that p[i] is element i.
template <class T>
inline T* row_ptr(const View<T, 3>& a, int j, int k) {
  return &a(a.lo(0), j, k) - a.lo(0);
}

// Cell index pairs (lo, hi) held inside the box, per direction.
inline int i_lo_of(int i) { return std::max(i - 1, -1); }
inline int i_hi_of(int i) { return std::min(i, int(nx)); }
inline int j_lo_of(int j) { return (j_REP == 0 && j == 1 && j_SBCr == 0) ? 1 : j - 1; }
inline int j_hi_of(int j) { return (j_REP == 0 && j == ny && j_SBCl == 0) ? int(nj) : j; }
inline int k_lo_of(int k) { return std::max(k - 1, 1); }
inline int k_hi_of(int k) { return std::min(k, int(nl)); }

// The plain mean of the NL lines p0 .. p3 (two cells each along i when GI,
// ia and ib) at one position, summed in the order of the weighted sum (lines
// l in turn, ia before ib). The count of cells is a power of two, so the
// product with its reciprocal is exactly the quotient.
template <bool GI, int NL>
[[gnu::always_inline]] inline double plain_sum(const double* __restrict p0, const double* __restrict p1,
                                               const double* __restrict p2, const double* __restrict p3,
                                               std::ptrdiff_t ia, std::ptrdiff_t ib) {
  constexpr double inv = 1.0 / double(NL * (GI ? 2 : 1));
  double s = 0.0;
  s += p0[ia];
  if constexpr (GI) s += p0[ib];
  if constexpr (NL > 1) {
    s += p1[ia];
    if constexpr (GI) s += p1[ib];
  }
  if constexpr (NL > 2) {
    s += p2[ia];
    if constexpr (GI) s += p2[ib];
    s += p3[ia];
    if constexpr (GI) s += p3[ib];
  }
  return s * inv;
}

// A row whose cells are all fluid: the plain mean (plain_sum) of every
// position i0 .. i1. The end positions, whose cell indices are held inside
// the box, are apart from the straight run; the run has no dependence
// between its i and is vectorised. Always inlined, so that it takes the
// instruction set of the row kernel it sits in.
template <bool GI, int NL>
[[gnu::always_inline]] inline void uniform_row(const double* const* p, double* __restrict d, int i0, int i1) {
  const double* __restrict p0 = p[0];
  const double* __restrict p1 = p[NL > 1 ? 1 : 0];
  const double* __restrict p2 = p[NL > 2 ? 2 : 0];
  const double* __restrict p3 = p[NL > 3 ? 3 : 0];
  auto sum = [&](int ia, int ib) { return plain_sum<GI, NL>(p0, p1, p2, p3, ia, ib); };
  static_assert(NL == 1 || NL == 2 || NL == 4, "one, two or four lines");
  if constexpr (GI) {
    int a = i0, b = i1;
    if (a == -1) {
      d[-1] = sum(-1, -1);
      a = 0;
    }
    if (b == nx + 1) {
      d[nx + 1] = sum(nx, nx);
      b = nx;
    }
#pragma omp simd
    for (int i = a; i <= b; ++i) d[i] = sum(i - 1, i);
  } else {
#pragma omp simd
    for (int i = i0; i <= i1; ++i) d[i] = sum(i, i);
  }
}

// True when every weight of the row is 1 and no position of it is closed:
// the test of the weighted path below, without its stores. f: the fluid
// weights of the NL lines; c: the closed flags of the same lines, or for a
// node (NODE) the four lines (j-1|j, k-1|k) of the eight cells around it.
//
// Most rows are fluid throughout: their weights are all 1 and every flag
// they read is 0, so that no product of flags is 1. Both are tested first
// over the cells the row reads (a weight's line from the lowest to the
// highest cell index of the row, a flag's line likewise), in plain scans
// without the index bounds. A weight not 1 settles the row at once; a row
// whose weights are all 1 but which reads a flag not 0 takes the test
// position by position (the same answer either way).
template <bool GI, int NL, bool NODE>
bool row_uniform(const double* const* f, const std::int32_t* const* c, int i0, int i1) {
  if (i0 > i1) return true;
  {
    const int q0 = GI ? i_lo_of(i0) : i0, q1 = GI ? i_hi_of(i1) : i1;
    // Weights not 1 counted as reals (a whole count, exact in any order):
    // a comparison of reals gives no integer lanes on SSE2.
    double off = 0.0;
    for (int l = 0; l < NL; ++l) {
      const double* __restrict fl = f[l];
#pragma omp simd reduction(+ : off)
      for (int q = q0; q <= q1; ++q) off += fl[q] != 1.0 ? 1.0 : 0.0;
    }
    if (off != 0.0) return false;
    // The flags the products read: the weights' cells, or the cells
    // i - 1 and i of the four lines around a node.
    const int c0 = NODE ? i0 - 1 : q0, c1 = NODE ? i1 : q1;
    std::int32_t any = 0;
    for (int l = 0; l < (NODE ? 4 : NL); ++l) {
      const std::int32_t* __restrict cl = c[l];
#pragma omp simd reduction(| : any)
      for (int q = c0; q <= c1; ++q) any |= cl[q];
    }
    if (any == 0) return true;
  }
  int bad = 0;
#pragma omp simd reduction(| : bad)
  for (int i = i0; i <= i1; ++i) {
    const int ia = GI ? i_lo_of(i) : i;
    const int ib = GI ? i_hi_of(i) : i;
    int prod = 1;
    for (int l = 0; l < NL; ++l) {
      bad |= int(f[l][ia] != 1.0);
      if constexpr (GI) bad |= int(f[l][ib] != 1.0);
      if constexpr (!NODE) {
        prod *= c[l][ia];
        if constexpr (GI) prod *= c[l][ib];
      }
    }
    if constexpr (NODE) prod = c[0][i - 1] * c[0][i] * c[1][i - 1] * c[1][i] * c[2][i - 1] * c[2][i] * c[3][i - 1] * c[3][i];
    bad |= int(prod == 1);
  }
  return bad == 0;
}

}  // namespace fluvia::transfer_rows
