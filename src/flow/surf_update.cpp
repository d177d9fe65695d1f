// Free-surface update after the pressure step: the iterated and one-pass
// forms run by the team of the pressure step, the frozen surface, the
// overdrawn columns' take-back, the ghost-cell chain of zpc, the level
// exchange's lagged part and the bed lift. The surface solves of the coupled
// pressure step are in surf_coupled.cpp; what both share is in surf_work.hpp.
#include "flow/surf_update.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <omp.h>

#include "boundary/end_elevation.hpp"
#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "fields/arrivals.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/threads.hpp"
#include "flow/surf_balance.hpp"
#include "flow/surf_work.hpp"
#include "grid/grid_move.hpp"
#include "grid/surface_nodes.hpp"
#include "inflow/dam_gate.hpp"
#include "inflow/dry_inlet.hpp"

namespace fluvia {

namespace surface_work {

int g_last_sweeps = 0;
bool g_exchange_kept = false;

SurfWork g_work;

// Cell beds before the bed step, and the change of each cell bed in the last
// bed step (see bed_lift_take); lift_on while that change is to be applied.
Array2<double> g_bed_before, g_bed_lift;
bool g_lift_on = false;

// The flux levels handed from the lagged parts to the sweeps by rows.
RowsHandover g_rows_handover("surface update");

SurfWork& work() {
  SurfWork& w = g_work;
  const Box<2> b = plan_column_box();
  if (!w.zpc_old.allocated() || !(w.zpc_old.box() == b)) {
    w.zpc_old.allocate("zpc_old", b);
    w.zpc_n.allocate("zpc_n", b);
    w.scratch.allocate("zpc_scratch", b);
    w.zpc_flux.allocate("zpc_flux", b);
    w.area.allocate("plan_area", b);
    w.kx.allocate("surf_kx", b);
    w.ky.allocate("surf_ky", b);
    w.dx.allocate("surf_dx", b);
    w.dy.allocate("surf_dy", b);
    w.cx.allocate("surf_cx", b);
    w.cy.allocate("surf_cy", b);
  }
  const int threads = omp_get_max_threads();
  if (!w.slots.allocated() || w.slots.box().hi[1] != threads - 1) w.slots.allocate("surf_slots", box2(0, 1, 0, threads - 1));
  if (!w.top_q.allocated() || !(w.top_q.box() == box2(-1, nx + 1, 0, threads - 1)))
    w.top_q.allocate("surf_top_q", box2(-1, nx + 1, 0, threads - 1));
  if (!w.halo.allocated() || !(w.halo.box() == box2(-1, nx + 1, 0, 2 * threads - 1)))
    w.halo.allocate("surf_halo", box2(-1, nx + 1, 0, 2 * threads - 1));
  return w;
}

void surface_ghosts_j(View<double, 2> z) {
  if (j_REP == 1) {
    PBCy3D(z, -1, nx + 1, -2, ny + 1, 1, 1, "nnC+");
  } else if (j_REP == 0) {
    if (j_SBC == 1) SBCy3D(z, -1, nx + 1, -2, ny + 1, 1, 1, "nC+");
  } else {
    print_line("j_REP value error in SURF_HSMAC !!!!!!");
    pause_enter();
  }
}

}  // namespace surface_work

using namespace surface_work;

namespace {

// Checks the first-direction switch: the update covers every cell i = 1..ni,
// the inlet cell of an open channel included. Its column receives the inflow
// through u-face 1 and loses what the pressure step sends through u-face 2;
// moved by that balance like any other column, it stores the water behind the
// inflow instead of copying its level from the next cell.
int first_cell() {
  if (i_CLOSED == 1 || i_REP == 1 || i_REP == 0) return 1;
  // A periodic switch outside its set leaves the update undefined; stop and
  // close the project file so the results written so far stay readable.
  print_line("i_in error in surf_hsmac_gf !!!!!");
  stop_with_status(1);
}

// The exchange between neighbouring fluid columns smooths the surface, but
// K (z_a - z_c) alone also carries water down any sloping surface: on a
// channel whose surface falls steadily that flux passes from face to face
// through the reach, so the face fluxes (and the velocities) carried less
// than the inflow everywhere between the first and the last face, which
// have no exchange, by up to 0.7 % on a 1 m grid. Each face therefore
// exchanges K times its drop less the part of it that the faces on either
// side of it along the same direction share: the mean drop across those of
// them that are open (the one side at the end of a run of open faces),
// taken only where it falls the same way as the face's own drop and never
// beyond it (side_drop). Unlimited, the exchange K (d - (d_a + d_b) / 2)
// is a third difference of the surface and moves water by its fourth (a
// smoothing of the cell-scale waves that leaves the long ones alone): a
// surface whose drop is constant or changes linearly from face to face
// exchanges nothing, a level surface nothing as before, while a
// cell-to-cell zigzag or a one-cell peak or trough (the neighbours' mean
// drop falls against the face's own) keeps the whole exchange. The limit keeps every face's exchange between 0 and K times its
// drop, never against it. Faces where the surface is not smooth or the
// exchange is strong keep the whole exchange (gentle_drop, lagged), and
// over a movable bed every face keeps it: with the lagged part the bed
// update of a reach of sandy banks under suspended load at morphological
// factor 20 stopped as unstable at 16.6 s, which it does not otherwise.
// The subtracted part is taken from the entry surface and added to the
// flux level of each column, so the sweeps and the flux form stay as they
// are, and what one column gains its neighbour gives (the same value on
// both sides of a face, of a periodic seam too); the surface solves of the
// coupled iteration take the same part.
inline double side_drop(double d, double a, double b) {
  const bool ha = !std::isnan(a), hb = !std::isnan(b);
  const double m = (ha && hb) ? 0.5 * (a + b) : ha ? a : hb ? b : 0.0;
  if (!(d * m > 0.0)) return 0.0;
  return std::abs(m) < std::abs(d) ? m : d;
}

// The lagged flux of a face, K m, on a face whose exchange within the step
// is small against its two columns (plan areas aa, ac): K dt (1/aa + 1/ac) / 2
// at most 0.1, the face's Courant number at most 0.2. The lagged part is
// explicit; on a fast, shallow face (beside an obstacle, at a gate drawing
// its reach down) it left the surface gradient that the whole exchange
// levels within the step, and the flow there ran away (a reach with an
// obstacle given by height blew up within a second). Such faces keep the
// whole exchange; in a channel flowing at a few tenths of a metre per
// second on a 1 m grid the ratio is near 0.002.
inline double lagged(double k, double m, double aa, double ac, double t) {
  return k * t * 0.5 * (1.0 / aa + 1.0 / ac) <= 0.1 ? k * m : 0.0;
}

}  // namespace

namespace {

// The lagged parts of one row of faces: cx(1..nx, j) along i (a row of
// columns, j <= nj) from the drops and K of the same row, and cy(1..ni, j)
// along j from the drops of the rows j - 1 and j + 1.
struct LagFaces {
  View<double, 2> dx, dy, cx, cy, kx, ky, ar;
  bool per_i, per_j;
  double t;
  explicit LagFaces(SurfWork& w)
      : dx(w.dx.view()), dy(w.dy.view()), cx(w.cx.view()), cy(w.cy.view()), kx(w.kx.view()), ky(w.ky.view()),
        ar(w.area.view()), per_i(i_REP == 1 && i_CLOSED != 1), per_j(j_REP == 1), t(dt) {}

