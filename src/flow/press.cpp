// HSMAC pressure-velocity correction: predictor, correction passes, surface
// flux from continuity, and the coupled surface-pressure iteration.
#include "flow/press.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include <omp.h>

#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "common/flat_view.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/step_work.hpp"
#include "fields/threads.hpp"
#include "flow/drift_exchange.hpp"
#include "flow/obstacle_flux.hpp"
#include "flow/surf_update.hpp"
#include "flow/surface_tension.hpp"
#include "grid/grid_move.hpp"
#include "grid/surface_nodes.hpp"
#include "inflow/dam_gate.hpp"

namespace fluvia {

namespace {

int g_last_passes = 0;
int g_last_outer = 0;
int g_nan_cells = 0;  // fluid cells whose divergence was not a number in the last pass
bool g_one_by_one = false;  // every half row described as one mixed run (see press_faces_one_by_one)

// Over-relaxation of the column updates. Over 10 s of a 200 m channel
// (101 x 21 nodes, 10 layers) and of the 50 m example the passes per step
// were, for 1.0 / 1.25 / 1.5 / 1.7: 8 / 6 / 9 / 17 and 3 / 4 / 7 / -; larger
// values overshoot the modes that one column solve already removes.
constexpr double kOmega = 1.25;

// A half row of faces of one direction is described once per call of the
// passes as runs of consecutive faces that share one form (see
// describe_faces): at most kMaxRuns runs, their first faces (and the end),
// and their forms, in kRunSlots integers per half row and direction.
constexpr int kMaxRuns = 7;
constexpr int kRunSlots = 2 * kMaxRuns + 2;
static_assert(kMaxRuns >= 3, "a half row of many runs is described by three");

// Work arrays of the pressure steps. The full-size real arrays are slots of
// the step work space (fields/step_work.hpp): each is written where it is
// read within the same step (the working fluxes are copied whole from the
// stored ones, the other arrays are formed over the faces and cells the
// passes read). The coupled form's own arrays, the face masks and the
// elimination factors are allocated at the first call (or when the grid size
// changes) and reused, so no time step allocates.
struct PressWork {
  Array3<double>& uf = *kStepWork[0];  // working fluxes
  Array3<double>& vf = *kStepWork[1];
  Array3<double>& wf = *kStepWork[2];
  Array3<double>& Uprv = *kStepWork[3];  // provisional fluxes
  Array3<double>& Vprv = *kStepWork[4];
  Array3<double>& Wprv = *kStepWork[5];
  Array3<double>& Fslp_up = *kStepWork[6];  // driving-slope source
  Array3<double>& Fslp_vp = *kStepWork[7];
  Array3<double>& cpr = *kStepWork[8];  // pressure coefficient per cell
  Array3<double>& step_u = *kStepWork[9];  // pressure-gradient step times sqrt(g)
  Array3<double>& step_v = *kStepWork[10];
  Array3<double>& step_w = *kStepWork[11];
  Array3<double>& coef_u = *kStepWork[12];  // main coefficients of the column solves
  Array3<double>& coef_v = *kStepWork[13];
  Array3<double>& coef_w = *kStepWork[14];
  // Coupled form only (allocated at its first step).
  Array3<double> Uhyd, Vhyd;          // provisional fluxes with the slope force
  Array3<double> DP_old;              // pressure at entry
  Array2<double> zpc_old, zpc_new, r_dep, dep_pc;
  Array2<std::int32_t> L_near_dry;
  Array2<double> pst;                 // surface-tension share
  Array3<std::uint16_t> mask_u, mask_v, mask_w;  // face masks of the passes
  Array3<double> tri_c, tri_d;  // elimination factors of one row of columns, (i, k, thread)
  Array3<std::int32_t> face_runs;  // runs of faces of one form per half row, (slot, k, half row)
  Array2<int> pass_counts;      // per thread: cells over the tolerance, cells not a number
};

// coupled: the arrays of the coupled form are wanted too.
PressWork& work(bool coupled) {
  static PressWork w;
  const Box<3> b = standard_box();
  const int threads = omp_get_max_threads();
  for (Array3<double>* a : {&w.uf, &w.vf, &w.wf, &w.Uprv, &w.Vprv, &w.Wprv, &w.Fslp_up, &w.Fslp_vp, &w.cpr,
                            &w.step_u, &w.step_v, &w.step_w, &w.coef_u, &w.coef_v, &w.coef_w})
    if (!a->allocated() || !(a->box() == b)) detail::box_fail(a->name(), "step work space not on the standard box");
  if (!w.mask_u.allocated() || !(w.mask_u.box() == b) || w.tri_c.box().hi[2] != threads - 1) {
    w.pst.allocate("pst", plan_box());
    w.mask_u.allocate("mask_u", b);
    w.mask_v.allocate("mask_v", b);
    w.mask_w.allocate("mask_w", b);
    w.tri_c.allocate("tri_c", box3(b.lo[0], b.hi[0], b.lo[2], b.hi[2], 0, threads - 1));
    w.tri_d.allocate("tri_d", box3(b.lo[0], b.hi[0], b.lo[2], b.hi[2], 0, threads - 1));
    w.pass_counts.allocate("pass_counts", box2(0, 1, 0, threads - 1));
    w.face_runs.allocate("face_runs", box3(0, 3 * kRunSlots - 1, 1, std::max(nl, 1), 0, std::max(2 * nj, 1) - 1));
  }
  if (coupled && (!w.Uhyd.allocated() || !(w.Uhyd.box() == b))) {
    w.Uhyd.allocate("Uhyd_up", b);
    w.Vhyd.allocate("Vhyd_vp", b);
    w.DP_old.allocate("DP_old", b);
    w.zpc_old.allocate("zpc_old", plan_column_box());
    w.zpc_new.allocate("zpc_new", plan_column_box());
    w.r_dep.allocate("r_dep", plan_column_box());
    w.dep_pc.allocate("dep_pc", plan_column_box());
    w.L_near_dry.allocate("L_near_dry", plan_column_box());
  }
  return w;
}

// Whole-array copy, in blocks shared out among the threads.
template <class T, int R>
void copy_all(Array<T, R>& dst, const Array<T, R>& src) {
  constexpr std::ptrdiff_t kBlock = 4096;
  const std::ptrdiff_t n = std::ptrdiff_t(src.size());
  const T* const s = src.data();
  T* const d = dst.data();
#pragma omp parallel for schedule(static) if (grid_threads())
  for (std::ptrdiff_t b = 0; b < (n + kBlock - 1) / kBlock; ++b) {
    const std::ptrdiff_t lo = b * kBlock, hi = lo + kBlock < n ? lo + kBlock : n;
    std::copy(s + lo, s + hi, d + lo);
  }
}

// Several whole-array copies (distinct destinations, none of them a source)
// in one pass of the threads.
struct ArrayCopy {
  Array3<double>& dst;
  const Array3<double>& src;
};
// Run by the team of the caller (no barrier at the end).
void copy_all_team(std::initializer_list<ArrayCopy> copies) {
  constexpr std::ptrdiff_t kBlock = 4096;
  for (const ArrayCopy& c : copies) {
    const std::ptrdiff_t n = std::ptrdiff_t(c.src.size());
    const double* const s = c.src.data();
    double* const d = c.dst.data();
#pragma omp for schedule(static) nowait
    for (std::ptrdiff_t b = 0; b < (n + kBlock - 1) / kBlock; ++b) {
      const std::ptrdiff_t lo = b * kBlock, hi = lo + kBlock < n ? lo + kBlock : n;
      std::copy(s + lo, s + hi, d + lo);
    }
  }
}

void copy_all(std::initializer_list<ArrayCopy> copies) {
#pragma omp parallel if (grid_threads())
  copy_all_team(copies);
}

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

// x1 where the mask s has every bit set, x0 where it has none.
[[gnu::always_inline]] inline double pick(std::uint64_t s, double x1, double x0) {
  return std::bit_cast<double>((std::bit_cast<std::uint64_t>(x1) & s) | (std::bit_cast<std::uint64_t>(x0) & ~s));
}

// All bits set where c holds, none where it does not.
[[gnu::always_inline]] inline std::uint64_t bits_if(bool c) { return std::uint64_t(0) - std::uint64_t(c); }

// Provisional fluxes at the open faces. With the slope term (press_dyn) the
// water-surface gravity enters here; the coupled form adds it per outer pass.
// Each row of faces is formed in a loop without choices (vectorised): the
// value is formed at every face and kept at the open ones, a closed face
// keeps its value bit for bit; so is the slope's cross term where a flag
// around the face's surface cells is set (the flags tested as one: all
// zero). Slope, Veg, Drag: the slope term, the vegetation drag and the
// driftwood drag. Run by the team of the caller (no barrier at the end).
template <bool Slope, bool Veg, bool Drag>
void predict_rows(PressWork& w) {
  const auto L = LCB.view();
  const auto z = zpc.view();
  const FlatView Fu = Uflx_up.view(), Fv = Vflx_vp.view(), Fw = Wflx_wp.view();
  const FlatView fun = funew.view(), fuo = fuold.view(), fvn = fvnew.view(), fvo = fvold.view();
  const FlatView fwn = fwnew.view(), fwo = fwold.view();
  const FlatView ru = rgd_up.view(), rv = rgd_vp.view(), rw = rgd_wp.view();
  const FlatView gmu = GMsrc_up.view(), gmv = GMsrc_vp.view(), gmw = GMsrc_wp.view();
  const FlatView su = w.Fslp_up.view(), sv = w.Fslp_vp.view();
  const FlatView<double> vu = Veg ? FlatView<double>(Fveg_up.view()) : FlatView<double>();
  const FlatView<double> vv = Veg ? FlatView<double>(Fveg_vp.view()) : FlatView<double>();
  const FlatView<double> du = Drag ? FlatView<double>(Fdri_up.view()) : FlatView<double>();
  const FlatView<double> dv = Drag ? FlatView<double>(Fdri_vp.view()) : FlatView<double>();
  const FlatView<double> dw = Drag ? FlatView<double>(Fdri_wp.view()) : FlatView<double>();
  const FlatView wu = wsh_up.view(), wv = wsh_vp.view(), ww = wsh_wp.view();
  const FlatView g11 = gi11_up.view(), g12 = gi12_up.view(), g22 = gi22_vp.view(), g21 = gi21_vp.view();
  const FlatView Up = w.Uprv.view(), Vp = w.Vprv.view(), Wp = w.Wprv.view();
  const double t = dt;
  using Row = const double* __restrict;
  using Flags = const std::int32_t* __restrict;
  // Row (j, k) of a field, addressed by i.
  auto row = [](const auto& f, int j, int k) { return &f(0, j, k); };

#pragma omp for collapse(2) schedule(static) nowait
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j) {
      Flags l = &L(0, j, k);
      Flags lsm = &L(0, j - 1, nl);
      Flags lsp = &L(0, j + 1, nl);
      Row z0 = &z(0, j);
      Row zm = &z(0, j - 1);
      Row zp = &z(0, j + 1);
      Row a11 = row(g11, j, k), a12 = row(g12, j, k);
      Row F = row(Fu, j, k), fn = row(fun, j, k), fo = row(fuo, j, k), r = row(ru, j, k), gm = row(gmu, j, k);
      Row sl = row(su, j, k), ws = row(wu, j, k);
      Row vg = Veg ? row(vu, j, k) : nullptr;
      Row dr = Drag ? row(du, j, k) : nullptr;
      double* __restrict out = row(Up, j, k);
#pragma omp simd
      for (int i = 2 - i_REP; i <= nx - i_REP; ++i) {
        double S = 0.0;
        if constexpr (Slope) {
          const double Q = pick(bits_if((lsm[i - 1] | lsm[i] | lsp[i - 1] | lsp[i]) == 0),
                                2.4525 * (zp[i] - zm[i] + zp[i - 1] - zm[i - 1]), 0.0);
          S = -9.81 * a11[i] * (z0[i] - z0[i - 1]) - a12[i] * Q;
        }
        double fd = 0.0;
        if constexpr (Drag) fd = dr[i];
        double fv = 0.0;
        if constexpr (Veg) fv = vg[i];
        const double v = (F[i] + t * (1.5 * fn[i] - 0.5 * fo[i] + r[i] * (gm[i] + sl[i] + fv + fd + S))) /
                         (1.0 + t * ws[i]);
        out[i] = pick(bits_if(l[i - 1] + l[i] == 0), v, out[i]);
      }
    }

#pragma omp for collapse(2) schedule(static) nowait
  for (int k = 1; k <= nl; ++k)
    for (int j = 2 - j_REP; j <= nj; ++j) {
      Flags l = &L(0, j, k);
      Flags lm = &L(0, j - 1, k);
      Flags ls = &L(0, j, nl);
      Flags lsm = &L(0, j - 1, nl);
      Row z0 = &z(0, j);
      Row zm = &z(0, j - 1);
      Row a22 = row(g22, j, k), a21 = row(g21, j, k);
      Row F = row(Fv, j, k), fn = row(fvn, j, k), fo = row(fvo, j, k), r = row(rv, j, k), gm = row(gmv, j, k);
      Row sl = row(sv, j, k), ws = row(wv, j, k);
      Row vg = Veg ? row(vv, j, k) : nullptr;
      Row dr = Drag ? row(dv, j, k) : nullptr;
      double* __restrict out = row(Vp, j, k);
#pragma omp simd
      for (int i = 1; i <= ni; ++i) {
        double S = 0.0;
        if constexpr (Slope) {
          const double Q = pick(bits_if((ls[i - 1] | ls[i + 1] | lsm[i - 1] | lsm[i + 1]) == 0),
                                2.4525 * (z0[i + 1] - z0[i - 1] + zm[i + 1] - zm[i - 1]), 0.0);
          S = -9.81 * a22[i] * (z0[i] - zm[i]) - a21[i] * Q;
        }
        double fd = 0.0;
        if constexpr (Drag) fd = dr[i];
        double fv = 0.0;
        if constexpr (Veg) fv = vg[i];
        const double v = (F[i] + t * (1.5 * fn[i] - 0.5 * fo[i] + r[i] * (gm[i] + sl[i] + fv + fd + S))) /
                         (1.0 + t * ws[i]);
        out[i] = pick(bits_if(lm[i] + l[i] == 0), v, out[i]);
      }
    }

