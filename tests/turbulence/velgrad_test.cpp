// Velocity gradients, strain rate and rotation of linear velocity fields on
// flat, sloped and skewed affine grids, where the discrete covariant
// derivative is exact: grad_b U^a = (Jinv A J)_ab for u = A x + c.
#include <gtest/gtest.h>

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "common/channel_fixture.hpp"
#include "common/console.hpp"
#include "common/flat_view.hpp"
#include "fields/grid_input.hpp"
#include "fields/step_work.hpp"
#include "fields/threads.hpp"
#include "grid/metric.hpp"
#include "grid/transfers.hpp"
#include "turb_fixture.hpp"
#include "turbulence/velgrad.hpp"
#include "turbulence/work_arrays.hpp"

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

// The gradients form the Christoffel symbols at the edges from the centre
// values. A unit velocity component picks them out: with U^c = 1 and the
// other two 0, grad_b U^a at an edge is Gamma^a_bc there, to the bit. Each
// must be the solver's centre-to-edge mean of the centre symbol, with side
// walls, across periodic ends and beside a closed cell; 0 where a cell
// around the edge is closed. The long channel has rows of several hundred
// edges, which the gradients form in more than one block.
struct EdgeCase {
  const char* name;
  bool walls, periodic;
  int nx;
};

class EdgeSymbols : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(EdgeSymbols, UnitComponentGivesTheEdgeMeanOfTheCentreSymbol) {
  test::Channel ch;
  ch.nx = GetParam().nx;
  ch.ny = 7;
  ch.nl = 4;
  ch.side_walls = GetParam().walls;
  ch.periodic = GetParam().periodic;
  ch.bed = [](double x, double y) { return 0.08 * std::sin(0.4 * x) * std::cos(0.7 * y) - 0.01 * x; };
  ch.surface = [](double x, double y) { return 1.2 + 0.05 * std::sin(0.3 * x + 0.5 * y); };
  test::with_every_module([&] { test::channel_store(ch); });
  // A curved, skewed plan, so that no symbol vanishes.
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) {
      x8(i, j) += 0.2 * std::sin(0.5 * j + 0.3 * i);
      y8(i, j) += 0.15 * std::cos(0.4 * i) + 0.05 * i;
    }
  test::channel_geometry();
  LCB(4, 3, 2) = 1;
  if (ni > 100) LCB(ni - 2, 5, 3) = 1;  // far along the long rows
  test::sync_flcb();
  METRIC();

  // Sign codes of Gamma^m_ab: the first and third sign are minus when the
  // index 2 occurs an odd number of times, the second when the index 1 does.
  auto sign = [](int m, int a, int b) {
    static char code[4];
    const int n1 = (m == 1) + (a == 1) + (b == 1), n2 = (m == 2) + (a == 2) + (b == 2);
    code[0] = code[2] = n2 % 2 ? '-' : '+';
    code[1] = n1 % 2 ? '-' : '+';
    code[3] = '\0';
    return code;
  };
  auto centre = [](int m, int a, int b) -> Array3<double>& {
    static Array3<double>* const t[3][3][3] = {
        {{&gam111_c, &gam112_c, &gam113_c}, {&gam121_c, &gam122_c, &gam123_c}, {&gam131_c, &gam132_c, &gam133_c}},
        {{&gam211_c, &gam212_c, &gam213_c}, {&gam221_c, &gam222_c, &gam223_c}, {&gam231_c, &gam232_c, &gam233_c}},
        {{&gam311_c, &gam312_c, &gam313_c}, {&gam321_c, &gam322_c, &gam323_c}, {&gam331_c, &gam332_c, &gam333_c}},
    };
    return *t[m - 1][a - 1][b - 1];
  };
  // grad_b U^a at its edges, with the index ranges the gradients fill.
  struct EdgeGradient {
    Array3<double>& grad;
    int a, b;
    char family;  // 'u' uv, 'v' vw, 'w' wu
  };
  const EdgeGradient grads[] = {{dkudyi, 1, 2, 'u'}, {dkvdgu, 2, 1, 'u'}, {dkvdtu, 2, 3, 'v'},
                                {dkwdyi, 3, 2, 'v'}, {dkwdgu, 3, 1, 'w'}, {dkudtu, 1, 3, 'w'}};
  Array3<double> expect("expect", standard_box());
  for (int c = 1; c <= 3; ++c) {
    Array3<double>* comp[3] = {&U_up, &V_vp, &W_wp};
    for (int q = 0; q < 3; ++q) comp[q]->fill(q + 1 == c ? 1.0 : 0.0);
    VELGRAD();
    for (const EdgeGradient& g : grads) {
      expect.zero();
      Array3<double>& src = centre(g.a, g.b, c);
      const char* s = sign(g.a, g.b, c);
      if (g.family == 'u') cen_to_uvp(src, expect, s);
      if (g.family == 'v') cen_to_vwp(src, expect, s);
      if (g.family == 'w') cen_to_wup(src, expect, s);
      const int i1 = g.family == 'v' ? ni : nx - i_REP;
      const int j1 = g.family == 'w' ? nj : ny - j_REP;
      const int k1 = g.family == 'u' ? nl : nl + 1;
      int bad = 0, nonzero = 0;
      for (int k = 1; k <= k1; ++k)
        for (int j = 1; j <= j1; ++j)
          for (int i = 1; i <= i1; ++i) {
            const int di = g.family == 'v' ? 0 : 1, dj = g.family == 'w' ? 0 : 1, dk = g.family == 'u' ? 0 : 1;
            const bool open = LCB(i, j, k) + LCB(i - di, j, k) + LCB(i, j - dj, k) + LCB(i - di, j - dj, k) +
                                  LCB(i, j, k - dk) + LCB(i - di, j, k - dk) + LCB(i, j - dj, k - dk) +
                                  LCB(i - di, j - dj, k - dk) ==
                              0;
            // The gradients odd across the channel vanish on a wall's bank line.
            const bool bank = g.family != 'w' && ((j == 1 && j_SBCr == 1) || (j == ny && j_SBCl == 1));
            const double want = open && !bank ? expect(i, j, k) : 0.0;
            nonzero += want != 0.0;
            if (g.grad(i, j, k) != want && bad++ == 0)
              ADD_FAILURE() << g.grad.name() << " with U^" << c << " = 1 at " << i << " " << j << " " << k << ": "
                            << g.grad(i, j, k) << " against " << want;
          }
      EXPECT_EQ(bad, 0) << g.grad.name() << " with U^" << c << " = 1";
      EXPECT_GT(nonzero, 0) << g.grad.name() << " with U^" << c << " = 1";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Banks, EdgeSymbols,
                         ::testing::Values(EdgeCase{"closed_banks", false, false, 9},
                                           EdgeCase{"side_walls", true, false, 9},
                                           EdgeCase{"periodic_walls", true, true, 9},
                                           EdgeCase{"long_rows_side_walls", true, false, 262}),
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

// A position is formed alike wherever it falls in its row: first or
// inside a block of positions, at an even or odd place, read through
// aligned or unaligned rows. On a flat uniform grid a velocity field moved
// by one cell along the channel must move every gradient, strain rate and
// rotation by one position, to the bit, away from the two ends. The rows
// are longer than one block; one length gives even strides, the other odd.
class ShiftedField : public ::testing::TestWithParam<int> {};

TEST_P(ShiftedField, MovesEveryResultByOnePosition) {
  Affine g;  // dx = 2: node and centre abscissae and their shifts are exact
  test::make_channel(GetParam(), 5, 3, g);
  auto flow = [](double shift) {
    return [shift](double x, double y, double z, double* u) {
      const double s = x + shift;
      u[0] = 0.6 + 0.1 * std::sin(0.3 * s) + 0.05 * y * z;
      u[1] = 0.04 * std::cos(0.2 * s) * (1.0 + y);
      u[2] = 0.01 * std::sin(0.5 * s) * z;
    };
  };
  Array3<double>* const out[] = {&S11_c,  &S22_c,   &S33_c,   &S12_uv,  &S23_vw, &S31_wu,
                                 &Om12_uv, &Om23_vw, &Om31_wu, &dkudyi,  &dkvdtu, &dkwdgu};
  std::vector<std::vector<double>> before;
  auto row = [](Array3<double>& a, int j, int k) {
    std::vector<double> r;
    for (int i = 4; i <= ni - 3; ++i) r.push_back(a(i, j, k));
    return r;
  };
  test::set_velocity(g, flow(0.0));
  VELGRAD();
  for (Array3<double>* a : out)
    for (int k = 1; k <= nl; ++k)
      for (int j = 1; j <= nj; ++j) before.push_back(row(*a, j, k));
  test::set_velocity(g, flow(g.dx));
  VELGRAD();
  std::size_t r = 0;
  for (Array3<double>* a : out)
    for (int k = 1; k <= nl; ++k)
      for (int j = 1; j <= nj; ++j, ++r)
        for (int i = 3; i <= ni - 4; ++i)
          ASSERT_EQ((*a)(i, j, k), before[r][i - 3]) << a->name() << " " << i << " " << j << " " << k;
}

INSTANTIATE_TEST_SUITE_P(LongRows, ShiftedField, ::testing::Values(270, 271));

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

// A row whose cells (and those of the rows its positions look at) are all
// open is formed without the flags, a row with closed cells with them, and a
// block of it with no open position stores +0 without the arithmetic. For
// each pattern of closed cells every result must be the same to the bit as
// when every row goes through the flags, and the same on any number of
// threads; a position that touches a closed cell holds +0 (sign included).
TEST(ClosedRows, RowsSkippingTheFlagsMatchTheFlaggedRowsOnAnyThreads) {
  struct Pattern {
    const char* name;
    void (*close)();
  };
  const Pattern patterns[] = {
      {"all open", [] {}},
      {"one cell", [] { LCB(12, 4, 3) = 1; }},
      {"whole row", [] {
         for (int i = 0; i <= ni + 1; ++i) LCB(i, 5, 4) = 1;
       }},
      {"half a row", [] {
         for (int i = 1; i <= ni / 2; ++i) LCB(i, 5, 4) = 1;
       }},
      {"dry column", [] {
         for (int k = 1; k <= nl; ++k) LCB(7, 6, k) = 1;
       }},
      {"whole layer", [] {
         for (int j = 1; j <= nj; ++j)
           for (int i = 0; i <= ni + 1; ++i) LCB(i, j, 2) = 1;
       }},
  };
  struct Out {
    Array3<double>* a;
    int di, dj, dk;  // the cells around a position: i-di..i, j-dj..j, k-dk..k
  };
  const Out outs[] = {{&dkudgu, 0, 0, 0},  {&dkvdyi, 0, 0, 0},  {&dkwdtu, 0, 0, 0},  {&dkudyi, 1, 1, 0},
                      {&dkvdgu, 1, 1, 0},  {&dkvdtu, 0, 1, 1},  {&dkwdyi, 0, 1, 1},  {&dkwdgu, 1, 0, 1},
                      {&dkudtu, 1, 0, 1},  {&S11_c, 0, 0, 0},   {&S22_c, 0, 0, 0},   {&S33_c, 0, 0, 0},
                      {&S12_uv, 1, 1, 0},  {&Om12_uv, 1, 1, 0}, {&S23_vw, 0, 1, 1},  {&Om23_vw, 0, 1, 1},
                      {&S31_wu, 1, 0, 1},  {&Om31_wu, 1, 0, 1}};
  auto snapshot = [&] {
    std::vector<std::vector<std::uint64_t>> r;
    for (const Out& o : outs) {
      r.emplace_back(o.a->size());
      for (std::size_t q = 0; q < o.a->size(); ++q) r.back()[q] = std::bit_cast<std::uint64_t>(o.a->data()[q]);
    }
    return r;
  };
  const int threads0 = omp_get_max_threads();
  for (const Pattern& p : patterns) {
    SCOPED_TRACE(p.name);
    Affine g;
    g.slope = 0.1;
    g.skew = 0.2;
    test::make_channel(30, 10, 8, g);
    ASSERT_TRUE(grid_threads());
    p.close();
    test::sync_flcb();
    test::set_velocity(g, linear_field);
    omp_set_num_threads(1);
    VELGRAD();
    const auto ref = snapshot();

    // Next to a closed cell: +0. The bank grid lines, which the ghost fill
    // writes, are left out.
    for (std::size_t n = 0; n < std::size(outs); ++n) {
      const Out& o = outs[n];
      int bad = 0;
      for (int k = 1; k <= nl + o.dk; ++k)
        for (int j = 2; j <= nj; ++j)
          for (int i = 1; i <= ni + o.di; ++i) {
            bool closed = false;
            for (int c = 0; c <= o.dk; ++c)
              for (int b = 0; b <= o.dj; ++b)
                for (int a = 0; a <= o.di; ++a) closed |= LCB(i - a, j - b, k - c) != 0;
            if (closed && std::bit_cast<std::uint64_t>((*o.a)(i, j, k)) != 0 && bad++ == 0)
              ADD_FAILURE() << o.a->name() << " at " << i << " " << j << " " << k << ": " << (*o.a)(i, j, k);
          }
      EXPECT_EQ(bad, 0) << o.a->name();
    }

    auto same = [&](const char* what) {
      const auto now = snapshot();
      for (std::size_t n = 0; n < std::size(outs); ++n) EXPECT_TRUE(now[n] == ref[n]) << outs[n].a->name() << " " << what;
    };
    for (const int t : {2, 3, 5}) {
      omp_set_num_threads(t);
      VELGRAD();
      same(t == 2 ? "on 2 threads" : t == 3 ? "on 3 threads" : "on 5 threads");
    }
    // Every row through the flags.
    std::fill(closed_rows.shut_.begin(), closed_rows.shut_.end(), 1);
    FlatStrides::take(U_up.view());
#pragma omp parallel num_threads(3)
    velgrad_team();
    same("with every row through the flags");
  }
  omp_set_num_threads(threads0);
}

// The closed rows formed by a team (each thread scanning its block of the
// flags, one thread settling the costs after the barrier) are those a
// single thread forms from scratch: the rows with a closed cell, the rows
// with an open one, and the costs by which the gradients, the strain and
// the centre fluxes share their rows, on any number of threads. The flags
// change between the last forming and the team's scan, so that the costs
// must be formed again.
TEST(ClosedRows, TeamScanFormsTheRowsAndCostsOfOneThread) {
  struct Pattern {
    const char* name;
    void (*close)();
  };
  const Pattern patterns[] = {
      {"unchanged", [] {}},
      {"one cell", [] { LCB(12, 4, 3) = 1; }},
      {"dry column", [] {
         for (int k = 1; k <= nl; ++k) LCB(7, 6, k) = 1;
       }},
      {"whole layer", [] {
         for (int j = 1; j <= nj; ++j)
           for (int i = 0; i <= ni + 1; ++i) LCB(i, j, 2) = 1;
       }},
      {"top row of the flags opened", [] {
         for (int i = 0; i <= ni + 1; ++i) LCB(i, nj + 1, nl + 1) = 0;
       }},
  };
  // The thread of each row of a loop shared by cost, on nth threads.
  const auto owners = [](const CostRows& c, int k0, int k1, int j0, int j1, int nth) {
    std::vector<int> who(std::size_t((k1 - k0 + 1) * (j1 - j0 + 1)), -1);
#pragma omp parallel num_threads(nth)
    c.each(k0, k1, j0, j1, [&](int j, int k) { who[std::size_t((k - k0) * (j1 - j0 + 1) + (j - j0))] = omp_get_thread_num(); });
    return who;
  };
  for (const Pattern& p : patterns)
    for (const int threads : {1, 3, 8}) {
      SCOPED_TRACE(std::string(p.name) + " on " + std::to_string(threads) + " threads");
      test::make_channel(30, 10, 8, Affine{});
      closed_rows = ClosedRows{};
      form_closed_rows();
      p.close();
      test::sync_flcb();
      closed_rows_prepare();
#pragma omp parallel num_threads(threads)
      {
        closed_rows_scan_team();
#pragma omp barrier
#pragma omp single
        closed_rows_settle();
      }
      const ClosedRows team = closed_rows;
      closed_rows = ClosedRows{};
      form_closed_rows();
      const ClosedRows& one = closed_rows;
      EXPECT_EQ(team.shut_, one.shut_);
      EXPECT_EQ(team.open_, one.open_);
      const int jt = std::max(ny - j_REP, nj);
      for (const int nth : {2, 3, 8}) {
        EXPECT_EQ(owners(team.gradients, 1, nl + 1, 1, jt, nth), owners(one.gradients, 1, nl + 1, 1, jt, nth)) << nth;
        EXPECT_EQ(owners(team.strain, 1, nl + 1, 1, jt, nth), owners(one.strain, 1, nl + 1, 1, jt, nth)) << nth;
        EXPECT_EQ(owners(team.fluxes, 1, nl, 1, nj, nth), owners(one.fluxes, 1, nl, 1, nj, nth)) << nth;
      }
    }
}

// The gradients live in the step work space, which holds what its last user
// left: every element of the eight slots, inside the loops' ranges or not,
// comes out as from a cleared work space, whatever the banks and ends (they
// set the ranges) and whatever the length of the rows (the clearing stores
// four values at a time).
TEST(WorkSpace, WhatItsLastUserLeftReachesNoGradient) {
  struct Case {
    const char* name;
    bool walls, periodic;
    int nx;
  };
  const Case cases[] = {
      {"closed banks", false, false, 9},
      {"side walls", true, false, 10},
      {"periodic between walls", true, true, 11},
      {"periodic", false, true, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Channel ch;
    ch.nx = c.nx;
    ch.ny = 6;
    ch.nl = 3;
    ch.side_walls = c.walls;
    ch.periodic = c.periodic;
    test::with_every_module([&] { test::channel_store(ch); });
    test::channel_geometry();
    test::set_velocity(Affine{}, linear_field);
    std::vector<std::vector<double>> cleared;
    for (int s = 0; s < 8; ++s) kStepWork[s]->zero();
    VELGRAD();
    for (int s = 0; s < 8; ++s) cleared.emplace_back(kStepWork[s]->data(), kStepWork[s]->data() + kStepWork[s]->size());
    for (int s = 0; s < 8; ++s) kStepWork[s]->fill(7.0);
    VELGRAD();
    for (int s = 0; s < 8; ++s) {
      int bad = 0;
      for (std::size_t q = 0; q < cleared[s].size(); ++q)
        bad += std::bit_cast<std::uint64_t>(kStepWork[s]->data()[q]) != std::bit_cast<std::uint64_t>(cleared[s][q]);
      EXPECT_EQ(bad, 0) << kStepWork[s]->name();
    }
  }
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

// A Christoffel symbol that is not a number in one cell reaches only the
// edge gradients of the pair that reads it (the symbols here are read by
// one pair alone, their transposes being themselves); the first edge it
// spoils, in the order of the rows, stops the run with the name of that
// gradient.
TEST(VelocityGradientStops, NaNSymbolStopsAtTheEdgeGradientThatReadsIt) {
  struct Case {
    Array3<double>* symbol;
    const char* report;
  };
  const Case cases[] = {
      {&gam233_c, "^ dkvdtu nan 3 2 2 NaN\nproject file closed\n$"},
      {&gam322_c, "^ dkwdyi nan 3 2 2 NaN\nproject file closed\n$"},
      {&gam122_c, "^ dkudyi nan 3 2 2 NaN\nproject file closed\n$"},
      {&gam211_c, "^ dkvdgu nan 3 2 2 NaN\nproject file closed\n$"},
      {&gam311_c, "^ dkwdgu nan 3 2 2 NaN\n [^\n]+\nproject file closed\n$"},
      {&gam133_c, "^ dkudtu nan 3 2 2 NaN\nproject file closed\n$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol->name());
    Affine g;
    test::make_channel(6, 5, 3, g);
    test::set_velocity(g, linear_field);
    (*c.symbol)(3, 2, 2) = std::nan("");
    EXPECT_EXIT(
        {
          dup2(2, 1);
          set_close_hook(mark_closed);
          VELGRAD();
        },
        ::testing::ExitedWithCode(1), c.report);
  }
}

// On a grid that runs on the threads, the report is the one a single thread
// meets first, whichever thread meets a fault first: every centre before any
// edge, and the edges in the order of their passes (vw, uv, wu) and rows.
// Each case spoils a late position of the earlier kind and an early position
// of the later kind, which another thread reaches first.
TEST(VelocityGradientStops, OnThreadsTheFirstFaultOfOneThreadIsReported) {
  // The set-up runs on the threads: the child that stops runs afresh, as a
  // forked copy of a process with a thread pool cannot open a region.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    Array3<double>* late;  // spoiled at (26, 8, 7)
    Array3<double>* early;  // spoiled at (3, 2, 2)
    const char* report;
  };
  const Case cases[] = {
      {"centre before edge", &U_up, &gam233_c,
       "^ dkudgu nan 25 8 7 NaN\n [^\n]+\n w qw [^\n]+\nproject file closed\n$"},
      {"vw edge before wu edge", &gam233_c, &gam133_c, "^ dkvdtu nan 26 8 7 NaN\nproject file closed\n$"},
      {"uv edge before wu edge", &gam122_c, &gam133_c, "^ dkudyi nan 26 8 7 NaN\nproject file closed\n$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Affine g;
    test::make_channel(30, 10, 8, g);
    ASSERT_TRUE(grid_threads());
    test::set_velocity(g, linear_field);
    (*c.late)(26, 8, 7) = std::nan("");
    (*c.early)(3, 2, 2) = std::nan("");
    EXPECT_EXIT(
        {
          std::fflush(stdout);
          dup2(2, 1);
          set_close_hook(mark_closed);
          omp_set_num_threads(3);
          VELGRAD();
        },
        ::testing::ExitedWithCode(1), c.report);
  }
}

// Between side walls the ghost fill zeroes the odd edge gradients on the
// bank grid lines. A symbol that is not a number in the ghost row beyond the
// left bank spoils only the uv edges on that line (here on the top layer,
// the last rows the search for an edge fault reaches): the run stops there
// on one thread and on three, before the ghost fill clears the line.
TEST(VelocityGradientStops, EdgeFaultOnABankLineStopsOnThreads) {
  // The set-up runs on the threads: the child that stops runs afresh, as a
  // forked copy of a process with a thread pool cannot open a region.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    test::Channel ch;
    ch.nx = 30;
    ch.ny = 10;
    ch.nl = 8;
    ch.side_walls = true;
    test::with_every_module([&] { test::channel_store(ch); });
    test::channel_geometry();
    ASSERT_TRUE(grid_threads());
    test::set_velocity(Affine{}, linear_field);
    gam122_c(26, ny, nl) = std::nan("");
    EXPECT_EXIT(
        {
          std::fflush(stdout);
          dup2(2, 1);
          set_close_hook(mark_closed);
          omp_set_num_threads(threads);
          VELGRAD();
        },
        ::testing::ExitedWithCode(1), "^ dkudyi nan 26 10 8 NaN\nproject file closed\n$");
  }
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

// A strain rate of a wu edge beyond 1e99 or not a number stops the run at
// the first such edge, with the edge means that formed it; a closed edge
// takes zero whatever its metric and does not stop it. The metric of one
// node, read only by the strain rates, is spoiled: node (4,1,2) is an end
// of the wu edge (4,1,2) alone.
TEST(VelocityGradientStops, StrainRateBeyondBoundStopsAtFirstOpenWuEdge) {
  struct Case {
    const char* name;
    double metric;
    bool closed;
    const char* report;  // empty: the run goes on
  };
  const Case cases[] = {
      {"NaN", std::nan(""), false, "^ ehantg nan 4 1 2 NaN [^\n]+\nproject file closed\n$"},
      {"infinite", HUGE_VAL, false, "^ ehantg nan 4 1 2 -?Infinity [^\n]+\nproject file closed\n$"},
      {"finite", 1e104, false, "^ ehantg nan 4 1 2 -?[0-9.]+e\\+10[0-9] [^\n]+\nproject file closed\n$"},
      {"NaN, closed", std::nan(""), true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Affine g;
    test::make_channel(6, 5, 3, g);
    if (c.closed) {
      LCB(4, 1, 2) = 1;
      test::sync_flcb();
    }
    test::set_velocity(g, linear_field);
    gi33_g(4, 1, 2) = c.metric;
    if (*c.report == '\0') {
      VELGRAD();
      EXPECT_EQ(std::signbit(S31_wu(4, 1, 2)), false);
      EXPECT_EQ(S31_wu(4, 1, 2), 0.0);
      EXPECT_EQ(Om31_wu(4, 1, 2), 0.0);
      continue;
    }
    EXPECT_EXIT(
        {
          dup2(2, 1);
          set_close_hook(mark_closed);
          VELGRAD();
        },
        ::testing::ExitedWithCode(1), c.report);
  }
}

}  // namespace
}  // namespace fluvia
