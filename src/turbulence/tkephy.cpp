#include "turbulence/tkephy.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "common/flat_view.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "flow/flux_muscl.hpp"
#include "inflow/kep_inlet.hpp"
#include "turbulence/kep_boundary.hpp"
#include "turbulence/kep_gradflux.hpp"
#include "turbulence/work_arrays.hpp"
#include "fields/threads.hpp"

namespace fluvia {

namespace {

// First-order upwind flux through a face between qL (lower index) and qR.
inline double upwind(double qL, double qR, double u) { return 0.5 * ((qL + qR) * u + (qL - qR) * std::fabs(u)); }

[[gnu::cold, gnu::noinline]] void report_large_k(int i, int j, int k, double q_old, double r, double pk,
                                                 double eP, const double (&F)[6], double xd) {
  const ReportLock lock;
  print_line("qk>100000a", i, j, k, H_min);
  print_line("qk>100000b", q_old, r, pk, eP);
  print_line("qk>100000c", F[0], F[1], F[2], F[3], F[4], F[5]);
  print_line("qk>100000d", xd);
}

// Commit of the row (j,k): negative values become 0. At open ends the
// outflow ghosts take the last cell (zero gradient).
void commit_row(int j, int k, int i_in) {
  const FlatView qk = qk_new.view(), qe = qe_new.view();
  const FlatView RK = rgdk_c.view(), RE = rgdeps_c.view();
#pragma omp simd
  for (int i = i_in; i <= ni; ++i) {
    const double a = qk(i, j, k), b = qe(i, j, k);
    RK(i, j, k) = (a > 0.0) ? a : 0.0;
    RE(i, j, k) = (b > 0.0) ? b : 0.0;
  }
  if (i_REP == 0) {
    RK(nx, j, k) = RK(nx + 1, j, k) = RK(ni, j, k);
    RE(nx, j, k) = RE(nx + 1, j, k) = RE(ni, j, k);
  }
}

// Ghost cells of the committed values, and the two levels above the top
// layer repeating it: called by every thread of a running region after the
// barrier that ends the commit (no barrier at the end), or from serial code
// on the calling thread.
void commit_ghosts_team() {
  const auto RK = rgdk_c.view(), RE = rgdeps_c.view();
  cBCn_set_team({{RK, "n", "cen", "+++"}, {RE, "n", "cen", "+++"}});
  const int j0 = RK.lo(1), j1 = RK.hi(1), i0 = RK.lo(0), i1 = RK.hi(0);
#pragma omp for schedule(guided) nowait
  for (int j = j0; j <= j1; ++j)
    for (const int kk : {nl + 1, nl + 2})
      for (int i = i0; i <= i1; ++i) {
        RK(i, j, kk) = RK(i, j, nl);
        RE(i, j, kk) = RE(i, j, nl);
      }
}

// Whether any cell i0..i1 of row (j, k) or one of its six neighbours is
// closed: an OR over the five rows of flags involved, without a branch per
// cell.
bool closed_near_row(int i0, int i1, int j, int k) {
  const auto L = LCB.view();
  const std::int32_t* const c = &L(0, j, k);
  const std::int32_t* const n = &L(0, j + 1, k);
  const std::int32_t* const s = &L(0, j - 1, k);
  const std::int32_t* const t = &L(0, j, k + 1);
  const std::int32_t* const b = &L(0, j, k - 1);
  std::int32_t any = c[i0 - 1] | c[i1 + 1];
#pragma omp simd reduction(| : any)
  for (int i = i0; i <= i1; ++i) any |= c[i] | n[i] | s[i] | t[i] | b[i];
  return any != 0;
}

// Diffusion terms of a row of cells (k and epsilon), the rates eps/k, the
// sources of k and the first-order fluxes of k and epsilon through the
// i faces of the row (face i between cells i-1 and i): one per thread, as
// the rows are shared out among the threads, kept between calls (sized at
// the first step).
struct DiffusionRow {
  std::vector<double> k, e, rate, ksrc, fk, fe;
  void ensure(std::size_t len) {
    if (k.size() < len) {
      k.assign(len, 0.0);
      e.assign(len, 0.0);
      rate.assign(len, 0.0);
      ksrc.assign(len, 0.0);
      fk.assign(len + 1, 0.0);
      fe.assign(len + 1, 0.0);
    }
  }
};
thread_local DiffusionRow diffusion_row;

// Centre diffusive fluxes, transport step of layers 1..nl-1 (background,
// wall values or transport), the surface layer, the slip side walls, the
// commit and its ghost cells, in one team: the new values are cleared
// first, since the wall-slip copy reads the ghost row next to the side
// wall, which no loop of this step writes.
void cell_loop(int i_in) {
  const FlagView L = LCB.view();
  FlatStrides::take(U_up.view());
  const FlatView qk = qk_new.view(), qe = qe_new.view();
  const FlatView RK = rgdk_c.view(), RE = rgdeps_c.view();
  const FlatView K = k_c.view(), E = eps_c.view(), nt = Nt_c.view(), pk = Pk_c.view();
  const FlatView U = U_up.view(), V = V_vp.view(), W = W_wp.view(), Wg = Wgvel_wp.view();
  const FlatView rc = rgd_c.view(), ru = rgd_up.view(), rv = rgd_vp.view(), rw = rgd_wp.view();
  const FlatView gu11 = gi11_up.view(), gu21 = gi21_up.view(), gu31 = gi31_up.view();
  const FlatView gv12 = gi12_vp.view(), gv22 = gi22_vp.view(), gv32 = gi32_vp.view();
  const FlatView gw13 = gi13_wp.view(), gw23 = gi23_wp.view(), gw33 = gi33_wp.view();
  const FlatView kgu = dfk_gu.view(), kyi = dfk_yi.view(), ktu = dfk_tu.view();
  const FlatView egu = dfe_gu.view(), eyi = dfe_yi.view(), etu = dfe_tu.view();

  const bool third = (i_SCHEME != 1);
  const bool per_i = (i_REP == 1), per_j = (j_REP == 1);
  const double nu = 1e-6;
  const double step = dt;
  const bool debug = (i_debug2 == 1);

#pragma omp parallel if (grid_threads())
  {
  diffusion_row.ensure(std::size_t(ni) + 1);
  double* const xdk = diffusion_row.k.data();
  double* const xde = diffusion_row.e.data();
  double* const rate = diffusion_row.rate.data();
  double* const ksrc = diffusion_row.ksrc.data();
  double* const fxk = diffusion_row.fk.data();
  double* const fxe = diffusion_row.fe.data();
  // The transport loop and the surface layer write every cell of the
  // layers from the first transported column on; the rest is cleared here,
  // before the barriers of the diffusive fluxes.
  clear_outside_team({OuterClear{qk_new.view(), i_in, ni, 1, nj, 1, nl},
                      OuterClear{qe_new.view(), i_in, ni, 1, nj, 1, nl}});
  kep_gradflux_team(dfk_gu.view(), dfk_yi.view(), dfk_tu.view(), dfe_gu.view(), dfe_yi.view(), dfe_tu.view());
  // The surface cell of a column follows from the cell below it, so the
  // row below the surface layer forms its surface row at once. Rows cost
  // unequal work (wall-law rows at the bed and the banks, surface rows):
  // the shrinking blocks of the guided schedule let the threads that finish
  // early take the last rows.
#pragma omp for collapse(2) schedule(guided)
  for (int k = 1; k <= nl - 1; ++k)
    for (int j = 1; j <= nj; ++j) {
      // Diffusion of every cell of the row first, in a loop of its own
      // without choices (vectorised): the orthogonal part from the face
      // differences of the plain values, the cross-derivative part from the
      // centre fluxes of the other two directions averaged to each face.
      // Closed cells and cells beside a wall form values nobody reads.
#pragma omp simd
      for (int i = i_in; i <= ni; ++i) {
        const double kP = K(i, j, k), eP = E(i, j, k);
        const double ntP = nt(i, j, k);
        const double nte = 0.5 * (ntP + nt(i + 1, j, k)), ntw = 0.5 * (ntP + nt(i - 1, j, k));
        const double ntn = 0.5 * (ntP + nt(i, j + 1, k)), nts = 0.5 * (ntP + nt(i, j - 1, k));
        const double ntt = 0.5 * (ntP + nt(i, j, k + 1)), ntb = 0.5 * (ntP + nt(i, j, k - 1));
        const double Dk = (nu + nte) * (K(i + 1, j, k) - kP) * gu11(i + 1, j, k) * ru(i + 1, j, k) +
                          (nu + ntw) * (K(i - 1, j, k) - kP) * gu11(i, j, k) * ru(i, j, k) +
                          (nu + ntn) * (K(i, j + 1, k) - kP) * gv22(i, j + 1, k) * rv(i, j + 1, k) +
                          (nu + nts) * (K(i, j - 1, k) - kP) * gv22(i, j, k) * rv(i, j, k) +
                          (nu + ntt) * (K(i, j, k + 1) - kP) * gw33(i, j, k + 1) * rw(i, j, k + 1) +
                          (nu + ntb) * (K(i, j, k - 1) - kP) * gw33(i, j, k) * rw(i, j, k);
        const double De = (nte / 1.3 + nu) * (E(i + 1, j, k) - eP) * gu11(i + 1, j, k) * ru(i + 1, j, k) +
                          (ntw / 1.3 + nu) * (E(i - 1, j, k) - eP) * gu11(i, j, k) * ru(i, j, k) +
                          (ntn / 1.3 + nu) * (E(i, j + 1, k) - eP) * gv22(i, j + 1, k) * rv(i, j + 1, k) +
                          (nts / 1.3 + nu) * (E(i, j - 1, k) - eP) * gv22(i, j, k) * rv(i, j, k) +
                          (ntt / 1.3 + nu) * (E(i, j, k + 1) - eP) * gw33(i, j, k + 1) * rw(i, j, k + 1) +
                          (ntb / 1.3 + nu) * (E(i, j, k - 1) - eP) * gw33(i, j, k) * rw(i, j, k);

        // Cross-derivative diffusion from the centre fluxes of the other
        // two directions, averaged to each face.
        const double Xk =
            0.5 * (((kyi(i, j, k) + kyi(i + 1, j, k)) * gu21(i + 1, j, k) +
                    (ktu(i, j, k) + ktu(i + 1, j, k)) * gu31(i + 1, j, k)) * ru(i + 1, j, k) -
                   ((kyi(i, j, k) + kyi(i - 1, j, k)) * gu21(i, j, k) +
                    (ktu(i, j, k) + ktu(i - 1, j, k)) * gu31(i, j, k)) * ru(i, j, k) +
                   ((kgu(i, j, k) + kgu(i, j + 1, k)) * gv12(i, j + 1, k) +
                    (ktu(i, j, k) + ktu(i, j + 1, k)) * gv32(i, j + 1, k)) * rv(i, j + 1, k) -
                   ((kgu(i, j, k) + kgu(i, j - 1, k)) * gv12(i, j, k) +
                    (ktu(i, j, k) + ktu(i, j - 1, k)) * gv32(i, j, k)) * rv(i, j, k) +
                   ((kgu(i, j, k) + kgu(i, j, k + 1)) * gw13(i, j, k + 1) +
                    (kyi(i, j, k) + kyi(i, j, k + 1)) * gw23(i, j, k + 1)) * rw(i, j, k + 1) -
                   ((kgu(i, j, k) + kgu(i, j, k - 1)) * gw13(i, j, k) +
                    (kyi(i, j, k) + kyi(i, j, k - 1)) * gw23(i, j, k)) * rw(i, j, k));
        const double Xe =
            0.5 * (((eyi(i, j, k) + eyi(i + 1, j, k)) * gu21(i + 1, j, k) +
                    (etu(i, j, k) + etu(i + 1, j, k)) * gu31(i + 1, j, k)) * ru(i + 1, j, k) -
                   ((eyi(i, j, k) + eyi(i - 1, j, k)) * gu21(i, j, k) +
                    (etu(i, j, k) + etu(i - 1, j, k)) * gu31(i, j, k)) * ru(i, j, k) +
                   ((egu(i, j, k) + egu(i, j + 1, k)) * gv12(i, j + 1, k) +
                    (etu(i, j, k) + etu(i, j + 1, k)) * gv32(i, j + 1, k)) * rv(i, j + 1, k) -
                   ((egu(i, j, k) + egu(i, j - 1, k)) * gv12(i, j, k) +
                    (etu(i, j, k) + etu(i, j - 1, k)) * gv32(i, j, k)) * rv(i, j, k) +
                   ((egu(i, j, k) + egu(i, j, k + 1)) * gw13(i, j, k + 1) +
                    (eyi(i, j, k) + eyi(i, j, k + 1)) * gw23(i, j, k + 1)) * rw(i, j, k + 1) -
                   ((egu(i, j, k) + egu(i, j, k - 1)) * gw13(i, j, k) +
                    (eyi(i, j, k) + eyi(i, j, k - 1)) * gw23(i, j, k)) * rw(i, j, k));
        xdk[i] = Xk + Dk;
        xde[i] = Xe + De;
      }

      // The source of k of cell i from its rate r1.
      auto k_source = [&](int i, double r1) __attribute__((always_inline)) {
        return rc(i, j, k) * (pk(i, j, k) - (r1 == 0.0 ? E(i, j, k) : 0.0));
      };
      // The new values of transport cell i from the fluxes through its
      // faces (F for k, G for epsilon; e, w, n, s, t, b), its rate r1 and
      // its source of k, Sk.
      auto transport = [&](int i, double r1, double Sk, const double (&F)[6], const double (&G)[6])
                           __attribute__((always_inline)) {
        // Sources: production explicit, dissipation point-implicit. The
        // sinks -eps and -1.92 eps^2/k are linear in the transported value
        // with the rates eps/k and 1.92 eps/k of the old state, so
        //   q_new (1 + dt rate) = q_old + dt (transport + production),
        // which has the steady state of the explicit form and stays
        // positive for any dt (the explicit sink 1 - dt rate turns negative
        // once dt exceeds k/(1.92 eps)). Where k is exhausted (below 1e-8)
        // the rates are 0 and the k sink stays explicit.
        const double Se = rc(i, j, k) * (1.44 * r1 * pk(i, j, k));

        qk(i, j, k) = (RK(i, j, k) + step * (xdk[i] - (F[0] - F[1]) - (F[2] - F[3]) - (F[4] - F[5]) + Sk)) /
                      (1.0 + step * r1);
        qe(i, j, k) = (RE(i, j, k) + step * (xde[i] - (G[0] - G[1]) - (G[2] - G[3]) - (G[4] - G[5]) + Se)) /
                      (1.0 + 1.92 * step * r1);
      };
      // Face velocities; the vertical ones relative to the moving grid.
      struct FaceVelocities {
        double ue, uw, vn, vs, wt, wb;
      };
      auto velocities = [&](int i) __attribute__((always_inline)) {
        return FaceVelocities{U(i + 1, j, k), U(i, j, k), V(i, j + 1, k), V(i, j, k),
                              W(i, j, k + 1) - Wg(i, j, k + 1), W(i, j, k) - Wg(i, j, k)};
      };
      // First-order upwind fluxes through the j and k faces of cell i (entries 2-5).
      auto jk_fluxes = [&](int i, const FaceVelocities& f, double (&F)[6], double (&G)[6])
                           __attribute__((always_inline)) {
        F[2] = upwind(RK(i, j, k), RK(i, j + 1, k), f.vn);
        G[2] = upwind(RE(i, j, k), RE(i, j + 1, k), f.vn);
        F[3] = upwind(RK(i, j - 1, k), RK(i, j, k), f.vs);
        G[3] = upwind(RE(i, j - 1, k), RE(i, j, k), f.vs);
        F[4] = upwind(RK(i, j, k), RK(i, j, k + 1), f.wt);
        G[4] = upwind(RE(i, j, k), RE(i, j, k + 1), f.wt);
        F[5] = upwind(RK(i, j, k - 1), RK(i, j, k), f.wb);
        G[5] = upwind(RE(i, j, k - 1), RE(i, j, k), f.wb);
      };
      // First-order upwind fluxes through the six faces of cell i.
      auto upwind_fluxes = [&](int i, double (&F)[6], double (&G)[6]) __attribute__((always_inline)) {
        const FaceVelocities f = velocities(i);
        F[0] = upwind(RK(i, j, k), RK(i + 1, j, k), f.ue);
        G[0] = upwind(RE(i, j, k), RE(i + 1, j, k), f.ue);
        F[1] = upwind(RK(i - 1, j, k), RK(i, j, k), f.uw);
        G[1] = upwind(RE(i - 1, j, k), RE(i, j, k), f.uw);
        jk_fluxes(i, f, F, G);
      };
      auto closed_or_wall = [&](int i) __attribute__((always_inline)) {
        if (L(i, j, k) != 0) {
          kep_background(i, j, k);
          return true;
        }
        if (L(i + 1, j, k) != 0 || L(i - 1, j, k) != 0 || L(i, j + 1, k) != 0 || L(i, j - 1, k) != 0 ||
            L(i, j, k + 1) != 0 || L(i, j, k - 1) != 0) {
          kep_wall(i, j, k);
          return true;
        }
        return false;
      };

      if (!third) {
        // First order: every cell of the row as a transport cell, in a loop
        // without choices (vectorised; the rates and the sources of k, which
        // hold a choice, before it), then the closed cells and the cells
        // beside a closed one take their own values, in i order.
        // The quotient is formed for every cell and then chosen, so the
        // loop has no branch (a cell with k exhausted discards it).
#pragma omp simd
        for (int i = i_in; i <= ni; ++i) {
          const double kP = K(i, j, k), eP = E(i, j, k);
          const double q = eP / kP;
          const double r1 = (kP < 1e-8) ? 0.0 : q;
          rate[i] = r1;
          ksrc[i] = rc(i, j, k) * (pk(i, j, k) - (r1 == 0.0 ? eP : 0.0));
        }
        // The flux through an i face serves the cells on both sides: formed
        // once per face.
#pragma omp simd
        for (int i = i_in; i <= ni + 1; ++i) {
          fxk[i] = upwind(RK(i - 1, j, k), RK(i, j, k), U(i, j, k));
          fxe[i] = upwind(RE(i - 1, j, k), RE(i, j, k), U(i, j, k));
        }
#pragma omp simd
        for (int i = i_in; i <= ni; ++i) {
          const FaceVelocities f = velocities(i);
          double F[6], G[6];
          F[0] = fxk[i + 1];
          G[0] = fxe[i + 1];
          F[1] = fxk[i];
          G[1] = fxe[i];
          jk_fluxes(i, f, F, G);
          transport(i, rate[i], ksrc[i], F, G);
        }
        // A row whose cells and neighbours are all open keeps the transport
        // values (most rows away from the bed and the banks).
        if (debug || closed_near_row(i_in, ni, j, k))
          for (int i = i_in; i <= ni; ++i)
            if (!closed_or_wall(i) && debug && qk(i, j, k) > 10.0) {
            double F[6], G[6];
            upwind_fluxes(i, F, G);
            report_large_k(i, j, k, RK(i, j, k), rc(i, j, k), pk(i, j, k), E(i, j, k), F, xdk[i]);
          }
      } else {
        for (int i = i_in; i <= ni; ++i) {
          if (closed_or_wall(i)) continue;

          const auto [ue, uw, vn, vs, wt, wb] = velocities(i);
          const double kP = K(i, j, k), eP = E(i, j, k);
          double r1 = 0.0;
          if (!(kP < 1e-8)) r1 = eP / kP;

          // Stencil choice per face: limited third order where the far cell
          // is fluid and the stencil stays inside a non-periodic direction.
          const bool me = third && L(i + 2, j, k) == 0 && (per_i || (i >= 2 && i <= ni - 2));
          const bool mw = third && L(i - 2, j, k) == 0 && (per_i || (i >= 3 && i <= ni - 1));
          const bool mn = third && L(i, j + 2, k) == 0 && (per_j || (j >= 2 && j <= nj - 2));
          const bool ms = third && L(i, j - 2, k) == 0 && (per_j || (j >= 3 && j <= nj - 1));
          const bool mt = third && L(i, j, k + 2) == 0 && (k >= 2 && k <= nl - 2);
          const bool mb = third && L(i, j, k - 2) == 0 && (k >= 3 && k <= nl - 1);

          double F[6], G[6];  // e, w, n, s, t, b
          F[0] = me ? flux_muscl(RK(i - 1, j, k), RK(i, j, k), RK(i + 1, j, k), RK(i + 2, j, k), ue)
                    : upwind(RK(i, j, k), RK(i + 1, j, k), ue);
          G[0] = me ? flux_muscl(RE(i - 1, j, k), RE(i, j, k), RE(i + 1, j, k), RE(i + 2, j, k), ue)
                    : upwind(RE(i, j, k), RE(i + 1, j, k), ue);
          F[1] = mw ? flux_muscl(RK(i - 2, j, k), RK(i - 1, j, k), RK(i, j, k), RK(i + 1, j, k), uw)
                    : upwind(RK(i - 1, j, k), RK(i, j, k), uw);
          G[1] = mw ? flux_muscl(RE(i - 2, j, k), RE(i - 1, j, k), RE(i, j, k), RE(i + 1, j, k), uw)
                    : upwind(RE(i - 1, j, k), RE(i, j, k), uw);
          F[2] = mn ? flux_muscl(RK(i, j - 1, k), RK(i, j, k), RK(i, j + 1, k), RK(i, j + 2, k), vn)
                    : upwind(RK(i, j, k), RK(i, j + 1, k), vn);
          G[2] = mn ? flux_muscl(RE(i, j - 1, k), RE(i, j, k), RE(i, j + 1, k), RE(i, j + 2, k), vn)
                    : upwind(RE(i, j, k), RE(i, j + 1, k), vn);
          F[3] = ms ? flux_muscl(RK(i, j - 2, k), RK(i, j - 1, k), RK(i, j, k), RK(i, j + 1, k), vs)
                    : upwind(RK(i, j - 1, k), RK(i, j, k), vs);
          G[3] = ms ? flux_muscl(RE(i, j - 2, k), RE(i, j - 1, k), RE(i, j, k), RE(i, j + 1, k), vs)
                    : upwind(RE(i, j - 1, k), RE(i, j, k), vs);
          F[4] = mt ? flux_muscl(RK(i, j, k - 1), RK(i, j, k), RK(i, j, k + 1), RK(i, j, k + 2), wt)
                    : upwind(RK(i, j, k), RK(i, j, k + 1), wt);
          G[4] = mt ? flux_muscl(RE(i, j, k - 1), RE(i, j, k), RE(i, j, k + 1), RE(i, j, k + 2), wt)
                    : upwind(RE(i, j, k), RE(i, j, k + 1), wt);
          F[5] = mb ? flux_muscl(RK(i, j, k - 2), RK(i, j, k - 1), RK(i, j, k), RK(i, j, k + 1), wb)
                    : upwind(RK(i, j, k - 1), RK(i, j, k), wb);
          G[5] = mb ? flux_muscl(RE(i, j, k - 2), RE(i, j, k - 1), RE(i, j, k), RE(i, j, k + 1), wb)
                    : upwind(RE(i, j, k - 1), RE(i, j, k), wb);

          transport(i, r1, k_source(i, r1), F, G);
          if (debug && qk(i, j, k) > 10.0)
            report_large_k(i, j, k, RK(i, j, k), rc(i, j, k), pk(i, j, k), eP, F, xdk[i]);
        }
      }
      // The surface layer from the layer below.
      if (k == nl - 1)
        for (int i = 1; i <= ni; ++i) kep_surface(i, j);
    }
  // Slip side walls, level by level (within a level in row order, as the
  // copy may read a cell it has just written).
  if (i_WALLSLIP == 0) {
#pragma omp for schedule(guided)
    for (int k = 2; k <= nl; ++k) kep_wallslip_level(k);
  }
#pragma omp for collapse(2) schedule(guided)
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j) commit_row(j, k, i_in);
  commit_ghosts_team();
  }
}

}  // namespace

