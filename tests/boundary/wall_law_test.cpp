// Wall laws against values worked out from their formulas, their floors,
// zero roughness, huge speeds, NaN inputs, and the smooth-wall table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "boundary/wall_law.hpp"

using namespace fluvia;

namespace {

const double nan_ = std::numeric_limits<double>::quiet_NaN();

class WallLaw : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { set_fric_table(cf_log); }
};

double table(double U, double h) {
  double us = -1.0;
  ustar_table(us, U, h, 1e6, cf_log);
  return us;
}
double smooth(double U, double h) {
  double us = -1.0;
  ustar_smooth(us, U, h, 1e6, cf_log);
  return us;
}
double rough_n(double U, double h, double n) {
  double us = -1.0;
  ustar_rough_n(us, U, h, n);
  return us;
}
double manning(double U, double h, double n) {
  double us = -1.0;
  ustar_manning(us, U, h, n);
  return us;
}

}  // namespace

TEST_F(WallLaw, TableValues) {
  struct Entry {
    int m;
    double cf;
  } entries[] = {{3, 0.21575}, {10, 0.085166}, {431, 0.014337}, {100000, 0.0036393}};
  for (const auto& e : entries) EXPECT_NEAR(cf_log(e.m), e.cf, 5e-5 * e.cf) << e.m;
  EXPECT_EQ(cf_log(1), 0.0);
  EXPECT_EQ(cf_log(2), 0.0);
  // Every entry solves the smooth-wall log law with r = u*/U = sqrt(cf/2):
  // 1/r = ln(m r)/0.41 + 5.5 - 1/0.41, to the one per cent the iteration
  // stops at (and decreases with the Reynolds index).
  for (int m = 3; m <= 100000; m += 997) {
    const double r = std::sqrt(0.5 * cf_log(m));
    EXPECT_NEAR(1.0 / r, std::log(m * r) / 0.41 + 5.5 - 1.0 / 0.41, 0.01 / r) << m;
    EXPECT_LT(cf_log(m + 1), cf_log(m)) << m;
  }
}

