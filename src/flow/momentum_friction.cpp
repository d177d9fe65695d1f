// Wall friction of the momentum equations: one wall's coefficient.
#include "flow/momentum_friction.hpp"

#include <algorithm>
#include <cmath>

#include "boundary/wall_law.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"

namespace fluvia {

double wall_friction(WallKind kind, double s2, double gnn, double G, double F, double rgd_face,
                     double ks_bar, double n_bar, bool art) {
  const double s = std::sqrt(s2);
  // A NaN speed takes the "too slow" branch as well: no term, no option test.
  if (!(s >= std::max(1e-4 * vel_ref, 1e-8))) return 0.0;

  const double sq_gnn = std::sqrt(gnn);
  const double d = 0.5 / sq_gnn;
  double us;
  if (kind == WallKind::bed) {
    const FrictionLaw law = bed_law();
    if (!known_law(law)) fatal_stop("!!!!! i_UFRI ERROR !!!!!");
    const WallRoughness w{ks_bar, art ? AN_art : n_bar};
    us = (nl == 1) ? ustar_one_layer(law, s, 2.0 * d, w) : ustar_layered(law, s, d, w);
  } else {
    const FrictionLaw law = wall_law();
    if (!known_law(law)) fatal_stop("!!!!! i_WFRI ERROR !!!!!");
    // A top wall takes the structures' coefficient AN_art; a side wall the
    // banks' AN_wll unless a structure cell touches it.
    const double n = (kind == WallKind::top || art) ? AN_art : AN_wll;
    us = ustar_layered(law, s, d, {ks_bar, n});
  }
  if (!(s > 1e-8)) return 0.0;
  return F * 0.5 * G * sq_gnn * (us * us) / s / rgd_face;
}

}  // namespace fluvia
