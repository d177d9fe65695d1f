#include "turbulence/reynolds_stress.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "common/flat_view.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "grid/cell_centre.hpp"
#include "turbulence/edge_stress.hpp"
#include "turbulence/tensor_algebra.hpp"
#include "turbulence/velgrad.hpp"
#include "turbulence/work_arrays.hpp"
#include "fields/threads.hpp"

namespace fluvia {

namespace {

// The weights of the coefficient set i_AHK; known is cleared for a set
// that does not exist (no eddy-viscosity function: R_mu = 1 and F = 1).
ClosureWeights closure_weights(bool& known) {
  ClosureWeights w{};
  known = true;
  w.e = 0.25 * (C2 + C1 + C3);
  w.f = 0.25 * (C3 - C1);
  w.d = 0.25 * (C2 - C1 - C3);
  if (i_AHK == 1) {
    w.a1 = 0.005;
    w.a2 = 0.0068;
    w.b1 = 0.008;
    w.b2 = 0.004;
    w.b3 = -0.003;
    w.b4 = 0.00025;
    w.b5 = 5e-5;
    w.h1 = 0.01;
    w.h2 = 0.003;
  } else if (i_AHK == 0) {
    w.a1 = 0.0028;
    w.a2 = 0.007;
    w.b1 = 0.0085;
    w.b2 = 0.004;
    w.b3 = -0.003;
    w.b4 = 0.00025;
    w.b5 = 5e-5;
    w.h1 = 0.01;
    w.h2 = 0.003;
  } else {
    known = false;
  }
  return w;
}

[[gnu::cold, gnu::noinline]] void report_ahk() {
  print_line("i_AHK SELECTION ERROR IN REYNOL4 !!!!!!");
  pause_enter();
}

[[gnu::cold, gnu::noinline]] void report_lcb() {
  print_line("reynol_3rd LCB error !!!!!!!!!!");
  pause_enter();
}

[[gnu::cold, gnu::noinline]] void report_non_l() {
  print_line("i_Non_L selection error REYNOL_3rd !!!!!");
  pause_enter();
}

inline double mean4(double a, double b, double c, double d) { return (a + b + c + d) * 0.25; }

// All bits set where c holds, none where it does not.
[[gnu::always_inline]] inline std::uint64_t mask_if(bool c) { return std::uint64_t(0) - std::uint64_t(c); }

// x1 where the mask m has every bit set, x0 where it has none: a select on
// the bits, so that the arithmetic of both sides stays in a vectorised loop.
[[gnu::always_inline]] inline double pick(std::uint64_t m, double x1, double x0) {
  return std::bit_cast<double>((std::bit_cast<std::uint64_t>(x1) & m) | (std::bit_cast<std::uint64_t>(x0) & ~m));
}

// Cells of a row handled at a time by the linear closure (its work space on
// the stack).
constexpr int kRowChunk = 128;

// Work of a row of the linear closure, in rough units of three instructions
// (as counted per thread): every cell (the damping argument, nu_t and the
// interior stresses), the wall forms where a chunk has a cell beside a
// closed one, the keeping of closed cells' values, and each exponential of
// the surface damping (the library's exponential and the loop around it).
// The bed rows cost two and a half times a plain row, the rows under the
// surface up to four times, the top rows five. Where the thread that forms a
// row fills its ghosts, the fill adds kGhostWork.
constexpr std::int32_t kCellWork = 7, kWallWork = 11, kShutWork = 2, kExpWork = 21, kGhostWork = 200;

// The work of each row (j, k) of the linear closure at (k - 1) nj + j - 1,
// in two sets: a step shares the rows out by the work of the last step, in
// centre_work[centre_read] (the flags and the reach of the damping change
// little from one step to the next), and writes its own into the other set.
// Every thread finds its block from the whole set while the others already
// form rows: the set they write must not be the one read. REYNOL4_prepare
// swaps the two and forms the running sums of the set read, centre_before
// (the work of the rows before row r at r, the total at nl nj), from which
// every thread finds its block by bisection. Zero before the first step,
// which shares the rows evenly.
std::vector<std::int32_t> centre_work[2];
std::vector<std::int64_t> centre_before;
int centre_read = 0;

// Rows of the fields of one row (j, k) of cells, each at its element i = 0:
// the flags of the cell and of its neighbours in j and k, the turbulence,
// strain and metric at the centres, the stresses written, and the water
// surface and bed of the columns.
struct LinearRow {
  const std::int32_t *l, *ljm, *ljp, *lkm, *lkp;
  const double *K, *E, *s11, *s22, *s33, *gi11, *gi22, *gi33, *g11, *g22, *g33;
  double *nt, *tg, *ty, *tt;
  const double *zs, *zbed;
};

// The views the rows of the linear closure are taken from, formed once per
// pass of a thread: forming a view checks its box, which for the twenty
// fields of a row cost several hundred instructions, as much as a tenth of
// the row's own work.
struct LinearViews {
  decltype(LCB.view()) L = LCB.view();
  FlatView<double> K = k_c.view(), E = eps_c.view(), nt = Nt_c.view();
  FlatView<double> tg = RSGG.view(), ty = RSYY.view(), tt = RSTT.view();
  FlatView<double> s11 = S11_c.view(), s22 = S22_c.view(), s33 = S33_c.view();
  FlatView<double> c11 = g11_c.view(), c22 = g22_c.view(), c33 = g33_c.view();
  FlatView<double> gi11 = gi11_c.view(), gi22 = gi22_c.view(), gi33 = gi33_c.view();
  decltype(zpc.view()) zs = zpc.view();
  decltype(zb.view()) zbed = zb.view();
  decltype(ZP.view()) zp = ZP.view();
};

[[gnu::always_inline]] inline LinearRow linear_row(const LinearViews& v, int j, int k) {
  const auto& L = v.L;
  return {&L(0, j, k),       &L(0, j - 1, k),   &L(0, j + 1, k),   &L(0, j, k - 1),   &L(0, j, k + 1),
          &v.K(0, j, k),     &v.E(0, j, k),     &v.s11(0, j, k),   &v.s22(0, j, k),   &v.s33(0, j, k),
          &v.gi11(0, j, k),  &v.gi22(0, j, k),  &v.gi33(0, j, k),  &v.c11(0, j, k),   &v.c22(0, j, k),
          &v.c33(0, j, k),   &v.nt(0, j, k),    &v.tg(0, j, k),    &v.ty(0, j, k),    &v.tt(0, j, k),
          &v.zs(0, j),       &v.zbed(0, j)};
}

// Third pass of linear_centre_row over cells i0..i1, f_s of cell i in
// fsb[i - i0]. Walls: a cell may be beside a closed one; Open: every cell's
// flag is 0 (no closed cell keeps its values).
template <bool Walls, bool Open>
FLUVIA_WIDE_LOOPS
void linear_centre_values(const LinearRow& r, int i0, int i1, const double* fsb) {
  const std::int32_t *const l = r.l, *const ljm = r.ljm, *const ljp = r.ljp;
  const std::int32_t *const lkm = r.lkm, *const lkp = r.lkp;
  const double *const Kr = r.K, *const Er = r.E, *const zs = r.zs, *const zbed = r.zbed;
  const double *const s11 = r.s11, *const s22 = r.s22, *const s33 = r.s33;
  const double *const gi11 = r.gi11, *const gi22 = r.gi22, *const gi33 = r.gi33;
  const double *const c11 = r.g11, *const c22 = r.g22, *const c33 = r.g33;
  double *const nt = r.nt, *const tg = r.tg, *const ty = r.ty, *const tt = r.tt;
  const double cU = 0.0;  // the non-linear terms are off
  const double C1_ = C1, C3_ = C3;
  // Coefficients of the wall forms, as the cell-by-cell rule forms them.
  const double cg = (2.0 * C1_ - C3_) * cU + 2.0;
  const double cn = (-C1_ - C3_) * cU + 2.0;
  const double cs = (2.0 * C3_ - C1_) * cU + 2.0;
  const double cs_neg = -((2.0 * C3_ - C1_) * cU + 2.0);
#pragma omp simd
  for (int i = i0; i <= i1; ++i) {
    const std::int32_t flag = l[i];
    const double K = Kr[i], E = Er[i];
    const double fs = fsb[i - i0];
    // Time scale k/eps bounded by the depth of the column.
    const double h = zs[i] - zbed[i];
    const double e_floor = 0.16431676725154984 * K * std::sqrt(K) / (0.41 * h);
    const double d = E < e_floor ? e_floor : E;
    // (Where a cell may be closed, the test of the flag, whose cell alone
    // keeps T, lets the compiler form this mask from double comparisons in
    // a vector. Where every flag is 0 the three comparisons alone decide.)
    const bool keeps = Open ? (K > 0.0) & (h > 0.0) & (d > 0.0) : (flag == 0) & (K > 0.0) & (h > 0.0) & (d > 0.0);
    const double T = pick(mask_if(keeps), K / d, 0.0);
    const double nu = 0.09 * K * fs * T;
    // Interior: nu_t S^aa - (2/3) k g^aa.
    double a11 = s11[i] * nu - gi11[i] * 0.66666667 * K;
    double a22 = s22[i] * nu - gi22[i] * 0.66666667 * K;
    double a33 = s33[i] * nu - gi33[i] * 0.66666667 * K;
    if constexpr (Walls) {
      // Fixed near-wall anisotropy: a closed cell above or below (A), else
      // beside in i (B), else beside in j (C).
      const bool A = lkp[i] + lkm[i] != 0;
      const bool B = !A & (l[i + 1] + l[i - 1] != 0);
      const bool C = !A & !B & (ljm[i] + ljp[i] != 0);
      const std::uint64_t mA = mask_if(A), mB = mask_if(B), mAC = mask_if(A | C);
      const double g11 = c11[i], g22 = c22[i], g33 = c33[i];
      // tau^11: A and C (cg K/3)/(-g11); B a = (-(cs) K/3)/g11.
      const double a = pick(mB, cs_neg, cg) * K / 3.0 / pick(mB, g11, -g11);
      // tau^22 and tau^33: A (cn, cs), C (cs, cn), over -g22, -g33; B
      // m = (-2k - a g11)/2 over g22, g33.
      const double m = (-2.0 * K - a * g11) * 0.5;
      const double n22 = pick(mA, cn, cs) * K / 3.0;
      const double n33 = pick(mA, cs, cn) * K / 3.0;
      const double w22 = pick(mAC, n22, m) / pick(mAC, -g22, g22);
      const double w33 = pick(mAC, n33, m) / pick(mAC, -g33, g33);
      const std::uint64_t wall = mask_if(A | B | C);
      a11 = pick(wall, a, a11);
      a22 = pick(wall, w22, a22);
      a33 = pick(wall, w33, a33);
    }
    if constexpr (Open) {
      nt[i] = nu;
      tg[i] = a11;
      ty[i] = a22;
      tt[i] = a33;
    } else {
      const std::uint64_t open = mask_if(flag == 0), closed = mask_if(flag == 1);
      nt[i] = pick(open, nu, nt[i]);
      tg[i] = pick(open, a11, pick(closed, 0.0, tg[i]));
      ty[i] = pick(open, a22, pick(closed, 0.0, ty[i]));
      tt[i] = pick(open, a33, pick(closed, 0.0, tt[i]));
    }
  }
}

// Linear closure: eddy viscosity and normal stresses of the cells of row
// (j, k), as the non-linear closure's loop forms them cell by cell, in
// chunks of kRowChunk cells and three passes that keep every value and the
// order of its operations:
//   1. the argument x = 10 d eps_s / k_s^1.5 of the free-surface damping
//      (vectorised), whether the damping reaches a cell of the chunk
//      (x not at least 38), and, in a row that has or borders a cell other
//      than open, whether a cell of the chunk touches a closed cell or
//      carries a flag other than 0 and 1;
//   2. f_s = 1 - exp(-x), one cell after the other (the exponential of the
//      library has no vector form that rounds as it does), in a chunk the
//      damping reaches; elsewhere f_s = 1;
//   3. the time scale, nu_t and the stresses, every candidate formed and the
//      cell's class selecting one (vectorised). The wall forms of the
//      stresses (six divisions) are formed only where the chunk has a cell
//      beside a closed one, the choice of the values a closed cell keeps
//      only where the chunk has a cell with a flag other than 0.
// A closed cell takes zero stresses and keeps nu_t; a cell with another
// flag keeps all four and is reported. Returns the work of the row (in
// the units of kCellWork).
FLUVIA_WIDE_LOOPS
std::int32_t linear_centre_row(const LinearViews& v, int j, int k) {
  const LinearRow r = linear_row(v, j, k);
  const std::int32_t *const l = r.l, *const ljm = r.ljm, *const ljp = r.ljp;
  const std::int32_t *const lkm = r.lkm, *const lkp = r.lkp;
  const double* const zs = r.zs;
  const auto& zp = v.zp;
  const double *const zaa = &zp(0, j, k), *const zba = &zp(0, j + 1, k);
  const double *const zab = &zp(0, j, k + 1), *const zbb = &zp(0, j + 1, k + 1);
  const double *const kt = &v.K(0, j, nl), *const et = &v.E(0, j, nl);
  double fsb[kRowChunk];
  const bool flagged = closed_rows.shut_near(j, k);
  std::int32_t work = 0;
  for (int i0 = 1; i0 <= ni; i0 += kRowChunk) {
    const int i1 = std::min(ni, i0 + kRowChunk - 1);
    int walls = 0, bad = 0, shut = 0;
    // (A count of 64 bits, the width of the double comparison it sums.)
    std::int64_t damped = 0;
    // Depth of the centre below zpc and the damping argument; x = 38
    // (f_s = 1) where the surface k is too small to damp. Only an open cell
    // uses f_s: the flag is tested where a cell may be closed (Flagged).
    auto argument = [&]<bool Flagged>(std::bool_constant<Flagged>, int i) __attribute__((always_inline)) {
      const double zc = 0.125 * (zaa[i] + zaa[i + 1] + zba[i] + zba[i + 1] + zab[i] + zab[i + 1] + zbb[i] +
                                 zbb[i + 1]);
      const double ds = zs[i] - zc;
      const double q = 1.0 / std::sqrt(kt[i]);
      const double x = ds * 10.0 * et[i] * q * (q * q);
      const bool damps = Flagged ? (l[i] == 0) & (kt[i] > 1e-8) : kt[i] > 1e-8;
      return pick(mask_if(damps), x, 38.0);
    };
    if (flagged) {
#pragma omp simd reduction(| : walls, bad, shut) reduction(+ : damped)
      for (int i = i0; i <= i1; ++i) {
        const double xs = argument(std::true_type{}, i);
        fsb[i - i0] = xs;
        const std::int32_t flag = l[i];
        walls |= int((flag == 0) & ((lkp[i] + lkm[i] != 0) | (l[i + 1] + l[i - 1] != 0) |
                                    (ljm[i] + ljp[i] != 0)));
        bad |= int((flag != 0) & (flag != 1));
        shut |= int(flag != 0);
        damped += std::int64_t(!(xs >= 38.0));
      }
    } else {
      // Neither the row nor a row beside it holds a cell other than open:
      // no cell of the chunk is closed or beside a closed one.
#pragma omp simd reduction(+ : damped)
      for (int i = i0; i <= i1; ++i) {
        const double xs = argument(std::false_type{}, i);
        fsb[i - i0] = xs;
        damped += std::int64_t(!(xs >= 38.0));
      }
    }
    if (damped != 0) {
      for (int i = i0; i <= i1; ++i) {
        const double x = fsb[i - i0];
        const double fs = (x >= 38.0) ? 1.0 : 1.0 - std::exp(-x);
        fsb[i - i0] = std::max(0.0, fs);
      }
    } else {
      // Every cell of the chunk lies deeper than the damping reaches:
      // f_s = 1 throughout.
      for (int i = i0; i <= i1; ++i) fsb[i - i0] = 1.0;
    }
    if (walls != 0) {
      if (shut != 0)
        linear_centre_values<true, false>(r, i0, i1, fsb);
      else
        linear_centre_values<true, true>(r, i0, i1, fsb);
    } else if (shut != 0) {
      linear_centre_values<false, false>(r, i0, i1, fsb);
    } else {
      linear_centre_values<false, true>(r, i0, i1, fsb);
    }
    if (bad != 0)
      for (int i = i0; i <= i1; ++i)
        if (l[i] != 0 && l[i] != 1) report_lcb();
    work += (i1 - i0 + 1) * (kCellWork + (walls != 0 ? kWallWork : 0) + (shut != 0 ? kShutWork : 0)) +
            std::int32_t(damped) * kExpWork;
  }
  return work;
}

// Clears the fields a and b whole from inside the team, the threads sharing
// out (field, level); a level whose rows lie end to end is cleared as one
// run. With Wait the loop ends with the team's barrier; without it the
// caller's next barrier completes the clearing and nothing before it may
// touch the fields.
template <bool Wait>
FLUVIA_WIDE_LOOPS void clear_levels(const View<double, 3>& a, const View<double, 3>& b) {
  const View<double, 3> f[2] = {a, b};
  const int k0 = std::min(a.lo(2), b.lo(2)), k1 = std::max(a.hi(2), b.hi(2));
  auto level = [&f](int m, int k) {
    const View<double, 3>& v = f[m];
    if (k < v.lo(2) || k > v.hi(2)) return;
    const std::ptrdiff_t n = v.box().extent(0);
    if (v.stride()[1] == n) {
      detail::zero_run(&v(v.lo(0), v.lo(1), k), n * v.box().extent(1));
      return;
    }
    for (int j = v.lo(1); j <= v.hi(1); ++j) detail::zero_run(&v(v.lo(0), j, k), n);
  };
  if constexpr (Wait) {
#pragma omp for collapse(2) schedule(static)
    for (int m = 0; m < 2; ++m)
      for (int k = k0; k <= k1; ++k) level(m, k);
  } else {
#pragma omp for collapse(2) schedule(static) nowait
    for (int m = 0; m < 2; ++m)
      for (int k = k0; k <= k1; ++k) level(m, k);
  }
}

// Whether the centre values' ghosts go row by row (rows_fill_ghosts): not
// with the slip copy at the side walls, which changes rows after the loop
// from the rows beside them.
bool centre_ghosts_by_rows() {
  const View<double, 3> g = RSGG.view();
  const auto same = [&g](const Array3<double>& a) { return a.view().box() == g.box(); };
  return i_WALLSLIP != 0 && rows_fill_ghosts(g) && same(RSYY) && same(RSTT) && same(Nt_c) && same(SR_c) &&
         same(fNL_c) && (!Sstr_c.allocated() || (same(Sstr_c) && same(Srot_c)));
}

// Eddy viscosity, strain and rotation parameters and normal stresses of
// every cell 1..ni x 1..nj x 1..nl; run by the team of the caller (no
// barrier at the end).
void centre_loop(const ClosureWeights& w) {
  const FlagView L = LCB.view();
  const FlatView K_ = k_c.view(), E_ = eps_c.view();
  const FlatView nt = Nt_c.view(), sr = SR_c.view(), fnl = fNL_c.view();
  // The strain and rotation parameters exist only with the non-linear closure.
  const bool nonlin = Sstr_c.allocated();
  const FlatView<double> sst = nonlin ? FlatView<double>(Sstr_c.view()) : FlatView<double>();
  const FlatView<double> srt = nonlin ? FlatView<double>(Srot_c.view()) : FlatView<double>();
  const FlatView tg = RSGG.view(), ty = RSYY.view(), tt = RSTT.view();
  const auto zp = ZP.view();
  const auto zs = zpc.view();
  const auto zbed = zb.view();
  const FlatView s11 = S11_c.view(), s22 = S22_c.view(), s33 = S33_c.view();
  const FlatView s12 = S12_uv.view(), s23 = S23_vw.view(), s31 = S31_wu.view();
  const FlatView o11 = Om11_c.view(), o22 = Om22_c.view(), o33 = Om33_c.view();
  const FlatView o12 = Om12_uv.view(), o23 = Om23_vw.view(), o31 = Om31_wu.view();
  const FlatView c11 = g11_c.view(), c12 = g12_c.view(), c13 = g13_c.view();
  const FlatView c21 = g21_c.view(), c22 = g22_c.view(), c23 = g23_c.view();
  const FlatView c31 = g31_c.view(), c32 = g32_c.view(), c33 = g33_c.view();
  const FlatView gi11 = gi11_c.view(), gi22 = gi22_c.view(), gi33 = gi33_c.view();

  const double cU = (i_Non_L != 1) ? 1.0 : 0.0;
  const double C1_ = C1, C3_ = C3, C4_ = C4, C5_ = C5;

  // SR_c and fNL_c are cleared first (the non-linear loop writes only their
  // open cells; the linear one does not write them, and goes on beside the
  // clearing).
  {
  const bool linear = i_Non_L == 1;
  if (linear)
    clear_levels<false>(SR_c.view(), fNL_c.view());
  else
    clear_levels<true>(SR_c.view(), fNL_c.view());
  // With by_rows (centre_ghosts_by_rows) the thread that forms a row fills
  // its ghosts at once, and the team fills the levels outside the layers,
  // which the loop does not write: the barrier after the loop completes
  // them. SR_c and fNL_c of the linear closure are zero throughout (the
  // clearing, still running beside the loop), and so are the levels
  // outside the layers of both with the non-linear one: a fill would copy
  // zeros onto zeros.
  const bool by_rows = centre_ghosts_by_rows();
  const View<double, 3> rows_fields[8] = {RSGG.view(), RSYY.view(), RSTT.view(), Nt_c.view(),
                                          nonlin ? Sstr_c.view() : View<double, 3>(),
                                          nonlin ? Srot_c.view() : View<double, 3>(), SR_c.view(), fNL_c.view()};
  // The fills of those levels, each of one field's level alone, go to the
  // threads in turn (on one thread they cost a tenth of its rows).
  const int n_outer = nonlin ? 6 : 4;
  if (by_rows) {
    const int th = omp_get_thread_num(), nth = omp_get_num_threads();
    int q = 0;
    for (int m = 0; m < n_outer; ++m) {
      const View<double, 3>& v = rows_fields[m];
      for (int k = v.lo(2); k <= v.hi(2); ++k)
        if ((k < 1 || k > nl) && q++ % nth == th)
          cBCn_set({{v.window(box3(v.lo(0), v.hi(0), v.lo(1), v.hi(1), k, k)), "b", "cen", "+++"}});
    }
  }
  const auto fill_row = [&](int j, int k) {
    if (!by_rows) return;
    for (int m = 0; m < 8; ++m)
      if (m < 4 || (m < 6 && nonlin) || (m >= 6 && !linear)) row_ghosts(rows_fields[m], j, k);
  };
  if (linear) {
    // Rows in contiguous blocks of equal work at the last step (the order
    // of the rows of a static split), every row formed alone: which thread
    // forms a row changes no value.
    const int n = nl * nj;
    int first = 0, end = 0;
    // (Without the work space of REYNOL4_prepare the rows go evenly.) Each
    // row goes to the thread in whose share its middle lies: a row under the
    // surface is a twentieth of a share on the coarse grids.
    const bool sized = centre_work[centre_read].size() == std::size_t(n) && centre_before.size() == std::size_t(n) + 1;
    const std::int64_t* const last = sized ? centre_before.data() : nullptr;
    std::int32_t* const now = sized ? centre_work[1 - centre_read].data() : nullptr;
    if (last)
      cost_block_by_middle(
          n, omp_get_thread_num(), omp_get_num_threads(), [last](int r) { return last[r]; }, first, end);
    else
      static_block(n, omp_get_thread_num(), omp_get_num_threads(), first, end);
    const ShareClock clock;
    const LinearViews views;
    for (int r = first; r < end; ++r) {
      const int k = 1 + r / nj, j = 1 + r % nj;
      const std::int32_t work = linear_centre_row(views, j, k) + (by_rows ? kGhostWork : 0);
      if (now) now[r] = work;
      fill_row(j, k);
    }
    return;
  }
#pragma omp for collapse(2) schedule(static) nowait
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j) {
      for (int i = 1; i <= ni; ++i) {
        const int flag = L(i, j, k);
        if (flag == 1) {
          tg(i, j, k) = 0.0;
          ty(i, j, k) = 0.0;
          tt(i, j, k) = 0.0;
          continue;
        }
        if (flag != 0) {
          report_lcb();
          continue;
        }
        const double K = K_(i, j, k);
        const double E = E_(i, j, k);

        // Free-surface damping from the depth of the centre below zpc.
        const double ds = zs(i, j) - cell_centre_z(zp, i, j, k);
        const double k_top = K_(i, j, nl);
        const double e_top = E_(i, j, nl);
        double fs = 1.0;
        if (k_top > 1e-8) {
          const double r = 1.0 / std::sqrt(k_top);
          const double x = ds * 10.0 * e_top * r * (r * r);
          // Deeper than a few surface length scales exp(-x) is below half
          // the spacing of the doubles under 1 (e^-38 = 3.1e-17 < 2^-54), so
          // 1 - exp(-x) rounds to exactly 1: the exponential is not needed.
          fs = (x >= 38.0) ? 1.0 : 1.0 - std::exp(-x);
        }
        fs = std::max(0.0, fs);

        // Time scale k/eps bounded by the depth of the column.
        const double T = bounded_time_scale(K, E, zs(i, j) - zbed(i, j));

        // Tensors at the centre (non-linear closure only).
        // Formed and read only by the non-linear closure.
        Mat9 g, S, Om;
        Off6 om6;
        double IS = 0.0, IOm = 0.0, F = 1.0;
        if (i_Non_L == 1) {
          nt(i, j, k) = 0.09 * K * fs * T;
        } else if (i_Non_L >= 2) {
          const double S12 = mean4(s12(i, j, k), s12(i + 1, j, k), s12(i, j + 1, k), s12(i + 1, j + 1, k));
          const double S23 = mean4(s23(i, j, k), s23(i, j + 1, k), s23(i, j, k + 1), s23(i, j + 1, k + 1));
          const double S13 = mean4(s31(i, j, k), s31(i + 1, j, k), s31(i, j, k + 1), s31(i + 1, j, k + 1));
          const double O12 = mean4(o12(i, j, k), o12(i + 1, j, k), o12(i, j + 1, k), o12(i + 1, j + 1, k));
          const double O23 = mean4(o23(i, j, k), o23(i, j + 1, k), o23(i, j, k + 1), o23(i, j + 1, k + 1));
          const double O31 = mean4(o31(i, j, k), o31(i + 1, j, k), o31(i, j, k + 1), o31(i + 1, j, k + 1));
          S = {s11(i, j, k), S12, S13, S12, s22(i, j, k), S23, S13, S23, s33(i, j, k)};
          Om = {o11(i, j, k), O12, -O31, -O12, o22(i, j, k), O23, O31, -O23, o33(i, j, k)};
          om6 = {O12, -O31, -O12, O23, O31, -O23};
          g = {c11(i, j, k), c12(i, j, k), c13(i, j, k), c21(i, j, k), c22(i, j, k),
               c23(i, j, k), c31(i, j, k), c32(i, j, k), c33(i, j, k)};
          TENS_INV(g, S, Om, IS, IOm);
          IS = std::max(0.0, std::min(1e5, IS));
          IOm = std::min(0.0, std::max(-1e5, IOm));
          const double St = std::sqrt(0.5 * IS) * T;
          const double Ot = std::sqrt(-0.5 * IOm) * T;
          sr(i, j, k) = std::max(St, Ot);
          F = 1.0 / (w.h1 * St * St + 1.0 + w.h2 * Ot * Ot);
          fnl(i, j, k) = F;
          srt(i, j, k) = Ot;
          sst(i, j, k) = St;
          const double Rmu = (1.0 + w.a1 * St * St + w.a2 * Ot * Ot) /
                             (1.0 + w.b1 * St * St + w.b3 * St * Ot + w.b2 * Ot * Ot + w.b4 * St * St * Ot * Ot +
                              w.b5 * (St * St * St * St + Ot * Ot * Ot * Ot));
          nt(i, j, k) = 0.09 * fs * T * std::min(Rmu, 1.0) * K;
        }

        // Normal stresses: fixed near-wall anisotropy next to closed cells.
        const double g11 = c11(i, j, k), g22 = c22(i, j, k), g33 = c33(i, j, k);
        if (L(i, j, k + 1) + L(i, j, k - 1) != 0) {
          tg(i, j, k) = ((2.0 * C1_ - C3_) * cU + 2.0) * K / 3.0 / (-g11);
          ty(i, j, k) = ((-C1_ - C3_) * cU + 2.0) * K / 3.0 / (-g22);
          tt(i, j, k) = ((2.0 * C3_ - C1_) * cU + 2.0) * K / 3.0 / (-g33);
        } else if (L(i + 1, j, k) + L(i - 1, j, k) != 0) {
          const double a = -((2.0 * C3_ - C1_) * cU + 2.0) * K / 3.0 / g11;
          tg(i, j, k) = a;
          const double m = (-2.0 * K - a * g11) * 0.5;
          ty(i, j, k) = m / g22;
          tt(i, j, k) = m / g33;
        } else if (L(i, j + 1, k) + L(i, j - 1, k) != 0) {
          tg(i, j, k) = ((2.0 * C1_ - C3_) * cU + 2.0) * K / 3.0 / (-g11);
          ty(i, j, k) = ((2.0 * C3_ - C1_) * cU + 2.0) * K / 3.0 / (-g22);
          tt(i, j, k) = ((-C1_ - C3_) * cU + 2.0) * K / 3.0 / (-g33);
        } else if (i_Non_L == 1) {
          const double nu = nt(i, j, k);
          tg(i, j, k) = s11(i, j, k) * nu - gi11(i, j, k) * 0.66666667 * K;
          ty(i, j, k) = s22(i, j, k) * nu - gi22(i, j, k) * 0.66666667 * K;
          tt(i, j, k) = s33(i, j, k) * nu - gi33(i, j, k) * 0.66666667 * K;
        } else if (i_Non_L >= 2) {
          const double nu = nt(i, j, k);
          Mat9 SgS, SgOm, OmgOm;
          double tr1, tr2;
          TENS_PROD2(g, S, om6, SgS, SgOm, OmgOm, tr1, tr2);
          const double gii[3] = {gi11(i, j, k), gi22(i, j, k), gi33(i, j, k)};
          double tau[3];
          for (int a = 0; a < 3; ++a) {
            const int aa = 4 * a;  // diagonal entry (a, a) in row-major order
            tau[a] = (S[aa] - cU * F * T *
                                  (2.0 * w.f * SgOm[aa] + w.e * (SgS[aa] - gii[a] * IS * 0.33333333) +
                                   w.d * (OmgOm[aa] - gii[a] * IOm * 0.33333333))) *
                         nu -
                     gii[a] * 0.66666667 * K;
          }
          if (i_Non_L == 3 && cU != 0.0) {
            Mat9 AgOm, OmgA, BgOm, BgOmT;
            double trB;
            TENS_PROD3(g, om6, SgS, SgOm, AgOm, OmgA, BgOm, BgOmT, trB);
            for (int a = 0; a < 3; ++a) {
              const int aa = 4 * a;
              tau[a] = tau[a] - (C4_ * (OmgA[aa] - AgOm[aa]) +
                                 C5_ * (BgOmT[aa] + BgOm[aa] - gii[a] * 0.66666667 * trB)) *
                                    T * (cU * F * T) * nu;
            }
          }
          tg(i, j, k) = tau[0];
          ty(i, j, k) = tau[1];
          tt(i, j, k) = tau[2];
        } else {
          report_non_l();
        }
      }
      fill_row(j, k);
    }
  }
}

// Slip side walls: a cell with exactly one closed lateral neighbour takes
// RSGG and RSYY of its open lateral neighbour (in place, in loop order:
// a copy may read a cell of its own level it has just written, so the
// levels go to the threads whole).
void side_wall_copy() {
  const FlagView L = LCB.view();
  const FlatView tg = RSGG.view(), ty = RSYY.view();
#pragma omp for schedule(static)
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        const int lm = L(i, j - 1, k), lp = L(i, j + 1, k);
        if (lm + lp != 1) continue;
        tg(i, j, k) = tg(i, j - 1, k) * lp + tg(i, j + 1, k) * lm;
        ty(i, j, k) = ty(i, j - 1, k) * lp + ty(i, j + 1, k) * lm;
      }
}

}  // namespace