TEST_F(WallLaw, TestVectors) {
  const double big = 1e300;
  struct Case {
    const char* what;
    std::function<double()> law;
    double expected;
    double rel;  // relative tolerance; 0: exact
  } cases[] = {
      // Roughness-height laws.
      {"log", [] { return ustar_log(1.0, 0.1, 0.001); }, 0.049968, 1e-4},
      {"log1", [] { return ustar_log1(1.0, 0.1, 0.001); }, 0.050031, 1e-4},
      {"log at h = ks", [] { return ustar_log(1.0, 0.001, 0.001); }, 1.0 / 8.5, 0},
      {"log inside the roughness layer", [] { return ustar_log(1.0, 0.0005, 0.001); },
       std::log(31.0) / (8.5 * std::log(16.0)), 1e-14},
      {"log, zero height", [] { return ustar_log(1.0, 0.0, 0.001); }, 1.0 / 8.5, 0},
      {"log, negative height", [] { return ustar_log(1.0, -0.1, 0.001); }, 1.0 / 8.5, 0},
      {"log1 at h = 2 ks", [] { return ustar_log1(1.0, 0.002, 0.001); }, 1.0 / 8.5, 0},
      {"log1 below 2 ks", [] { return ustar_log1(1.0, 0.0015, 0.001); }, 1.0 / 8.5, 0},
      {"log1 below ks keeps the floor", [] { return ustar_log1(1.0, 0.0005, 0.001); }, 1.0 / 8.5, 0},
      {"log, zero roughness", [] { return ustar_log(1.0, 0.1, 0.0); }, 0.0, 0},
      {"log1, zero roughness", [] { return ustar_log1(1.0, 0.1, 0.0); }, 0.0, 0},
      {"log, NaN height", [] { return ustar_log(1.0, nan_, 0.001); }, 1.0 / 8.5, 0},
      {"log1, NaN roughness", [] { return ustar_log1(1.0, 0.1, nan_); }, 1.0 / 8.5, 0},
      {"log, still water", [] { return ustar_log(0.0, 0.1, 0.001); }, 0.0, 0},
      // Manning coefficient as a roughness height: ks = (n/0.0417)^6.
      {"rough_n", [] { return rough_n(1.0, 1.0, 0.03); },
       1.0 / (8.5 + std::log(1.0 / std::pow(0.03 / 0.0417, 6)) / 0.41), 1e-12},
      {"rough_n at h = ks", [] { return rough_n(1.0, 1.0, 0.0417); }, 1.0 / 8.5, 0},
      {"rough_n inside the roughness layer", [] { return rough_n(2.0, 0.5, 0.0417); },
       2.0 * std::log(31.0) / (8.5 * std::log(16.0)), 1e-14},
      {"rough_n, zero height", [] { return rough_n(1.0, 0.0, 0.03); }, 1.0 / 8.5, 0},
      {"rough_n, zero n", [] { return rough_n(1.0, 0.1, 0.0); }, 0.0, 0},
      {"rough_n, NaN height", [] { return rough_n(1.0, nan_, 0.03); }, 1.0 / 8.5, 0},
      {"rough_n, still water", [] { return rough_n(0.0, 0.1, 0.03); }, 0.0, 0},
      // Manning law of one layer.
      {"manning", [] { return manning(1.0, 1.0, 0.03); }, 0.0939627, 1e-6},
      {"manning, shallow", [] { return manning(0.5, 0.064, 0.02); }, 0.5 * 0.02 * 3.13209 / std::pow(0.064, 1.0 / 6), 1e-11},
      {"manning, zero n", [] { return manning(1.0, 1.0, 0.0); }, 0.0, 0},
      {"manning, zero depth", [] { return manning(1.0, 0.0, 0.03); }, 0.0, 0},
      {"manning, negative depth", [] { return manning(1.0, -0.2, 0.03); }, 0.0, 0},
      {"manning, NaN depth", [] { return manning(1.0, nan_, 0.03); }, 0.0, 0},
      {"manning, still water", [] { return manning(0.0, 1.0, 0.03); }, 0.0, 0},
      // Smooth wall, layered: index e U h / nu.
      {"table", [] { return table(0.01, 0.01); }, 0.00091650, 1e-4},
      {"table below the first entry", [] { return table(0.3, 1e-7); }, 0.32844 * 0.3, 1e-4},
      {"table, huge speed x depth", [&] { return table(2.0, big); }, 0.042657 * 2.0, 1e-4},
      {"table, infinite depth", [] { return table(2.0, std::numeric_limits<double>::infinity()); }, 0.042657 * 2.0,
       1e-4},
      {"table, NaN depth takes the first entry", [] { return table(1.0, nan_); }, 0.32844, 1e-4},
      {"table, still water", [] { return table(0.0, 0.1); }, 0.0, 0},
      // Smooth wall, one layer: Re = U h / nu.
      {"smooth, laminar", [] { return smooth(1e-4, 1.0); }, 1e-4 * std::sqrt(0.03), 1e-12},
      {"smooth, below Re 1e-5", [] { return smooth(1e-12, 1.0); }, 0.0, 0},
      {"smooth, just below 431", [] { return smooth(430.9e-6, 1.0); },
       430.9e-6 * std::sqrt(0.5 * 6.0 / 430.9), 1e-12},
      {"smooth, at 431 from the table", [] { return smooth(431e-6, 1.0); }, 431e-6 * std::sqrt(0.5 * 0.014337),
       1e-4},
      {"smooth, huge speed x depth", [&] { return smooth(2.0, big); }, 0.042657 * 2.0, 1e-4},
      {"smooth, NaN depth", [] { return smooth(1.0, nan_); }, 0.0, 0},
      {"smooth, still water", [] { return smooth(0.0, 0.1); }, 0.0, 0},
  };
  for (const auto& c : cases) {
    const double v = c.law();
    if (c.rel == 0)
      EXPECT_EQ(v, c.expected) << c.what;
    else
      EXPECT_NEAR(v, c.expected, c.rel * std::fabs(c.expected)) << c.what;
  }
}

// The table index rounds halves upward: Re = 431.5 uses entry 432.
TEST_F(WallLaw, SmoothIndexRoundsHalvesUp) {
  const double U = 1.0, h = 431.5e-6;
  EXPECT_EQ(smooth(U, h), U * std::sqrt(0.5 * cf_log(432)));
  EXPECT_EQ(smooth(U, 431.49e-6), U * std::sqrt(0.5 * cf_log(431)));
}

