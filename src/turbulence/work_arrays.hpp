// Work arrays of the turbulence steps.
//
// The factor of the non-linear terms (fNL_c), the new weighted k and epsilon
// of the transport step (qk_new, qe_new) and the centre diffusive fluxes
// (dfk_*, dfe_*) live on the standard box (-1:nx+1, -1:ny+1, 0:nl+2) for the
// duration of one call of their step. They hold no storage of their own:
// they are slots of the step work space (fields/step_work.hpp), so that the
// steps, which run every time step, never allocate.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <omp.h>

#include "common/array.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/step_work.hpp"
#include "fields/threads.hpp"

namespace fluvia {

// New weighted k and epsilon of the k-epsilon step before they are committed
// (TKEPHY).
inline Array3<double>& qk_new = *kStepWork[0];
inline Array3<double>& qe_new = *kStepWork[1];

// Centre diffusive fluxes of k and epsilon along i, j and k (TKEPHY).
inline Array3<double>& dfk_gu = *kStepWork[2];
inline Array3<double>& dfk_yi = *kStepWork[3];
inline Array3<double>& dfk_tu = *kStepWork[4];
inline Array3<double>& dfe_gu = *kStepWork[5];
inline Array3<double>& dfe_yi = *kStepWork[6];
inline Array3<double>& dfe_tu = *kStepWork[7];

// Factor F = 1/(1 + h1 S~^2 + h2 Om~^2) of the non-linear stresses at cell
// centres, written by REYNOL4 and read by its edge stresses (REYNOL4 runs
// before TKEPHY and is done with it by then).
inline Array3<double>& fNL_c = *kStepWork[8];

// The rows (j, k) of a loop of the team, j0..j1 on the planes k0..k1,
// numbered plane by plane as a loop collapsed over k then j, shared out by
// their cost: each thread takes one contiguous block whose summed weight is
// as near as a row allows to its share of the whole (cost_block_of_sums, from
// the running sums of the weights formed once per change of the flags). The rows of a loop cost
// very different amounts where some kinds of position are closed throughout
// a row (the bed, the level above the surface, the rows beyond the banks),
// and an even count of rows per thread then leaves the threads with those
// rows idle at the barrier after the loop. Which thread forms a row never
// changes its value. A loop whose bounds differ from those the weights were
// formed for (or a team of one) takes the even split of a static schedule.
class CostRows {
 public:
  // Weights w(j, k) >= 1 of the rows of the loop k0..k1, j0..j1.
  template <class W>
  void form(int k0, int k1, int j0, int j1, W&& w) {
    k0_ = k0, k1_ = k1, j0_ = j0, j1_ = j1;
    const int n = rows();
    acc_.resize(std::size_t(n) + 1);
    std::int64_t s = 0;
    int r = 0;
    acc_[0] = 0;
    for (int k = k0; k <= k1; ++k)
      for (int j = j0; j <= j1; ++j) acc_[std::size_t(++r)] = s += w(j, k);
  }
  // f(j, k) for every row of the calling thread's block, in order. Inlined,
  // so that f takes the vector width of the caller.
  template <class F>
  [[gnu::always_inline]] void each(int k0, int k1, int j0, int j1, F&& f) const {
    if (k1 < k0 || j1 < j0) return;
    const ShareClock clock;
    const int n = (k1 - k0 + 1) * (j1 - j0 + 1);
    const int th = omp_get_thread_num(), nth = omp_get_num_threads();
    int first = 0, end = n;
    if (nth > 1) {
      if (k0 == k0_ && k1 == k1_ && j0 == j0_ && j1 == j1_ && acc_.size() == std::size_t(n) + 1)
        cost_block_of_sums(acc_.data(), n, th, nth, first, end);
      else
        static_block(n, th, nth, first, end);
    }
    const int width = j1 - j0 + 1;
    int k = k0 + first / width, j = j0 + first % width;
    for (int r = first; r < end; ++r) {
      f(j, k);
      if (++j > j1) j = j0, ++k;
    }
  }

