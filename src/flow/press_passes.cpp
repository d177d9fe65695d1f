// HSMAC passes: every face flux from the current pressure, the divergence
// test of the fluid cells, and the column sweeps that move the pressure
// (see press.hpp for the method, press_work.hpp for the parts of the step).
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>

#include <omp.h>

#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "common/flat_view.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/step_work.hpp"
#include "fields/threads.hpp"
#include "flow/press_work.hpp"
#include "inflow/dam_gate.hpp"

namespace fluvia::hsmac {

namespace {

// Over-relaxation of the column updates. Over 10 s of a 200 m channel
// (101 x 21 nodes, 10 layers) and of the 50 m example the passes per step
// were, for 1.0 / 1.25 / 1.5 / 1.7: 8 / 6 / 9 / 17 and 3 / 4 / 7 / -; larger
// values overshoot the modes that one column solve already removes.
constexpr double kOmega = 1.25;

// Cross derivative of the pressure across a face, along a direction m normal
// to the face's own. A, B are the face's cells (lower, higher index), the
// +/- suffix marks their neighbours one index up or down in m; gp, gm are the
// covariant node metric summed over the face's +m and -m edge: its sign
// chooses the diagonal pair that straddles the edge. One-sided forms by
// i_WALL_PRESS where only one side is open.
[[gnu::noinline]] double cross_deriv(double pA, double pB, double pAp, double pBp, double pAm, double pBm,
                          int open_p, int open_m, double gp, double gm) {
  if (open_p && open_m) {
    const double qp = gp < 0.0 ? pBp + pA : pAp + pB;
    const double qm = gm < 0.0 ? pAm + pB : pBm + pA;
    return (qp - qm) / 2.0;
  }
  if (!open_p && !open_m) return 0.0;
  const double s = pA + pB;
  if (open_p) {
    switch (i_WALL_PRESS) {
      case 0: return 0.0;
      case 1: return (pAp + pBp - s) / 2.0;
      case 2: return ((gp < 0.0 ? pBp + pA : pAp + pB) - s) / 4.0;
      default: break;
    }
  } else {
    switch (i_WALL_PRESS) {
      case 0: return 0.0;
      case 1: return (s - pAm - pBm) / 2.0;
      case 2: return (s - (gm < 0.0 ? pAm + pB : pBm + pA)) / 4.0;
      default: break;
    }
  }
  // An unknown wall option (reported once per pressure step, and refused at
  // start-up): the wall side gives no cross gradient, as with option 0.
  return 0.0;
}


// Cross derivative from a face's four mask bits (see cross_deriv).
[[gnu::always_inline]] inline double cross_masked(unsigned m, double pA, double pB, double pAp, double pBp, double pAm, double pBm) {
  const bool open_p = m & 1u, open_m = m & 2u;
  if (open_p && open_m) {
    const double qp = (m & 4u) ? pBp + pA : pAp + pB;
    const double qm = (m & 8u) ? pAm + pB : pBm + pA;
    return (qp - qm) / 2.0;
  }
  if (!open_p && !open_m) return 0.0;
  return cross_deriv(pA, pB, pAp, pBp, pAm, pBm, open_p, open_m, (m & 4u) ? -1.0 : 1.0, (m & 8u) ? -1.0 : 1.0);
}


// x1 where the sign bit Bit of the mask m is set, else x0: the bit moved to
// the top of the word, where a vector blend reads its choice directly.
template <unsigned Bit>
[[gnu::always_inline]] inline double pick_bit(std::uint64_t m, double x1, double x0) {
  static_assert(std::has_single_bit(Bit), "one sign bit");
  return pick(bits_if(std::int64_t(m << (63 - std::countr_zero(Bit))) < 0), x1, x0);
}

// Two-sided cross derivative of an open face from its sign bits BitP, BitM
// (the +edge and the -edge of one cross direction), as cross_masked forms
// it: both sums of each side are formed and the sign bit picks one.
template <unsigned BitP, unsigned BitM>
[[gnu::always_inline]] inline double cross_open(std::uint64_t m, double pA, double pB, double pAp, double pBp,
                                                double pAm, double pBm) {
  const double qp = pick_bit<BitP>(m, pBp + pA, pAp + pB);
  const double qm = pick_bit<BitM>(m, pAm + pB, pBm + pA);
  return (qp - qm) / 2.0;
}


// Flat index of (i, j, k) in the arrays of the passes, which all lie on the
// standard box (passes_ready): neighbours are +-1, +-sj and +-sk away.
struct FlatIndex {
  Box<3> B = standard_box();
  std::ptrdiff_t sj = B.extent(0), sk = B.extent(0) * B.extent(1);
  std::ptrdiff_t operator()(int i, int j, int k) const {
    return (std::ptrdiff_t(i) - B.lo[0]) + (std::ptrdiff_t(j) - B.lo[1]) * sj + (std::ptrdiff_t(k) - B.lo[2]) * sk;
  }
};

// The faces of one direction as a pass forms them: A = the face's lower
// cell at p - a, B = its cell at p; the first and second cross directions
// step by d1 and d2.
struct FaceSet {
  const std::uint16_t* mask;
  const double* src;    // provisional flux
  const double* step;   // pressure-gradient step times sqrt(g)
  const double* c0;     // metric along the face's own direction
  const double* c1;     // and along its first and second cross directions
  const double* c2;
  const double* grid;   // grid velocity (faces of class 1)
  const double* rgd;
  std::ptrdiff_t a, d1, d2;
  const char* error;  // message for a face of no valid class
};

// Two-sided cross derivative with the pair of each side fixed: Plus, Minus
// as the sign bits of the +edge and the -edge say (see cross_open).
template <bool Plus, bool Minus>
[[gnu::always_inline]] inline double cross_fixed(double pA, double pB, double pAp, double pBp, double pAm, double pBm) {
  const double qp = Plus ? pBp + pA : pAp + pB;
  const double qm = Minus ? pAm + pB : pBm + pA;
  return (qp - qm) / 2.0;
}

// The pair sum of one side of a two-sided cross derivative: x1 where the
// sign bit Bit is set, else x0; the bit is the face's own (mask m) where it
// is the run's free bit, else the one the run shares (S).
template <unsigned Bit, unsigned S, unsigned Free>
[[gnu::always_inline]] inline double side_sum(std::uint64_t m, double x1, double x0) {
  if constexpr (Bit == Free)
    return pick_bit<Bit>(m, x1, x0);
  else
    return (S & Bit) != 0u ? x1 : x0;
}

// Two-sided cross derivative with the pair of each side fixed by S but for
// the free sign bit, which the face's mask m gives (as cross_fixed and
// cross_open form it).
template <unsigned BitP, unsigned BitM, unsigned S, unsigned Free>
[[gnu::always_inline]] inline double cross_free(std::uint64_t m, double pA, double pB, double pAp, double pBp,
                                                double pAm, double pBm) {
  const double qp = side_sum<BitP, S, Free>(m, pBp + pA, pAp + pB);
  const double qm = side_sum<BitM, S, Free>(m, pAm + pB, pBm + pA);
  return (qp - qm) / 2.0;
}

// The faces of a run whose cross derivatives are two-sided (First, Second)
// or zero; each face alone, so the order of the faces changes no value. The
// sign bits of each face's mask pick the pairs of its two-sided cross
// derivatives, or, Fixed, the sign bits S that all faces of the run share
// but for the bit Free (0: none), which each face's mask gives.
// The flux of face i goes to out[i].
template <bool First, bool Second, bool Fixed = false, unsigned S = 0, unsigned Free = 0>
[[gnu::always_inline]] inline void form_run(const FaceSet& f, const double* P, std::ptrdiff_t row, int ia, int ib,
                                            double* __restrict out) {
  const std::uint16_t* const mk = f.mask;
  const double* const src = f.src;
  const double* const st = f.step;
  const double* const c0 = f.c0;
  const double* const c1 = f.c1;
  const double* const c2 = f.c2;
  const std::ptrdiff_t a = f.a, d1 = f.d1, d2 = f.d2;
#pragma omp simd
  for (int i = ia; i <= ib; ++i) {
    const std::ptrdiff_t p = row + i, q = p - a;
    const double pA = P[q], pB = P[p];
    double x1 = 0.0, x2 = 0.0;
    if constexpr (Fixed && Free != 0) {
      const std::uint64_t m = mk[p];
      if constexpr (First)
        x1 = cross_free<kSignP1, kSignM1, S, Free>(m, pA, pB, P[q + d1], P[p + d1], P[q - d1], P[p - d1]);
      if constexpr (Second)
        x2 = cross_free<kSignP2, kSignM2, S, Free>(m, pA, pB, P[q + d2], P[p + d2], P[q - d2], P[p - d2]);
    } else if constexpr (Fixed) {
      if constexpr (First)
        x1 = cross_fixed<(S & kSignP1) != 0, (S & kSignM1) != 0>(pA, pB, P[q + d1], P[p + d1], P[q - d1], P[p - d1]);
      if constexpr (Second)
        x2 = cross_fixed<(S & kSignP2) != 0, (S & kSignM2) != 0>(pA, pB, P[q + d2], P[p + d2], P[q - d2], P[p - d2]);
    } else {
      const std::uint64_t m = mk[p];
      if constexpr (First)
        x1 = cross_open<kSignP1, kSignM1>(m, pA, pB, P[q + d1], P[p + d1], P[q - d1], P[p - d1]);
      if constexpr (Second)
        x2 = cross_open<kSignP2, kSignM2>(m, pA, pB, P[q + d2], P[p + d2], P[q - d2], P[p - d2]);
    }
    out[i] = src[p] - st[p] * (c0[p] * (pB - pA) + c1[p] * x1 + c2[p] * x2);
  }
}

// A run of faces that share the sign bits S (but for Free), in a function
// of its own for each S (form_fixed picks one).
template <bool First, bool Second, unsigned S, unsigned Free = 0>
FLUVIA_WIDE_LOOPS
void form_run_fixed(const FaceSet& f, const double* P, std::ptrdiff_t row, int ia, int ib, double* out) {
  form_run<First, Second, true, S, Free>(f, P, row, ia, ib, out);
}

// A run whose faces pick their pairs by their own sign bits, in a function
// of its own for each form (form_faces stays a small dispatch).
template <bool First, bool Second>
FLUVIA_WIDE_LOOPS
[[gnu::noinline]] void form_run_each(const FaceSet& f, const double* P, std::ptrdiff_t row, int ia, int ib,
                                     double* out) {
  form_run<First, Second>(f, P, row, ia, ib, out);
}

// A run of faces of any form, each as its mask says: every face as an open
// face first, then every other face again as its mask says. A face of no
// valid class (a corrupt flag sum, reported with a pause) keeps the open
// form, which reads the pressure of closed and ghost cells (all within the
// standard box).
FLUVIA_WIDE_LOOPS
[[gnu::noinline]] void form_mixed(const FaceSet& f, const double* P, std::ptrdiff_t row, int ia, int ib, double* out) {
  form_run<true, true>(f, P, row, ia, ib, out);
  for (int i = ia; i <= ib; ++i) {
    const std::ptrdiff_t p = row + i, q = p - f.a;
    const unsigned m = f.mask[p];
    if (open_face(m)) continue;
    const unsigned s = m & 3u;
    if (s == 0) {
      const double pA = P[q], pB = P[p];
      const double x1 = (m & kXiCut) ? 0.0
                                     : cross_masked(m >> 2, pA, pB, P[q + f.d1], P[p + f.d1], P[q - f.d1],
                                                    P[p - f.d1]);
      const double x2 = cross_masked(m >> 6, pA, pB, P[q + f.d2], P[p + f.d2], P[q - f.d2], P[p - f.d2]);
      out[i] = f.src[p] - f.step[p] * (f.c0[p] * (pB - pA) + f.c1[p] * x1 + f.c2[p] * x2);
    } else if (s == 1) {
      out[i] = f.grid[p] * f.rgd[p];
    } else if (s == 2) {
      out[i] = 0.0;
    } else {
      print_line(f.error);
      pause_enter();
    }
  }
}

// The sign bits of combination c of the bits a form reads: bits 0 and 1 of
// c the +edge and the -edge of the first cross direction (when First),
// the next two those of the second (when Second).
template <bool First, bool Second>
constexpr unsigned signs_of(unsigned c) {
  unsigned s = 0;
  if (First) {
    s |= (c & 1u) ? kSignP1 : 0u;
    s |= (c & 2u) ? kSignM1 : 0u;
    c >>= 2;
  }
  if (Second) {
    s |= (c & 1u) ? kSignP2 : 0u;
    s |= (c & 2u) ? kSignM2 : 0u;
  }
  return s;
}

// The number of the combination whose sign bits are s: the inverse of
// signs_of, a few shifts, checked against it for every combination below.
template <bool First, bool Second>
constexpr unsigned combination_of(unsigned s) {
  if constexpr (First && Second) return ((s >> 4) & 3u) | ((s >> 6) & 12u);
  if constexpr (First) return (s >> 4) & 3u;
  return (s >> 8) & 3u;
}

template <bool First, bool Second>
constexpr bool combinations_packed() {
  for (unsigned c = 0; c < ((First && Second) ? 16u : 4u); ++c)
    if (combination_of<First, Second>(signs_of<First, Second>(c)) != c) return false;
  return true;
}
static_assert(combinations_packed<true, true>() && combinations_packed<true, false>() &&
              combinations_packed<false, true>());

// The run whose shared sign bits are those of combination C (see
// signs_of), by the instance of form_run_fixed for them (combinations that
// set the free bit are never described).
template <bool First, bool Second, unsigned Free, unsigned C>
[[gnu::always_inline]] inline void form_case(const FaceSet& f, const double* P, std::ptrdiff_t row, int ia, int ib,
                                             double* out) {
  constexpr unsigned S = signs_of<First, Second>(C);
  if constexpr ((S & Free) == 0u) form_run_fixed<First, Second, S, Free>(f, P, row, ia, ib, out);
}

// The run with the shared sign bits s (only bits the form reads, never its
// free bit): the bits are packed into the number of their combination, so
// a single jump picks the instance rather than a test per combination.
template <bool First, bool Second, unsigned Free = 0>
[[gnu::always_inline]] inline void form_fixed(const FaceSet& f, const double* P, std::ptrdiff_t row, int ia, int ib,
                                              unsigned s, double* out) {
  if constexpr (First && Second) {
    switch (combination_of<First, Second>(s)) {
      case 0: form_case<First, Second, Free, 0>(f, P, row, ia, ib, out); break;
      case 1: form_case<First, Second, Free, 1>(f, P, row, ia, ib, out); break;
      case 2: form_case<First, Second, Free, 2>(f, P, row, ia, ib, out); break;
      case 3: form_case<First, Second, Free, 3>(f, P, row, ia, ib, out); break;
      case 4: form_case<First, Second, Free, 4>(f, P, row, ia, ib, out); break;
      case 5: form_case<First, Second, Free, 5>(f, P, row, ia, ib, out); break;
      case 6: form_case<First, Second, Free, 6>(f, P, row, ia, ib, out); break;
      case 7: form_case<First, Second, Free, 7>(f, P, row, ia, ib, out); break;
      case 8: form_case<First, Second, Free, 8>(f, P, row, ia, ib, out); break;
      case 9: form_case<First, Second, Free, 9>(f, P, row, ia, ib, out); break;
      case 10: form_case<First, Second, Free, 10>(f, P, row, ia, ib, out); break;
      case 11: form_case<First, Second, Free, 11>(f, P, row, ia, ib, out); break;
      case 12: form_case<First, Second, Free, 12>(f, P, row, ia, ib, out); break;
      case 13: form_case<First, Second, Free, 13>(f, P, row, ia, ib, out); break;
      case 14: form_case<First, Second, Free, 14>(f, P, row, ia, ib, out); break;
      default: form_case<First, Second, Free, 15>(f, P, row, ia, ib, out); break;
    }
  } else {
    switch (combination_of<First, Second>(s)) {
      case 0: form_case<First, Second, Free, 0>(f, P, row, ia, ib, out); break;
      case 1: form_case<First, Second, Free, 1>(f, P, row, ia, ib, out); break;
      case 2: form_case<First, Second, Free, 2>(f, P, row, ia, ib, out); break;
      default: form_case<First, Second, Free, 3>(f, P, row, ia, ib, out); break;
    }
  }
}

// The faces of one half row (the row of faces starting at flat index row)
// from its description d; the flux of face i goes to out[i], in the row of
// the fluxes.
FLUVIA_WIDE_LOOPS
void form_faces(const FaceSet& f, const double* P, std::ptrdiff_t row, const std::int32_t* d, double* out) {
  const int n = d[0];
  for (int r = 0; r < n; ++r) {
    const int ia = d[1 + r], ib = d[2 + r] - 1;
    const std::int32_t code = d[2 + kMaxRuns + r];
    if (code & kSignsFixed) {
      const unsigned s = unsigned(code) >> kSignShift;
      const int free = (code >> kFreeShift) & ((1 << (kSignShift - kFreeShift)) - 1);
      switch (code & (kSignsFixed - 1)) {
        case kFormOpen:
          switch (free) {
            case 1: form_fixed<true, true, kSignP1>(f, P, row, ia, ib, s, out); break;
            case 2: form_fixed<true, true, kSignM1>(f, P, row, ia, ib, s, out); break;
            case 3: form_fixed<true, true, kSignP2>(f, P, row, ia, ib, s, out); break;
            case 4: form_fixed<true, true, kSignM2>(f, P, row, ia, ib, s, out); break;
            default: form_fixed<true, true>(f, P, row, ia, ib, s, out); break;
          }
          break;
        case kFormFirst:
          switch (free) {
            case 1: form_fixed<true, false, kSignP1>(f, P, row, ia, ib, s, out); break;
            case 2: form_fixed<true, false, kSignM1>(f, P, row, ia, ib, s, out); break;
            default: form_fixed<true, false>(f, P, row, ia, ib, s, out); break;
          }
          break;
        default:
          switch (free) {
            case 3: form_fixed<false, true, kSignP2>(f, P, row, ia, ib, s, out); break;
            case 4: form_fixed<false, true, kSignM2>(f, P, row, ia, ib, s, out); break;
            default: form_fixed<false, true>(f, P, row, ia, ib, s, out); break;
          }
          break;
      }
      continue;
    }
    switch (code) {
      case kFormOpen: form_run_each<true, true>(f, P, row, ia, ib, out); break;
      case kFormFirst: form_run_each<true, false>(f, P, row, ia, ib, out); break;
      case kFormSecond: form_run_each<false, true>(f, P, row, ia, ib, out); break;
      case kFormNone: form_run_each<false, false>(f, P, row, ia, ib, out); break;
      case kFormGrid:
        for (int i = ia; i <= ib; ++i) out[i] = f.grid[row + i] * f.rgd[row + i];
        break;
      case kFormClosed:
        for (int i = ia; i <= ib; ++i) out[i] = 0.0;
        break;
      default: form_mixed(f, P, row, ia, ib, out); break;
    }
  }
}

// How the flux through a w-face changes with the pressure of the cell below
// (eA) and of the cell above (eB) through its cross derivatives when these
// are one-sided: beside a closed column (a wall, a dry bank column, an
// obstacle) the one-sided difference reads the face's own two cells, so the
// column's pressure enters its own vertical fluxes beyond the main term.
// Where the layers slope steeply across such a column (a bank) that share
// is of the order of the main term, and a column solve that leaves it out
// overshoots: the pressure then flips sign from pass to pass and grows.
// Centred cross derivatives are left out (0). s31, s32: the pressure-
// gradient step times the cross metric of the face.
[[gnu::always_inline]] inline void wall_cross_self(unsigned m, double s31, double s32, double& eA, double& eB) {
  eA = 0.0;
  eB = 0.0;
  const unsigned mx = (m & kXiCut) ? 0u : (m >> 2), my = m >> 6;
  if (((mx & 3u) == 1u || (mx & 3u) == 2u) && s31 != 0.0) {
    eA -= s31 * cross_masked(mx, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0);
    eB -= s31 * cross_masked(mx, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0);
  }
  if (((my & 3u) == 1u || (my & 3u) == 2u) && s32 != 0.0) {
    eA -= s32 * cross_masked(my, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0);
    eB -= s32 * cross_masked(my, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0);
  }
}


// The one-sided cross share of the w-face q (between layers kf - 1 and kf)
// in the column solve of its cells: see wall_cross_self.
struct WallSelf {
  const std::uint16_t* mw = nullptr;
  const double* sw = nullptr;
  const double* c31 = nullptr;
  const double* c32 = nullptr;
  int top = 0;
  void operator()(std::ptrdiff_t q, int kf, double& eA, double& eB) const {
    eA = 0.0;
    eB = 0.0;
    if (kf < 2 || kf > top) return;
    const unsigned m = mw[q];
    if ((m & 3u) != 0u) return;
    wall_cross_self(m, sw[q] * c31[q], sw[q] * c32[q], eA, eB);
  }
};

// The arrays of the elimination factors, on the standard box (one flat
// index; sj, sk: the row and layer strides).
struct FactorArrays {
  const double* cu;
  const double* cv;
  const double* cw;
  const double* c;  // pressure coefficients
  double* fu;       // upper factors
  double* fp;       // pivots
  std::ptrdiff_t sj, sk;
};

// The cells ia..ib of layer k of a row (row: the flat index of its column
// 0, at which the arrays are given; fu_below: the upper factors of the
// layer below): each one's pivot and upper factor, from the upper factor of the cell
// below (the layer's choices fixed: bottom layer, layer below the top one,
// one-sided cross shares). A closed cell (l != 0) takes 0. With no one-sided
// cross shares the loop is free of choices (each cell's factors are formed
// and a closed cell's replaced by 0; the coefficient of an isolated cell is
// formed for every cell and kept where it is wanted), so it is vectorised.
template <bool Bottom, bool BelowTop, bool Walls>
[[gnu::always_inline]] inline void factor_layer(const WallSelf& wall_self, std::ptrdiff_t row, int k, int ia, int ib,
                                                const std::int32_t* __restrict l, const std::int32_t* __restrict ltop,
                                                const double* __restrict cu, const double* __restrict cv,
                                                const double* __restrict cw, const double* __restrict c,
                                                const double* __restrict fu_below, double* __restrict fu,
                                                double* __restrict fp, std::ptrdiff_t sj, std::ptrdiff_t sk) {
  for (int i = ia; i <= ib; ++i) {
    double eAb = 0.0, eBb = 0.0, eAt = 0.0, eBt = 0.0;
    if constexpr (Walls) {
      if (l[i] != 0) {
        fu[i] = 0.0;
        fp[i] = 0.0;
        continue;
      }
      wall_self(row + i, k, eAb, eBb);
      wall_self(row + i + sk, k + 1, eAt, eBt);
    }
    const bool tied = BelowTop && ltop[i] == 0;
    const double up = BelowTop ? 0.0 : cw[i + sk];
    const double lo = Bottom ? 0.0 : cw[i];
    // The one-sided cross share stiffens the column where it adds to the
    // diagonal: counted there, the solve steps less and does not overshoot.
    // Where it softens the column it is left out, so the step is never
    // larger than the main terms give.
    const double diag = cu[i + 1] + cu[i] + cv[i + sj] + cv[i] + cw[i] + pick(bits_if(tied), 0.66666667, 1.0) * cw[i + sk] +
                        std::max(0.0, eAt - eBb + (tied ? 0.33333333 * eBt : 0.0));
    const double piv0 = Bottom ? diag : diag + lo * fu_below[i];
    // A cell that no open face connects to the rest has no pressure
    // correction of its own; the plain HSMAC coefficient keeps it finite.
    const bool isolated = !(piv0 > 1e-12 * diag) | !(piv0 > 0.0);
    if constexpr (Walls) {
      const double piv = isolated ? 1.0 / c[i] : piv0;
      fu[i] = -up / piv;
      fp[i] = piv;
    } else {
      const double piv = pick(bits_if(isolated), 1.0 / c[i], piv0);
      const std::uint64_t open = bits_if(l[i] == 0);
      fu[i] = pick(open, -up / piv, 0.0);
      fp[i] = pick(open, piv, 0.0);
    }
  }
}

// The factors of the columns ia..ib of row j, bottom up. l1: the flags of
// the row's first layer, lk their layer stride.
// One layer of a half row with its place in the column fixed at compile
// time: the factor arrays offset to the layer's row.
template <bool Bottom, bool BelowTop, bool Walls>
[[gnu::always_inline]] inline void factor_row_layer(const FactorArrays& a, const WallSelf& wall_self,
                                                    std::ptrdiff_t row, int k, int ia, int ib,
                                                    const std::int32_t* l, const std::int32_t* ltop) {
  factor_layer<Bottom, BelowTop, Walls>(wall_self, row, k, ia, ib, l, ltop, a.cu + row, a.cv + row, a.cw + row,
                                        a.c + row, a.fu + row - a.sk, a.fu + row, a.fp + row, a.sj, a.sk);
}

// The same, the layer's place (bottom layer, layer below the top) chosen at
// run time.
template <bool Walls>
[[gnu::always_inline]] inline void factor_layer_at(const FactorArrays& a, const WallSelf& wall_self,
                                                   std::ptrdiff_t row, int k, int ia, int ib, const std::int32_t* l,
                                                   const std::int32_t* ltop, bool bottom, bool below_top) {
  if (bottom && below_top)
    factor_row_layer<true, true, Walls>(a, wall_self, row, k, ia, ib, l, ltop);
  else if (bottom)
    factor_row_layer<true, false, Walls>(a, wall_self, row, k, ia, ib, l, ltop);
  else if (below_top)
    factor_row_layer<false, true, Walls>(a, wall_self, row, k, ia, ib, l, ltop);
  else
    factor_row_layer<false, false, Walls>(a, wall_self, row, k, ia, ib, l, ltop);
}

FLUVIA_WIDE_LOOPS
void factor_half_row(const FactorArrays& a, const WallSelf& wall_self, const FlatIndex& at, const std::int32_t* l1,
                     std::ptrdiff_t lk, int j, int ia, int ib, int top, bool walls) {
  const std::int32_t* const ltop = l1 + std::ptrdiff_t(top - 1) * lk;
  for (int k = 1; k <= top - 1; ++k) {
    const std::ptrdiff_t row = at(0, j, k);
    const std::int32_t* const l = l1 + std::ptrdiff_t(k - 1) * lk;
    const bool bottom = k == 1, below_top = k + 1 == top;
    if (walls)
      factor_layer_at<true>(a, wall_self, row, k, ia, ib, l, ltop, bottom, below_top);
    else
      factor_layer_at<false>(a, wall_self, row, k, ia, ib, l, ltop, bottom, below_top);
  }
}

// The elimination factors of the column solves (see column_sweeps_team).
// The matrix of a column depends on the main coefficients, the cell flags,
// the pressure coefficients and the one-sided cross shares (face masks,
// gradient steps, metric) alone, which stay the same through a series of
// passes, so its elimination is formed once per series and a sweep
// eliminates only the divergence. For each cell below the top layer,
// bottom up along its column: the pivot of its row after the elimination
// of the cell below (col_piv) and its upper factor -M(k,k+1) / pivot
// (col_up); both 0 in a closed cell. Each thread forms the half rows it
// sweeps (the same PressRows), so the sweeps read them with no barrier since. Run by the
// team of the caller once the main coefficients are complete (no barrier
// at the end).
void column_factors_team(PressWork& w, const PressRows& rows, const FlatIndex& at) {
  const auto L = LCB.view();
  const FactorArrays a{w.coef_u.data(), w.coef_v.data(), w.coef_w.data(), w.cpr.data(),
                       w.col_up.data(), w.col_piv.data(), at.sj,          at.sk};
  const int top = nl;
  const WallSelf wall_self{w.mask_w.data(), w.step_w.data(), gi31_wp.data(), gi32_wp.data(), top};
  const bool walls = i_WALL_PRESS != 0;
  const std::ptrdiff_t lk = L.stride()[2];
  rows.halves.each([&](int h, int) {
    const HalfRow half = half_row(h);
    factor_half_row(a, wall_self, at, &L(0, half.j, 1), lk, half.j, half.ia, half.ib, top, walls);
  });
}

// The ghost cells of the pressure as its fill (zero gradient at both ends
// in i, rows mirrored about the side walls, even in every direction) leaves
// them, formed from one half row of cells once the half row holds its final
// values: the ends of the row on its side, and where the row is the mirror
// image of a ghost row beyond a bank, that ghost row over the columns of the
// half and the ends on its side. The first half row of the rows next to a
// bank with no mirror also gives the ghost rows beyond that bank their ends
// (from their own end cells, as the fill does). Formed for every half row,
// every ghost cell is written once, by the thread of the half row its value
// comes from, with the values of the fill. Only without periodic directions
// and where every mirror image comes from an interior row (on: see
// pressure_ghosts_by_rows).
//
// Between the passes only the ghost cells the next pass reads need their
// values: those of the layers 1..nl (the pressure of no other level
// changes in the passes, so the ghosts of those levels keep the values the
// last fill gave them), and of the ghost rows beyond a bank only the first
// (a face next to the bank reaches one row beyond it). After a sweep the
// half rows form those alone (all false); after the last pass, which
// has no sweep, every ghost cell (all), so that the step ends with the
// values of the fill everywhere.
struct PressureGhosts {
  bool on = false;
  bool right = false, left = false;  // ghost rows mirrored beyond j = 1/2, j = ny - 1/2
};

PressureGhosts pressure_ghosts_by_rows() {
  PressureGhosts g;
  const auto P = DP_c.view();
  const bool walls = j_REP == 0 && j_SBC == 1;
  g.right = walls && j_SBCr == 1;
  g.left = walls && j_SBCl == 1;
  // (With one column the last half row has no cell of its own: its end
  // would read the cell of the first.)
  g.on = !ghosts_by_fill && i_REP == 0 && j_REP == 0 && ni >= 2 && P.lo(0) <= 0 && P.hi(0) >= ni + 1 &&
         P.lo(1) <= 0 && P.hi(1) >= ny && (!g.right || 1 - P.lo(1) <= nj) &&
         (!g.left || 2 * ny - 1 - P.hi(1) >= 1);
  return g;
}

void pressure_ghosts_of(const PressureGhosts& g, const HalfRow& half, const FlatIndex& at, bool all) {
  double* const P = DP_c.data();
  const Box<3>& B = at.B;
  const int lb1 = B.lo[0], ub1 = B.hi[0], lb2 = B.lo[1], ub2 = B.hi[1];
  const std::ptrdiff_t sj = at.sj, sk = at.sk;
  const int j = half.j;
  // The columns of the half with the ghost columns on its side.
  const int c0 = half.last ? half.ia : lb1, c1 = half.last ? ub1 : half.ib;
  // The zero-gradient end, on the side of the half, of the row at q (the
  // flat index of its column 0): its n ghost columns from column e. The
  // usual two are stored without a loop.
  const int e = half.last ? ni : 1, g0 = half.last ? ni + 1 : lb1, n = half.last ? ub1 - ni : 1 - lb1;
  auto end = [&](double* q) {
    const double v = q[e];
    double* const t = q + g0;
    if (n == 2) {
      t[0] = v;
      t[1] = v;
    } else {
      for (int m = 0; m < n; ++m) t[m] = v;
    }
  };
  // A mirrored row takes the value plus 0, as the fill forms it (a zero of
  // either sign becomes +0).
  auto mirror = [&](double* __restrict d, const double* __restrict s) {
#pragma omp simd
    for (int i = c0; i <= c1; ++i) d[i] = s[i] + 0.0;
  };
  // The mirror images of the rows next to the banks (rows 0 and ny) and,
  // with all, those of the rows further in; the ghost rows beyond a bank
  // with no mirror t0..0 and ny..t1; the levels k0..k1.
  const bool right = g.right && 1 - j >= lb2 && (all || j == 1);
  const bool left = g.left && 2 * ny - 1 - j <= ub2 && (all || j == nj);
  const bool right_ends = j == 1 && !g.right, left_ends = j == nj && !g.left;
  const int t0 = all ? lb2 : 0, t1 = all ? ub2 : ny;
  const int k0 = all ? B.lo[2] : 1, k1 = all ? B.hi[2] : nl;
  double* row = P + at(0, j, k0);
  for (int k = k0; k <= k1; ++k, row += sk) {
    end(row);
    if (right) mirror(row + std::ptrdiff_t(1 - 2 * j) * sj, row);
    if (left) mirror(row + std::ptrdiff_t(2 * ny - 1 - 2 * j) * sj, row);
    if (right_ends)
      for (int t = t0; t <= 0; ++t) end(row + std::ptrdiff_t(t - j) * sj);
    if (left_ends)
      for (int t = ny; t <= t1; ++t) end(row + std::ptrdiff_t(t - j) * sj);
  }
}

// The arrays a column sweep reads and writes. All lie on the standard box,
// so one flat index addresses a cell's value in each; sj, sk: the row and
// layer strides.
struct SweepArrays {
  double* P;
  double* uf;
  double* vf;
  double* wf;
  const double* cu;
  const double* cv;
  const double* cw;
  const double* fu;   // upper elimination factors
  const double* fp;   // pivots
  const double* dkw;
  const double* saved;  // divergence as the test of the pass formed it
  std::ptrdiff_t sj, sk;
};

// The loops of a sweep run over the n columns of one colour of a half row:
// the cell arrays are addressed from the first column of the colour, its
// cells two apart (p = 2 t), the eliminated right-hand sides of a layer
// (tdk, and tdb of the layer below) densely by t. Each loop is free of
// choices: a closed cell's value is formed too and then replaced by the
// zero it takes, so the loop is vectorised; every kept value comes from the
// same operations as column by column.

// Called once per cell in the loops over the cells left over after the
// whole vectors (at most four): the empty asm keeps the compiler from
// vectorising so short a loop, whose vector set-up and remainder would cost
// more than the cells themselves.
[[gnu::always_inline]] inline void scalar_step() { __asm__(""); }

// The even lanes of the eight values from x: the cells of one colour.
using Lanes4 = double __attribute__((vector_size(32)));
[[gnu::always_inline]] inline void even_lanes(Lanes4& out, const double* __restrict x) {
  using M4 = std::int64_t __attribute__((vector_size(32)));
  Lanes4 x0, x1;
  std::memcpy(&x0, x, sizeof x0);
  std::memcpy(&x1, x + 4, sizeof x1);
  out = __builtin_shuffle(x0, x1, M4{0, 2, 4, 6});
}

// The same four values read one by one, for an array whose values between
// them (the odd columns) other threads write meanwhile: the v-faces, whose
// faces in the odd columns belong to cells of this colour in the rows next
// to this one. Reading those would race with their writers even though the
// values go unused.
[[gnu::always_inline]] inline void even_lanes_apart(Lanes4& out, const double* __restrict x) {
  out = Lanes4{x[0], x[2], x[4], x[6]};
}

// Forward elimination of the divergence of one layer. Stored: the
// divergence as the test stored it, else formed from the fluxes. The first
// nb cells (as in substitute_correct_layer: their 2 nb columns lie in the
// half row) go four at a time: each array is read as two whole vectors of
// eight columns and the cells of this colour taken from their even lanes
// (the u-face on a cell's right from the odd lanes of the same two), so the
// divergence and the elimination run at full vector width; the odd lanes
// of the other arrays are read and left unused (only this thread writes
// them: the faces and cells of the other colour of its own half row). The
// v-faces of the odd columns are not read: they belong to cells of this
// colour in the rows beside, which other threads move meanwhile. The cells
// left over go one by one.
template <bool Bottom, bool Stored>
[[gnu::always_inline]] inline void eliminate_layer(int n, int nb, const std::int32_t* __restrict l,
                                                   const double* __restrict saved, const double* __restrict uf,
                                                   const double* __restrict vf, const double* __restrict wf,
                                                   std::ptrdiff_t sj, std::ptrdiff_t sk, const double* __restrict cw,
                                                   const double* __restrict fp, double* __restrict tdk,
                                                   const double* __restrict tdb) {
  using V4 = double __attribute__((vector_size(32)));
  using M4 = std::int64_t __attribute__((vector_size(32)));
  using I8 = std::int32_t __attribute__((vector_size(32)));
  const M4 evens{0, 2, 4, 6}, odds{1, 3, 5, 7};
  int t = 0;
  for (; t < nb; t += 4) {
    const std::ptrdiff_t p = 2 * std::ptrdiff_t(t);
    V4 D, f, c, x;
    if constexpr (Stored) {
      even_lanes(D, saved + p);
    } else {
      V4 u0, u1, vh, vl, wh, wl;
      std::memcpy(&u0, uf + p, sizeof u0);
      std::memcpy(&u1, uf + p + 4, sizeof u1);
      even_lanes_apart(vh, vf + p + sj);
      even_lanes_apart(vl, vf + p);
      even_lanes(wh, wf + p + sk);
      even_lanes(wl, wf + p);
      D = (__builtin_shuffle(u0, u1, odds) - __builtin_shuffle(u0, u1, evens)) + (vh - vl) + (wh - wl);
    }
    even_lanes(f, fp + p);
    if constexpr (Bottom) {
      x = -D / f;
    } else {
      V4 tb;
      std::memcpy(&tb, tdb + t, sizeof tb);
      even_lanes(c, cw + p);
      x = (-D + c * tb) / f;
    }
    I8 lv;
    std::memcpy(&lv, l + p, sizeof lv);
    // Each 64-bit lane holds the flag of its cell twice: all bits set where
    // the flag is 0.
    const M4 open = (M4)__builtin_shuffle(lv, I8{0, 0, 2, 2, 4, 4, 6, 6}) == 0;
    const V4 d = (V4)((M4)x & open);
    std::memcpy(tdk + t, &d, sizeof d);
  }
  for (; t < n; ++t) {
    scalar_step();
    const std::ptrdiff_t p = 2 * std::ptrdiff_t(t);
    double D;
    if constexpr (Stored)
      D = saved[p];
    else
      D = (uf[p + 1] - uf[p]) + (vf[p + sj] - vf[p]) + (wf[p + sk] - wf[p]);
    double x;
    if constexpr (Bottom)
      x = -D / fp[p];
    else
      x = (-D + cw[p] * tdb[t]) / fp[p];
    tdk[t] = pick(bits_if(l[p] == 0), x, 0.0);
  }
}

// The u-faces of the n cells of one colour of a layer moved by their
// changes d: cell t (at p = 2 t) owns the faces p and p + 1 on its two
// sides, so together the cells of a colour own the 2 n faces from p = 0
// contiguously, and the loop reads and writes them as whole vectors rather
// than two stride-2 streams. Each face moves once per colour, so moving
// them after the cells' other updates changes no value. Four cells at a
// time: their changes spread to the pairs (d0 d0 d1 d1), (d2 d2 d3 d3), one
// product per face, and the difference on the left faces, the sum on the
// right ones, merged lane by lane (the same IEEE operations as face by
// face).
[[gnu::always_inline]] inline void move_u_faces(int n, const double* __restrict d, double* __restrict uf,
                                                const double* __restrict cu) {
  using V4 = double __attribute__((vector_size(32)));
  using M4 = std::int64_t __attribute__((vector_size(32)));
  int t = 0;
  for (; t + 4 <= n; t += 4) {
    const std::ptrdiff_t p = 2 * std::ptrdiff_t(t);
    V4 dv, c0, c1, u0, u1;
    std::memcpy(&dv, d + t, sizeof dv);
    std::memcpy(&c0, cu + p, sizeof c0);
    std::memcpy(&c1, cu + p + 4, sizeof c1);
    std::memcpy(&u0, uf + p, sizeof u0);
    std::memcpy(&u1, uf + p + 4, sizeof u1);
    const V4 x0 = c0 * __builtin_shuffle(dv, M4{0, 0, 1, 1});
    const V4 x1 = c1 * __builtin_shuffle(dv, M4{2, 2, 3, 3});
    u0 = __builtin_shuffle(u0 - x0, u0 + x0, M4{0, 5, 2, 7});
    u1 = __builtin_shuffle(u1 - x1, u1 + x1, M4{0, 5, 2, 7});
    std::memcpy(uf + p, &u0, sizeof u0);
    std::memcpy(uf + p + 4, &u1, sizeof u1);
  }
  for (; t < n; ++t) {
    scalar_step();
    const std::ptrdiff_t p = 2 * std::ptrdiff_t(t);
    const double dt = d[t];
    uf[p] -= cu[p] * dt;
    uf[p + 1] += cu[p + 1] * dt;
  }
}

// Four cells of a colour in the columns p .. p + 7 of a half row, their
// changes in lanes 0 and 2 of d0 and d1 and, packed, in the four lanes of
// d: their pressures move (P0in, P1in: the pressures of the eight columns
// as read; the other colour's cells take their own bits back) and so do
// the fluxes of their v-faces, read and stored one by one (the faces
// between them belong to cells of this colour in the rows beside, which
// other threads move meanwhile) into the four lanes of one vector, so one
// product and one sum move the four faces of each side.
[[gnu::always_inline]] inline void move_cells_and_v_faces(std::ptrdiff_t p, const Lanes4& P0in, const Lanes4& P1in,
                                                          const Lanes4& d0, const Lanes4& d1, const Lanes4& d,
                                                          double* __restrict P, double* __restrict vlo,
                                                          double* __restrict vhi, const double* __restrict cvlo,
                                                          const double* __restrict cvhi) {
  using V4 = Lanes4;
  using M4 = std::int64_t __attribute__((vector_size(32)));
  const M4 odd_kept{4, 1, 6, 3};
  const V4 P0 = __builtin_shuffle(P0in, P0in + d0, odd_kept);
  const V4 P1 = __builtin_shuffle(P1in, P1in + d1, odd_kept);
  std::memcpy(P + p, &P0, sizeof P0);
  std::memcpy(P + p + 4, &P1, sizeof P1);
  V4 h, g, ch, cg;
  even_lanes_apart(h, vhi + p);
  even_lanes_apart(g, vlo + p);
  even_lanes(ch, cvhi + p);
  even_lanes(cg, cvlo + p);
  h += ch * d;
  g -= cg * d;
  vhi[p] = h[0], vhi[p + 2] = h[1], vhi[p + 4] = h[2], vhi[p + 6] = h[3];
  vlo[p] = g[0], vlo[p + 2] = g[1], vlo[p + 4] = g[2], vlo[p + 6] = g[3];
}

// Back substitution down one layer, with the relaxation, and the correction
// of its cells (a closed cell's change is 0): fuk, the layer's upper
// factors; tdk, its eliminated right-hand sides, becomes the changes of its
// cells; above holds the unrelaxed changes of the layer above (zero above
// the layer below the top) and takes this layer's. Each cell moves its
// pressure and the fluxes of its v-faces; with Upper (a layer above
// that is not the top one) the w-face above it moves by the difference of
// the changes of the two cells (tup: the changes of the layer above, wup,
// cwup: that face's flux and coefficient); then the u-faces of the layer
// move by the changes (move_u_faces). Every cell and face moves once per
// colour, so neither the order of the layers nor that of the faces within
// a layer changes a value.
//
// The first nb cells (a multiple of four whose 2 nb columns all lie in the
// half row) go four at a time: their pressures and w-faces are read and
// written as two whole vectors of eight columns, the cells of the other
// colour in between taking their own bits back. Those cells belong to the
// same half row, which only this thread sweeps, and no loop of this colour
// reads or moves them, so storing them unchanged changes nothing. The
// v-faces cannot be stored so: the faces between them belong to cells of
// this colour in the rows next to it, which other threads move meanwhile;
// they are stored one by one.
template <bool Upper>
[[gnu::always_inline]] inline void substitute_correct_layer(
    int n, int nb, const std::int32_t* __restrict l, const double* __restrict fuk, double* __restrict tdk,
    double* __restrict above, const double* __restrict tup, double* __restrict P, double* __restrict uf,
    double* __restrict vlo, double* __restrict vhi, double* __restrict wup, const double* __restrict cu,
    const double* __restrict cvlo, const double* __restrict cvhi, const double* __restrict cwup) {
  using V4 = double __attribute__((vector_size(32)));
  using M4 = std::int64_t __attribute__((vector_size(32)));
  using I8 = std::int32_t __attribute__((vector_size(32)));
  const M4 lo{0, 0, 1, 1}, hi{2, 2, 3, 3}, evens{0, 2, 4, 6}, odd_kept{4, 1, 6, 3};
  int t = 0;
  for (; t < nb; t += 4) {
    const std::ptrdiff_t p = 2 * std::ptrdiff_t(t);
    V4 tk, ab, f0, f1, P0, P1;
    I8 lv;
    std::memcpy(&tk, tdk + t, sizeof tk);
    std::memcpy(&ab, above + t, sizeof ab);
    std::memcpy(&f0, fuk + p, sizeof f0);
    std::memcpy(&f1, fuk + p + 4, sizeof f1);
    std::memcpy(&lv, l + p, sizeof lv);
    const V4 e = tk - __builtin_shuffle(f0, f1, evens) * ab;
    std::memcpy(above + t, &e, sizeof e);
    // Each 64-bit lane holds the flag of its cell twice: all bits set where
    // the flag is 0.
    const M4 open = (M4)__builtin_shuffle(lv, I8{0, 0, 2, 2, 4, 4, 6, 6}) == 0;
    const V4 d = (V4)((M4)(kOmega * e) & open);
    std::memcpy(tdk + t, &d, sizeof d);
    const V4 d0 = __builtin_shuffle(d, lo), d1 = __builtin_shuffle(d, hi);
    std::memcpy(&P0, P + p, sizeof P0);
    std::memcpy(&P1, P + p + 4, sizeof P1);
    move_cells_and_v_faces(p, P0, P1, d0, d1, d, P, vlo, vhi, cvlo, cvhi);
    if constexpr (Upper) {
      V4 tu, w0, w1, c0, c1;
      std::memcpy(&tu, tup + t, sizeof tu);
      std::memcpy(&w0, wup + p, sizeof w0);
      std::memcpy(&w1, wup + p + 4, sizeof w1);
      std::memcpy(&c0, cwup + p, sizeof c0);
      std::memcpy(&c1, cwup + p + 4, sizeof c1);
      const V4 x = tu - d;
      w0 = __builtin_shuffle(w0, w0 - c0 * __builtin_shuffle(x, lo), odd_kept);
      w1 = __builtin_shuffle(w1, w1 - c1 * __builtin_shuffle(x, hi), odd_kept);
      std::memcpy(wup + p, &w0, sizeof w0);
      std::memcpy(wup + p + 4, &w1, sizeof w1);
    }
  }
  for (; t < n; ++t) {
    scalar_step();
    const std::ptrdiff_t p = 2 * std::ptrdiff_t(t);
    const double e = tdk[t] - fuk[p] * above[t];
    above[t] = e;
    const double d = pick(bits_if(l[p] == 0), kOmega * e, 0.0);
    tdk[t] = d;
    P[p] += d;
    vhi[p] += cvhi[p] * d;
    vlo[p] -= cvlo[p] * d;
    if constexpr (Upper) wup[p] -= cwup[p] * (tup[t] - d);
  }
  move_u_faces(n, tdk, uf, cu);
}

// The top cells: each takes its surface condition from the corrected
// pressure below it (Pb) and moves by the difference, kept in dtop; the
// fluxes of its faces as in substitute_correct_layer, and its w-face below
// (Below). The first nb cells go four at a time as there, the surface
// condition formed on whole vectors of eight columns (the other colour's
// lanes are formed too and then left out).
template <bool Below>
[[gnu::always_inline]] inline void correct_top(int n, int nb, const std::int32_t* __restrict l,
                                               const double* __restrict tdb, const double* __restrict dkw,
                                               const double* __restrict psr, const double* __restrict Pb,
                                               double* __restrict P, double* __restrict uf, double* __restrict vlo,
                                               double* __restrict vhi, double* __restrict wf,
                                               const double* __restrict cu, const double* __restrict cvlo,
                                               const double* __restrict cvhi, const double* __restrict cw,
                                               double* __restrict dtop) {
  using V4 = double __attribute__((vector_size(32)));
  using M4 = std::int64_t __attribute__((vector_size(32)));
  using I8 = std::int32_t __attribute__((vector_size(32)));
  const M4 lo{0, 0, 1, 1}, hi{2, 2, 3, 3}, evens{0, 2, 4, 6}, odd_kept{4, 1, 6, 3};
  int t = 0;
  for (; t < nb; t += 4) {
    const std::ptrdiff_t p = 2 * std::ptrdiff_t(t);
    V4 k0, k1, s0, s1, b0, b1, P0, P1;
    I8 lv;
    std::memcpy(&k0, dkw + p, sizeof k0);
    std::memcpy(&k1, dkw + p + 4, sizeof k1);
    std::memcpy(&s0, psr + p, sizeof s0);
    std::memcpy(&s1, psr + p + 4, sizeof s1);
    std::memcpy(&b0, Pb + p, sizeof b0);
    std::memcpy(&b1, Pb + p + 4, sizeof b1);
    std::memcpy(&P0, P + p, sizeof P0);
    std::memcpy(&P1, P + p + 4, sizeof P1);
    std::memcpy(&lv, l + p, sizeof lv);
    const V4 pn0 = 0.66666667 * (2.0 * k0 / 1000000 + s0) + 0.33333333 * (b0);
    const V4 pn1 = 0.66666667 * (2.0 * k1 / 1000000 + s1) + 0.33333333 * (b1);
    // Each 64-bit lane holds the flag of its column twice.
    const M4 open0 = (M4)__builtin_shuffle(lv, I8{0, 0, 1, 1, 2, 2, 3, 3}) == 0;
    const M4 open1 = (M4)__builtin_shuffle(lv, I8{4, 4, 5, 5, 6, 6, 7, 7}) == 0;
    const V4 d0 = (V4)((M4)(pn0 - P0) & open0), d1 = (V4)((M4)(pn1 - P1) & open1);
    const V4 d = __builtin_shuffle(d0, d1, evens);
    std::memcpy(dtop + t, &d, sizeof d);
    move_cells_and_v_faces(p, P0, P1, d0, d1, d, P, vlo, vhi, cvlo, cvhi);
    if constexpr (Below) {
      V4 tb, w0, w1, c0, c1;
      std::memcpy(&tb, tdb + t, sizeof tb);
      std::memcpy(&w0, wf + p, sizeof w0);
      std::memcpy(&w1, wf + p + 4, sizeof w1);
      std::memcpy(&c0, cw + p, sizeof c0);
      std::memcpy(&c1, cw + p + 4, sizeof c1);
      w0 = __builtin_shuffle(w0, w0 - c0 * (d0 - __builtin_shuffle(tb, lo)), odd_kept);
      w1 = __builtin_shuffle(w1, w1 - c1 * (d1 - __builtin_shuffle(tb, hi)), odd_kept);
      std::memcpy(wf + p, &w0, sizeof w0);
      std::memcpy(wf + p + 4, &w1, sizeof w1);
    }
  }
  for (; t < n; ++t) {
    scalar_step();
    const std::ptrdiff_t p = 2 * std::ptrdiff_t(t);
    const double pn = 0.66666667 * (2.0 * dkw[p] / 1000000 + psr[p]) + 0.33333333 * (Pb[p]);
    const double d = pick(bits_if(l[p] == 0), pn - P[p], 0.0);
    dtop[t] = d;
    P[p] += d;
    vhi[p] += cvhi[p] * d;
    vlo[p] -= cvlo[p] * d;
    if constexpr (Below) wf[p] -= cw[p] * (d - tdb[t]);
  }
  move_u_faces(n, dtop, uf, cu);
}

// One colour of the columns of half row j (columns ifirst, ifirst + 2, ..
// up to ilast): elimination, back substitution and correction, as
// column_sweeps_team describes. Stored: the first colour's divergence as the
// test stored it. td(k) = td1 + (k - 1) tk: the eliminated right-hand sides of
// layer k, the row of the top layer serving as the changes of the layer
// above during the back substitution and then as the top cells' changes.
// l1: the flags of the half row's first layer, lk their layer stride.
FLUVIA_WIDE_LOOPS
void sweep_colour(const SweepArrays& a, const std::int32_t* l1, std::ptrdiff_t lk, const double* psr0, int j,
                  int ifirst, int ilast, int top, bool stored, double* td1, std::ptrdiff_t tk, const FlatIndex& at) {
  if (ifirst > ilast) return;
  const int n = (ilast - ifirst) / 2 + 1;
  // The cells whose columns, with the next column of the other colour, go
  // as whole vectors of eight: none past the half row's last column.
  const int nb = ((ilast - ifirst + 1) / 2) & ~3;
  const std::ptrdiff_t sj = a.sj, sk = a.sk;
  auto td = [&](int k) { return td1 + std::ptrdiff_t(k - 1) * tk; };
  auto lrow = [&](int k) { return l1 + std::ptrdiff_t(k - 1) * lk + ifirst; };
  // Forward elimination up the columns.
  for (int k = 1; k <= top - 1; ++k) {
    const std::ptrdiff_t p = at(ifirst, j, k);
    if (stored) {
      if (k == 1)
        eliminate_layer<true, true>(n, nb, lrow(k), a.saved + p, a.uf + p, a.vf + p, a.wf + p, sj, sk, a.cw + p, a.fp + p,
                                    td(k), nullptr);
      else
        eliminate_layer<false, true>(n, nb, lrow(k), a.saved + p, a.uf + p, a.vf + p, a.wf + p, sj, sk, a.cw + p,
                                     a.fp + p, td(k), td(k - 1));
    } else {
      if (k == 1)
        eliminate_layer<true, false>(n, nb, lrow(k), a.saved + p, a.uf + p, a.vf + p, a.wf + p, sj, sk, a.cw + p,
                                     a.fp + p, td(k), nullptr);
      else
        eliminate_layer<false, false>(n, nb, lrow(k), a.saved + p, a.uf + p, a.vf + p, a.wf + p, sj, sk, a.cw + p,
                                      a.fp + p, td(k), td(k - 1));
    }
  }
  // Back substitution, relaxation and correction, down the columns: the
  // layer below the top one, then the layers below, each with the w-face
  // above it, then the top cells from the corrected pressure below them.
  const std::ptrdiff_t p = at(ifirst, j, top);
  if (top >= 2) {
    double* const above = td(top);
    for (int t = 0; t < n; ++t) above[t] = 0.0;
    for (int k = top - 1; k >= 1; --k) {
      const std::ptrdiff_t q = at(ifirst, j, k);
      if (k == top - 1)
        substitute_correct_layer<false>(n, nb, lrow(k), a.fu + q, td(k), above, nullptr, a.P + q, a.uf + q, a.vf + q,
                                        a.vf + q + sj, nullptr, a.cu + q, a.cv + q, a.cv + q + sj, nullptr);
      else
        substitute_correct_layer<true>(n, nb, lrow(k), a.fu + q, td(k), above, td(k + 1), a.P + q, a.uf + q, a.vf + q,
                                       a.vf + q + sj, a.wf + q + sk, a.cu + q, a.cv + q, a.cv + q + sj,
                                       a.cw + q + sk);
    }
    // The top cells last: they read only the corrected pressure and the
    // changes of the layer below the top, which the layers below it leave
    // as they are, and the row of the changes of the layer above is free
    // again for their own changes.
    correct_top<true>(n, nb, lrow(top), td(top - 1), a.dkw + p, psr0 + ifirst, a.P + p - sk, a.P + p, a.uf + p,
                      a.vf + p, a.vf + p + sj, a.wf + p, a.cu + p, a.cv + p, a.cv + p + sj, a.cw + p, above);
  } else {
    correct_top<false>(n, nb, lrow(top), nullptr, a.dkw + p, psr0 + ifirst, a.P + p - sk, a.P + p, a.uf + p, a.vf + p,
                       a.vf + p + sj, a.wf + p, a.cu + p, a.cv + p, a.cv + p + sj, a.cw + p, td(top));
  }
}

// One pressure update of the cell columns, red-black in plan (the
// columns with i + j even, then those with i + j odd; within a colour row by
// row, i increasing). Each column solves, along its cells below the top
// layer, the tridiagonal system of the main pressure terms
//
//   M dP = -D,  M(k,k) = sum of the six face coefficients,
//               M(k,k+-1) = -coefficient of the face between the two cells,
//
// (plus, on the diagonal, the one-sided cross share of the vertical faces
// beside a closed column where it stiffens the column; see wall_cross_self),
// with the top cell tied to the one below by the surface condition (it
// moves by a third of it, so the face between them counts two thirds). The
// column's pressure moves by kOmega dP; its faces are corrected at once by
// the same main terms, so the next columns see the new fluxes. The cross
// derivatives are left to the next full pass. A converged state has D = 0
// with the fluxes of a full pass, whatever the ordering and the relaxation.
// The elimination of M is that of column_factors_team.
//
// Saved: the divergence of the cells of the first colour is taken as the
// test of the pass stored it (in w.cpr, see hsmac_passes_team) rather than
// formed again from the fluxes. Until a column of the first colour is
// corrected no face of its cells changes: each face in plan joins a cell of
// either colour and only its cell of the first colour corrects it in that
// half sweep (a periodic seam face is stored once for each of its
// columns), so the stored value is the one the fluxes give, bit for bit.
//
// ghosts.on: each half row forms the ghost cells of the pressure its cells
// give that the next pass reads (pressure_ghosts_of) once its columns of
// the second colour are solved; the barrier after that colour then ends
// those writes too, and no fill follows the sweep.
//
// Between the colours a thread waits only for the threads next to its
// block of half rows. The columns of the second colour of half row h read
// and move the faces they share with columns of the first colour: the
// u-face between the halves of its row (half row h - 1 or h + 1) and the
// v-faces of its columns to the rows below and above (half rows h - 2 and
// h + 2: every row is split at the same column); no other cell of another
// half row, and a periodic seam face is stored once for each of its columns.
// So once the half rows h - 2 .. h + 2 have solved their first colour, h
// solves its second, and until then its own first colour neither sees nor
// moves a face they correct in the second. Each thread marks the end of its
// first colour with its flag (release); a thread solves the half rows of
// its block whose four neighbours are its own, then waits (acquire) for
// the flags of the threads that hold the two half rows before and the two
// after its block, then solves its edge half rows. After the barrier that
// ends the second colour every thread clears its flag: no thread reads a
// flag again before the barrier of the divergence counts of the next pass,
// so no flag of this sweep is read in the next.

// Flags of the end of the first colour of a sweep, one per thread (a team
// of more threads takes a barrier in their place).
struct alignas(64) ColourFlag {
  std::atomic<int> done{0};
};
constexpr int kColourFlags = 256;
ColourFlag colour_flags[kColourFlags];

// Waits until thread t has solved the first colour of its half rows.
void wait_first_colour(int t) {
  const std::atomic<int>& f = colour_flags[t].done;
  for (int spins = 0; f.load(std::memory_order_acquire) == 0; ++spins)
    if (spins >= 64) std::this_thread::yield();
}

// Flags of the u- and v-faces of a pass, one per thread (see
// hsmac_passes_team): the number of the last pass of the series whose faces
// of the first two half rows of the thread's block are formed.
ColourFlag faces_flags[kColourFlags];

// Waits until thread t has formed those faces of pass pass.
void wait_faces(int t, int pass) {
  const std::atomic<int>& f = faces_flags[t].done;
  for (int spins = 0; f.load(std::memory_order_acquire) < pass; ++spins)
    if (spins >= 64) std::this_thread::yield();
}

template <bool Saved>
FLUVIA_WIDE_LOOPS
void column_sweeps_team(PressWork& w, const PressRows& rows, const FlatIndex& at, const PressureGhosts& ghosts) {
  const auto L = LCB.view();
  const SweepArrays a{DP_c.data(),      w.uf.data(),     w.vf.data(),      w.wf.data(),
                      w.coef_u.data(),  w.coef_v.data(), w.coef_w.data(),  w.col_up.data(),
                      w.col_piv.data(), dkwdtu.data(),   w.cpr.data(),     at.sj,
                      at.sk};
  const auto ps = w.pst.view();
  const int top = nl;
  const std::ptrdiff_t lk = L.stride()[2];

  // The columns of one colour share no face (a seam face of a periodic
  // direction is stored twice, once for each of its columns), so the rows
  // of a colour are solved in any order, each thread on its own
  // elimination factors. The half rows go to the threads as in the passes
  // (the same PressRows), so that each thread sweeps the columns whose
  // faces it formed and tested. Run by the team of the caller.
  const auto tdv = w.tri_d.view();
  const int th = omp_get_thread_num(), nth = omp_get_num_threads();
  double* const td1 = &tdv(0, 1, th);  // eliminated right-hand sides, layer 1
  const std::ptrdiff_t tk = tdv.stride()[1];
  auto sweep = [&](int h, int colour) {
    const HalfRow half = half_row(h);
    const int j = half.j;
    // The columns of this colour have i + j + colour even.
    const int ifirst = half.ia + ((half.ia + j + colour) & 1), ilast = half.ib;
    sweep_colour(a, &L(0, j, 1), lk, &ps(0, j), j, ifirst, ilast, top, Saved && colour == 0, td1, tk, at);
    if (colour == 1 && ghosts.on) pressure_ghosts_of(ghosts, half, at, false);
  };
  int hfirst = 0, hend = 0;
  rows.halves.block(th, nth, hfirst, hend);
  // The thread's time in its sweeps, not in its waits for other threads.
  ShareClock clock;
  for (int h = hfirst; h < hend; ++h) sweep(h, 0);
  if (nth == 1 || nth > kColourFlags) {
    clock.stop();
#pragma omp barrier
    clock.start();
    for (int h = hfirst; h < hend; ++h) sweep(h, 1);
  } else {
    colour_flags[th].done.store(1, std::memory_order_release);
    auto inner = [&](int h) { return h >= hfirst + 2 && h + 2 < hend; };
    for (int h = hfirst; h < hend; ++h)
      if (inner(h)) sweep(h, 1);
    clock.stop();
    if (hfirst < hend)
      for (int t = 0; t < nth; ++t) {
        int f = 0, e = 0;
        rows.halves.block(t, nth, f, e);
        if (t != th && f < e && ((f < hfirst && e > hfirst - 2) || (e > hend && f < hend + 2)))
          wait_first_colour(t);
      }
    clock.start();
    for (int h = hfirst; h < hend; ++h)
      if (!inner(h)) sweep(h, 1);
  }
  clock.stop();
#pragma omp barrier
  if (nth > 1 && nth <= kColourFlags) colour_flags[th].done.store(0, std::memory_order_relaxed);
}

}  // namespace

void passes_ready(PressWork& w, bool coupled) {
  // Every array the passes touch lies on the standard box, so one flat index
  // addresses the same (i,j,k) in all of them; neighbours are +-1, +-sj, +-sk.
  const Box<3> B = standard_box();
  auto same_box = [&](const auto& a) {
    if (!(a.box() == B)) detail::box_fail(a.name(), "pressure passes need the standard box");
  };
  same_box(DP_c), same_box(w.uf), same_box(w.vf), same_box(w.wf);
  if (coupled) same_box(w.Uhyd), same_box(w.Vhyd);
  same_box(w.Uprv), same_box(w.Vprv), same_box(w.Wprv), same_box(w.cpr), same_box(Uflx_up);
  same_box(rgd_up), same_box(rgd_vp), same_box(rgd_wp), same_box(gi11_up), same_box(gi12_up), same_box(gi13_up);
  same_box(gi21_vp), same_box(gi22_vp), same_box(gi23_vp), same_box(gi31_wp), same_box(gi32_wp), same_box(gi33_wp);
  same_box(Ugvel_up), same_box(Vgvel_vp), same_box(Wgvel_wp), same_box(dkwdtu);
  if (i_WALL_PRESS < 0 || i_WALL_PRESS > 2) {
    print_line("i_WALL_PRESS selection error in press !!!!!!");
    pause_enter();
  }
  // The runs of faces of a row depend on its masks, its range of faces and
  // these settings alone: under the settings of the last series only the
  // rows whose masks changed are described again.
  const std::int64_t key = ((((std::int64_t(nx) * 4096 + ny) * 4096 + nl) * 4 + i_REP * 2 + j_REP) * 4 +
                            (i_WALL_PRESS == 0 ? 2 : 0) + (faces_one_by_one ? 1 : 0));
  w.describe_all = key != w.runs_key;
  w.runs_key = key;
}

// A series of HSMAC passes. Coupled: the pressure-gradient step is dt times
// the mean depth ratio of the face's cells and the u and v passes start
// from the fluxes with the slope force. Every column takes part in the
// pressure update, the inlet column of an open channel too: left out, its
// cells keep the divergence of the predictor and create or lose water at the
// inlet in every step.
//
// The team first forms the gradient steps, the main coefficients and the
// runs of faces (pass_setup_team), then runs the passes. Each thread keeps
// the outcome of a pass in its own slot of pass_counts; after the barrier
// that ends the divergence loop every thread adds the slots up (whole
// counts: the same sum in any order), so all take the same branch and leave
// the passes together. A slot is written again only in the next pass, after
// the barriers of the sweep, when every thread has read it.
//
// A pass that sweeps has three barriers: after the counts, and after each
// colour of the sweep (the second also ends the writes of the ghost cells
// of the pressure, where the half rows form them). The divergence reads
// faces of the neighbouring half rows: each thread waits for the threads
// that form those (wait_above), or, where the ghost faces of u and v are
// filled after every pass, a barrier follows the u- and v-faces. Where
// a direction is periodic the ghost fills of the faces and of the pressure
// add theirs.
template <bool Coupled>
FLUVIA_WIDE_LOOPS
PassOutcome hsmac_passes_team(PressWork& w, const PressRows& rows) {
  const FlatIndex at;
  const std::ptrdiff_t sj = at.sj, sk = at.sk;
  const auto L = LCB.view();
  double* const P = DP_c.data();
  double* const uf = w.uf.data();
  double* const vf = w.vf.data();
  double* const wf = w.wf.data();
  const double* const Us = Coupled ? w.Uhyd.data() : w.Uprv.data();
  const double* const Vs = Coupled ? w.Vhyd.data() : w.Vprv.data();
  const double* const Ws = w.Wprv.data();
  const auto ps = w.pst.view();
  const double* const Fu = Uflx_up.data();
  const double* const dkw = dkwdtu.data();
  // Every fluid cell below the top layer must end with |D| < 10 ER_PRESS.
  // With the surface update after the step, what divergence a cell keeps
  // goes to the water surface of its column together with the flux through
  // the top, so no water is lost; the discharge along a reach is the same
  // within 0.01 % at this tolerance and at a tenth of it.
  const double tol = 10.0 * ER_PRESS;
  const bool open_ends = (i_REP == 0);
  const double* const gate = dam_gate_faces();
  const int jv0 = 2 - j_REP;
  const auto runs = w.face_runs.view();
  const FaceSet fu{w.mask_u.data(), Us, w.step_u.data(), gi11_up.data(), gi12_up.data(), gi13_up.data(),
                   Ugvel_up.data(), rgd_up.data(), 1, sj, sk, "U CELL SELECTION ERROR IN PRESS !!!!"};
  const FaceSet fv{w.mask_v.data(), Vs, w.step_v.data(), gi22_vp.data(), gi21_vp.data(), gi23_vp.data(),
                   Vgvel_vp.data(), rgd_vp.data(), sj, 1, sk, "V CELL SELECTION ERROR IN PRESS !!!!"};
  const FaceSet fw{w.mask_w.data(), Ws, w.step_w.data(), gi33_wp.data(), gi31_wp.data(), gi32_wp.data(),
                   Wgvel_wp.data(), rgd_wp.data(), sk, 1, sj, "W CELL SELECTION ERROR IN PRESS !!!!"};
  int* const slots = w.pass_counts.data();
  const int th = omp_get_thread_num(), nth = omp_get_num_threads();
  // The divergence of each tested cell, for the sweep of the same pass
  // (dynamic form). It takes the slot of the pressure coefficients, which
  // only the elimination factors read, once before the first pass: each
  // thread writes the cells of its own half rows, whose factors it formed
  // itself. The coupled form runs several series on the same coefficients
  // and forms the divergence again in its sweeps.
  double* const Dsave = Coupled ? nullptr : w.cpr.data();
  // Of the ghost faces of u and v the passes read only the bank faces
  // v(i, 1) and v(i, ny) (the divergence and the sweeps of the rows 1 and
  // nj; the u-faces of the columns 1..ni are all formed, the ends of an
  // open channel included). Where the fill of the two only mirrors rows
  // about the side walls (no periodic direction), all it writes there is
  // the zero of an odd field on a bank grid line: the thread that forms
  // the half row next to the bank sets those zeros itself, and the fill
  // runs once, after the last pass (whose fluxes no sweep changes), with
  // that of w. A pass then needs no barrier after its u- and v-faces beyond
  // the one before the divergence reads them.
  const GhostFill uv_fill[2] = {{w.uf.view(), "n", "upp", "+-+"}, {w.vf.view(), "n", "vpp", "-+-"}};
  GhostRows gu, gv;
  const bool uv_at_end = !ghosts_by_fill && cBCn_rows_of(uv_fill[0], gu) && cBCn_rows_of(uv_fill[1], gv) &&
                         gu.lj == 'C' && gv.lj == 'G';
  const bool bank_zero = uv_at_end && gv.walls && gv.S < 0.0;
  const bool zero_right = bank_zero && gv.right, zero_left = bank_zero && gv.left;
  // The ghost cells of the pressure after a sweep: by the half rows of the
  // sweep where they can (see pressure_ghosts_of), else by the fill.
  const PressureGhosts p_ghosts = pressure_ghosts_by_rows();

  // Where the ghost faces of u and v wait for the end (uv_at_end, no
  // periodic direction), the divergence test of a thread reads only the
  // faces of its own half rows but for those on the upper side of its last
  // ones: the v-faces of the row above (half rows hend and hend + 1, the
  // first of the next block) and, when its block ends with the first half
  // of a row, the u-face between the halves (half row hend). In place of a
  // barrier after the u- and v-faces, each thread raises its flag once it
  // has formed the faces of the first two half rows of its block (release),
  // and a thread waits for the flags of the owners of hend and hend + 1
  // (acquire) before it tests its last two half rows; it has formed and
  // tested the rest of its block meanwhile. Each face is formed once, by
  // the thread of its half row, which also sweeps it. The flags count the
  // passes of the series: set back to 0 here, before the barrier of
  // pass_setup_team (no thread reads a flag of the last series after the
  // barrier of its last counts), and raised to the number of the pass,
  // so they need no clearing between passes.
  const bool wait_above = uv_at_end && i_REP == 0 && j_REP == 0 && nth <= kColourFlags;
  if (wait_above) faces_flags[th].done.store(0, std::memory_order_relaxed);
  // The half rows hfirst..hend-1 of this thread: the loops of the passes
  // run over them as rows.halves.each does.
  int hfirst = 0, hend = 0;
  rows.halves.block(th, nth, hfirst, hend);
  // The threads whose faces the test reads (the owners of hend and
  // hend + 1, where another thread's), and the half row before whose test
  // they are waited for.
  int above[2] = {-1, -1};
  int n_above = 0;
  if (wait_above && hfirst < hend)
    for (int t = 0; t < nth; ++t) {
      int f = 0, e = 0;
      rows.halves.block(t, nth, f, e);
      if (t != th && f < e && f < hend + 2 && e > hend) above[n_above++] = t;
    }
  const int h_wait = std::max(hfirst, hend - 2), h_raise = std::min(hfirst + 2, hend) - 1;

  pass_setup_team<Coupled>(w, rows);
  column_factors_team(w, rows, at);

  // The fluid top cells ia..ib of row j after the last pass: each takes its
  // surface condition (the viscous normal stress and the surface-tension
  // share, interpolated with the cell below) from the pressure below it.
  auto top_cells = [&](int j, int ia, int ib) {
    const std::ptrdiff_t row = at(0, j, nl);
    const std::int32_t* const lt = &L(0, j, nl);
    const double* const psr = &ps(0, j);
    for (int i = ia; i <= ib; ++i)
      if (lt[i] == 0) {
        const std::ptrdiff_t p = row + i;
        P[p] = 0.66666667 * (2.0 * dkw[p] / 1000000 + psr[i]) + 0.33333333 * P[p - sk];
      }
  };

  int nn = 0, nan_cells = 0;
  for (int pass = 1; pass <= NN_press_max; ++pass) {
    nn = pass;
    // u- and v-faces by half rows, shared out as the divergence loop below
    // and the column sweeps share out their columns: each thread forms the
    // faces of the columns it tests and sweeps, and finds their pressure and
    // fluxes in its own cache from pass to pass. (Each face is formed alone,
    // so the order of the faces changes no value.) The runs of the first
    // pass were described with no barrier since, by the same half rows.
    w.runs.took(rows.halves, "hsmac_passes_team");
    // The thread's time in the faces and the divergence test, not in its
    // waits for other threads' faces.
    ShareClock clock;
    for (int h = hfirst; h < hend; ++h) {
      const HalfRow r = half_row(h);
      for (int k = 1; k <= nl; ++k) {
        const std::ptrdiff_t row = at(0, r.j, k);
        // u-faces: A = (i-1,j,k), B = (i,j,k); cross directions eta, zeta.
        form_faces(fu, P, row, &runs(0, k, h), uf + row);
        if (open_ends && !r.last)
          for (int i = -1; i <= 1; ++i) uf[row + i] = Fu[row + i];
        // A dam gate holds the outlet face of each of its cells at its share.
        if (gate != nullptr && r.last) {
          const double q = gate[std::ptrdiff_t(k - 1) * nj + (r.j - 1)];
          if (!std::isnan(q)) uf[row + nx] = q;
        }
        // The bank faces of an odd field (see uv_at_end).
        if (zero_right && r.j == 1)
          for (int i = r.ia; i <= r.ib; ++i) vf[row + i] = 0.0;
        if (zero_left && r.j == nj)
          for (int i = r.ia; i <= r.ib; ++i) vf[row + sj + i] = 0.0;
        // v-faces: A = (i,j-1,k), B = (i,j,k); cross directions xi, zeta.
        if (r.j < jv0) continue;
        form_faces(fv, P, row, &runs(kRunSlots, k, h), vf + row);
        if (open_ends && r.last) {
          vf[row + nx] = vf[row + ni];
          vf[row + nx + 1] = vf[row + ni];
        }
      }
      if (wait_above && h == h_raise) faces_flags[th].done.store(pass, std::memory_order_release);
    }
    // Ghost faces of u and v: the divergence below reads the periodic copies
    // of the last faces and the side-wall faces (after the last pass only
    // where no face is periodic, see uv_at_end). Else the faces of other
    // threads that the divergence reads are waited for (wait_above).
    if (!wait_above) {
      clock.stop();
#pragma omp barrier
      if (!uv_at_end) cBCn_set_team(uv_fill, 2);
      clock.start();
    }
    // w-faces between layers: A = (i,j,k-1), B = (i,j,k); xi, eta. Each
    // row of w-faces completes the fluxes of the row of cells below it, whose
    // divergence is tested at once, while the row is still in cache: every
    // fluid cell below the top layer must have |D| < 10 ER_PRESS. A divergence
    // that is not a number fails the test and ends the passes (no further
    // pass can remove it). (Whole counts: their sum is the same in any
    // order.) The same team then runs the column sweeps or, when the passes
    // end, the top cells: the counts are complete after the barrier that
    // follows the divergence loop, so every thread takes the same branch.
    // The loop needs no barrier of its own: the one after the counts below
    // ends its writes before anything reads them.
    int count = 0;
    nan_cells = 0;
    for (int h = hfirst; h < hend; ++h) {
      if (h == h_wait) {
        clock.stop();
        for (int m = 0; m < n_above; ++m) wait_faces(above[m], pass);
        clock.start();
      }
      const HalfRow r = half_row(h);
      for (int k = 2; k <= nl; ++k) {
        const std::ptrdiff_t row = at(0, r.j, k);
        form_faces(fw, P, row, &runs(2 * kRunSlots, k, h), wf + row);
        if (open_ends && r.last) {
          wf[row + nx] = wf[row + ni];
          wf[row + nx + 1] = wf[row + ni];
        }
        // The cells of the half row in a loop without choices
        // (vectorised): each fluid cell counts 1 or 0 in whole words, whose
        // sums are the same in any order. (No simd reduction: in the clones
        // of the wide loops its vector form is dropped; the sum of whole
        // words vectorises by itself.) The dynamic form keeps each
        // divergence for the sweep that may follow (see column_sweeps_team).
        const std::ptrdiff_t below = row - sk;
        const std::int32_t* __restrict lb = &L(0, r.j, k - 1);
        // The cells ia..ib, vup: the v-faces above them.
        std::uint64_t over = 0, nans = 0;
        auto test = [&](const double* __restrict vup, int ia, int ib) __attribute__((always_inline)) {
          std::uint64_t o = 0, q = 0;
#pragma GCC ivdep
          for (int i = ia; i <= ib; ++i) {
            const std::ptrdiff_t p = below + i;
            const double D = (uf[p + 1] - uf[p]) + (vup[i] - vf[p]) + (wf[p + sk] - wf[p]);
            if constexpr (!Coupled) Dsave[p] = D;
            const std::uint64_t fluid = bits_if(lb[i] == 0);
            o += fluid & bits_if(!(std::abs(D) < tol)) & 1u;
            q += fluid & bits_if(std::isnan(D)) & 1u;
          }
          over += o;
          nans += q;
        };
        test(vf + below + sj, r.ia, r.ib);
        count += int(over);
        nan_cells += int(nans);
      }
    }
    clock.stop();
    // (The loop above may give a thread no rows: its slot is written anyway.)
    team_count_pair(slots, th, nth, count, nan_cells);
    const bool sweep = count > 0 && nan_cells == 0 && pass < NN_press_max;
    if (sweep) {
      column_sweeps_team<!Coupled>(w, rows, at, p_ghosts);
    } else if (p_ghosts.on) {
      // Converged (or no further pass): the top cells take their surface
      // condition from the pressure below; the fluxes of this pass stand.
      // Each thread sets the top cells of its own half rows (the cell below
      // is its own too) and then the ghost cells of the pressure those half
      // rows give, as after a sweep: no loop reads another thread's cells
      // before the barrier of the ghost fill of the faces below.
      for (int h = hfirst; h < hend; ++h) {
        const HalfRow r = half_row(h);
        top_cells(r.j, r.ia, r.ib);
        pressure_ghosts_of(p_ghosts, r, at, true);
      }
    } else {
      // The same by rows; the fill of the pressure's ghosts below reads
      // the cells of every row, after the barrier of this loop.
#pragma omp for schedule(static)
      for (int j = 1; j <= nj; ++j) top_cells(j, 1, ni);
    }
    // Ghost cells of the pressure, and after the last pass the ghost faces
    // of w. No pass reads a ghost face of w (the faces, the divergence and
    // the column sweeps read the faces of the columns 1..ni, 1..nj only), so
    // they are filled once, from the faces of the last pass (which has no
    // sweep), as when they were filled after every pass.
    if (sweep) {
      if (!p_ghosts.on) cBCn_set_team({{DP_c.view(), "b", "cen", "+++"}});
    } else {
      const GhostFill wp_fill{w.wf.view(), "n", "wpp", "+++"}, p_fill{DP_c.view(), "b", "cen", "+++"};
      GhostFill set[4];
      int n = 0;
      if (uv_at_end) set[n++] = uv_fill[0], set[n++] = uv_fill[1];
      set[n++] = wp_fill;
      if (!p_ghosts.on) set[n++] = p_fill;
      cBCn_set_team(set, n);
    }
    if (!sweep) break;
  }
  return {nn, nan_cells};
}
template PassOutcome hsmac_passes_team<false>(PressWork& w, const PressRows& rows);
template PassOutcome hsmac_passes_team<true>(PressWork& w, const PressRows& rows);

PassOutcome hsmac_passes(PressWork& w, const PressRows& rows) {
  passes_ready(w, true);
  PassOutcome outcome;
#pragma omp parallel if (grid_threads())
  {
    const PassOutcome o = hsmac_passes_team<true>(w, rows);
    if (omp_get_thread_num() == 0) outcome = o;
  }
  return outcome;
}

}  // namespace fluvia::hsmac