  const bool diag = Slope && i_debug2 == 1;
#pragma omp for collapse(2) schedule(static) nowait
  for (int k = 2; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j) {
      Flags l = &L(0, j, k);
      Flags lm = &L(0, j, k - 1);
      Row F = row(Fw, j, k), fn = row(fwn, j, k), fo = row(fwo, j, k), r = row(rw, j, k), gm = row(gmw, j, k);
      Row ws = row(ww, j, k);
      Row dr = Drag ? row(dw, j, k) : nullptr;
      double* __restrict out = row(Wp, j, k);
#pragma omp simd
      for (int i = 1; i <= ni; ++i) {
        double fd = 0.0;
        if constexpr (Drag) fd = dr[i];
        const double v = (F[i] + t * (1.5 * fn[i] - 0.5 * fo[i] + r[i] * gm[i] + fd)) / (1.0 + t * ws[i]);
        out[i] = pick(bits_if(lm[i] + l[i] == 0), v, out[i]);
      }
      if (diag)
        for (int i = 1; i <= ni; ++i)
          if (lm[i] + l[i] == 0 && std::abs(out[i]) > 10.0) {
            const double fd = Drag ? dw(i, j, k) : 0.0;
            const ReportLock lock;
            print_line("wff>10a", Wp(i, j, k), Fw(i, j, k), fwn(i, j, k), fwo(i, j, k), rw(i, j, k));
            print_line("wff>10b", gmw(i, j, k), fd, ww(i, j, k));
          }
    }
}

void predict(PressWork& w, bool with_slope) {
  const bool veg = Fveg_up.allocated();  // the vegetation drag exists only with vegetation
  const bool drag = Fdri_up.allocated();
  auto run = [&]<bool Slope>() {
    if (veg && drag)
      predict_rows<Slope, true, true>(w);
    else if (veg)
      predict_rows<Slope, true, false>(w);
    else if (drag)
      predict_rows<Slope, false, true>(w);
    else
      predict_rows<Slope, false, false>(w);
  };
  if (with_slope)
    run.operator()<true>();
  else
    run.operator()<false>();
}

// Pressure coefficient 1 / (dt sum over the six faces of sqrt(g) g^aa).
// Run by the team of the caller (no barrier at the end).
void coefficient(PressWork& w) {
  const FlatView c = w.cpr.view();
  const FlatView ru = rgd_up.view(), rv = rgd_vp.view(), rw = rgd_wp.view();
  const FlatView a = gi11_up.view(), b = gi22_vp.view(), d = gi33_wp.view();
  const double rdt = 1.0 / dt;
#pragma omp for collapse(2) schedule(static) nowait
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
#pragma omp simd
      for (int i = 1; i <= ni; ++i)
        c(i, j, k) = rdt / (ru(i + 1, j, k) * a(i + 1, j, k) + ru(i, j, k) * a(i, j, k) +
                                   rv(i, j + 1, k) * b(i, j + 1, k) + rv(i, j, k) * b(i, j, k) +
                                   rw(i, j, k + 1) * d(i, j, k + 1) + rw(i, j, k) * d(i, j, k));
}

// Face masks of one pressure step: everything a pass needs from the cell
// flags and the signs of the node metric, packed per face, so that a pass
// reads no flag and no node metric. Layout of a mask:
//   bits 0-1  face class (flag sum 0, 1, 2; 3 for any other sum)
//   bits 2-5  first cross direction: plus side open, minus side open,
//             metric sum on the +edge below 0, on the -edge below 0
//   bits 6-9  second cross direction, the same
//   bit 10    no cross derivative along xi (column 1 of an open channel)
constexpr unsigned kXiCut = 1u << 10;

inline unsigned face_class(int s) { return (s >= 0 && s <= 2) ? unsigned(s) : 3u; }

// A row of masks in three loops without choices (vectorised; a loop that
// mixed the flags and the node metric would not be, on SSE2): the face
// class and the open sides from the flags, the signs of the metric sums as
// the exact small reals of their bits, and the two joined. Row buffers, one
// set per thread, kept between calls (sized at the first step).
struct MaskRow {
  std::vector<std::uint32_t> flags;
  std::vector<double> first, second;
  void ensure(std::size_t len) {
    if (flags.size() < len) {
      flags.assign(len, 0u);
      first.assign(len, 0.0);
      second.assign(len, 0.0);
    }
  }
};
thread_local MaskRow mask_row;

// The open-side bits of the two cross directions (bits 2-3 and 6-7).
inline unsigned open_bits(int p1, int m1, int p2, int m2) {
  return unsigned(p1 == 0) << 2 | unsigned(m1 == 0) << 3 | unsigned(p2 == 0) << 6 | unsigned(m2 == 0) << 7;
}
// The sign bits of one cross direction at shift b (4 and 5, or 8 and 9).
inline double sign_bits(double gp, double gm, double b) {
  return (gp < 0.0 ? b : 0.0) + (gm < 0.0 ? 2.0 * b : 0.0);
}

// Run by the team of the caller (no barrier at the end). The main
// coefficients read the masks by the rows and the schedule of these loops
// (column_coefficients).
void build_masks(PressWork& w) {
  const auto L = LCB.view();
  const FlatView mu = w.mask_u.view(), mv = w.mask_v.view(), mw = w.mask_w.view();
  const FlatView n12 = g12_g.view(), n13 = g13_g.view(), n21 = g21_g.view();
  const FlatView n23 = g23_g.view(), n31 = g31_g.view(), n32 = g32_g.view();
  const bool xi_cut = (i_REP == 0 && i_CLOSED == 0);
  using Row = const std::int32_t* __restrict;
  using Metric = const double* __restrict;
  mask_row.ensure(std::size_t(nx) + 3);
  std::uint32_t* __restrict const r = mask_row.flags.data();
  double* __restrict const s1 = mask_row.first.data();
  double* __restrict const s2 = mask_row.second.data();
  auto join = [r, s1, s2](std::uint16_t* __restrict m, int i0, int i1) {
#pragma omp simd
    for (int i = i0; i <= i1; ++i) m[i] = std::uint16_t(r[i] | unsigned(int(s1[i])) | unsigned(int(s2[i])));
  };
  {
#pragma omp for collapse(2) schedule(static) nowait
    for (int k = 1; k <= nl; ++k)
      for (int j = 1; j <= nj; ++j) {
        const int i0 = 2 - i_REP, i1 = nx - i_REP;
        Row l = &L(0, j, k);
        Row ljp = &L(0, j + 1, k);
        Row ljm = &L(0, j - 1, k);
        Row lkp = &L(0, j, k + 1);
        Row lkm = &L(0, j, k - 1);
#pragma omp simd
        for (int i = i0; i <= i1; ++i)
          r[i] = face_class(l[i - 1] + l[i]) |
                 open_bits(ljp[i - 1] + ljp[i], ljm[i - 1] + ljm[i], lkp[i - 1] + lkp[i], lkm[i - 1] + lkm[i]);
        Metric a0 = &n12(0, j + 1, k);
        Metric a1 = &n12(0, j + 1, k + 1);
        Metric a2 = &n12(0, j, k);
        Metric a3 = &n12(0, j, k + 1);
        Metric b0 = &n13(0, j, k + 1);
        Metric b1 = &n13(0, j + 1, k + 1);
        Metric b2 = &n13(0, j, k);
        Metric b3 = &n13(0, j + 1, k);
#pragma omp simd
        for (int i = i0; i <= i1; ++i) {
          s1[i] = sign_bits(a0[i] + a1[i], a2[i] + a3[i], 16.0);
          s2[i] = sign_bits(b0[i] + b1[i], b2[i] + b3[i], 256.0);
        }
        join(&mu(0, j, k), i0, i1);
      }
#pragma omp for collapse(2) schedule(static) nowait
    for (int k = 1; k <= nl; ++k)
      for (int j = 2 - j_REP; j <= nj; ++j) {
        Row l = &L(0, j, k);
        Row lm = &L(0, j - 1, k);
        Row lkp = &L(0, j, k + 1);
        Row lmkp = &L(0, j - 1, k + 1);
        Row lkm = &L(0, j, k - 1);
        Row lmkm = &L(0, j - 1, k - 1);
#pragma omp simd
        for (int i = 1; i <= ni; ++i)
          r[i] = face_class(lm[i] + l[i]) |
                 open_bits(lm[i + 1] + l[i + 1], lm[i - 1] + l[i - 1], lmkp[i] + lkp[i], lmkm[i] + lkm[i]) |
                 ((xi_cut && i == 1) ? kXiCut : 0u);
        Metric a0 = &n21(0, j, k);
        Metric a1 = &n21(0, j, k + 1);
        Metric b0 = &n23(0, j, k + 1);
        Metric b1 = &n23(0, j, k);
#pragma omp simd
        for (int i = 1; i <= ni; ++i) {
          s1[i] = sign_bits(a0[i + 1] + a1[i + 1], a0[i] + a1[i], 16.0);
          s2[i] = sign_bits(b0[i] + b0[i + 1], b1[i] + b1[i + 1], 256.0);
        }
        join(&mv(0, j, k), 1, ni);
      }
#pragma omp for collapse(2) schedule(static) nowait
    for (int k = 2; k <= nl; ++k)
      for (int j = 1; j <= nj; ++j) {
        Row l = &L(0, j, k);
        Row lm = &L(0, j, k - 1);
        Row ljp = &L(0, j + 1, k);
        Row lmjp = &L(0, j + 1, k - 1);
        Row ljm = &L(0, j - 1, k);
        Row lmjm = &L(0, j - 1, k - 1);
#pragma omp simd
        for (int i = 1; i <= ni; ++i)
          r[i] = face_class(lm[i] + l[i]) |
                 open_bits(lm[i + 1] + l[i + 1], lm[i - 1] + l[i - 1], lmjp[i] + ljp[i], lmjm[i] + ljm[i]) |
                 ((xi_cut && i == 1) ? kXiCut : 0u);
        Metric a0 = &n31(0, j, k);
        Metric a1 = &n31(0, j + 1, k);
        Metric b0 = &n32(0, j + 1, k);
        Metric b1 = &n32(0, j, k);
#pragma omp simd
        for (int i = 1; i <= ni; ++i) {
          s1[i] = sign_bits(a0[i + 1] + a1[i + 1], a0[i] + a1[i], 16.0);
          s2[i] = sign_bits(b0[i] + b0[i + 1], b1[i] + b1[i + 1], 256.0);
        }
        join(&mw(0, j, k), 1, ni);
      }
  }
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

// An open interior face: the face itself open (class 0), both cross
// directions open on both sides, and its cross derivative along xi not cut
// (kXiCut clear). Its cross derivatives are the two-sided ones of
// cross_masked, which pick their pairs by the sign bits alone, so a row of
// such faces is formed without branches (and vectorised).
constexpr unsigned kOpenFaceBits = 3u | (3u << 2) | (3u << 6) | kXiCut;
constexpr unsigned kOpenFace = (3u << 2) | (3u << 6);
[[gnu::always_inline]] inline bool open_face(unsigned m) { return (m & kOpenFaceBits) == kOpenFace; }


// Two-sided cross derivative of an open face from its four sign bits at
// shift b (2: first cross direction, 6: second), as cross_masked forms it:
// both sums of each side are formed and the sign bit picks one.
[[gnu::always_inline]] inline double cross_open(unsigned m, unsigned b, double pA, double pB, double pAp, double pBp,
                                                double pAm, double pBm) {
  const std::uint64_t fp = std::uint64_t(0) - ((std::uint64_t(m) >> (b + 2)) & 1u);
  const std::uint64_t fm = std::uint64_t(0) - ((std::uint64_t(m) >> (b + 3)) & 1u);
  const double qp = pick(fp, pBp + pA, pAp + pB);
  const double qm = pick(fm, pAm + pB, pBm + pA);
  return (qp - qm) / 2.0;
}

// Forms of a face in a pass, as a run of faces shares them: an open face
// (both cross derivatives two-sided), a face of the fluid with only its
// first or only its second cross derivative two-sided and the other zero,
// or neither (one-sided cross derivatives are zero with wall option 0; the
// xi cut gives zero too), a face that carries the flux of the moving grid
// (class 1), a closed face (class 2), and any other face (the one-sided
// forms of wall options 1 and 2, and faces of no valid class), formed face
// by face as the masks say.
enum FaceForm : std::int32_t { kFormOpen, kFormFirst, kFormSecond, kFormNone, kFormGrid, kFormClosed, kFormMixed };

// Cross derivative of one direction from its four mask bits d: 1 two-sided,
// 0 zero, -1 one-sided with a wall option that forms it.
inline int cross_form(unsigned d, bool cut, bool wall_zero) {
  if (cut) return 0;
  const unsigned o = d & 3u;
  if (o == 3u) return 1;
  if (o == 0u || wall_zero) return 0;
  return -1;
}

inline std::int32_t face_form(unsigned m, bool wall_zero) {
  switch (m & 3u) {
    case 1u: return kFormGrid;
    case 2u: return kFormClosed;
    case 3u: return kFormMixed;
    default: break;
  }
  const int a = cross_form(m >> 2, (m & kXiCut) != 0u, wall_zero), b = cross_form(m >> 6, false, wall_zero);
  if (a < 0 || b < 0) return kFormMixed;
  return a != 0 ? (b != 0 ? kFormOpen : kFormFirst) : (b != 0 ? kFormSecond : kFormNone);
}

// The sign bits of the node metric sums in a mask: the +edge and the -edge
// of the first cross direction, and of the second.
constexpr unsigned kSignP1 = 1u << 4, kSignM1 = 1u << 5, kSignP2 = 1u << 8, kSignM2 = 1u << 9;

// In the code of a run: its faces share the sign bits its form reads, held
// from bit kSignShift up, so that its two-sided cross derivatives pick
// their pairs once for the run.
constexpr std::int32_t kSignsFixed = 1 << 8;
constexpr int kSignShift = 12;

// The code of a face in a description whose runs share their sign bits.
inline std::int32_t signed_code(std::int32_t form, unsigned m) {
  unsigned s = 0;
  switch (form) {
    case kFormOpen: s = m & (kSignP1 | kSignM1 | kSignP2 | kSignM2); break;
    case kFormFirst: s = m & (kSignP1 | kSignM1); break;
    case kFormSecond: s = m & (kSignP2 | kSignM2); break;
    default: return form;
  }
  return form | kSignsFixed | std::int32_t(s << kSignShift);
}

// Describes the faces ia..ib of the row that starts at m (mask of face i at
// m[i]) as runs of one form into d: d[0] the number of runs n, d[1 + r] the
// first face of run r (d[1 + n] = ib + 1), d[2 + kMaxRuns + r] its code:
// its form, and with kSignsFixed the sign bits its faces share. The runs
// are first cut where the form or the sign bits it reads change; a half row
// of more runs is described by its forms alone, and a half row of more runs
// than that as its open faces before the first face that is not open, the
// faces from there to the last one that is not open as one mixed run, and
// the open faces after it. With one_by_one the half row is one mixed run:
// every face as its mask says.
void describe_faces(std::int32_t* d, const std::uint16_t* m, int ia, int ib, bool wall_zero, bool one_by_one) {
  int n = 0;
  auto push = [&](int i, std::int32_t code) {
    d[1 + n] = i;
    d[2 + kMaxRuns + n] = code;
    ++n;
  };
  auto end = [&] {
    d[0] = n;
    d[1 + n] = ib + 1;
  };
  if (one_by_one) {
    if (ia <= ib) push(ia, kFormMixed);
    end();
    return;
  }
  for (const bool fixed : {true, false}) {
    n = 0;
    std::int32_t last = -1;
    bool full = false;
    for (int i = ia; i <= ib; ++i) {
      // A run of one mask is a run of one code.
      if (i > ia && m[i] == m[i - 1]) continue;
      const std::int32_t form = face_form(m[i], wall_zero);
      const std::int32_t code = fixed ? signed_code(form, m[i]) : form;
      if (code == last) continue;
      if (n == kMaxRuns) {
        full = true;
        break;
      }
      push(i, code);
      last = code;
    }
    if (!full) {
      end();
      return;
    }
  }
  n = 0;
  int lo = ia, hi = ib;
  while (lo <= ib && open_face(m[lo])) ++lo;
  while (hi > lo && open_face(m[hi])) --hi;
  if (lo > ia) push(ia, kFormOpen);
  push(lo, kFormMixed);
  if (hi < ib) push(hi + 1, kFormOpen);
  end();
}

// The faces of one direction as a pass forms them: A = the face's lower
// cell at p - a, B = its cell at p; the first and second cross directions
// step by d1 and d2.
struct FaceSet {
  const std::uint16_t* mask;
  double* flux;
  const double* src;    // provisional flux
  const double* step;   // pressure-gradient step times sqrt(g)
  const double* c0;     // metric along the face's own direction
  const double* c1;     // and along its first and second cross directions
  const double* c2;
  const double* grid;   // grid velocity (faces of class 1)
  const double* rgd;
  std::ptrdiff_t a, d1, d2;
  const char* error;
};

// The faces of a run whose cross derivatives are two-sided (First, Second)
// or zero; each face alone, so the order of the faces changes no value.
template <bool First, bool Second>
[[gnu::always_inline]] inline void form_run(const FaceSet& f, const double* P, std::ptrdiff_t row, int ia, int ib) {
  const std::uint16_t* const mk = f.mask;
  double* const out = f.flux;
  const double* const src = f.src;
  const double* const st = f.step;
  const double* const c0 = f.c0;
  const double* const c1 = f.c1;
  const double* const c2 = f.c2;
  const std::ptrdiff_t a = f.a, d1 = f.d1, d2 = f.d2;
#pragma omp simd
  for (int i = ia; i <= ib; ++i) {
    const std::ptrdiff_t p = row + i, q = p - a;
    const unsigned m = mk[p];
    const double pA = P[q], pB = P[p];
    const double x1 = First ? cross_open(m, 2, pA, pB, P[q + d1], P[p + d1], P[q - d1], P[p - d1]) : 0.0;
    const double x2 = Second ? cross_open(m, 6, pA, pB, P[q + d2], P[p + d2], P[q - d2], P[p - d2]) : 0.0;
    out[p] = src[p] - st[p] * (c0[p] * (pB - pA) + c1[p] * x1 + c2[p] * x2);
  }
}

// Two-sided cross derivative with the pair of each side fixed: Plus, Minus
// as the sign bits of the +edge and the -edge say (see cross_open).
template <bool Plus, bool Minus>
[[gnu::always_inline]] inline double cross_fixed(double pA, double pB, double pAp, double pBp, double pAm, double pBm) {
  const double qp = Plus ? pBp + pA : pAp + pB;
  const double qm = Minus ? pAm + pB : pBm + pA;
  return (qp - qm) / 2.0;
}

// A run of form_run whose faces share the sign bits S.
template <bool First, bool Second, unsigned S>
void form_run_fixed(const FaceSet& f, const double* P, std::ptrdiff_t row, int ia, int ib) {
  double* const out = f.flux;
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
    const double x1 = First ? cross_fixed<(S & kSignP1) != 0, (S & kSignM1) != 0>(pA, pB, P[q + d1], P[p + d1],
                                                                                 P[q - d1], P[p - d1])
                            : 0.0;
    const double x2 = Second ? cross_fixed<(S & kSignP2) != 0, (S & kSignM2) != 0>(pA, pB, P[q + d2], P[p + d2],
                                                                                  P[q - d2], P[p - d2])
                             : 0.0;
    out[p] = src[p] - st[p] * (c0[p] * (pB - pA) + c1[p] * x1 + c2[p] * x2);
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

// The run with the sign bits s, by the instance of form_run_fixed for them.
template <bool First, bool Second, unsigned... C>
void form_fixed(const FaceSet& f, const double* P, std::ptrdiff_t row, int ia, int ib, unsigned s,
                std::integer_sequence<unsigned, C...>) {
  (void)((s == signs_of<First, Second>(C) ? (form_run_fixed<First, Second, signs_of<First, Second>(C)>(f, P, row, ia, ib), true)
                                          : false) ||
         ...);
}

// The faces of one half row (the row of faces starting at flat index row)
// from its description d.
void form_faces(const FaceSet& f, const double* P, std::ptrdiff_t row, const std::int32_t* d) {
  const int n = d[0];
  for (int r = 0; r < n; ++r) {
    const int ia = d[1 + r], ib = d[2 + r] - 1;
    const std::int32_t code = d[2 + kMaxRuns + r];
    if (code & kSignsFixed) {
      const unsigned s = unsigned(code) >> kSignShift;
      switch (code & (kSignsFixed - 1)) {
        case kFormOpen: form_fixed<true, true>(f, P, row, ia, ib, s, std::make_integer_sequence<unsigned, 16>{}); break;
        case kFormFirst: form_fixed<true, false>(f, P, row, ia, ib, s, std::make_integer_sequence<unsigned, 4>{}); break;
        default: form_fixed<false, true>(f, P, row, ia, ib, s, std::make_integer_sequence<unsigned, 4>{}); break;
      }
      continue;
    }
    switch (code) {
      case kFormOpen: form_run<true, true>(f, P, row, ia, ib); break;
      case kFormFirst: form_run<true, false>(f, P, row, ia, ib); break;
      case kFormSecond: form_run<false, true>(f, P, row, ia, ib); break;
      case kFormNone: form_run<false, false>(f, P, row, ia, ib); break;
      case kFormGrid:
        for (int i = ia; i <= ib; ++i) f.flux[row + i] = f.grid[row + i] * f.rgd[row + i];
        break;
      case kFormClosed:
        for (int i = ia; i <= ib; ++i) f.flux[row + i] = 0.0;
        break;
      default: {
        // Every face as an open face first, then every other face again as
        // its mask says. A face of no valid class (a corrupt flag sum,
        // reported with a pause) keeps the open form, which reads the
        // pressure of closed and ghost cells (all within the standard box).
        form_run<true, true>(f, P, row, ia, ib);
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
            f.flux[p] = f.src[p] - f.step[p] * (f.c0[p] * (pB - pA) + f.c1[p] * x1 + f.c2[p] * x2);
          } else if (s == 1) {
            f.flux[p] = f.grid[p] * f.rgd[p];
          } else if (s == 2) {
            f.flux[p] = 0.0;
          } else {
            print_line(f.error);
            pause_enter();
          }
        }
        break;
      }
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

// Main coefficients of the pressure correction: how much the flux through a
// face changes per unit change of the pressure of one of its cells,
// step * g^aa (the pressure-gradient step times sqrt(g), times the diagonal
// contravariant metric). Zero where a pass does not correct the face with
// the pressure difference across it: faces next to closed cells, the fixed
// inflow face, the bed and the surface, side walls, and the outflow face of
// an open channel (the ghost cell beyond it takes the pressure of the last
// cell, so the face carries no pressure gradient).
//
// Run by the team of the caller (which takes the field strides), right
// after the loops of hsmac_passes that form the steps of the faces: each
// loop below runs over the same (k, j) rows, with the same static schedule,
// as the loops that formed the steps and the face masks it reads (there and
// in build_masks), so every thread reads what it wrote itself and no
// barrier is needed in between. The clearing
// loop writes only the faces outside the ranges of the loops below, so they
// need no barrier either (no barrier at the end).
// The periodic seam faces are copied afterwards by column_seams.
void column_coefficients(PressWork& w) {
  const FlatView mu = w.mask_u.view(), mv = w.mask_v.view(), mw = w.mask_w.view();
  const FlatView su = w.step_u.view(), sv = w.step_v.view(), sw = w.step_w.view();
  const FlatView a11 = gi11_up.view(), b22 = gi22_vp.view(), c33 = gi33_wp.view();
  const FlatView cu = w.coef_u.view(), cv = w.coef_v.view(), cw = w.coef_w.view();
  const int iu0 = 2 - i_REP, iu1 = (i_REP == 0) ? nx - 1 : nx - i_REP, jv0 = 2 - j_REP;
  // The loops below set every face of their ranges (0 where the face is not
  // open); every other coefficient is cleared.
  {
    const auto Cu = w.coef_u.view(), Cv = w.coef_v.view(), Cw = w.coef_w.view();
    const int k0 = Cu.lo(2), k1 = Cu.hi(2);
#pragma omp for collapse(2) schedule(static) nowait
    for (int m = 0; m < 3; ++m)
      for (int k = k0; k <= k1; ++k) {
        const View<double, 3> c = m == 0 ? Cu : (m == 1 ? Cv : Cw);
        const int i0 = m == 0 ? iu0 : 1, i1 = m == 0 ? iu1 : ni, j0 = m == 1 ? jv0 : 1;
        const bool whole = k < (m == 2 ? 2 : 1) || k > nl;
        const int lo = c.lo(0), hi = c.hi(0);
        for (int j = c.lo(1); j <= c.hi(1); ++j) {
          double* const row = &c(lo, j, k);
          if (whole || j < j0 || j > nj) {
            std::fill(row, row + (hi - lo + 1), 0.0);
          } else {
            std::fill(row, row + (i0 - lo), 0.0);
            std::fill(row + (i1 + 1 - lo), row + (hi - lo + 1), 0.0);
          }
        }
      }
  }
  {
#pragma omp for collapse(2) schedule(static) nowait
    for (int k = 1; k <= nl; ++k)
      for (int j = 1; j <= nj; ++j)
#pragma omp simd
        for (int i = iu0; i <= iu1; ++i)
          cu(i, j, k) = pick(bits_if((mu(i, j, k) & 3u) == 0), su(i, j, k) * a11(i, j, k), 0.0);
#pragma omp for collapse(2) schedule(static) nowait
    for (int k = 1; k <= nl; ++k)
      for (int j = jv0; j <= nj; ++j)
#pragma omp simd
        for (int i = 1; i <= ni; ++i)
          cv(i, j, k) = pick(bits_if((mv(i, j, k) & 3u) == 0), sv(i, j, k) * b22(i, j, k), 0.0);
#pragma omp for collapse(2) schedule(static) nowait
    for (int k = 2; k <= nl; ++k)
      for (int j = 1; j <= nj; ++j)
#pragma omp simd
        for (int i = 1; i <= ni; ++i)
          cw(i, j, k) = pick(bits_if((mw(i, j, k) & 3u) == 0), sw(i, j, k) * c33(i, j, k), 0.0);
  }
}

// Periodic directions: the face beyond the last cell is the first face.
void column_seams(PressWork& w) {
  const auto cu = w.coef_u.view(), cv = w.coef_v.view();
  if (i_REP == 1)
    for (int k = 1; k <= nl; ++k)
      for (int j = 1; j <= nj; ++j) cu(nx, j, k) = cu(1, j, k);
  if (j_REP == 1)
    for (int k = 1; k <= nl; ++k)
      for (int i = 1; i <= ni; ++i) cv(i, ny, k) = cv(i, 1, k);
}

// One pressure update of the cell columns i0..ni, red-black in plan (the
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
void column_sweeps(PressWork& w, int i0, const Box<3>& B) {
  const std::ptrdiff_t sj = B.extent(0), sk = B.extent(0) * B.extent(1);
  auto at = [&](int i, int j, int k) {
    return (std::ptrdiff_t(i) - B.lo[0]) + (std::ptrdiff_t(j) - B.lo[1]) * sj + (std::ptrdiff_t(k) - B.lo[2]) * sk;
  };
  const auto L = LCB.view();
  double* const P = DP_c.data();
  double* const uf = w.uf.data();
  double* const vf = w.vf.data();
  double* const wf = w.wf.data();
  const double* const cu = w.coef_u.data();
  const double* const cv = w.coef_v.data();
  const double* const cw = w.coef_w.data();
  const double* const c = w.cpr.data();
  const double* const dkw = dkwdtu.data();
  const auto ps = w.pst.view();
  const int top = nl;
  const std::uint16_t* const mw = w.mask_w.data();
  const double* const sw = w.step_w.data();
  const double* const c31 = gi31_wp.data();
  const double* const c32 = gi32_wp.data();
  const bool walls = i_WALL_PRESS != 0;
  // The one-sided cross share of the w-face q (between layers kf - 1 and kf).
  auto wall_self = [&](std::ptrdiff_t q, int kf, double& eA, double& eB) {
    eA = 0.0;
    eB = 0.0;
    if (!walls || kf < 2 || kf > top) return;
    const unsigned m = mw[q];
    if ((m & 3u) != 0u) return;
    wall_cross_self(m, sw[q] * c31[q], sw[q] * c32[q], eA, eB);
  };

  // Forward elimination of layer k along a row of columns of one colour,
  // the layer's choices (bottom layer, layer below the top one, the
  // one-sided cross shares) fixed for the whole row. l, ltop: the flags of
  // the row on layers k and top; tck, tdk, tcb, tdb: the elimination
  // factors of layers k and k - 1.
  auto eliminate = [&]<bool Bottom, bool BelowTop, bool Walls>(int k, std::ptrdiff_t row, int ifirst, int ilast,
                                                              const std::int32_t* l, const std::int32_t* ltop,
                                                              double* tck, double* tdk, const double* tcb,
                                                              const double* tdb) {
    for (int i = ifirst; i <= ilast; i += 2) {
      const std::ptrdiff_t p = row + i;
      if (l[i] != 0) {
        tck[i] = 0.0;
        tdk[i] = 0.0;
        continue;
      }
      const double D = (uf[p + 1] - uf[p]) + (vf[p + sj] - vf[p]) + (wf[p + sk] - wf[p]);
      double eAb = 0.0, eBb = 0.0, eAt = 0.0, eBt = 0.0;
      if constexpr (Walls) {
        wall_self(p, k, eAb, eBb);
        wall_self(p + sk, k + 1, eAt, eBt);
      }
      const bool tied = BelowTop && ltop[i] == 0;
      const double up = BelowTop ? 0.0 : cw[p + sk];
      const double lo = Bottom ? 0.0 : cw[p];
      // The one-sided cross share stiffens the column where it adds to
      // the diagonal: counted there, the solve steps less and does not
      // overshoot. Where it softens the column it is left out, so the
      // step is never larger than the main terms give.
      const double diag = cu[p + 1] + cu[p] + cv[p + sj] + cv[p] + cw[p] + (tied ? 0.66666667 : 1.0) * cw[p + sk] +
                          std::max(0.0, eAt - eBb + (tied ? 0.33333333 * eBt : 0.0));
      double piv = Bottom ? diag : diag + lo * tcb[i];
      // A cell that no open face connects to the rest has no pressure
      // correction of its own; the plain HSMAC coefficient keeps it finite.
      if (!(piv > 1e-12 * diag) || !(piv > 0.0)) piv = 1.0 / c[p];
      tck[i] = -up / piv;
      tdk[i] = Bottom ? -D / piv : (-D + lo * tdb[i]) / piv;
    }
  };
  // The pressure change of layer k below the top one (0 in a closed cell)
  // and the fluxes of its faces. tdb: the changes of layer k - 1.
  auto correct = [&]<bool Bottom>(std::ptrdiff_t row, int ifirst, int ilast, const std::int32_t* l, double* tdk,
                                  const double* tdb) {
    for (int i = ifirst; i <= ilast; i += 2) {
      const std::ptrdiff_t p = row + i;
      const double d = (l[i] == 0) ? tdk[i] : 0.0;
      tdk[i] = d;
      P[p] += d;
      uf[p + 1] += cu[p + 1] * d;
      uf[p] -= cu[p] * d;
      vf[p + sj] += cv[p + sj] * d;
      vf[p] -= cv[p] * d;
      if constexpr (!Bottom) {
        const double dbelow = tdb[i];
        wf[p] -= cw[p] * (d - dbelow);
      }
    }
  };

  // The columns of one colour share no face (a seam face of a periodic
  // direction is stored twice, once for each of its columns), so the rows
  // of a colour are solved in any order, each thread on its own
  // elimination factors. Each row goes to the threads as two halves of its
  // columns, so that a few rows still share out evenly.
  // Run by the team of the caller; the end of the first colour's loop is
  // the barrier the second colour needs.
  const int imid = (i0 + ni) / 2;
  for (int colour = 0; colour <= 1; ++colour)
#pragma omp for schedule(static)
    for (int jh = 0; jh < 2 * nj; ++jh) {
      const int j = 1 + jh / 2;
      const auto tcv = w.tri_c.view(), tdv = w.tri_d.view();
      const int th = omp_get_thread_num();
      // Rows of the elimination factors of layer k (i addresses the cell).
      auto tc = [&](int k) { return &tcv(0, k, th); };
      auto td = [&](int k) { return &tdv(0, k, th); };
      const int icol = i0 + ((i0 + j + colour) & 1);
      const int ifirst = (jh % 2 == 0 || icol > imid) ? icol : icol + 2 * ((imid - icol) / 2 + 1);
      const int ilast = (jh % 2 == 0) ? imid : ni;
      const std::int32_t* const ltop = &L(0, j, top);
      // Forward elimination up the columns of this row and colour.
      for (int k = 1; k <= top - 1; ++k) {
        const std::ptrdiff_t row = at(0, j, k);
        const std::int32_t* const l = &L(0, j, k);
        double* const tck = tc(k);
        double* const tdk = td(k);
        const double* const tcb = (k > 1) ? tc(k - 1) : nullptr;
        const double* const tdb = (k > 1) ? td(k - 1) : nullptr;
        const bool bottom = k == 1, below_top = k + 1 == top;
        // The layer's choices as template arguments: one elimination per
        // combination of bottom layer, layer below the top and wall shares.
        const auto layer = [&]<bool W>() {
          if (bottom && below_top)
            eliminate.operator()<true, true, W>(k, row, ifirst, ilast, l, ltop, tck, tdk, tcb, tdb);
          else if (bottom)
            eliminate.operator()<true, false, W>(k, row, ifirst, ilast, l, ltop, tck, tdk, tcb, tdb);
          else if (below_top)
            eliminate.operator()<false, true, W>(k, row, ifirst, ilast, l, ltop, tck, tdk, tcb, tdb);
          else
            eliminate.operator()<false, false, W>(k, row, ifirst, ilast, l, ltop, tck, tdk, tcb, tdb);
        };
        if (walls)
          layer.operator()<true>();
        else
          layer.operator()<false>();
      }
      // Back substitution, relaxation, the top cell, and the face fluxes.
      if (top >= 2) {
        const std::ptrdiff_t tk = tdv.stride()[1];  // layer stride of the factors
        const double* const tc1 = tc(1);
        double* const td1 = td(1);
        for (int i = ifirst; i <= ilast; i += 2) {
          double dp_above = 0.0;
          for (int k = top - 1; k >= 1; --k) {
            const std::ptrdiff_t q = (k - 1) * tk + i;
            const double d = td1[q] - tc1[q] * dp_above;
            td1[q] = kOmega * d;  // the pressure change of the cell
            dp_above = d;
          }
        }
      }
      for (int k = 1; k <= top - 1; ++k) {
        const std::ptrdiff_t row = at(0, j, k);
        if (k == 1)
          correct.operator()<true>(row, ifirst, ilast, &L(0, j, k), td(k), nullptr);
        else
          correct.operator()<false>(row, ifirst, ilast, &L(0, j, k), td(k), td(k - 1));
      }
      {
        const int k = top;
        const std::ptrdiff_t row = at(0, j, k);
        const double* const tdb = (k >= 2) ? td(k - 1) : nullptr;
        for (int i = ifirst; i <= ilast; i += 2) {
          const std::ptrdiff_t p = row + i;
          double d;
          if (ltop[i] == 0) {
            const double pn = 0.66666667 * (2.0 * dkw[p] / 1000000 + ps(i, j)) + 0.33333333 * (P[p - sk]);
            d = pn - P[p];
          } else {
            d = 0.0;
          }
          P[p] += d;
          uf[p + 1] += cu[p + 1] * d;
          uf[p] -= cu[p] * d;
          vf[p + sj] += cv[p + sj] * d;
          vf[p] -= cv[p] * d;
          if (k >= 2) {
            const double dbelow = tdb[i];
            wf[p] -= cw[p] * (d - dbelow);
          }
        }
      }
    }
}

// HSMAC passes. Coupled: the pressure-gradient step is dt times the mean
// depth ratio of the face's cells, the u and v passes start from the fluxes
// with the slope force, and only the columns i0..ni take part in the
// pressure update. Returns the number of passes run. The team of the passes
// first runs before() (every thread calls it; the loops up to the next
// barrier touch nothing it reads or writes) and, when
// the passes end, after(passes, cells whose divergence was not a number),
// again on every thread.
template <bool Coupled, class Before, class After>
int hsmac_passes(PressWork& w, int i0, const Before& before, const After& after) {
  // Every array the passes touch lies on the standard box, so one flat index
  // addresses the same (i,j,k) in all of them; neighbours are +-1, +-sj, +-sk.
  const Box<3> B = standard_box();
  auto same_box = [&](const auto& a) {
    if (!(a.box() == B)) detail::box_fail(a.name(), "pressure passes need the standard box");
  };
  same_box(DP_c), same_box(w.uf), same_box(w.vf), same_box(w.wf);
  if (Coupled) same_box(w.Uhyd), same_box(w.Vhyd);
  same_box(w.Uprv), same_box(w.Vprv), same_box(w.Wprv), same_box(w.cpr), same_box(Uflx_up);
  same_box(rgd_up), same_box(rgd_vp), same_box(rgd_wp), same_box(gi11_up), same_box(gi12_up), same_box(gi13_up);
  same_box(gi21_vp), same_box(gi22_vp), same_box(gi23_vp), same_box(gi31_wp), same_box(gi32_wp), same_box(gi33_wp);
  same_box(Ugvel_up), same_box(Vgvel_vp), same_box(Wgvel_wp), same_box(dkwdtu);
  const std::ptrdiff_t sj = B.extent(0), sk = B.extent(0) * B.extent(1);
  auto at = [&](int i, int j, int k) {
    return (std::ptrdiff_t(i) - B.lo[0]) + (std::ptrdiff_t(j) - B.lo[1]) * sj + (std::ptrdiff_t(k) - B.lo[2]) * sk;
  };

  const auto L = LCB.view();
  double* const P = DP_c.data();
  double* const uf = w.uf.data();
  double* const vf = w.vf.data();
  double* const wf = w.wf.data();
  const double* const Us = Coupled ? w.Uhyd.data() : w.Uprv.data();
  const double* const Vs = Coupled ? w.Vhyd.data() : w.Vprv.data();
  const double* const Ws = w.Wprv.data();
  const auto rd = w.r_dep.view();
  const auto ps = w.pst.view();
  const double* const Fu = Uflx_up.data();
  const double* const ru = rgd_up.data();
  const double* const rv = rgd_vp.data();
  const double* const rw = rgd_wp.data();
  const double* const a11 = gi11_up.data();
  const double* const a12 = gi12_up.data();
  const double* const a13 = gi13_up.data();
  const double* const b21 = gi21_vp.data();
  const double* const b22 = gi22_vp.data();
  const double* const b23 = gi23_vp.data();
  const double* const c31 = gi31_wp.data();
  const double* const c32 = gi32_wp.data();
  const double* const c33 = gi33_wp.data();
  const double* const Ug = Ugvel_up.data();
  const double* const Vg = Vgvel_vp.data();
  const double* const Wg = Wgvel_wp.data();
  const std::uint16_t* const mu = w.mask_u.data();
  const std::uint16_t* const mv = w.mask_v.data();
  const std::uint16_t* const mw = w.mask_w.data();
  double* const su = w.step_u.data();
  double* const sv = w.step_v.data();
  double* const sw = w.step_w.data();
  const double* const dkw = dkwdtu.data();
  // Every fluid cell below the top layer must end with |D| < 10 ER_PRESS.
  // With the surface update after the step, what divergence a cell keeps
  // goes to the water surface of its column together with the flux through
  // the top, so no water is lost; the discharge along a reach is the same
  // within 0.01 % at this tolerance and at a tenth of it.
  const double tol = 10.0 * ER_PRESS;
  const bool open_ends = (i_REP == 0);
  const double* const gate = dam_gate_faces();
  const int iu0 = 2 - i_REP, iu1 = nx - i_REP, jv0 = 2 - j_REP;
  const auto runs = w.face_runs.view();
  const FaceSet fu{mu, uf, Us, su, a11, a12, a13, Ug, ru, 1, sj, sk, "U CELL SELECTION ERROR IN PRESS !!!!"};
  const FaceSet fv{mv, vf, Vs, sv, b22, b21, b23, Vg, rv, sj, 1, sk, "V CELL SELECTION ERROR IN PRESS !!!!"};
  const FaceSet fw{mw, wf, Ws, sw, c33, c31, c32, Wg, rw, sk, 1, sj, "W CELL SELECTION ERROR IN PRESS !!!!"};

  if (i_WALL_PRESS < 0 || i_WALL_PRESS > 2) {
    print_line("i_WALL_PRESS selection error in press !!!!!!");
    pause_enter();
  }

  // One team forms the pressure-gradient steps times sqrt(g) of every face
  // of the ranges and the main coefficients from them, then runs the
  // passes. Each thread keeps the outcome of a pass in its own slot of
  // pass_counts; after the barrier that ends the divergence loop every
  // thread adds the slots up (whole counts: the same sum in any order), so
  // all take the same branch and leave the passes together. A slot is
  // written again only in the next pass, after the barriers of its ghost
  // fills, when every thread has read it.
  const double t = dt;
  FlatStrides::take(U_up.view());
  int* const slots = w.pass_counts.data();
  int passes_run = 0, nan_last = 0;
#pragma omp parallel if (grid_threads())
  {
    before();
    // No barrier after before(): the steps and the main coefficients below
    // read only the metric (and, coupled, the depth ratio of the caller),
    // and write arrays that before() neither reads nor writes. The three
    // step loops must keep the rows and the schedule of the coefficient
    // loops of column_coefficients (see there).
#pragma omp for collapse(2) schedule(static) nowait
    for (int k = 1; k <= nl; ++k)
      for (int j = 1; j <= nj; ++j)
#pragma omp simd
        for (int i = iu0; i <= iu1; ++i) {
          const std::ptrdiff_t p = at(i, j, k);
          su[p] = (Coupled ? t * 0.5 * (rd(i - 1, j) + rd(i, j)) : t) * ru[p];
        }
#pragma omp for collapse(2) schedule(static) nowait
    for (int k = 1; k <= nl; ++k)
      for (int j = jv0; j <= nj; ++j)
#pragma omp simd
        for (int i = 1; i <= ni; ++i) {
          const std::ptrdiff_t p = at(i, j, k);
          sv[p] = (Coupled ? t * 0.5 * (rd(i, j - 1) + rd(i, j)) : t) * rv[p];
        }
#pragma omp for collapse(2) schedule(static) nowait
    for (int k = 2; k <= nl; ++k)
      for (int j = 1; j <= nj; ++j)
#pragma omp simd
        for (int i = 1; i <= ni; ++i) {
          const std::ptrdiff_t p = at(i, j, k);
          sw[p] = (Coupled ? t * rd(i, j) : t) * rw[p];
        }
    column_coefficients(w);
#pragma omp barrier
    if (i_REP == 1 || j_REP == 1) {
#pragma omp single
      column_seams(w);
    }
    // The forms of the faces of every half row, from the face masks
    // (complete at the barrier above), described once for all passes. The
    // half rows go to the threads as in the passes (the same loop and
    // schedule), so each thread reads only what it described itself.
    {
      const int imid = (1 + ni) / 2;
      const bool wall_zero = i_WALL_PRESS == 0, one_by_one = g_one_by_one;
#pragma omp for schedule(static) nowait
      for (int jh = 0; jh < 2 * nj; ++jh) {
        const int j = 1 + jh / 2;
        const bool last_half = jh % 2 == 1;
        const int ua = last_half ? imid + 1 : iu0, ub = last_half ? iu1 : imid;
        const int ia = last_half ? imid + 1 : 1, ib = last_half ? ni : imid;
        for (int k = 1; k <= nl; ++k) {
          const std::ptrdiff_t row = at(0, j, k);
          describe_faces(&runs(0, k, jh), mu + row, ua, ub, wall_zero, one_by_one);
          if (j >= jv0) describe_faces(&runs(kRunSlots, k, jh), mv + row, ia, ib, wall_zero, one_by_one);
          if (k >= 2) describe_faces(&runs(2 * kRunSlots, k, jh), mw + row, ia, ib, wall_zero, one_by_one);
        }
      }
    }

  const int th = omp_get_thread_num(), nth = omp_get_num_threads();
  int nn = 0, nan_cells = 0;
  for (int pass = 1; pass <= NN_press_max; ++pass) {
    nn = pass;
    // u- and v-faces by half rows, shared out as the divergence loop below
    // and the column sweeps share out their columns: each thread forms the
    // faces of the columns it tests and sweeps, and finds their pressure and
    // fluxes in its own cache from pass to pass. (Each face is formed alone,
    // so the order of the faces changes no value.)
    {
#pragma omp for schedule(static) nowait
      for (int jh = 0; jh < 2 * nj; ++jh) {
        const int j = 1 + jh / 2;
        const bool last_half = jh % 2 == 1;
        for (int k = 1; k <= nl; ++k) {
          const std::ptrdiff_t row = at(0, j, k);
          // u-faces: A = (i-1,j,k), B = (i,j,k); cross directions eta, zeta.
          form_faces(fu, P, row, &runs(0, k, jh));
          if (open_ends && !last_half)
            for (int i = -1; i <= 1; ++i) uf[row + i] = Fu[row + i];
          // A dam gate holds the outlet face of each of its cells at its share.
          if (gate != nullptr && last_half) {
            const double q = gate[std::ptrdiff_t(k - 1) * nj + (j - 1)];
            if (!std::isnan(q)) uf[row + nx] = q;
          }
          // v-faces: A = (i,j-1,k), B = (i,j,k); cross directions xi, zeta.
          if (j < jv0) continue;
          form_faces(fv, P, row, &runs(kRunSlots, k, jh));
          if (open_ends && last_half) {
            vf[row + nx] = vf[row + ni];
            vf[row + nx + 1] = vf[row + ni];
          }
        }
      }
    }
    // Ghost faces of u and v: the divergence below reads the periodic copies
    // of the last faces and the side-wall faces.
#pragma omp barrier
    cBCn_set_team({{w.uf.view(), "n", "upp", "+-+"}, {w.vf.view(), "n", "vpp", "-+-"}});
    // w-faces between layers: A = (i,j,k-1), B = (i,j,k); xi, eta. Each
    // row of w-faces completes the fluxes of the row of cells below it, whose
    // divergence is tested at once, while the row is still in cache: every
    // fluid cell below the top layer must have |D| < 10 ER_PRESS. A divergence
    // that is not a number fails the test and ends the passes (no further
    // pass can remove it). Rows j go to the threads as two halves of their
    // columns, each column upwards. (Whole counts: their sum is the same in
    // any order.)
    // The same team then runs the column sweeps or, when the passes end,
    // the top cells: the counts are complete after the barrier that follows
    // the divergence loop, so every thread takes the same branch.
    // The loop needs no barrier of its own: the one after the counts below
    // ends its writes before anything reads them.
    int count = 0;
    nan_cells = 0;
    const int imid = (1 + ni) / 2;
#pragma omp for schedule(static) nowait
    for (int jh = 0; jh < 2 * nj; ++jh) {
      const int j = 1 + jh / 2;
      const bool last_half = jh % 2 == 1;
      const int ia = last_half ? imid + 1 : 1, ib = last_half ? ni : imid;
      for (int k = 2; k <= nl; ++k) {
        const std::ptrdiff_t row = at(0, j, k);
        form_faces(fw, P, row, &runs(2 * kRunSlots, k, jh));
        if (open_ends && last_half) {
          wf[row + nx] = wf[row + ni];
          wf[row + nx + 1] = wf[row + ni];
        }
        // The cells of the half row in a loop without choices
        // (vectorised): each cell counts 1 or 0, as a real, kept at the
        // fluid cells; sums of whole numbers this small are exact in any
        // order.
        const std::ptrdiff_t below = row - sk;
        const std::int32_t* __restrict lb = &L(0, j, k - 1);
        double over = 0.0, nans = 0.0;
#pragma omp simd reduction(+ : over, nans)
        for (int i = ia > i0 ? ia : i0; i <= ib; ++i) {
          const std::ptrdiff_t p = below + i;
          const double D = (uf[p + 1] - uf[p]) + (vf[p + sj] - vf[p]) + (wf[p + sk] - wf[p]);
          const std::uint64_t fluid = bits_if(lb[i] == 0);
          over += pick(fluid, std::abs(D) < tol ? 0.0 : 1.0, 0.0);
          nans += pick(fluid, std::isnan(D) ? 1.0 : 0.0, 0.0);
        }
        count += int(over);
        nan_cells += int(nans);
      }
    }
    // (The loop above may give a thread no rows: its slot is written anyway.)
    team_count_pair(slots, th, nth, count, nan_cells);
    if (count > 0 && nan_cells == 0 && pass < NN_press_max) {
      column_sweeps(w, i0, B);
    } else {
      // Converged (or no further pass): the top cells take their surface
      // condition from the pressure below; the fluxes of this pass stand.
#pragma omp for schedule(static)
      for (int j = 1; j <= nj; ++j) {
        const std::ptrdiff_t row = at(0, j, nl);
        for (int i = i0; i <= ni; ++i)
          if (L(i, j, nl) == 0) {
            const std::ptrdiff_t p = row + i;
            P[p] = 0.66666667 * (2.0 * dkw[p] / 1000000 + ps(i, j)) + 0.33333333 * P[p - sk];
          }
      }
    }
    // Ghost faces of w and ghost cells of the pressure. Neither
    // the divergence nor the column sweeps read a ghost face of w, and the
    // next pass forms every w-face again before it fills them, so the
    // ghosts of the last pass (which has no sweep) are those of its own
    // faces, as when they are filled before the sweeps.
    cBCn_set_team({{w.wf.view(), "n", "wpp", "+++"}, {DP_c.view(), "b", "cen", "+++"}});
    if (count == 0 || nan_cells > 0) break;
  }
  if (th == 0) {
    passes_run = nn;
    nan_last = nan_cells;
  }
  after(nn, nan_cells);
  }
  g_nan_cells = nan_last;
  return passes_run;
}

// Flux through the water surface from continuity of the top cell.
void surface_flux(PressWork& w, bool check_nan) {
  const auto uf = w.uf.view(), vf = w.vf.view(), wf = w.wf.view();
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) {
      const double q = wf(i, j, nl) - (uf(i + 1, j, nl) - uf(i, j, nl)) - (vf(i, j + 1, nl) - vf(i, j, nl));
      wf(i, j, nz) = q;
      if (check_nan && std::isnan(q)) {
        print_line("qw1 nan", i, j, nl, uf(i, j, nl), uf(i + 1, j, nl), vf(i, j, nl), vf(i, j + 1, nl));
        if (i_debug_stop == 1) stop_with_status(1);
        wf(i, j, nz) = Wflx_wp(i, j, nl);
      }
    }
  if (i_REP == 0)
    for (int j = 1; j <= nj; ++j) {
      wf(0, j, nz) = wf(1, j, nz);
      wf(-1, j, nz) = wf(1, j, nz);
      wf(nx, j, nz) = 0.0;
      wf(nx + 1, j, nz) = 0.0;
    }
  cBCn2D(wf.level(nz), "n", "wpp", "+++");
}

// Shallow faces (i_WAD = 100): a face whose two cells hold less than
// 1.2 H_min of water together carries its layer mean in every layer; a
// shallow column passes its surface flux down to the bed.
void shallow_faces(PressWork& w) {
  if (nl < 1) return;
  FlatStrides::take(U_up.view());
  const FlatView uf = w.uf.view(), vf = w.vf.view(), wf = w.wf.view();
  const auto z = zpc.view(), b = zb.view();
  const double hlim = 1.2 * H_min;
  auto h = [&](int i, int j) { return z(i, j) - b(i, j); };
  for (int j = -1; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      const int im = std::max(i - 1, -1), jm = std::max(j - 1, -1);
      if (h(im, j) + h(i, j) < hlim) {
        double s = 0.0;
        for (int k = 1; k <= nl; ++k) s += uf(i, j, k);
        s /= nl;
        for (int k = 1; k <= nl; ++k) uf(i, j, k) = s;
      }
      if (h(i, jm) + h(i, j) < hlim) {
        double s = 0.0;
        for (int k = 1; k <= nl; ++k) s += vf(i, j, k);
        s /= nl;
        for (int k = 1; k <= nl; ++k) vf(i, j, k) = s;
      }
      if (h(i, j) < hlim)
        for (int k = 1; k <= nl; ++k) wf(i, j, k) = wf(i, j, nz);
    }
}

// Flow accelerations over the pressure step for the driftwood motion.
void accelerations(PressWork& w) {
  drift_exchange_alloc();
  FlatStrides::take(U_up.view());
  const FlatView uf = w.uf.view(), vf = w.vf.view(), wf = w.wf.view();
  const auto au = dUdt_up.view(), av = dVdt_vp.view(), aw = dWdt_wp.view();
  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) {
        au(i, j, k) = (uf(i, j, k) - Uflx_up(i, j, k)) / (rgd_up(i, j, k) + 1e-12) / dt;
        av(i, j, k) = (vf(i, j, k) - Vflx_vp(i, j, k)) / (rgd_vp(i, j, k) + 1e-12) / dt;
        aw(i, j, k) = (wf(i, j, k) - Wflx_wp(i, j, k)) / (rgd_wp(i, j, k) + 1e-12) / dt;
      }
}

// The same in the team of the pressure passes (press_dyn), called by every
// thread after the barrier that ends the writes of the working fluxes.
// Rows go to the threads; a row's own end columns follow it at once. A
// flux that is not a number is only counted here (per thread, in the
// pass-count slots, which every thread has read before the last ghost fill
// of the passes); after the barrier one thread reports such cells in row
// order and puts the stored flux in their place, so the report reads the
// same for any number of threads. The side and periodic ghosts of the
// surface level are filled by one thread: only the shallow faces and the
// flow accelerations read them, and those wait for the fill (else the
// fill runs beside the commit of the fluxes, which reads no ghost face of
// the surface level). No barrier at the end when no flux is shallow and no
// log drifts; the writes of the fluxes end at its first barrier.
void surface_flux_team(PressWork& w) {
  const auto uf = w.uf.view(), vf = w.vf.view(), wf = w.wf.view();
  int* const slots = w.pass_counts.data();
  const int th = omp_get_thread_num(), nth = omp_get_num_threads();
  const bool ends = i_REP == 0;
  int bad = 0;
#pragma omp for schedule(static) nowait
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni; ++i) {
      const double q = wf(i, j, nl) - (uf(i + 1, j, nl) - uf(i, j, nl)) - (vf(i, j + 1, nl) - vf(i, j, nl));
      wf(i, j, nz) = q;
      if (std::isnan(q)) ++bad;
    }
    if (ends) {
      wf(0, j, nz) = wf(1, j, nz);
      wf(-1, j, nz) = wf(1, j, nz);
      wf(nx, j, nz) = 0.0;
      wf(nx + 1, j, nz) = 0.0;
    }
  }
  slots[2 * th] = bad;
#pragma omp barrier
  bad = 0;
  for (int m = 0; m < nth; ++m) bad += slots[2 * m];
  if (bad > 0) {
#pragma omp single
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        if (!std::isnan(wf(i, j, nz))) continue;
        print_line("qw1 nan", i, j, nl, uf(i, j, nl), uf(i + 1, j, nl), vf(i, j, nl), vf(i, j + 1, nl));
        if (i_debug_stop == 1) stop_with_status(1);
        wf(i, j, nz) = Wflx_wp(i, j, nl);
        if (ends && i == 1) wf(0, j, nz) = wf(-1, j, nz) = wf(1, j, nz);
      }
  }
  if (i_WAD == 100 || i_DRIFT >= 2) {
#pragma omp single
    {
      cBCn2D(wf.level(nz), "n", "wpp", "+++");
      if (i_WAD == 100) shallow_faces(w);
      if (i_DRIFT >= 2) accelerations(w);
    }
  } else {
#pragma omp single nowait
    cBCn2D(wf.level(nz), "n", "wpp", "+++");
  }
}

