// Log motion against the equation of motion of a sphere written out from
// the physics: drag 1/2 rho_w CD A |du| du and buoyancy on the mass of the
// sphere plus half the displaced water (added mass), V = pi d^3/6,
// A = pi d^2/4; the rigid rebuild keeps a translating chain straight.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "common/restore.hpp"
#include "driftwood/log_motion.hpp"
#include "drift_fixture.hpp"
#include "motion_fixture.hpp"

namespace fluvia {
namespace {

using std::numbers::pi;

struct Flow {
  Flow(double U) {
    dtest::make_channel({});
    dtest::alloc_chains(5);
    dtest::plain_motion_conditions();
    up.fill(U);
    vp.fill(0.0);
    wp.fill(0.0);
  }
};

// Drag rate k of du/dt = k |U - u| (U - u) for a submerged sphere.
double drag_rate(double CD, double d, double rho) {
  const double A = pi * d * d / 4, V = pi * d * d * d / 6;
  return 0.5 * CD * A / (V * (rho / 1000.0 + 0.5));
}

TEST(Motion, FreeLogRelaxesToTheFlowVelocity) {
  const double U = 0.5, d = 0.2, rho = 1000.0;  // neutrally buoyant
  Flow f(U);
  wood_type& w = dtest::place_log(1, 3, d, rho, 3.0, 3.7, 10.6, 0.25);
  dt_dem = 1e-3;
  const double k = drag_rate(1.0, d, rho);
  const double x0 = w.xc;
  for (int step = 1; step <= 2000; ++step) {
    drift3d_motion();
    if (step % 500 == 0) {
      const double t = step * dt_dem;
      // du/dt = k (U - u)^2 from rest: U - u = U / (1 + k U t).
      const double u = U - U / (1.0 + k * U * t);
      EXPECT_NEAR(w.uc, u, 2e-3 * U) << t;
      const double x = U * t - std::log(1.0 + k * U * t) / k;
      EXPECT_NEAR(w.xc - x0, x, 2e-3) << t;
      // Rigid translation: every sphere has the centre's velocity, the chain
      // keeps its spacing and orientation, nothing sinks or turns.
      for (int s = 1; s <= 3; ++s) {
        EXPECT_NEAR(w.us(s), w.uc, 1e-12);
        EXPECT_NEAR(w.xs(s) - w.xc, (s - 2) * 0.25, 1e-9);
        EXPECT_NEAR(w.zs(s), 10.6, 1e-12);
      }
      EXPECT_NEAR(w.q0, 1.0, 1e-12);
      EXPECT_LT(w.uc, U);
    }
  }
  // Every sphere is counted in its plan-view cell.
  int counted = 0;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) counted += LDR_exist(i, j);
  EXPECT_EQ(counted, 3);
}

// One sub-step from rest: velocity change against drag and net weight.
TEST(Motion, OneStepFromRestFollowsDragAndNetWeight) {
  const double d = 0.2, dtm = 0.01;
  struct Case {
    double U, rho;
    int icd;
    double cd;  // drag coefficient expected (Reynolds number d U / 1e-6)
  } cases[] = {
      {0.5e-6 / d, 1000.0, 0, 0.0},                                   // Re = 0.5: no drag
      {1e-6 / d, 1000.0, 0, 27.6},                                    // Re = 1
      {1e-5 / d, 1000.0, 0, 2.4 * (1.0 + 0.15 * std::pow(10.0, 0.687))},  // Re = 10
      {2e-3 / d, 1000.0, 0, 0.412},                                   // Re = 2000
      {0.3, 1000.0, 1, 0.8},                                          // fixed coefficient
      {0.0, 500.0, 1, 0.8},                                           // floats up
      {0.0, 1500.0, 1, 0.8},                                          // sinks
  };
  for (const Case& c : cases) {
    Flow f(c.U);
    i_CD = c.icd;
    CD_drft = c.cd;
    wood_type& w = dtest::place_log(1, 1, d, c.rho, 5.0, 3.7, 10.6, d);
    dt_dem = dtm;
    drift3d_motion();
    const double du = drag_rate(c.cd, d, c.rho) * c.U * c.U * dtm;
    EXPECT_NEAR(w.us(1), du, 1e-12 + 1e-9 * du) << c.U << " " << c.rho;
    // Net weight over the sphere and its added mass.
    const double dw = -(c.rho / 1000.0 - 1.0) / (c.rho / 1000.0 + 0.5) * 9.81 * dtm;
    EXPECT_NEAR(w.ws(1), dw, 1e-12) << c.rho;
    EXPECT_NEAR(w.xs(1), 5.0 + du * dtm, 1e-12);
  }
}

// Kinetic bed friction on a heavy sphere rolling on the bed in still water:
// deceleration mu g (rho_s - rho_w) / (rho_s + rho_w / 2); friction never
// reverses the motion, and a sphere at rest feels none.
TEST(Motion, BedFrictionDeceleratesAndNeverReverses) {
  const double d = 0.2, rho = 2000.0, mu = 0.5, dtm = 0.01;
  const double a = mu * 9.81 * (rho - 1000.0) / (rho + 500.0);
  struct Case {
    double u0, u1;
  } cases[] = {{1.0, 1.0 - a * dtm}, {-0.8, -0.8 + a * dtm}, {0.01, 0.0}, {0.0, 0.0}};
  for (const Case& c : cases) {
    Flow f(0.0);
    CD_drft = 0.0;
    i_bed_friction = 1;
    bed_fric_kinematic = mu;
    bed_fric_static = 5.0;
    wood_type& w = dtest::place_log(1, 1, d, rho, 5.0, 3.7, 10.0 + d / 2, d);
    w.us(1) = c.u0;
    dt_dem = dtm;
    drift3d_motion();
    EXPECT_NEAR(w.us(1), c.u1, 1e-12) << c.u0;
    EXPECT_EQ(w.vs(1), 0.0);
  }
}

// A chain turning about the vertical: angular velocity from the angular
// momentum of the spheres about the centre over the inertia of the point
// masses plus the sphere terms 2 N isp; the rebuilt spheres follow the turn
// of the quaternion, keep the log's length and move with omega x r.
TEST(Motion, SpinningChainTurnsAboutTheVertical) {
  Flow f(0.0);
  CD_drft = 0.0;
  const double d = 0.2, dtm = 1e-3, om = 0.5;
  wood_type& w = dtest::place_log(1, 5, d, 1000.0, 6.0, 3.7, 10.6, 0.3);
  for (int s = 1; s <= 5; ++s) w.vs(s) = om * w.rbx(s);
  dt_dem = dtm;
  drift3d_motion();
  double S = 0.0;
  for (int s = 1; s <= 5; ++s) S += w.rbx(s) * w.rbx(s);
  const double rate = om * w.msp * S / (w.msp * S + 2.0 * 5 * w.isp);
  EXPECT_NEAR(w.omz, rate, 1e-6 * rate);
  EXPECT_NEAR(w.omx, 0.0, 1e-12);
  EXPECT_NEAR(w.omy, 0.0, 1e-12);
  const double ang = std::atan2(w.ys(5) - w.ys(1), w.xs(5) - w.xs(1));
  EXPECT_NEAR(ang, w.omz * dtm, 1e-12);
  EXPECT_NEAR(std::hypot(w.ys(5) - w.ys(1), w.xs(5) - w.xs(1)), 1.2, 1e-12);
  for (int s = 1; s <= 5; ++s) {
    EXPECT_NEAR(w.us(s), -w.omz * (w.ys(s) - w.yc), 1e-12);
    EXPECT_NEAR(w.vs(s), w.omz * (w.xs(s) - w.xc), 1e-12);
  }
  // Unit quaternion of a turn by omega dt about z.
  EXPECT_NEAR(w.q0, std::cos(w.omz * dtm / 2), 1e-12);
  EXPECT_NEAR(w.q3, std::sin(w.omz * dtm / 2), 1e-12);
}

// A chain lying along the flow: with the projected drag only the end that
// meets the flow feels form drag; skin friction acts on every sphere; the
// rigid log moves with the mean.
TEST(Motion, ChainAlongTheFlowFeelsEndDragAndSkinFriction) {
  const double U = 0.4, d = 0.2, dtm = 0.01, coef = 0.05;
  struct Case {
    int skin;
  } cases[] = {{0}, {1}};
  for (const Case& c : cases) {
    Flow f(U);
    i_projection = 1;
    i_skin_fric = c.skin;
    coef_skin_fric = coef;
    wood_type& w = dtest::place_log(1, 3, d, 1000.0, 5.0, 3.7, 10.6, 0.25);
    dt_dem = dtm;
    drift3d_motion();
    const double k = drag_rate(1.0, d, 1000.0);  // per unit CD
    const double end = k * U * U * dtm, skin = c.skin * k * U * U * dtm * coef;
    EXPECT_NEAR(w.uc, (end + 3 * skin) / 3, 1e-12) << c.skin;
    for (int s = 1; s <= 3; ++s) EXPECT_NEAR(w.us(s), w.uc, 1e-12);
    EXPECT_NEAR(w.omz, 0.0, 1e-12);
  }
}

// Floating logs: every sphere at the floating depth below the surface of its
// cell, no vertical velocity, top layer, and turns about the vertical only.
TEST(Motion, FloatingLogsStayAtTheSurfaceAndTurnAboutTheVertical) {
  const test::Restore keep(i_DRI_2d);
  Flow f(0.2);
  i_DRI_2d = 1;
  dri_draft = 0.12;
  const double d = 0.2;
  wood_type& w = dtest::place_log(1, 3, d, 600.0, 5.0, 3.7, 10.9, 0.3);
  for (int s = 1; s <= 3; ++s) {
    w.ws(s) = 0.5 * w.rbx(s);  // a spin about y that must not survive
    w.vs(s) = 0.3 * w.rbx(s);
  }
  dt_dem = 0.01;
  drift3d_motion();
  for (int s = 1; s <= 3; ++s) {
    EXPECT_NEAR(w.zs(s), zpc(w.ipt(s), w.jpt(s)) - 0.12 + 0.1, 1e-12) << s;
    EXPECT_EQ(w.ws(s), 0.0);
    EXPECT_EQ(w.kpt(s), nl);
  }
  EXPECT_EQ(w.omx, 0.0);
  EXPECT_EQ(w.omy, 0.0);
  EXPECT_GT(w.omz, 0.0);
  EXPECT_NEAR(w.q1, 0.0, 1e-15);
  EXPECT_NEAR(w.q2, 0.0, 1e-15);
}

// A neutrally buoyant sphere at rest in an accelerating flow takes the
// fluid's acceleration; a light one more, (1 + Cm)/(rho_s/rho_w + Cm) times
// it with the added-mass coefficient Cm = 1/2, on top of its buoyancy.
TEST(Motion, FlowAccelerationCarriesTheSphere) {
  const double d = 0.2, dtm = 0.01;
  const double a[3] = {0.3, -0.2, 0.1};  // m/s2
  struct Case {
    double rho, factor;
  } cases[] = {{1000.0, 1.0}, {500.0, 1.5}};
  for (const Case& c : cases) {
    Flow f(0.0);
    CD_drft = 0.0;
    // Contravariant face accelerations of the grid cells dx, dy, dz.
    const dtest::Channel ch;
    dUdt_up.fill(a[0] / ch.dx);
    dVdt_vp.fill(a[1] / ch.dy);
    dWdt_wp.fill(a[2] / ch.dz);
    wood_type& w = dtest::place_log(1, 1, d, c.rho, 5.0, 3.7, 10.6, d);
    dt_dem = dtm;
    drift3d_motion();
    EXPECT_NEAR(w.us(1), c.factor * a[0] * dtm, 1e-12) << c.rho;
    EXPECT_NEAR(w.vs(1), c.factor * a[1] * dtm, 1e-12) << c.rho;
    const double buoy = -(c.rho / 1000.0 - 1.0) / (c.rho / 1000.0 + 0.5) * 9.81;
    EXPECT_NEAR(w.ws(1), (c.factor * a[2] + buoy) * dtm, 1e-12) << c.rho;
    dUdt_up.fill(0.0);
    dVdt_vp.fill(0.0);
    dWdt_wp.fill(0.0);
  }
}

// Angular momentum of a rigid log about its centre: the sphere centres as
// point masses and every sphere's own moment (2 isp each, as the log's
// inertia counts it), all turning with omega.
Vec3 angular_momentum(const wood_type& w) {
  const double I0 = 2.0 * w.nsp * w.isp;
  Vec3 L = {I0 * w.omx, I0 * w.omy, I0 * w.omz};
  for (int s = 1; s <= w.nsp; ++s) {
    const double rx = w.xs(s) - w.xc, ry = w.ys(s) - w.yc, rz = w.zs(s) - w.zc;
    L[0] += w.msp * (ry * w.ws(s) - rz * w.vs(s));
    L[1] += w.msp * (rz * w.us(s) - rx * w.ws(s));
    L[2] += w.msp * (rx * w.vs(s) - ry * w.us(s));
  }
  return L;
}

// A spinning log free of torque (no drag, neutrally buoyant, still water)
// keeps its angular momentum and its spin, about the vertical (a log turning
// on the surface) and about a horizontal axis (a tumbling log).
TEST(Motion, FreeSpinningLogKeepsItsAngularMomentum) {
  struct Case {
    const char* what;
    double om[3];
  } cases[] = {{"about the vertical", {0.0, 0.0, 0.8}}, {"tumbling", {0.0, 0.8, 0.0}}};
  for (const Case& c : cases) {
    Flow f(0.0);
    CD_drft = 0.0;
    wood_type& w = dtest::place_log(1, 5, 0.2, 1000.0, 6.0, 3.7, 10.6, 0.3);
    w.omx = c.om[0];
    w.omy = c.om[1];
    w.omz = c.om[2];
    for (int s = 1; s <= 5; ++s) {
      // Rigid-body velocities omega x r of the chain along x.
      w.vs(s) = w.omz * w.rbx(s);
      w.ws(s) = -w.omy * w.rbx(s);
    }
    const Vec3 L0 = angular_momentum(w);
    const double l0 = std::sqrt(L0[0] * L0[0] + L0[1] * L0[1] + L0[2] * L0[2]);
    dt_dem = 2e-3;
    for (int step = 1; step <= 100; ++step) {
      drift3d_motion();
      const Vec3 L = angular_momentum(w);
      for (int k = 0; k < 3; ++k) ASSERT_NEAR(L[k], L0[k], 1e-10 * l0) << c.what << " " << step;
    }
    EXPECT_NEAR(w.omx, c.om[0], 1e-10) << c.what;
    EXPECT_NEAR(w.omy, c.om[1], 1e-10) << c.what;
    EXPECT_NEAR(w.omz, c.om[2], 1e-10) << c.what;
    // It has turned by omega t about its axis and kept its length.
    const double ang = 0.8 * 100 * 2e-3;
    const double ex = w.xs(5) - w.xs(1), ey = w.ys(5) - w.ys(1), ez = w.zs(5) - w.zs(1);
    EXPECT_NEAR(std::sqrt(ex * ex + ey * ey + ez * ez), 1.2, 1e-9) << c.what;
    EXPECT_NEAR(ex, 1.2 * std::cos(ang), 1e-9) << c.what;
  }
}

}  // namespace
}  // namespace fluvia
