// Eddy viscosity, Reynolds stresses and production of k.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/console.hpp"
#include "common/runtime.hpp"
#include "turb_fixture.hpp"
#include "turbulence/edge_stress.hpp"
#include "turbulence/reynolds_stress.hpp"

namespace fluvia {
namespace {

using test::Affine;

// A pause reads one line of standard input: give it none.
const bool stdin_closed = std::freopen("/dev/null", "r", stdin) != nullptr;

constexpr double A[3][3] = {{0.3, -0.2, 0.5}, {0.1, 0.25, -0.4}, {-0.15, 0.35, -0.55}};

void linear_field(double x, double y, double z, double* u) {
  for (int a = 0; a < 3; ++a) u[a] = 0.5 + A[a][0] * x + A[a][1] * y + A[a][2] * z;
}
double grad(const Affine& g, int a, int b) {
  double s = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) s += g.Jinv(a, i) * A[i][j] * g.J(j, b);
  return s;
}
double strain(const Affine& g, int a, int b) {
  double s = 0.0;
  for (int m = 0; m < 3; ++m) s += g.gi(b, m) * grad(g, a, m) + g.gi(a, m) * grad(g, b, m);
  return s;
}

void uniform_turbulence(double K, double E) {
  k_c.fill(K);
  eps_c.fill(E);
}

int count(const std::string& s, const std::string& what) {
  int n = 0;
  for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

// Linear closure: nu_t = 0.09 k^2/eps; every stress component away from the
// walls is nu_t S^ab - (2/3) k g^ab; the production is tau^ab grad_a U_b.
class Boussinesq : public ::testing::TestWithParam<Affine> {};

TEST_P(Boussinesq, StressesAndProductionOfALinearField) {
  const Affine g = GetParam();
  test::make_channel(8, 7, 5, g);
  test::set_velocity(g, linear_field);
  const double K = 0.02, E = 0.003, nu = 0.09 * K * K / E;
  uniform_turbulence(K, E);
  REYNOL4(1);
  const double tol = 1e-7 * (nu * 2.0 + K);
  auto tau = [&](int a, int b) { return nu * strain(g, a, b) - 2.0 / 3.0 * K * g.gi(a, b); };

  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) ASSERT_NEAR(Nt_c(i, j, k), nu, 1e-15);
  for (int k = 2; k <= nl - 1; ++k)
    for (int j = 2; j <= nj - 1; ++j)
      for (int i = 1; i <= ni; ++i) {
        ASSERT_NEAR(RSGG(i, j, k), tau(0, 0), tol);
        ASSERT_NEAR(RSYY(i, j, k), tau(1, 1), tol);
        ASSERT_NEAR(RSTT(i, j, k), tau(2, 2), tol);
      }
  for (int k = 2; k <= nl - 1; ++k)
    for (int j = 2; j <= nj; ++j)
      for (int i = 1; i <= nx; ++i) ASSERT_NEAR(RSGY(i, j, k), tau(0, 1), tol) << i << j << k;
  for (int k = 2; k <= nl; ++k)
    for (int j = 2; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) ASSERT_NEAR(RSYT(i, j, k), tau(1, 2), tol) << i << j << k;
  for (int k = 2; k <= nl; ++k)
    for (int j = 2; j <= nj - 1; ++j)
      for (int i = 1; i <= nx; ++i) ASSERT_NEAR(RSTG(i, j, k), tau(2, 0), tol) << i << j << k;

  double pk = 0.0;
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      for (int c = 0; c < 3; ++c) pk += tau(a, b) * g.g(b, c) * grad(g, c, a);
  for (int k = 2; k <= nl - 1; ++k)
    for (int j = 2; j <= nj - 1; ++j)
      for (int i = 1; i <= ni; ++i) ASSERT_NEAR(Pk_c(i, j, k), pk, 1e-7 * std::fabs(pk)) << i << j << k;

  for (std::size_t n = 0; n < RSGY.size(); ++n) {
    ASSERT_EQ(RSYG.data()[n], RSGY.data()[n]);
    ASSERT_EQ(RSTY.data()[n], RSYT.data()[n]);
    ASSERT_EQ(RSGT.data()[n], RSTG.data()[n]);
  }
}

Affine sloped_skewed() {
  Affine g;
  g.slope = 0.1;
  g.skew = 0.3;
  return g;
}
INSTANTIATE_TEST_SUITE_P(Grids, Boussinesq, ::testing::Values(Affine{}, sloped_skewed()));

// Layers 4 mm thick under an eddy viscosity of 0.12 m2/s: at a 0.01 s step
// the vertical diffusion of the face velocities, nu g^33 dt = 75, is far
// past what the explicit momentum step damps (1/4). The vertical-shear edges
// (vw, wu), whose stresses carry the vertical shear of the face velocities u
// and v, take the viscosity 0.2 / (g^33 dt) instead; the uv edges and the
// cell centres keep nu_t.
class ThinLayers : public ::testing::TestWithParam<Affine> {};

TEST_P(ThinLayers, VerticalShearEdgesHoldTheViscosityTheStepCanDiffuse) {
  Affine g = GetParam();
  g.dz = 0.004;
  test::make_channel(8, 7, 5, g);
  test::set_velocity(g, linear_field);
  const double K = 0.02, E = 3e-4, nu = 0.09 * K * K / E;
  uniform_turbulence(K, E);
  dt = 0.01;
  REYNOL4(1);
  const double held = 0.2 / (g.gi(2, 2) * dt);
  ASSERT_LT(held, 1e-2 * nu);
  auto tau = [&](double n, int a, int b) { return n * strain(g, a, b) - 2.0 / 3.0 * K * g.gi(a, b); };
  auto near = [](double x, double want) { return std::fabs(x - want) <= 1e-9 * std::max(std::fabs(want), 1.0); };
  for (int k = 2; k <= nl; ++k)
    for (int j = 2; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) ASSERT_PRED2(near, RSYT(i, j, k), tau(held, 1, 2)) << i << j << k;
  for (int k = 2; k <= nl; ++k)
    for (int j = 2; j <= nj - 1; ++j)
      for (int i = 1; i <= nx; ++i) ASSERT_PRED2(near, RSTG(i, j, k), tau(held, 2, 0)) << i << j << k;
  for (int k = 2; k <= nl - 1; ++k)
    for (int j = 2; j <= nj; ++j)
      for (int i = 1; i <= nx; ++i) ASSERT_PRED2(near, RSGY(i, j, k), tau(nu, 0, 1)) << i << j << k;
  for (int k = 2; k <= nl - 1; ++k)
    for (int j = 2; j <= nj - 1; ++j)
      for (int i = 1; i <= ni; ++i) ASSERT_PRED2(near, RSTT(i, j, k), tau(nu, 2, 2)) << i << j << k;
}

INSTANTIATE_TEST_SUITE_P(Grids, ThinLayers, ::testing::Values(Affine{}, sloped_skewed()));

// Simple shear u = gamma z: P_k = nu_t gamma^2 away from bed and surface.
TEST(Production, SimpleShearGivesEddyViscosityTimesShearSquared) {
  Affine g;
  test::make_channel(6, 5, 5, g);
  const double gamma = 0.6;
  test::set_velocity(g, [&](double, double, double z, double* u) {
    u[0] = gamma * z;
    u[1] = u[2] = 0.0;
  });
  uniform_turbulence(0.01, 0.002);
  REYNOL4(1);
  for (int k = 2; k <= nl - 1; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i)
        EXPECT_NEAR(Pk_c(i, j, k), Nt_c(i, j, k) * gamma * gamma, 1e-14) << i << j << k;
}

// Free-surface damping and time scale, one cell at depth d below zpc:
// nu_t = 0.09 k^2/eps (1 - exp(-10 d eps_top / k_top^1.5)), at least 0.
struct DampingCase {
  const char* name;
  double k_top, e_top, depth, E;
  double f_s;  // expected damping factor; NaN: from the formula
};

class SurfaceDamping : public ::testing::TestWithParam<DampingCase> {};

TEST_P(SurfaceDamping, EddyViscosityOfTheSecondLayer) {
  const DampingCase c = GetParam();
  Affine g;
  test::make_channel(5, 4, 4, g);
  const double K = 0.03;
  uniform_turbulence(K, c.E);
  for (int j = -1; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      k_c(i, j, nl) = c.k_top;
      eps_c(i, j, nl) = c.e_top;
    }
  const double zc = 1.5 * g.dz;  // centre of layer 2
  zpc.fill(zc + c.depth);
  REYNOL4(1);
  const double fs = std::isnan(c.f_s) ? 1.0 - std::exp(-10.0 * c.depth * c.e_top / std::pow(c.k_top, 1.5)) : c.f_s;
  // eps below the floor of the depth-bounded time scale takes the floor.
  const double h = zpc(2, 2) - zb(2, 2);
  const double E = std::max(c.E, std::pow(0.09, 0.75) * std::pow(K, 1.5) / (0.41 * h));
  const double expect = 0.09 * K * K / E * fs;
  EXPECT_NEAR(Nt_c(2, 2, 2), expect, 1e-13 * std::max(1.0, expect));
}

// The time scale k/eps is bounded by the depth h: nu_t approaches
// 0.09^(1/4) 0.41 h sqrt(k) without a jump as eps falls to 0, and a cell
// whose eps lies above the floor keeps 0.09 k^2/eps.
TEST(DepthBoundedTimeScale, ContinuousAsDissipationVanishes) {
  Affine g;
  test::make_channel(5, 4, 4, g);
  const double K = 0.01;
  const double depth = 0.5;
  const double cap = std::pow(0.09, 0.25) * 0.41 * depth * std::sqrt(K);
  const double e_floor = std::pow(0.09, 0.75) * std::pow(K, 1.5) / (0.41 * depth);
  struct Row {
    double E, nt;
  };
  for (const Row r : {Row{0.0, cap}, Row{1e-12, cap}, Row{0.5 * e_floor, cap}, Row{2.0 * e_floor, 0.5 * cap},
                      Row{1e-3, 0.09 * K * K / 1e-3}}) {
    uniform_turbulence(K, r.E);
    // No surface damping: the top layer holds no turbulence.
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) k_c(i, j, nl) = 0.0;
    zpc.fill(depth);
    zb.fill(0.0);
    REYNOL4(1);
    EXPECT_NEAR(Nt_c(2, 2, 2), r.nt, 1e-12 * r.nt) << "eps " << r.E;
  }
  // A dry column (surface at or below the bed) has no length scale and no
  // eddy viscosity; a thin one a small, finite one.
  for (const double h : {0.0, -0.1, 1e-9}) {
    uniform_turbulence(K, 0.0);
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) k_c(i, j, nl) = 0.0;
    zpc.fill(h);
    zb.fill(0.0);
    REYNOL4(1);
    const double want = (h > 0.0) ? std::pow(0.09, 0.25) * 0.41 * h * std::sqrt(K) : 0.0;
    EXPECT_TRUE(std::isfinite(Nt_c(2, 2, 2))) << "depth " << h;
    EXPECT_NEAR(Nt_c(2, 2, 2), want, 1e-12 * std::max(want, 1e-300)) << "depth " << h;
  }
}

