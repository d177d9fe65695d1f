// Obstacle and bed contact: a sphere whose advanced centre entered a closed
// cell is put back by the damped mirror image across the face it crossed,
// its velocity reflected with the restitution coefficient; checked against
// the reflection worked out by hand on unit square cells.
#include <gtest/gtest.h>

#include <cmath>

#include "common/restore.hpp"
#include "driftwood/obstacle_contact.hpp"
#include "drift_fixture.hpp"
#include "motion_fixture.hpp"

namespace fluvia {
namespace {

// Unit cells: cell (i, j) spans x in [i-1, i], y in [j-1, j]; layers of 0.4 m
// from the bed at 10; obstacle column (5, 3).
struct Cells {
  Cells() {
    dtest::Channel ch;
    ch.dx = ch.dy = 1.0;
    dtest::make_channel(ch);
    dtest::alloc_chains(2);
    dtest::plain_motion_conditions();
    for (int k = 1; k <= nl; ++k) LCB(5, 3, k) = 1;
    LCB_art.fill(0);
  }
  // Sphere 1 of log 1: last open position p0, advanced position p1, velocity.
  wood_type& sphere(double x0, double y0, double z0, double x1, double y1, double z1, double u,
                    double v, double w) {
    wood_type& s = dtest::place_log(1, 1, 0.2, 800.0, x0, y0, z0, 0.2);
    s.xs1(1) = x1;
    s.ys1(1) = y1;
    s.zs1(1) = z1;
    s.us(1) = u;
    s.vs(1) = v;
    s.ws(1) = w;
    return s;
  }
};

TEST(Obstacle, SideFaceAlongYMirrorsTheOvershoot) {
  struct Case {
    double e, d, x, u;
  } cases[] = {
      {0.5, 1.0, 4.0 - 0.1, -0.5},  // full mirror image, speed halved
      {0.5, 0.0, 4.2, -0.5},        // no position correction
      {1.0, 0.5, 0.5 * 3.8 + 0.5 * 4.2, -1.0},
      {-1.0, 1.0, 4.2, 0.0},        // negative restitution stops it in place
  };
  for (const Case& c : cases) {
    Cells g;
    repul_natural = c.e;
    repul_dump = c.d;
    wood_type& s = g.sphere(3.9, 2.5, 10.6, 4.2, 2.5, 10.6, 1.0, 0.0, 0.3);
    drift3d_obstacle(1, 1, 5, 3, 2);
    EXPECT_NEAR(s.xs1(1), c.x, 1e-12) << c.e << " " << c.d;
    EXPECT_NEAR(s.us(1), c.u, 1e-12);
    EXPECT_EQ(s.ys1(1), 2.5);
    EXPECT_EQ(s.zs1(1), 10.6);
    EXPECT_NEAR(s.ws(1), c.e < 0 ? 0.0 : 0.3, 1e-12);
  }
}

TEST(Obstacle, SideFaceAlongXUsesTheGeneralLine) {
  Cells g;
  repul_natural = 0.5;
  repul_dump = 1.0;
  // From (4.4, 1.9) in cell (5, 2) up to (4.5, 2.2): crosses y = 2 at
  // x = 4.4 + 0.1/3; the overshoot (dx, dy) mirrors to (dx, -dy).
  wood_type& s = g.sphere(4.4, 1.9, 10.6, 4.5, 2.2, 10.6, 0.1, 0.3, 0.0);
  drift3d_obstacle(1, 1, 5, 3, 2);
  const double px = 4.4 + 0.1 / 3.0, dx = 4.5 - px, dy = 0.2;
  EXPECT_NEAR(s.xs1(1), px + 0.5 * dx, 1e-12);
  EXPECT_NEAR(s.ys1(1), 2.0 - 0.5 * dy, 1e-12);
  const double vh = std::hypot(0.1, 0.3), l = std::hypot(dx, dy);
  EXPECT_NEAR(s.us(1), 0.5 * vh * dx / l, 1e-12);
  EXPECT_NEAR(s.vs(1), -0.5 * vh * dy / l, 1e-12);
}

TEST(Obstacle, BelowTheBedBouncesWithTheNaturalRestitution) {
  for (int art : {0, 1}) {
    Cells g;
    repul_natural = 0.5;
    repul_artificial = 0.9;
    repul_dump = 1.0;
    LCB_art(4, 3, 0) = art;
    wood_type& s = g.sphere(3.5, 2.5, 10.1, 3.5, 2.5, 9.9, 0.2, 0.0, -1.0);
    drift3d_obstacle(1, 1, 4, 3, 0);
    EXPECT_NEAR(s.zs1(1), 10.0 + 0.1 * 0.5, 1e-12) << art;
    EXPECT_NEAR(s.ws(1), 0.5, 1e-12);
    EXPECT_EQ(s.us(1), 0.2);
  }
}

// Layer 1 of column (4, 3) closed to driftwood (a fence); a sphere sinking
// from layer 2 into it is mirrored about the face it crossed (z = 10.4), one
// rising from layer 1 into a closed layer 3 about the top of layer 2.
TEST(Obstacle, VerticalMoveWithinTheColumnMirrorsAboutTheCrossedFace) {
  struct Case {
    int closed;
    double z0, z1, w, z;
  } cases[] = {
      {1, 10.5, 10.3, -1.0, 10.4 + 0.5 * 0.1},
      {3, 10.7, 10.9, 1.0, 10.8 - 0.5 * 0.1},
  };
  for (const Case& c : cases) {
    Cells g;
    repul_natural = 0.5;
    repul_dump = 1.0;
    LCB_dri(4, 3, c.closed) = 1;
    wood_type& s = g.sphere(3.5, 2.5, c.z0, 3.5, 2.5, c.z1, 0.0, 0.0, c.w);
    drift3d_obstacle(1, 1, 4, 3, c.closed);
    EXPECT_NEAR(s.zs1(1), c.z, 1e-12) << c.closed;
    EXPECT_NEAR(s.ws(1), -0.5 * c.w, 1e-12);
  }
}

TEST(Obstacle, FloatingLogsEndAtTheFloatingHeight) {
  const test::Restore keep(i_DRI_2d);
  Cells g;
  i_DRI_2d = 1;
  dri_draft = 0.15;
  repul_natural = 0.5;
  wood_type& s = g.sphere(3.9, 2.5, 11.0, 4.2, 2.5, 11.0, 1.0, 0.0, 0.4);
  drift3d_obstacle(1, 1, 5, 3, nl);
  EXPECT_NEAR(s.xs1(1), 3.9, 1e-12);
  EXPECT_NEAR(s.zs1(1), zpc(4, 3) - 0.15 + 0.1, 1e-12);
  EXPECT_EQ(s.ws(1), 0.0);
}

// The motion hands a sphere driven into the obstacle column to the contact:
// it ends on the open side, moving away.
TEST(Obstacle, MotionIntoTheObstacleBouncesBack) {
  Cells g;
  repul_natural = 0.5;
  repul_dump = 1.0;
  CD_drft = 0.0;
  wood_type& s = dtest::place_log(1, 1, 0.2, 1000.0, 3.95, 2.5, 10.6, 0.2);
  s.us(1) = 1.0;
  dt_dem = 0.1;
  drift3d_motion();
  EXPECT_NEAR(s.xs(1), 4.0 - 0.5 * 0.05, 1e-12);
  EXPECT_NEAR(s.us(1), -0.5, 1e-12);
  EXPECT_EQ(s.ipt(1), 4);
  EXPECT_EQ(LDR_exist(4, 3), 1);
}

}  // namespace
}  // namespace fluvia