void REYNOL4_prepare() {
  ensure_standard(fNL_c, "fNL_c");
  closed_rows_prepare();
  const std::size_t rows = std::size_t(nl) * std::size_t(nj);
  if (centre_work[0].size() != rows || centre_work[1].size() != rows) {
    centre_work[0].assign(rows, 0);
    centre_work[1].assign(rows, 0);
  }
  // The work the last step wrote is read by this one.
  centre_read = 1 - centre_read;
  if (centre_before.size() != rows + 1) centre_before.assign(rows + 1, 0);
  std::int64_t sum = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    centre_before[r] = sum;
    sum += centre_work[centre_read][r];
  }
  centre_before[rows] = sum;
}

// The whole closure in one team: gradients, centre values, edge stresses
// and production, each stage after the barrier that ends the ghost fill of
// what it reads. Every thread forms the weights itself; a coefficient set
// that does not exist is reported where the gradients are done.
void REYNOL4_team() {
  const bool nonlin = Sstr_c.allocated();
  bool known = true;
  const ClosureWeights w = closure_weights(known);
  {
    velgrad_team();
    if (!known) {
#pragma omp master
      report_ahk();
    }

    // The ghost fill of the strain and rotation ends with velgrad_team's
    // threads still at it: the linear closure reads the centre strain rates
    // at its own cells only, which the fill does not write; the non-linear
    // one first clears its fields up to a barrier. The barrier after the
    // centre values completes the fill for the edge stresses.
    centre_loop(w);
#pragma omp barrier
    if (i_WALLSLIP == 0) side_wall_copy();

    // The ghosts of the centre values: where the centre loop filled them
    // row by row, the barrier above completed them. Otherwise one fill
    // after it; the strain and rotation parameters of the non-linear
    // closure go in the same fill (one pass, one barrier), since the
    // barrier has completed them too and each field's fill reads and writes
    // that field alone.
    if (!centre_ghosts_by_rows()) {
      GhostFill set[8] = {{RSGG.view(), "b", "cen", "+++"}, {RSYY.view(), "b", "cen", "+++"},
                          {RSTT.view(), "b", "cen", "+++"}, {Nt_c.view(), "b", "cen", "+++"},
                          {SR_c.view(), "b", "cen", "+++"}, {fNL_c.view(), "b", "cen", "+++"}};
      int n = 6;
      if (nonlin) {
        set[n++] = {Sstr_c.view(), "b", "cen", "+++"};
        set[n++] = {Srot_c.view(), "b", "cen", "+++"};
      }
      cBCn_set_team(set, n);
    }

    edge_shear_stresses_team(w);
    // Pk_c and its ghosts: the end of the team completes them.
    production_of_k_team();
  }
}

void REYNOL4(std::int32_t /*KT*/) {
  REYNOL4_prepare();
  closed_rows_scan_team();
  closed_rows_settle();
  FlatStrides::take(U_up.view());
#pragma omp parallel if (grid_threads())
  REYNOL4_team();
}

}  // namespace fluvia