// Where the bounded denominator max(eps, floor) is not positive the time
// scale is 0, not k/0: at k = 1e-300 the floor k^(3/2) underflows to 0, so
// eps = 0 or eps < 0 would give an infinite time scale and eddy viscosity.
TEST(DepthBoundedTimeScale, ZeroWhereTheDenominatorIsNotPositive) {
  set_flush_to_zero();
  struct Row {
    double K, E, h, T;
  };
  for (const Row r : {Row{1e-300, 0.0, 1.0, 0.0}, Row{1e-300, -1e-3, 1.0, 0.0}, Row{1e-300, -0.0, 0.5, 0.0},
                      Row{1e-300, 1e-290, 1.0, 1e-10}, Row{0.01, -1.0, 0.5, 0.01 / (0.16431676725154984 * 1e-3 / 0.205)}}) {
    const double T = bounded_time_scale(r.K, r.E, r.h);
    EXPECT_TRUE(std::isfinite(T)) << "k " << r.K << " eps " << r.E;
    EXPECT_NEAR(T, r.T, 1e-12 * r.T) << "k " << r.K << " eps " << r.E;
  }
}

// The non-linear closure bounds the time scale at the cell edges as at the
// centres. With eps below the floor of the bound, every stress (centres and
// the three kinds of edges) and the production equal those of eps at the
// floor: no edge loses its non-linear terms as eps falls under a switch, and
// none takes the unbounded k/eps.
TEST(DepthBoundedTimeScale, EdgesOfTheNonLinearClosureTakeTheBoundToo) {
  ASSERT_TRUE(stdin_closed);
  Affine g;
  test::make_channel(6, 5, 6, g);
  i_Non_L = 3;
  i_AHK = 1;
  C1 = 0.4;
  C2 = 0.1;
  C3 = -0.13;
  C4 = 0.05;
  C5 = 0.07;
  test::set_velocity(g, linear_field);
  const double K = 0.02, depth = nl * g.dz;
  const double e_floor = 0.16431676725154984 * K * std::sqrt(K) / (0.41 * depth);
  Array3<double>* const stresses[] = {&RSGG, &RSYY, &RSTT, &RSGY, &RSYT, &RSTG, &Nt_c, &Pk_c};
  auto run = [&](double E) {
    uniform_turbulence(K, E);
    // No surface damping: the top layer holds no turbulence.
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) k_c(i, j, nl) = 0.0;
    zpc.fill(depth);
    zb.fill(0.0);
    // Each run is a step of its own: the metric first (the closure reads
    // the Christoffel symbols the metric of its step leaves at the centres).
    METRIC();
    REYNOL4(1);
    std::vector<double> v;
    // Centres and edges away from the top layer, whose k differs (the
    // production of layer nl - 1 takes the edges next to it).
    for (Array3<double>* a : stresses)
      for (int k = 1; k <= nl - 2; ++k)
        for (int j = 0; j <= ny; ++j)
          for (int i = 0; i <= nx; ++i) v.push_back((*a)(i, j, k));
    return v;
  };
  const std::vector<double> want = run(e_floor);
  double scale = 0.0;
  for (double x : want) scale = std::max(scale, std::abs(x));
  ASSERT_GT(scale, 0.0);
  for (const double E : {0.0, 1e-12, 0.5 * e_floor}) {
    const std::vector<double> got = run(E);
    ASSERT_EQ(got.size(), want.size());
    std::size_t bad = 0;
    for (std::size_t n = 0; n < got.size(); ++n)
      if (!(std::abs(got[n] - want[n]) <= 1e-12 * scale)) ++bad;
    EXPECT_EQ(bad, 0u) << "eps " << E << " (floor " << e_floor << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SurfaceDamping,
    ::testing::Values(DampingCase{"deep", 0.02, 0.004, 0.3, 0.002, NAN},
                      DampingCase{"shallow", 0.02, 0.004, 0.01, 0.002, NAN},
                      DampingCase{"no_top_turbulence", 1e-9, 0.004, 0.01, 0.002, 1.0},
                      DampingCase{"centre_above_surface", 0.02, 0.004, -0.05, 0.002, 0.0},
                      DampingCase{"no_dissipation", 0.02, 0.004, 0.3, 1e-9, NAN}),
    [](const auto& p) { return std::string(p.param.name); });