 private:
  int rows() const { return (k1_ < k0_ || j1_ < j0_) ? 0 : (k1_ - k0_ + 1) * (j1_ - j0_ + 1); }
  std::vector<std::int64_t> acc_;  // acc_[r]: the weight of the rows before r
  int k0_ = 0, k1_ = -1, j0_ = 0, j1_ = -1;
};

// Rows of the flags (j = 0..nj+1, k = 0..nl+1) that hold a cell other than
// open (flag not 0) among i = 0..ni+1, scanned by the team at the start of
// a step's region and settled on one thread after the metric's barriers
// (closed_rows_scan_team, closed_rows_settle; formed whole by one thread
// where the grid's sizes or loop bounds changed): the row tests of its
// loops, which look at parts of these rows, skip every row whose
// neighbourhood has no closed cell at all.
// With them, the rows that hold an open cell, and from both the costs of
// the rows of the team loops that share their rows by cost. Sized at the
// first call (the grid keeps its size).
struct ClosedRows {
  std::vector<std::int32_t> shut_;
  std::vector<std::int32_t> open_;
  std::size_t pitch = 0;
  // The rows of the velocity gradients, of the strain and rotation, of
  // the centre fluxes of k and epsilon, and of the linear closure's uv, vw
  // and wu edges (all weights formed when the flags change).
  CostRows gradients, strain, fluxes;
  CostRows uv_edges, vw_edges, wu_edges;
  std::array<int, 3> bounds_{};  // the loop bounds the costs were formed for
  // Whether row (j, k) holds a cell that is not open.
  bool shut(int j, int k) const { return shut_[std::size_t(k) * pitch + std::size_t(j)] != 0; }
  // Whether row (j, k) holds an open cell.
  bool open(int j, int k) const { return open_[std::size_t(k) * pitch + std::size_t(j)] != 0; }
  // Whether row (j, k) or one of its four neighbour rows (in j and in k)
  // holds one: false where no cell of the row has a closed face neighbour
  // and no cell just before or after it is closed.
  bool shut_near(int j, int k) const {
    return shut(j, k) || shut(j - 1, k) || shut(j + 1, k) || shut(j, k - 1) || shut(j, k + 1);
  }
};
inline ClosedRows closed_rows;

// What the bounds of the loops sharing their rows by cost follow from.
inline std::array<int, 3> row_bounds() { return {nl, nj, ny - j_REP}; }

// Forms closed_rows from the flags LCB of the step, on the calling thread.
void form_closed_rows();
// The same in three parts, so that a team shares the scan of the flags:
//   closed_rows_prepare    on one thread before the team (no region running):
//                          where the grid's size or the loop bounds changed
//                          (the first step), forms everything at once; else
//                          readies the scan;
//   closed_rows_scan_team  every thread of the team: its block of the rows of
//                          flags (a static split), without a barrier; from
//                          serial code, all rows on the calling thread;
//   closed_rows_settle     one thread, after a barrier that ends every
//                          thread's scan: the costs of the rows formed again
//                          where a row changed.
// The closed rows are complete for their readers after the barrier that
// follows the settling. The flags must stay as they are from the scan to the
// settling. Nothing is allocated after the preparation.
void closed_rows_prepare();
void closed_rows_scan_team();
void closed_rows_settle();
// The weights of the rows of the velocity gradients and of the strain and
// rotation, from the open rows of closed_rows.
void form_gradient_costs(ClosedRows& c);
// The weights of the rows of the linear closure's edge stresses, from the
// closed and open rows of closed_rows.
void form_edge_costs(ClosedRows& c);

namespace detail {

// Zeroes the m values from p in a loop of vector stores. The zero passes
// through memory the compiler cannot see into, so that it keeps the loop
// rather than calling the library, whose large clears take a string
// instruction (no faster than the stores, and counted per byte by the
// instruction profiler).
[[gnu::always_inline]] inline void zero_run(double* p, std::ptrdiff_t m) {
  double z = 0.0;
  __asm__("" : "+m"(z));
#pragma GCC unroll 4
  for (std::ptrdiff_t q = 0; q < m; ++q) p[q] = z;
}

// Zeroes the m values from p. The few ghost columns at the ends of a row
// take plain stores: a library call would cost more than the stores.
[[gnu::always_inline]] inline void zero_few(double* p, int m) {
  if (m > 4) {
    zero_run(p, m);
    return;
  }
  if (m > 0) p[0] = 0.0;
  if (m > 1) p[1] = 0.0;
  if (m > 2) p[2] = 0.0;
  if (m > 3) p[3] = 0.0;
}

// Sets the m values from p to v: plain stores for the two or three ghost
// columns at the end of a row, a loop beyond.
[[gnu::always_inline]] inline void fill_few(double* p, int m, double v) {
  if (m > 4) {
    for (int q = 0; q < m; ++q) p[q] = v;
    return;
  }
  if (m > 0) p[0] = v;
  if (m > 1) p[1] = v;
  if (m > 2) p[2] = v;
  if (m > 3) p[3] = v;
}

// Zeroes the whole rows j0..j1 (none if j1 < j0) of level k of v: in one
// run where the rows follow each other without a gap.
[[gnu::always_inline]] inline void zero_rows(const View<double, 3>& v, int k, int j0, int j1) {
  if (j1 < j0) return;
  const std::ptrdiff_t n = std::ptrdiff_t(v.hi(0)) - v.lo(0) + 1;
  if (v.stride()[1] == n) {
    zero_run(&v(v.lo(0), j0, k), n * (j1 - j0 + 1));
    return;
  }
  for (int j = j0; j <= j1; ++j) zero_run(&v(v.lo(0), j, k), n);
}

}  // namespace detail

// Whether the ghost fill of a cell-centred field on the whole row range
// (zero-gradient ends in i at both open ends, side walls mirroring on both
// banks with an even parity, at least four rows across) can go row by row:
// each ghost of an interior row is then a copy of that row's first or last
// cell, and each ghost row beyond a bank the image of one interior row with
// its ends. The thread that writes a row may then fill the ghosts the row
// decides (row_ghosts) without waiting for the other rows.
inline bool rows_fill_ghosts(const View<double, 3>& a) {
  return i_REP == 0 && j_REP == 0 && j_SBC == 1 && j_SBCr == 1 && j_SBCl == 1 && ny >= 4 && a.lo(1) == -1 &&
         a.hi(1) == ny + 1 && a.lo(0) <= 1 && a.hi(0) >= ni;
}

// The ghosts that interior row (j, k) of a alone decides, as the level fill
// of an even field forms them: its ends in i, then with Mirror the ghost
// rows whose bank image it is (0 and -1 from rows 1 and 2, ny and ny+1 from
// rows ny-1 and ny-2), whole rows with their ends, each value plus 0 (a -0
// mirrors as +0).
template <bool Mirror = true>
[[gnu::always_inline]] inline void row_ghosts(const View<double, 3>& a, int j, int k) {
  const int lb1 = a.lo(0), ub1 = a.hi(0);
  double* const row = &a(lb1, j, k);
  const double first = row[1 - lb1], last = row[ni - lb1];
  detail::fill_few(row, 1 - lb1, first);
  detail::fill_few(row + (ni + 1 - lb1), ub1 - ni, last);
  if constexpr (Mirror) {
    // At most two ghost rows take the image of one row (both when there
    // are four rows across); the copies read the row and write another
    // one, so that they go in vector stores (inlined, at the width of the
    // caller).
    const int m = ny;
    int to[2], n = 0;
    if (j == 1) to[n++] = 0;
    if (j == 2) to[n++] = -1;
    if (j == m - 1) to[n++] = m;
    if (j == m - 2) to[n++] = m + 1;
    for (int t = 0; t < n; ++t) {
      double* const out = &a(lb1, to[t], k);
#pragma omp simd
      for (int q = 0; q <= ub1 - lb1; ++q) out[q] = row[q] + 0.0;
    }
  }
}

// Clears whole fields from inside a parallel region: the threads share out
// their levels. With Wait the loop ends with the team's barrier, so the
// loops after it may write anywhere in the fields; without it the caller's
// next barrier completes the clearing, and nothing before it may touch the
// fields. Called outside a region, the calling thread clears them all.
template <bool Wait = true, std::size_t N>
inline void clear_team(const View<double, 3> (&a)[N]) {
  int k0 = a[0].lo(2), k1 = a[0].hi(2);
  for (const View<double, 3>& v : a) k0 = std::min(k0, v.lo(2)), k1 = std::max(k1, v.hi(2));
  auto level = [&a](std::size_t m, int k) {
    const View<double, 3>& v = a[m];
    if (k < v.lo(2) || k > v.hi(2)) return;
    for (int j = v.lo(1); j <= v.hi(1); ++j) {
      double* const row = &v(v.lo(0), j, k);
      std::fill(row, row + v.box().extent(0), 0.0);
    }
  };
  if constexpr (Wait) {
#pragma omp for collapse(2) schedule(static)
    for (std::size_t m = 0; m < N; ++m)
      for (int k = k0; k <= k1; ++k) level(m, k);
  } else {
#pragma omp for collapse(2) schedule(static) nowait
    for (std::size_t m = 0; m < N; ++m)
      for (int k = k0; k <= k1; ++k) level(m, k);
  }
}

// A field and the box (i0..i1, j0..j1, k0..k1) of it that a loop of the
// team writes whole.
struct OuterClear {
  View<double, 3> a;
  int i0, i1, j0, j1, k0, k1;
};

// Clears every element of the fields outside their boxes, from inside a
// parallel region: the threads share out (field, level). Together with a
// loop that writes every element of the box, the field ends as if it had
// been cleared whole first, with a quarter of the stores. Without a barrier
// at the end: the loop may run at the same time, as the two write apart.
// Called outside a region, the calling thread clears them all.
// Inlined, so that the stores take the vector width of the caller.
template <std::size_t N>
[[gnu::always_inline]] inline void clear_outside_team(const OuterClear (&c)[N]) {
  int k0 = c[0].a.lo(2), k1 = c[0].a.hi(2);
  for (const OuterClear& f : c) k0 = std::min(k0, f.a.lo(2)), k1 = std::max(k1, f.a.hi(2));
#pragma omp for collapse(2) schedule(static) nowait
  for (std::size_t m = 0; m < N; ++m)
    for (int k = k0; k <= k1; ++k) {
      const OuterClear& f = c[m];
      const View<double, 3>& v = f.a;
      if (k < v.lo(2) || k > v.hi(2)) continue;
      const int lo = v.lo(0), hi = v.hi(0), jlo = v.lo(1), jhi = v.hi(1);
      const int ja = std::max(f.j0, jlo), jb = std::min(f.j1, jhi);
      if (k < f.k0 || k > f.k1 || ja > jb) {
        detail::zero_rows(v, k, jlo, jhi);
        continue;
      }
      detail::zero_rows(v, k, jlo, ja - 1);
      detail::zero_rows(v, k, jb + 1, jhi);
      const int n = hi - lo + 1;
      const int head = std::max(f.i0, lo) - lo;
      const int tail = f.i1 < hi ? std::max(f.i1 + 1, lo) - lo : n;
      for (int j = ja; j <= jb; ++j) {
        double* const row = &v(lo, j, k);
        detail::zero_few(row, head);
        detail::zero_few(row + tail, n - tail);
      }
    }
}

// Allocates a on the standard box unless it already has it (zero-filled when
// allocated).
inline void ensure_standard(Array3<double>& a, const char* name) {
  const Box<3> b = standard_box();
  if (!a.allocated() || !(a.box() == b)) a.allocate(name, b);
}

}  // namespace fluvia
