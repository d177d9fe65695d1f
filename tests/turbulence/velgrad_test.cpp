// Velocity gradients, strain rate and rotation of linear velocity fields on
// flat, sloped and skewed affine grids, where the discrete covariant
// derivative is exact: grad_b U^a = (Jinv A J)_ab for u = A x + c.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "common/console.hpp"
#include "turb_fixture.hpp"
#include "turbulence/velgrad.hpp"

namespace fluvia {
namespace {

using test::Affine;

constexpr double A[3][3] = {{0.3, -0.2, 0.5}, {0.1, 0.25, -0.4}, {-0.15, 0.35, -0.55}};
constexpr double c0[3] = {0.7, -0.1, 0.02};

void linear_field(double x, double y, double z, double* u) {
  for (int a = 0; a < 3; ++a) u[a] = c0[a] + A[a][0] * x + A[a][1] * y + A[a][2] * z;
}

// grad_b U^a of the linear field on grid g (a, b from 0).
double grad(const Affine& g, int a, int b) {
  double s = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) s += g.Jinv(a, i) * A[i][j] * g.J(j, b);
  return s;
}
// grad^b U^a = g^bm grad_m U^a.
double raised(const Affine& g, int a, int b) {
  double s = 0.0;
  for (int m = 0; m < 3; ++m) s += g.gi(b, m) * grad(g, a, m);
  return s;
}
double strain(const Affine& g, int a, int b) { return raised(g, a, b) + raised(g, b, a); }
double rotation(const Affine& g, int a, int b) { return raised(g, a, b) - raised(g, b, a); }

struct GridCase {
  const char* name;
  double slope, skew;
};

class LinearField : public ::testing::TestWithParam<GridCase> {};

TEST_P(LinearField, GradientsStrainAndRotationAreExact) {
  Affine g;
  g.slope = GetParam().slope;
  g.skew = GetParam().skew;
  test::make_channel(8, 7, 5, g);
  test::set_velocity(g, linear_field);
  VELGRAD();
  const double tol = 1e-12;

  // Where each value is formed from open faces only.
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        ASSERT_NEAR(dkudgu(i, j, k), grad(g, 0, 0), tol) << i << j << k;
        ASSERT_NEAR(dkvdyi(i, j, k), grad(g, 1, 1), tol) << i << j << k;
        ASSERT_NEAR(dkwdtu(i, j, k), grad(g, 2, 2), tol) << i << j << k;
      }
  for (int k = 1; k <= nl; ++k)
    for (int j = 2; j <= nj; ++j)
      for (int i = 1; i <= nx; ++i) {
        ASSERT_NEAR(dkudyi(i, j, k), grad(g, 0, 1), tol) << i << j << k;
        ASSERT_NEAR(dkvdgu(i, j, k), grad(g, 1, 0), tol) << i << j << k;
      }
  for (int k = 2; k <= nl; ++k)
    for (int j = 2; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        ASSERT_NEAR(dkvdtu(i, j, k), grad(g, 1, 2), tol) << i << j << k;
        ASSERT_NEAR(dkwdyi(i, j, k), grad(g, 2, 1), tol) << i << j << k;
      }
  for (int k = 2; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= nx; ++i) {
        ASSERT_NEAR(dkwdgu(i, j, k), grad(g, 2, 0), tol) << i << j << k;
        ASSERT_NEAR(dkudtu(i, j, k), grad(g, 0, 2), tol) << i << j << k;
      }

  // Tensors where every gradient they average is interior.
  for (int k = 2; k <= nl - 1; ++k)
    for (int j = 2; j <= nj - 1; ++j)
      for (int i = 1; i <= ni; ++i) {
        ASSERT_NEAR(S11_c(i, j, k), strain(g, 0, 0), tol) << i << j << k;
        ASSERT_NEAR(S22_c(i, j, k), strain(g, 1, 1), tol) << i << j << k;
        ASSERT_NEAR(S33_c(i, j, k), strain(g, 2, 2), tol) << i << j << k;
      }
  for (int k = 2; k <= nl - 1; ++k)
    for (int j = 2; j <= nj; ++j)
      for (int i = 1; i <= nx; ++i) {
        ASSERT_NEAR(S12_uv(i, j, k), strain(g, 0, 1), tol) << i << j << k;
        ASSERT_NEAR(Om12_uv(i, j, k), rotation(g, 0, 1), tol) << i << j << k;
      }
  for (int k = 2; k <= nl; ++k)
    for (int j = 2; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        ASSERT_NEAR(S23_vw(i, j, k), strain(g, 1, 2), tol) << i << j << k;
        ASSERT_NEAR(Om23_vw(i, j, k), rotation(g, 1, 2), tol) << i << j << k;
      }
  for (int k = 2; k <= nl; ++k)
    for (int j = 2; j <= nj - 1; ++j)
      for (int i = 1; i <= nx; ++i) {
        ASSERT_NEAR(S31_wu(i, j, k), strain(g, 2, 0), tol) << i << j << k;
        ASSERT_NEAR(Om31_wu(i, j, k), rotation(g, 2, 0), tol) << i << j << k;
      }

