/*
 * Prepares two cell fields for the bedload formulas: friction velocity from the bottom-layer flow,
 * and the exposed share of the erodible layer. CAL_EXPO reads the us_bed that ustar_bed fills, so
 * ustar_bed must run first in a step.
 */
#include "sediment/bed_friction.hpp"

#include <cmath>

#include "boundary/ghost_fill.hpp"
#include "boundary/wall_law.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "sediment/sed_para.hpp"

namespace fluvia {

void ustar_bed() {
  const auto U = U_up.level(1);
  const auto V = V_vp.level(1);
  const auto G11 = g11_c.level(1);
  const auto G12 = g12_c.level(1);
  const auto G22 = g22_c.level(1);
  const auto GI33 = gi33_c.level(1);
  const auto K = ks.view();
  const auto us = us_bed.view();
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni; ++i) {
      // Reads faces ni + 1 and, below, nj + 1, so these must be current.
      const double Uc = 0.5 * (U(i, j) + U(i + 1, j));
      const double Vc = 0.5 * (V(i, j) + V(i, j + 1));
      const double speed = std::sqrt((G22(i, j) * Vc + 2.0 * Uc * G12(i, j)) * Vc + G11(i, j) * Uc * Uc);
      // Keeps the division below away from zero.
      if (GI33(i, j) < 1e-8) {
        us(i, j) = 0.0;
      } else {
        // Half the cell height: GI33 = 100 gives z = 0.05.
        const double z = 0.5 / std::sqrt(GI33(i, j));
        us(i, j) = ustar_log(speed, z, K(i, j));
      }
    }
  }
  // Face formulas average us_bed over two cells and so read these ghosts.
  cBCn2D(us, "b", "cen", "+++");
}

void CAL_EXPO() {
  const double gsd = s_sed * 9.81 * DM0;
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni; ++i) {
      const double us = us_bed(i, j);
      const double tau = us * us / gsd;
      const bool fixed = LUE(i, j) != 0;
      double f = 1.0;
      // Taking this branch first also keeps the base of the power below positive.
      if (tau <= Tsc) {
        if (fixed) f = (ELB(i, j) > 10.0 * DM0) ? 1.0 : 0.0;
      } else if (fixed) {
        if (ELB(i, j) < 0.0) {
          print_line("ELB(i,j) < 0 in LUE(i,j) = 1 !!!!!", i, ELB(i, j), LCB(i, j, 1));
          stop_with_status(1);
        }
        // Depth of the layer the flow sets in motion.
        const double G = DM0 * (1.0 + 1.42 * std::pow(tau / Tsc - 1.0, 0.64));
        // The sine reaches 1 at ELB = G, so there is no jump. At tau = 2 Tsc, G is 2.42 DM0, and a
        // layer of 1.21 DM0 gives about 0.71.
        f = (ELB(i, j) >= G) ? 1.0 : std::sin(1.5707963267948966 * ELB(i, j) / G);
      }
      f_expo(i, j) = f;
    }
  }
}

}  // namespace fluvia
