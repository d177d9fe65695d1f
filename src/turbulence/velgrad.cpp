#include "turbulence/velgrad.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include <omp.h>

#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "common/flat_view.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/step_work.hpp"
#include "fields/threads.hpp"
#include "turbulence/work_arrays.hpp"

namespace fluvia {

namespace {

// Failure reports: print, close the project file, stop.
[[noreturn, gnu::cold, gnu::noinline]] void stop_plain(const char* name, int i, int j, int k, double v) {
  print_line(name, i, j, k, v);
  stop_with_status(1);
}

[[noreturn, gnu::cold, gnu::noinline]] void stop_dkudgu(int i, int j, int k, double v) {
  const ReportLock lock;
  const auto U = U_up.view();
  const auto V = V_vp.view();
  const auto W = W_wp.view();
  print_line("dkudgu nan", i, j, k, v);
  print_line(U(i, j, k), U(i + 1, j, k), V(i, j, k), V(i, j + 1, k), W(i, j, k), W(i, j, k + 1),
             gam111_c(i, j, k), gam112_c(i, j, k), gam113_c(i, j, k));
  print_line("w qw", W(i, j, k + 1), Wflx_wp(i, j, k + 1));
  stop_with_status(1);
}

[[noreturn, gnu::cold, gnu::noinline]] void stop_dkwdgu(int i, int j, int k, double v, double v8, double g311,
                                                         double g312, double g313) {
  const ReportLock lock;
  const auto U = U_up.view();
  const auto W = W_wp.view();
  print_line("dkwdgu nan", i, j, k, v);
  print_line(W(i, j, k), W(i - 1, j, k), U(i, j, k), U(i, j, k - 1), v8, g311, g312, g313);
  stop_with_status(1);
}

[[noreturn, gnu::cold, gnu::noinline]] void stop_ehantg(int i, int j, int k, double v, double m_wdyi,
                                                         double m_wdtu, double m_udgu, double m_udyi) {
  print_line("ehantg nan", i, j, k, v, dkwdgu(i, j, k), m_wdyi, m_wdtu, m_udgu, m_udyi, dkudtu(i, j, k));
  stop_with_status(1);
}

// Finite and at most 1e99 in magnitude (a NaN fails).
inline bool bounded(double v) { return std::fabs(v) <= 1e99; }

// The Christoffel symbols at an edge: the mean of the centre values of the
// cells around it. Only positions whose four cells are all open keep a
// gradient, and there every fluid weight is 1, so the mean is the plain one.
// The cells across the channel and in the vertical are held inside the box
// as for every centre-to-edge mean of the solver: a bank without side-wall
// treatment takes its first (last) interior row twice, the bed and the
// surface the layer beside them twice. The sums run in the same order as
// there (j before k, i-1 before i, from 0), so the values are the same to
// the bit.
inline int j_below(int j) { return (j_REP == 0 && j == 1 && j_SBCr == 0) ? 1 : j - 1; }
inline int j_above(int j) { return (j_REP == 0 && j == ny && j_SBCl == 0) ? int(nj) : j; }
inline int k_below(int k) { return k - 1 < 1 ? 1 : k - 1; }
inline int k_above(int k) { return k < int(nl) ? k : int(nl); }

// x at an open position, +0 elsewhere, by a mask on the bits of x: x is
// formed at every position, so that the loop has no branch.
inline double where_open(bool open, double x) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) & (std::uint64_t(0) - std::uint64_t(open)));
}

// The gradient rows are formed a block of positions at a time: the edge
// means of the six Christoffel symbols a row needs go first into buffers on
// the stack, one symbol at a time, and the gradients then read them there.
// Formed inside the gradient loop, the 24 cell rows of the symbols and the
// rows of the velocities are more than the registers can address, and every
// pass reloads their addresses; from the buffers, which lie at fixed offsets
// of the stack, it does not. The sums are the same as in one loop.
constexpr int kBlock = 256;
static_assert(kBlock % 4 == 0);

// The buffers on the stack are formed up to the next multiple of four
// positions, so that their vector loops end without a scalar remainder
// (which costs more than the positions added). The at most three positions
// added read up to three values past the last one a block reads otherwise;
// these lie inside the field, since no row read into a buffer is on the last
// layer of the box (nl + 2), and their results land in the buffer past n,
// where no reader looks. kBlock is a multiple of four, so the buffer holds
// them.
inline int whole_vectors(int n) { return ((n + 3) >> 2) << 2; }

// All bits of mk where the position is open (its flag rows all 0), none
// elsewhere. The 32-bit mask of the comparison is widened by its sign, which
// the vector registers do in one step per half.
inline std::uint64_t widened(std::int32_t all_or_none) { return std::uint64_t(std::int64_t(all_or_none)); }
// Returns whether any position of the block is open. The words are ORed
// across the block, which vectorises in the wide clones where a simd
// reduction would not.
inline bool open_mask(const std::int32_t* l, int n, std::uint64_t* __restrict mk) {
  std::uint64_t any = 0;
#pragma GCC ivdep
  for (int m = 0; m < n; ++m) {
    mk[m] = widened(-std::int32_t(l[m] == 0));
    any |= mk[m];
  }
  return any != 0;
}
inline bool open_mask(const std::int32_t* l0, const std::int32_t* l1, const std::int32_t* l2,
                      const std::int32_t* l3, int n, std::uint64_t* __restrict mk) {
  std::uint64_t any = 0;
#pragma GCC ivdep
  for (int m = 0; m < n; ++m) {
    mk[m] = widened(-std::int32_t((l0[m] | l1[m] | l2[m] | l3[m]) == 0));
    any |= mk[m];
  }
  return any != 0;
}

// The mask of position m: the word of mk where the block has closed cells
// (Mixed), all bits where it has none, so that the masking folds away.
template <bool Mixed>
inline std::uint64_t mask_at(const std::uint64_t* mk, int m) {
  if constexpr (Mixed)
    return mk[m];
  else
    return ~std::uint64_t(0);
}

// +0 at the n positions from p: what a closed position takes.
inline void zero_block(double* p, int n) { std::fill(p, p + n, 0.0); }

inline double masked(double x, std::uint64_t mk) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) & mk);
}

// Means over the four cells of an edge of one symbol, positions m = 0..n-1
// of the rows r0..r3 (summed in that order, from 0), or +0 throughout where
// keep is false; formed over whole_vectors(n) positions.
inline void edge_mean_block(const double* r0, const double* r1, const double* r2, const double* r3, int n,
                            bool keep, double* out) {
  if (!keep) {
    std::fill(out, out + n, 0.0);
    return;
  }
  const int n4 = whole_vectors(n);
#pragma omp simd
  for (int m = 0; m < n4; ++m) {
    double s = 0.0;
    s += r0[m];
    s += r1[m];
    s += r2[m];
    s += r3[m];
    out[m] = s * 0.25;
  }
}