  // Edges on the bed and the top level, and at the banks, touch closed
  // cells: 0.
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i)
      for (const int k : {1, nl + 1}) {
        EXPECT_EQ(dkvdtu(i, j, k), 0.0);
        EXPECT_EQ(dkwdgu(i, j, k), 0.0);
        EXPECT_EQ(S23_vw(i, j, k), 0.0);
        EXPECT_EQ(Om31_wu(i, j, k), 0.0);
      }
  for (int k = 1; k <= nl; ++k)
    for (int i = 1; i <= nx; ++i)
      for (const int j : {1, ny}) {
        EXPECT_EQ(dkudyi(i, j, k), 0.0);
        EXPECT_EQ(S12_uv(i, j, k), 0.0);
      }

  // Transposed arrays, whole arrays including ghosts.
  for (std::size_t n = 0; n < S12_uv.size(); ++n) {
    ASSERT_EQ(S21_uv.data()[n], S12_uv.data()[n]);
    ASSERT_EQ(S32_vw.data()[n], S23_vw.data()[n]);
    ASSERT_EQ(S13_wu.data()[n], S31_wu.data()[n]);
    ASSERT_EQ(Om11_c.data()[n], 0.0);
    ASSERT_EQ(Om22_c.data()[n], 0.0);
    ASSERT_EQ(Om33_c.data()[n], 0.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Grids, LinearField,
                         ::testing::Values(GridCase{"flat", 0.0, 0.0}, GridCase{"sloped", 0.1, 0.0},
                                           GridCase{"sloped_skewed", 0.1, 0.3}),
                         [](const auto& p) { return std::string(p.param.name); });

// Simple shear u = gamma z on a flat grid: the only gradient is
// grad_3 U^1 = gamma dz/dx, S^13 = Om^13 = gamma/(dx dz).
TEST(ShearField, OnlyTheVerticalGradientOfTheStreamwiseVelocity) {
  Affine g;
  test::make_channel(6, 5, 4, g);
  const double gamma = 0.8;
  test::set_velocity(g, [&](double, double, double z, double* u) {
    u[0] = gamma * z;
    u[1] = u[2] = 0.0;
  });
  VELGRAD();
  for (int k = 2; k <= nl; ++k)
    for (int j = 2; j <= nj - 1; ++j)
      for (int i = 1; i <= nx; ++i) {
        EXPECT_NEAR(dkudtu(i, j, k), gamma * g.dz / g.dx, 1e-14);
        EXPECT_NEAR(S31_wu(i, j, k), gamma / (g.dx * g.dz), 1e-14);
        EXPECT_NEAR(Om31_wu(i, j, k), -gamma / (g.dx * g.dz), 1e-14);
        EXPECT_NEAR(dkwdgu(i, j, k), 0.0, 1e-14);
      }
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        EXPECT_NEAR(dkudgu(i, j, k), 0.0, 1e-14);
        EXPECT_NEAR(S11_c(i, j, k), 0.0, 1e-14);
      }
}

// Rigid rotation on the plan grid of an annular sector (i along the radius,
// j along the angle): the contravariant velocity is (0, Omega/dtheta, 0),
// its gradient comes from the Christoffel terms alone, the strain rate
// vanishes and the rotation is Om^12 = -2 Omega/(r dr dtheta). The
// discrete Christoffel symbols are second-order accurate away from the two
// end columns of each end.
TEST(RigidRotation, CurvedGridGivesNoStrainAndTheRotationOfTheFlow) {
  const double r0 = 20.0, dr = 1.0, dth = 0.05, dz = 0.5, Omega = 0.3;
  test::make_channel(9, 8, 3, Affine{});
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        const double r = r0 + (i - 1) * dr, th = (j - 1) * dth;
        XP(i, j, k) = r * std::cos(th);
        YP(i, j, k) = r * std::sin(th);
        ZP(i, j, k) = (k - 1) * dz;
      }
  METRIC();
  U_up.zero();
  V_vp.fill(Omega / dth);
  W_wp.zero();
  VELGRAD();
  for (int k = 1; k <= nl; ++k)
    for (int j = 2; j <= nj; ++j)
      for (int i = 3; i <= nx - 2; ++i) {
        const double r = r0 + (i - 1) * dr;
        const double om = -2.0 * Omega / (r * dr * dth);
        EXPECT_NEAR(Om12_uv(i, j, k), om, 3e-3 * std::fabs(om)) << i << " " << j;
        EXPECT_NEAR(S12_uv(i, j, k), 0.0, 1e-3 * std::fabs(om)) << i << " " << j;
        EXPECT_NEAR(dkudyi(i, j, k), -r * Omega * dth / dr, 3e-3 * r * Omega * dth / dr);
      }
  for (int k = 1; k <= nl; ++k)
    for (int j = 2; j <= nj - 1; ++j)
      for (int i = 2; i <= ni - 1; ++i) {
        EXPECT_NEAR(S11_c(i, j, k), 0.0, 1e-10);
        EXPECT_NEAR(S22_c(i, j, k), 0.0, 1e-10);
      }
}