// Levels above the surface of the stored fluxes, after their ghost fill.
// Inside a region, run by the team of the caller (no barrier at the end).
void store_levels_above() {
  const auto Fu = Uflx_up.view(), Fv = Vflx_vp.view(), Fw = Wflx_wp.view();
  const int j0 = std::min(Fu.lo(1), Fw.lo(1)), j1 = std::max(Fu.hi(1), Fw.hi(1));
#pragma omp for schedule(static) nowait
  for (int j = j0; j <= j1; ++j) {
    if (j >= Fu.lo(1) && j <= Fu.hi(1))
      for (int k = nz; k <= nz + 1; ++k)
        for (int i = Fu.lo(0); i <= Fu.hi(0); ++i) {
          Fu(i, j, k) = Fu(i, j, nl);
          Fv(i, j, k) = Fv(i, j, nl);
        }
    if (j >= Fw.lo(1) && j <= Fw.hi(1))
      for (int i = Fw.lo(0); i <= Fw.hi(0); ++i) Fw(i, j, nz + 1) = Fw(i, j, nz);
  }
}

// Store through the obstacle-face rule, then the levels above the surface.
void store(PressWork& w) {
  obst_face_flux(w.uf.view(), w.vf.view(), w.wf.view());
  store_levels_above();
}