  void row_x(int j) const {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double* const d = &dx(0, j);
    const double* const k = &kx(0, j);
    const double* const a = &ar(0, j);
    double* const c = &cx(0, j);
    // Faces along i: 1..nx, the last one the same as the first in a
    // periodic channel; face i lies between the columns i - 1 and i.
    auto face = [&](int i, double da, double db, int ia, int ic) {
      c[i] = k[i] > 0.0 ? lagged(k[i], side_drop(d[i], da, db), a[ia], a[ic], t) : 0.0;
    };
    if (nx == 1) {
      face(1, per_i ? d[ni] : nan, per_i ? d[2] : nan, ni, 1);
      return;
    }
    face(1, per_i ? d[ni] : nan, d[2], ni, 1);
    for (int i = 2; i < nx; ++i) face(i, d[i - 1], d[i + 1], i - 1, i);
    face(nx, d[nx - 1], per_i ? d[2] : nan, nx - 1, 1);
  }
  // Faces along j of row j, i = 1..ni: the drops of the rows beside it
  // (not a number beyond a closed end) and the areas of its two columns;
  // from the coefficients k(1..ni) of the row into c(1..ni).
  void row_y(int j) const { row_y(j, &ky(0, j), &cy(0, j)); }
  void row_y(int j, const double* const k, double* const c) const {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double* const da = j > 1 ? &dy(0, j - 1) : (per_j ? &dy(0, nj) : nullptr);
    const double* const db = j < ny ? &dy(0, j + 1) : (per_j ? &dy(0, 2) : nullptr);
    const double* const d = &dy(0, j);
    const double* const aa = &ar(0, j == 1 ? nj : j - 1);
    const double* const ac = &ar(0, j == ny ? 1 : j);
    for (int i = 1; i <= ni; ++i)
      c[i] = k[i] > 0.0 ? lagged(k[i], side_drop(d[i], da ? da[i] : nan, db ? db[i] : nan), aa[i], ac[i], t) : 0.0;
  }
  // Adds the lagged parts of its faces to the flux level zf of each fluid
  // column of row j from i_in on (yn: the lagged parts of the faces on its
  // far side along j, row j + 1).
  template <class Flags>
  void add_row(View<double, 2> zf, const Flags& L, int i_in, int j) const {
    add_row(zf, L, i_in, j, &cy(0, j + 1));
  }
  template <class Flags>
  void add_row(View<double, 2> zf, const Flags& L, int i_in, int j, const double* const yn) const {
    const auto* const l = &L(0, j, nl);
    double* const z = &zf(0, j);
    const double* const a = &ar(0, j);
    const double* const x = &cx(0, j);
    const double* const y = &cy(0, j);
    for (int i = i_in; i <= ni; ++i) {
      if (l[i] != 0) continue;
      z[i] += t * (x[i + 1] - x[i] + yn[i] - y[i]) / a[i];
    }
  }
};

}  // namespace

// Adds the lagged part of every face to the flux levels zf. Run by the
// team of the update (or by one thread outside a region); the drops dx, dy
// and K of every face are complete (barrier before the call); ends in a
// barrier.
void surface_work::lagged_exchange_team(SurfWork& w, View<double, 2> zf, int i_in) {
  const LagFaces f(w);
  const auto L = LCB.view();
#pragma omp for schedule(static)
  for (int j = 1; j <= ny; ++j) {
    if (j <= nj) f.row_x(j);
    f.row_y(j);
  }
#pragma omp for schedule(static)
  for (int j = 1; j <= nj; ++j) f.add_row(zf, L, i_in, j);
}

namespace {

// Whether a fluid column of the row lies below its film (the columns the
// take-back below starts from). Without one the take-back changes nothing:
// no column takes a shortfall back, so none gives, and the floor it ends
// with leaves every level that stands at or above it as it is.
// No branch per column: the loop vectorises.
FLUVIA_WIDE_LOOPS
int overdrawn_in_row(const double* zr, const double* br, const int* lt, double h) {
  int n = 0;
#pragma omp simd reduction(| : n)
  for (int i = 1; i <= ni; ++i) n |= int(lt[i] == 0) & int(zr[i] < br[i] + h);
  return n;
}

// Whether any thread of the team counted an overdrawn column, read by the
// last thread to arrive (LastArrival) from the flags each thread wrote into
// its own slot before arriving. The slots are rewritten only after the
// barrier that follows.
int team_any_seen(const int* slots, int nth) {
  int any = 0;
  for (int m = 0; m < nth; ++m) any |= slots[2 * m];
  return any;
}

// The ends of the sweeps and of the surface step (see LastArrival), and the
// cells that moved by more than ER_SURF in the last sweep, which the last
// thread of a sweep writes and every thread reads after its barrier (the
// next sweep's last thread writes it again only once all have arrived).
LastArrival g_sweep_end, g_surf_end;
int g_sweep_moved = 0;

// A column that the step drew below its film passed on water it did not
// hold: a draining bank column beside a deeper one sends out, through its
// face fluxes and the level exchange across a drop far deeper than itself,
// more in one step than it carries. The floor that lifts it back to its
// film would make that water anew every step the bank drains. Instead the
// column takes its shortfall back from where the water went, in proportion
// to what went out through each face: a fluid column of the reach gives it
// from what it holds above its own film; at an end of the channel the flux
// through the end face is cut by it, so the water that left is what the
// column held. What no receiver can give back is left to the floor. zn is
// the last iterate the exchange was formed from (with exchange; without,
// the one-pass form, only the face fluxes count). On one thread, rows in
// order: the result is the same for any thread count.
void take_back_overdraw(View<double, 2> z, View<const double, 2> zn, View<const double, 2> ar, bool exchange,
                        double t) {
  const auto b = zb.view();
  const auto L = LCB.view();
  const auto Fu = Uflx_up.view(), Fv = Vflx_vp.view();
  const auto kx = g_work.kx.view(), ky = g_work.ky.view();
  const double h = 0.01 * H_min;
  const bool per_i = i_REP == 1 && i_CLOSED != 1, per_j = j_REP == 1;
  const bool open_ends = i_CLOSED == 0 && i_REP == 0;
  auto face_sum = [](const View<double, 3>& F, int i, int j) {
    double q = 0.0;
    for (int k = 1; k <= nl; ++k) q += F(i, j, k);
    return q;
  };
  // Cuts the flux leaving a column through an end face (sign +1 out along
  // i, -1 out against it) by the volume v at most, layer by layer in
  // proportion to what each carried out; returns the volume cut.
  auto cut_end_face = [&](int f, int j, double sign, double v) {
    double out = 0.0;
    for (int k = 1; k <= nl; ++k) out += std::max(sign * Fu(f, j, k), 0.0);
    if (!(out > 0.0)) return 0.0;
    const double r = std::min(v / (t * out), 1.0);
    for (int k = 1; k <= nl; ++k)
      if (sign * Fu(f, j, k) > 0.0) Fu(f, j, k) -= r * Fu(f, j, k);
    return r * t * out;
  };
  for (int j = 1; j <= nj; ++j) {
    const int* const lt = &L(0, j, nl);
    const double* const br = &b(0, j);
    const double* const zr = &z(0, j);
    for (int i = 1; i <= ni; ++i) {
      if (lt[i] != 0) continue;
      const double floor_level = br[i] + h;
      if (!(zr[i] < floor_level)) continue;
      const double c = exchange ? zn(i, j) : 0.0;
      // The four neighbours (interior indices after a periodic wrap, 0 for
      // none) and what left through each face in the step.
      int ni4[4], nj4[4];
      double out[4];
      const int iw = i > 1 ? i - 1 : (per_i ? ni : 0), ie = i < ni ? i + 1 : (per_i ? 1 : 0);
      const int js = j > 1 ? j - 1 : (per_j ? nj : 0), jn = j < nj ? j + 1 : (per_j ? 1 : 0);
      ni4[0] = ie; nj4[0] = j;
      ni4[1] = iw; nj4[1] = j;
      ni4[2] = i;  nj4[2] = jn;
      ni4[3] = i;  nj4[3] = js;
      out[0] = t * face_sum(Fu, i + 1, j);
      out[1] = -t * face_sum(Fu, i, j);
      out[2] = t * face_sum(Fv, i, j + 1);
      out[3] = -t * face_sum(Fv, i, j);
      if (exchange) {
        out[0] += t * kx(i + 1, j) * (c - zn(i + 1, j));
        out[1] += t * kx(i, j) * (c - zn(i - 1, j));
        out[2] += t * ky(i, j + 1) * (c - zn(i, j + 1));
        out[3] += t * ky(i, j) * (c - zn(i, j - 1));
      }
      double total = 0.0;
      for (double& o : out) total += (o = std::max(o, 0.0));
      if (!(total > 0.0)) continue;
      const double shortfall = ar(i, j) * (floor_level - z(i, j));
      double back = 0.0;
      for (int n = 0; n < 4; ++n) {
        if (!(out[n] > 0.0)) continue;
        const double share = shortfall * out[n] / total;
        const int a = ni4[n], e = nj4[n];
        if (a != 0 && e != 0) {
          if (L(a, e, nl) != 0) continue;
          const double give = std::min(share, std::max(ar(a, e) * (z(a, e) - (b(a, e) + h)), 0.0));
          z(a, e) -= give / ar(a, e);
          back += give;
        } else if (open_ends && n < 2 && e != 0) {
          // Out through the inflow face (n = 1, i = 1) or the outflow face
          // (n = 0, i = ni).
          back += cut_end_face(n == 0 ? i + 1 : i, j, n == 0 ? 1.0 : -1.0, share);
        }
      }
      z(i, j) += back / ar(i, j);
    }
  }
  // What no receiver could give back: every fluid column of the reach takes
  // its floor, now that each has its level.
  for (int j = 1; j <= nj; ++j) {
    double* const zr = &z(0, j);
    const double* const br = &b(0, j);
    for (int i = 1; i <= ni; ++i) zr[i] = std::max(zr[i], br[i] + h);
  }
}

// Finishing steps shared by both updating forms, in the team of the update:
// the ghost cells of the new surface, the near-dry balance and the wet inlet
// on one thread (finish_one, called by the last thread of the team to end
// the surface, before the barrier that completes both), then the surface
// nodes by rows and, once their ghost nodes are set, the node surface zs_g
// (finish_team, called by every thread after that barrier; no barrier at
// the end).
void finish_one(std::int64_t kt, int sweeps) {
  zpc_ghost_chain();
  g_last_sweeps = sweeps;
  g_exchange_kept = sweeps > 0;
  if (kt % k_disp == 0) print_line("LOOP_SURF=", sweeps);
  if (i_WAD == 100) {
    surf_balance_near_dry();
    zpc_ghost_chain();
  }
  wet_inlet_min();
}

void finish_team() {
  ZP_ZPC_surf_rows_team();
#pragma omp barrier
#pragma omp single nowait
  {
    ZP_ZPC_surf_ghosts();
    const auto zs = zs_g.view();
    const auto Z1 = ZP1.view();
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) zs(i, j) = Z1(i, j, nz);
  }
}

// Net inflow of the column (i, j) through the top face, as the water surface
// must take it: the surface flux of the pressure step minus the divergence
// that the pressure passes left in the fluid cells of the column (each
// within the tolerance of the passes), so that the surface moves by what
// the column's side faces pass. That residual has nowhere else to go: the
// cells below the top keep the volume the grid gives them, and the top
// cell's own residual, left out, let a thin column at the outflow end of a
// draining bank lose a ten-thousandth of a cubic metre every step.
double column_top_flux(int i, int j) {
  double w = Wflx_wp(i, j, nz);
  for (int k = 1; k <= nl; ++k) {
    if (LCB(i, j, k) != 0) continue;
    w -= (Uflx_up(i + 1, j, k) - Uflx_up(i, j, k)) + (Vflx_vp(i, j + 1, k) - Vflx_vp(i, j, k)) +
         (Wflx_wp(i, j, k + 1) - Wflx_wp(i, j, k));
  }
  return w;
}

// The same for the columns i = i0..i1 of row j, into q(i, th): the layers
// taken from the bed up, each along the row, so that the loads run along i.
FLUVIA_WIDE_LOOPS
void column_top_flux_row(int j, int i0, int i1, View<double, 2> q, int th) {
  const auto L = LCB.view();
  const auto Fu = Uflx_up.view(), Fv = Vflx_vp.view(), Fw = Wflx_wp.view();
  const std::ptrdiff_t sj = Fv.stride()[1], sk = Fw.stride()[2];
  double* __restrict r = &q(0, th);
  const double* __restrict top = &Fw(0, j, nz);
  for (int i = i0; i <= i1; ++i) r[i] = top[i];
  for (int k = 1; k <= nl; ++k) {
    const auto* __restrict c = &L(0, j, k);
    const double* __restrict u = &Fu(0, j, k);
    const double* __restrict v = &Fv(0, j, k);
    const double* __restrict w = &Fw(0, j, k);
    // The divergence is formed at every column and kept at the fluid ones
    // (a select, so that the loop vectorises; a closed cell's fluxes are
    // read but not used).
    for (int i = i0; i <= i1; ++i) {
      const double d = r[i] - ((u[i + 1] - u[i]) + (v[i + sj] - v[i]) + (w[i + sk] - w[i]));
      const std::uint64_t keep = std::uint64_t(0) - std::uint64_t(c[i] == 0);
      r[i] = std::bit_cast<double>((std::bit_cast<std::uint64_t>(d) & keep) |
                                   (std::bit_cast<std::uint64_t>(r[i]) & ~keep));
    }
  }
}

// Net inflow of a passage (a column closed at the top over open cells)
// through the faces of its open cells: the divergence the pressure passes
// left in them, within their tolerance. Its cells cannot store it; the end
// of the step hands it to the free surface beside the passage
// (passage_surfaces).
double passage_inflow(int i, int j) {
  double w = 0.0;
  for (int k = 1; k < nl; ++k) {
    if (LCB(i, j, k) != 0) continue;
    w -= (Uflx_up(i + 1, j, k) - Uflx_up(i, j, k)) + (Vflx_vp(i, j + 1, k) - Vflx_vp(i, j, k)) +
         (Wflx_wp(i, j, k + 1) - Wflx_wp(i, j, k));
  }
  return w;
}

// Row kernels of the surface step, over the columns or faces i0..i1 of one
// row. Every value is formed at each entry and kept by a select where the
// entry is not taken, so that the loops vectorise; the arithmetic of each
// value is that of the column or face alone.

// a where c holds, else b: a select of the bits, which the compiler keeps
// as one (a branch or a conditional store would stop the vectorising).
inline double pick(bool c, double a, double b) {
  const std::uint64_t keep = std::uint64_t(0) - std::uint64_t(c);
  return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & keep) | (std::bit_cast<std::uint64_t>(b) & ~keep));
}

