#include "turbulence/velgrad.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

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

// Means over the four cells of an edge of one symbol, positions m = 0..n-1
// of the rows r0..r3 (summed in that order, from 0), or +0 throughout where
// keep is false.
inline void edge_mean_block(const double* r0, const double* r1, const double* r2, const double* r3, int n,
                            bool keep, double* out) {
  if (!keep) {
    std::fill(out, out + n, 0.0);
    return;
  }
#pragma omp simd
  for (int m = 0; m < n; ++m) {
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

// The four gradient loops share out their rows among the threads of the
// team that calls them (without a barrier at the end: they write separate
// fields); the caller takes the field strides. Each row is formed at every
// position and a position next to a closed cell then takes zero, without a
// branch, so that the row is vectorised; a row with a gradient that is not
// a number (or, for the wu edges, beyond 1e99) at an open position is
// searched again for the first such position, which stops the run.

// Cell-centre gradients.
FLUVIA_WIDE_LOOPS
void centre_gradients() {
  const FlatView U = U_up.view();
  const FlatView V = V_vp.view();
  const FlatView W = W_wp.view();
  const auto L = LCB.view();
  const FlatView g111 = gam111_c.view(), g112 = gam112_c.view(), g113 = gam113_c.view();
  const FlatView g221 = gam221_c.view(), g222 = gam222_c.view(), g223 = gam223_c.view();
  const FlatView g331 = gam331_c.view(), g332 = gam332_c.view(), g333 = gam333_c.view();
  const FlatView dudgu = dkudgu.view(), dvdyi = dkvdyi.view(), dwdtu = dkwdtu.view();
#pragma omp for collapse(2) schedule(guided) nowait
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j) {
      int nan = 0;
      const std::int32_t* const l = &L(0, j, k);
#pragma omp simd reduction(| : nan)
      for (int i = 1; i <= ni; ++i) {
        const bool open = l[i] == 0;
        const double su = U(i, j, k) + U(i + 1, j, k);
        const double sv = V(i, j, k) + V(i, j + 1, k);
        const double sw = W(i, j, k) + W(i, j, k + 1);
        const double a =
            (g111(i, j, k) * su + g112(i, j, k) * sv + g113(i, j, k) * sw) * 0.5 + (U(i + 1, j, k) - U(i, j, k));
        const double b =
            (g221(i, j, k) * su + g222(i, j, k) * sv + g223(i, j, k) * sw) * 0.5 + (V(i, j + 1, k) - V(i, j, k));
        const double c =
            (g331(i, j, k) * su + g332(i, j, k) * sv + g333(i, j, k) * sw) * 0.5 + (W(i, j, k + 1) - W(i, j, k));
        dudgu(i, j, k) = open ? a : 0.0;
        dvdyi(i, j, k) = open ? b : 0.0;
        dwdtu(i, j, k) = open ? c : 0.0;
        nan |= open & (std::isnan(a) | std::isnan(b) | std::isnan(c));
      }
      if (nan)
        for (int i = 1; i <= ni; ++i) {
          if (std::isnan(dudgu(i, j, k))) stop_dkudgu(i, j, k, dudgu(i, j, k));
          if (std::isnan(dvdyi(i, j, k))) stop_plain("dkvdyi nan", i, j, k, dvdyi(i, j, k));
          if (std::isnan(dwdtu(i, j, k))) stop_plain("dkwdtu nan", i, j, k, dwdtu(i, j, k));
        }
    }
}

// vw edges: along i, between cells (i, j-1..j, k-1..k).
FLUVIA_WIDE_LOOPS
void vw_gradients() {
  const FlatView U = U_up.view();
  const FlatView V = V_vp.view();
  const FlatView W = W_wp.view();
  const auto L = LCB.view();
  const FlatView<double> c[6] = {gam231_c.view(), gam232_c.view(), gam233_c.view(),
                                 gam321_c.view(), gam322_c.view(), gam323_c.view()};
  const FlatView dvdtu = dkvdtu.view(), dwdyi = dkwdyi.view();
#pragma omp for collapse(2) schedule(guided) nowait
  for (int k = 1; k <= nl + 1; ++k)
    for (int j = 1; j <= ny - j_REP; ++j) {
      const int jl = j_below(j), jh = j_above(j), kl = k_below(k), kh = k_above(k);
      const bool wall = on_wall_line(j);  // Gamma^2_31, ^2_33, ^3_21, ^3_23 vanish there
      int nan = 0;
      const std::int32_t *const l = &L(0, j, k), *const ls = &L(0, j - 1, k);
      const std::int32_t *const lb = &L(0, j, k - 1), *const lsb = &L(0, j - 1, k - 1);
      for (int i0 = 1; i0 <= ni; i0 += kBlock) {
        const int n = ni - i0 + 1 < kBlock ? ni - i0 + 1 : kBlock;
        alignas(16) double g[6][kBlock];
        for (int m = 0; m < 6; ++m) {
          const bool keep = (m == 1 || m == 4) || !wall;
          edge_mean_block(&c[m](i0, jl, kl), &c[m](i0, jh, kl), &c[m](i0, jl, kh), &c[m](i0, jh, kh), n, keep, g[m]);
        }
#pragma omp simd reduction(| : nan)
        for (int m = 0; m < n; ++m) {
          const int i = i0 + m;
          const bool open = (l[i] | ls[i] | lb[i] | lsb[i]) == 0;
          const double sv = V(i, j, k - 1) + V(i, j, k);
          const double sw = W(i, j - 1, k) + W(i, j, k);
          const double u8 = (U(i, j - 1, k - 1) + U(i + 1, j - 1, k - 1) + U(i, j, k - 1) + U(i + 1, j, k - 1) +
                             U(i, j - 1, k) + U(i + 1, j - 1, k) + U(i, j, k) + U(i + 1, j, k)) *
                            0.125;
          const double a = (g[1][m] * sv + g[2][m] * sw) * 0.5 + (g[0][m] * u8 + V(i, j, k) - V(i, j, k - 1));
          const double b = (g[4][m] * sv + g[5][m] * sw) * 0.5 + (g[3][m] * u8 + W(i, j, k) - W(i, j - 1, k));
          dvdtu(i, j, k) = open ? a : 0.0;
          dwdyi(i, j, k) = open ? b : 0.0;
          nan |= open & (std::isnan(a) | std::isnan(b));
        }
      }
      if (nan)
        for (int i = 1; i <= ni; ++i) {
          if (std::isnan(dvdtu(i, j, k))) stop_plain("dkvdtu nan", i, j, k, dvdtu(i, j, k));
          if (std::isnan(dwdyi(i, j, k))) stop_plain("dkwdyi nan", i, j, k, dwdyi(i, j, k));
        }
    }
}

// uv edges: vertical, between cells (i-1..i, j-1..j, k).
FLUVIA_WIDE_LOOPS
void uv_gradients() {
  const FlatView U = U_up.view();
  const FlatView V = V_vp.view();
  const FlatView W = W_wp.view();
  const auto L = LCB.view();
  const FlatView<double> c[6] = {gam121_c.view(), gam122_c.view(), gam123_c.view(),
                                 gam211_c.view(), gam212_c.view(), gam213_c.view()};
  const FlatView dudyi = dkudyi.view(), dvdgu = dkvdgu.view();
  const int iu = nx - i_REP;
#pragma omp for collapse(2) schedule(guided) nowait
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= ny - j_REP; ++j) {
      const int jl = j_below(j), jh = j_above(j);
      const bool wall = on_wall_line(j);  // Gamma^1_21, ^1_23, ^2_11, ^2_13 vanish there
      int nan = 0;
      const std::int32_t *const l = &L(0, j, k), *const ls = &L(0, j - 1, k);
      for (int i0 = 1; i0 <= iu; i0 += kBlock) {
        const int n = iu - i0 + 1 < kBlock ? iu - i0 + 1 : kBlock;
        alignas(16) double g[6][kBlock];
        for (int m = 0; m < 6; ++m) {
          const bool keep = (m == 1 || m == 4) || !wall;
          edge_mean_block(&c[m](i0 - 1, jl, k), &c[m](i0, jl, k), &c[m](i0 - 1, jh, k), &c[m](i0, jh, k), n, keep,
                          g[m]);
        }
#pragma omp simd reduction(| : nan)
        for (int m = 0; m < n; ++m) {
          const int i = i0 + m;
          const bool open = (l[i] | l[i - 1] | ls[i] | ls[i - 1]) == 0;
          const double su = U(i, j - 1, k) + U(i, j, k);
          const double sv = V(i - 1, j, k) + V(i, j, k);
          const double w8 = (W(i - 1, j - 1, k) + W(i, j - 1, k) + W(i - 1, j, k) + W(i, j, k) +
                             W(i - 1, j - 1, k + 1) + W(i, j - 1, k + 1) + W(i - 1, j, k + 1) + W(i, j, k + 1)) *
                            0.125;
          const double a = (g[0][m] * su + g[1][m] * sv) * 0.5 + (g[2][m] * w8 + U(i, j, k) - U(i, j - 1, k));
          const double b = (g[3][m] * su + g[4][m] * sv) * 0.5 + (g[5][m] * w8 + V(i, j, k) - V(i - 1, j, k));
          dudyi(i, j, k) = open ? a : 0.0;
          dvdgu(i, j, k) = open ? b : 0.0;
          nan |= open & (std::isnan(a) | std::isnan(b));
        }
      }
      if (nan)
        for (int i = 1; i <= iu; ++i) {
          if (std::isnan(dudyi(i, j, k))) stop_plain("dkudyi nan", i, j, k, dudyi(i, j, k));
          if (std::isnan(dvdgu(i, j, k))) stop_plain("dkvdgu nan", i, j, k, dvdgu(i, j, k));
        }
    }
}

