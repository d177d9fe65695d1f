// Submerged fractions of a sphere against the circular-segment and
// spherical-cap formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "driftwood/submergence.hpp"
#include "drift_fixture.hpp"

namespace fluvia {
namespace {

using std::numbers::pi;

// Disc of radius r below a horizontal line at height u above its centre:
// the whole disc less the segment above the line, over pi r^2.
double segment_fraction(double u, double r) {
  if (u >= r) return 1.0;
  if (u <= -r) return 0.0;
  const double above = r * r * std::acos(u / r) - u * std::sqrt(r * r - u * u);
  return (pi * r * r - above) / (pi * r * r);
}

// Spherical cap of height h = r + u: pi h^2 (3r - h) / 3 over 4/3 pi r^3.
double cap_fraction(double u, double r) {
  if (u >= r) return 1.0;
  if (u <= -r) return 0.0;
  const double h = r + u;
  return (pi * h * h * (3.0 * r - h) / 3.0) / (4.0 / 3.0 * pi * r * r * r);
}

TEST(Submergence, OneSphereAgainstSegmentAndCap) {
  struct Case {
    double r, u;
  };
  const Case cases[] = {{1.0, 0.5},   {1.0, -0.5}, {1.0, 0.0},   {1.0, 1.0},   {1.0, -1.0},
                        {0.23, 0.1},  {0.23, -0.2}, {0.23, 0.229}, {0.23, 5.0}, {0.23, -5.0},
                        {2.0, 1.999}, {2.0, -1.999}};
  for (const Case& c : cases) {
    double a = -1.0, v = -1.0;
    drift3d_lambda(c.u, c.r, a, v);
    EXPECT_NEAR(a, segment_fraction(c.u, c.r), 1e-12) << c.r << " " << c.u;
    EXPECT_NEAR(v, cap_fraction(c.u, c.r), 1e-12) << c.r << " " << c.u;
  }
  double a, v;
  drift3d_lambda(0.5, 1.0, a, v);
  EXPECT_NEAR(a, 0.804498890522115, 1e-13);
  EXPECT_NEAR(v, 0.84375, 1e-15);
  // A NaN surface height counts as submerged for both fractions.
  drift3d_lambda(std::nan(""), 1.0, a, v);
  EXPECT_EQ(a, 1.0);
  EXPECT_EQ(v, 1.0);
}

TEST(Submergence, EverySphereOfTheLiveLogsAgainstItsCellSurface) {
  // A tilted chain of four spheres (d = 0.4) in a channel with a different
  // surface in each column; a second log keeps stale values beyond n_dri.
  dtest::make_channel({});
  dtest::alloc_chains(4);
  for (int i = -1; i <= nx + 1; ++i)
    for (int j = -2; j <= ny + 1; ++j) zpc(i, j) = 11.0 + 0.01 * i;
  n_dri = 1;
  wood_type& w = wood(1);
  w.nsp = 4;
  w.dsp = 0.4;
  const double zs[4] = {10.7, 10.9, 11.1, 11.3};
  for (int s = 1; s <= 4; ++s) {
    w.ipt(s) = s + 1;
    w.jpt(s) = 2;
    w.zs(s) = zs[s - 1];
  }
  wood(2).nsp = 4;
  wood(2).a_lambda(1) = -7.0;
  drift3d_submerge();
  for (int s = 1; s <= 4; ++s) {
    const double u = 11.0 + 0.01 * (s + 1) - zs[s - 1];
    EXPECT_NEAR(w.a_lambda(s), segment_fraction(u, 0.2), 1e-12) << s;
    EXPECT_NEAR(w.v_lambda(s), cap_fraction(u, 0.2), 1e-12) << s;
  }
  EXPECT_EQ(w.a_lambda(1), 1.0);  // 0.32 m under water
  EXPECT_EQ(w.v_lambda(4), 0.0);  // 0.25 m above it
  EXPECT_EQ(wood(2).a_lambda(1), -7.0);
}

}  // namespace
}  // namespace fluvia
