// Curvature term on a curved grid: flow round an annular sector (first
// direction along the arc, second along the radius) feels the centrifugal
// acceleration omega^2 r outwards in the radial equation.
#include <gtest/gtest.h>

#include <cmath>

#include "flow/momentum.hpp"
#include "flow/momentum_quick.hpp"
#include "momentum_fixture.hpp"

namespace fluvia {
namespace {

using mtest::Channel;
using mtest::make_channel;
using mtest::set_field;

TEST(MomentumCurvature, RotatingFlowFeelsTheCentrifugalAcceleration) {
  const double r0 = 10.0, dr = 0.5, dth = 0.02, dz = 0.4;
  const double U = 0.5;  // cells per second along the arc: omega = U*dth
  for (int scheme : {1, 3}) {
    make_channel(Channel{12, 8, 3});
    for (int k = 0; k <= nl + 2; ++k)
      for (int j = -2; j <= ny + 1; ++j)
        for (int i = -1; i <= nx + 1; ++i) {
          const double r = r0 + (j - 1) * dr, th = (i - 1) * dth;
          XP(i, j, k) = r * std::cos(th);
          YP(i, j, k) = r * std::sin(th);
          ZP(i, j, k) = (k - 1) * dz;
        }
    METRIC();
    set_field(U_up, [&](int, int, int) { return U; });
    set_field(Uflx_up, [&](int i, int j, int k) { return rgd_up(i, j, k) * U; });
    i_SCHEME = scheme;
    if (scheme == 3)
      MOMENTUM_QUICK();
    else
      MOMENTUM();
    const double w = U * dth;
    // Interior v-faces (the Christoffel symbols of the faces next to the
    // bank rows are formed one-sided by the metric step).
    for (int j = 3; j <= nj - 1; ++j) {
      // Radius of the v-face (i, j, k): node line j.
      const double r = r0 + (j - 1) * dr;
      const double expected = w * w * r / dr;  // contravariant radial, 1/s^2
      EXPECT_NEAR(fvnew(5, j, 2) / rgd_vp(5, j, 2), expected, 2e-3 * expected) << "j " << j;
      // Steady rotation: no acceleration along the arc.
      EXPECT_NEAR(funew(5, j, 2) / rgd_up(5, j, 2), 0.0, 1e-3 * expected) << "j " << j;
    }
  }
}

}  // namespace
}  // namespace fluvia
