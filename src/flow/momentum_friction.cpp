// Wall friction of the momentum equations: one wall's coefficient.
#include "flow/momentum_friction.hpp"

#include <algorithm>
#include <cmath>

#include "boundary/wall_law.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"

namespace fluvia {

namespace {

// Reciprocal kinematic viscosity of water (s/m^2) for the smooth-wall laws.
constexpr double kRnu = 1e6;

}  // namespace

double wall_friction(WallKind kind, double s2, double gnn, double G, double F, double rgd_face,
                     double ks_bar, double n_bar, bool art) {
  const double s = std::sqrt(s2);
  // A NaN speed takes the "too slow" branch as well: no term, no option test.
  if (!(s >= std::max(1e-4 * vel_ref, 1e-8))) return 0.0;

  const double sq_gnn = std::sqrt(gnn);
  const double d = 0.5 / sq_gnn;
  double us = 0.0;
  if (kind == WallKind::bed) {
    switch (i_UFRI) {
      case 1:
        if (nl == 1)
          ustar_smooth(us, s, 2.0 * d, kRnu, cf_log.view());
        else
          ustar_table(us, s, d, kRnu, cf_log.view());
        break;
      case 2:
        us = (nl == 1) ? ustar_log1(s, 2.0 * d, ks_bar) : ustar_log(s, d, ks_bar);
        break;
      case 3: {
        const double n = art ? AN_art : n_bar;
        if (nl == 1)
          ustar_manning(us, s, 2.0 * d, n);
        else
          ustar_rough_n(us, s, d, n);
        break;
      }
      default:
        fatal_stop("!!!!! i_UFRI ERROR !!!!!");
    }
  } else {
    switch (i_WFRI) {
      case 1:
        ustar_table(us, s, d, kRnu, cf_log.view());
        break;
      case 2:
        us = ustar_log(s, d, ks_bar);
        break;
      case 3:
        if (kind == WallKind::top)
          ustar_rough_n(us, s, d, AN_art);
        else
          ustar_rough_n(us, s, d, art ? AN_art : AN_wll);
        break;
      default:
        fatal_stop("!!!!! i_WFRI ERROR !!!!!");
    }
  }
  if (!(s > 1e-8)) return 0.0;
  return F * 0.5 * G * sq_gnn * (us * us) / s / rgd_face;
}

}  // namespace fluvia