// A side wall mirrors the flow: a symbol that changes sign under the
// reflection across the channel (an odd count of the index 2) vanishes on
// the bank grid line j = 1 or j = ny of a wall.
inline bool on_wall_line(int j) {
  if (j_REP != 0 || j_SBC != 1) return false;
  return (j == 1 && j_SBCr == 1) || (j == ny && j_SBCl == 1);
}

// wu edge (i, j, k): cells i-1, i of row j on layers kl, kh.
inline double wu_mean(const FlatView<double>& c, int i, int j, int kl, int kh) {
  double s = 0.0;
  s += c(i - 1, j, kl);
  s += c(i, j, kl);
  s += c(i - 1, j, kh);
  s += c(i, j, kh);
  return s * 0.25;
}

// The gradients are formed in one pass over the rows (j, k) that the
// threads of the team calling it share out among them (without a barrier at
// the end); the caller takes the field strides. A row forms, in turn, the
// centre gradients, those of the vw, the uv and the wu edges, each where
// the row is one of theirs: the velocities and flags of the row are read
// once for all four while they are in cache. Each row is formed at every
// position and a position next to a closed cell then takes zero, without a
// branch, so that the row is vectorised; the flags of the cells around a
// position are first reduced to a mask of 64-bit lanes (open_mask), so that
// the loop works on 64-bit values only and fills a wide register with four
// positions, not eight. A row with a gradient that is not a number (or, for
// the wu edges, beyond 1e99) at an open position is searched again for the
// first such position, which stops the run: at once for the centres, after
// the pass for the edges (edge_fault). The flags of such rows are words
// ORed across the row, which vectorises in the wide clones where a simd
// reduction would not.

// Which flag rows around the row (j, k) hold a closed cell (closed_rows,
// formed from the flags of the step before the closure reads them): the row itself, the
// one before it in j, the one below it in k and the one before and below.
// A position looks at cells of at most these rows, so a kind of position
// whose rows hold no closed cell is open throughout its row and goes
// without the flags; only the others form the mask, and a block of theirs
// with no open position stores +0 without the arithmetic.
struct RowsShut {
  bool c, s, b, sb;
  bool centre() const { return c; }
  bool vw() const { return c || s || b || sb; }
  bool uv() const { return c || s; }
  bool wu() const { return c || b; }
};
inline RowsShut rows_shut(const ClosedRows& cr, int j, int k) {
  return {cr.shut(j, k), cr.shut(j - 1, k), cr.shut(j, k - 1), cr.shut(j - 1, k - 1)};
}

// The fields the gradient rows read and write, gathered once per pass.
struct GradFields {
  FlatView<double> U, V, W;
  FlatView<double> g111, g112, g113, g221, g222, g223, g331, g332, g333;  // centres
  FlatView<double> cvw[6], cuv[6], cwu[6];                                // edge means
  FlatView<double> dudgu, dvdyi, dwdtu, dvdtu, dwdyi, dudyi, dvdgu, dwdgu, dudtu;
};

// Cell-centre gradients of the row (j, k). Mixed: the row may hold closed
// cells, which the flags decide position by position; otherwise every cell
// of the row is open and the flags are not read.
template <bool Mixed>
[[gnu::always_inline]] inline void centre_row(const GradFields& f, const std::int32_t* l, int j, int k) {
  const FlatView<double> U = f.U, V = f.V, W = f.W;
  const FlatView<double> g111 = f.g111, g112 = f.g112, g113 = f.g113;
  const FlatView<double> g221 = f.g221, g222 = f.g222, g223 = f.g223;
  const FlatView<double> g331 = f.g331, g332 = f.g332, g333 = f.g333;
  const FlatView<double> dudgu = f.dudgu, dvdyi = f.dvdyi, dwdtu = f.dwdtu;
  std::uint64_t nan = 0;
  for (int i0 = 1; i0 <= ni; i0 += kBlock) {
    const int n = ni - i0 + 1 < kBlock ? ni - i0 + 1 : kBlock;
    alignas(16) std::uint64_t mk[kBlock];
    if (Mixed && !open_mask(l + i0, n, mk)) {
      zero_block(&dudgu(i0, j, k), n), zero_block(&dvdyi(i0, j, k), n), zero_block(&dwdtu(i0, j, k), n);
      continue;
    }
#pragma GCC ivdep
    for (int m = 0; m < n; ++m) {
      const int i = i0 + m;
      const double su = U(i, j, k) + U(i + 1, j, k);
      const double sv = V(i, j, k) + V(i, j + 1, k);
      const double sw = W(i, j, k) + W(i, j, k + 1);
      const double a =
          (g111(i, j, k) * su + g112(i, j, k) * sv + g113(i, j, k) * sw) * 0.5 + (U(i + 1, j, k) - U(i, j, k));
      const double b =
          (g221(i, j, k) * su + g222(i, j, k) * sv + g223(i, j, k) * sw) * 0.5 + (V(i, j + 1, k) - V(i, j, k));
      const double c =
          (g331(i, j, k) * su + g332(i, j, k) * sv + g333(i, j, k) * sw) * 0.5 + (W(i, j, k + 1) - W(i, j, k));
      const std::uint64_t mm = mask_at<Mixed>(mk, m);
      dudgu(i, j, k) = masked(a, mm);
      dvdyi(i, j, k) = masked(b, mm);
      dwdtu(i, j, k) = masked(c, mm);
      nan |= mm & (std::uint64_t(0) - std::uint64_t(std::isnan(a) | std::isnan(b) | std::isnan(c)));
    }
  }
  if (nan)
    for (int i = 1; i <= ni; ++i) {
      if (std::isnan(dudgu(i, j, k))) stop_dkudgu(i, j, k, dudgu(i, j, k));
      if (std::isnan(dvdyi(i, j, k))) stop_plain("dkvdyi nan", i, j, k, dvdyi(i, j, k));
      if (std::isnan(dwdtu(i, j, k))) stop_plain("dkwdtu nan", i, j, k, dwdtu(i, j, k));
    }
}

// Set by an edge row that meets a gradient which stops the run. The row
// and the pass go on to their ends; the report waits for the barrier
// after the pass, which a thread that stops at a centre never reaches, so
// that a centre is reported before any edge and the edge reported is the
// first one of the search below. A run that meets one stops, so the flag is
// never cleared.
std::atomic<bool> edge_fault{false};

