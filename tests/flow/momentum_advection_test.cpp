// Advection of the momentum right-hand sides on a flat rectangular channel
// (no curvature, no stresses), against values worked out by hand: a uniform
// flow carries nothing, a linearly accelerating flow gives the flux
// divergence -d(U q)/dxi, and a quadratic flux profile is carried exactly by
// the QUICK-type face values.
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

void run_scheme(int scheme) {
  i_SCHEME = scheme;
  if (scheme == 3)
    MOMENTUM_QUICK();
  else
    MOMENTUM();
}

TEST(MomentumAdvection, UniformFlowCarriesNothing) {
  for (int scheme : {1, 2, 3}) {
    make_channel(Channel{9, 7, 4});
    const double U0 = 0.3, V0 = -0.2;
    const double q0 = U0 * 1.2, p0 = V0 * 1.2;
    set_field(U_up, [&](int, int, int) { return U0; });
    set_field(Uflx_up, [&](int, int, int) { return q0; });
    set_field(V_vp, [&](int, int, int) { return V0; });
    set_field(Vflx_vp, [&](int, int, int) { return p0; });
    run_scheme(scheme);
    // No gradient: each right-hand side is the friction term alone. (The
    // u-faces along the banks are left out: the uniform cross velocity there
    // runs into the bank, where the side flux is blocked.)
    for (int k = 1; k <= nl; ++k)
      for (int j = 2; j <= nj - 1; ++j)
        for (int i = 2; i <= ni + 1; ++i)
          ASSERT_NEAR(funew(i, j, k) + wsh_up(i, j, k) * q0, 0.0, 1e-13)
              << "scheme " << scheme << " u-face " << i << ' ' << j << ' ' << k;
    for (int k = 1; k <= nl; ++k)
      for (int j = 2; j <= nj; ++j)
        for (int i = 1; i <= ni; ++i)
          ASSERT_NEAR(fvnew(i, j, k) + wsh_vp(i, j, k) * p0, 0.0, 1e-13)
              << "scheme " << scheme << " v-face " << i << ' ' << j << ' ' << k;
    for (int k = 2; k <= nl; ++k)
      for (int j = 1; j <= nj; ++j)
        for (int i = 1; i <= ni; ++i)
          ASSERT_NEAR(fwnew(i, j, k), 0.0, 1e-13) << "scheme " << scheme << " w-face " << i << ' ' << j << ' ' << k;
    // The bed layer and the banks take friction, the interior does not.
    EXPECT_GT(wsh_up(4, 3, 1), 0.0);
    EXPECT_GT(wsh_up(4, 1, 2), 0.0);
    EXPECT_EQ(wsh_up(4, 3, 2), 0.0);
  }
}

// Contravariant velocity a + b*m along the equation's own direction (m = i,
// j or k), flux r*(a + b*m), nothing else moving. Through the two sides of
// face m the exact face values are r (U(m) +- b/2), so that
// -(F+ - F-) = -2 r b U(m); first-order upwind (U > 0) takes the upstream
// values r U(m) and r U(m-1) instead.
TEST(MomentumAdvection, LinearVelocityAlongEachDirection) {
  const double a = 0.5, b = 0.1, r = 1.2;  // r = dx*dy*dz of the channel
  struct Case {
    const char* what;
    char eq;
    int scheme;
    int i, j, k;
    bool exact_plus, exact_minus;  // else the first-order side flux
  };
  const Case cases[] = {
      {"u upwind", 'u', 1, 4, 4, 3, false, false},
      {"u limited third order", 'u', 2, 4, 4, 3, true, true},
      {"u QUICK", 'u', 3, 4, 4, 3, true, true},
      {"u limited, top layer falls back to upwind", 'u', 2, 4, 4, 6, false, false},
      {"u QUICK, top layer stays QUICK", 'u', 3, 4, 4, 6, true, true},
      {"u limited, upstream end: + side only", 'u', 2, 2, 4, 3, true, false},
      {"u limited, downstream end: - side only", 'u', 2, 8, 4, 3, false, true},
      {"u QUICK, upstream end: + side only", 'u', 3, 2, 4, 3, true, false},
      {"u limited, downstream end face ni+1 from the ghost faces", 'u', 2, 9, 4, 3, false, false},
      {"v upwind", 'v', 1, 4, 4, 3, false, false},
      {"v limited third order", 'v', 2, 4, 4, 3, true, true},
      {"v QUICK", 'v', 3, 4, 4, 3, true, true},
      {"v limited, top layer falls back to upwind", 'v', 2, 4, 4, 6, false, false},
      {"w upwind", 'w', 1, 4, 4, 4, false, false},
      {"w limited third order", 'w', 2, 4, 4, 4, true, true},
      {"w QUICK", 'w', 3, 4, 4, 4, true, true},
  };
  for (const Case& c : cases) {
    make_channel(Channel{9, 8, 6});
    i_SCHEME = c.scheme;
    double Um = 0.0;
    if (c.eq == 'u') {
      set_field(U_up, [&](int i, int, int) { return a + b * i; });
      set_field(Uflx_up, [&](int i, int, int) { return r * (a + b * i); });
      Um = a + b * c.i;
    } else if (c.eq == 'v') {
      set_field(V_vp, [&](int, int j, int) { return a + b * j; });
      set_field(Vflx_vp, [&](int, int j, int) { return r * (a + b * j); });
      Um = a + b * c.j;
    } else {
      set_field(W_wp, [&](int, int, int k) { return a + b * k; });
      set_field(Wflx_wp, [&](int, int, int k) { return r * (a + b * k); });
      Um = a + b * c.k;
    }
    run_scheme(c.scheme);
    const double Fp = c.exact_plus ? r * (Um + b / 2) * (Um + b / 2) : r * (Um + b / 2) * Um;
    const double Fm = c.exact_minus ? r * (Um - b / 2) * (Um - b / 2) : r * (Um - b / 2) * (Um - b);
    const double expected = -(Fp - Fm);
    double got = 0.0, wsh = 0.0, q = 0.0;
    if (c.eq == 'u') {
      got = funew(c.i, c.j, c.k);
      wsh = wsh_up(c.i, c.j, c.k);
      q = Uflx_up(c.i, c.j, c.k);
    } else if (c.eq == 'v') {
      got = fvnew(c.i, c.j, c.k);
      wsh = wsh_vp(c.i, c.j, c.k);
      q = Vflx_vp(c.i, c.j, c.k);
    } else {
      got = fwnew(c.i, c.j, c.k);
    }
    // The curvature term of the flat grid is zero; remove the friction.
    EXPECT_NEAR(got + wsh * q, expected, 1e-12) << c.what;
  }
}

