// HSMAC pressure-velocity correction: the entry points, the surface flux
// from continuity, the storing of the fluxes and the coupled surface-pressure
// iteration. The preparation of a step is in press_setup.cpp, the passes in
// press_passes.cpp (see press_work.hpp).
#include "flow/press.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <omp.h>

#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "common/flat_view.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/threads.hpp"
#include "flow/drift_exchange.hpp"
#include "flow/obstacle_flux.hpp"
#include "flow/press_work.hpp"
#include "flow/surf_update.hpp"
#include "flow/surface_tension.hpp"
#include "grid/grid_move.hpp"
#include "grid/surface_nodes.hpp"

namespace fluvia {

namespace {

using hsmac::copy_all;
using hsmac::PressWork;

int g_last_passes = 0;
int g_last_outer = 0;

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
  const FlatView uf = w.uf.view(), vf = w.vf.view(), wf = w.wf.view();
  const FlatView Fu = Uflx_up.view(), Fv = Vflx_vp.view(), Fw = Wflx_wp.view();
  const FlatView ru = rgd_up.view(), rv = rgd_vp.view(), rw = rgd_wp.view();
  const FlatView au = dUdt_up.view(), av = dVdt_vp.view(), aw = dWdt_wp.view();
  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) {
        au(i, j, k) = (uf(i, j, k) - Fu(i, j, k)) / (ru(i, j, k) + 1e-12) / dt;
        av(i, j, k) = (vf(i, j, k) - Fv(i, j, k)) / (rv(i, j, k) + 1e-12) / dt;
        aw(i, j, k) = (wf(i, j, k) - Fw(i, j, k)) / (rw(i, j, k) + 1e-12) / dt;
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

// Levels above the surface of the stored fluxes, after their ghost fill, by
// the team of the caller (no barrier at the end; from serial code the
// calling thread alone).
void store_levels_above_team() {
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
  store_levels_above_team();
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

// Slope force of the current surface zpc on the provisional u- and v-fluxes,
// weighted by the mean depth ratio of the face's cells (coupled form).
void slope_force(PressWork& w) {
  const auto L = LCB.view();
  const auto z = zpc.view();
  const auto rd = w.r_dep.view();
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

// The end of the dynamic-pressure step, by the team of press_dyn after its
// passes: the right-hand sides kept for the next step, the progress line,
// the surface flux, the stored fluxes and the surface step that follows.
void press_dyn_tail_team(PressWork& w, std::int64_t kt, SurfaceStep then, hsmac::PassOutcome passes) {
  hsmac::prepare_dyn_end_team(w);
  // The outcome is the same on every thread. With cells whose divergence is
  // not a number the team waits for the report (which may stop the run);
  // else the line goes out beside the surface flux.
  if (passes.nan_cells > 0) {
#pragma omp single
    {
      g_last_passes = passes.passes;
      g_last_outer = 0;
      if (kt % k_disp == 0) print_line("NN_count =", passes.passes);
      report_nan_divergence(passes.nan_cells);
    }
  } else {
#pragma omp single nowait
    {
      g_last_passes = passes.passes;
      g_last_outer = 0;
      if (kt % k_disp == 0) print_line("NN_count =", passes.passes);
    }
  }
  surface_flux_team(w);
  obst_face_flux_team(w.uf.view(), w.vf.view(), w.wf.view());
  // The surface step reads the stored fluxes up to the surface face
  // (complete at the barrier that ends their ghost fill), not the levels
  // above it.
  store_levels_above_team();
  surf_step_team(then, kt);
}

}  // namespace

int press_last_passes() { return g_last_passes; }
void press_faces_one_by_one(bool on) { hsmac::faces_one_by_one = on; }
void press_ghosts_by_fill(bool on) { hsmac::ghosts_by_fill = on; }
int press_last_outer_passes() { return g_last_outer; }

void SLOPE_SRC(View<double, 3> Fslp_up, View<double, 3> Fslp_vp) {
#pragma omp parallel if (grid_threads())
  hsmac::slope_src_team(Fslp_up, Fslp_vp);
}

namespace {
// The work space and rows of the pressure step readied by press_dyn_prepare
// for its team.
PressWork* g_dyn_work = nullptr;
hsmac::PressRows g_dyn_rows{};
}  // namespace

void press_dyn_prepare(SurfaceStep then) {
  g_dyn_work = &hsmac::work(false);
  PressWork& w = *g_dyn_work;
  SURFACE_TENSION_alloc();
  surf_step_prepare(then);
  hsmac::passes_ready(w, false);
  g_dyn_rows = hsmac::press_rows();
}

void press_dyn_team(std::int64_t kt, SurfaceStep then) {
  PressWork& w = *g_dyn_work;
  hsmac::prepare_team(w, kt, true, g_dyn_rows);
  const hsmac::PassOutcome passes = hsmac::hsmac_passes_team<false>(w, g_dyn_rows);
  press_dyn_tail_team(w, kt, then, passes);
}

void press_dyn(std::int64_t kt, SurfaceStep then) {
  press_dyn_prepare(then);
  // One team prepares the step (the surface tension included), runs the
  // passes, forms the surface flux, stores the fluxes and moves the surface.
#pragma omp parallel if (grid_threads())
  press_dyn_team(kt, then);
}

void press(std::int64_t kt) {
  PressWork& w = hsmac::work(true);
  const hsmac::PressRows rows = hsmac::press_rows();
  start_step(w, kt);
  copy_all(w.zpc_old, zpc);
  copy_all(w.zpc_new, zpc);
  copy_all(w.DP_old, DP_c);
  hsmac::prepare(w, kt, rows);
  const bool frozen = (iREAD == 0 && time < T_Start_Surf);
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
    const hsmac::PassOutcome passes = hsmac::hsmac_passes(w, rows);
    nn = passes.passes;
    nan_cells = passes.nan_cells;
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