// Column terms without a bed lift: the plan area a and the flux level f of
// the fluid columns (lt == 0) from the entry surface z, the top metric g,
// the top cell's Jacobian w and the net top inflow q; the + 0.0 of the
// absent lift turns a level of -0.0 into +0.0 as it always did.
FLUVIA_WIDE_LOOPS
void column_terms_row(int i0, int i1, const int* __restrict lt, const double* __restrict z,
                      const double* __restrict g, const double* __restrict w, const double* __restrict q, double t,
                      double* __restrict a, double* __restrict f) {
  for (int i = i0; i <= i1; ++i) {
    const double s33 = std::sqrt(g[i]);
    const double av = w[i] / s33;
    const double fv = z[i] + t * q[i] * s33 / w[i] + 0.0;
    const bool fluid = lt[i] == 0;
    a[i] = pick(fluid, av, a[i]);
    f[i] = pick(fluid, fv, f[i]);
  }
}

// Inner faces along i, i0..i1 (between the columns i - 1 and i, both in the
// row): the exchange coefficient K (0 unless both columns are fluid) and
// the gentle drop (not a number unless both columns are fluid at the top
// and the bottom).
FLUVIA_WIDE_LOOPS
void inner_faces_x_row(int i0, int i1, const int* __restrict lt, const int* __restrict lb,
                       const double* __restrict fu, const double* __restrict rr, const double* __restrict ar,
                       const double* __restrict z, const double* __restrict b, double* __restrict k,
                       double* __restrict d) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double deep = 10.0 * H_min;
  for (int i = i0; i <= i1; ++i) {
    const bool open = (lt[i - 1] == 0) & (lt[i] == 0);
    const double kv = 0.25 * std::abs(fu[i]) / rr[i] * (ar[i - 1] + ar[i]);
    // gentle_drop's test, its two conditions both evaluated.
    const double dz = z[i - 1] - z[i], h = std::min(z[i - 1] - b[i - 1], z[i] - b[i]);
    const bool gentle = (h > deep) & (std::abs(dz) <= 0.05 * h);
    k[i] = pick(open, kv, 0.0);
    d[i] = pick(open & (lb[i - 1] == 0) & (lb[i] == 0) & gentle, dz, nan);
  }
}