// wu edges: along j, between cells (i-1..i, j, k-1..k).
FLUVIA_WIDE_LOOPS
void wu_gradients() {
  const FlatView U = U_up.view();
  const FlatView V = V_vp.view();
  const FlatView W = W_wp.view();
  const auto L = LCB.view();
  const FlatView<double> c[6] = {gam311_c.view(), gam312_c.view(), gam313_c.view(),
                                 gam131_c.view(), gam132_c.view(), gam133_c.view()};
  const FlatView dwdgu = dkwdgu.view(), dudtu = dkudtu.view();
  const int iu = nx - i_REP;
#pragma omp for collapse(2) schedule(guided) nowait
  for (int k = 1; k <= nl + 1; ++k)
    for (int j = 1; j <= nj; ++j) {
      const int kl = k_below(k), kh = k_above(k);
      int big = 0;
      const std::int32_t *const l = &L(0, j, k), *const lb = &L(0, j, k - 1);
      for (int i0 = 1; i0 <= iu; i0 += kBlock) {
        const int n = iu - i0 + 1 < kBlock ? iu - i0 + 1 : kBlock;
        alignas(16) double g[6][kBlock];
        for (int m = 0; m < 6; ++m)
          edge_mean_block(&c[m](i0 - 1, j, kl), &c[m](i0, j, kl), &c[m](i0 - 1, j, kh), &c[m](i0, j, kh), n, true,
                          g[m]);
#pragma omp simd reduction(| : big)
        for (int m = 0; m < n; ++m) {
          const int i = i0 + m;
          const bool open = (l[i] | l[i - 1] | lb[i] | lb[i - 1]) == 0;
          const double su = U(i, j, k - 1) + U(i, j, k);
          const double sw = W(i - 1, j, k) + W(i, j, k);
          const double v8 = (V(i - 1, j, k - 1) + V(i, j, k - 1) + V(i - 1, j + 1, k - 1) + V(i, j + 1, k - 1) +
                             V(i - 1, j, k) + V(i, j, k) + V(i - 1, j + 1, k) + V(i, j + 1, k)) *
                            0.125;
          const double a = (g[0][m] * su + g[2][m] * sw) * 0.5 + (g[1][m] * v8 + W(i, j, k) - W(i - 1, j, k));
          const double b = (g[3][m] * su + g[5][m] * sw) * 0.5 + (g[4][m] * v8 + U(i, j, k) - U(i, j, k - 1));
          dwdgu(i, j, k) = open ? a : 0.0;
          dudtu(i, j, k) = open ? b : 0.0;
          big |= open & !(bounded(a) & bounded(b));
        }
      }
      if (big)
        for (int i = 1; i <= iu; ++i) {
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
}

inline double mean4(double a, double b, double c, double d) { return (a + b + c + d) * 0.25; }


// Doubled strain rate and rotation from the raised gradients: four loops
// run by the team of the caller, which write separate fields (no barrier
// at the end). As with the gradients, each row is formed whole and takes
// zero next to closed cells.
FLUVIA_WIDE_LOOPS
void strain_and_rotation() {
  {
  const auto L = LCB.view();
  const FlatView dudgu = dkudgu.view(), dvdyi = dkvdyi.view(), dwdtu = dkwdtu.view();
  const FlatView dudyi = dkudyi.view(), dvdgu = dkvdgu.view();
  const FlatView dvdtu = dkvdtu.view(), dwdyi = dkwdyi.view();
  const FlatView dwdgu = dkwdgu.view(), dudtu = dkudtu.view();

  // Centres: S^aa = 2 grad^a U^a.
  {
    const FlatView c11 = gi11_c.view(), c12 = gi12_c.view(), c13 = gi13_c.view();
    const FlatView c21 = gi21_c.view(), c22 = gi22_c.view(), c23 = gi23_c.view();
    const FlatView c31 = gi31_c.view(), c32 = gi32_c.view(), c33 = gi33_c.view();
    const FlatView s11 = S11_c.view(), s22 = S22_c.view(), s33 = S33_c.view();
#pragma omp for collapse(2) schedule(guided) nowait
    for (int k = 1; k <= nl; ++k)
      for (int j = 1; j <= nj; ++j) {
        const std::int32_t* const l = &L(0, j, k);
#pragma omp simd
        for (int i = 1; i <= ni; ++i) {
          const bool open = l[i] == 0;
          const double u1 = dudgu(i, j, k);
          const double u2 = mean4(dudyi(i, j, k), dudyi(i + 1, j, k), dudyi(i, j + 1, k), dudyi(i + 1, j + 1, k));
          const double u3 = mean4(dudtu(i, j, k), dudtu(i + 1, j, k), dudtu(i, j, k + 1), dudtu(i + 1, j, k + 1));
          const double v1 = mean4(dvdgu(i, j, k), dvdgu(i + 1, j, k), dvdgu(i, j + 1, k), dvdgu(i + 1, j + 1, k));
          const double v2 = dvdyi(i, j, k);
          const double v3 = mean4(dvdtu(i, j, k), dvdtu(i, j + 1, k), dvdtu(i, j, k + 1), dvdtu(i, j + 1, k + 1));
          const double w1 = mean4(dwdgu(i, j, k), dwdgu(i + 1, j, k), dwdgu(i, j, k + 1), dwdgu(i + 1, j, k + 1));
          const double w2 = mean4(dwdyi(i, j, k), dwdyi(i, j + 1, k), dwdyi(i, j, k + 1), dwdyi(i, j + 1, k + 1));
          const double w3 = dwdtu(i, j, k);
          const double a = 2.0 * (c11(i, j, k) * u1 + c12(i, j, k) * u2 + c13(i, j, k) * u3);
          const double b = 2.0 * (c21(i, j, k) * v1 + c22(i, j, k) * v2 + c23(i, j, k) * v3);
          const double c = 2.0 * (c31(i, j, k) * w1 + c32(i, j, k) * w2 + c33(i, j, k) * w3);
          s11(i, j, k) = where_open(open, a);
          s22(i, j, k) = where_open(open, b);
          s33(i, j, k) = where_open(open, c);
        }
      }
  }

  const FlatView n11 = gi11_g.view(), n12 = gi12_g.view(), n13 = gi13_g.view();
  const FlatView n21 = gi21_g.view(), n22 = gi22_g.view(), n23 = gi23_g.view();
  const FlatView n31 = gi31_g.view(), n32 = gi32_g.view(), n33 = gi33_g.view();

  // vw edges: A = grad^3 U^2, B = grad^2 U^3; end nodes (i,j,k), (i+1,j,k).
  {
    const FlatView s23 = S23_vw.view(), o23 = Om23_vw.view();
#pragma omp for collapse(2) schedule(guided) nowait
    for (int k = 1; k <= nl + 1; ++k)
      for (int j = 1; j <= ny - j_REP; ++j) {
        const std::int32_t *const l = &L(0, j, k), *const ls = &L(0, j - 1, k);
        const std::int32_t *const lb = &L(0, j, k - 1), *const lsb = &L(0, j - 1, k - 1);
#pragma omp simd
        for (int i = 1; i <= ni; ++i) {
          const bool open = (l[i] | ls[i] | lb[i] | lsb[i]) == 0;
          const double v1 = mean4(dvdgu(i, j, k - 1), dvdgu(i + 1, j, k - 1), dvdgu(i, j, k), dvdgu(i + 1, j, k));
          const double v2 = mean4(dvdyi(i, j - 1, k - 1), dvdyi(i, j, k - 1), dvdyi(i, j - 1, k), dvdyi(i, j, k));
          const double v3 = dvdtu(i, j, k);
          const double w1 = mean4(dwdgu(i, j - 1, k), dwdgu(i + 1, j - 1, k), dwdgu(i, j, k), dwdgu(i + 1, j, k));
          const double w2 = dwdyi(i, j, k);
          const double w3 = mean4(dwdtu(i, j - 1, k - 1), dwdtu(i, j, k - 1), dwdtu(i, j - 1, k), dwdtu(i, j, k));
          const double A = 0.5 * (n31(i, j, k) + n31(i + 1, j, k)) * v1 + 0.5 * (n32(i, j, k) + n32(i + 1, j, k)) * v2 +
                           0.5 * (n33(i, j, k) + n33(i + 1, j, k)) * v3;
          const double B = 0.5 * (n21(i, j, k) + n21(i + 1, j, k)) * w1 + 0.5 * (n22(i, j, k) + n22(i + 1, j, k)) * w2 +
                           0.5 * (n23(i, j, k) + n23(i + 1, j, k)) * w3;
          s23(i, j, k) = where_open(open, A + B);
          o23(i, j, k) = where_open(open, A - B);
        }
      }
  }

  // uv edges: A = grad^2 U^1, B = grad^1 U^2; end nodes (i,j,k), (i,j,k+1).
  {
    const FlatView s12 = S12_uv.view(), o12 = Om12_uv.view();
#pragma omp for collapse(2) schedule(guided) nowait
    for (int k = 1; k <= nl; ++k)
      for (int j = 1; j <= ny - j_REP; ++j) {
        const std::int32_t *const l = &L(0, j, k), *const ls = &L(0, j - 1, k);
#pragma omp simd
        for (int i = 1; i <= nx - i_REP; ++i) {
          const bool open = (l[i] | l[i - 1] | ls[i] | ls[i - 1]) == 0;
          const double u1 = mean4(dudgu(i - 1, j - 1, k), dudgu(i, j - 1, k), dudgu(i - 1, j, k), dudgu(i, j, k));
          const double u2 = dudyi(i, j, k);
          const double u3 = mean4(dudtu(i, j - 1, k), dudtu(i, j, k), dudtu(i, j - 1, k + 1), dudtu(i, j, k + 1));
          const double v1 = dvdgu(i, j, k);
          const double v2 = mean4(dvdyi(i - 1, j - 1, k), dvdyi(i, j - 1, k), dvdyi(i - 1, j, k), dvdyi(i, j, k));
          const double v3 = mean4(dvdtu(i - 1, j, k), dvdtu(i, j, k), dvdtu(i - 1, j, k + 1), dvdtu(i, j, k + 1));
          const double A = 0.5 * (n21(i, j, k) + n21(i, j, k + 1)) * u1 + 0.5 * (n22(i, j, k) + n22(i, j, k + 1)) * u2 +
                           0.5 * (n23(i, j, k) + n23(i, j, k + 1)) * u3;
          const double B = 0.5 * (n11(i, j, k) + n11(i, j, k + 1)) * v1 + 0.5 * (n12(i, j, k) + n12(i, j, k + 1)) * v2 +
                           0.5 * (n13(i, j, k) + n13(i, j, k + 1)) * v3;
          s12(i, j, k) = where_open(open, A + B);
          o12(i, j, k) = where_open(open, A - B);
        }
      }
  }

  // wu edges: A = grad^1 U^3, B = grad^3 U^1; end nodes (i,j,k), (i,j+1,k).
  {
    const FlatView s31 = S31_wu.view(), o31 = Om31_wu.view();
#pragma omp for collapse(2) schedule(guided) nowait
    for (int k = 1; k <= nl + 1; ++k)
      for (int j = 1; j <= nj; ++j) {
        const std::int32_t *const l = &L(0, j, k), *const lb = &L(0, j, k - 1);
        // The four means of an edge, also for the report of a strain rate
        // that is not finite.
        auto w2_of = [&](int i) {
          return mean4(dwdyi(i - 1, j, k), dwdyi(i, j, k), dwdyi(i - 1, j + 1, k), dwdyi(i, j + 1, k));
        };
        auto w3_of = [&](int i) {
          return mean4(dwdtu(i - 1, j, k - 1), dwdtu(i, j, k - 1), dwdtu(i - 1, j, k), dwdtu(i, j, k));
        };
        auto u1_of = [&](int i) {
          return mean4(dudgu(i - 1, j, k - 1), dudgu(i, j, k - 1), dudgu(i - 1, j, k), dudgu(i, j, k));
        };
        auto u2_of = [&](int i) {
          return mean4(dudyi(i, j, k - 1), dudyi(i, j + 1, k - 1), dudyi(i, j, k), dudyi(i, j + 1, k));
        };
        int big = 0;
#pragma omp simd reduction(| : big)
        for (int i = 1; i <= nx - i_REP; ++i) {
          const bool open = (l[i] | l[i - 1] | lb[i] | lb[i - 1]) == 0;
          const double w1 = dwdgu(i, j, k);
          const double w2 = w2_of(i);
          const double w3 = w3_of(i);
          const double u1 = u1_of(i);
          const double u2 = u2_of(i);
          const double u3 = dudtu(i, j, k);
          const double A = 0.5 * (n11(i, j, k) + n11(i, j + 1, k)) * w1 + 0.5 * (n12(i, j, k) + n12(i, j + 1, k)) * w2 +
                           0.5 * (n13(i, j, k) + n13(i, j + 1, k)) * w3;
          const double B = 0.5 * (n31(i, j, k) + n31(i, j + 1, k)) * u1 + 0.5 * (n32(i, j, k) + n32(i, j + 1, k)) * u2 +
                           0.5 * (n33(i, j, k) + n33(i, j + 1, k)) * u3;
          const double sv = A + B;
          s31(i, j, k) = where_open(open, sv);
          o31(i, j, k) = where_open(open, A - B);
          big |= open & !bounded(sv);
        }
        if (big)
          for (int i = 1; i <= nx - i_REP; ++i)
            if (!bounded(s31(i, j, k))) stop_ehantg(i, j, k, s31(i, j, k), w2_of(i), w3_of(i), u1_of(i), u2_of(i));
      }
  }
  }
}


}  // namespace

FLUVIA_WIDE_LOOPS
void velgrad_team() {
  // The gradients use the step work space: what their last user left is
  // cleared, so that the positions no loop or ghost fill below writes read 0.
  // Each loop writes every element of its range, so only the rest is
  // cleared, at the same time as the loops.
  const int iu = nx - i_REP, jv = ny - j_REP;
  clear_outside_team({OuterClear{dkudgu.view(), 1, ni, 1, nj, 1, nl},
                      OuterClear{dkvdyi.view(), 1, ni, 1, nj, 1, nl},
                      OuterClear{dkvdtu.view(), 1, ni, 1, jv, 1, nl + 1},
                      OuterClear{dkwdyi.view(), 1, ni, 1, jv, 1, nl + 1},
                      OuterClear{dkudyi.view(), 1, iu, 1, jv, 1, nl},
                      OuterClear{dkvdgu.view(), 1, iu, 1, jv, 1, nl},
                      OuterClear{dkwdgu.view(), 1, iu, 1, nj, 1, nl + 1},
                      OuterClear{dkudtu.view(), 1, iu, 1, nj, 1, nl + 1}});
  centre_gradients();
  // A gradient that is not a number stops the run; the centres are checked
  // before any edge, as on one thread.
#pragma omp barrier
  vw_gradients();
  uv_gradients();
  wu_gradients();
#pragma omp barrier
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
  cBCn_set_team({{S11_c.view(), "b", "cen", "+++"},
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

void VELGRAD() {
  FlatStrides::take(U_up.view());
#pragma omp parallel if (grid_threads())
  velgrad_team();
}

}  // namespace fluvia