// QUICK face values are exact for a quadratic profile: with unit advecting
// velocities in all three directions and q = i^2 + j^2 + k^2, each face gets
// A = -2 (i + j + k); first-order upwind gets -(2i-1) - (2j-1) - (2k-1).
TEST(MomentumAdvection, QuickCarriesAQuadraticProfileExactly) {
  for (int scheme : {3, 1}) {
    make_channel(Channel{10, 9, 6});
    const auto quad = [](int i, int j, int k) { return double(i * i + j * j + k * k); };
    set_field(U_up, [](int, int, int) { return 1.0; });
    set_field(V_vp, [](int, int, int) { return 1.0; });
    set_field(W_wp, [](int, int, int) { return 1.0; });
    set_field(Uflx_up, quad);
    set_field(Vflx_vp, quad);
    set_field(Wflx_wp, quad);
    run_scheme(scheme);
    const int i = 4, j = 4, k = 3;
    const double exact = -2.0 * (i + j + k);
    const double expected = scheme == 3 ? exact : exact + 3.0;
    // No wall beside these faces; the curvature of the flat grid is zero.
    EXPECT_EQ(wsh_up(i, j, k), 0.0);
    EXPECT_NEAR(funew(i, j, k), expected, 1e-11) << "scheme " << scheme;
    EXPECT_NEAR(fvnew(i, j, k), expected, 1e-11) << "scheme " << scheme;
    EXPECT_NEAR(fwnew(i, j, k), expected, 1e-11) << "scheme " << scheme;
  }
}

// Faces that are not open keep their right-hand side; their friction
// coefficient is cleared. The upstream end face of an open channel is not
// computed.
TEST(MomentumAdvection, ClosedFacesKeepTheirValues) {
  for (int scheme : {1, 3}) {
    make_channel(Channel{8, 6, 3});
    set_field(U_up, [](int, int, int) { return 0.4; });
    set_field(Uflx_up, [](int, int, int) { return 0.48; });
    LCB(4, 3, 2) = 1;
    funew(4, 3, 2) = funew(5, 3, 2) = 11.0;
    fvnew(4, 3, 2) = fvnew(4, 4, 2) = 12.0;
    fwnew(4, 3, 2) = fwnew(4, 3, 3) = 13.0;
    wsh_up(4, 3, 2) = 5.0;
    funew(1, 3, 2) = 14.0;
    funew(3, 3, 2) = 99.0;
    run_scheme(scheme);
    EXPECT_EQ(funew(4, 3, 2), 11.0);
    EXPECT_EQ(funew(5, 3, 2), 11.0);
    EXPECT_EQ(fvnew(4, 3, 2), 12.0);
    EXPECT_EQ(fvnew(4, 4, 2), 12.0);
    EXPECT_EQ(fwnew(4, 3, 2), 13.0);
    EXPECT_EQ(fwnew(4, 3, 3), 13.0);
    EXPECT_EQ(wsh_up(4, 3, 2), 0.0);
    EXPECT_EQ(funew(1, 3, 2), 14.0);
    // A face beside the block is open and computed.
    EXPECT_NE(funew(3, 3, 2), 99.0);
  }
}

}  // namespace
}  // namespace fluvia