// Faces along j of a row, i0..i1, between the column rows a (below) and c:
// the gentle drop where all four cells (top and bottom layer of both
// columns, flags la, lc, la1, lc1) are fluid, else not a number.
FLUVIA_WIDE_LOOPS
void drops_y_row(int i0, int i1, const int* __restrict la, const int* __restrict lc, const int* __restrict la1,
                 const int* __restrict lc1, const double* __restrict za, const double* __restrict zc,
                 const double* __restrict ba, const double* __restrict bc, double* __restrict d) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double deep = 10.0 * H_min;
  for (int i = i0; i <= i1; ++i) {
    // gentle_drop's test, its two conditions both evaluated.
    const double dz = za[i] - zc[i], h = std::min(za[i] - ba[i], zc[i] - bc[i]);
    const bool gentle = (h > deep) & (std::abs(dz) <= 0.05 * h);
    d[i] = pick((la[i] == 0) & (lc[i] == 0) & (la1[i] == 0) & (lc1[i] == 0) & gentle, dz, nan);
  }
}

// Exchange coefficients of the faces along j of a row, i0..i1: 0 unless
// both columns (top flags la, lc; plan areas aa, ac) are fluid.
FLUVIA_WIDE_LOOPS
void coefficients_y_row(int i0, int i1, const int* __restrict la, const int* __restrict lc,
                        const double* __restrict fv, const double* __restrict rr, const double* __restrict aa,
                        const double* __restrict ac, double* __restrict k) {
  for (int i = i0; i <= i1; ++i) {
    const double kv = 0.25 * std::abs(fv[i]) / rr[i] * (aa[i] + ac[i]);
    k[i] = pick((la[i] == 0) & (lc[i] == 0), kv, 0.0);
  }
}

