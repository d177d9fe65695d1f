/*
 * Scales the stored u-face fluxes of one section in place, after a range check and a reseed.
 */
#include "inflow/disturbance.hpp"

#include "common/console.hpp"
#include "common/runtime.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"

namespace fluvia {

void inflow_disturb() {
  if (IEXCIT < -1 || IEXCIT > nx + 1) {
    print_line("IEXCIT is outside the u-face range -1 ..", nx + 1, ": IEXCIT =", IEXCIT);
    stop_with_status(1);
  }
  random_seed_clock();
  inflow_disturb_draw();
}

// IEXCIT is not checked here; a direct caller must keep it within -1 .. nx + 1.
void inflow_disturb_draw() {
  for (int k = 1; k <= nl; ++k) {
    for (int j = 1; j <= nj; ++j) {
      const double r = random_uniform();
      double& F = Uflx_up(IEXCIT, j, k);
      // With AMP_dist = 0.1, r = 0.75 gives 1.05 F; a zero flux stays zero.
      F = F + (2.0 * r - 1.0) * AMP_dist * F;
    }
  }
}

}  // namespace fluvia
