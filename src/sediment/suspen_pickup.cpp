/*
 * Turns the friction velocity at the bed into a pick-up concentration through the Shields number
 * and CAL_OMEGA, then caps it by the erodible layer. set_sed_para must run first, since s_sed and
 * w0 are divisors here.
 */
#include "sediment/suspen_pickup.hpp"

#include <cmath>

#include "boundary/ghost_fill.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "sediment/sed_para.hpp"

namespace fluvia {

void CAL_OMEGA(const double& tau, double& omega) {
  if (tau <= 1e-10) {
    omega = 0.0;
    return;
  }
  const double a = 0.143 / tau - 2.0;

  // Upper tail of the normal distribution at sqrt(2) a, i.e. erfc(a)/2.
  const double x = 1.4142135623730951 * std::fabs(a);
  const double t = 1.0 / (1.0 + 0.33267 * x);
  const double phi =
      1.0 - std::exp(-x * x / 2.0) * 0.398942280407134 * (0.4361836 * t - 0.1201676 * t * t + 0.937298 * t * t * t);
  // The fit takes x >= 0, so the sign of a picks the tail: tau = 0.143 gives a = -1 and P = phi,
  // about 0.92.
  const double P = (a >= 0.0) ? 1.0 - phi : phi;

  double v = 0.0;
  // For small tau, phi rounds to 1 and P to zero, hence the guard.
  if (P != 0.0) v = tau / 0.143 * std::exp(-a * a) / (3.544907701760372 * P) + 2.0 * tau / 0.143 - 1.0;
  if (v < 1e-10) v = 0.0;
  omega = v;
}

void SUSPEN_pickup() {
  const auto pk = pkup.view();
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni; ++i) {
      const double us = us_bed(i, j);
      if (us < 1e-9) {
        pk(i, j) = 0.0;
        continue;
      }
      const double tau = us * us / (s_sed * 9.81 * DM0);
      double omega;
      CAL_OMEGA(tau, omega);
      double q = std::fmax(0.0, 0.008 * (1.3734 * s_sed * DM0 / (us * w0) * omega - 1.0));

      // Net erosion of the step limited to what is left above the
      // non-erodible level.
      if (LUE(i, j) == 1) {
        const double c1 = Cs_c(i, j, 1);
        // With ELB = 0 the cap gives q = c1, so pick-up just balances settling.
        if (ELB(i, j) < (q - c1) * w0 * dt / (1.0 - PORO)) q = c1 + (1.0 - PORO) * ELB(i, j) / (w0 * dt);
      }
      pk(i, j) = q;
    }
  }
  cBCn2D(pk, "b", "cen", "+++");
}

}  // namespace fluvia