// Non-linear closure in simple shear u = gamma z: with s = gamma T the
// closed forms of the physical stresses are
//   nu_t   = 0.09 T k min(R, 1),  R = (1 + (a1+a2) s^2)/(1 + (b1+b2+b3) s^2 + (b4+2 b5) s^4)
//   F      = 1/(1 + (h1+h2) s^2)
//   tau11  = -nu_t F T gamma^2 (-2f + e/3 - d/3) - 2k/3
//   tau22  = -nu_t F T gamma^2 (-2e/3 + 2d/3)    - 2k/3
//   tau33  = -nu_t F T gamma^2 ( 2f + e/3 - d/3) - 2k/3
//   tau31  = nu_t gamma (1 + 2 C5 F s^2)          (the C5 term only with cubic terms)
struct CoeffSet {
  const char* name;
  int ahk, non_l;
  double a1, a2, b1, b2, b3, b4, b5, h1, h2;
};

class NonLinearShear : public ::testing::TestWithParam<CoeffSet> {};

TEST_P(NonLinearShear, NormalAndShearStressesMatchClosedForms) {
  ASSERT_TRUE(stdin_closed);
  const CoeffSet c = GetParam();
  Affine g;
  test::make_channel(6, 5, 6, g);
  i_Non_L = c.non_l;
  i_AHK = c.ahk;
  C1 = 0.4;
  C2 = 0.1;
  C3 = -0.13;
  C4 = 0.05;
  C5 = 0.07;
  const double gamma = 0.8, K = 0.02, E = 0.004, T = K / E, s = gamma * T;
  test::set_velocity(g, [&](double, double, double z, double* u) {
    u[0] = gamma * z;
    u[1] = u[2] = 0.0;
  });
  uniform_turbulence(K, E);
  const auto pauses = pause_count();
  ::testing::internal::CaptureStdout();
  REYNOL4(1);
  const std::string out = ::testing::internal::GetCapturedStdout();
  if (c.ahk == 0 || c.ahk == 1) {
    EXPECT_EQ(out, "");
  } else {
    EXPECT_EQ(out, " i_AHK SELECTION ERROR IN REYNOL4 !!!!!!\n");
    EXPECT_EQ(pause_count() - pauses, 1);
  }

  const double e = 0.25 * (C2 + C1 + C3), f = 0.25 * (C3 - C1), d = 0.25 * (C2 - C1 - C3);
  const double R = (1 + (c.a1 + c.a2) * s * s) / (1 + (c.b1 + c.b2 + c.b3) * s * s + (c.b4 + 2 * c.b5) * s * s * s * s);
  const double nu = 0.09 * T * K * std::min(R, 1.0);
  const double F = 1.0 / (1.0 + (c.h1 + c.h2) * s * s);
  const double t11 = -nu * F * T * gamma * gamma * (-2 * f + e / 3 - d / 3) - 2 * K / 3;
  const double t22 = -nu * F * T * gamma * gamma * (-2 * e / 3 + 2 * d / 3) - 2 * K / 3;
  const double t33 = -nu * F * T * gamma * gamma * (2 * f + e / 3 - d / 3) - 2 * K / 3;
  const double t31 = nu * gamma * (1.0 + (c.non_l == 3 ? 2.0 * C5 * F * s * s : 0.0));
  const double tol = 1e-7 * K;
  for (int k = 2; k <= nl - 1; ++k)
    for (int j = 2; j <= nj - 1; ++j)
      for (int i = 1; i <= ni; ++i) {
        ASSERT_NEAR(Nt_c(i, j, k), nu, 1e-13) << i << j << k;
        ASSERT_NEAR(Sstr_c(i, j, k), s, 1e-12);
        ASSERT_NEAR(Srot_c(i, j, k), s, 1e-12);
        ASSERT_NEAR(SR_c(i, j, k), s, 1e-12);
        ASSERT_NEAR(RSGG(i, j, k) * g.dx * g.dx, t11, tol) << i << j << k;
        ASSERT_NEAR(RSYY(i, j, k) * g.dy * g.dy, t22, tol) << i << j << k;
        ASSERT_NEAR(RSTT(i, j, k) * g.dz * g.dz, t33, tol) << i << j << k;
      }
  for (int k = 3; k <= nl - 1; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= nx; ++i) ASSERT_NEAR(RSTG(i, j, k) * g.dx * g.dz, t31, tol) << i << j << k;
}

