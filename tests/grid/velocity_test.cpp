// Node velocities from face velocities and back, and the weighted and plain
// transported variables.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "common/console.hpp"
#include "common/restore.hpp"
#include "fields/fields.hpp"
#include "grid/metric.hpp"
#include "grid/node_velocity.hpp"
#include "grid/weighted_vars.hpp"
#include "grid_fixture.hpp"

namespace fluvia {
namespace {

using test::make_grid;
using test::Point;
using test::set_nodes;
using test::sync_flcb;

constexpr double dx = 2.0, dy = 1.5, dz = 0.4, S = 0.1;

// Bed z = -S x under equal layers; a uniform Cartesian flow (u0, v0, w0) has
// the contravariant components U = u0/dx, V = v0/dy, W = (S u0 + w0)/dz
// (grad zeta = (S, 0, 1)/dz).
constexpr double u0 = 0.8, v0 = -0.3, w0 = 0.05;
constexpr double U0 = u0 / dx, V0 = v0 / dy, W0 = (S * u0 + w0) / dz;

void sloped_grid() {
  make_grid(8, 6, 4);
  set_nodes([](int i, int j, int k) {
    const double x = (i - 1) * dx;
    return Point{x, (j - 1) * dy, -S * x + (k - 1) * dz};
  });
  METRIC();
}

TEST(NodeVelocity, UniformFlowRoundTripOnASlopedGrid) {
  sloped_grid();
  U_up.fill(U0);
  V_vp.fill(V0);
  W_wp.fill(W0);
  UGRID();
  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= ny; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        EXPECT_NEAR(up(i, j, k), u0, 1e-13) << i << j << k;
        EXPECT_NEAR(vp(i, j, k), v0, 1e-13);
        EXPECT_NEAR(wp(i, j, k), w0, 1e-13);
      }
  U_up.zero();
  V_vp.zero();
  W_wp.zero();
  UGRID_inv();
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = -1; i <= nx + 1; ++i) EXPECT_NEAR(U_up(i, j, k), U0, 1e-13) << i << j << k;
  for (int k = 1; k <= nl; ++k)
    for (int j = 2; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) EXPECT_NEAR(V_vp(i, j, k), V0, 1e-13);
  for (int k = 2; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) EXPECT_NEAR(W_wp(i, j, k), W0, 1e-13);
  // Faces with a closed side take the grid velocity (0 at start-up): the
  // bank v-faces and the bed and surface w-faces.
  EXPECT_EQ(V_vp(3, 1, 2), 0.0);
  EXPECT_EQ(W_wp(3, 2, 1), 0.0);
  EXPECT_EQ(W_wp(3, 2, nz), 0.0);
}

TEST(NodeVelocity, ClosedCellsAndGridVelocityAtHalfClosedFaces) {
  sloped_grid();
  for (int k = 1; k <= nl; ++k) LCB(4, 3, k) = 1;  // one blocked column
  sync_flcb();
  METRIC();
  U_up.fill(U0);
  V_vp.fill(V0);
  W_wp.fill(W0);
  UGRID();
  EXPECT_NEAR(up(5, 4, 2), u0, 1e-12);  // beside the closed column
  EXPECT_NEAR(wp(5, 4, 2), w0, 1e-12);
  Ugvel_up(4, 3, 2) = 0.123;
  UGRID_inv();
  EXPECT_EQ(U_up(4, 3, 2), 0.123);  // fluid (3,3) beside closed (4,3)
  // A node inside the closed region: all eight cells closed.
  for (int k = 1; k <= nl; ++k)
    for (int j = 3; j <= 4; ++j)
      for (int i = 3; i <= 4; ++i) LCB(i, j, k) = 1;
  sync_flcb();
  UGRID();
  EXPECT_EQ(up(4, 4, 2), 0.0);
  EXPECT_EQ(wp(4, 4, 2), 0.0);
  UGRID_inv();
  EXPECT_EQ(U_up(4, 3, 2), 0.0);  // between two closed cells
}

TEST(NodeVelocity, NotANumberIsFatal) {
  sloped_grid();
  U_up.fill(U0);
  U_up(3, 3, 2) = std::nan("");
  EXPECT_EXIT(UGRID(), ::testing::ExitedWithCode(1), "");
}