// vw edges of the row (j, k): along i, between cells (i, j-1..j, k-1..k).
// Returns whether a gradient is not a number at an open position.
template <bool Mixed>
[[gnu::always_inline]] inline bool vw_row(const GradFields& f, const std::int32_t* l, std::ptrdiff_t sj,
                                          std::ptrdiff_t sk, int j, int k) {
  const FlatView<double> U = f.U, V = f.V, W = f.W;
  const FlatView<double> dvdtu = f.dvdtu, dwdyi = f.dwdyi;
  const FlatView<double>* const c = f.cvw;
  const int jl = j_below(j), jh = j_above(j), kl = k_below(k), kh = k_above(k);
  const bool wall = on_wall_line(j);  // Gamma^2_31, ^2_33, ^3_21, ^3_23 vanish there
  std::uint64_t nan = 0;
  const std::int32_t *const ls = l - sj, *const lb = l - sk, *const lsb = l - sj - sk;
  for (int i0 = 1; i0 <= ni; i0 += kBlock) {
    const int n = ni - i0 + 1 < kBlock ? ni - i0 + 1 : kBlock;
    alignas(16) std::uint64_t mk[kBlock];
    if (Mixed && !open_mask(l + i0, ls + i0, lb + i0, lsb + i0, n, mk)) {
      zero_block(&dvdtu(i0, j, k), n), zero_block(&dwdyi(i0, j, k), n);
      continue;
    }
    alignas(16) double g[6][kBlock];
    for (int m = 0; m < 6; ++m) {
      const bool keep = (m == 1 || m == 4) || !wall;
      edge_mean_block(&c[m](i0, jl, kl), &c[m](i0, jh, kl), &c[m](i0, jl, kh), &c[m](i0, jh, kh), n, keep, g[m]);
    }
#pragma GCC ivdep
    for (int m = 0; m < n; ++m) {
      const int i = i0 + m;
      const double sv = V(i, j, k - 1) + V(i, j, k);
      const double sw = W(i, j - 1, k) + W(i, j, k);
      const double u8 = (U(i, j - 1, k - 1) + U(i + 1, j - 1, k - 1) + U(i, j, k - 1) + U(i + 1, j, k - 1) +
                         U(i, j - 1, k) + U(i + 1, j - 1, k) + U(i, j, k) + U(i + 1, j, k)) *
                        0.125;
      const double a = (g[1][m] * sv + g[2][m] * sw) * 0.5 + (g[0][m] * u8 + V(i, j, k) - V(i, j, k - 1));
      const double b = (g[4][m] * sv + g[5][m] * sw) * 0.5 + (g[3][m] * u8 + W(i, j, k) - W(i, j - 1, k));
      const std::uint64_t mm = mask_at<Mixed>(mk, m);
      dvdtu(i, j, k) = masked(a, mm);
      dwdyi(i, j, k) = masked(b, mm);
      nan |= mm & (std::uint64_t(0) - std::uint64_t(std::isnan(a) | std::isnan(b)));
    }
  }
  return nan != 0;
}

// uv edges of the row (j, k): vertical, between cells (i-1..i, j-1..j, k).
template <bool Mixed>
[[gnu::always_inline]] inline bool uv_row(const GradFields& f, const std::int32_t* l, std::ptrdiff_t sj, int iu,
                                          int j, int k) {
  const FlatView<double> U = f.U, V = f.V, W = f.W;
  const FlatView<double> dudyi = f.dudyi, dvdgu = f.dvdgu;
  const FlatView<double>* const c = f.cuv;
  const int jl = j_below(j), jh = j_above(j);
  const bool wall = on_wall_line(j);  // Gamma^1_21, ^1_23, ^2_11, ^2_13 vanish there
  std::uint64_t nan = 0;
  const std::int32_t* const ls = l - sj;
  for (int i0 = 1; i0 <= iu; i0 += kBlock) {
    const int n = iu - i0 + 1 < kBlock ? iu - i0 + 1 : kBlock;
    alignas(16) std::uint64_t mk[kBlock];
    if (Mixed && !open_mask(l + i0, l + i0 - 1, ls + i0, ls + i0 - 1, n, mk)) {
      zero_block(&dudyi(i0, j, k), n), zero_block(&dvdgu(i0, j, k), n);
      continue;
    }
    alignas(16) double g[6][kBlock];
    for (int m = 0; m < 6; ++m) {
      const bool keep = (m == 1 || m == 4) || !wall;
      edge_mean_block(&c[m](i0 - 1, jl, k), &c[m](i0, jl, k), &c[m](i0 - 1, jh, k), &c[m](i0, jh, k), n, keep,
                      g[m]);
    }
#pragma GCC ivdep
    for (int m = 0; m < n; ++m) {
      const int i = i0 + m;
      const double su = U(i, j - 1, k) + U(i, j, k);
      const double sv = V(i - 1, j, k) + V(i, j, k);
      const double w8 = (W(i - 1, j - 1, k) + W(i, j - 1, k) + W(i - 1, j, k) + W(i, j, k) +
                         W(i - 1, j - 1, k + 1) + W(i, j - 1, k + 1) + W(i - 1, j, k + 1) + W(i, j, k + 1)) *
                        0.125;
      const double a = (g[0][m] * su + g[1][m] * sv) * 0.5 + (g[2][m] * w8 + U(i, j, k) - U(i, j - 1, k));
      const double b = (g[3][m] * su + g[4][m] * sv) * 0.5 + (g[5][m] * w8 + V(i, j, k) - V(i - 1, j, k));
      const std::uint64_t mm = mask_at<Mixed>(mk, m);
      dudyi(i, j, k) = masked(a, mm);
      dvdgu(i, j, k) = masked(b, mm);
      nan |= mm & (std::uint64_t(0) - std::uint64_t(std::isnan(a) | std::isnan(b)));
    }
  }
  return nan != 0;
}

// wu edges of the row (j, k): along j, between cells (i-1..i, j, k-1..k).
// Returns whether a gradient is beyond 1e99 or not a number at an open
// position.
template <bool Mixed>
[[gnu::always_inline]] inline bool wu_row(const GradFields& f, const std::int32_t* l, std::ptrdiff_t sk, int iu,
                                          int j, int k) {
  const FlatView<double> U = f.U, V = f.V, W = f.W;
  const FlatView<double> dwdgu = f.dwdgu, dudtu = f.dudtu;
  const FlatView<double>* const c = f.cwu;
  const int kl = k_below(k), kh = k_above(k);
  std::uint64_t big = 0;
  const std::int32_t* const lb = l - sk;
  for (int i0 = 1; i0 <= iu; i0 += kBlock) {
    const int n = iu - i0 + 1 < kBlock ? iu - i0 + 1 : kBlock;
    alignas(16) std::uint64_t mk[kBlock];
    if (Mixed && !open_mask(l + i0, l + i0 - 1, lb + i0, lb + i0 - 1, n, mk)) {
      zero_block(&dwdgu(i0, j, k), n), zero_block(&dudtu(i0, j, k), n);
      continue;
    }
    alignas(16) double g[6][kBlock];
    for (int m = 0; m < 6; ++m)
      edge_mean_block(&c[m](i0 - 1, j, kl), &c[m](i0, j, kl), &c[m](i0 - 1, j, kh), &c[m](i0, j, kh), n, true,
                      g[m]);
#pragma GCC ivdep
    for (int m = 0; m < n; ++m) {
      const int i = i0 + m;
      const double su = U(i, j, k - 1) + U(i, j, k);
      const double sw = W(i - 1, j, k) + W(i, j, k);
      const double v8 = (V(i - 1, j, k - 1) + V(i, j, k - 1) + V(i - 1, j + 1, k - 1) + V(i, j + 1, k - 1) +
                         V(i - 1, j, k) + V(i, j, k) + V(i - 1, j + 1, k) + V(i, j + 1, k)) *
                        0.125;
      const double a = (g[0][m] * su + g[2][m] * sw) * 0.5 + (g[1][m] * v8 + W(i, j, k) - W(i - 1, j, k));
      const double b = (g[3][m] * su + g[5][m] * sw) * 0.5 + (g[4][m] * v8 + U(i, j, k) - U(i, j, k - 1));
      const std::uint64_t mm = mask_at<Mixed>(mk, m);
      dwdgu(i, j, k) = masked(a, mm);
      dudtu(i, j, k) = masked(b, mm);
      big |= mm & (std::uint64_t(0) - std::uint64_t(!(bounded(a) & bounded(b))));
    }
  }
  return big != 0;
}