void start_step(PressWork& w, std::int64_t kt) {
  // The two-level step needs the previous step's right-hand sides. The first
  // step of a fresh start has none and repeats the current ones; a resumed
  // run has them from the restart file and goes on as the run it continues.
  if (kt == 1 && iREAD == 0) {
    copy_all({{w.uf, Uflx_up}, {w.vf, Vflx_vp}, {w.wf, Wflx_wp}, {fuold, funew}, {fvold, fvnew}, {fwold, fwnew}});
  } else {
    copy_all({{w.uf, Uflx_up}, {w.vf, Vflx_vp}, {w.wf, Wflx_wp}});
  }
  SLOPE_SRC(w.Fslp_up.view(), w.Fslp_vp.view());
  SURFACE_TENSION(w.pst.view());
}

// Extra streamwise body force of a periodic channel driven by the slope
// (zero otherwise); run by the team of the caller, which takes the field
// strides (no barrier at the end).
void slope_src_team(View<double, 3> Fslp_up, View<double, 3> Fslp_vp) {
  const bool driving = i_REP == 1 && i_gh_PBC == 1;
  const auto L = LCB.view();
  const FlatView<double> g = driving ? FlatView<double>(gi11_up.view()) : FlatView<double>();
#pragma omp for collapse(2) schedule(static) nowait
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= ni; ++i) Fslp_vp(i, j, k) = 0.0;
#pragma omp for collapse(2) schedule(static) nowait
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= nx; ++i)
        if (!driving) {
          Fslp_up(i, j, k) = 0.0;
        } else if (L(i - 1, j, k) + L(i, j, k) == 0) {
          Fslp_up(i, j, k) = 9.81 * delta_SI * std::sqrt(g(i, j, k));
        }
}

