// Limited third-order face flux: a table of stencils with their hand-worked
// reconstructions.
#include <gtest/gtest.h>

#include "flow/flux_muscl.hpp"

namespace fluvia {
namespace {

struct Case {
  const char* what;
  double q1, q2, q3, q4, c;
  double F;
};

TEST(FluxMuscl, StencilTable) {
  const Case cases[] = {
      // Uniform values carry c*q.
      {"uniform, c > 0", 2.5, 2.5, 2.5, 2.5, 0.8, 2.0},
      {"uniform, c < 0", 2.5, 2.5, 2.5, 2.5, -0.8, -2.0},
      // Linear q = m: both reconstructions meet at the face, q2 + 1/2.
      {"linear, c > 0", 1.0, 2.0, 3.0, 4.0, 2.0, 5.0},
      {"linear, c < 0", 1.0, 2.0, 3.0, 4.0, -2.0, -5.0},
      {"linear falling, c > 0", 4.0, 3.0, 2.0, 1.0, 1.0, 2.5},
      // Monotone, uneven: d = (1, 2, 1); qL = 1 + (2/3 + 8/3)/4 = 11/6,
      // qR = 3 - (8/3 + 2/3)/4 = 13/6.
      {"monotone, c > 0", 0.0, 1.0, 3.0, 4.0, 1.0, 11.0 / 6.0},
      {"monotone, c < 0", 0.0, 1.0, 3.0, 4.0, -1.0, -13.0 / 6.0},
      // Compression: d = (0.1, 0.9, 0.1); the slope on the q2 side is capped
      // at 4*d1 = 0.4: qL = 0.1 + (2/3*0.1 + 4/3*0.4)/4 = 0.25.
      {"compression limits the steep slope", 0.0, 0.1, 1.0, 1.1, 1.0, 0.25},
      // Extremum at q2 (d1, d2 of opposite sign): first-order upwind.
      {"extremum at q2, c > 0", 0.0, 1.0, 0.5, 0.0, 3.0, 3.0},
      // Extremum at q3 (d2, d3 of opposite sign): qR = q3.
      {"extremum at q3, c < 0", 0.0, 0.5, 1.0, 0.2, -2.0, -2.0},
      // Sign changes: a step is carried without overshoot either way.
      {"step, c > 0", 0.0, 0.0, 1.0, 1.0, 1.5, 0.0},
      {"step, c < 0", 0.0, 0.0, 1.0, 1.0, -1.5, -1.5},
      {"zig-zag, c > 0", 1.0, -1.0, 1.0, -1.0, 1.0, -1.0},
      {"zig-zag, c < 0", 1.0, -1.0, 1.0, -1.0, -1.0, -1.0},
      // No velocity, no flux.
      {"c = 0", 7.0, -3.0, 11.0, 2.0, 0.0, 0.0},
  };
  for (const Case& k : cases) {
    double F = -99.0;
    flux_muscl(k.q1, k.q2, k.q3, k.q4, k.c, F);
    EXPECT_NEAR(F, k.F, 1e-14) << k.what;
    EXPECT_EQ(flux_muscl(k.q1, k.q2, k.q3, k.q4, k.c), F) << k.what;
  }
}

TEST(FluxMuscl, MinmodTakesTheSmallerOfLikeSignsElseZero) {
  EXPECT_EQ(minmod(1.0, 3.0), 1.0);
  EXPECT_EQ(minmod(-3.0, -1.0), -1.0);
  EXPECT_EQ(minmod(2.0, -1.0), 0.0);
  EXPECT_EQ(minmod(0.0, 5.0), 0.0);
  EXPECT_EQ(minmod(5.0, 0.0), 0.0);
}

}  // namespace
}  // namespace fluvia