// The pass: centres on k <= nl, j <= nj; vw edges on k <= nl + 1,
// j <= ny - j_REP; uv edges on k <= nl, j <= ny - j_REP; wu edges on
// k <= nl + 1, j <= nj.
FLUVIA_WIDE_LOOPS
void gradients() {
  const GradFields f{U_up.view(),
                     V_vp.view(),
                     W_wp.view(),
                     gam111_c.view(),
                     gam112_c.view(),
                     gam113_c.view(),
                     gam221_c.view(),
                     gam222_c.view(),
                     gam223_c.view(),
                     gam331_c.view(),
                     gam332_c.view(),
                     gam333_c.view(),
                     {gam231_c.view(), gam232_c.view(), gam233_c.view(), gam321_c.view(), gam322_c.view(),
                      gam323_c.view()},
                     {gam121_c.view(), gam122_c.view(), gam123_c.view(), gam211_c.view(), gam212_c.view(),
                      gam213_c.view()},
                     {gam311_c.view(), gam312_c.view(), gam313_c.view(), gam131_c.view(), gam132_c.view(),
                      gam133_c.view()},
                     dkudgu.view(),
                     dkvdyi.view(),
                     dkwdtu.view(),
                     dkvdtu.view(),
                     dkwdyi.view(),
                     dkudyi.view(),
                     dkvdgu.view(),
                     dkwdgu.view(),
                     dkudtu.view()};
  const auto L = LCB.view();
  const std::ptrdiff_t sj = L.stride()[1], sk = L.stride()[2];
  const int iu = nx - i_REP, jv = ny - j_REP, jn = nj;
  const int jt = jv > jn ? jv : jn;
  const ClosedRows& cr = closed_rows;
  cr.gradients.each(1, nl + 1, 1, jt, [&](int j, int k) __attribute__((always_inline)) {
    const std::int32_t* const l = &L(0, j, k);
    const RowsShut s = rows_shut(cr, j, k);
    bool fault = false;
    if (k <= nl && j <= jn) s.centre() ? centre_row<true>(f, l, j, k) : centre_row<false>(f, l, j, k);
    if (j <= jv) fault |= s.vw() ? vw_row<true>(f, l, sj, sk, j, k) : vw_row<false>(f, l, sj, sk, j, k);
    if (k <= nl && j <= jv) fault |= s.uv() ? uv_row<true>(f, l, sj, iu, j, k) : uv_row<false>(f, l, sj, iu, j, k);
    if (j <= jn) fault |= s.wu() ? wu_row<true>(f, l, sk, iu, j, k) : wu_row<false>(f, l, sk, iu, j, k);
    if (fault) edge_fault.store(true, std::memory_order_relaxed);
  });
}

// The costs of the gradient and strain rows (see gradients and strain_rows
// for the kinds of position a row forms). A kind whose positions all look
// at a row of flags with no open cell is closed throughout and only stores
// zeros; one that has open positions does the arithmetic, where a centre
// costs about twice an edge in the gradients and three times in the strain.
// A row that forms nothing still costs its tests.
struct KindCosts {
  int centre, edge, closed;
};
constexpr KindCosts kGradientCosts{21, 10, 3}, kStrainCosts{30, 10, 5};

int row_cost(const ClosedRows& c, const KindCosts& w, int j, int k, int jv, int jn) {
  const bool o = c.open(j, k), os = c.open(j - 1, k), ob = c.open(j, k - 1), osb = c.open(j - 1, k - 1);
  int s = 1;
  if (k <= nl && j <= jn) s += o ? w.centre : w.closed;
  if (j <= jv) s += (o && os && ob && osb) ? w.edge : w.closed;
  if (k <= nl && j <= jv) s += (o && os) ? w.edge : w.closed;
  if (j <= jn) s += (o && ob) ? w.edge : w.closed;
  return s;
}

// The search for the edge gradient that stopped the run: all rows of the
// vw edges, then of the uv edges, then of the wu edges, each row from its
// first position; the first gradient that is not a number (for the wu
// edges, or beyond 1e99) prints its report and stops. Each check returns
// where its row holds none.
void stop_vw_row(int j, int k) {
  const FlatView dvdtu = dkvdtu.view(), dwdyi = dkwdyi.view();
  for (int i = 1; i <= ni; ++i) {
    if (std::isnan(dvdtu(i, j, k))) stop_plain("dkvdtu nan", i, j, k, dvdtu(i, j, k));
    if (std::isnan(dwdyi(i, j, k))) stop_plain("dkwdyi nan", i, j, k, dwdyi(i, j, k));
  }
}

void stop_uv_row(int j, int k) {
  const FlatView dudyi = dkudyi.view(), dvdgu = dkvdgu.view();
  for (int i = 1; i <= nx - i_REP; ++i) {
    if (std::isnan(dudyi(i, j, k))) stop_plain("dkudyi nan", i, j, k, dudyi(i, j, k));
    if (std::isnan(dvdgu(i, j, k))) stop_plain("dkvdgu nan", i, j, k, dvdgu(i, j, k));
  }
}

void stop_wu_row(int j, int k) {
  const FlatView V = V_vp.view();
  const FlatView<double> c[3] = {gam311_c.view(), gam312_c.view(), gam313_c.view()};
  const FlatView dwdgu = dkwdgu.view(), dudtu = dkudtu.view();
  const int kl = k_below(k), kh = k_above(k);
  for (int i = 1; i <= nx - i_REP; ++i) {
    if (!bounded(dwdgu(i, j, k))) {
      const double v8 = (V(i - 1, j, k - 1) + V(i, j, k - 1) + V(i - 1, j + 1, k - 1) + V(i, j + 1, k - 1) +
                         V(i - 1, j, k) + V(i, j, k) + V(i - 1, j + 1, k) + V(i, j + 1, k)) *
                        0.125;
      stop_dkwdgu(i, j, k, dwdgu(i, j, k), v8, wu_mean(c[0], i, j, kl, kh), wu_mean(c[1], i, j, kl, kh),
                  wu_mean(c[2], i, j, kl, kh));
    }
    if (!bounded(dudtu(i, j, k))) stop_plain("dkudtu nan", i, j, k, dudtu(i, j, k));
  }
}

