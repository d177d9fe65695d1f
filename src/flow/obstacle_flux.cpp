// Commit of the working fluxes by the flags of the cells beside each face.
#include "flow/obstacle_flux.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/threads.hpp"
#include "fields/wide_loops.hpp"

namespace fluvia {

namespace {

[[noreturn]] void bad_flag() {
  print_line("$$$$$$$ CUATION $$$$$$$$$$ ");
  stop_with_status(1);
}

// Face rule: open face the working flux, wall face the grid-swept flux,
// solid face nothing.
inline double face_flux(int s, double f, double G, double R) {
  if (s == 0) return f;
  if (s == 1) return G * R;
  if (s == 2) return 0.0;
  bad_flag();
}

// One row of faces i0..i1 by the face rule, each face's class the flag sum
// of its lower cell (la) and higher cell (lb), both indexed by the face.
// The flags are looked at first: a row of open faces (the whole reach where
// no cell is closed) is the working flux copied; a row of faces of the
// three classes takes each face's flux in a loop without choices
// (vectorised); a flag sum of no class takes the face-by-face rule, which
// stops the run at that face as before.
FLUVIA_WIDE_LOOPS
void commit_row(double* F, const double* f, const double* G, const double* R, const std::int32_t* la,
                const std::int32_t* lb, int i0, int i1) {
  const std::int32_t* __restrict const a = la;
  const std::int32_t* __restrict const b = lb;
  unsigned any = 0, bad = 0;
#pragma omp simd reduction(| : any, bad)
  for (int i = i0; i <= i1; ++i) {
    const std::int32_t s = a[i] + b[i];
    any |= unsigned(s);
    bad |= unsigned(s < 0 || s > 2);
  }
  if (any == 0) {
    std::copy(f + i0, f + i1 + 1, F + i0);
    return;
  }
  if (bad != 0) {
    for (int i = i0; i <= i1; ++i) F[i] = face_flux(a[i] + b[i], f[i], G[i], R[i]);
    return;
  }
  double* __restrict const out = F;
  const double* __restrict const fr = f;
  const double* __restrict const g = G;
  const double* __restrict const r = R;
#pragma omp simd
  for (int i = i0; i <= i1; ++i) {
    const std::int32_t s = a[i] + b[i];
    const std::uint64_t open = std::uint64_t(0) - std::uint64_t(s == 0);
    const std::uint64_t wall = std::uint64_t(0) - std::uint64_t(s == 1);
    const std::uint64_t v = (std::bit_cast<std::uint64_t>(fr[i]) & open) |
                            (std::bit_cast<std::uint64_t>(g[i] * r[i]) & wall);
    out[i] = std::bit_cast<double>(v);
  }
}

}  // namespace

void obst_face_flux_team(View<const double, 3> uf, View<const double, 3> vf, View<const double, 3> wf) {
  const auto L = LCB.view();
  const auto Fu = Uflx_up.view(), Fv = Vflx_vp.view(), Fw = Wflx_wp.view();
  const auto Gu = Ugvel_up.view(), Gv = Vgvel_vp.view(), Gw = Wgvel_wp.view();
  const auto Ru = rgd_up.view(), Rv = rgd_vp.view(), Rw = rgd_wp.view();

  // Each face takes its own flux alone: the three families of faces go to
  // the threads in one pass, row by row, and the same team fills the
  // ghosts.
  const int jv = nj + 1 - std::max(j_REP, j_SBC);
#pragma omp for collapse(2) schedule(static) nowait
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      commit_row(&Fu(0, j, k), &uf(0, j, k), &Gu(0, j, k), &Ru(0, j, k), &L(0, j, k) - 1, &L(0, j, k), 2 - i_REP,
                 ni + 1 - i_REP);

#pragma omp for collapse(2) schedule(static) nowait
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= jv; ++j)
      commit_row(&Fv(0, j, k), &vf(0, j, k), &Gv(0, j, k), &Rv(0, j, k), &L(0, j - 1, k), &L(0, j, k), 1, ni);

#pragma omp for collapse(2) schedule(static)
  for (int k = 1; k <= nl + 1; ++k)
    for (int j = 1; j <= nj; ++j) {
      if (k == nl + 1) {
        for (int i = 1; i <= ni; ++i)
          if (L(i, j, nl) == 0) Fw(i, j, k) = wf(i, j, k);
      } else {
        commit_row(&Fw(0, j, k), &wf(0, j, k), &Gw(0, j, k), &Rw(0, j, k), &L(0, j, k - 1), &L(0, j, k), 1, ni);
      }
    }

  cBCn_set_team({{Fu, "d", "upp", "+-+"},
                 {Fv, "d", "vpp", "-+-"},
                 {Fw, "d", "wpp", "+++"}});
}

void obst_face_flux(View<const double, 3> uf, View<const double, 3> vf, View<const double, 3> wf) {
#pragma omp parallel if (grid_threads())
  obst_face_flux_team(uf, vf, wf);
}

}  // namespace fluvia