// Everything a pressure step prepares from the provisional state, in one
// team: the provisional fluxes, the pressure coefficients, the face masks,
// then, once the provisional fluxes have read them, the right-hand sides of
// this step kept as the previous ones of the next. The form with the slope
// term (dyn) also starts the step in the same team (see start_step), forms
// the surface tension and clears the pressure correction; it keeps the
// right-hand sides after its passes (prepare_dyn_end_team).
// prepare_team is run by the team of the caller, which has taken the field
// strides and, for the form with the slope term, allocated the storage of
// the surface tension (no barrier at the end).
void prepare_team(PressWork& w, std::int64_t kt, bool dyn) {
  const bool first = kt == 1 && iREAD == 0;
  constexpr std::ptrdiff_t kBlock = 4096;
  const std::ptrdiff_t n = std::ptrdiff_t(DP_c.size());
  double* const dp = DP_c.data();
  {
    if (dyn) {
      if (first) {
        copy_all_team({{w.uf, Uflx_up}, {w.vf, Vflx_vp}, {w.wf, Wflx_wp}, {fuold, funew}, {fvold, fvnew}, {fwold, fwnew}});
      } else {
        copy_all_team({{w.uf, Uflx_up}, {w.vf, Vflx_vp}, {w.wf, Wflx_wp}});
      }
      slope_src_team(w.Fslp_up.view(), w.Fslp_vp.view());
      SURFACE_TENSION_centres_team();
#pragma omp barrier
      // The surface-tension share of the top cells: first read by the
      // passes, several barriers on.
      SURFACE_TENSION_rows_team(w.pst.view());
    }
    predict(w, dyn);
    coefficient(w);
    build_masks(w);
    if (dyn) {
#pragma omp for schedule(static) nowait
      for (std::ptrdiff_t b = 0; b < (n + kBlock - 1) / kBlock; ++b) {
        const std::ptrdiff_t lo = b * kBlock, hi = lo + kBlock < n ? lo + kBlock : n;
        std::fill(dp + lo, dp + hi, 0.0);
      }
      // No barrier: what the passes read of all this is complete at the
      // barrier before their first pass, and the main coefficients read
      // the face masks by the rows and the schedule of build_masks. The
      // right-hand sides are kept for the next step after the passes
      // (prepare_dyn_end_team), so that nothing writes the previous ones
      // while the provisional fluxes may still read them.
      return;
    }
#pragma omp barrier
    copy_all_team({{fuold, funew}, {fvold, fvnew}, {fwold, fwnew}});
  }
}

