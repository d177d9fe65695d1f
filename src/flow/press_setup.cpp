// Preparation of a pressure step: the provisional fluxes, the pressure
// coefficients and the face masks of the step, and per series of passes the
// gradient steps, the main coefficients of the column solves and the runs
// of faces of one form (see press_work.hpp).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include <omp.h>

#include "common/console.hpp"
#include "common/flat_view.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/threads.hpp"
#include "flow/drift_exchange.hpp"
#include "flow/press_work.hpp"
#include "flow/surface_tension.hpp"

namespace fluvia::hsmac {

bool faces_one_by_one = false;
bool ghosts_by_fill = false;

namespace {
// A row of the standard box's length holding +0.0, read by the provisional
// u-fluxes in place of the driving-slope source where there is none (sized
// by work(), outside the teams; never written after).
std::vector<double> zero_row;

// The parts of the slope term of the provisional fluxes that do not vary
// with the layer, per row j = 1..nj of columns (rows of the standard box's
// length, addressed by i): at the u-faces the level difference along xi and
// the cross term's level difference (0 where a flag around the face's
// surface cells is set), at the v-faces the same along eta. Formed once per
// step before the layers' rows read them (surface_slope_rows_team), in
// place of being formed again for every layer.
std::vector<double> slope_rows;
enum SlopeRow { kDzU = 0, kQU = 1, kDzV = 2, kQV = 3, kSlopeRows = 4 };
// b: the standard box, asked for once by the caller.
double* slope_row(const Box<3>& b, SlopeRow which, int j) {
  return slope_rows.data() + (std::ptrdiff_t(j) * kSlopeRows + which) * b.extent(0) - b.lo[0];
}

// Whether the driving-slope source acts (periodic along xi with the
// pressure gradient of the slope given as a body force).
bool slope_drives() { return i_REP == 1 && i_gh_PBC == 1; }
}  // namespace

// coupled: the arrays of the coupled form are wanted too.
PressWork& work(bool coupled) {
  static PressWork w;
  const Box<3> b = standard_box();
  const int threads = omp_get_max_threads();
  for (Array3<double>* a : {&w.uf, &w.vf, &w.wf, &w.Uprv, &w.Vprv, &w.Wprv, &w.Fslp_up, &w.Fslp_vp, &w.cpr,
                            &w.step_u, &w.step_v, &w.step_w, &w.coef_u, &w.coef_v, &w.coef_w})
    if (!a->allocated() || !(a->box() == b)) detail::box_fail(a->name(), "step work space not on the standard box");
  if (!w.mask_u.allocated() || !(w.mask_u.box() == b) || w.tri_d.box().hi[2] != threads - 1) {
    w.pst.allocate("pst", plan_box());
    w.mask_u.allocate("mask_u", b);
    w.mask_v.allocate("mask_v", b);
    w.mask_w.allocate("mask_w", b);
    w.mask_moved.allocate("mask_moved", box3(0, 2, 0, std::max(nj, 1), 0, std::max(nl, 1)));
    w.runs_key = -1;
    w.tri_d.allocate("tri_d", box3(b.lo[0], b.hi[0], b.lo[2], b.hi[2], 0, threads - 1));
    w.pass_counts.allocate("pass_counts", box2(0, 1, 0, threads - 1));
    w.face_runs.allocate("face_runs", box3(0, 3 * kRunSlots - 1, 1, std::max(nl, 1), 0, std::max(2 * nj, 1) - 1));
  }
  for (RowsHandover* h : {&w.masks_u, &w.masks_v, &w.masks_w, &w.runs}) h->size_for(threads);
  if (zero_row.size() != std::size_t(b.extent(0))) zero_row.assign(std::size_t(b.extent(0)), 0.0);
  const std::size_t slope_size = std::size_t(b.extent(0)) * kSlopeRows * std::size_t(std::max(nj, 0) + 1);
  if (slope_rows.size() != slope_size) slope_rows.assign(slope_size, 0.0);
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

namespace {

// Whole-array copy, in blocks shared out among the threads.
template <class T, int R>
void copy_whole(Array<T, R>& dst, const Array<T, R>& src) {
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

}  // namespace

void copy_all(Array2<double>& dst, const Array2<double>& src) { copy_whole(dst, src); }
void copy_all(Array3<double>& dst, const Array3<double>& src) { copy_whole(dst, src); }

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

namespace {

// The faces i0..i1 of the rows j0..j1, k0..k1 of one direction that the
// provisional fluxes form: those rows copy their share of the whole-array
// copies of the step (the stored fluxes into the working ones, the
// right-hand sides into the previous ones), each its whole row of the
// standard box, while they are in cache, so that the copies themselves
// only fill in the other rows (copy_outside_team).
struct FaceRows {
  int i0, i1, j0, j1, k0, k1;
};
FaceRows u_face_rows() { return {2 - i_REP, nx - i_REP, 1, nj, 1, nl}; }
FaceRows v_face_rows() { return {1, ni, 2 - j_REP, nj, 1, nl}; }
FaceRows w_face_rows() { return {1, ni, 1, nj, 2, nl}; }

// dst = src outside the rows of r, row by row of the standard box (both
// arrays lie on it), by the team of the caller (no barrier at the end).
// The rows of r copy themselves whole (keep_row), so no element has two
// writers.
void copy_outside_team(Array3<double>& dst, const Array3<double>& src, const FaceRows& r) {
  const Box<3> b = src.box();
  if (!(dst.box() == b) || !(b == standard_box()))
    detail::box_fail(dst.name(), "copy between arrays off the standard box");
  const std::ptrdiff_t len = b.extent(0), plane = len * b.extent(1);
  const double* const s = src.data();
  double* const d = dst.data();
  const bool any = r.i0 <= r.i1;
#pragma omp for collapse(2) schedule(static) nowait
  for (int k = b.lo[2]; k <= b.hi[2]; ++k)
    for (int j = b.lo[1]; j <= b.hi[1]; ++j) {
      if (any && k >= r.k0 && k <= r.k1 && j >= r.j0 && j <= r.j1) continue;
      const std::ptrdiff_t o = std::ptrdiff_t(j - b.lo[1]) * len + std::ptrdiff_t(k - b.lo[2]) * plane;
      std::copy(s + o, s + o + len, d + o);
    }
}

}  // namespace

namespace {

using Row = const double* __restrict;
using Flags = const std::int32_t* __restrict;

// One row of provisional face fluxes, the faces i0..i1 of one direction:
//
//   F* = (F + dt (1.5 f^n - 0.5 f^(n-1) + s)) / (1 + dt c_fric)
//
// with s(i) the sources of face i times sqrt(g). The row is formed in a loop
// without choices (vectorised): the value is formed at every face and kept
// where the flags of the face's two cells (la at the lower cell, lb at the
// higher, both indexed by the face) sum to 0; a closed face keeps its value
// bit for bit.
struct FluxRow {
  const double *F, *fn, *fo, *ws;  // stored flux, right-hand sides n and n-1, implicit friction
  const std::int32_t *la, *lb;
  double* out;
};

// After a row of provisional fluxes: the whole row lo..hi of the standard
// box of the working flux takes the stored flux (keep_flux) and that of the
// previous right-hand side the current one (the other rows of both copies
// are copy_outside_team's). Only this row of provisional fluxes reads the
// previous right-hand sides of the row, and it has read them.
inline void keep_row(const FluxRow& r, double* flux, int lo, int hi) {
  if (hi < lo) return;
  if (flux != nullptr) std::copy(r.F + lo, r.F + hi + 1, flux + lo);
  std::copy(r.fn + lo, r.fn + hi + 1, const_cast<double*>(r.fo) + lo);
}
// The faces i0..i1 of a row. Keep (1): each face, once its value is formed,
// keeps its right-hand side as the previous one, and (2) copies its stored
// flux into flux, in the same loop (the faces of the row outside i0..i1 are
// kept by keep_row); each face reads and writes only its own entries of
// these rows, so this is keep_row's copy after the row, face by face.
template <int Keep, class Sources>
[[gnu::always_inline]] inline void predict_row(const FluxRow& r, double* flux, int i0, int i1, double t,
                                               const Sources& s) {
  Row F = r.F;
  Row fn = r.fn;
  double* __restrict fo = const_cast<double*>(r.fo);
  Row ws = r.ws;
  Flags la = r.la;
  Flags lb = r.lb;
  double* __restrict out = r.out;
  double* __restrict fx = flux;
#pragma omp simd
  for (int i = i0; i <= i1; ++i) {
    const double v = (F[i] + t * (1.5 * fn[i] - 0.5 * fo[i] + s(i))) / (1.0 + t * ws[i]);
    out[i] = pick(bits_if(la[i] + lb[i] == 0), v, out[i]);
    if constexpr (Keep >= 1) fo[i] = fn[i];
    if constexpr (Keep == 2) fx[i] = F[i];
  }
}
// A row of provisional fluxes, faces i0..i1, that keeps its whole row lo..hi
// of the standard box as keep_row does.
template <class Sources>
[[gnu::always_inline]] inline void predict_keep_row(const FluxRow& r, double* flux, int i0, int i1, int lo, int hi,
                                                    double t, const Sources& s) {
  if (i0 > i1 || i0 < lo || i1 > hi) {
    predict_row<0>(r, nullptr, i0, i1, t, s);
    keep_row(r, flux, lo, hi);
    return;
  }
  if (flux != nullptr)
    predict_row<2>(r, flux, i0, i1, t, s);
  else
    predict_row<1>(r, nullptr, i0, i1, t, s);
  keep_row(r, flux, lo, i0 - 1);
  keep_row(r, flux, i1 + 1, hi);
}

// The rows of slope_rows, j = 1..nj, from the surface levels and the flags
// of the top cells, by the team of the caller (no barrier at the end). The
// cross term's difference is kept where no flag around the face's surface
// cells is set (the flags tested as one: all zero).
FLUVIA_WIDE_LOOPS
void surface_slope_rows_team() {
  const auto L = LCB.view();
  const auto z = zpc.view();
  const int iu0 = 2 - i_REP, iu1 = nx - i_REP, jv0 = 2 - j_REP;
  const Box<3> b = standard_box();
#pragma omp for schedule(static) nowait
  for (int j = 1; j <= nj; ++j) {
    Flags ls = &L(0, j, nl);
    Flags lsm = &L(0, j - 1, nl);
    Flags lsp = &L(0, j + 1, nl);
    Row z0 = &z(0, j);
    Row zm = &z(0, j - 1);
    Row zp = &z(0, j + 1);
    {
      double* __restrict const dz = slope_row(b, kDzU, j);
      double* __restrict const Q = slope_row(b, kQU, j);
#pragma omp simd
      for (int i = iu0; i <= iu1; ++i) {
        Q[i] = pick(bits_if((lsm[i - 1] | lsm[i] | lsp[i - 1] | lsp[i]) == 0),
                    2.4525 * (zp[i] - zm[i] + zp[i - 1] - zm[i - 1]), 0.0);
        dz[i] = z0[i] - z0[i - 1];
      }
    }
    if (j < jv0) continue;
    double* __restrict const dz = slope_row(b, kDzV, j);
    double* __restrict const Q = slope_row(b, kQV, j);
#pragma omp simd
    for (int i = 1; i <= ni; ++i) {
      Q[i] = pick(bits_if((ls[i - 1] | ls[i + 1] | lsm[i - 1] | lsm[i + 1]) == 0),
                  2.4525 * (z0[i + 1] - z0[i - 1] + zm[i + 1] - zm[i - 1]), 0.0);
      dz[i] = z0[i] - zm[i];
    }
  }
}

// Provisional fluxes at the open faces. With the slope term (press_dyn) the
// water-surface gravity enters here (its parts that do not vary with the
// layer from slope_rows); the coupled form adds it per outer pass.
// Slope, Veg, Drag: the slope term, the vegetation drag and the driftwood
// drag. Each row then keeps its right-hand sides as the previous ones of
// the next step and, keep_flux, copies its stored fluxes into the working
// ones (keep_row): nothing else reads either within the step. Run by the
// team of the caller (no barrier at the end).
template <bool Slope, bool Veg, bool Drag>
FLUVIA_WIDE_LOOPS
void predict_rows_team(PressWork& w, bool keep_flux) {
  const auto L = LCB.view();
  const FlatView Fu = Uflx_up.view(), Fv = Vflx_vp.view(), Fw = Wflx_wp.view();
  const FlatView fun = funew.view(), fuo = fuold.view(), fvn = fvnew.view(), fvo = fvold.view();
  const FlatView fwn = fwnew.view(), fwo = fwold.view();
  const FlatView ru = rgd_up.view(), rv = rgd_vp.view(), rw = rgd_wp.view();
  const FlatView gmu = GMsrc_up.view(), gmv = GMsrc_vp.view(), gmw = GMsrc_wp.view();
  // The driving-slope source: at the u-faces from its array where it acts,
  // else a row of +0.0 (the same sums, without the array); +0.0 at every
  // v-face, added as such.
  const FlatView su = w.Fslp_up.view();
  const bool driving = slope_drives();
  const Box<3> b = standard_box();
  const double* const zeros = zero_row.data() - b.lo[0];
  const FlatView<double> vu = Veg ? FlatView<double>(Fveg_up.view()) : FlatView<double>();
  const FlatView<double> vv = Veg ? FlatView<double>(Fveg_vp.view()) : FlatView<double>();
  const FlatView<double> du = Drag ? FlatView<double>(Fdri_up.view()) : FlatView<double>();
  const FlatView<double> dv = Drag ? FlatView<double>(Fdri_vp.view()) : FlatView<double>();
  const FlatView<double> dw = Drag ? FlatView<double>(Fdri_wp.view()) : FlatView<double>();
  const FlatView wu = wsh_up.view(), wv = wsh_vp.view(), ww = wsh_wp.view();
  const FlatView g11 = gi11_up.view(), g12 = gi12_up.view(), g22 = gi22_vp.view(), g21 = gi21_vp.view();
  const FlatView Up = w.Uprv.view(), Vp = w.Vprv.view(), Wp = w.Wprv.view();
  const FlatView uf = w.uf.view(), vf = w.vf.view(), wf = w.wf.view();
  const double t = dt;
  // The rows of the standard box, which every array copied by keep_row lies
  // on (copy_outside_team checks it).
  const int lo = b.lo[0], hi = b.hi[0];
  // Row (j, k) of a field, addressed by i.
  auto row = [](const auto& f, int j, int k) { return &f(0, j, k); };

  // u-faces: cells (i-1, j, k) and (i, j, k).
  {
    const TeamRows rows(1, nl, 1, nj);
    int first = 0, end = 0;
    rows.mine(first, end);
    ShareClock clock;
    for (int q = first; q < end; ++q) {
      const int k = rows.k_of(q), j = rows.j_of(q);
      Flags l = &L(0, j, k);
      Row dz = Slope ? slope_row(b, kDzU, j) : nullptr;
      Row Qr = Slope ? slope_row(b, kQU, j) : nullptr;
      Row a11 = row(g11, j, k), a12 = row(g12, j, k);
      Row r = row(ru, j, k), gm = row(gmu, j, k), sl = driving ? row(su, j, k) : zeros;
      Row vg = Veg ? row(vu, j, k) : nullptr;
      Row dr = Drag ? row(du, j, k) : nullptr;
      const FluxRow f{row(Fu, j, k), row(fun, j, k), row(fuo, j, k), row(wu, j, k), l - 1, l, row(Up, j, k)};
      predict_keep_row(f, keep_flux ? row(uf, j, k) : nullptr, 2 - i_REP, nx - i_REP, lo, hi, t, [&](int i) {
        double S = 0.0;
        if constexpr (Slope) S = -9.81 * a11[i] * dz[i] - a12[i] * Qr[i];
        const double fd = Drag ? dr[i] : 0.0;
        const double fv = Veg ? vg[i] : 0.0;
        return r[i] * (gm[i] + sl[i] + fv + fd + S);
      });
    }
    clock.stop();
  }

  // v-faces: cells (i, j-1, k) and (i, j, k).
  {
    const TeamRows rows(1, nl, 2 - j_REP, nj);
    int first = 0, end = 0;
    rows.mine(first, end);
    ShareClock clock;
    for (int q = first; q < end; ++q) {
      const int k = rows.k_of(q), j = rows.j_of(q);
      Row dz = Slope ? slope_row(b, kDzV, j) : nullptr;
      Row Qr = Slope ? slope_row(b, kQV, j) : nullptr;
      Row a22 = row(g22, j, k), a21 = row(g21, j, k);
      Row r = row(rv, j, k), gm = row(gmv, j, k);
      Row vg = Veg ? row(vv, j, k) : nullptr;
      Row dr = Drag ? row(dv, j, k) : nullptr;
      const FluxRow f{row(Fv, j, k), row(fvn, j, k), row(fvo, j, k), row(wv, j, k), &L(0, j - 1, k), &L(0, j, k),
                      row(Vp, j, k)};
      predict_keep_row(f, keep_flux ? row(vf, j, k) : nullptr, 1, ni, lo, hi, t, [&](int i) {
        double S = 0.0;
        if constexpr (Slope) S = -9.81 * a22[i] * dz[i] - a21[i] * Qr[i];
        // gm + 0.0 is never -0.0, and adding +0.0 to it changes nothing:
        // the drags absent, their +0.0 is left out.
        double a = gm[i] + 0.0;
        if constexpr (Veg) a = a + vg[i];
        if constexpr (Drag) a = a + dr[i];
        return r[i] * (a + S);
      });
    }
    clock.stop();
  }

  // w-faces: cells (i, j, k-1) and (i, j, k); the driftwood drag of a w-face
  // enters as it is stored, not times sqrt(g).
  const bool diag = Slope && i_debug2 == 1;
  {
    const TeamRows rows(2, nl, 1, nj);
    int first = 0, end = 0;
    rows.mine(first, end);
    ShareClock clock;
    for (int q = first; q < end; ++q) {
      const int k = rows.k_of(q), j = rows.j_of(q);
      Flags l = &L(0, j, k);
      Flags lm = &L(0, j, k - 1);
      Row r = row(rw, j, k), gm = row(gmw, j, k);
      Row dr = Drag ? row(dw, j, k) : nullptr;
      const FluxRow f{row(Fw, j, k), row(fwn, j, k), row(fwo, j, k), row(ww, j, k), lm, l, row(Wp, j, k)};
      auto sw = [&](int i) {
        const double fd = Drag ? dr[i] : 0.0;
        return r[i] * gm[i] + fd;
      };
      double* const flux = keep_flux ? row(wf, j, k) : nullptr;
      if (!diag) {
        predict_keep_row(f, flux, 1, ni, lo, hi, t, sw);
        continue;
      }
      // The report shows the previous right-hand side of a face: kept after.
      predict_row<0>(f, nullptr, 1, ni, t, sw);
      for (int i = 1; i <= ni; ++i)
        if (lm[i] + l[i] == 0 && std::abs(f.out[i]) > 10.0) {
          const ReportLock lock;
          print_line("wff>10a", f.out[i], f.F[i], f.fn[i], f.fo[i], r[i]);
          print_line("wff>10b", gm[i], Drag ? dr[i] : 0.0, f.ws[i]);
        }
      keep_row(f, flux, lo, hi);
    }
    clock.stop();
  }
}

void predict_team(PressWork& w, bool with_slope, bool keep_flux) {
  const bool veg = Fveg_up.allocated();  // the vegetation drag exists only with vegetation
  const bool drag = Fdri_up.allocated();
  auto run = [&]<bool Slope>() {
    if (veg && drag)
      predict_rows_team<Slope, true, true>(w, keep_flux);
    else if (veg)
      predict_rows_team<Slope, true, false>(w, keep_flux);
    else if (drag)
      predict_rows_team<Slope, false, true>(w, keep_flux);
    else
      predict_rows_team<Slope, false, false>(w, keep_flux);
  };
  if (with_slope)
    run.operator()<true>();
  else
    run.operator()<false>();
}

// Pressure coefficient 1 / (dt sum over the six faces of sqrt(g) g^aa).
// Run by the team of the caller (no barrier at the end).
FLUVIA_WIDE_LOOPS
void coefficient_team(PressWork& w) {
  const FlatView c = w.cpr.view();
  const FlatView ru = rgd_up.view(), rv = rgd_vp.view(), rw = rgd_wp.view();
  const FlatView a = gi11_up.view(), b = gi22_vp.view(), d = gi33_wp.view();
  const double rdt = 1.0 / dt;
  const TeamRows rows(1, nl, 1, nj);
  int first = 0, end = 0;
  rows.mine(first, end);
  const ShareClock clock;
  for (int r = first; r < end; ++r) {
    const int k = rows.k_of(r), j = rows.j_of(r);
#pragma omp simd
    for (int i = 1; i <= ni; ++i)
      c(i, j, k) = rdt / (ru(i + 1, j, k) * a(i + 1, j, k) + ru(i, j, k) * a(i, j, k) +
                          rv(i, j + 1, k) * b(i, j + 1, k) + rv(i, j, k) * b(i, j, k) +
                          rw(i, j, k + 1) * d(i, j, k + 1) + rw(i, j, k) * d(i, j, k));
  }
}

// The face class of a mask from the flag sum of the face's two cells (the
// mask layout is in press_work.hpp).
inline unsigned face_class(int s) { return (s >= 0 && s <= 2) ? unsigned(s) : 3u; }

// A row of masks in three loops without choices (vectorised; a loop that
// mixed the flags and the node metric would not be, on SSE2): the face
// class and the open sides from the flags, the signs of the metric sums as
// the exact small reals of their bits (both cross directions summed: their
// bits do not overlap), and the two joined. Row buffers, one set per
// thread, kept between calls (sized at the first step).
struct MaskRow {
  std::vector<std::uint32_t> flags;
  std::vector<double> signs;
  void ensure(std::size_t len) {
    if (flags.size() < len) {
      flags.assign(len, 0u);
      signs.assign(len, 0.0);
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


// The row buffers of one thread and the join of a row: the masks of the
// faces i0..i1 from the two buffers (the flags and the sign bits), stored
// over the previous ones, and the bits in which any of them changed (the
// runs of faces of a row stand as described where no run reads a changed
// bit as shared by its faces; see runs_stand).
struct MaskBuffers {
  std::uint32_t* r;
  double* s;
};
using MaskFlags = const std::int32_t* __restrict;
using Metric = const double* __restrict;

[[gnu::always_inline]] inline std::int32_t join_row(const MaskBuffers& b, std::uint16_t* __restrict m, int i0,
                                                    int i1) {
  const std::uint32_t* __restrict r = b.r;
  const double* __restrict s = b.s;
  unsigned diff = 0;
#pragma omp simd reduction(| : diff)
  for (int i = i0; i <= i1; ++i) {
    const unsigned v = r[i] | unsigned(int(s[i]));
    diff |= v ^ m[i];
    m[i] = std::uint16_t(v);
  }
  return std::int32_t(diff);
}

// A row of u-face masks, faces i0..i1: l the flags of the row of cells,
// ljp/ljm and lkp/lkm those of the rows beside it in eta and zeta; a0..a3
// the node metric of the eta cross direction on its +edge (a0 + a1) and
// -edge (a2 + a3), b0..b3 that of zeta likewise.
FLUVIA_WIDE_LOOPS
std::int32_t u_mask_row(const MaskBuffers& buf, std::uint16_t* m, int i0, int i1, MaskFlags l, MaskFlags ljp,
                        MaskFlags ljm, MaskFlags lkp, MaskFlags lkm, Metric a0, Metric a1, Metric a2, Metric a3,
                        Metric b0, Metric b1, Metric b2, Metric b3) {
  std::uint32_t* __restrict const r = buf.r;
  double* __restrict const s1 = buf.s;
#pragma omp simd
  for (int i = i0; i <= i1; ++i)
    r[i] = face_class(l[i - 1] + l[i]) |
           open_bits(ljp[i - 1] + ljp[i], ljm[i - 1] + ljm[i], lkp[i - 1] + lkp[i], lkm[i - 1] + lkm[i]);
#pragma omp simd
  for (int i = i0; i <= i1; ++i) {
    s1[i] = sign_bits(a0[i] + a1[i], a2[i] + a3[i], 16.0) + sign_bits(b0[i] + b1[i], b2[i] + b3[i], 256.0);
  }
  return join_row(buf, m, i0, i1);
}

// The v- and w-faces share the layout of their rows: the first cross
// direction is xi (the cells i - 1 and i + 1 of the face's two cells),
// the second the other one (zeta for a v-face, eta for a w-face). l, lm:
// the flags of the face's higher and lower cell; lp, lmp and lq, lmq:
// those of their neighbours up and down the second cross direction. The
// node metric of the first cross direction is a0 + a1 on its edges at i
// and i + 1, that of the second b0 and b1 on its + and - edge, each summed
// over i and i + 1. xi_cut: the face of column 1 forms no cross derivative
// along xi.
FLUVIA_WIDE_LOOPS
std::int32_t xi_first_mask_row(const MaskBuffers& buf, std::uint16_t* m, int n, bool xi_cut, MaskFlags l,
                               MaskFlags lm, MaskFlags lp, MaskFlags lmp, MaskFlags lq, MaskFlags lmq, Metric a0,
                               Metric a1, Metric b0, Metric b1) {
  std::uint32_t* __restrict const r = buf.r;
  double* __restrict const s1 = buf.s;
#pragma omp simd
  for (int i = 1; i <= n; ++i)
    r[i] = face_class(lm[i] + l[i]) |
           open_bits(lm[i + 1] + l[i + 1], lm[i - 1] + l[i - 1], lmp[i] + lp[i], lmq[i] + lq[i]);
  if (xi_cut && n >= 1) r[1] |= kXiCut;
#pragma omp simd
  for (int i = 1; i <= n; ++i) {
    s1[i] = sign_bits(a0[i + 1] + a1[i + 1], a0[i] + a1[i], 16.0) +
            sign_bits(b0[i] + b0[i + 1], b1[i] + b1[i + 1], 256.0);
  }
  return join_row(buf, m, 1, n);
}

// Run by the team of the caller (no barrier at the end). The main
// coefficients read the masks with no barrier in between, each thread the
// rows it wrote here (column_coefficients_team): both loop over the rows of
// one PressRows.
void build_masks_team(PressWork& w, const PressRows& rows) {
  const auto L = LCB.view();
  const FlatView mu = w.mask_u.view(), mv = w.mask_v.view(), mw = w.mask_w.view();
  const FlatView n12 = g12_g.view(), n13 = g13_g.view(), n21 = g21_g.view();
  const FlatView n23 = g23_g.view(), n31 = g31_g.view(), n32 = g32_g.view();
  const bool xi_cut = (i_REP == 0 && i_CLOSED == 0);
  mask_row.ensure(std::size_t(nx) + 3);
  const MaskBuffers buf{mask_row.flags.data(), mask_row.signs.data()};
  // Whether the masks of a row changed.
  const auto moved = w.mask_moved.view();
  const int i0 = 2 - i_REP, i1 = nx - i_REP, n = ni;
  w.masks_u.gave(rows.u, "build_masks_team");
  rows.u.each([&](int j, int k) {
    moved(0, j, k) = u_mask_row(buf, &mu(0, j, k), i0, i1, &L(0, j, k), &L(0, j + 1, k), &L(0, j - 1, k),
                                &L(0, j, k + 1), &L(0, j, k - 1), &n12(0, j + 1, k), &n12(0, j + 1, k + 1),
                                &n12(0, j, k), &n12(0, j, k + 1), &n13(0, j, k + 1), &n13(0, j + 1, k + 1),
                                &n13(0, j, k), &n13(0, j + 1, k));
  });
  w.masks_v.gave(rows.v, "build_masks_team");
  rows.v.each([&](int j, int k) {
    moved(1, j, k) = xi_first_mask_row(buf, &mv(0, j, k), n, xi_cut, &L(0, j, k), &L(0, j - 1, k), &L(0, j, k + 1),
                                       &L(0, j - 1, k + 1), &L(0, j, k - 1), &L(0, j - 1, k - 1), &n21(0, j, k),
                                       &n21(0, j, k + 1), &n23(0, j, k + 1), &n23(0, j, k));
  });
  w.masks_w.gave(rows.w, "build_masks_team");
  rows.w.each([&](int j, int k) {
    moved(2, j, k) = xi_first_mask_row(buf, &mw(0, j, k), n, xi_cut, &L(0, j, k), &L(0, j, k - 1), &L(0, j + 1, k),
                                       &L(0, j + 1, k - 1), &L(0, j - 1, k), &L(0, j - 1, k - 1), &n31(0, j, k),
                                       &n31(0, j + 1, k), &n32(0, j + 1, k), &n32(0, j, k));
  });
}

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

// The number of the sign bit b in a code (see kFreeShift): 0 for none.
inline std::int32_t free_number(unsigned b) {
  switch (b) {
    case kSignP1: return 1;
    case kSignM1: return 2;
    case kSignP2: return 3;
    case kSignM2: return 4;
    default: return 0;
  }
}

// Whether the runs d of a half row still describe its faces after their
// masks changed in the bits moved: a run reads the sign bits its code
// shares (not its free bit) as the same for all its faces, every other bit
// it reads face by face (or not at all), but for the face class, the open
// sides and the xi cut, which decide its form.
bool runs_stand(const std::int32_t* d, std::int32_t moved) {
  const unsigned bits = unsigned(moved);
  if (bits == 0u) return true;
  if ((bits & ~kSignBits) != 0u) return false;
  static constexpr unsigned kFreeBit[8] = {0u, kSignP1, kSignM1, kSignP2, kSignM2, 0u, 0u, 0u};
  unsigned shared = 0;
  for (int r = 0; r < d[0]; ++r) {
    const std::int32_t code = d[2 + kMaxRuns + r];
    if ((code & kSignsFixed) == 0) continue;
    unsigned read = 0;
    switch (code & (kSignsFixed - 1)) {
      case kFormOpen: read = kSignBits; break;
      case kFormFirst: read = kSignP1 | kSignM1; break;
      default: read = kSignP2 | kSignM2; break;
    }
    shared |= read & ~kFreeBit[(code >> kFreeShift) & 7];
  }
  return (bits & shared) == 0u;
}

// The code of a face in a description whose runs share their sign bits,
// but for the sign bit free (0 or one bit), which each face keeps its own.
inline std::int32_t signed_code(std::int32_t form, unsigned m, unsigned free) {
  unsigned bits = 0;
  switch (form) {
    case kFormOpen: bits = kSignBits; break;
    case kFormFirst: bits = kSignP1 | kSignM1; break;
    case kFormSecond: bits = kSignP2 | kSignM2; break;
    default: return form;
  }
  const unsigned own = free & bits;
  return form | kSignsFixed | (free_number(own) << kFreeShift) | std::int32_t((m & bits & ~own) << kSignShift);
}

}  // namespace

// Describes the faces ia..ib of the row that starts at m (mask of face i at
// m[i]) as runs of one form into d: d[0] the number of runs n, d[1 + r] the
// first face of run r (d[1 + n] = ib + 1), d[2 + kMaxRuns + r] its code:
// its form, and with kSignsFixed the sign bits its faces share (and the
// free bit, if any, that each face keeps its own). The runs are first cut
// where the form or the sign bits it reads change; a half row of more runs
// whose faces differ in one sign bit alone is cut where the form or the
// other sign bits change, that one left free; a half row of more runs is
// then described by its forms alone, and a half row of more runs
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
  // Tried in turn: runs that share every sign bit they read; where only one
  // sign bit differs between the faces of the half row, runs that leave
  // that one to each face (a sign of a rounding residue flips from face to
  // face and would cut the row into runs of a face or two); runs of forms
  // alone. The code of a face depends on its mask but for the bits of
  // kept: the free bit, or in runs of forms alone every sign bit.
  auto try_runs = [&](bool fixed, unsigned free, unsigned kept) __attribute__((always_inline)) {
    n = 0;
    std::int32_t last = -1;
    for (int i = ia; i <= ib; ++i) {
      // A run of one mask (but for the bits of kept) is a run of one code.
      if (i > ia && ((m[i] ^ m[i - 1]) & ~kept) == 0u) continue;
      const std::int32_t form = face_form(m[i], wall_zero);
      const std::int32_t code = fixed ? signed_code(form, m[i], free) : form;
      if (code == last) continue;
      if (n == kMaxRuns) return false;
      push(i, code);
      last = code;
    }
    end();
    return true;
  };
  if (try_runs(true, 0u, 0u)) return;
  unsigned any = 0, all = ~0u;
  for (int i = ia; i <= ib; ++i) {
    any |= m[i];
    all &= m[i];
  }
  const unsigned vary = any & ~all & kSignBits;
  if (std::popcount(vary) == 1 && try_runs(true, vary, vary)) return;
  if (try_runs(false, 0u, kSignBits)) return;
  n = 0;
  int lo = ia, hi = ib;
  while (lo <= ib && open_face(m[lo])) ++lo;
  while (hi > lo && open_face(m[hi])) --hi;
  if (lo > ia) push(ia, kFormOpen);
  push(lo, kFormMixed);
  if (hi < ib) push(hi + 1, kFormOpen);
  end();
}

namespace {

// The gradient step of a face: dt (plain), dt times the mean depth ratio
// of the face's two columns p and q (mean), or dt times the ratio of its own
// column q (own).
enum class StepForm { plain, mean, own };

// A row of gradient steps s, faces i0..i1, times sqrt(g) r, and of main
// coefficients c, faces i0..c1, from the steps and the diagonal metric g:
// 0 where the mask m says that the face is not open.
template <StepForm F>
FLUVIA_WIDE_LOOPS
void coefficient_row(double* s, const double* r, const double* p, const double* q, double t,
                     const std::uint16_t* m, const double* g, double* c, int i0, int i1, int c1) {
  double* __restrict const sr = s;
  Row rr = r;
  Row pr = p;
  Row qr = q;
  const std::uint16_t* __restrict const mr = m;
  Row gr = g;
  double* __restrict const cr = c;
  auto step_at = [&](int i) __attribute__((always_inline)) {
    double step = t;
    if constexpr (F == StepForm::mean) step = t * 0.5 * (pr[i] + qr[i]);
    if constexpr (F == StepForm::own) step = t * qr[i];
    return step * rr[i];
  };
  // The faces with both, in one loop; then those with a step alone, or a
  // coefficient alone (from the step the row holds).
  const int both = std::min(i1, c1);
#pragma omp simd
  for (int i = i0; i <= both; ++i) {
    const double si = step_at(i);
    sr[i] = si;
    cr[i] = pick(bits_if((mr[i] & 3u) == 0), si * gr[i], 0.0);
  }
#pragma omp simd
  for (int i = std::max(i0, both + 1); i <= i1; ++i) sr[i] = step_at(i);
#pragma omp simd
  for (int i = std::max(i0, both + 1); i <= c1; ++i) cr[i] = pick(bits_if((mr[i] & 3u) == 0), sr[i] * gr[i], 0.0);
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
// Each row forms the gradient steps of its faces first (Coupled: dt times
// the mean depth ratio of the face's cells, else dt) and its coefficients
// from them. The coefficients read the face masks with no barrier since
// build_masks_team: each thread reads the rows it wrote there, both nests
// looping over the rows of one PressRows. The clearing loop writes only the
// faces outside the ranges of the rows, so it needs no barrier either (no
// barrier at the end). The periodic seam faces are copied afterwards by
// column_seams.
template <bool Coupled>
void column_coefficients_team(PressWork& w, const PressRows& rows) {
  const FlatView mu = w.mask_u.view(), mv = w.mask_v.view(), mw = w.mask_w.view();
  const FlatView su = w.step_u.view(), sv = w.step_v.view(), sw = w.step_w.view();
  const FlatView ru = rgd_up.view(), rv = rgd_vp.view(), rw = rgd_wp.view();
  const FlatView a11 = gi11_up.view(), b22 = gi22_vp.view(), c33 = gi33_wp.view();
  const FlatView cu = w.coef_u.view(), cv = w.coef_v.view(), cw = w.coef_w.view();
  const auto rd = w.r_dep.view();
  const double t = dt;
  // The steps of the u-faces run to the outflow face, their coefficients
  // stop before it.
  const int iu0 = 2 - i_REP, iu1 = nx - i_REP, cu1 = (i_REP == 0) ? nx - 1 : nx - i_REP, jv0 = 2 - j_REP;
  // The rows below set every face of their ranges (0 where the face is not
  // open); every other coefficient is cleared.
  {
    const auto Cu = w.coef_u.view(), Cv = w.coef_v.view(), Cw = w.coef_w.view();
    const int k0 = Cu.lo(2), k1 = Cu.hi(2);
#pragma omp for collapse(2) schedule(static) nowait
    for (int m = 0; m < 3; ++m)
      for (int k = k0; k <= k1; ++k) {
        const View<double, 3> c = m == 0 ? Cu : (m == 1 ? Cv : Cw);
        const int i0 = m == 0 ? iu0 : 1, i1 = m == 0 ? cu1 : ni, j0 = m == 1 ? jv0 : 1;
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
  constexpr StepForm kMean = Coupled ? StepForm::mean : StepForm::plain;
  constexpr StepForm kOwn = Coupled ? StepForm::own : StepForm::plain;
  w.masks_u.took(rows.u, "column_coefficients_team");
  rows.u.each([&](int j, int k) {
    const double* const rr = Coupled ? &rd(0, j) : nullptr;
    coefficient_row<kMean>(&su(0, j, k), &ru(0, j, k), Coupled ? rr - 1 : nullptr, rr, t, &mu(0, j, k),
                           &a11(0, j, k), &cu(0, j, k), iu0, iu1, cu1);
  });
  w.masks_v.took(rows.v, "column_coefficients_team");
  rows.v.each([&](int j, int k) {
    coefficient_row<kMean>(&sv(0, j, k), &rv(0, j, k), Coupled ? &rd(0, j - 1) : nullptr,
                           Coupled ? &rd(0, j) : nullptr, t, &mv(0, j, k), &b22(0, j, k), &cv(0, j, k), 1, ni, ni);
  });
  w.masks_w.took(rows.w, "column_coefficients_team");
  rows.w.each([&](int j, int k) {
    coefficient_row<kOwn>(&sw(0, j, k), &rw(0, j, k), nullptr, Coupled ? &rd(0, j) : nullptr, t, &mw(0, j, k),
                          &c33(0, j, k), &cw(0, j, k), 1, ni, ni);
  });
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

}  // namespace

template <bool Coupled>
void pass_setup_team(PressWork& w, const PressRows& rows) {
  column_coefficients_team<Coupled>(w, rows);
#pragma omp barrier
  if (i_REP == 1 || j_REP == 1) {
#pragma omp single
    column_seams(w);
  }
  // The forms of the faces of every half row, from the face masks (complete
  // at the barrier above), described once for all passes of the series. The
  // passes read the runs of a half row with no barrier since this loop: both
  // loop over the half rows of one PressRows, so each thread reads only what
  // it described itself. A row keeps its runs where they still describe its
  // masks as the last build left them (runs_stand; describe_all: every row
  // under new settings).
  const FlatView mu = w.mask_u.view(), mv = w.mask_v.view(), mw = w.mask_w.view();
  const auto runs = w.face_runs.view();
  const int iu0 = 2 - i_REP, iu1 = nx - i_REP, jv0 = 2 - j_REP;
  const bool wall_zero = i_WALL_PRESS == 0, one_by_one = faces_one_by_one;
  const bool all = w.describe_all;
  const auto moved = w.mask_moved.view();
  w.runs.gave(rows.halves, "pass_setup_team");
  rows.halves.each([&](int h, int) {
    const HalfRow r = half_row(h);
    // The u-faces of the first half start at the first open face, those of
    // the last half end at the last one.
    const int ua = r.last ? r.ia : iu0, ub = r.last ? iu1 : r.ib;
    for (int k = 1; k <= nl; ++k) {
      if (all || !runs_stand(&runs(0, k, h), moved(0, r.j, k)))
        describe_faces(&runs(0, k, h), &mu(0, r.j, k), ua, ub, wall_zero, one_by_one);
      if (r.j >= jv0 && (all || !runs_stand(&runs(kRunSlots, k, h), moved(1, r.j, k))))
        describe_faces(&runs(kRunSlots, k, h), &mv(0, r.j, k), r.ia, r.ib, wall_zero, one_by_one);
      if (k >= 2 && (all || !runs_stand(&runs(2 * kRunSlots, k, h), moved(2, r.j, k))))
        describe_faces(&runs(2 * kRunSlots, k, h), &mw(0, r.j, k), r.ia, r.ib, wall_zero, one_by_one);
    }
  });
}
template void pass_setup_team<false>(PressWork& w, const PressRows& rows);
template void pass_setup_team<true>(PressWork& w, const PressRows& rows);

namespace {

// The driving-slope source at the open u-faces, by the team of the caller
// (no barrier at the end); the other faces keep what they hold.
void slope_drive_team(View<double, 3> Fslp_up) {
  const auto L = LCB.view();
  const auto g = gi11_up.view();
#pragma omp for collapse(2) schedule(static) nowait
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= nx; ++i)
        if (L(i - 1, j, k) + L(i, j, k) == 0) Fslp_up(i, j, k) = 9.81 * delta_SI * std::sqrt(g(i, j, k));
}

}  // namespace

void slope_src_team(View<double, 3> Fslp_up, View<double, 3> Fslp_vp) {
#pragma omp for collapse(2) schedule(static) nowait
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= ni; ++i) Fslp_vp(i, j, k) = 0.0;
  if (slope_drives()) {
    slope_drive_team(Fslp_up);
    return;
  }
#pragma omp for collapse(2) schedule(static) nowait
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= nx; ++i) Fslp_up(i, j, k) = 0.0;
}

namespace {

// The right-hand sides kept as the previous ones outside the faces whose
// rows kept their own (predict_rows_team), by the team of the caller (no
// barrier at the end).
void keep_outside_team() {
  copy_outside_team(fuold, funew, u_face_rows());
  copy_outside_team(fvold, fvnew, v_face_rows());
  copy_outside_team(fwold, fwnew, w_face_rows());
}

}  // namespace

// Everything a pressure step prepares from the provisional state, in one
// team: the provisional fluxes, the pressure coefficients, the face masks,
// then, once the provisional fluxes have read them, the right-hand sides of
// this step kept as the previous ones of the next. The form with the slope
// term (dyn) also starts the step in the same team (see start_step in
// press.cpp), forms the surface tension and clears the pressure
// correction; it keeps the right-hand sides after its passes
// (prepare_dyn_end_team). For the form with the slope term the caller has
// allocated the storage of the surface tension.
void prepare_team(PressWork& w, std::int64_t kt, bool dyn, const PressRows& rows) {
  const bool first = kt == 1 && iREAD == 0;
  constexpr std::ptrdiff_t kBlock = 4096;
  const std::ptrdiff_t n = std::ptrdiff_t(DP_c.size());
  double* const dp = DP_c.data();
  if (dyn) {
    // The working fluxes start from the stored ones: the rows of the
    // provisional fluxes copy their own rows (predict_team), this the rest.
    if (first) copy_all_team({{fuold, funew}, {fvold, fvnew}, {fwold, fwnew}});
    copy_outside_team(w.uf, Uflx_up, u_face_rows());
    copy_outside_team(w.vf, Vflx_vp, v_face_rows());
    copy_outside_team(w.wf, Wflx_wp, w_face_rows());
    // The provisional fluxes read the driving-slope source only where it
    // acts (a row of zeros stands for it elsewhere, and for the v-faces').
    if (slope_drives()) slope_drive_team(w.Fslp_up.view());
    // The slope term's rows read the surface levels and the top cells'
    // flags, which nothing in the team writes after the barrier ahead of
    // the pressure step; the rows are complete at the barrier below, before
    // the provisional fluxes read them.
    surface_slope_rows_team();
    SURFACE_TENSION_centres_team();
#pragma omp barrier
    // The surface-tension share of the top cells: first read by the
    // passes, several barriers on.
    SURFACE_TENSION_rows_team(w.pst.view());
  }
  predict_team(w, dyn, dyn);
  coefficient_team(w);
  build_masks_team(w, rows);
  if (dyn) {
#pragma omp for schedule(static) nowait
    for (std::ptrdiff_t b = 0; b < (n + kBlock - 1) / kBlock; ++b) {
      const std::ptrdiff_t lo = b * kBlock, hi = lo + kBlock < n ? lo + kBlock : n;
      std::fill(dp + lo, dp + hi, 0.0);
    }
    // No barrier: what the passes read of all this is complete at the
    // barrier before their first pass, and the main coefficients read the
    // face masks by the rows of build_masks_team. The right-hand sides are
    // kept for the next step after the passes (prepare_dyn_end_team), so
    // that nothing writes the previous ones while the provisional fluxes
    // may still read them (each row of the provisional fluxes has kept its
    // own, after reading them).
    return;
  }
#pragma omp barrier
  keep_outside_team();
}

// The right-hand sides of this step kept as the previous ones of the next,
// and the ghost columns of the surface-tension share (the passes read the
// columns 1..ni x 1..nj only; nothing reads the ghosts in this step).
void prepare_dyn_end_team(PressWork& w) {
#pragma omp single nowait
  SURFACE_TENSION_ghosts(w.pst.view());
  keep_outside_team();
}

void prepare(PressWork& w, std::int64_t kt, const PressRows& rows) {
#pragma omp parallel if (grid_threads())
  prepare_team(w, kt, false, rows);
}

}  // namespace fluvia::hsmac
