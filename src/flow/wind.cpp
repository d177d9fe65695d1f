// Surface wind stress: keys, arrays and the start-up fill.
#include "flow/wind.hpp"

#include <cmath>
#include <cstdint>

#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "host/dezedav.hpp"

namespace fluvia {

void wind_read() {
  std::int32_t ier_w = 0;
  CG_KOVA_READ_INTEGER_F2C(icgns, "i_wind", i_wind, ier_w, 6);
  if (ier_w != 0) print_line("i_wind    could not be read !");
  ier_w = 0;
  CG_KOVA_READ_REAL_F2C(icgns, "uwind10", uwind10, ier_w, 7);
  if (ier_w != 0) print_line("uwind10   could not be read !");
  ier_w = 0;
  CG_KOVA_READ_REAL_F2C(icgns, "w_ang_deg", w_ang_deg, ier_w, 9);
  if (ier_w != 0) print_line("w_ang_deg could not be read !");
}

void wind_alloc() {
  twind_up.allocate("twind_up", box2(1, nx, 1, nj));
  twind_vp.allocate("twind_vp", box2(1, ni, 1, ny));
}

void wind_zero() {
  twind_up.zero();
  twind_vp.zero();
}

void wind_stress() {
  const double theta = w_ang_deg / 180.0 * 3.14159265359;
  const double s = std::sin(theta);
  const double c = std::cos(theta);
  // Drag coefficient times the wind speed, signed like uwind10, so that the
  // stress below carries |U10| U10 * U10 / |U10| = U10^2 whatever the sign.
  const double cd_u = (std::fabs(uwind10) * 0.065 + 0.8) * 0.001 * uwind10;
  const double tx = c * uwind10 * cd_u;
  const double ty = s * uwind10 * cd_u;

  const auto tu = twind_up.view();
  const auto gx = DGUDX_up.view().level(nl);
  const auto gy = DGUDY_up.view().level(nl);
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= nx; ++i) tu(i, j) = gx(i, j) * tx + gy(i, j) * ty;

  const auto tv = twind_vp.view();
  const auto hx = DYIDX_vp.view().level(nl);
  const auto hy = DYIDY_vp.view().level(nl);
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= ni; ++i) tv(i, j) = hx(i, j) * tx + hy(i, j) * ty;
}

}  // namespace fluvia
