// Contacts between the spheres of two logs against the spring-dashpot law
// written out independently: Hertz-type stiffness kn = 2/3 E/(1 - nu^2)
// sqrt(R*) with nu = 0.3, damping ratio from the restitution coefficient.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "common/restore.hpp"
#include "driftwood/contacts.hpp"
#include "drift_fixture.hpp"

namespace fluvia {
namespace {

using std::numbers::pi;

double kn_of(double E, double d1, double d2) {
  const double r1 = d1 / 2, r2 = d2 / 2;
  return 2.0 / 3.0 * E / (1.0 - 0.3 * 0.3) * std::sqrt(r1 * r2 / (r1 + r2));
}
// Critical damping 2 sqrt(m k) times the damping ratio of restitution e.
double cn_of(double e, double m, double kn) {
  const double zeta = -std::log(e) / std::sqrt(std::log(e) * std::log(e) + pi * pi);
  return 2.0 * zeta * std::sqrt(m * kn);
}

// Two one-sphere logs of diameter d and density rho, sphere 1 of log 1 at a,
// sphere 1 of log 2 at b, both in the fluid cell (3, 2, 1).
struct Pair {
  double d = 0.2, rho = 800.0;
  Pair(const Vec3& a, const Vec3& b) {
    dtest::make_channel({});
    dtest::alloc_chains(3);
    young = 1.0e6;
    e_coe = 0.5;
    ratio_overlap = 0.2;
    i_DEM_rot = 0;
    i_DRI_2d = 0;
    i_DRI_att = 0;
    dt_dem = 1e-3;
    n_dri = 2;
    place(1, a);
    place(2, b);
  }
  void place(int n, const Vec3& p) {
    wood_type& w = wood(n);
    w.nsp = 1;
    w.dsp = d;
    w.len = d;
    w.rho = rho;
    w.msp = rho * pi / 6 * d * d * d;
    w.xc = w.xs(1) = w.xs0(1) = p[0];
    w.yc = w.ys(1) = w.ys0(1) = p[1];
    w.zc = w.zs(1) = w.zs0(1) = p[2];
    w.ipt(1) = 3;
    w.jpt(1) = 2;
    w.kpt(1) = 1;
  }
  double kn() const { return kn_of(young, d, d); }
  double m() const { return rho * pi / 6 * d * d * d; }
};

TEST(Contacts, OverlapAlongXPushesApartWithSpringAndDashpot) {
  // Overlap 0.01 m (below the cap 0.2 d = 0.04 m); sphere q approached p by
  // 0.002 m since the previous centres.
  Pair p({1.0, 1.0, 10.5}, {1.19, 1.0, 10.5});
  wood(2).xs0(1) = 1.192;
  double fx, fy, fz, mx, my, mz;
  drift3d_contact(1, 2, 1, 1, fx, fy, fz, mx, my, mz);
  const double Fn = p.kn() * 0.01 + cn_of(0.5, p.m(), p.kn()) * 0.002 / 1e-3;
  EXPECT_NEAR(fx, -Fn, 1e-9 * Fn);
  EXPECT_NEAR(fy, 0.0, 1e-12);
  EXPECT_NEAR(fz, 0.0, 1e-12);
  EXPECT_NEAR(mx, 0.0, 1e-12);
  EXPECT_NEAR(my, 0.0, 1e-12);
  EXPECT_NEAR(mz, 0.0, 1e-12);

  // The pair loop adds the opposite force to q.
  for (int n : {1, 2}) wood(n).fcx(1) = wood(n).mcz(1) = 0.0;
  drift3d_contact_all();
  EXPECT_NEAR(wood(1).fcx(1), -Fn, 1e-9 * Fn);
  EXPECT_NEAR(wood(2).fcx(1), Fn, 1e-9 * Fn);
}

TEST(Contacts, DeepOverlapIsCappedAndItsDampingScaled) {
  // gap = -0.5 h with ratio_overlap 0.2: elastic force kn 0.2 h, damping
  // scaled by 0.2/0.5.
  Pair p({1.0, 1.0, 10.5}, {1.1, 1.0, 10.5});
  wood(2).xs0(1) = 1.101;
  double fx, fy, fz, mx, my, mz;
  drift3d_contact(1, 2, 1, 1, fx, fy, fz, mx, my, mz);
  const double h = 0.2;
  const double Fn = p.kn() * 0.2 * h + cn_of(0.5, p.m(), p.kn()) * 0.001 / 1e-3 * 0.4;
  EXPECT_NEAR(fx, -Fn, 1e-9 * Fn);
}

TEST(Contacts, DirectionFollowsTheLineOfCentresAndTouchingGivesNothing) {
  struct Case {
    Vec3 off;  // centre of q minus centre of p, length 0.19 (overlap 0.01)
  };
  const double L = 0.19, c = L / std::sqrt(3.0);
  const Case cases[] = {{{L, 0, 0}}, {{-L, 0, 0}}, {{0, L, 0}}, {{0, 0, L}},
                        {{0, 0, -L}}, {{c, -c, c}}};
  for (const Case& k : cases) {
    Pair p({1.0, 1.0, 10.5}, {1.0 + k.off[0], 1.0 + k.off[1], 10.5 + k.off[2]});
    double f[3], m[3];
    drift3d_contact(1, 2, 1, 1, f[0], f[1], f[2], m[0], m[1], m[2]);
    const double Fn = p.kn() * 0.01;
    for (int i = 0; i < 3; ++i) {
      // The sphere of p is pushed away from the sphere of q, whichever way
      // the line of centres points (straight up or down included).
      EXPECT_NEAR(f[i], -Fn * k.off[std::size_t(i)] / L, 1e-9 * Fn) << i;
      EXPECT_NEAR(m[i], 0.0, 1e-12);
    }
  }
  Pair touch({1.0, 1.0, 10.5}, {1.25, 1.0, 10.5});
  wood(1).dsp = wood(2).dsp = 0.25;  // gap exactly 0
  double f[3], m[3];
  drift3d_contact(1, 2, 1, 1, f[0], f[1], f[2], m[0], m[1], m[2]);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f[i], 0.0);
}

TEST(Contacts, TangentialSpringSticksThenSlidesAtCoulombLimit) {
  // q moved by -dy relative to p since the previous centres (no approach):
  // sticking force ks dy + ct dy/dt along +y on p... sliding at 0.8 Fe.
  struct Case {
    double dy;
    bool slides;
  };
  const Case cases[] = {{1e-5, false}, {0.03, true}};
  for (const Case& k : cases) {
    Pair p({1.0, 1.0, 10.5}, {1.19, 1.0, 10.5});
    wood(2).ys0(1) = 1.0 + k.dy;  // q moved by -dy
    double fx, fy, fz, mx, my, mz;
    drift3d_contact(1, 2, 1, 1, fx, fy, fz, mx, my, mz);
    const double kn = p.kn(), ks = kn / 2.6;
    const double Fe = kn * 0.01;
    const double ct = std::sqrt(ks / kn) * cn_of(0.5, p.m(), kn);
    // The tangential displacement of q relative to p is -dy along y: the
    // force on q opposes it (+y), the force on p is -y.
    const double Ft = k.slides ? 0.8 * Fe : ks * k.dy + ct * k.dy / 1e-3;
    EXPECT_NEAR(fx, -Fe, 1e-9 * Fe) << k.dy;
    EXPECT_NEAR(fy, -Ft, 1e-9 * std::abs(Ft)) << k.dy;
    // Moment term e1 x F with F = (Fe, Ft, 0) the force on q: along +z.
    EXPECT_NEAR(mz, Ft, 1e-9 * std::abs(Ft)) << k.dy;
  }
}

TEST(Contacts, PairLoopSkipsClosedCellsAndMiddleSpheresOfFloatingLogs) {
  Pair p({1.0, 1.0, 10.5}, {1.19, 1.0, 10.5});
  LCB(3, 2, 1) = 1;
  drift3d_contact_all();
  EXPECT_EQ(wood(1).fcx(1), 0.0);
  EXPECT_EQ(wood(2).fcx(1), 0.0);
  LCB(3, 2, 1) = 0;

  // Two three-sphere logs side by side along x, touching sphere by sphere
  // across y. Floating (i_DRI_2d = 1): the middle pair does not interact,
  // the end pairs do.
  for (int n : {1, 2}) {
    wood_type& w = wood(n);
    w.nsp = 3;
    w.len = 0.6;
    for (int s = 1; s <= 3; ++s) {
      w.xs(s) = w.xs0(s) = 1.0 + 0.2 * (s - 2);
      w.ys(s) = w.ys0(s) = 1.0 + 0.19 * (n - 1);
      w.zs(s) = w.zs0(s) = 10.5;
      w.ipt(s) = 3;
      w.jpt(s) = 2;
      w.kpt(s) = 1;
      w.fcy(s) = 0.0;
    }
    w.xc = 1.0;
    w.yc = w.ys(2);
  }
  i_DRI_2d = 1;
  drift3d_contact_all();
  EXPECT_EQ(wood(1).fcy(2), 0.0);
  EXPECT_LT(wood(1).fcy(1), 0.0);
  EXPECT_LT(wood(1).fcy(3), 0.0);
  i_DRI_2d = 0;
  for (int s = 1; s <= 3; ++s) wood(1).fcy(s) = 0.0;
  drift3d_contact_all();
  EXPECT_LT(wood(1).fcy(2), 0.0);
}

TEST(Contacts, FloatingSpheresAttractWithinRange) {
  const test::Restore keep(i_DRI_att);
  // gap = X/2: pull of coe_ATT_max h kn towards the other sphere, only while
  // both float above the submergence limit.
  i_DRI_att = 1;
  Pair p({1.0, 1.0, 10.5}, {1.0, 1.0, 10.5});
  i_DRI_att = 1;
  coe_ATT_dis = 0.5;
  coe_ATT_max = 0.1;
  ATT_lambda = 0.6;
  const double X = 0.2 * 0.5;  // (len + len)/2 coe_ATT_dis
  p.place(2, {1.0, 1.0 + 0.2 + X / 2, 10.5});
  struct Case {
    double lp, lq;
    double expect;
  };
  const double F = 0.1 * 0.2 * p.kn();
  const Case cases[] = {{0.5, 0.5, F}, {0.5, 0.6, 0.0}, {0.7, 0.1, 0.0}};
  for (const Case& c : cases) {
    wood(1).v_lambda(1) = c.lp;
    wood(2).v_lambda(1) = c.lq;
    double fx, fy, fz, mx, my, mz;
    drift3d_contact(1, 2, 1, 1, fx, fy, fz, mx, my, mz);
    EXPECT_NEAR(fy, c.expect, 1e-12 + 1e-9 * c.expect) << c.lp << " " << c.lq;
    EXPECT_NEAR(fx, 0.0, 1e-12);
  }
}

TEST(Contacts, SubStepIsATwentiethOfThePairPeriod) {
  Pair p({1.0, 1.0, 10.5}, {5.0, 1.0, 10.5});
  dt = 1.0;
  const double expect = 2 * pi * std::sqrt(p.m() / (2 * p.kn())) / 20;
  EXPECT_NEAR(drift3d_dt_dem(), expect, 1e-12 * expect);
  dt = expect / 2;
  EXPECT_EQ(drift3d_dt_dem(), dt);
  n_dri = 1;
  dt = 1.0;
  EXPECT_EQ(drift3d_dt_dem(), 1.0);
  n_dri = 2;
  young = 0.0;
  EXPECT_EQ(drift3d_dt_dem(), 1.0);
}

TEST(Contacts, InverseOfA3x3Matrix) {
  const Mat3 M = {2.0, -1.0, 0.5, 0.3, 4.0, -2.0, 1.5, 0.25, 3.0};
  Mat3 Mi{};
  mat3_inv(M, Mi);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      double s = 0.0;
      for (int k = 1; k <= 3; ++k) s += m3(M, i, k) * m3(Mi, k, j);
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-14) << i << j;
    }
  Vec3 w;
  mat3_vec(M, {1.0, 2.0, 3.0}, w);
  EXPECT_DOUBLE_EQ(w[0], 2.0 + 0.6 + 4.5);
  EXPECT_DOUBLE_EQ(w[1], -1.0 + 8.0 + 0.75);
  EXPECT_DOUBLE_EQ(w[2], 0.5 - 4.0 + 9.0);
}

}  // namespace
}  // namespace fluvia