// The end of the preparation of the form with the slope term, run by the
// team after the passes (no barrier at the end): the right-hand sides of
// this step kept as the previous ones of the next, and the ghost columns of
// the surface-tension share (the passes read the columns 1..ni x 1..nj
// only; nothing reads the ghosts in this step).
void prepare_dyn_end_team(PressWork& w) {
#pragma omp single nowait
  SURFACE_TENSION_ghosts(w.pst.view());
  copy_all_team({{fuold, funew}, {fvold, fvnew}, {fwold, fwnew}});
}

// The preparation of the coupled form, in a team of its own.
void prepare(PressWork& w, std::int64_t kt) {
  FlatStrides::take(U_up.view());
#pragma omp parallel if (grid_threads())
  prepare_team(w, kt, false);
}

// Slope force of the current surface zpc on the provisional u- and v-fluxes,
// weighted by the mean depth ratio of the face's cells (coupled form).
void slope_force(PressWork& w) {
  const auto L = LCB.view();
  const auto z = zpc.view();
  const auto rd = w.r_dep.view();
  FlatStrides::take(U_up.view());
  const FlatView Up = w.Uprv.view(), Vp = w.Vprv.view(), Uh = w.Uhyd.view(), Vh = w.Vhyd.view();
  const FlatView ru = rgd_up.view(), rv = rgd_vp.view();
  const FlatView g11 = gi11_up.view(), g12 = gi12_up.view(), g22 = gi22_vp.view(), g21 = gi21_vp.view();
  const FlatView gn = g12_g.view();
  const double t = dt;
#pragma omp parallel for collapse(2) schedule(static) if (grid_threads())
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 2 - i_REP; i <= nx - i_REP; ++i) {
        if (L(i - 1, j, k) + L(i, j, k) != 0) continue;
        double Q = 0.0;
        if (L(i - 1, j + 1, nl) == 0 && L(i, j + 1, nl) == 0 && L(i - 1, j - 1, nl) == 0 && L(i, j - 1, nl) == 0) {
          const double zp = gn(i, j + 1, nz) < 0.0 ? 0.5 * (z(i, j + 1) + z(i - 1, j)) : 0.5 * (z(i - 1, j + 1) + z(i, j));
          const double zm = gn(i, j, nz) < 0.0 ? 0.5 * (z(i - 1, j - 1) + z(i, j)) : 0.5 * (z(i, j - 1) + z(i - 1, j));
          Q = 9.81 * (zp - zm);
        }
        Uh(i, j, k) = Up(i, j, k) - t * 0.5 * (rd(i - 1, j) + rd(i, j)) * ru(i, j, k) *
                                        (9.81 * g11(i, j, k) * (z(i, j) - z(i - 1, j)) + g12(i, j, k) * Q);
      }