// A closed cell zeroes its own centre values and both values of every edge
// it touches, whatever the velocities.
TEST(ClosedCell, ZeroAtTheCellAndAtEveryEdgeItTouches) {
  Affine g;
  g.slope = 0.1;
  test::make_channel(8, 7, 5, g);
  LCB(4, 3, 2) = 1;
  test::sync_flcb();
  test::set_velocity(g, linear_field);
  VELGRAD();
  for (Array3<double>* a : {&dkudgu, &dkvdyi, &dkwdtu, &S11_c, &S22_c, &S33_c}) EXPECT_EQ((*a)(4, 3, 2), 0.0);
  for (const int di : {0, 1})
    for (const int dd : {0, 1}) {
      for (Array3<double>* a : {&dkudyi, &dkvdgu, &S12_uv, &Om12_uv})
        EXPECT_EQ((*a)(4 + di, 3 + dd, 2), 0.0) << a->name();
      for (Array3<double>* a : {&dkvdtu, &dkwdyi, &S23_vw, &Om23_vw})
        EXPECT_EQ((*a)(4, 3 + di, 2 + dd), 0.0) << a->name();
      for (Array3<double>* a : {&dkwdgu, &dkudtu, &S31_wu, &Om31_wu})
        EXPECT_EQ((*a)(4 + di, 3, 2 + dd), 0.0) << a->name();
    }
  // Its neighbours along i still carry the field's gradient.
  EXPECT_NEAR(dkudgu(5, 3, 2), grad(g, 0, 0), 1e-12);
  EXPECT_NEAR(dkudtu(6, 3, 2), grad(g, 0, 2), 1e-12);
}

// A value that only positions next to closed cells read (here the face
// between two closed cells) neither stops the run nor reaches any gradient,
// strain or rotation, even when it is not a number.
TEST(ClosedCell, NaNBetweenTwoClosedCellsReachesNothing) {
  Affine g;
  g.slope = 0.1;
  test::make_channel(8, 7, 5, g);
  LCB(3, 3, 2) = 1;
  LCB(4, 3, 2) = 1;
  test::sync_flcb();
  test::set_velocity(g, linear_field);
  U_up(4, 3, 2) = std::nan("");
  VELGRAD();
  for (Array3<double>* a : {&dkudgu, &dkvdyi, &dkwdtu, &dkudyi, &dkvdgu, &dkvdtu, &dkwdyi, &dkwdgu, &dkudtu, &S11_c,
                            &S22_c, &S33_c, &S12_uv, &Om12_uv, &S23_vw, &Om23_vw, &S31_wu, &Om31_wu})
    for (int k = 1; k <= nl + 1; ++k)
      for (int j = 1; j <= nj + 1; ++j)
        for (int i = 1; i <= ni + 1; ++i)
          ASSERT_FALSE(std::isnan((*a)(i, j, k))) << a->name() << " " << i << " " << j << " " << k;
  EXPECT_EQ(dkudgu(3, 3, 2), 0.0);
  EXPECT_EQ(dkudgu(4, 3, 2), 0.0);
}

// The fatal checks print their report, close the project file and stop.
void mark_closed() { std::fputs("project file closed\n", stderr); }

TEST(VelocityGradientStops, NaNVelocityIsReportedByTheFirstCellThatMeetsIt) {
  Affine g;
  test::make_channel(6, 5, 3, g);
  test::set_velocity(g, linear_field);
  U_up(3, 2, 2) = std::nan("");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        set_close_hook(mark_closed);
        VELGRAD();
      },
      ::testing::ExitedWithCode(1),
      "^ dkudgu nan 2 2 2 NaN\n [^\n]+\n w qw [^\n]+\nproject file closed\n$");
}

// A finite gradient above 1e99 stops the run in the wu edges only.
TEST(VelocityGradientStops, HugeFiniteGradientStopsOnlyAtWuEdges) {
  Affine g;
  test::make_channel(6, 5, 3, g);
  test::set_velocity(g, [](double, double, double, double* u) { u[0] = u[1] = u[2] = 0.0; });
  W_wp(3, 2, 2) = 1e100;  // dkwdtu, dkwdyi of the same size pass
  EXPECT_EXIT(
      {
        dup2(2, 1);
        set_close_hook(mark_closed);
        VELGRAD();
      },
      ::testing::ExitedWithCode(1), "^ dkwdgu nan 3 2 2 1e\\+100\n [^\n]+\nproject file closed\n$");
}

}  // namespace
}  // namespace fluvia