[[gnu::cold, gnu::noinline]] void stop_at_first_edge_fault() {
  for (int k = 1; k <= nl + 1; ++k)
    for (int j = 1; j <= ny - j_REP; ++j) stop_vw_row(j, k);
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= ny - j_REP; ++j) stop_uv_row(j, k);
  for (int k = 1; k <= nl + 1; ++k)
    for (int j = 1; j <= nj; ++j) stop_wu_row(j, k);
}

inline double mean4(double a, double b, double c, double d) { return (a + b + c + d) * 0.25; }

// The strain and rotation rows are formed in passes over a block of
// positions, each pass reading few field rows: one loop over all the rows a
// position needs (up to 33 for an edge) holds more addresses than the
// registers can, and reloads them on every pass. A pass forms a whole
// contraction (the diagonal strain rates, the first gradient of an edge
// pair) or its first two terms into a buffer on the stack, which the pass
// writing the edge pair completes; the sums run in the same order as in one
// expression, so the values are the same to the bit.
//
// Where the rows of every field start on the same 16-byte boundary (see
// lone_first), a block starts on one and its readers declare the rows aligned:
// a pair of positions m, m+1 with m even is then read by the arithmetic
// itself, not by a load of its own.
template <class T>
inline T* aligned16(T* p) {
  return static_cast<T*>(__builtin_assume_aligned(p, 16));
}

// Readers of a row at offset m of the block (all of them indexed from the
// first position of the block):
struct At {  // the value at the position
  const double* p;
  double operator()(int m) const { return p[m]; }
  void align() { p = aligned16(p); }
};
struct MeanI {  // mean of m, m+1 on the row p, then m, m+1 on the row q
  const double *p, *q;
  double operator()(int m) const { return mean4(p[m], p[m + 1], q[m], q[m + 1]); }
  void align() { p = aligned16(p), q = aligned16(q); }
};
struct MeanIm {  // mean of m-1, m on the row p, then m-1, m on the row q
  const double *p, *q;
  double operator()(int m) const { return mean4(p[m - 1], p[m], q[m - 1], q[m]); }
  void align() { p = aligned16(p), q = aligned16(q); }
};
struct Mean4 {  // mean of one position on four rows, in this order
  const double *p, *q, *r, *s;
  double operator()(int m) const { return mean4(p[m], q[m], r[m], s[m]); }
  void align() { p = aligned16(p), q = aligned16(q), r = aligned16(r), s = aligned16(s); }
};
struct HalfI {  // mean of m, m+1 on one row
  const double* p;
  double operator()(int m) const { return 0.5 * (p[m] + p[m + 1]); }
  void align() { p = aligned16(p); }
};
struct Half {  // mean of one position on two rows
  const double *p, *q;
  double operator()(int m) const { return 0.5 * (p[m] + q[m]); }
  void align() { p = aligned16(p), q = aligned16(q); }
};

template <bool A, class... R>
inline void align_rows(R&... r) {
  if constexpr (A) (r.align(), ...);
}

// The buffers of a block are formed over whole_vectors(n) positions (see
// there); the positions past n are read by no pass below.
// t = h1 x1 + h2 x2, the first two terms of a contraction.
template <bool A, class H1, class X1, class H2, class X2>
inline void two_terms(int n, H1 h1, X1 x1, H2 h2, X2 x2, double* __restrict t) {
  align_rows<A>(h1, x1, h2, x2);
  const int n4 = whole_vectors(n);
#pragma omp simd
  for (int m = 0; m < n4; ++m) t[m] = h1(m) * x1(m) + h2(m) * x2(m);
}

// a = h1 x1 + h2 x2 + h3 x3, a whole contraction.
template <bool A, class H1, class X1, class H2, class X2, class H3, class X3>
inline void contraction(int n, H1 h1, X1 x1, H2 h2, X2 x2, H3 h3, X3 x3, double* __restrict a) {
  align_rows<A>(h1, x1, h2, x2, h3, x3);
  const int n4 = whole_vectors(n);
#pragma omp simd
  for (int m = 0; m < n4; ++m) a[m] = h1(m) * x1(m) + h2(m) * x2(m) + h3(m) * x3(m);
}


// A diagonal strain rate S = 2 (h1 x1 + h2 x2 + h3 x3), zero where closed
// (Mixed: by the mask mk; otherwise every position is open).
template <bool A, bool Mixed, class H1, class X1, class H2, class X2, class H3, class X3>
inline void diagonal_out(int n, const std::uint64_t* __restrict mk, H1 h1, X1 x1, H2 h2, X2 x2, H3 h3, X3 x3,
                         double* __restrict s) {
  align_rows<A>(h1, x1, h2, x2, h3, x3);
#pragma omp simd
  for (int m = 0; m < n; ++m)
    s[m] = masked(2.0 * (h1(m) * x1(m) + h2(m) * x2(m) + h3(m) * x3(m)), mask_at<Mixed>(mk, m));
}

// An edge pair from A (buffer a) and B = t + h3 x3: S = A + B, Om = A - B,
// zero where closed. Returns whether an open S is beyond 1e99 or not a number.
template <bool A, bool Mixed, class H3, class X3>
inline bool edge_out(int n, const std::uint64_t* __restrict mk, const double* __restrict a,
                     const double* __restrict t, H3 h3, X3 x3, double* __restrict s, double* __restrict o) {
  align_rows<A>(h3, x3);
  // A flag of 64-bit words ORed across the block: it keeps the lanes of
  // the doubles, and vectorises in the wide clones where a simd reduction
  // would not.
  std::uint64_t big = 0;
#pragma GCC ivdep
  for (int m = 0; m < n; ++m) {
    const double b = t[m] + h3(m) * x3(m);
    const std::uint64_t mm = mask_at<Mixed>(mk, m);
    const double sv = masked(a[m] + b, mm);
    s[m] = sv;
    o[m] = masked(a[m] - b, mm);
    big |= std::uint64_t(0) - std::uint64_t(!bounded(sv));
  }
  return big != 0;
}

// Whether the rows of the fields all start on the same 16-byte boundary: the
// fields share one index box, so this holds when their elements (0,0,0) are
// congruent and the row and layer strides are even.
inline bool rows_share_alignment(std::initializer_list<const double*> base) {
  if (FlatStrides::j % 2 != 0 || FlatStrides::k % 2 != 0) return false;
  const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(*base.begin()) & 15;
  for (const double* b : base)
    if ((reinterpret_cast<std::uintptr_t>(b) & 15) != a) return false;
  return true;
}

// Where the rows share their alignment but the row of the lead field starts
// off the 16-byte boundary, the first position of a row goes alone (its
// rows read unaligned), so that the blocks after it are aligned.
inline bool lone_first(bool share, const double* lead) {
  return share && (reinterpret_cast<std::uintptr_t>(lead) & 15) != 0;
}