INSTANTIATE_TEST_SUITE_P(
    Sets, NonLinearShear,
    ::testing::Values(
        CoeffSet{"ahk1_quadratic", 1, 2, 0.005, 0.0068, 0.008, 0.004, -0.003, 0.00025, 5e-5, 0.01, 0.003},
        CoeffSet{"ahk0_quadratic", 0, 2, 0.0028, 0.007, 0.0085, 0.004, -0.003, 0.00025, 5e-5, 0.01, 0.003},
        CoeffSet{"ahk1_cubic", 1, 3, 0.005, 0.0068, 0.008, 0.004, -0.003, 0.00025, 5e-5, 0.01, 0.003},
        CoeffSet{"ahk0_cubic", 0, 3, 0.0028, 0.007, 0.0085, 0.004, -0.003, 0.00025, 5e-5, 0.01, 0.003},
        CoeffSet{"unknown_set", 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    [](const auto& p) { return std::string(p.param.name); });

// A shear that changes sign from one layer to the next, u = A (-1)^(k-1),
// in a uniform plane strain u = a x, w = -a z. The cell centres take the
// shear as the mean of the edges above and below them, where it cancels, so
// their strain parameter, and with it the factor F of the non-linear terms,
// sees only the plane strain; the edges see the full layer shear. Every
// interior wu edge must still carry a shear stress of the sign of its own
// strain: a stress of the opposite sign feeds the mode instead of damping
// it (thin layers on a shallow floodplain blew up on it).
struct LayerModeCase {
  const char* name;
  int non_l;
  double a;  // plane strain rate (1/s)
};

class LayerMode : public ::testing::TestWithParam<LayerModeCase> {};

TEST_P(LayerMode, EdgeShearStressOpposesTheLayerShear) {
  ASSERT_TRUE(stdin_closed);
  const LayerModeCase c = GetParam();
  Affine g;
  test::make_channel(6, 5, 6, g);
  i_Non_L = c.non_l;
  i_AHK = 0;
  C1 = 0.4;
  C2 = 0.1;
  C3 = -0.13;
  C4 = 0.05;
  C5 = 0.07;
  const double A = 0.2, dz = g.dz;
  test::set_velocity(g, [&](double x, double, double z, double* u) {
    u[0] = c.a * x + A * std::cos(M_PI * (z / dz - 0.5));
    u[1] = 0.0;
    u[2] = -c.a * z;
  });
  uniform_turbulence(0.02, 0.002);  // T = 10 s
  zpc.fill(nl * dz);
  zb.fill(0.0);
  REYNOL4(1);
  int against = 0, checked = 0;
  for (int k = 3; k <= nl - 1; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 2; i <= nx - 1; ++i) {
        ASSERT_GT(std::abs(S31_wu(i, j, k)), 1.0) << i << j << k;
        ++checked;
        if (!(RSTG(i, j, k) * S31_wu(i, j, k) > 0.0)) ++against;
      }
  EXPECT_GT(checked, 0);
  EXPECT_EQ(against, 0) << "of " << checked << " edges";
}

INSTANTIATE_TEST_SUITE_P(Cases, LayerMode,
                         ::testing::Values(LayerModeCase{"quadratic_stretch", 2, 0.5},
                                           LayerModeCase{"quadratic_squeeze", 2, -0.5},
                                           LayerModeCase{"cubic_stretch", 3, 0.5},
                                           LayerModeCase{"cubic_squeeze", 3, -0.5}),
                         [](const auto& p) { return std::string(p.param.name); });

// Cells beside closed cells take fixed fractions of k in -g_aa tau^aa.
struct WallCase {
  const char* name;
  int non_l;
  int i, j, k;          // the cell
  int ci, cj, ck;       // a cell closed for the case (0, 0, 0: none)
  double f1, f2, f3;    // expected -g_aa tau^aa / k
};

class NearWall : public ::testing::TestWithParam<WallCase> {};

TEST_P(NearWall, FixedAnisotropy) {
  const WallCase c = GetParam();
  Affine g;
  test::make_channel(7, 6, 4, g);
  if (c.ci != 0) {
    LCB(c.ci, c.cj, c.ck) = 1;
    test::sync_flcb();
  }
  i_Non_L = c.non_l;
  test::set_velocity(g, linear_field);
  const double K = 0.05;
  uniform_turbulence(K, 0.01);
  REYNOL4(1);
  EXPECT_NEAR(-RSGG(c.i, c.j, c.k) * g.g(0, 0) / K, c.f1, 1e-12);
  EXPECT_NEAR(-RSYY(c.i, c.j, c.k) * g.g(1, 1) / K, c.f2, 1e-12);
  EXPECT_NEAR(-RSTT(c.i, c.j, c.k) * g.g(2, 2) / K, c.f3, 1e-12);
}

// C1 = 0.4, C3 = -0.13: (2 + 2 C1 - C3)/3 = 0.97667, (2 - C1 - C3)/3 =
// 0.57667, (2 + 2 C3 - C1)/3 = 0.44667.
constexpr double fa = 2.93 / 3, fb = 1.73 / 3, fc = 1.34 / 3, iso = 2.0 / 3;
INSTANTIATE_TEST_SUITE_P(
    Cases, NearWall,
    ::testing::Values(WallCase{"bed", 2, 3, 3, 1, 0, 0, 0, fa, fb, fc},
                      WallCase{"surface", 2, 3, 3, 4, 0, 0, 0, fa, fb, fc},
                      WallCase{"side_wall", 2, 3, 1, 2, 0, 0, 0, fa, fc, fb},
                      WallCase{"obstacle_in_i", 2, 3, 3, 2, 4, 3, 2, fc, (2 - fc) / 2, (2 - fc) / 2},
                      WallCase{"bed_and_side_wall", 2, 3, 1, 1, 0, 0, 0, fa, fb, fc},
                      WallCase{"linear_bed", 1, 3, 3, 1, 0, 0, 0, iso, iso, iso},
                      WallCase{"linear_side_wall", 1, 3, 1, 2, 0, 0, 0, iso, iso, iso},
                      WallCase{"linear_obstacle", 1, 3, 3, 2, 2, 3, 2, iso, iso, iso},
                      // The closed cell only in the next row across or the
                      // next layer up: the row itself is all open.
                      WallCase{"linear_obstacle_in_j", 1, 3, 3, 2, 3, 4, 2, iso, iso, iso},
                      WallCase{"linear_obstacle_in_k", 1, 3, 3, 2, 3, 3, 3, iso, iso, iso}),
    [](const auto& p) { return std::string(p.param.name); });

// Slip side walls: the first cell beside a bank takes RSGG and RSYY of its
// open neighbour; RSTT keeps its own side-wall value.
TEST(SideWallCopy, FirstRowTakesTheNextRowsNormalStresses) {
  Affine g;
  test::make_channel(6, 6, 4, g);
  test::set_velocity(g, linear_field);
  uniform_turbulence(0.02, 0.003);
  i_WALLSLIP = 0;
  REYNOL4(1);
  for (int k = 1; k <= nl; ++k)
    for (int i = 1; i <= ni; ++i) {
      EXPECT_EQ(RSGG(i, 1, k), RSGG(i, 2, k));
      EXPECT_EQ(RSYY(i, 1, k), RSYY(i, 2, k));
      EXPECT_EQ(RSGG(i, nj, k), RSGG(i, nj - 1, k));
      EXPECT_EQ(RSYY(i, nj, k), RSYY(i, nj - 1, k));
    }
  EXPECT_NE(RSTT(3, 1, 2), RSTT(3, 2, 2));
}

// A row of cells several times as long as the stretch the linear closure
// forms at a time, with closed cells under a free surface close enough to
// damp: one cell inside a stretch and at either side of a stretch boundary
// (128 | 129), and a run that fills a whole stretch (129..256, which has no
// open cell and so none beside a closed one). Every open cell away from the
// closed ones takes the damped eddy viscosity, the cells beside them the
// near-wall stresses, the closed cells zero stresses and their old nu_t.
TEST(LongRows, EddyViscosityAndWallStressesAlongTheRow) {
  struct Run {
    int first, last;  // the closed cells of row (j, k) = (2, 2)
  };
  for (const Run ob : {Run{200, 200}, Run{128, 128}, Run{129, 129}, Run{129, 256}}) {
    SCOPED_TRACE(::testing::Message() << ob.first << ".." << ob.last);
    Affine g;
    test::make_channel(301, 4, 3, g);
    for (int i = ob.first; i <= ob.last; ++i) LCB(i, 2, 2) = 1;
    test::sync_flcb();
    test::set_velocity(g, linear_field);
    const double K = 0.03, E = 0.001;
    uniform_turbulence(K, E);
    zpc.fill(3.0 * g.dz);
    for (int i = ob.first; i <= ob.last; ++i) Nt_c(i, 2, 2) = 5.0;
    REYNOL4(1);
    const double d = 1.5 * g.dz;  // depth of the centres of layer 2
    const double fs = 1.0 - std::exp(-10.0 * d * E / std::pow(K, 1.5));
    ASSERT_LT(fs, 0.999);
    const double h = zpc(2, 2) - zb(2, 2);
    const double e = std::max(E, std::pow(0.09, 0.75) * std::pow(K, 1.5) / (0.41 * h));
    for (int i : {2, 127, 128, 129, 130, 198, 202, 256, 257, 258, 299}) {
      if (i >= ob.first && i <= ob.last) continue;
      EXPECT_NEAR(Nt_c(i, 2, 2), 0.09 * K * K / e * fs, 1e-14) << i;
      // (away from the closed cells and their near neighbours)
      if (i < ob.first - 2 || i > ob.last + 2) {
        EXPECT_NEAR(RSGG(i, 2, 2), RSGG(2, 2, 2), 1e-12 * std::fabs(RSGG(2, 2, 2))) << i;
      }
    }
    for (int i = ob.first; i <= ob.last; ++i) {
      EXPECT_EQ(Nt_c(i, 2, 2), 5.0) << i;
      EXPECT_EQ(RSGG(i, 2, 2), 0.0) << i;
      EXPECT_EQ(RSYY(i, 2, 2), 0.0) << i;
      EXPECT_EQ(RSTT(i, 2, 2), 0.0) << i;
    }
    for (int i : {ob.first - 1, ob.last + 1}) {
      EXPECT_NEAR(-RSGG(i, 2, 2) * g.g(0, 0) / K, 2.0 / 3, 1e-12) << i;
      EXPECT_NEAR(-RSYY(i, 2, 2) * g.g(1, 1) / K, 2.0 / 3, 1e-12) << i;
      EXPECT_NEAR(-RSTT(i, 2, 2) * g.g(2, 2) / K, 2.0 / 3, 1e-12) << i;
    }
  }
}

// Edges touching closed cells carry the isotropic part with the mean k of
// their fluid cells, for either closure: on a sloped grid g^31 != 0 at the
// bed. k grows upwards, so that the mean over the fluid cells differs from
// the mean over all four cells of an edge, which an interior edge takes.
class WallEdges : public ::testing::TestWithParam<int> {};

TEST_P(WallEdges, IsotropicPartWithTheFluidMeanOfK) {
  Affine g;
  g.slope = 0.2;
  test::make_channel(6, 5, 3, g);
  test::set_velocity(g, linear_field);
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        k_c(i, j, k) = 0.01 * (i + 3) + 0.001 * j + 0.004 * k;
        eps_c(i, j, k) = 0.002;
      }
  i_Non_L = GetParam();
  REYNOL4(1);
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= nx; ++i) {
      const double kmean = 0.5 * (k_c(i - 1, j, 1) + k_c(i, j, 1));
      EXPECT_NEAR(RSTG(i, j, 1), -g.gi(2, 0) * 0.66666667 * kmean, 1e-15);
      EXPECT_EQ(RSTG(i, j, nl + 2), 0.0);
    }
  // A wu edge whose four cells are all closed (beyond the top level).
  LCB(2, 2, nl) = 1;
  LCB(3, 2, nl) = 1;
  test::sync_flcb();
  REYNOL4(1);
  EXPECT_EQ(RSTG(3, 2, nl + 1), 0.0);
  EXPECT_NEAR(RSTG(3, 2, nl), -g.gi(2, 0) * 0.66666667 * 0.5 * (k_c(2, 2, nl - 1) + k_c(3, 2, nl - 1)), 1e-15);
}

