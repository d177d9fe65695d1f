// Stress divergence on a flat channel at rest: stresses growing linearly
// across the control volume of a face give sqrt(g) times their gradient
// (per index step), the viscous part through nu = 1e-6.
#include <gtest/gtest.h>

#include "flow/momentum.hpp"
#include "flow/momentum_quick.hpp"
#include "momentum_fixture.hpp"

namespace fluvia {
namespace {

using mtest::Channel;
using mtest::make_channel;
using mtest::set_field;

TEST(MomentumStress, LinearStressesGiveTheirGradients) {
  for (int scheme : {1, 3}) {
    make_channel(Channel{9, 8, 5});
    const double vol = 2.0 * 1.5 * 0.4;  // sqrt(g) of the flat grid
    // u-equation: d/dxi of RSGG + nu S11, d/deta of RSGY + nu S12, d/dzeta of RSGT + nu S13.
    // v-equation: RSYG, S21 along xi; RSYY, S22 along eta; RSYT, S23 along zeta.
    // w-equation: RSTT along zeta, RSTG along xi, RSTY along eta.
    // The stresses and the strain rate are symmetric (RSYG is RSGY, S21 is
    // S12 ...): each off-diagonal member grows along both directions its
    // two equations differentiate it in.
    set_field(RSGG, [](int i, int, int) { return 0.3 * i; });
    set_field(S11_c, [](int i, int, int) { return 2e4 * i; });
    set_field(RSGY, [](int i, int j, int) { return -0.2 * j + 0.1 * i; });
    set_field(S12_uv, [](int i, int j, int) { return 1e4 * j + 5e3 * i; });
    set_field(RSGT, [](int i, int, int k) { return 0.05 * k + 0.07 * i; });
    set_field(S13_wu, [](int, int, int k) { return 3e4 * k; });
    set_field(RSYY, [](int, int j, int) { return 0.4 * j; });
    set_field(RSYT, [](int, int j, int k) { return -0.15 * k - 0.03 * j; });
    set_field(RSTT, [](int, int, int k) { return 0.25 * k; });
    set_field(S33_c, [](int, int, int k) { return 4e4 * k; });
    i_SCHEME = scheme;
    if (scheme == 3)
      MOMENTUM_QUICK();
    else
      MOMENTUM();
    const double du = (0.3 + 1e-6 * 2e4) + (-0.2 + 1e-6 * 1e4) + (0.05 + 1e-6 * 3e4);
    const double dv = (0.1 + 1e-6 * 5e3) + 0.4 - 0.15;
    const double dw = (0.25 + 1e-6 * 4e4) + 0.07 - 0.03;
    // Interior faces of the middle layers; the curvature of the flat grid is zero.
    EXPECT_NEAR(funew(4, 4, 3), vol * du, 1e-12);
    EXPECT_NEAR(fvnew(4, 4, 3), vol * dv, 1e-12);
    EXPECT_NEAR(fwnew(4, 4, 3), vol * dw, 1e-12);
  }
}

}  // namespace
}  // namespace fluvia