// The gradients, the metric and the strain and rotation arrays, gathered
// once for the four passes below.
struct StrainFields {
  FlatView<double> dudgu, dvdyi, dwdtu, dudyi, dvdgu, dvdtu, dwdyi, dwdgu, dudtu;
  FlatView<double> c11, c12, c13, c21, c22, c23, c31, c32, c33;
  FlatView<double> n11, n12, n13, n21, n22, n23, n31, n32, n33;
  FlatView<double> s11, s22, s33, s23, o23, s12, o12, s31, o31;
  bool share;  // every row starts on the same 16-byte boundary
};

// The blocks of the four passes: n positions from i of the row (j, k); A
// where the block starts on the 16-byte boundary. l points at the flag of
// position i, the first of the block, on the row (j, k) (the rows j-1 and
// k-1 follow from the flag strides sj, sk).

// Centres: S^aa = 2 grad^a U^a = 2 g^ab grad_b U^a, the edge gradients
// taken as the mean of the four edges around the centre.
template <bool A, bool Mixed>
[[gnu::always_inline]] inline void centre_block(const StrainFields& f, const std::int32_t* l, int i, int j, int k,
                                                int n) {
  alignas(16) std::uint64_t mk[kBlock];
  if (Mixed && !open_mask(l, n, mk)) {
    zero_block(&f.s11(i, j, k), n), zero_block(&f.s22(i, j, k), n), zero_block(&f.s33(i, j, k), n);
    return;
  }
  // grad_1 U^1, grad_2 U^1 (uv edges i..i+1, j..j+1), grad_3 U^1 (wu edges i..i+1, k..k+1)
  diagonal_out<A, Mixed>(n, mk, At{&f.c11(i, j, k)}, At{&f.dudgu(i, j, k)}, At{&f.c12(i, j, k)},
                  MeanI{&f.dudyi(i, j, k), &f.dudyi(i, j + 1, k)}, At{&f.c13(i, j, k)},
                  MeanI{&f.dudtu(i, j, k), &f.dudtu(i, j, k + 1)}, &f.s11(i, j, k));
  // grad_1 U^2 (uv edges), grad_2 U^2, grad_3 U^2 (vw edges j..j+1, k..k+1)
  diagonal_out<A, Mixed>(n, mk, At{&f.c21(i, j, k)}, MeanI{&f.dvdgu(i, j, k), &f.dvdgu(i, j + 1, k)}, At{&f.c22(i, j, k)},
                  At{&f.dvdyi(i, j, k)}, At{&f.c23(i, j, k)},
                  Mean4{&f.dvdtu(i, j, k), &f.dvdtu(i, j + 1, k), &f.dvdtu(i, j, k + 1), &f.dvdtu(i, j + 1, k + 1)},
                  &f.s22(i, j, k));
  // grad_1 U^3 (wu edges), grad_2 U^3 (vw edges), grad_3 U^3
  diagonal_out<A, Mixed>(n, mk, At{&f.c31(i, j, k)}, MeanI{&f.dwdgu(i, j, k), &f.dwdgu(i, j, k + 1)}, At{&f.c32(i, j, k)},
                  Mean4{&f.dwdyi(i, j, k), &f.dwdyi(i, j + 1, k), &f.dwdyi(i, j, k + 1), &f.dwdyi(i, j + 1, k + 1)},
                  At{&f.c33(i, j, k)}, At{&f.dwdtu(i, j, k)}, &f.s33(i, j, k));
}

// vw edges: A = grad^3 U^2, B = grad^2 U^3; the metric is the mean of the
// end nodes (i,j,k), (i+1,j,k).
template <bool A, bool Mixed>
[[gnu::always_inline]] inline void vw_block(const StrainFields& f, const std::int32_t* l, std::ptrdiff_t sj,
                                            std::ptrdiff_t sk, int i, int j, int k, int n) {
  alignas(16) std::uint64_t mk[kBlock];
  alignas(16) double t[kBlock], a[kBlock];
  if (Mixed && !open_mask(l, l - sj, l - sk, l - sj - sk, n, mk)) {
    zero_block(&f.s23(i, j, k), n), zero_block(&f.o23(i, j, k), n);
    return;
  }
  // grad_1 U^2 (uv edges i..i+1, k-1..k), grad_2 U^2 (centres j-1..j, k-1..k), grad_3 U^2
  contraction<A>(n, HalfI{&f.n31(i, j, k)}, MeanI{&f.dvdgu(i, j, k - 1), &f.dvdgu(i, j, k)}, HalfI{&f.n32(i, j, k)},
                 Mean4{&f.dvdyi(i, j - 1, k - 1), &f.dvdyi(i, j, k - 1), &f.dvdyi(i, j - 1, k), &f.dvdyi(i, j, k)},
                 HalfI{&f.n33(i, j, k)}, At{&f.dvdtu(i, j, k)}, a);
  // grad_1 U^3 (wu edges i..i+1, j-1..j), grad_2 U^3, grad_3 U^3 (centres j-1..j, k-1..k)
  two_terms<A>(n, HalfI{&f.n21(i, j, k)}, MeanI{&f.dwdgu(i, j - 1, k), &f.dwdgu(i, j, k)}, HalfI{&f.n22(i, j, k)},
               At{&f.dwdyi(i, j, k)}, t);
  edge_out<A, Mixed>(n, mk, a, t, HalfI{&f.n23(i, j, k)},
              Mean4{&f.dwdtu(i, j - 1, k - 1), &f.dwdtu(i, j, k - 1), &f.dwdtu(i, j - 1, k), &f.dwdtu(i, j, k)},
              &f.s23(i, j, k), &f.o23(i, j, k));
}

// uv edges: A = grad^2 U^1, B = grad^1 U^2; end nodes (i,j,k), (i,j,k+1).
template <bool A, bool Mixed>
[[gnu::always_inline]] inline void uv_block(const StrainFields& f, const std::int32_t* l, std::ptrdiff_t sj, int i,
                                            int j, int k, int n) {
  alignas(16) std::uint64_t mk[kBlock];
  alignas(16) double t[kBlock], a[kBlock];
  if (Mixed && !open_mask(l, l - 1, l - sj, l - sj - 1, n, mk)) {
    zero_block(&f.s12(i, j, k), n), zero_block(&f.o12(i, j, k), n);
    return;
  }
  // grad_1 U^1 (centres i-1..i, j-1..j), grad_2 U^1, grad_3 U^1 (wu edges j-1..j, k..k+1)
  contraction<A>(n, Half{&f.n21(i, j, k), &f.n21(i, j, k + 1)}, MeanIm{&f.dudgu(i, j - 1, k), &f.dudgu(i, j, k)},
                 Half{&f.n22(i, j, k), &f.n22(i, j, k + 1)}, At{&f.dudyi(i, j, k)},
                 Half{&f.n23(i, j, k), &f.n23(i, j, k + 1)},
                 Mean4{&f.dudtu(i, j - 1, k), &f.dudtu(i, j, k), &f.dudtu(i, j - 1, k + 1), &f.dudtu(i, j, k + 1)}, a);
  // grad_1 U^2, grad_2 U^2 (centres i-1..i, j-1..j), grad_3 U^2 (vw edges i-1..i, k..k+1)
  two_terms<A>(n, Half{&f.n11(i, j, k), &f.n11(i, j, k + 1)}, At{&f.dvdgu(i, j, k)},
               Half{&f.n12(i, j, k), &f.n12(i, j, k + 1)}, MeanIm{&f.dvdyi(i, j - 1, k), &f.dvdyi(i, j, k)}, t);
  edge_out<A, Mixed>(n, mk, a, t, Half{&f.n13(i, j, k), &f.n13(i, j, k + 1)},
              MeanIm{&f.dvdtu(i, j, k), &f.dvdtu(i, j, k + 1)}, &f.s12(i, j, k), &f.o12(i, j, k));
}

