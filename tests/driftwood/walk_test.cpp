// Random walk: with a fixed seed the fluctuations have the amplitude of the
// normal stresses (stationary variance sigma^2 of the first-order
// autoregressive process), the memory factor exp(-dt/T) of the Lagrangian
// time scale of each height, nothing where the flow is still, and closed
// cells keep their values.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/runtime.hpp"
#include "driftwood/random_walk.hpp"
#include "drift_fixture.hpp"

namespace fluvia {
namespace {

// Flat channel (orthogonal, axis-aligned: rw_u = u'), depth 1.2 m in three
// layers; normal stresses uu, vv, ww uniform at the nodes.
struct Walk {
  Walk(double su, double sv, double sw) {
    dtest::make_channel({});
    dtest::alloc_chains(1);
    uu.fill(su * su);
    vv.fill(sv * sv);
    ww.fill(sw * sw);
  }
};

TEST(Walk, AmplitudeAndMemoryFollowTheStressesAndTimeScale) {
  const double su = 0.1, sv = 0.05, sw = 0.02, h = 1.2;
  Walk wk(su, sv, sw);
  random_set_seed(12345);
  dt_dem = 0.5;
  // Cell-centre heights 0.2, 0.6, 1.0 above the bed.
  const double T[4] = {0.0, 0.52 * std::sqrt(h * 0.2) / su, 0.52 * std::sqrt(h * 0.6) / su,
                       0.4 * h / su};
  const int calls = 3000;
  std::vector<double> sum2(4, 0.0), lag(4, 0.0), v2(4, 0.0), w2(4, 0.0);
  std::vector<double> prev(std::size_t((ni + 1) * (nj + 1) * (nl + 1)), 0.0);
  double umax = 0.0;
  const int warm = 50;
  for (int c = 0; c < calls + warm; ++c) {
    drift3d_random_walk_cells();
    for (int k = 1; k <= nl; ++k)
      for (int j = 1; j <= nj; ++j)
        for (int i = 1; i <= ni; ++i) {
          const std::size_t p = std::size_t(i + (ni + 1) * (j + (nj + 1) * k));
          const double u = rw_u(i, j, k);
          EXPECT_EQ(u, rw_us(i, j, k));
          if (c >= warm) {
            sum2[k] += u * u;
            lag[k] += u * prev[p];
            v2[k] += rw_v(i, j, k) * rw_v(i, j, k);
            w2[k] += rw_w(i, j, k) * rw_w(i, j, k);
            umax = std::max(umax, std::fabs(u));
          }
          prev[p] = u;
        }
  }
  const double n = double(calls) * ni * nj;
  for (int k = 1; k <= nl; ++k) {
    const double R = std::exp(-dt_dem / T[k]);
    EXPECT_NEAR(sum2[k] / n, su * su, 0.08 * su * su) << k;
    EXPECT_NEAR(lag[k] / sum2[k], R, 0.02) << k;
    EXPECT_NEAR(v2[k] / n, sv * sv * (1 - R * R), 0.05 * sv * sv * (1 - R * R)) << k;
    EXPECT_NEAR(w2[k] / n, sw * sw * (1 - R * R), 0.05 * sw * sw * (1 - R * R)) << k;
  }
  // Box-Muller values from 53-bit uniform numbers stay below 8.6 sigma.
  EXPECT_LT(umax, 8.6 * su);
}

TEST(Walk, StillWaterDrawsNothingAndClosedCellsKeepTheirValues) {
  Walk wk(0.0, 0.0, 0.0);
  rw_u(3, 2, 1) = 0.7;
  rw_us(3, 2, 1) = 0.7;
  rw_u(4, 2, 1) = 0.4;
  LCB_dri(4, 2, 1) = 1;
  random_set_seed(99);
  const double first = random_uniform();
  random_set_seed(99);
  drift3d_random_walk();  // node stresses from the (zero) Reynolds stresses
  EXPECT_EQ(random_uniform(), first);
  EXPECT_EQ(rw_u(3, 2, 1), 0.0);
  EXPECT_EQ(rw_us(3, 2, 1), 0.0);
  EXPECT_EQ(rw_u(4, 2, 1), 0.4);

  // Stresses that are negative or vanish along the first direction keep
  // every field finite.
  Walk neg(0.0, 0.05, 0.05);
  uu.fill(-1e-4);
  dt_dem = 0.1;
  drift3d_random_walk_cells();
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        EXPECT_TRUE(std::isfinite(rw_u(i, j, k)));
        EXPECT_TRUE(std::isfinite(rw_v(i, j, k)));
        EXPECT_EQ(rw_v(i, j, k), 0.0);  // R = 1: no new part
      }
}

}  // namespace
}  // namespace fluvia