#pragma omp parallel for collapse(2) schedule(static) if (grid_threads())
  for (int k = 1; k <= nl; ++k)
    for (int j = 2 - j_REP; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        if (L(i, j - 1, k) + L(i, j, k) != 0) continue;
        double Q = 0.0;
        if (L(i + 1, j - 1, nl) == 0 && L(i + 1, j, nl) == 0 && L(i - 1, j - 1, nl) == 0 && L(i - 1, j, nl) == 0) {
          const double zp = gn(i + 1, j, nz) < 0.0 ? 0.5 * (z(i + 1, j) + z(i, j - 1)) : 0.5 * (z(i + 1, j - 1) + z(i, j));
          const double zm = gn(i, j, nz) < 0.0 ? 0.5 * (z(i - 1, j - 1) + z(i, j)) : 0.5 * (z(i - 1, j) + z(i, j - 1));
          Q = 9.81 * (zp - zm);
        }
        Vh(i, j, k) = Vp(i, j, k) - t * 0.5 * (rd(i, j - 1) + rd(i, j)) * rv(i, j, k) *
                                        (9.81 * g22(i, j, k) * (z(i, j) - z(i, j - 1)) + g21(i, j, k) * Q);
      }
}

// Wetting block of the coupled form (i_WAD = 1): floor, depth and front
// flag, and the levelling of the cells next to dry columns. A wet cell of
// the front takes the mean level of its deep neighbours, but by moving
// water: the deep interior neighbours give (or take) what the cell gains
// (or loses), shared so that the cell and its givers together keep their
// water. Setting the level alone made water at every bank in every step.
// Ghost cells hold no water of the reach and take the mean directly. All
// means are formed from the levels before the levelling (zs0).
void coupled_wetting(PressWork& w) {
  const auto z = zpc.view(), b = zb.view();
  const auto dep = w.dep_pc.view();
  const auto nd = w.L_near_dry.view();
  const auto Ld = L_dry.view();
  const auto A = area2d.view();
  const double zfl = 0.01 * H_min;
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      double v = std::max(z(i, j), b(i, j) + zfl);
      if (std::isnan(z(i, j))) v = b(i, j) + zfl;
      z(i, j) = v;
      if (std::isnan(v)) {
        print_line("zpc 1 nan", i, j, b(i, j), LCB(i, j, nl));
        if (i_debug_stop == 1) stop_with_status(1);
        z(i, j) = b(i, j) + zfl;
      }
    }
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      dep(i, j) = (icb_fx(i, j, 1) == 1 || L_ob(i, j, 1) == 1) ? 0.0 : z(i, j) - b(i, j);
      const int ie = std::min(i + 1, nx + 1), iw = std::max(i - 1, -1);
      const int jn = std::min(j + 1, ny + 1), js = std::max(j - 1, -2);
      nd(i, j) = (Ld(ie, j) + Ld(iw, j) + Ld(i, jn) + Ld(i, js) != 0) ? 1 : 0;
    }
  // The surface was solved into zpc_new and copied; it is free here.
  copy_all(w.zpc_new, zpc);
  const auto zs0 = w.zpc_new.view();
  auto interior = [](int i, int j) { return i >= 1 && i <= ni && j >= 1 && j <= nj; };
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      double s = 0.0, wsum = 0.0;
      if (Ld(i, j) == 0 && icb_fx(i, j, nl) == 0 && L_ob(i, j, nl) == 0 && nd(i, j) == 1) {
        const int ie = std::min(i + 1, nx + 1), iw = std::max(i - 1, -1);
        const int jn = std::min(j + 1, ny + 1), js = std::max(j - 1, -2);
        const int ci[8] = {ie, iw, i, i, ie, ie, iw, iw};
        const int cj[8] = {j, j, jn, js, jn, js, jn, js};
        bool give[8] = {};
        double Agive = 0.0;
        const bool inner = interior(i, j);
        for (int n = 0; n < 8; ++n) {
          const double wt = n < 4 ? 1.0 : 0.5;
          // A column closed at the top (a passage under a deck) has no
          // free surface: its level is the top of its open cells, which
          // neither gives a front cell its level nor moves with the water
          // it would hand over.
          const bool closed = icb_fx(ci[n], cj[n], nl) == 1 || L_ob(ci[n], cj[n], nl) == 1;
          if (nd(ci[n], cj[n]) == 0 && dep(ci[n], cj[n]) > H_min && !closed) {
            wsum += wt;
            s += wt * zs0(ci[n], cj[n]);
            if (inner && interior(ci[n], cj[n])) {
              give[n] = true;
              Agive += A(ci[n], cj[n]);
            }
          }
        }
        // Without a qualifying neighbour there is no mean to take, whatever
        // the threshold (a threshold of 0 or below would form 0/0).
        if (wsum > 0.0 && wsum >= r_wet_n) {
          const double D = s / wsum - zs0(i, j);
          if (!inner) {
            z(i, j) = zs0(i, j) + D;
          } else if (Agive > 0.0) {
            // The cell rises by D less the common share t; every giver
            // falls by t: A_cell (D - t) = t * sum of the givers' areas.
            // Neither side may be drawn below the film: a giver shared by
            // several cells of the front, or a cell above the mean, would
            // otherwise go dry below its bed and blow up. The cell then
            // moves by t * (sum of the givers' areas) / A_cell.
            double t = A(i, j) * D / (A(i, j) + Agive);
            if (t > 0.0) {
              for (int n = 0; n < 8; ++n)
                if (give[n]) t = std::min(t, std::max(0.0, z(ci[n], cj[n]) - b(ci[n], cj[n]) - zfl));
            } else {
              t = std::max(t, -std::max(0.0, z(i, j) - b(i, j) - zfl) * A(i, j) / Agive);
            }
            z(i, j) += t * Agive / A(i, j);
            for (int n = 0; n < 8; ++n)
              if (give[n]) z(ci[n], cj[n]) -= t;
          }
        }
      }
      if (std::isnan(z(i, j))) {
        print_line("zpc 2 nan", i, j, b(i, j), LCB(i, j, nl), dep(i, j), nd(i, j), Ld(i, j), icb_fx(i, j, nl),
                   L_ob(i, j, nl));
        print_line("zpc_a, r_wet", s, wsum);
        if (i_debug_stop == 1) stop_with_status(1);
        z(i, j) = b(i, j) + zfl;
      }
    }
}

