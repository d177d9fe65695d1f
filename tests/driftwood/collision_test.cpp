// Two logs meeting head on, moved by the driver with the sub-step it chooses
// from the contact stiffness: the contact forces are equal and opposite, so
// the total momentum stays; the damped contact stores energy in its spring
// and gives back less than it took; the logs part again.
#include <gtest/gtest.h>

#include <cmath>

#include "driftwood/drift_main.hpp"
#include "drift_fixture.hpp"
#include "motion_fixture.hpp"

namespace fluvia {
namespace {

double momentum_x() {
  double p = 0.0;
  for (int n = 1; n <= n_dri; ++n)
    for (int s = 1; s <= wood(n).nsp; ++s) p += wood(n).msp * wood(n).us(s);
  return p;
}

// Kinetic energy of the sphere centres plus the spheres' spin.
double kinetic_energy() {
  double e = 0.0;
  for (int n = 1; n <= n_dri; ++n) {
    const wood_type& w = wood(n);
    for (int s = 1; s <= w.nsp; ++s)
      e += 0.5 * w.msp * (w.us(s) * w.us(s) + w.vs(s) * w.vs(s) + w.ws(s) * w.ws(s));
    e += 0.5 * 2.0 * w.nsp * w.isp * (w.omx * w.omx + w.omy * w.omy + w.omz * w.omz);
  }
  return e;
}

TEST(Collision, HeadOnLogsKeepMomentumAndGainNoEnergyAtTheChosenSubStep) {
  struct Case {
    double dt, young;
  } cases[] = {{0.05, 1e6}, {0.01, 1e6}, {0.002, 1e6}, {0.05, 1e8}};
  for (const Case& c : cases) {
    dtest::make_channel({});
    dtest::alloc_chains(3);
    dtest::plain_motion_conditions();
    CD_drft = 0.0;  // still water, no drag: only the contact acts
    i_DRI_imp = 1;
    young = c.young;
    e_coe = 0.5;
    ratio_overlap = 0.1;
    i_DEM_rot = 0;
    i_DRI_att = 0;
    // The log model: three spheres of 0.2 m (equal volume to the log).
    i_nsp = 0;
    m_nsp = 3;
    dn_len = 0.6;
    dn_diam = std::sqrt(0.016 / 0.6);
    rho_dn = 1000.0;
    // The driver past its first supply, nothing more to supply.
    n_dri_supply = 1;
    i_DRI_CYC = 0;
    i_DRI_set = 0;
    time_dri_start = 0.0;
    i_random_walk = 0;
    i_drag_drft = 0;
    dt = c.dt;
    // Chains along x, 2 cm apart, closing at 0.7 m/s.
    const double u1 = 0.5, u2 = -0.2;
    wood_type& a = dtest::place_log(1, 3, 0.2, 1000.0, 5.0, 3.7, 10.6, 0.2);
    wood_type& b = dtest::place_log(2, 3, 0.2, 1000.0, 5.62, 3.7, 10.6, 0.2);
    for (int s = 1; s <= 3; ++s) {
      a.us(s) = u1;
      b.us(s) = u2;
    }
    a.uc = u1;
    b.uc = u2;
    const double p0 = momentum_x(), e0 = kinetic_energy();
    const int steps = int(std::lround(0.2 / c.dt));
    for (int kt = 1; kt <= steps; ++kt) {
      drift3d_main(kt, kt * c.dt);
      ASSERT_LT(dt_dem, 0.1 * c.dt + 2e-3) << c.dt;  // sub-steps of the contact
      EXPECT_NEAR(momentum_x(), p0, 1e-12 * std::abs(p0)) << c.dt << " " << kt;
      // The spring gives back at most what it stored.
      EXPECT_LE(kinetic_energy(), e0 * (1.0 + 1e-12)) << c.dt << " " << kt;
    }
    // Parted again, each log moving back from the other, slower than it came.
    EXPECT_LT(a.uc, b.uc) << c.dt;
    EXPECT_LT(b.uc - a.uc, u1 - u2) << c.dt;
    EXPECT_GT(b.xs(1) - a.xs(3), 0.2) << c.dt;
    EXPECT_LT(kinetic_energy(), e0) << c.dt;
    EXPECT_EQ(n_dri, 2);
  }
}

}  // namespace
}  // namespace fluvia