void TKEPHY() {
  int i_in;
  if (i_CLOSED == 1 || i_REP == 1) {
    i_in = 1;
  } else if (i_REP == 0) {
    i_in = 2;
  } else {
    // The project file is closed before the stop so that what was written
    // stays readable.
    fatal_stop("i_in error in surf_hsmac_gf !!!!!");
  }

  ensure_standard(qk_new, "qk_new");
  ensure_standard(qe_new, "qe_new");
  ensure_standard(dfk_gu, "dfk_gu");
  ensure_standard(dfk_yi, "dfk_yi");
  ensure_standard(dfk_tu, "dfk_tu");
  ensure_standard(dfe_gu, "dfe_gu");
  ensure_standard(dfe_yi, "dfe_yi");
  ensure_standard(dfe_tu, "dfe_tu");

  if (nl == 1) {
    // The new values start from 0: the slots hold what their last user left.
    qk_new.zero();
    qe_new.zero();
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) kep_1layer(i, j);
    for (int j = 1; j <= nj; ++j) commit_row(j, 1, i_in);
    // Single layer at an open end: the inflow ghosts take the first cell.
    if (i_REP == 0) {
      for (int j = 1; j <= nj; ++j) {
        rgdk_c(-1, j, 1) = rgdk_c(0, j, 1) = rgdk_c(1, j, 1);
        rgdeps_c(-1, j, 1) = rgdeps_c(0, j, 1) = rgdeps_c(1, j, 1);
      }
    }
    commit_ghosts_team();
  } else {
    if (i_REP == 0 && i_CLOSED == 0) kep_inlet();
    cell_loop(i_in);
  }
}

}  // namespace fluvia