TEST(WeightedVariables, RoundTripOnARandomGrid) {
  make_grid(7, 6, 3);
  std::mt19937 gen(21);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  set_nodes([&](int i, int j, int k) {
    return Point{(i - 1) * dx + 0.2 * std::sin(1.0 * i * j), (j - 1) * dy,
                 0.1 * std::cos(0.5 * i) + (k - 1) * dz * (1.0 + 0.1 * std::sin(0.3 * j))};
  });
  METRIC();
  Array3<double>* plain[] = {&U_up, &V_vp, &W_wp, &k_c, &eps_c, &Cs_c};
  std::vector<std::vector<double>> keep;
  for (Array3<double>* a : plain) {
    for (std::size_t n = 0; n < a->size(); ++n) a->data()[n] = u(gen);
    keep.emplace_back(a->data(), a->data() + a->size());
  }
  prim_to_cons();
  for (Array3<double>* a : plain) a->fill(7.0);
  cons_to_prim();
  const Array3<double>* weight[] = {&rgd_up, &rgd_vp, &rgd_wp, &rgd_c, &rgd_c, &rgd_c};
  for (int v = 0; v < 6; ++v) {
    const Array3<double>& a = *plain[v];
    const Array3<double>& w = *weight[v];
    for (std::size_t n = 0; n < a.size(); ++n) {
      const double r = w.data()[n];
      const double expect = (v >= 3 ? std::fabs(r) < 1e-8 : r == 0.0) ? 0.0 : keep[v][n];
      ASSERT_NEAR(a.data()[n], expect, 1e-14) << a.name() << " " << n;
    }
  }
}

// Divisors at their thresholds.
TEST(WeightedVariables, SmallWeights) {
  make_grid(5, 4, 2);
  struct Case {
    double rgd, weighted, plain;
  };
  const Case centre[] = {{5e-9, 1.0, 0.0}, {-5e-9, 1.0, 0.0}, {1e-8, 1.0, 1e8}, {2.0, 3.0, 1.5}};
  const Case face[] = {{0.0, 0.0, 0.0}, {0.0, 2.0, 2e16}, {4.0, 2.0, 2.0 / (4.0 + 1e-16)}};
  for (const Case& c : centre) {
    rgd_c(2, 2, 1) = c.rgd;
    rgdk_c(2, 2, 1) = c.weighted;
    rgdeps_c(2, 2, 1) = c.weighted;
    rgdCs_c(2, 2, 1) = c.weighted;
    cons_to_prim();
    EXPECT_EQ(k_c(2, 2, 1), c.plain) << c.rgd;
    EXPECT_EQ(eps_c(2, 2, 1), c.plain) << c.rgd;
    EXPECT_EQ(Cs_c(2, 2, 1), c.plain) << c.rgd;
  }
  for (const Case& c : face) {
    rgd_up(2, 2, 1) = c.rgd;
    Uflx_up(2, 2, 1) = c.weighted;
    cons_to_prim();
    EXPECT_EQ(U_up(2, 2, 1), c.plain) << c.rgd << " " << c.weighted;
  }
}

TEST(WeightedVariables, NotANumberVerticalFluxIsFatal) {
  make_grid(5, 4, 2);
  Wflx_wp(-1, 3, nl + 2) = std::nan("");
  EXPECT_EXIT(cons_to_prim(), ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace fluvia

namespace fluvia {
namespace {

// The fatal paths print their dump line, close the project file and end
// with status 1. The child's standard output is sent to its error stream so
// that the death test sees the line; the close hook stands for the project
// file.
void mark_closed() { std::fputs("project file closed\n", stderr); }

struct FatalCase {
  const char* name;
  Array3<double>* poisoned;
  int i, j, k;
  const char* expect;  // dump line head, then the hook
};

class NodeVelocityFatal : public ::testing::TestWithParam<FatalCase> {};

TEST_P(NodeVelocityFatal, DumpLineThenCloseAndStop) {
  const FatalCase c = GetParam();
  sloped_grid();
  U_up.fill(U0);
  V_vp.fill(V0);
  W_wp.fill(W0);
  (*c.poisoned)(c.i, c.j, c.k) = std::nan("");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        set_close_hook(mark_closed);
        UGRID();
      },
      ::testing::ExitedWithCode(1), std::string(c.expect) + ".*project file closed");
}

// The first node in k, j, i order that meets the poisoned value is (3,3,2)
// (a centre base vector reaches the nodes of its cell, (3..4, 3..4, 2..3)).
INSTANTIATE_TEST_SUITE_P(
    Poisoned, NodeVelocityFatal,
    ::testing::Values(FatalCase{"U_face", &U_up, 3, 3, 2, "^ UGRID nan 3 3 2 NaN 2 2 2 2 8 "},
                      FatalCase{"W_face", &W_wp, 3, 3, 2, "^ wgrid 3 3 2 NaN NaN "},
                      FatalCase{"x_base", &DXDGUc, 3, 3, 2, "^ up nan 3 3 2 NaN "},
                      FatalCase{"y_base", &DYDGUc, 3, 3, 2, "^ vp nan 3 3 2 NaN\n"},
                      FatalCase{"z_base", &DZDGUc, 3, 3, 2, "^ wp nan 3 3 2 NaN\n"}),
    [](const auto& q) { return std::string(q.param.name); });

TEST(WeightedVariables, NotANumberVerticalFluxDumpsTheElementThenClosesAndStops) {
  make_grid(5, 4, 2);
  rgd_wp(2, 3, 1) = 0.5;
  Wflx_wp(2, 3, 1) = std::nan("");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        set_close_hook(mark_closed);
        cons_to_prim();
      },
      ::testing::ExitedWithCode(1), "^ w flux nan 2 3 1 NaN NaN 0.5 0\nproject file closed");
}

}  // namespace
}  // namespace fluvia