INSTANTIATE_TEST_SUITE_P(Closures, WallEdges, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 1 ? std::string("linear") : std::string("quadratic"); });

// Messages: an invalid closure switch, a cell flag outside 0 and 1, and a
// linear shear stress above 1000 at a wu edge; each line waits for Enter.
TEST(ReynoldsMessages, InvalidClosureSwitchPerCellAndEdge) {
  ASSERT_TRUE(stdin_closed);
  Affine g;
  test::make_channel(5, 4, 3, g);
  test::set_velocity(g, linear_field);
  uniform_turbulence(0.02, 0.003);
  i_Non_L = 0;
  RSGG.fill(7.0);
  const auto pauses = pause_count();
  ::testing::internal::CaptureStdout();
  REYNOL4(1);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Interior cells: j = 2, k = 2, i = 1..4; interior uv edges: j = 2..3,
  // k = 1..3, i = 1..5; vw: j = 2..3, k = 2..3, i = 1..4; wu: j = 1..3,
  // k = 2..3, i = 1..5 (their text is that of the vw edges).
  EXPECT_EQ(count(out, " i_Non_L selection error REYNOL_3rd !!!!!\n"), 4);
  EXPECT_EQ(count(out, " i_Non_L selection error in RSGY\n"), 30);
  EXPECT_EQ(count(out, " i_Non_L selection error in RSYT\n"), 16 + 30);
  EXPECT_EQ(pause_count() - pauses, 80);
  EXPECT_EQ(RSGG(2, 2, 2), 7.0);  // not written
  EXPECT_NE(RSGG(2, 2, 1), 7.0);  // near-wall values still are
}