// wu edges: A = grad^1 U^3, B = grad^3 U^1; end nodes (i,j,k), (i,j+1,k).
// Returns whether an open strain rate is beyond 1e99 or not a number.
template <bool A, bool Mixed>
[[gnu::always_inline]] inline bool wu_block(const StrainFields& f, const std::int32_t* l, std::ptrdiff_t sk, int i,
                                            int j, int k, int n) {
  alignas(16) std::uint64_t mk[kBlock];
  alignas(16) double t[kBlock], a[kBlock];
  if (Mixed && !open_mask(l, l - 1, l - sk, l - sk - 1, n, mk)) {
    zero_block(&f.s31(i, j, k), n), zero_block(&f.o31(i, j, k), n);
    return false;
  }
  // grad_1 U^3, grad_2 U^3 (vw edges i-1..i, j..j+1), grad_3 U^3 (centres i-1..i, k-1..k)
  contraction<A>(n, Half{&f.n11(i, j, k), &f.n11(i, j + 1, k)}, At{&f.dwdgu(i, j, k)},
                 Half{&f.n12(i, j, k), &f.n12(i, j + 1, k)}, MeanIm{&f.dwdyi(i, j, k), &f.dwdyi(i, j + 1, k)},
                 Half{&f.n13(i, j, k), &f.n13(i, j + 1, k)}, MeanIm{&f.dwdtu(i, j, k - 1), &f.dwdtu(i, j, k)}, a);
  // grad_1 U^1 (centres i-1..i, k-1..k), grad_2 U^1 (uv edges j..j+1, k-1..k), grad_3 U^1
  two_terms<A>(n, Half{&f.n31(i, j, k), &f.n31(i, j + 1, k)}, MeanIm{&f.dudgu(i, j, k - 1), &f.dudgu(i, j, k)},
               Half{&f.n32(i, j, k), &f.n32(i, j + 1, k)},
               Mean4{&f.dudyi(i, j, k - 1), &f.dudyi(i, j + 1, k - 1), &f.dudyi(i, j, k), &f.dudyi(i, j + 1, k)}, t);
  return edge_out<A, Mixed>(n, mk, a, t, Half{&f.n33(i, j, k), &f.n33(i, j + 1, k)}, At{&f.dudtu(i, j, k)},
                     &f.s31(i, j, k), &f.o31(i, j, k));
}

// The four means of a wu edge, for the report of a strain rate that is not
// finite; then the stop.
[[noreturn, gnu::cold, gnu::noinline]] void stop_wu_strain(const StrainFields& f, int i, int j, int k) {
  const double w2 = mean4(f.dwdyi(i - 1, j, k), f.dwdyi(i, j, k), f.dwdyi(i - 1, j + 1, k), f.dwdyi(i, j + 1, k));
  const double w3 =
      mean4(f.dwdtu(i - 1, j, k - 1), f.dwdtu(i, j, k - 1), f.dwdtu(i - 1, j, k), f.dwdtu(i, j, k));
  const double u1 =
      mean4(f.dudgu(i - 1, j, k - 1), f.dudgu(i, j, k - 1), f.dudgu(i - 1, j, k), f.dudgu(i, j, k));
  const double u2 = mean4(f.dudyi(i, j, k - 1), f.dudyi(i, j + 1, k - 1), f.dudyi(i, j, k), f.dudyi(i, j + 1, k));
  stop_ehantg(i, j, k, f.s31(i, j, k), w2, w3, u1, u2);
}

// The strain and rotation are formed in one pass over the rows (j, k) that
// the threads of the team calling it share out among them, without a
// barrier at the end: a row forms, in turn, the centres (k <= nl, j <= nj),
// the vw edges (k <= nl + 1, j <= ny - j_REP), the uv edges (k <= nl,
// j <= ny - j_REP) and the wu edges (k <= nl + 1, j <= nj), so that the
// gradient and metric rows they share are read while in cache. As with the
// gradients, each row is formed whole and takes zero next to closed cells.
// A row runs in blocks (see lone_first); where the rows share their
// alignment, the first position of a row goes alone for every kind alike.
FLUVIA_WIDE_LOOPS
void strain_rows(const StrainFields& f) {
  const auto L = LCB.view();
  const std::ptrdiff_t sj = L.stride()[1], sk = L.stride()[2];
  const int iu = nx - i_REP, jv = ny - j_REP, jn = nj;
  const int jt = jv > jn ? jv : jn;
  const ClosedRows& cr = closed_rows;
  cr.strain.each(1, nl + 1, 1, jt, [&](int j, int k) __attribute__((always_inline)) {
    const std::int32_t* const l = &L(0, j, k);
    const bool lone = lone_first(f.share, &f.c11(1, j, k));
    const RowsShut shut = rows_shut(cr, j, k);
    // The blocks of one kind along the row, up to position last: blk(A,
    // Mixed, i, n) forms n positions from i, A and Mixed as constants. The
    // lambdas are inlined so that they take the wide clone's instructions.
    auto row = [&](int last, bool mixed, auto blk) __attribute__((always_inline)) {
      auto run = [&](auto mx) __attribute__((always_inline)) {
        int i = 1;
        if (lone && i <= last) {
          blk(std::false_type{}, mx, i, 1);
          ++i;
        }
        for (; i <= last; i += kBlock) {
          const int n = last - i + 1 < kBlock ? last - i + 1 : kBlock;
          if (f.share)
            blk(std::true_type{}, mx, i, n);
          else
            blk(std::false_type{}, mx, i, n);
        }
      };
      if (mixed)
        run(std::true_type{});
      else
        run(std::false_type{});
    };
    if (k <= nl && j <= jn)
      row(ni, shut.centre(), [&](auto a, auto mx, int i, int n) __attribute__((always_inline)) {
        centre_block<decltype(a)::value, decltype(mx)::value>(f, l + i, i, j, k, n);
      });
    if (j <= jv)
      row(ni, shut.vw(), [&](auto a, auto mx, int i, int n) __attribute__((always_inline)) {
        vw_block<decltype(a)::value, decltype(mx)::value>(f, l + i, sj, sk, i, j, k, n);
      });
    if (k <= nl && j <= jv)
      row(iu, shut.uv(), [&](auto a, auto mx, int i, int n) __attribute__((always_inline)) {
        uv_block<decltype(a)::value, decltype(mx)::value>(f, l + i, sj, i, j, k, n);
      });
    if (j <= jn) {
      bool big = false;
      row(iu, shut.wu(), [&](auto a, auto mx, int i, int n) __attribute__((always_inline)) {
        big |= wu_block<decltype(a)::value, decltype(mx)::value>(f, l + i, sk, i, j, k, n);
      });
      if (big)
        for (int m = 1; m <= iu; ++m)
          if (!bounded(f.s31(m, j, k))) stop_wu_strain(f, m, j, k);
    }
  });
}