namespace fluvia {
namespace {

// The sloped grid turned by an angle phi in plan: every base vector has x
// and y parts. A uniform flow (u0, v0, w0) has U = (u0 cos + v0 sin)/dx,
// V = (-u0 sin + v0 cos)/dy and W = (w0 + S (u0 cos + v0 sin))/dz.
TEST(NodeVelocity, UniformFlowRoundTripOnATurnedSlopedGrid) {
  const double phi = 0.6, cs = std::cos(phi), sn = std::sin(phi);
  make_grid(8, 6, 4);
  set_nodes([&](int i, int j, int k) {
    const double X = (i - 1) * dx, Y = (j - 1) * dy;
    return Point{X * cs - Y * sn, X * sn + Y * cs, -S * X + (k - 1) * dz};
  });
  METRIC();
  const double Ut = (u0 * cs + v0 * sn) / dx, Vt = (-u0 * sn + v0 * cs) / dy;
  const double Wt = (w0 + S * (u0 * cs + v0 * sn)) / dz;
  U_up.fill(Ut);
  V_vp.fill(Vt);
  W_wp.fill(Wt);
  UGRID();
  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) {
        EXPECT_NEAR(up(i, j, k), u0, 1e-13) << i << j << k;
        EXPECT_NEAR(vp(i, j, k), v0, 1e-13) << i << j << k;
        EXPECT_NEAR(wp(i, j, k), w0, 1e-13) << i << j << k;
      }
  U_up.zero();
  V_vp.zero();
  W_wp.zero();
  UGRID_inv();
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        EXPECT_NEAR(U_up(i, j, k), Ut, 1e-13) << i << j << k;
        if (j >= 2) {
          EXPECT_NEAR(V_vp(i, j, k), Vt, 1e-13) << i << j << k;
        }
        if (k >= 2) {
          EXPECT_NEAR(W_wp(i, j, k), Wt, 1e-13) << i << j << k;
        }
      }
}

}  // namespace
}  // namespace fluvia

namespace fluvia {
namespace {

// A uniform flow along a channel with side walls, the grid turned in plan:
// every node, the bank nodes and the ghost nodes beyond the walls included,
// carries the same velocity along the channel. A bank along y must keep the
// along-bank velocity of its nodes.
TEST(NodeVelocity, UniformFlowAlongAWalledChannelInAnyDirection) {
  const test::Restore keep(j_SBCr, j_SBCl, j_SBC);
  const double q = 0.7;  // m/s along the channel
  for (const double phi : {0.0, 0.5 * 3.141592653589793, 0.6, -2.5}) {
    SCOPED_TRACE(phi);
    const double cs = std::cos(phi), sn = std::sin(phi);
    make_grid(8, 6, 4);
    j_SBCr = 1;
    j_SBCl = 1;
    j_SBC = 1;
    for (int k = -2; k <= nl + 2; ++k)
      for (int i = -2; i <= nx + 2; ++i) {
        for (int j = -3; j <= 0; ++j) LCB(i, j, k) = LCB(i, 1 - j, k);
        for (int j = ny; j <= ny + 2; ++j) LCB(i, j, k) = LCB(i, 2 * ny - 1 - j, k);
      }
    sync_flcb();
    set_nodes([&](int i, int j, int k) {
      const double X = (i - 1) * dx, Y = (j - 1) * dy;
      return Point{X * cs - Y * sn, X * sn + Y * cs, -S * X + (k - 1) * dz};
    });
    METRIC();
    U_up.fill(q / dx);
    V_vp.fill(0.0);
    W_wp.fill(S * q / dz);
    UGRID();
    for (int k = 1; k <= nz; ++k)
      for (int j = -1; j <= ny + 1; ++j)
        for (int i = -1; i <= nx + 1; ++i) {
          EXPECT_NEAR(up(i, j, k), q * cs, 1e-13) << i << " " << j << " " << k;
          EXPECT_NEAR(vp(i, j, k), q * sn, 1e-13) << i << " " << j << " " << k;
          EXPECT_NEAR(wp(i, j, k), 0.0, 1e-13) << i << " " << j << " " << k;
        }
  }
}

}  // namespace
}  // namespace fluvia