TEST(ReynoldsMessages, CellFlagOutsideZeroAndOneIsSkipped) {
  ASSERT_TRUE(stdin_closed);
  Affine g;
  test::make_channel(5, 4, 3, g);
  uniform_turbulence(0.02, 0.003);
  LCB(2, 2, 2) = 2;
  RSGG(2, 2, 2) = 7.0;
  Nt_c(2, 2, 2) = 5.0;
  const auto pauses = pause_count();
  ::testing::internal::CaptureStdout();
  REYNOL4(1);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(count(out, " reynol_3rd LCB error !!!!!!!!!!\n"), 1);
  EXPECT_EQ(pause_count() - pauses, 1);
  EXPECT_EQ(RSGG(2, 2, 2), 7.0);
  EXPECT_EQ(Nt_c(2, 2, 2), 5.0);
}

TEST(ReynoldsMessages, LargeLinearShearStressAtWuEdges) {
  ASSERT_TRUE(stdin_closed);
  Affine g;
  test::make_channel(5, 4, 4, g);
  test::set_velocity(g, [](double, double, double z, double* u) {
    u[0] = z;
    u[1] = u[2] = 0.0;
  });
  uniform_turbulence(1.0, 1e-6);  // nu_t = 9e4
  // A step short enough that the edges keep that viscosity (they hold it to
  // 0.2 / (g^33 dt), 3.2 m2/s at the fixture's 0.01 s).
  dt = 1e-8;
  const auto pauses = pause_count();
  ::testing::internal::CaptureStdout();
  REYNOL4(1);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Interior wu edges: k = 2..4, j = 1..3, i = 1..5.
  EXPECT_EQ(count(out, " rstg>1000a "), 45);
  EXPECT_EQ(count(out, " rstg>1000b "), 45);
  EXPECT_EQ(pause_count() - pauses, 45);
  EXPECT_EQ(out.substr(0, out.find('\n')), " rstg>1000a 1 1 2");
}

}  // namespace
}  // namespace fluvia