// The flux form of a row, i0..i1: each fluid column whose flux level is a
// number takes its flux level plus the exchanges of its four faces
// evaluated from the last iterate (n, its rows beside ns, nN); the other
// columns keep their level z.
FLUVIA_WIDE_LOOPS
void flux_form_row(int i0, int i1, const int* __restrict lt, const double* __restrict kx,
                   const double* __restrict ks, const double* __restrict kn, const double* __restrict n,
                   const double* __restrict ns, const double* __restrict nN, const double* __restrict ar,
                   const double* __restrict zf, double t, double* __restrict z) {
  for (int i = i0; i <= i1; ++i) {
    const double zc = n[i];
    const double ex = kx[i + 1] * (n[i + 1] - zc) - kx[i] * (zc - n[i - 1]) + kn[i] * (nN[i] - zc) - ks[i] * (zc - ns[i]);
    const double v = zf[i] + t * ex / ar[i];
    z[i] = pick((lt[i] == 0) & !std::isnan(zf[i]), v, z[i]);
  }
}

// One Jacobi sweep over the fluid columns i0..i1 of a row: the new level zn
// from the flux level zf, the plan area ar, the coefficients of the faces
// west and east (kx(i), kx(i + 1)), south and north (ks, kn) and the
// current levels of the row (z) and the rows beside it (zs, zN). Counts
// into moved the columns that moved by more than tol, into bad those whose
// level is not a number.
FLUVIA_WIDE_LOOPS
void sweep_row(int i0, int i1, const int* __restrict lt, const double* __restrict kx, const double* __restrict ks,
               const double* __restrict kn, const double* __restrict z, const double* __restrict zs,
               const double* __restrict zN, const double* __restrict ar, const double* __restrict zf, double t,
               double tol, double* __restrict zn, int& moved, int& bad) {
  int m = 0, nb = 0;
  for (int i = i0; i <= i1; ++i) {
    const double ke = kx[i + 1], kw = kx[i], kN = kn[i], kS = ks[i];
    const double s = ke * z[i + 1] + kw * z[i - 1] + kN * zN[i] + kS * zs[i];
    const double v = (ar[i] * zf[i] + t * s) / (ar[i] + t * (ke + kw + kN + kS));
    const bool fluid = lt[i] == 0;
    m += int(fluid) & int(std::abs(v - z[i]) > tol);
    nb += int(fluid) & int(std::isnan(v));
    zn[i] = fluid ? v : zn[i];
  }
  moved += m;
  bad += nb;
}

}  // namespace

int surf_last_sweeps() { return g_last_sweeps; }

double surface_exchange_u(int i, int j) {
  if (!g_exchange_kept) return 0.0;
  const SurfWork& w = g_work;
  if (!(w.kx(i, j) > 0.0)) return 0.0;
  const double lag = m_bed == 0 ? w.cx(i, j) : 0.0;
  return w.kx(i, j) * (w.zpc_n(i - 1, j) - w.zpc_n(i, j)) - lag;
}

void bed_lift_mark() {
  const Box<2> b = plan_box();
  if (!g_bed_before.allocated() || !(g_bed_before.box() == b)) {
    g_bed_before.allocate("zb_before_bed_step", b);
    g_bed_lift.allocate("bed_lift", b);
  }
  for (int j = -1; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) g_bed_before(i, j) = zb(i, j);
}

void bed_lift_take() {
  for (int j = -1; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) g_bed_lift(i, j) = zb(i, j) - g_bed_before(i, j);
  g_lift_on = true;
}

void bed_lift_none() { g_lift_on = false; }

double r_dep_depth() { return std::max(0.02 * H_min, 1e-6); }

