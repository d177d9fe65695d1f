#include "sediment/sed_para.hpp"

#include <cmath>

#include "boundary/end_elevation.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"

namespace fluvia {

void w0_Rubey(const double& d, const double& nu, const double& s, const double& g, double& w0_out) {
  const double b = 6.0 * nu / d;
  w0_out = std::sqrt(0.6666666666666666 * s * g * d + b * b) - b;
}

double ustar_crit2_cm(double dc) {
  // Each bound belongs to the range above it.
  if (dc >= 0.303) return 80.9 * dc;
  if (dc >= 0.118) return 134.6 * std::pow(dc, 1.4090909090909092);
  if (dc >= 0.0565) return 55.0 * dc;
  if (dc >= 0.0065) return 8.41 * std::pow(dc, 0.34375);
  return 226.0 * dc;
}

void set_sed_para() {
  s_sed = RHO_S / 1000.0 - 1.0;
  Sc_sus = 1.0;
  w0_Rubey(DM0, 1e-6, s_sed, 9.81, w0);

  // Non-erodible reference: the bed as it is now, over the whole array (the
  // outermost ghost row and column included, so that every element of zb0
  // holds a bed elevation), then the downstream ghost cells of both arrays
  // re-extrapolated from the last cells.
  const auto b = zb.view();
  const auto b0 = zb0.view();
  for (int j = b.lo(1); j <= b.hi(1); ++j)
    for (int i = b.lo(0); i <= b.hi(0); ++i) b0(i, j) = b(i, j);
  EBCx_zb_dn();
  EBCx_zb0_dn();
  const auto e = ELB.view();
  for (int j = e.lo(1); j <= e.hi(1); ++j)
    for (int i = e.lo(0); i <= e.hi(0); ++i) e(i, j) = b(i, j) - b0(i, j);

  const double dc = 100.0 * DM0;
  const double usc2 = ustar_crit2_cm(dc);
  Tsc = usc2 / (9.81 * s_sed * DM0) / 10000.0 * r_Tsc;
}

}  // namespace fluvia