// Doubled strain rate and rotation from the raised gradients.
void strain_and_rotation() {
  StrainFields f{dkudgu.view(), dkvdyi.view(), dkwdtu.view(), dkudyi.view(), dkvdgu.view(), dkvdtu.view(),
                 dkwdyi.view(), dkwdgu.view(), dkudtu.view(), gi11_c.view(), gi12_c.view(), gi13_c.view(),
                 gi21_c.view(), gi22_c.view(), gi23_c.view(), gi31_c.view(), gi32_c.view(), gi33_c.view(),
                 gi11_g.view(), gi12_g.view(), gi13_g.view(), gi21_g.view(), gi22_g.view(), gi23_g.view(),
                 gi31_g.view(), gi32_g.view(), gi33_g.view(), S11_c.view(), S22_c.view(), S33_c.view(),
                 S23_vw.view(), Om23_vw.view(), S12_uv.view(), Om12_uv.view(), S31_wu.view(), Om31_wu.view(),
                 false};
  f.share = rows_share_alignment({&f.dudgu(0, 0, 0), &f.dvdyi(0, 0, 0), &f.dwdtu(0, 0, 0), &f.dudyi(0, 0, 0),
                                  &f.dvdgu(0, 0, 0), &f.dvdtu(0, 0, 0), &f.dwdyi(0, 0, 0), &f.dwdgu(0, 0, 0),
                                  &f.dudtu(0, 0, 0), &f.c11(0, 0, 0), &f.c12(0, 0, 0), &f.c13(0, 0, 0),
                                  &f.c21(0, 0, 0), &f.c22(0, 0, 0), &f.c23(0, 0, 0), &f.c31(0, 0, 0),
                                  &f.c32(0, 0, 0), &f.c33(0, 0, 0), &f.n11(0, 0, 0), &f.n12(0, 0, 0),
                                  &f.n13(0, 0, 0), &f.n21(0, 0, 0), &f.n22(0, 0, 0), &f.n23(0, 0, 0),
                                  &f.n31(0, 0, 0), &f.n32(0, 0, 0), &f.n33(0, 0, 0)});
  strain_rows(f);
}

}  // namespace

FLUVIA_WIDE_LOOPS
void velgrad_team() {
  // The gradients use the step work space: what their last user left is
  // cleared, so that the positions no loop or ghost fill below writes read 0.
  // Each loop writes every element of its range, so only the rest is
  // cleared, at the same time as the loops.
  const int iu = nx - i_REP, jv = ny - j_REP;
  const OuterClear boxes[] = {OuterClear{dkudgu.view(), 1, ni, 1, nj, 1, nl},
                              OuterClear{dkvdyi.view(), 1, ni, 1, nj, 1, nl},
                              OuterClear{dkvdtu.view(), 1, ni, 1, jv, 1, nl + 1},
                              OuterClear{dkwdyi.view(), 1, ni, 1, jv, 1, nl + 1},
                              OuterClear{dkudyi.view(), 1, iu, 1, jv, 1, nl},
                              OuterClear{dkvdgu.view(), 1, iu, 1, jv, 1, nl},
                              OuterClear{dkwdgu.view(), 1, iu, 1, nj, 1, nl + 1},
                              OuterClear{dkudtu.view(), 1, iu, 1, nj, 1, nl + 1}};
  clear_outside_team(boxes);
  gradients();
#pragma omp barrier
  // A gradient that is not a number stops the run: a centre at once, an
  // edge here, from the first thread only (see edge_fault). The others wait
  // for the end of the run: the ghost fill below zeroes the odd gradients
  // on the bank grid lines, which the search reads. Every thread sees the
  // same flag, which no thread sets after the barrier.
  if (edge_fault.load(std::memory_order_relaxed)) {
    if (omp_get_thread_num() == 0) stop_at_first_edge_fault();
#pragma omp barrier
  }
  cBCn_set_team({{dkudgu.view(), "b", "cen", "+++"},
                 {dkvdyi.view(), "b", "cen", "+++"},
                 {dkwdtu.view(), "b", "cen", "+++"},
                 {dkudyi.view(), "b", "uvp", "---"},
                 {dkvdgu.view(), "b", "uvp", "---"},
                 {dkvdtu.view(), "b", "vwp", "-+-"},
                 {dkwdyi.view(), "b", "vwp", "-+-"},
                 {dkwdgu.view(), "b", "wup", "+-+"},
                 {dkudtu.view(), "b", "wup", "+-+"}});

  strain_and_rotation();
#pragma omp barrier
  // Without a barrier at the end: the fill writes the ghosts of the strain
  // and rotation and the bank grid lines of the odd edge fields only, and
  // the caller's next barrier completes it (see velgrad_team's callers).
  cBCn_set_team_nowait({{S11_c.view(), "b", "cen", "+++"},
                 {S22_c.view(), "b", "cen", "+++"},
                 {S33_c.view(), "b", "cen", "+++"},
                 {S12_uv.view(), "b", "uvp", "---"},
                 {S23_vw.view(), "b", "vwp", "-+-"},
                 {S31_wu.view(), "b", "wup", "+-+"},
                 {Om12_uv.view(), "b", "uvp", "---"},
                 {Om23_vw.view(), "b", "vwp", "-+-"},
                 {Om31_wu.view(), "b", "wup", "+-+"}});

  // S21, S32, S13 share the storage of S12, S23, S31; the diagonal of the
  // rotation rate reads the store's zeros. The rotation is antisymmetric,
  // Om^ji = -Om^ij, and its readers take the three members above.
}

void form_gradient_costs(ClosedRows& c) {
  const int jv = ny - j_REP, jn = nj;
  const int jt = jv > jn ? jv : jn;
  c.gradients.form(1, nl + 1, 1, jt, [&](int j, int k) { return row_cost(c, kGradientCosts, j, k, jv, jn); });
  c.strain.form(1, nl + 1, 1, jt, [&](int j, int k) { return row_cost(c, kStrainCosts, j, k, jv, jn); });
}

void VELGRAD() {
  FlatStrides::take(U_up.view());
  form_closed_rows();
#pragma omp parallel if (grid_threads())
  velgrad_team();
}

}  // namespace fluvia