// One line per pressure step when the divergence of some fluid cells was
// not a number; a debugging run stops there (closing the project file).
void report_nan_divergence(int cells) {
  if (cells == 0) return;
  print_line("divergence nan in press, cells =", cells);
  if (i_debug_stop == 1) stop_with_status(1);
}

}  // namespace

int press_last_passes() { return g_last_passes; }
void press_faces_one_by_one(bool on) { g_one_by_one = on; }
int press_last_outer_passes() { return g_last_outer; }

void SLOPE_SRC(View<double, 3> Fslp_up, View<double, 3> Fslp_vp) {
  if (i_REP == 1 && i_gh_PBC == 1) FlatStrides::take(U_up.view());
#pragma omp parallel if (grid_threads())
  slope_src_team(Fslp_up, Fslp_vp);
}

void press_dyn(std::int64_t kt, SurfaceStep then) {
  PressWork& w = work(false);
  // One team prepares the step (the surface tension included), runs the
  // passes, forms the surface flux, stores the fluxes and moves the surface.
  SURFACE_TENSION_alloc();
  surf_step_prepare(then);
  FlatStrides::take(U_up.view());
  hsmac_passes<false>(
      w, 1, [&w, kt] { prepare_team(w, kt, true); },
      [&w, kt, then](int nn, int nan_cells) {
        prepare_dyn_end_team(w);
        // The pass count is the same on every thread. With cells whose
        // divergence is not a number the team waits for the report (which
        // may stop the run); else the line goes out beside the surface flux.
        if (nan_cells > 0) {
#pragma omp single
          {
            g_last_passes = nn;
            g_last_outer = 0;
            if (kt % k_disp == 0) print_line("NN_count =", nn);
            report_nan_divergence(nan_cells);
          }
        } else {
#pragma omp single nowait
          {
            g_last_passes = nn;
            g_last_outer = 0;
            if (kt % k_disp == 0) print_line("NN_count =", nn);
          }
        }
        surface_flux_team(w);
        obst_face_flux_team(w.uf.view(), w.vf.view(), w.wf.view());
        // The surface step reads the stored fluxes up to the surface face
        // (complete at the barrier that ends their ghost fill), not the
        // levels above it.
        store_levels_above();
        surf_step_team(then, kt);
      });
}

void press(std::int64_t kt) {
  PressWork& w = work(true);
  start_step(w, kt);
  copy_all(w.zpc_old, zpc);
  copy_all(w.zpc_new, zpc);
  copy_all(w.DP_old, DP_c);
  prepare(w, kt);
  const bool frozen = (iREAD == 0 && time < T_Start_Surf);
  // Every column takes part in the pressure update, the inlet column of an
  // open channel too: left out, its cells keep the divergence of the
  // predictor and create or lose water at the inlet in every step.
  const int i0 = 1;
  const auto z = zpc.view();
  const auto zn = w.zpc_new.view();
  int nn = 0;
  int nan_cells = 0;
  int L = 1;
  // Surface from the working fluxes; returns the number of cells that moved
  // by more than ER_SURF from the surface before it, which it replaces.
  auto solve_surface = [&] {
    if (frozen) {
      copy_all(w.zpc_new, w.zpc_old);
      w.r_dep.fill(1.0);
    } else if (i_SURF_type == 0) {
      surf(w.uf.view(), w.vf.view(), w.wf.view(), w.zpc_old.view(), zn, w.r_dep.view(), kt);
    } else {
      surf_1p(w.uf.view(), w.vf.view(), w.wf.view(), w.zpc_old.view(), zn, w.r_dep.view(), kt);
    }
    int moved = 0;
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i)
        if (std::abs(zn(i, j) - z(i, j)) > ER_SURF) ++moved;
    copy_all(zpc, w.zpc_new);
    return moved;
  };
  // Each outer pass corrects the fluxes under the slope force of the current
  // surface and then solves the surface again from the corrected fluxes. The
  // iteration ends when that surface lies within ER_SURF of the one the
  // pass started from, so the step ends on the surface of its final fluxes:
  // the water each column gains is what its faces carried in.
  solve_surface();
  for (;;) {
    slope_force(w);
    copy_all(DP_c, w.DP_old);
    nn = hsmac_passes<true>(w, i0, [] {}, [](int, int) {});
    nan_cells = g_nan_cells;
    surface_flux(w, false);
    const int moved = solve_surface();
    if (moved == 0) break;
    ++L;
    if (L > 1000) break;
  }
  g_last_passes = nn;
  g_last_outer = L;
  if (i_DRIFT >= 2) accelerations(w);
  if (kt % k_disp == 0) print_line("NN_count =", nn, "L =", L);
  report_nan_divergence(nan_cells);
  store(w);
  // The surface solves above took in what the passes left in the open
  // cells of the passages: nothing is left to hand on at the end of the step.
  passage_step_inflow().fill(0.0);
  if (i_WAD == 1) coupled_wetting(w);
  ZP_ZPC_surf();
  const auto zs = zs_g.view();
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) zs(i, j) = ZP1(i, j, nz);
}

}  // namespace fluvia