void zpc_ghost_chain() {
  const auto z = zpc.view();
  if (i_CLOSED == 0) {
    if (i_REP == 1) {
      PBCx3D(z, -1, nx + 1, -2, ny + 1, 1, 1, "ZnC+");
    } else if (i_REP == 0) {
      const auto g = g11_c.view();
      const auto b = zb.view();
      for (int j = 1; j <= nj; ++j) {
        if (gate_end()) {
          z(nx, j) = z(nx + 1, j) = z(ni, j);
        } else {
          z(nx, j) = WL_hyd - 0.5 * std::sqrt(g(nx, j, nl)) * slope_out;
          z(nx + 1, j) = WL_hyd - (0.5 * std::sqrt(g(nx + 1, j, nl)) + std::sqrt(g(nx, j, nl))) * slope_out;
        }
        // A fluid inlet cell keeps the level of its own update; a closed one
        // sits just above its bed. With wetting and drying over a fixed bed
        // a closed inlet cell still holds its water: a dry column the water
        // it could hand to no neighbour, a wet one closed because the cell
        // behind it fell dry its whole depth. It is only raised to the film,
        // never lowered. (Over a movable bed the inflow column's bed fills
        // under such a level and the bed update runs away.)
        if (LCB(1, j, nl) == 1) {
          const double f = b(1, j) + 0.01 * H_min;
          if (!(i_WAD == 1 && m_bed != 1 && z(1, j) >= f)) z(1, j) = f;
        }
      }
      floor_zpc_dn(z);
      EBCx_zpc_up();
    } else {
      print_line("i_REP error in SURF_HSMAC !!!!!");
      pause_enter();
    }
  }
  surface_ghosts_j(z);
}