// Inside the roughness layer the rough laws take U/u* = 8.5 ln(1 + 30 h/ks)
// / ln 31: continuous with the log law at h = ks, near the unfloored law
// 8.5 + ln(h/ks)/kappa down to 0.1 ks, and positive however close to the
// wall the speed is taken.
TEST_F(WallLaw, InsideTheRoughnessLayer) {
  const double ln31 = std::log(31.0);
  struct Law {
    const char* what;
    std::function<double(double h)> us;  // u* for U = 1 at height h
    double ks;
    double kappa;
  };
  const double n = 0.025;
  const double ks_n = std::pow(n / 0.0417, 6);
  const Law laws[] = {
      {"roughness height", [](double h) { return ustar_log(1.0, h, 0.05); }, 0.05, 0.4},
      {"Manning n", [n](double h) { return rough_n(1.0, h, n); }, ks_n, 0.41},
  };
  for (const Law& law : laws) {
    const double ks = law.ks;
    // Continuity at ks: both sides tend to 1/8.5.
    EXPECT_NEAR(law.us(ks * (1 - 1e-9)), 1.0 / 8.5, 1e-9) << law.what;
    EXPECT_NEAR(law.us(ks * (1 + 1e-9)), 1.0 / 8.5, 1e-9) << law.what;
    // Worked values: 8.5 ln 4 / ln 31 = 3.4313 at 0.1 ks, 8.5 ln 16 / ln 31
    // = 6.8626 at 0.5 ks.
    const struct {
      double frac, D;
    } points[] = {{0.1, 8.5 * std::log(4.0) / ln31}, {0.5, 8.5 * std::log(16.0) / ln31}};
    for (const auto& p : points) {
      EXPECT_NEAR(1.0 / law.us(p.frac * ks), p.D, 1e-12) << law.what << " at " << p.frac << " ks";
      // Near the unfloored law there (3.43 against 2.74 or 2.88 at 0.1 ks,
      // 6.86 against 6.77 or 6.81 at 0.5 ks), far from the old floor 8.5.
      EXPECT_NEAR(1.0 / law.us(p.frac * ks), 8.5 + std::log(p.frac) / law.kappa, 0.7)
          << law.what << " at " << p.frac << " ks";
    }
    // Positive and finite down to the wall, rising as h falls, and close to
    // the linear limit U ln 31 / (8.5 * 30 h / ks) there.
    double above = 0.0;
    for (double f = 1.0; f > 1e-12; f *= 0.1) {
      const double us = law.us(f * ks);
      EXPECT_TRUE(std::isfinite(us) && us > 0.0) << law.what << " at " << f << " ks";
      EXPECT_GT(us, above) << law.what << " at " << f << " ks";
      above = us;
    }
    EXPECT_NEAR(law.us(1e-12 * ks), ln31 / (8.5 * 30.0 * 1e-12), 1e-9 * ln31 / (8.5 * 30.0 * 1e-12))
        << law.what;
  }
}

// The wall distance of the dissipation: h from ks up, (ks + 30 h)/31 inside
// the roughness layer, where the divisor is the log law 8.5 + (8.5/ln 31)
// ln(y/ks) at that distance y; continuous at ks and ks/31 at the wall.
TEST_F(WallLaw, DistanceOfTheDissipationNextToARoughWall) {
  const double ks = 0.05;
  const struct {
    double h, ks, y;
  } cases[] = {
      {2.0 * ks, ks, 2.0 * ks},           // above the roughness layer
      {ks, ks, ks},                       // at its top
      {0.5 * ks, ks, 16.0 / 31.0 * ks},   // inside
      {1e-12 * ks, ks, ks / 31.0},        // at the wall
      {0.1, 0.0, 0.1},                    // no roughness: the plain distance
      {0.1, std::pow(0.025 / 0.0417, 6), 0.1},
  };
  for (const auto& c : cases) EXPECT_NEAR(rough_wall_distance(c.h, c.ks), c.y, 1e-12) << c.h << " " << c.ks;
  EXPECT_NEAR(rough_wall_distance(ks * (1 - 1e-9), ks), ks, 1e-10);
  EXPECT_DOUBLE_EQ(manning_ks(0.025), std::pow(0.025 / 0.0417, 6));
  for (const double f : {0.01, 0.1, 0.5, 0.9}) {
    const double y = rough_wall_distance(f * ks, ks);
    EXPECT_NEAR(1.0 / ustar_log(1.0, f * ks, ks), 8.5 + 8.5 / std::log(31.0) * std::log(y / ks), 1e-12) << f;
  }
}

// The option values pick the laws: 1 smooth, 2 roughness height, 3 Manning,
// each in its layered and its one-layer form, the roughness law taking the
// wall's ks and the Manning law its n; the bed follows i_UFRI and every other
// wall i_WFRI, and a value outside 1..3 names no law. The height lies inside
// the roughness layer of both rough laws, so the three dissipation distances
// differ as well.
TEST_F(WallLaw, OptionValuesPickTheLaws) {
  const std::int32_t ufri = i_UFRI, wfri = i_WFRI;
  const WallRoughness w{0.02, 0.025};
  const double U = 0.7, h = 0.01;
  const struct {
    std::int32_t option;
    double layered, one_layer, distance;
  } cases[] = {
      {1, table(U, h), smooth(U, h), h},
      {2, ustar_log(U, h, w.ks), ustar_log1(U, h, w.ks), (w.ks + 30.0 * h) / 31.0},
      {3, rough_n(U, h, w.n), manning(U, h, w.n), (manning_ks(w.n) + 30.0 * h) / 31.0},
  };
  for (const auto& c : cases) {
    i_UFRI = c.option;
    i_WFRI = 4 - c.option;
    const FrictionLaw law = bed_law();
    EXPECT_TRUE(known_law(law)) << c.option;
    EXPECT_EQ(static_cast<std::int32_t>(wall_law()), 4 - c.option);
    EXPECT_EQ(ustar_layered(law, U, h, w), c.layered) << c.option;
    EXPECT_EQ(ustar_one_layer(law, U, h, w), c.one_layer) << c.option;
    EXPECT_NEAR(dissipation_distance(law, h, w), c.distance, 1e-15) << c.option;
  }
  for (const std::int32_t bad : {0, 4, -1, 7}) EXPECT_FALSE(known_law(static_cast<FrictionLaw>(bad))) << bad;
  i_UFRI = ufri;
  i_WFRI = wfri;
}
