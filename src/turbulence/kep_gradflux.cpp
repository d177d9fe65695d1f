#include "turbulence/kep_gradflux.hpp"

#include "boundary/ghost_fill.hpp"
#include "common/flat_view.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/threads.hpp"
#include "turbulence/work_arrays.hpp"

namespace fluvia {

void kep_gradflux_team(View<double, 3> dfk_gu, View<double, 3> dfk_yi, View<double, 3> dfk_tu,
                       View<double, 3> dfe_gu, View<double, 3> dfe_yi, View<double, 3> dfe_tu) {
  const FlagView L = LCB.view();
  const FlatView K = k_c.view(), E = eps_c.view(), nt = Nt_c.view();
  // Closed cells take 0, and the ghosts and the levels outside the layers
  // keep 0 until the fills below: the loop writes every cell of the layers,
  // the rest is cleared at the same time.
  clear_outside_team({OuterClear{dfk_gu, 1, ni, 1, nj, 1, nl}, OuterClear{dfk_yi, 1, ni, 1, nj, 1, nl},
                      OuterClear{dfk_tu, 1, ni, 1, nj, 1, nl}, OuterClear{dfe_gu, 1, ni, 1, nj, 1, nl},
                      OuterClear{dfe_yi, 1, ni, 1, nj, 1, nl}, OuterClear{dfe_tu, 1, ni, 1, nj, 1, nl}});
#pragma omp for collapse(2) schedule(guided) nowait
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        if (L(i, j, k) != 0) {
          dfk_gu(i, j, k) = dfk_yi(i, j, k) = dfk_tu(i, j, k) = 0.0;
          dfe_gu(i, j, k) = dfe_yi(i, j, k) = dfe_tu(i, j, k) = 0.0;
          continue;
        }
        const double Dk = nt(i, j, k) + 1e-6;
        const double De = nt(i, j, k) / 1.3 + 1e-6;
        // Upper and lower neighbour in each direction; a closed one is
        // replaced by the cell itself.
        const int ip = (L(i + 1, j, k) == 1) ? i : i + 1;
        const int im = (L(i - 1, j, k) == 1) ? i : i - 1;
        const int jp = (L(i, j + 1, k) == 1) ? j : j + 1;
        const int jm = (L(i, j - 1, k) == 1) ? j : j - 1;
        const int kp = (L(i, j, k + 1) == 1) ? k : k + 1;
        const int km = (L(i, j, k - 1) == 1) ? k : k - 1;
        dfk_gu(i, j, k) = 0.5 * (K(ip, j, k) - K(im, j, k)) * Dk;
        dfk_yi(i, j, k) = 0.5 * (K(i, jp, k) - K(i, jm, k)) * Dk;
        dfk_tu(i, j, k) = 0.5 * (K(i, j, kp) - K(i, j, km)) * Dk;
        dfe_gu(i, j, k) = 0.5 * (E(ip, j, k) - E(im, j, k)) * De;
        dfe_yi(i, j, k) = 0.5 * (E(i, jp, k) - E(i, jm, k)) * De;
        dfe_tu(i, j, k) = 0.5 * (E(i, j, kp) - E(i, j, km)) * De;
      }
#pragma omp barrier
  cBCn_set_team({{dfk_gu, "b", "cen", "+-+"},
                 {dfe_gu, "b", "cen", "+-+"},
                 {dfk_yi, "b", "cen", "-+-"},
                 {dfe_yi, "b", "cen", "-+-"},
                 {dfk_tu, "b", "cen", "+++"},
                 {dfe_tu, "b", "cen", "+++"}});

  // Side walls: no lateral diffusive flux is carried by the ghost rows.
  if (j_REP == 0) {
#pragma omp for schedule(guided)
    for (int k = dfk_yi.lo(2); k <= dfk_yi.hi(2); ++k)
      for (const int j : {0, nj + 1})
        for (int i = dfk_yi.lo(0); i <= dfk_yi.hi(0); ++i) {
          dfk_yi(i, j, k) = 0.0;
          dfe_yi(i, j, k) = 0.0;
        }
  }
}

void kep_gradflux(View<double, 3> dfk_gu, View<double, 3> dfk_yi, View<double, 3> dfk_tu,
                  View<double, 3> dfe_gu, View<double, 3> dfe_yi, View<double, 3> dfe_tu) {
  FlatStrides::take(U_up.view());
#pragma omp parallel if (grid_threads())
  kep_gradflux_team(dfk_gu, dfk_yi, dfk_tu, dfe_gu, dfe_yi, dfe_tu);
}

}  // namespace fluvia