namespace {

// Implicit upwind kinematic condition in conservative form, by the team of
// a running region (see surf_step_team). Compiled twice like the row
// kernels it calls, for the loops it keeps (the copies of the surface and
// the floors of the columns).
FLUVIA_WIDE_LOOPS
void surf_hsmac_gf_team(std::int64_t kt) {
  const int i_in = 1;  // first_cell(), checked before the region
  SurfWork& w = g_work;
  const auto z = zpc.view();
  const auto zo = w.zpc_old.view(), zn = w.zpc_n.view();
  const auto zf = w.zpc_flux.view(), ar = w.area.view();
  const auto kx = w.kx.view(), ky = w.ky.view();
  const auto L = LCB.view();
  const auto Fu = Uflx_up.view(), Fv = Vflx_vp.view(), Fw = Wflx_wp.view();
  const auto ru = rgd_up.view(), rv = rgd_vp.view();
  const auto g33 = g33_wp.view(), rw = rgd_wp.view();
  const auto b = zb.view();
  const auto pin = passage_step_inflow();
  const double t = dt;
  int* const slots = w.slots.data();
  const int th = omp_get_thread_num(), nth = omp_get_num_threads();
  // The rows of the fluid columns, plane 0 standing for the plan.
  const TeamRows rows(0, 0, 1, nj);

  // The surface at entry, kept twice. The column terms below read the
  // surface itself (the same values: it moves only in the sweeps).
#pragma omp for schedule(static) nowait
  for (int j = zo.lo(1); j <= zo.hi(1); ++j)
    for (int i = zo.lo(0); i <= zo.hi(0); ++i) {
      zo(i, j) = z(i, j);
      zn(i, j) = z(i, j);
    }

  // Column terms, fixed over the sweeps: the level that the flux through the
  // top face alone gives, and the plan area per unit index area. Then the
  // face coefficients of the surface smoothing flux, 0 where the face is not
  // shared by two fluid columns of the domain (ends, walls, closed tops).
  // Rows go to the threads. The faces along i and their lagged parts read
  // the areas of their own row, formed just before; the faces along j read
  // those of the row beside, so they start after every row of areas is
  // done, and their lagged parts with them (they read the drops of the rows
  // on either side). The lagged parts go to the flux levels by the rows of
  // the sweeps below, which read the flux levels of their own rows only.
  const int lo_i = (i_REP == 1 && i_CLOSED != 1) ? 1 : 2;
  const int lo_j = (j_REP == 1) ? 1 : 2;
  const bool lag = m_bed == 0;
  const LagFaces lf(w);
  const auto dx = w.dx.view(), dy = w.dy.view(), cy = w.cy.view();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto tq = w.top_q.view();
  const bool lift = g_lift_on;
#pragma omp for schedule(static)
  for (int j = 1; j <= ny; ++j) {
    if (j <= nj) {
      column_top_flux_row(j, i_in, ni, tq, th);
      const int* const lt = &L(0, j, nl);
      const int* const lb = &L(0, j, 1);
      const double* const zr = &z(0, j);
      const double* const br = &b(0, j);
      const double* const gr = &g33(0, j, nz);
      const double* const wr = &rw(0, j, nz);
      const double* const qr = &tq(0, th);
      double* const arr = &ar(0, j);
      double* const zfr = &zf(0, j);
      if (lift) {
        for (int i = i_in; i <= ni; ++i) {
          if (lt[i] != 0) continue;
          const double s33 = std::sqrt(gr[i]);
          arr[i] = wr[i] / s33;
          const double q = qr[i];
          zfr[i] = zr[i] + t * q * s33 / wr[i] + bed_lift_level(Fu, Fv, i, j, q, arr[i], t);
        }
      } else {
        column_terms_row(i_in, ni, lt, zr, gr, wr, qr, t, arr, zfr);
      }
      const double* const fu = &Fu(0, j, nl);
      const double* const rr = &ru(0, j, nl);
      double* const kxr = &kx(0, j);
      double* const dxr = &dx(0, j);
      // Face i between the columns a and c (the first face of a periodic
      // channel between the last column and the first).
      auto face = [&](int i, int a, int c) {
        const bool open = i >= lo_i && (i <= ni || lo_i == 1) && lt[a] == 0 && lt[c] == 0;
        kxr[i] = open ? 0.25 * std::abs(fu[i]) / rr[i] * (arr[a] + arr[c]) : 0.0;
        dxr[i] = open && lb[a] == 0 && lb[c] == 0 ? gentle_drop(zr[a] - zr[c], zr[a] - br[a], zr[c] - br[c]) : nan;
      };
      face(1, ni, 1);
      if (nx > 1) {
        inner_faces_x_row(2, nx - 1, lt, lb, fu, rr, arr, zr, br, kxr, dxr);
        face(nx, nx - 1, 1);
      }
      if (lag) lf.row_x(j);
    }
    const int a = (j == 1) ? nj : j - 1, c = (j == ny) ? 1 : j;
    double* const dyr = &dy(0, j);
    if (j >= lo_j && (j <= nj || lo_j == 1)) {
      drops_y_row(1, ni, &L(0, a, nl), &L(0, c, nl), &L(0, a, 1), &L(0, c, 1), &z(0, a), &z(0, c), &b(0, a), &b(0, c),
                  dyr);
    } else {
      for (int i = 1; i <= ni; ++i) dyr[i] = nan;
    }
  }
  // The faces along j and their lagged parts go by the rows of the sweeps:
  // face row j lies on the near side of column row j. The far side of a
  // thread's last row is the first face row of the next thread; it forms
  // that row too, into its own halo rows, so that its lagged parts and
  // sweeps need no barrier after the faces (the same operations on the
  // same entries: the same values as the next thread's). The thread of the
  // last column row forms the face row beyond it (ny) in place.
  auto face_row_y = [&](int j, double* const kyr, double* const cyr) __attribute__((always_inline)) {
    const int a = (j == 1) ? nj : j - 1, c = (j == ny) ? 1 : j;
    if (j >= lo_j && (j <= nj || lo_j == 1)) {
      const int *const la = &L(0, a, nl), *const lc = &L(0, c, nl);
      const double* const fv = &Fv(0, j, nl);
      const double* const rr = &rv(0, j, nl);
      coefficients_y_row(1, ni, la, lc, fv, rr, &ar(0, a), &ar(0, c), kyr);
    } else {
      for (int i = 1; i <= ni; ++i) kyr[i] = 0.0;
    }
    if (lag) lf.row_y(j, kyr, cyr);
  };
  int row_first = 0, row_end = 0;
  rows.block(th, nth, row_first, row_end);
  // The last column row of the thread (rows 1..nj numbered from 0) and the
  // coefficients of the faces on its far side.
  const int j_last = row_end;
  const double* kyn_last = nullptr;
  const double* cyn_last = nullptr;
  if (row_first < row_end) {
    if (j_last < nj) {
      double* const kh = &w.halo(0, 2 * th);
      double* const ch = &w.halo(0, 2 * th + 1);
      face_row_y(j_last + 1, kh, ch);
      kyn_last = kh;
      cyn_last = ch;
    } else {
      face_row_y(ny, &ky(0, ny), &cy(0, ny));
      kyn_last = &ky(0, ny);
      cyn_last = &cy(0, ny);
    }
  }
  if (lag) g_rows_handover.gave(rows, "lagged parts of the flux levels");
  rows.each([&](int j, int) { face_row_y(j, &ky(0, j), &cy(0, j)); });
  if (lag) rows.each([&](int j, int) { lf.add_row(zf, L, i_in, j, j == j_last ? cyn_last : &cy(0, j + 1)); });

  // Implicit upwind kinematic condition in conservative form: the flux level
  // (with the lagged part above) plus an exchange between neighbouring
  // columns, K (z_nb - z) per face with
  // K = |U|/2 times the face's plan area per index length (the smoothing that
  // upwind slopes of the surface carry), solved by Jacobi sweeps until no
  // cell changes by more than ER_SURF. Rows go to the threads; the counts
  // of every thread (whole numbers: the same sum in any order) are added up
  // by the last thread to end its rows (LastArrival), which then reports a
  // cell whose new level is not a number, in row order (the cell keeps its
  // entry level), commits the sweep and fills the ghost cells; after the
  // barrier every thread reads the total, so all take the same branch. The
  // slots are written again only after that barrier, when the last thread
  // has read them.
  auto neighbours = [&](int i, int j) {
    return kx(i + 1, j) * z(i + 1, j) + kx(i, j) * z(i - 1, j) + ky(i, j + 1) * z(i, j + 1) + ky(i, j) * z(i, j - 1);
  };
  int N = 1;
  if (lag) g_rows_handover.took(rows, "surface sweeps");
  for (;;) {
    int count = 0, bad = 0;
    rows.each([&](int j, int) {
      const int* const lt = &L(0, j, nl);
      const double* const kxr = &kx(0, j);
      const double *const kyr = &ky(0, j), *const kyn = j == j_last ? kyn_last : &ky(0, j + 1);
      const double *const zr = &z(0, j), *const zs = &z(0, j - 1), *const zN = &z(0, j + 1);
      const double *const arr = &ar(0, j), *const zfr = &zf(0, j);
      sweep_row(i_in, ni, lt, kxr, kyr, kyn, zr, zs, zN, arr, zfr, t, ER_SURF, &zn(0, j), count, bad);
    });
    // Whole counts: the same totals in any order of the threads.
    slots[2 * th] = count;
    slots[2 * th + 1] = bad;
    if (g_sweep_end.last(nth)) {
      count = 0;
      bad = 0;
      for (int m = 0; m < nth; ++m) count += slots[2 * m], bad += slots[2 * m + 1];
      g_sweep_moved = count;
      const bool last = count == 0 || N == 100;  // the loop ends after this sweep
      if (bad > 0)
        for (int j = 1; j <= nj; ++j)
          for (int i = i_in; i <= ni; ++i) {
            if (L(i, j, nl) != 0 || !std::isnan(zn(i, j))) continue;
            print_line("zpc_n nan", i, j, Fw(i, j, nz), Fu(i, j, nl), Fv(i, j, nl), neighbours(i, j), zf(i, j),
                       rw(i, j, nz));
            if (i_debug_stop == 1) stop_with_status(1);
            zn(i, j) = zo(i, j);
          }
      for (int j = 1; j <= nj; ++j)
        for (int i = 1; i <= ni; ++i) z(i, j) = zn(i, j);
      zpc_ghost_chain();
      // After the last sweep the iterate, ghost cells included, is what the
      // exchanges below read.
      if (last)
        for (int j = zn.lo(1); j <= zn.hi(1); ++j)
          for (int i = zn.lo(0); i <= zn.hi(0); ++i) zn(i, j) = z(i, j);
    }
#pragma omp barrier
    count = g_sweep_moved;
    if (count == 0) break;
    ++N;
    if (N > 100) break;
  }

  // The step ends in flux form: every exchange is evaluated once from the
  // last iterate, so what one column gains its neighbour gives, and the
  // stored water changes by the flux through the top faces alone. The
  // iterate takes its ghost cells from the chain first: across a periodic
  // end the exchange must see the same levels from both sides. The cells
  // outside the fluid columns of the reach take their floor (0.01 H_min
  // above the bed) row by row; the fluid columns take it once every column
  // has its level and those the step overdrew have taken their shortfall
  // back (take_back_overdraw).
  const double h = 0.01 * H_min;
  int over = 0;
#pragma omp for schedule(static) nowait
  for (int j = -2; j <= ny + 1; ++j) {
    double* const zr = &z(0, j);
    const double* const br = &b(0, j);
    if (j >= 1 && j <= nj) {
      const int* const lt = &L(0, j, nl);
      const double* const kxr = &kx(0, j);
      const double *const kyr = &ky(0, j), *const kyn = &ky(0, j + 1);
      const double *const nr = &zn(0, j), *const ns = &zn(0, j - 1), *const nN = &zn(0, j + 1);
      const double *const arr = &ar(0, j), *const zfr = &zf(0, j);
      flux_form_row(i_in, ni, lt, kxr, kyr, kyn, nr, ns, nN, arr, zfr, t, zr);
      for (int i = i_in; i <= ni; ++i)
        if (lt[i] != 0) pin(i, j) = passage_column(i, j) ? t * passage_inflow(i, j) : 0.0;
      over |= overdrawn_in_row(zr, br, lt, h);
      for (int i = -1; i <= nx + 1; ++i)
        if (i < 1 || i > ni || lt[i] != 0) zr[i] = std::max(zr[i], br[i] + h);
    } else {
      for (int i = -1; i <= nx + 1; ++i) zr[i] = std::max(zr[i], br[i] + h);
    }
  }
  // The last thread to end its rows sees the whole surface and whether
  // some column was overdrawn; the barrier hands its work to the team.
  slots[2 * th] = over;
  if (g_surf_end.last(nth)) {
    if (team_any_seen(slots, nth)) take_back_overdraw(z, zn, ar, true, t);
    finish_one(kt, N);
  }
#pragma omp barrier
  finish_team();
}

// One-pass form by the team of a running region: each row keeps its entry
// surface and moves by the flux through its top faces (the rows read
// nothing of one another); then the columns take their floor.
void surf_hsmac_gf_1p_team(std::int64_t kt) {
  const int i_in = 1;  // first_cell(), checked before the region
  SurfWork& w = g_work;
  const auto z = zpc.view();
  const auto zo = w.zpc_old.view(), zn = w.zpc_n.view();
  const auto L = LCB.view();
  const auto g33 = g33_wp.view(), rw = rgd_wp.view();
  const auto b = zb.view();
  const auto ar = w.area.view();
  const auto pin = passage_step_inflow();
  const double h = 0.01 * H_min;
  const double t = dt;
  int over = 0;
#pragma omp for schedule(static) nowait
  for (int j = zo.lo(1); j <= zo.hi(1); ++j) {
    for (int i = zo.lo(0); i <= zo.hi(0); ++i) {
      zo(i, j) = z(i, j);
      zn(i, j) = z(i, j);
    }
    if (j >= 1 && j <= nj) {
      for (int i = i_in; i <= ni; ++i)
        if (L(i, j, nl) == 0) {
          const double s33 = std::sqrt(g33(i, j, nz));
          const double q = column_top_flux(i, j);
          ar(i, j) = rw(i, j, nz) / s33;
          zn(i, j) = zo(i, j) + t * q * s33 / rw(i, j, nz) +
                     bed_lift_level(Uflx_up.view(), Vflx_vp.view(), i, j, q, ar(i, j), t);
        }
        else
          pin(i, j) = passage_column(i, j) ? t * passage_inflow(i, j) : 0.0;
      for (int i = 1; i <= ni; ++i) z(i, j) = zn(i, j);
      over |= overdrawn_in_row(&z(0, j), &b(0, j), &L(0, j, nl), h);
    }
    // The fluid columns of the reach take their floor once overdrawn ones
    // have taken their shortfall back.
    for (int i = -1; i <= nx + 1; ++i)
      if (j < 1 || j > nj || i < 1 || i > ni || L(i, j, nl) != 0) z(i, j) = std::max(z(i, j), b(i, j) + h);
  }
  int* const slots = g_work.slots.data();
  const int nth = omp_get_num_threads();
  slots[2 * omp_get_thread_num()] = over;
  if (g_surf_end.last(nth)) {
    if (team_any_seen(slots, nth)) take_back_overdraw(z, zn, ar, false, t);
    finish_one(kt, 0);
  }
#pragma omp barrier
  finish_team();
}

void surf_freeze_team() {
  const auto zs = zs_g.view();
  const auto Z = ZP.view(), Z1 = ZP1.view();
  const auto pin = passage_step_inflow();
#pragma omp for schedule(static) nowait
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) pin(i, j) = 0.0;
#pragma omp for schedule(static) nowait
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      Z1(i, j, nz) = Z(i, j, nz);
      zs(i, j) = Z1(i, j, nz);
    }
}

}  // namespace

