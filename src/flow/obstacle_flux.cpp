// Commit of the working fluxes by the flags of the cells beside each face.
#include "flow/obstacle_flux.hpp"

#include <algorithm>

#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/threads.hpp"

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
      for (int i = 2 - i_REP; i <= ni + 1 - i_REP; ++i)
        Fu(i, j, k) = face_flux(L(i - 1, j, k) + L(i, j, k), uf(i, j, k), Gu(i, j, k), Ru(i, j, k));

#pragma omp for collapse(2) schedule(static) nowait
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= jv; ++j)
      for (int i = 1; i <= ni; ++i)
        Fv(i, j, k) = face_flux(L(i, j - 1, k) + L(i, j, k), vf(i, j, k), Gv(i, j, k), Rv(i, j, k));

#pragma omp for collapse(2) schedule(static)
  for (int k = 1; k <= nl + 1; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        if (k == nl + 1) {
          if (L(i, j, nl) == 0) Fw(i, j, k) = wf(i, j, k);
        } else {
          Fw(i, j, k) = face_flux(L(i, j, k - 1) + L(i, j, k), wf(i, j, k), Gw(i, j, k), Rw(i, j, k));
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