void surf_step_prepare(SurfaceStep s) {
  g_exchange_kept = false;
  passage_step_inflow();  // allocated here, outside the parallel regions
  if (s == SurfaceStep::iterated || s == SurfaceStep::one_pass) {
    first_cell();
    work();
    g_rows_handover.size_for(omp_get_max_threads());
  }
}

void surf_step_team(SurfaceStep s, std::int64_t kt) {
  switch (s) {
    case SurfaceStep::iterated: surf_hsmac_gf_team(kt); break;
    case SurfaceStep::one_pass: surf_hsmac_gf_1p_team(kt); break;
    case SurfaceStep::frozen: surf_freeze_team(); break;
    case SurfaceStep::none: break;
  }
}

void surf_hsmac_gf(std::int64_t kt) {
  surf_step_prepare(SurfaceStep::iterated);
#pragma omp parallel if (grid_threads())
  surf_step_team(SurfaceStep::iterated, kt);
}

void surf_hsmac_gf_1p(std::int64_t kt) {
  surf_step_prepare(SurfaceStep::one_pass);
#pragma omp parallel if (grid_threads())
  surf_step_team(SurfaceStep::one_pass, kt);
}

void surf_freeze() {
  g_exchange_kept = false;
  passage_step_inflow();
#pragma omp parallel if (grid_threads())
  surf_step_team(SurfaceStep::frozen, 0);
}

}  // namespace fluvia
