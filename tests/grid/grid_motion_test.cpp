// Grid motion, free-surface nodes, grid velocities, moving-grid source and
// volume control on small flat and random grids.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/console.hpp"
#include "common/restore.hpp"
#include "fields/fields.hpp"
#include "grid/grid_move.hpp"
#include "grid/grid_velocity.hpp"
#include "grid/metric.hpp"
#include "grid/surface_nodes.hpp"
#include "grid/transfers.hpp"
#include "grid/volume.hpp"
#include "fields/grid_input.hpp"
#include "grid_fixture.hpp"

namespace fluvia {
namespace {

using test::make_grid;
using test::Point;
using test::set_nodes;
using test::sync_flcb;

constexpr double dx = 2.0, dy = 1.5, dz = 0.25;

// Flat bed at 0, equal layers of dz; plain columns with equal relative
// heights; surface and bed planes taken from the grid.
void flat_grid(int nx_, int ny_, int nl_) {
  make_grid(nx_, ny_, nl_);
  set_nodes([](int i, int j, int k) { return Point{(i - 1) * dx, (j - 1) * dy, (k - 1) * dz}; });
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        sigA_g(i, j, k) = double(k - 1) / nl;
        sigB_g(i, j, k) = double(k - 1) / nl;
      }
  METRIC();
  ZP_surfbed();
}

// Depth the open cells of column (i, j) span below node level k: the mean of
// its four corner nodes there over the mean of its bed nodes.
double corner_mean_depth(int i, int j, int k) {
  double d = 0.0;
  for (int b = 0; b <= 1; ++b)
    for (int a = 0; a <= 1; ++a) d += 0.25 * (ZP(i + a, j + b, k) - ZP(i + a, j + b, 1));
  return d;
}

TEST(GridMove, UnchangedPlanesReproduceTheGridAndSplitNodesStay) {
  make_grid(8, 6, 4);
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Array2<double> bed("bed", plan_column_box()), dep("dep", plan_column_box());
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      bed(i, j) = 0.2 * u(gen);
      dep(i, j) = 1.0 + 0.3 * u(gen);
    }
  // Uneven layers: relative heights (k-1)^1.3 / nl^1.3.
  set_nodes([&](int i, int j, int k) {
    const double s = std::pow(std::max(k - 1, 0) / double(nl), 1.3);
    return Point{(i - 1) * dx, (j - 1) * dy, bed(i, j) + s * dep(i, j)};
  });
  for (int k = 1; k <= nz; ++k)
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i)
        sigA_g(i, j, k) = (ZP(i, j, k) - ZP(i, j, 1)) / (ZP(i, j, nz) - ZP(i, j, 1));
  // A split column at node (4,3), held at level 3: its own relative heights.
  kst(4, 3) = 2;
  for (int k = 1; k <= 2; ++k) sigB_g(4, 3, k) = (ZP(4, 3, k) - ZP(4, 3, 1)) / (ZP(4, 3, 3) - ZP(4, 3, 1));
  for (int k = 4; k <= nz; ++k) sigA_g(4, 3, k) = (ZP(4, 3, k) - ZP(4, 3, 3)) / (ZP(4, 3, nz) - ZP(4, 3, 3));
  METRIC();
  ZP_surfbed();
  GRID_MOVE();
  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) EXPECT_NEAR(ZP1(i, j, k), ZP(i, j, k), 1e-14) << i << j << k;

  // New bed and surface: plain columns end on them, the split node stays.
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      zs_g(i, j) += 0.3;
      zb_g(i, j) -= 0.1;
    }
  GRID_MOVE();
  EXPECT_EQ(ZP1(4, 3, 3), ZP(4, 3, 3));
  EXPECT_EQ(ZP1(4, 3, 1), zb_g(4, 3));
  EXPECT_DOUBLE_EQ(ZP1(4, 3, nz), zs_g(4, 3));
  EXPECT_DOUBLE_EQ(ZP1(2, 2, 1), zb_g(2, 2));
  EXPECT_DOUBLE_EQ(ZP1(2, 2, nz), zs_g(2, 2));
  // Committing copies the interior and rebuilds the ghosts (linear ends).
  ZP_ZP1();
  EXPECT_EQ(ZP(4, 3, 2), ZP1(4, 3, 2));
  EXPECT_DOUBLE_EQ(ZP(0, 2, 3), 2.0 * ZP(1, 2, 3) - ZP(2, 2, 3));
}

// Surface raised by delta in one step: every node of a plain column moves
// by sigA delta, so zgvel = sigA delta / dt and Wgvel = zgvel / dz. With the
// flow's surface W = c the corrected grid velocities end on c at the
// surface, shifted by sigA (base(nz) - c) below it.
TEST(GridVelocity, RaisedSurfaceGivesThePredictedVelocitiesAndMatchesTheSurfaceFlux) {
  flat_grid(8, 6, 4);
  LCB(3, 2, nl) = 1;  // one column with a closed top cell
  sync_flcb();
  const double delta = 0.02, c = 0.37;
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) zs_g(i, j) += delta;
  GRID_MOVE();
  GRID_VELO_node();
  auto base = [&](int k) { return double(k - 1) / nl * delta / dt / dz; };
  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) {
        EXPECT_NEAR(zgvel_g(i, j, k), double(k - 1) / nl * delta / dt, 1e-12);
        EXPECT_NEAR(Wgvel_g(i, j, k), base(k), 1e-11);
      }
  W_wp.fill(0.0);
  for (int j = -1; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) W_wp(i, j, nz) = c;
  GRID_VELO_face();
  for (int k = 1; k <= nz; ++k) {
    const double corrected = base(k) - double(k - 1) / nl * (base(nz) - c);
    for (int j = 1; j <= nj; ++j)
      for (int i = 0; i <= nx; ++i) {
        const bool top_fluid = !(i == 3 && j == 2);
        EXPECT_NEAR(Wgvel_wp(i, j, k), top_fluid ? corrected : base(k), 1e-11) << i << j << k;
        EXPECT_NEAR(Wgvel_up(i, j, k), corrected, 1e-11);
      }
    for (int j = 1; j <= ny; ++j)
      for (int i = 0; i <= nx; ++i) EXPECT_NEAR(Wgvel_vp(i, j, k), corrected, 1e-11);
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) EXPECT_NEAR(Wgvel_g(i, j, k), corrected, 1e-11);
  }

  // A different surface W in every column: each fluid-topped w-face ends on
  // its own column's W.
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int j = -1; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) W_wp(i, j, nz) = u(gen);
  GRID_VELO_node();
  GRID_VELO_face();
  for (int j = 1; j <= nj; ++j)
    for (int i = 0; i <= nx; ++i)
      if (LCB(i, j, nl) == 0) {
        EXPECT_NEAR(Wgvel_wp(i, j, nz), W_wp(i, j, nz), 1e-12);
      }
  // The u-face between the closed top (3,2) and the fluid top (2,2) follows
  // the fluid cell alone.
  EXPECT_NEAR(Wgvel_up(3, 2, nz), W_wp(2, 2, nz), 1e-12);
  EXPECT_TRUE(Ugvel_up.data()[0] == 0.0 && Vgvel_vp.data()[0] == 0.0);
}

// Surface faces beside one closed top cell (4,3), the surface raised and a
// different flow W at every surface cell: a face between it and a fluid cell
// ends on the W of the cells its flags name, i - lb and i - 1 + la (j - lb
// and j - 1 + la across), which for a closed flag of 1 is the fluid cell
// alone. Flags are read back from a restart file as they stand, so a flag
// of 2 names the cell beyond the fluid one.
TEST(GridVelocity, SurfaceFacesBesideAClosedTopEndOnTheCellsTheFlagsName) {
  for (const int flag : {1, 2}) {
    SCOPED_TRACE("closed flag " + std::to_string(flag));
    flat_grid(8, 6, 4);
    LCB(4, 3, nl) = flag;
    sync_flcb();
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) zs_g(i, j) += 0.02;
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    W_wp.fill(0.0);
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) W_wp(i, j, nz) = u(gen);
    GRID_MOVE();
    GRID_VELO_node();
    GRID_VELO_face();
    auto W = [](int i, int j) { return W_wp(i, j, nz); };
    EXPECT_NEAR(Wgvel_up(4, 3, nz), 0.5 * (W(4 - flag, 3) + W(3, 3)), 1e-12);
    EXPECT_NEAR(Wgvel_up(5, 3, nz), 0.5 * (W(5, 3) + W(4 + flag, 3)), 1e-12);
    EXPECT_NEAR(Wgvel_vp(4, 3, nz), 0.5 * (W(4, 3 - flag) + W(4, 2)), 1e-12);
    EXPECT_NEAR(Wgvel_vp(4, 4, nz), 0.5 * (W(4, 4) + W(4, 3 + flag)), 1e-12);
    // Faces between fluid cells take the mean of the two.
    EXPECT_NEAR(Wgvel_up(3, 3, nz), 0.5 * (W(3, 3) + W(2, 3)), 1e-12);
    EXPECT_NEAR(Wgvel_vp(4, 2, nz), 0.5 * (W(4, 2) + W(4, 1)), 1e-12);
    LCB.fill(0);
    sync_flcb();
  }
}

// The node grid velocities end at the surface on the flow's W carried to
// the nodes by the fluid-weighted transfer, at every node the correction
// corrects (the end nodes of the rows and the bank rows included), bit for bit,
// whether or not closed top cells (interior, at a bank, at an end, at a
// corner) change the weights around a node.
TEST(GridVelocity, SurfaceNodesEndOnTheFluidWeightedNodeW) {
  struct Layout {
    const char* name;
    std::vector<std::pair<int, int>> closed;
  };
  const Layout layouts[] = {
      {"all fluid", {}},
      {"interior", {{4, 3}}},
      {"bank and ends", {{3, 1}, {1, 2}, {7, 4}, {7, 5}}},
      {"closed pair at a corner", {{1, 1}, {2, 1}, {1, 2}}},
  };
  for (const Layout& lay : layouts) {
    SCOPED_TRACE(lay.name);
    flat_grid(8, 6, 4);
    for (const auto& [i, j] : lay.closed) LCB(i, j, nl) = 1;
    sync_flcb();
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) zs_g(i, j) += 0.01 + 0.001 * i - 0.002 * j;
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> scale(-20, 20);
    // Values of widely different sizes, so that sums taken over other
    // cells, or in another order, round differently. Along the bank rows
    // the surface values alternate 1 and 2^-52: there a node that sums its
    // one row of cells twice over, as the transfer does, and the mean of
    // that row taken once differ in the last bit.
    W_wp.fill(0.0);
    for (int k = 1; k <= nz; ++k)
      for (int j = -1; j <= ny + 1; ++j)
        for (int i = -1; i <= nx + 1; ++i) W_wp(i, j, k) = std::ldexp(u(gen), scale(gen));
    for (const int j : {1, int(nj)})
      for (int i = -1; i <= nx + 1; ++i) W_wp(i, j, nz) = (i % 2 == 0) ? 1.0 : 0x1p-52;
    GRID_MOVE();
    GRID_VELO_node();
    Array3<double> before("before", standard_box()), wn("wn", standard_box());
    std::copy(Wgvel_g.data(), Wgvel_g.data() + Wgvel_g.size(), before.data());
    wpp_to_grd_wt(W_wp.view(), wn.view(), "+++");
    GRID_VELO_face();
    for (int j = 1; j <= ny; ++j)
      for (int i = 0; i <= nx + 1; ++i) {
        // A node whose four top cells are all closed keeps its velocity.
        const bool fluid = LCB(i - 1, j - 1, nl) * LCB(i, j - 1, nl) * LCB(i - 1, j, nl) * LCB(i, j, nl) == 0;
        const double b = before(i, j, nz);
        EXPECT_EQ(Wgvel_g(i, j, nz), fluid ? b - sigA_g(i, j, nz) * (b - wn(i, j, nz)) : b) << i << ' ' << j;
      }
    LCB.fill(0);
    sync_flcb();
  }
}

// Grid velocities carried into a step of another length: the step's node
// displacement (a bed raised under two columns, the surface raised
// everywhere) over the next step's length, node and face velocities with
// the surface correction, the same as forming them with that length.
TEST(GridVelocity, CarriedVelocitiesMoveTheDisplacementOverTheNextStep) {
  for (const double dt_next : {0.03, 2e-5}) {
    SCOPED_TRACE(dt_next);
    flat_grid(8, 6, 4);
    LCB(3, 2, nl) = 1;
    sync_flcb();
    zb_g(4, 3) += 0.05;
    zb_g(5, 3) += 0.03;
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) zs_g(i, j) += 0.02;
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    W_wp.fill(0.0);
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) W_wp(i, j, nz) = u(gen);
    GRID_MOVE();
    const double dt_step = dt;
    GRID_VELO_node();
    GRID_VELO_face();
    GRID_VELO_carry(dt_step, dt_next);
    EXPECT_NEAR(zgvel_g(4, 3, 1), 0.05 / dt_next, 1e-9 / dt_next);
    const Array3<double>* arrays[] = {&zgvel_g, &Wgvel_g, &Wgvel_wp, &Wgvel_up, &Wgvel_vp};
    std::vector<std::vector<double>> carried;
    for (const Array3<double>* a : arrays) carried.emplace_back(a->data(), a->data() + a->size());
    dt = dt_next;
    GRID_VELO_node();
    GRID_VELO_face();
    for (std::size_t m = 0; m < carried.size(); ++m)
      for (std::size_t n = 0; n < carried[m].size(); ++n)
        ASSERT_NEAR(carried[m][n], arrays[m]->data()[n], 1e-12 * (1.0 + std::abs(arrays[m]->data()[n])))
            << arrays[m]->name() << " element " << n;
  }
}

TEST(GridVelocity, StaticGridGivesZeroVelocitiesAndSource) {
  flat_grid(7, 5, 3);
  std::copy(ZP.data(), ZP.data() + ZP.size(), ZP1.data());
  std::mt19937 gen(9);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (std::size_t n = 0; n < U_up.size(); ++n) {
    U_up.data()[n] = u(gen);
    V_vp.data()[n] = u(gen);
  }
  W_wp.fill(0.0);
  GRID_VELO_node();
  GRID_VELO_face();
  GRID_SRC_w();
  for (const Array3<double>* a : {&zgvel_g, &Wgvel_g, &Wgvel_wp, &Wgvel_up, &Wgvel_vp, &GMsrc_wp})
    for (std::size_t n = 0; n < a->size(); ++n) ASSERT_EQ(a->data()[n], 0.0) << a->name();
}

// With Wgvel = alpha i at the nodes and beta k at the w-faces, uniform U, V,
// W: -(U d/dxi + V d/deta + W d/dzeta) Wgvel = -(U alpha + W beta).
TEST(GridVelocity, SourceIsMinusTheAdvectionOfTheGridVelocity) {
  flat_grid(7, 5, 4);
  const double alpha = 0.3, beta = -0.7, U0 = 1.1, V0 = 0.4, W0 = 0.25;
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        Wgvel_g(i, j, k) = alpha * i;
        Wgvel_wp(i, j, k) = beta * k;
        U_up(i, j, k) = U0;
        V_vp(i, j, k) = V0;
        W_wp(i, j, k) = W0;
      }
  GMsrc_wp.fill(9.0);
  GRID_SRC_w();
  for (int k = 2; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) EXPECT_NEAR(GMsrc_wp(i, j, k), -(U0 * alpha + W0 * beta), 1e-13);
  // Bed and surface faces border a ghost layer and keep their value.
  EXPECT_EQ(GMsrc_wp(3, 2, 1), 9.0);
  EXPECT_EQ(GMsrc_wp(3, 2, nz), 9.0);
}

// The water under the new surface nodes (each cell's plan area, here 1, times
// the mean depth of its four corner columns) equals the water the cell
// surfaces carry.
void expect_grid_holds_cell_water() {
  double grid = 0.0, cells = 0.0;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) {
      for (int b = 0; b <= 1; ++b)
        for (int a = 0; a <= 1; ++a) grid += 0.25 * (ZP1(i + a, j + b, nz) - ZP(i + a, j + b, 1));
      cells += zpc(i, j) - zb(i, j);
    }
  EXPECT_NEAR(grid, cells, 1e-12 * cells);
}

double fluid_volume() {
  double v = 0.0;
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i)
        if (LCB(i, j, k) == 0) v += rgd_c(i, j, k);
  return v;
}

TEST(Volume, RestoresTheRecordedVolumeAfterAUniformSurfaceChange) {
  flat_grid(8, 6, 4);
  i_CLOSED = 1;
  VOLUME(1, 0, 0.0);
  EXPECT_NEAR(VOL_ini, ni * nj * nl * dx * dy * dz, 1e-12);
  // The cells and the grid gain the same 5 cm (as after a surface step);
  // the restore takes it from both.
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      zs_g(i, j) += 0.05;
      zpc(i, j) = nl * dz + 0.05;
    }
  GRID_MOVE();
  ZP_ZP1();
  METRIC();
  const Array3<double>& z = ZP;
  VOLUME(100, 0, 0.0);  // no restore asked: nothing moves
  EXPECT_NEAR(z(3, 3, nz), nl * dz + 0.05, 1e-14);
  VOLUME(100, 1, 0.0);
  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) EXPECT_NEAR(ZP(i, j, k), (k - 1) * dz, 1e-13) << i << j << k;
  EXPECT_EQ(zs_g(3, 3), ZP(3, 3, nz));
  EXPECT_NEAR(zpc(3, 3), nl * dz, 1e-13);
  METRIC();
  EXPECT_NEAR(fluid_volume(), VOL_ini, 1e-12 * VOL_ini);
}

// A closed basin with a column closed through its depth by an obstacle that
// keeps a level well above the lake's: its corners hold that level like any
// other cell's, so the grid holds the open water plus the kept column; and a
// restore that has nothing to restore moves no open level, though the nodes
// beside the column stand higher than the open cells around them.
TEST(Volume, KeptLevelOfAnObstacleColumnStaysOutOfTheOpenLevels) {
  const test::Restore keep(i_VOLcons);
  flat_grid(8, 6, 4);
  i_CLOSED = 1;
  i_VOLcons = 1;
  H_min = 0.01;
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) zpc(i, j) = nl * dz;
  for (int k = 1; k <= nl; ++k) L_ob(4, 3, k) = LCB(4, 3, k) = 1;
  sync_flcb();
  zpc(4, 3) = 1.6;
  std::vector<double> kept;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) kept.push_back(zpc(i, j));
  ZP_ZPC_surf();
  expect_grid_holds_cell_water();
  EXPECT_GT(ZP1(4, 3, nz), zpc(3, 2) + 0.1);  // the node beside the column

  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) zs_g(i, j) = ZP1(i, j, nz);
  GRID_MOVE();
  ZP_ZP1();
  METRIC();
  VOLUME(1, 0, 0.0);
  VOLUME(100, 1, 0.0);
  std::size_t n = 0;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) EXPECT_NEAR(zpc(i, j), kept[n++], 1e-12) << i << ' ' << j;
  L_ob.fill(0);
  LCB.fill(0);
  sync_flcb();
}

TEST(Volume, NoFluidSkipsTheRestoreWithOneLine) {
  flat_grid(6, 5, 3);
  i_CLOSED = 1;
  VOLUME(1, 0, 0.0);
  LCB.fill(1);
  sync_flcb();
  const double before = ZP(3, 3, nz);
  ::testing::internal::CaptureStdout();
  VOLUME(100, 1, 0.0);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_EQ(ZP(3, 3, nz), before);
}

TEST(SurfaceNodes, MeansOfFluidTopCellsBanksAndFloors) {
  flat_grid(7, 6, 3);
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) zpc(i, j) = 1.0 + 0.01 * i + 0.1 * j;
  ZP_ZPC_surf();
  EXPECT_DOUBLE_EQ(ZP1(3, 3, nz), 1.0 + 0.01 * 2.5 + 0.1 * 2.5);
  EXPECT_DOUBLE_EQ(ZP1(3, 1, nz), 1.0 + 0.01 * 2.5 + 0.1 * 1);  // bank row 1 counted twice
  EXPECT_DOUBLE_EQ(ZP1(3, ny, nz), 1.0 + 0.01 * 2.5 + 0.1 * nj);
  EXPECT_EQ(ZP1(3, 0, nz), ZP(3, 0, nz));  // no rule for j ghosts without walls

  // Wetting and drying: a node is the mean of what its cells hold, a wet
  // cell its level, a dry one its film over the node's bed, the end and bank
  // rows from their interior cells alone; summed over the cells the grid
  // then holds the water of the cell surfaces. The dry flag decides, also
  // for a column whose cell flag has not yet followed it.
  i_WAD = 1;
  H_min = 0.01;
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) zb_g(i, j) = ZP(i, j, 1) = 0.05 * std::sin(1.3 * i) * std::cos(0.7 * j);
  ZBCENTER();
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      const bool ghost = i < 1 || i > ni || j < 1 || j > nj;
      zpc(i, j) = ghost ? -3.0 : 0.6 + 0.01 * i + 0.02 * j;
    }
  for (int j = 3; j <= 4; ++j)
    for (int i = 4; i <= 5; ++i) {
      L_dry(i, j) = 1;
      LCB(i, j, nl) = (i == 5 && j == 4) ? 0 : 1;  // (5,4) has just fallen dry
      zpc(i, j) = zb(i, j) + 0.01 * H_min;
    }
  LCB(2, 2, nl) = 1;  // (2,2) has just taken water again
  sync_flcb();
  ZP_ZPC_surf();
  expect_grid_holds_cell_water();
  EXPECT_DOUBLE_EQ(ZP1(5, 4, nz), ZP(5, 4, 1) + 0.01 * H_min);  // among four dry cells
  const double shore = 0.25 * (zpc(3, 2) + zpc(4, 2) + zpc(3, 3) + ZP(4, 3, 1) + 0.01 * H_min);
  EXPECT_DOUBLE_EQ(ZP1(4, 3, nz), shore);  // one dry cell among three wet ones
  EXPECT_DOUBLE_EQ(ZP1(1, 1, nz), zpc(1, 1));  // corner: its one interior cell
  EXPECT_DOUBLE_EQ(ZP1(nx, 3, nz), 0.5 * (zpc(ni, 2) + zpc(ni, 3)));  // outlet row

  // A node whose wet cells stand below its bed stays on the film over it.
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i)
      if (L_dry(i, j) == 0) zpc(i, j) = -1.0;
  ZP_ZPC_surf();
  EXPECT_DOUBLE_EQ(ZP1(2, 2, nz), ZP(2, 2, 1) + 0.01 * H_min);
  i_WAD = 0;
  L_dry.fill(0);
}

// Across a periodic seam the first node takes the last column of the reach
// (its ghost copy) beside the first, as every other node takes its two
// neighbouring columns; a shore column whose level nears its corner beds
// hands its corners part of its depth, and only the nodes at its corners
// feel it.
TEST(SurfaceNodes, PeriodicSeamAndAShoreColumnAmongPlainCells) {
  flat_grid(9, 5, 3);
  i_REP = 1;
  H_min = 0.01;
  auto level = [](int i, int j) { return 1.0 + 0.01 * i + 0.1 * j; };
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      const int ip = i < 1 ? i + ni : i > ni ? i - ni : i;
      zpc(i, j) = level(ip, j);
    }
  // The shore column, its level just over its bed, which rises to one of
  // its corners: the depth it hands that corner and the others stands on
  // their own beds, not on its bed.
  const int si = 5, sj = 2;
  zb_g(si, sj) = ZP(si, sj, 1) = 0.03;
  ZBCENTER();
  zpc(si, sj) = zb(si, sj) + 0.5 * H_min;
  ZP_ZPC_surf();
  auto mean4 = [](int i, int j) { return 0.25 * (zpc(i - 1, j - 1) + zpc(i, j - 1) + zpc(i - 1, j) + zpc(i, j)); };
  for (int j = 2; j <= ny - 1; ++j)
    for (int i = 1; i <= nx - 1; ++i) {
      const bool shore_corner = (i == si || i == si + 1) && (j == sj || j == sj + 1);
      if (shore_corner)
        EXPECT_GT(std::abs(ZP1(i, j, nz) - mean4(i, j)), 0.1 * H_min) << i << " " << j;
      else
        EXPECT_DOUBLE_EQ(ZP1(i, j, nz), mean4(i, j)) << i << " " << j;
    }
  EXPECT_DOUBLE_EQ(ZP1(1, 3, nz), 0.25 * (level(ni, 2) + level(1, 2) + level(ni, 3) + level(1, 3)));
  i_REP = 0;
}

// Over the columns that are not passages, the water the surface nodes hold
// (a quarter of each corner's depth per cell) and the water the cells'
// surfaces carry, per unit plan area.
template <class Passage>
void grid_and_cell_water(const Passage& passage, double& grid, double& cells) {
  grid = cells = 0.0;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) {
      if (passage(i, j)) continue;
      for (int b = 0; b <= 1; ++b)
        for (int a = 0; a <= 1; ++a) grid += 0.25 * (ZP1(i + a, j + b, nz) - ZP(i + a, j + b, 1));
      cells += zpc(i, j) - zb(i, j);
    }
}

// A deck across the reach (columns i = 3..4, or 8..9 on a longer reach; top
// layer closed, the layers below open) over a dry bank row (j = 1), given by layer counts or marked
// as an obstacle over a passage (as a deck given by heights is): the
// passages hold their water under the deck, the dry cells under and beside
// it their film. When the level of the wet open columns rises or falls, the
// water under the surface nodes of every column outside the passages must
// change by what the cell surfaces of those columns changed (nothing for the
// dry ones): a node beside a passage that followed the wet cells alone lifted
// the corners of the dry bank cells beside it with the level. Beside a
// marked passage the node keeps the wet level (the passage's split node
// hangs on it) and the nodes along the row away from the deck give the dry
// cells' gain back; where the row has room, none of them gives more than a
// quarter of its depth (a single node took it all: down to its film here),
// nor more than a quarter of its shallowest wet cell's depth (a shallow shore
// column beside the deck had its top cell cut each step until its vertical
// flux swung and the bed update failed).
TEST(SurfaceNodes, DryCellsBesideAPassageKeepTheirWaterAsTheLevelMoves) {
  struct Case {
    int wad;
    double change;
    bool marked;  // the deck marked as an obstacle instead of by layer counts
    bool long_reach = false;
    bool shallow = false;  // one wet shore cell along the row only a few cm deep
  };
  for (const Case c : {Case{1, 0.1, false}, Case{1, -0.05, false}, Case{100, 0.1, false}, Case{1, 0.1, true},
                       Case{100, -0.05, true}, Case{0, 0.1, true}, Case{1, 0.1, true, true},
                       Case{100, -0.05, true, true}, Case{1, 0.1, true, true, true}}) {
    SCOPED_TRACE("i_WAD " + std::to_string(c.wad) + ", level change " + std::to_string(c.change) +
                 (c.marked ? ", marked deck" : ", deck by layer counts") + (c.long_reach ? ", long reach" : "") +
                 (c.shallow ? ", shallow shore cell" : ""));
    const int d = c.long_reach ? 8 : 3;  // first deck column
    flat_grid(c.long_reach ? 16 : 7, 6, 3);
    i_WAD = c.wad;
    H_min = 0.01;
    ZBCENTER();
    auto deck = [d](int i) { return i >= d && i <= d + 1; };
    auto passage = [&](int i, int j) { return deck(i) && j >= 2; };
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -2; i <= nx + 2; ++i) {
        for (int k = 1; k <= nl; ++k) icb_fx(i, j, k) = (!c.marked && deck(i) && k == nl) ? 1 : 0;
        if (i < -1 || i > nx + 1) continue;
        for (int k = 1; k <= nl; ++k) L_ob(i, j, k) = (c.marked && deck(i) && k == nl) ? 1 : 0;
        const bool dry = j == 1;
        L_dry(i, j) = dry ? 1 : 0;
        for (int k = 1; k <= nl; ++k) LCB(i, j, k) = dry || (deck(i) && k == nl) ? 1 : 0;
        zpc(i, j) = dry ? zb(i, j) + 0.01 * H_min : passage(i, j) ? (nl - 1) * dz : 0.6 + 0.01 * i;
      }
    if (c.shallow) zpc(d - 2, 2) = zb(d - 2, 2) + 0.04;
    sync_flcb();
    auto water = [&](double& grid, double& cells) { grid_and_cell_water(passage, grid, cells); };
    ZP_ZPC_surf();
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) ZP(i, j, nz) = ZP1(i, j, nz);
    double grid0 = 0.0, cells0 = 0.0;
    water(grid0, cells0);
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i)
        if (j != 1 && !passage(i, j)) zpc(i, j) += c.change;
    ZP_ZPC_surf();
    double grid1 = 0.0, cells1 = 0.0;
    water(grid1, cells1);
    EXPECT_NEAR(grid1 - grid0, cells1 - cells0, 1e-12);
    // The nodes among passages alone keep their level over the deck.
    EXPECT_EQ(ZP1(d + 1, 3, nz), ZP(d + 1, 3, nz));
    // A node beside a marked passage keeps the wet columns' level.
    if (c.marked) {
      EXPECT_DOUBLE_EQ(ZP1(d, 2, nz), zpc(d - 1, 2));
    }
    // On the flat bed a node that carries its cells exactly stands at the
    // mean of their levels; the shore nodes that give the gain back keep
    // three quarters of that depth.
    if (c.long_reach) {
      for (int i = 2; i < nx; ++i) {
        if (i >= d && i <= d + 2) continue;
        const double exact = 0.25 * (zpc(i - 1, 1) + zpc(i, 1) + zpc(i - 1, 2) + zpc(i, 2));
        const double bed = ZP(i, 2, 1);
        EXPECT_GE(ZP1(i, 2, nz) - bed, 0.75 * (exact - bed) - 1e-12) << i;
        const double shallowest = std::min(zpc(i - 1, 2) - zb(i - 1, 2), zpc(i, 2) - zb(i, 2));
        EXPECT_LE(exact - ZP1(i, 2, nz), 0.25 * shallowest + 1e-12) << i;
      }
    }
  }
  i_WAD = 0;
  L_dry.fill(0);
  L_ob.fill(0);
  icb_fx.fill(0);
  LCB.fill(0);
  sync_flcb();
}

// A column under a deck by layer counts (columns i = 3..4, top layer closed)
// that was dry, closed through its depth, and that the wetting has given a
// level again: as a passage it holds only what its open cells hold, up to
// its passage top, and the difference between the level and that top goes
// to the nearest columns with a free surface along its row, half to each.
// The row keeps its water whether the level stands above or below the top;
// taking the top without handing on made or lost the difference.
TEST(PassageSurfaces, ReWettedDeckColumnHandsOnItsLevelAboveThePassageTop) {
  for (const double level : {0.6, 0.42}) {
    SCOPED_TRACE("level from the wetting " + std::to_string(level) + " m");
    flat_grid(7, 6, 3);
    H_min = 0.01;
    area2d.fill(dx * dy);
    ZBCENTER();
    const double top = (nl - 1) * dz, surface = nl * dz;
    auto deck = [](int i) { return i >= 3 && i <= 4; };
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -2; i <= nx + 2; ++i)
        for (int k = 1; k <= nl; ++k) icb_fx(i, j, k) = (deck(i) && k == nl) ? 1 : 0;
    // Column (3, 3) dry (every cell closed) or wet again (a passage).
    auto flags = [&](bool dry) {
      for (int j = -2; j <= ny + 1; ++j)
        for (int i = -1; i <= nx + 1; ++i) {
          const bool d = dry && i == 3 && j == 3;
          L_dry(i, j) = d ? 1 : 0;
          for (int k = 1; k <= nl; ++k) LCB(i, j, k) = d || (deck(i) && k == nl) ? 1 : 0;
        }
      sync_flcb();
    };
    flags(true);
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) zpc(i, j) = deck(i) ? top : surface;
    zpc(3, 3) = zb(3, 3) + 0.01 * H_min;
    passage_levels_from_flags();
    {
      const auto pin = passage_step_inflow();
      for (int j = 1; j <= nj; ++j)
        for (int i = 1; i <= ni; ++i) pin(i, j) = 0.0;
    }
    flags(false);
    zpc(3, 3) = level;
    auto row_water = [&] {
      double v = 0.0;
      for (int i = 1; i <= ni; ++i) v += area2d(i, 3) * (zpc(i, 3) - zb(i, 3));
      return v;
    };
    const double before = row_water();
    passage_surfaces();
    EXPECT_DOUBLE_EQ(zpc(3, 3), top);
    EXPECT_NEAR(row_water(), before, 1e-12);
    EXPECT_NEAR(zpc(2, 3) - surface, 0.5 * (level - top), 1e-12);
    EXPECT_NEAR(zpc(5, 3) - surface, 0.5 * (level - top), 1e-12);
    // The passages that stayed passages keep their top.
    EXPECT_DOUBLE_EQ(zpc(3, 2), top);
  }
  L_dry.fill(0);
  icb_fx.fill(0);
  LCB.fill(0);
  sync_flcb();
}

// The levels of the passages by a team of threads, the rows split among
// them, against the same on one thread, bit for bit over every column and
// ghost column: two calls in a row (the second reads the open states the
// first left), with passages only in the upper rows, so that the thread that
// fills the ghost columns need not have met one itself, a column closed at
// the top, one whose passage top drops, and leftover inflows handed along
// the row; with walls and on a reach periodic along i.
TEST(PassageSurfaces, TeamOfThreadsGivesTheLevelsOfOneThreadBitForBit) {
  const test::Restore keep(i_REP);
  for (const int rep : {0, 1})
    for (const int threads : {2, 4, 8}) {
      SCOPED_TRACE("i_REP " + std::to_string(rep) + ", " + std::to_string(threads) + " threads");
      flat_grid(9, 8, 3);
      i_REP = rep;
      H_min = 0.01;
      area2d.fill(dx * dy);
      ZBCENTER();
      auto deck = [](int i, int j) { return i >= 4 && i <= 5 && j >= 5; };
      // Closed top layers of a column: the deck's one, and at (4, 6) one
      // more after the marking; (5, 7) open before it.
      auto flags = [&](bool after) {
        for (int j = -2; j <= ny + 1; ++j)
          for (int i = -1; i <= nx + 1; ++i) {
            int n = deck(i, j) ? 1 : 0;
            if (i == 4 && j == 6 && after) n = 2;
            if (i == 5 && j == 7 && !after) n = 0;
            for (int k = 1; k <= nl; ++k) LCB(i, j, k) = k > nl - n ? 1 : 0;
          }
        sync_flcb();
      };
      const auto pin = passage_step_inflow();
      auto inflows = [&](double scale) {
        for (int j = 1; j <= nj; ++j)
          for (int i = 1; i <= ni; ++i) pin(i, j) = deck(i, j) ? scale * (0.01 * i - 0.003 * j) : 0.0;
      };
      std::vector<double> start;
      for (int j = -2; j <= ny + 1; ++j)
        for (int i = -1; i <= nx + 1; ++i) start.push_back(0.55 + 0.01 * i + 0.001 * j);
      auto levels = [&] {
        std::vector<double> v;
        for (int j = -2; j <= ny + 1; ++j)
          for (int i = -1; i <= nx + 1; ++i) v.push_back(zpc(i, j));
        return v;
      };
      // Both calls from the same start, on one thread or by the team.
      auto run = [&](bool team) {
        flags(false);
        std::size_t n = 0;
        for (int j = -2; j <= ny + 1; ++j)
          for (int i = -1; i <= nx + 1; ++i) zpc(i, j) = start[n++];
        passage_levels_from_flags();
        flags(true);
        std::vector<double> out;
        for (const double scale : {1.0, -0.5}) {
          inflows(scale);
          if (team) {
            passage_surfaces_prepare();
#pragma omp parallel num_threads(threads)
            passage_surfaces_team();
          } else {
            passage_surfaces();
          }
          const auto v = levels();
          out.insert(out.end(), v.begin(), v.end());
          for (int j = 1; j <= nj; ++j)
            for (int i = 1; i <= ni; ++i) out.push_back(pin(i, j));
        }
        return out;
      };
      const auto one = run(false);
      const auto many = run(true);
      ASSERT_EQ(one.size(), many.size());
      for (std::size_t n = 0; n < one.size(); ++n)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(one[n]), std::bit_cast<std::uint64_t>(many[n])) << n;
      // The fixture does what it is meant to: water was handed along a row
      // of passages, and a ghost column beside the last row followed them.
      auto at = [&](int i, int j) { return std::size_t(j + 2) * std::size_t(nx + 3) + std::size_t(i + 1); };
      EXPECT_NE(one[at(3, 6)], start[at(3, 6)]);
      EXPECT_NE(one[at(4, ny)], start[at(4, ny)]);
    }
  LCB.fill(0);
  sync_flcb();
}

// A column under a deck whose highest open cell changes: one that the
// level, rising through the deck, closes at the top (its top cell marked
// solid), and a passage whose top drops by a cell (the grid under the deck
// moved). Over a movable bed the cell bed stands off the mean of the bed
// nodes the grid is laid on (4 cm here). The passage must hold what its open
// cells span on the grid, the cell bed plus that depth, and hand the rest of
// its water to the open columns up and down its row: a passage level taken
// at the node elevation of its top counted the 4 cm between the two beds as
// water, lost from the reach at every column the level closed.
TEST(PassageSurfaces, ColumnWhoseOpenCellsChangeHoldsTheirDepthOnTheGridOverAMovedBed) {
  struct Case {
    const char* name;
    int closed_before, closed_after;  // closed top layers of column (3, 3)
    double depth;                      // its depth before
  };
  const Case cases[] = {{"closed at the top by a rising level", 0, 1, 0.76},
                        {"passage top down by a cell", 1, 2, 0.5}};
  constexpr double kOffset = 0.04;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    flat_grid(7, 6, 3);
    H_min = 0.01;
    area2d.fill(dx * dy);
    ZBCENTER();
    auto deck = [](int i) { return i >= 3 && i <= 4; };
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i)
        if (deck(i)) zb(i, j) += kOffset;
    const double surface = nl * dz;
    auto flags = [&](int closed) {
      for (int j = -2; j <= ny + 1; ++j)
        for (int i = -1; i <= nx + 1; ++i)
          for (int k = 1; k <= nl; ++k) {
            const int n = (i == 3 && j == 3) ? closed : deck(i) ? 1 : 0;
            LCB(i, j, k) = k > nl - n ? 1 : 0;
          }
      sync_flcb();
    };
    flags(c.closed_before);
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) zpc(i, j) = deck(i) ? zb(i, j) + (nl - 1) * dz : surface;
    zpc(3, 3) = zb(3, 3) + c.depth;
    passage_levels_from_flags();
    {
      const auto pin = passage_step_inflow();
      for (int j = 1; j <= nj; ++j)
        for (int i = 1; i <= ni; ++i) pin(i, j) = 0.0;
    }
    flags(c.closed_after);
    auto row_water = [&] {
      double v = 0.0;
      for (int i = 1; i <= ni; ++i) v += area2d(i, 3) * (zpc(i, 3) - zb(i, 3));
      return v;
    };
    const double before = row_water();
    passage_surfaces();
    const double open_depth = (nl - c.closed_after) * dz;
    EXPECT_NEAR(zpc(3, 3) - zb(3, 3), open_depth, 1e-12);
    EXPECT_NEAR(row_water(), before, 1e-12);
    const double handed = c.depth - open_depth;
    EXPECT_NEAR(zpc(2, 3) - surface, 0.5 * handed, 1e-12);
    EXPECT_NEAR(zpc(5, 3) - surface, 0.5 * handed, 1e-12);
    // A passage whose cells did not change holds its open cells' depth too.
    EXPECT_NEAR(zpc(3, 2) - zb(3, 2), (nl - 1) * dz, 1e-12);
  }
  LCB.fill(0);
  sync_flcb();
}

// A column under a deck whose highest open cell changes as the grid moves
// (the nodes of its top corners falling 1 and 3 cm at node levels 2 and 3,
// so that the top's displacement depends on which node is the top): its
// level takes the new top at the end of the step, and the next step's wall
// face, at the new top, sweeps that node's displacement. What the marking
// hands on and what the face sweeps must together leave the row with the
// water it held: the water between the old and the new top measured on the
// grid after the move, with the new face's sweep on top, counted the
// difference of the two nodes' displacements twice or not at all (a
// compound reach whose level rose and fell through a deck's underside
// gained 0.1 % of its inflow in its first second).
TEST(PassageSurfaces, ColumnWhoseTopChangesAsTheGridMovesKeepsTheRowsWaterWithTheNextSweep) {
  struct Case {
    const char* name;
    int closed_before, closed_after;  // closed top layers of column (3, 3)
    bool heights;                      // deck given by heights, else by layer counts
    double dt_next;                    // length of the step that sweeps
  };
  const Case cases[] = {{"passage whose top stays", 1, 1, false, 0.01},
                        {"passage top up by a cell", 2, 1, false, 0.01},
                        {"passage top down by a cell", 1, 2, false, 0.02},
                        {"closed at the top by a rising level", 0, 1, false, 0.005},
                        {"passage top up by a cell, deck by heights", 2, 1, true, 0.02},
                        {"closed at the top, deck by heights", 0, 2, true, 0.01}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    flat_grid(7, 6, 3);
    H_min = 0.01;
    area2d.fill(dx * dy);
    ZBCENTER();
    auto deck = [](int i) { return i >= 3 && i <= 4; };
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -2; i <= nx + 2; ++i) {
        for (int k = 1; k <= nl; ++k) icb_fx(i, j, k) = (!c.heights && deck(i) && k == nl) ? 1 : 0;
        if (c.heights && deck(i) && i >= 1 && i <= ni && j >= 1 && j <= nj) {
          Obstacle_Height(i, j) = 10.0;
          Underpass_Bottom_Height(i, j) = -1.0;
          Underpass_Top_Height(i, j) = (nl - 1) * dz;
        }
      }
    const double surface = nl * dz;
    auto flags = [&](int closed) {
      for (int j = -2; j <= ny + 1; ++j)
        for (int i = -1; i <= nx + 1; ++i)
          for (int k = 1; k <= nl; ++k) {
            const int n = (i == 3 && j == 3) ? closed : deck(i) ? 1 : 0;
            LCB(i, j, k) = k > nl - n ? 1 : 0;
          }
      sync_flcb();
    };
    flags(c.closed_before);
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) zpc(i, j) = deck(i) ? zb(i, j) + (nl - 1) * dz : surface;
    zpc(3, 3) = zb(3, 3) + (c.closed_before == 0 ? 0.76 : (nl - c.closed_before) * dz);
    passage_levels_from_flags();
    {
      const auto pin = passage_step_inflow();
      for (int j = 1; j <= nj; ++j)
        for (int i = 1; i <= ni; ++i) pin(i, j) = 0.0;
    }
    auto row_water = [&] {
      double v = 0.0;
      for (int i = 1; i <= ni; ++i) v += area2d(i, 3) * (zpc(i, 3) - zb(i, 3));
      return v;
    };
    const double before = row_water();
    // The grid motion of the step, then the marking on the moved grid.
    dt = 0.01;
    std::copy(ZP.data(), ZP.data() + ZP.size(), ZP1.data());
    for (int j = 3; j <= 4; ++j)
      for (int i = 3; i <= 4; ++i) {
        ZP1(i, j, 2) -= 0.01;
        ZP1(i, j, 3) -= 0.03;
      }
    GRID_VELO_node();
    std::copy(ZP1.data(), ZP1.data() + ZP1.size(), ZP.data());
    flags(c.closed_after);
    passage_surfaces();
    EXPECT_NEAR(zpc(3, 3) - zb(3, 3), corner_mean_depth(3, 3, nl - c.closed_after + 1), 1e-12);
    // The next step: the wall faces over the row's passages sweep, and the
    // open cells under them pass that volume to the water beside them.
    dt = c.dt_next;
    METRIC();
    deck_wall_sweeps();
    double swept = 0.0;
    for (int i = 1; i <= ni; ++i)
      for (int k = 2; k <= nl; ++k)
        if (LCB(i, 3, k - 1) + LCB(i, 3, k) == 1) swept += Wgvel_wp(i, 3, k) * rgd_wp(i, 3, k) * dt;
    EXPECT_NEAR(row_water() - swept, before, 1e-12);
    icb_fx.fill(0);
    LCB.fill(0);
    Obstacle_Height.fill(grid_height_default);
    Underpass_Bottom_Height.fill(grid_height_default);
    Underpass_Top_Height.fill(grid_height_default);
    sync_flcb();
  }
}

// The same changes of a passage's open cells after the grid has moved in
// the step, as the marking at its end finds them: the nodes around column
// (3, 3) under a deck sink with a falling level, the upper ones the most.
// The passage's level takes the moved grid at once, and in the next step
// the face at the top of each passage pushes out what its corners sank
// (the sweep of that step); together the reach must keep the water it held
// before the motion. The top that counts in the next step is the new one:
// the water between the old and the new top must be handed on as it stood
// before the motion. Taken on the moved grid, the hand-on kept the old
// top's displacement while the sweep took the new top's: a bank-toe
// passage whose top cell flipped under a moving level made water each time
// (a compound reach gained 0.2 % of its inflow).
TEST(PassageSurfaces, TopThatChangesAfterTheGridMovedLeavesItsMotionToTheNextSweep) {
  struct Case {
    const char* name;
    int closed_before, closed_after;  // closed top layers of column (3, 3)
  };
  const Case cases[] = {{"closed at the top", 0, 1},
                        {"passage top down by a cell", 1, 2},
                        {"passage top up by a cell", 2, 1},
                        {"opened to its surface", 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    flat_grid(7, 6, 3);
    H_min = 0.01;
    area2d.fill(dx * dy);
    ZBCENTER();
    auto deck = [](int i) { return i >= 3 && i <= 4; };
    // A deck given by heights: the marking closes the cells above its
    // underside, whose elevation plays no part here.
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i)
        if (deck(i)) {
          Obstacle_Height(i, j) = 10.0;
          Underpass_Bottom_Height(i, j) = -1.0;
          Underpass_Top_Height(i, j) = 0.5;
        }
    auto closed_layers = [&](int i, int j, int closed) { return (i == 3 && j == 3) ? closed : deck(i) ? 1 : 0; };
    auto flags = [&](int closed) {
      for (int j = -2; j <= ny + 1; ++j)
        for (int i = -1; i <= nx + 1; ++i)
          for (int k = 1; k <= nl; ++k) LCB(i, j, k) = k > nl - closed_layers(i, j, closed) ? 1 : 0;
      sync_flcb();
    };
    // Old grid: passages at the top of their open cells, free surfaces at
    // 0.7 m (a column about to close holds 0.72 m).
    flags(c.closed_before);
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        const int n = closed_layers(i, j, c.closed_before);
        zpc(i, j) = n > 0 ? (nl - n) * dz : (i == 3 && j == 3) ? 0.72 : 0.7;
      }
    passage_levels_from_flags();
    {
      const auto pin = passage_step_inflow();
      for (int j = 1; j <= nj; ++j)
        for (int i = 1; i <= ni; ++i) pin(i, j) = 0.0;
    }
    auto water = [&] {
      double v = 0.0;
      for (int j = 1; j <= nj; ++j)
        for (int i = 1; i <= ni; ++i) v += area2d(i, j) * (zpc(i, j) - zb(i, j));
      return v;
    };
    const double before = water();
    // The motion of the step: node level k of the corners of (3, 3) sinks
    // by 3 cm (k - 1).
    Array3<double> old_nodes("old_nodes", ZP.box());
    std::copy(ZP.data(), ZP.data() + ZP.size(), old_nodes.data());
    std::copy(ZP.data(), ZP.data() + ZP.size(), ZP1.data());
    for (int j = 3; j <= 4; ++j)
      for (int i = 3; i <= 4; ++i)
        for (int k = 2; k <= nz; ++k) ZP1(i, j, k) -= 0.03 * (k - 1);
    dt = 0.01;
    W_wp.fill(0.0);
    GRID_VELO_node();
    std::copy(ZP1.data(), ZP1.data() + ZP1.size(), ZP.data());
    flags(c.closed_after);
    passage_surfaces();
    // The passage holds its open cells on the moved grid.
    const int n_after = closed_layers(3, 3, c.closed_after);
    const double sunk = 0.03 * (nl - n_after);  // its top's four corners
    if (n_after > 0) {
      EXPECT_NEAR(zpc(3, 3) - zb(3, 3), (nl - n_after) * dz - sunk, 1e-12);
    }
    // What the top faces of the passages push out in the next step.
    double swept = 0.0;
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        const int n = closed_layers(i, j, c.closed_after);
        if (n == 0) continue;
        const int top = nl - n + 1;
        double sink = 0.0;
        for (int b = j; b <= j + 1; ++b)
          for (int a = i; a <= i + 1; ++a) sink += 0.25 * (old_nodes(a, b, top) - ZP(a, b, top));
        swept += area2d(i, j) * sink;
      }
    EXPECT_NEAR(water() + swept, before, 1e-12);
  }
  Obstacle_Height.fill(grid_height_default);
  Underpass_Bottom_Height.fill(grid_height_default);
  Underpass_Top_Height.fill(grid_height_default);
  LCB.fill(0);
  sync_flcb();
}

// A deck given by heights across the reach (columns i = 3..4) over a bank
// row that rises above its underside (j = 1): the marking closes those
// columns from bed to top, and they hold their film above the underside
// (a pier, closed for want of an opening, has no say: its film would draw the
// node down onto the passage beside it); under the rest of the
// deck the top layer is closed over open cells (passages). When the level of
// the open columns moves, the water under the surface nodes of every column
// outside the passages must change by what their cell surfaces changed,
// nothing for the closed ones: a node at the corner of a closed column and a
// passage that followed the open columns alone lifted the closed column's
// corner with the level (a compound reach gained 0.16 % of its inflow so as
// its floodplains filled upstream of a deck).
TEST(SurfaceNodes, ColumnsClosedUnderADeckKeepTheirWaterAsTheLevelMoves) {
  // The deck in mid reach, and on a periodic reach over the last column,
  // whose ghost beside the first node stands for it.
  for (const auto& [change, seam] : {std::pair{0.1, false}, std::pair{-0.05, false}, std::pair{0.1, true}}) {
    SCOPED_TRACE("level change " + std::to_string(change) + (seam ? ", deck at the periodic seam" : ""));
    flat_grid(7, 6, 3);
    i_REP = seam ? 1 : 0;
    i_WAD = 1;
    H_min = 0.01;
    ZBCENTER();
    // Column of the reach a (ghost) column stands for.
    auto wrap = [&](int i) { return !seam ? i : i < 1 ? i + ni : i > ni ? i - ni : i; };
    auto deck = [&](int i) { return seam ? wrap(i) == ni : i >= 3 && i <= 4; };
    auto closed = [&](int i, int j) { return deck(i) && j == 1; };
    auto passage = [&](int i, int j) { return deck(i) && j >= 2; };
    icb_fx.fill(0);
    L_ob.fill(0);
    L_dry.fill(0);
    // The deck's opening runs from 1 m below the bed to 0.5 m below it over
    // the bank row, so the bank lies above the underside.
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i)
        if (deck(i)) {
          Obstacle_Height(i, j) = 10.0;
          Underpass_Bottom_Height(i, j) = -1.0;
          Underpass_Top_Height(i, j) = closed(i, j) ? -0.5 : 0.5;
        }
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        for (int k = 1; k <= nl; ++k) {
          const int c = closed(i, j) || (passage(i, j) && k == nl) ? 1 : 0;
          LCB(i, j, k) = c;
          if ((seam || (i >= 1 && i <= ni)) && j >= 1 && j <= nj) L_ob(i, j, k) = c;
        }
        zpc(i, j) = closed(i, j) ? zb(i, j) + 0.01 * H_min : passage(i, j) ? (nl - 1) * dz : 0.6 + 0.01 * wrap(i);
      }
    sync_flcb();
    auto water = [&](double& grid, double& cells) { grid_and_cell_water(passage, grid, cells); };
    ZP_ZPC_surf();
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) ZP(i, j, nz) = ZP1(i, j, nz);
    double grid0 = 0.0, cells0 = 0.0;
    water(grid0, cells0);
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i)
        if (!deck(i)) zpc(i, j) += change;
    ZP_ZPC_surf();
    double grid1 = 0.0, cells1 = 0.0;
    water(grid1, cells1);
    EXPECT_NEAR(grid1 - grid0, cells1 - cells0, 1e-12);
  }
  i_WAD = 0;
  i_REP = 0;
  Obstacle_Height.fill(grid_height_default);
  Underpass_Bottom_Height.fill(grid_height_default);
  Underpass_Top_Height.fill(grid_height_default);
  L_ob.fill(0);
  LCB.fill(0);
  sync_flcb();
}

// A deck given by heights (columns i = 8..9) whose shore columns beside a
// dry bank row (j = 1) have all closed at the top: the node between the two
// passages and the two dry bank cells keeps the level the passages hang on
// (it stood at the wet level when the last of them closed), 10 cm over the
// dry cells' film. Those cells would hold the water between their film and
// that level at the corner; the nodes along the row away from the deck give
// it back, so that over the columns outside the passages the grid holds what
// their cell surfaces carry. Where the kept level stands so high that the
// row cannot give it within a quarter of each node's depth, the nodes keep
// three quarters and the rest stays.
TEST(SurfaceNodes, DryCellsAtANodeInsideADeckGivenByHeightsKeepTheirWater) {
  for (const double kept : {0.1, 0.6}) {
    SCOPED_TRACE("kept level " + std::to_string(kept) + " m");
    const int d = 8;
    flat_grid(16, 6, 3);
    i_WAD = 1;
    H_min = 0.01;
    ZBCENTER();
    auto deck = [&](int i) { return i >= d && i <= d + 1; };
    auto passage = [&](int i, int j) { return deck(i) && j >= 2; };
    icb_fx.fill(0);
    L_ob.fill(0);
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i)
        if (deck(i)) {
          Obstacle_Height(i, j) = 10.0;
          Underpass_Bottom_Height(i, j) = -1.0;
          Underpass_Top_Height(i, j) = 0.5;
        }
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        const bool dry = j == 1;
        L_dry(i, j) = dry ? 1 : 0;
        for (int k = 1; k <= nl; ++k) {
          const int c = dry || (passage(i, j) && k == nl) ? 1 : 0;
          LCB(i, j, k) = c;
          if (i >= 1 && i <= ni && j >= 1 && j <= nj) L_ob(i, j, k) = passage(i, j) && k == nl ? 1 : 0;
        }
        zpc(i, j) = dry ? zb(i, j) + 0.01 * H_min : passage(i, j) ? (nl - 1) * dz : 0.6 + 0.01 * i;
      }
    sync_flcb();
    ZP(d + 1, 2, nz) = kept;
    ZP_ZPC_surf();
    EXPECT_EQ(ZP1(d + 1, 2, nz), kept);
    double grid = 0.0, cells = 0.0;
    grid_and_cell_water(passage, grid, cells);
    if (kept < 0.5) {
      EXPECT_NEAR(grid, cells, 1e-12);
    } else {
      EXPECT_GT(grid, cells);
    }
    for (int i = 2; i < d; ++i) {
      const double exact = 0.25 * (zpc(i - 1, 1) + zpc(i, 1) + zpc(i - 1, 2) + zpc(i, 2));
      const double bed = ZP(i, 2, 1);
      EXPECT_GE(ZP1(i, 2, nz) - bed, 0.75 * (exact - bed) - 1e-12) << i;
    }
  }
  i_WAD = 0;
  Obstacle_Height.fill(grid_height_default);
  Underpass_Bottom_Height.fill(grid_height_default);
  Underpass_Top_Height.fill(grid_height_default);
  L_dry.fill(0);
  L_ob.fill(0);
  LCB.fill(0);
  sync_flcb();
}

// The top of a passage under a deck by layer counts (cell (3,3): layers 1-2
// open, layer 3 closed) moves: its four corner nodes at the deck's underside
// sink by 1 mm in a step. The wall face carries the volume it sweeps, plan
// area times the sinking speed, whatever the thickness of the layers on
// either side. Where the deck layer above is a ninth as thick as the passage
// layer below, the contravariant speed of the nodes, formed over the thin
// layer above and the thick one below, gave 1.55 times that; where the two
// layers are equally thick it gives the swept volume, so the swept flux
// must agree with it there (the scale of the grid fluxes of the solver).
// A deck given by heights (underside 0.7 m, the top layer closed by the
// marking) sweeps the same way. The passage's level gives up the space at
// the end of the step the nodes moved in; the face hands the water on in
// the next step, which may be longer or shorter: it carries the 1 mm whole
// over that step (at the sinking speed of the last step a step twice as
// long handed on 2 mm, and a falling level under a deck gained 0.2 % of its
// inflow as its split nodes moved).
TEST(GridVelocity, PassageTopUnderADeckSweepsItsVolume) {
  struct Case {
    double top;         // elevation of the passage top's corner nodes
    double contra_old;  // contravariant wall flux over the swept flux
    bool heights;       // deck given by heights, else by layer counts
    double dt_next;     // length of the step that carries the sweep
  };
  for (const Case c : {Case{0.7, 1.55, false, 0.01}, Case{0.5, 1.0, false, 0.01}, Case{0.7, 1.55, true, 0.01},
                       Case{0.7, 1.55, true, 0.02}, Case{0.5, 1.0, false, 0.004}}) {
    SCOPED_TRACE("passage top at " + std::to_string(c.top) + " m" + (c.heights ? ", deck by heights" : "") +
                 ", next step " + std::to_string(c.dt_next) + " s");
    flat_grid(6, 5, 3);
    for (int j = 3; j <= 4; ++j)
      for (int i = 3; i <= 4; ++i) ZP(i, j, 3) = c.top;  // layers of 0.25 m; 0.7: passage 0.45 m, deck 0.05 m
    METRIC();
    {
      const auto f = icb_fx.view();
      for (int k = f.lo(2); k <= f.hi(2); ++k)
        for (int j = f.lo(1); j <= f.hi(1); ++j)
          for (int i = f.lo(0); i <= f.hi(0); ++i) f(i, j, k) = (k < 1 || k > nl) ? 1 : 0;
    }
    if (c.heights) {
      Obstacle_Height(3, 3) = 10.0;
      Underpass_Bottom_Height(3, 3) = -1.0;
      Underpass_Top_Height(3, 3) = c.top;
      L_ob(3, 3, nl) = 1;
    } else {
      icb_fx(3, 3, nl) = 1;
    }
    LCB(3, 3, nl) = 1;
    sync_flcb();
    area2d.fill(dx * dy);
    dt = 0.01;
    std::copy(ZP.data(), ZP.data() + ZP.size(), ZP1.data());
    for (int j = 3; j <= 4; ++j)
      for (int i = 3; i <= 4; ++i) ZP1(i, j, 3) -= 1e-3;
    W_wp.fill(0.0);
    GRID_VELO_node();
    GRID_VELO_face();
    const double swept = -dx * dy * 1e-3 / dt;
    const double contravariant = Wgvel_wp(3, 3, 3) * rgd_wp(3, 3, 3);
    EXPECT_NEAR(contravariant / swept, c.contra_old, 0.01);  // the old wall flux
    dt = c.dt_next;
    deck_wall_sweeps();
    EXPECT_NEAR(Wgvel_wp(3, 3, 3) * rgd_wp(3, 3, 3) * dt, swept * 0.01, 1e-14);
    // An open face below it keeps its grid velocity.
    EXPECT_EQ(Wgvel_wp(3, 3, 2), 0.25 * (Wgvel_g(3, 3, 2) + Wgvel_g(4, 3, 2) + Wgvel_g(3, 4, 2) + Wgvel_g(4, 4, 2)));
    icb_fx.fill(0);
    L_ob.fill(0);
    LCB.fill(0);
    Obstacle_Height.fill(grid_height_default);
    Underpass_Bottom_Height.fill(grid_height_default);
    Underpass_Top_Height.fill(grid_height_default);
    sync_flcb();
  }
}

TEST(CellCentres, BedSurfaceDownstreamLevelAndFloor) {
  flat_grid(7, 6, 3);
  ZBCENTER();
  EXPECT_EQ(zb(3, 3), 0.0);
  EXPECT_EQ(zb(3, 0), zb(3, 1));
  // A column closed at the top over open cells (a passage under a deck)
  // takes the top of its highest open cell; a column closed through its
  // whole depth keeps its surface.
  zpc(2, 2) = 5.0;
  LCB(2, 2, nl) = 1;
  zpc(4, 2) = 5.0;
  for (int k = 1; k <= nl; ++k) LCB(4, 2, k) = 1;
  sync_flcb();
  i_BC_z = 0;
  slope_out = 0.0;
  WL_hyd = 0.6;
  XPCENTER();
  EXPECT_DOUBLE_EQ(zpc(2, 2), (nl - 1) * dz);
  EXPECT_EQ(zpc(4, 2), 5.0);
  EXPECT_DOUBLE_EQ(zpc(3, 3), nl * dz);
  EXPECT_EQ(zpc(nx, 3), 0.6);
  EXPECT_EQ(zpc(nx + 1, 3), 0.6);
  i_WAD = 1;
  zb(3, 3) = 10.0;
  XPCENTER();
  EXPECT_DOUBLE_EQ(zpc(3, 3), 10.0 + 0.01 * H_min);
}

}  // namespace
}  // namespace fluvia

namespace fluvia {
namespace {

// A periodic channel on a plane bed: the interior columns run to nx-1 and
// the end columns come from the other end, one period lower downstream.
TEST(GridMovePeriodic, PlaneBedColumnsAndGhostsFollowThePeriod) {
  const double S = 0.01;
  make_grid(9, 6, 3);
  i_REP = 1;
  LCB.fill(1);
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = -2; i <= nx + 2; ++i) LCB(i, j, k) = 0;
  sync_flcb();
  auto plane = [&](int i, int k) { return -S * (i - 1) * dx + (k - 1) * dz; };
  set_nodes([&](int i, int j, int k) { return Point{(i - 1) * dx, (j - 1) * dy, plane(i, k)}; });
  dz_x_pbc = S * ni * dx;
  Lx_pbc = ni * dx;
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) sigA_g(i, j, k) = double(k - 1) / nl;
  METRIC();
  for (int i : {-1, 0, 1, nx - 1, nx, nx + 1}) EXPECT_NEAR(g11_up(i, 2, 2), dx * dx * (1 + S * S), 1e-12) << i;
  ZP_surfbed();
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) zs_g(i, j) += 0.1;
  ZP1.fill(-99.0);
  GRID_MOVE();
  ZP_ZP1();
  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= ny; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        const double e = -S * (i - 1) * dx + double(k - 1) / nl * (nl * dz + 0.1);
        EXPECT_NEAR(ZP(i, j, k), e, 1e-12) << i << " " << j << " " << k;
      }
}

}  // namespace
}  // namespace fluvia

namespace fluvia {
namespace {

// Split columns on the flat grid: node and cell (4,3) hold two blocked
// layers (held node at level 3); node and cell (6,3) carry a split level
// beyond the layers, which grid motion takes as the highest usable one,
// nl-1 (held node at level nl); node and cell (2,4) carry a negative one
// and are plain columns. Relative heights of the split columns run from 0
// at the bed to 1 at the held node and from 0 there to 1 at the surface.
void split_columns() {
  kst(4, 3) = 2;
  kst_c(4, 3) = 2;
  kst(6, 3) = nl + 4;
  kst_c(6, 3) = nl + 4;
  kst(2, 4) = -3;
  kst_c(2, 4) = -3;
  const int split[2][3] = {{4, 3, 2}, {6, 3, nl - 1}};
  for (const auto& c : split) {
    const int i = c[0], j = c[1], s = c[2];
    for (int k = 1; k <= s + 1; ++k) sigB_g(i, j, k) = double(k - 1) / s;
    for (int k = 0; k <= nz; ++k) sigA_g(i, j, k) = k <= s ? 0.0 : double(k - s - 1) / (nz - s - 1);
  }
}

TEST(SplitColumns, HeldNodesStayAndOutOfRangeSplitLevelsStayInsideTheColumn) {
  flat_grid(8, 6, 4);
  split_columns();
  const double rise = 0.1, scour = 0.05, top = nl * dz + rise;
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      zs_g(i, j) += rise;
      zb_g(i, j) -= scour;
    }
  GRID_MOVE();
  // Held at level 3, the layers below between the new bed and it, those
  // above between it and the new surface.
  EXPECT_EQ(ZP1(4, 3, 3), 2 * dz);
  for (int k = 1; k <= 2; ++k) EXPECT_NEAR(ZP1(4, 3, k), -scour + (k - 1) / 2.0 * (2 * dz + scour), 1e-14);
  for (int k = 4; k <= nz; ++k) EXPECT_NEAR(ZP1(4, 3, k), 2 * dz + (k - 3) / 2.0 * (top - 2 * dz), 1e-14);
  // Split level beyond the layers: held at level nl, surface node free.
  EXPECT_EQ(ZP1(6, 3, nl), (nl - 1) * dz);
  EXPECT_NEAR(ZP1(6, 3, nz), top, 1e-14);
  for (int k = 1; k <= nl - 1; ++k)
    EXPECT_NEAR(ZP1(6, 3, k), -scour + (k - 1) / double(nl - 1) * ((nl - 1) * dz + scour), 1e-14);
  // Negative split level: a plain column.
  for (int k = 1; k <= nz; ++k) EXPECT_NEAR(ZP1(2, 4, k), -scour + (k - 1) / double(nl) * (top + scour), 1e-14);

  // Grid velocities of that move, the flow's surface W = c everywhere: the
  // surface grid velocity meets c at every fluid top (the out-of-range
  // column included); below the split level faces and nodes keep the
  // plain averages of the node velocities.
  GRID_VELO_node();
  Array3<double> plain("plain", standard_box());
  std::copy(Wgvel_g.data(), Wgvel_g.data() + Wgvel_g.size(), plain.data());
  const double c = 0.21;
  W_wp.fill(0.0);
  for (int j = -1; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) W_wp(i, j, nz) = c;
  GRID_VELO_face();
  for (int j = 1; j <= nj; ++j)
    for (int i = 0; i <= nx; ++i) EXPECT_NEAR(Wgvel_wp(i, j, nz), c, 1e-12) << i << " " << j;
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) EXPECT_NEAR(Wgvel_g(i, j, nz), c, 1e-12) << i << " " << j;
  auto mean4 = [&](int i, int j, int k) {
    return 0.25 * (plain(i, j, k) + plain(i + 1, j, k) + plain(i, j + 1, k) + plain(i + 1, j + 1, k));
  };
  for (int k = 1; k <= 2; ++k) {
    EXPECT_EQ(Wgvel_wp(4, 3, k), mean4(4, 3, k)) << k;
    EXPECT_EQ(Wgvel_up(4, 3, k), 0.5 * (plain(4, 3, k) + plain(4, 4, k))) << k;
    EXPECT_EQ(Wgvel_g(4, 3, k), plain(4, 3, k)) << k;
  }
  EXPECT_NE(Wgvel_wp(4, 3, 4), mean4(4, 3, 4));
  for (int k = 1; k <= nl - 1; ++k) EXPECT_EQ(Wgvel_wp(6, 3, k), mean4(6, 3, k)) << k;
  for (int k = 1; k <= nl; ++k) EXPECT_EQ(Wgvel_g(6, 3, k), plain(6, 3, k)) << k;
}

// The held node of column (4,3) (two of four layers, at 0.5 m between a bed
// at 0 and a surface at 1 m) against new bed and surface planes: it stays
// while both parts keep layers of at least a tenth of the column's mean
// layer; a bed or surface that passed it, or a part squeezed thinner, has
// it laid afresh half-way up the new column, where it is held from then on.
// Every layer of every column stays open.
TEST(SplitColumns, HeldNodePassedOrSqueezedIsLaidAfreshInsideTheColumn) {
  struct Case {
    const char* what;
    double bed, surface;
    bool held;
  };
  const Case cases[] = {
      {"bed and surface moved a little", 0.1, 1.3, true},
      {"bed risen past the node", 0.6, 1.2, false},
      {"surface fallen past the node", 0.0, 0.45, false},
      {"lower layers thin but usable", 0.46, 1.0, true},
      {"lower layers squeezed", 0.48, 1.0, false},
      {"upper layers squeezed", 0.0, 0.52, false},
      {"flood twelve times the depth the node was laid in", 0.0, 12.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    flat_grid(8, 6, 4);
    split_columns();
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        zb_g(i, j) = c.bed;
        zs_g(i, j) = c.surface;
      }
    GRID_MOVE();
    const double zf = c.held ? 2 * dz : 0.5 * (c.bed + c.surface);
    EXPECT_NEAR(ZP1(4, 3, 3), zf, 1e-14);
    for (int k = 1; k <= 2; ++k) EXPECT_NEAR(ZP1(4, 3, k), c.bed + (k - 1) / 2.0 * (zf - c.bed), 1e-14) << k;
    for (int k = 4; k <= nz; ++k) EXPECT_NEAR(ZP1(4, 3, k), zf + (k - 3) / 2.0 * (c.surface - zf), 1e-14) << k;
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i)
        for (int k = 1; k <= nl; ++k) EXPECT_GT(ZP1(i, j, k + 1), ZP1(i, j, k)) << i << " " << j << " " << k;
    // Committed, the node is held where it was laid.
    ZP_ZP1();
    GRID_MOVE();
    EXPECT_EQ(ZP1(4, 3, 3), ZP(4, 3, 3));
  }
}

// The volume restore stretches only the nodes above the held node of a
// column, all by the one factor of the plain columns.
TEST(SplitColumns, VolumeRestoreMovesOnlyTheNodesAboveTheHeldNode) {
  flat_grid(8, 6, 4);
  split_columns();
  VOLUME(1, 0, 0.0);
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) zs_g(i, j) += 0.05;
  GRID_MOVE();
  ZP_ZP1();
  METRIC();
  Array3<double> before("before", column_box());
  std::copy(ZP.data(), ZP.data() + ZP.size(), before.data());
  VOLUME(100, 1, 0.0);
  const double f = ZP(2, 2, nz) / before(2, 2, nz);  // plain column on a bed at 0
  EXPECT_LT(f, 1.0);
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(ZP(4, 3, k), before(4, 3, k)) << k;
  for (int k = 4; k <= nz; ++k)
    EXPECT_NEAR(ZP(4, 3, k) - ZP(4, 3, 3), f * (before(4, 3, k) - before(4, 3, 3)), 1e-14) << k;
  for (int k = 1; k <= nl; ++k) EXPECT_EQ(ZP(6, 3, k), before(6, 3, k)) << k;
  EXPECT_NEAR(ZP(6, 3, nz) - ZP(6, 3, nl), f * (before(6, 3, nz) - before(6, 3, nl)), 1e-14);
  for (int k = 1; k <= nz; ++k) EXPECT_NEAR(ZP(2, 4, k), f * before(2, 4, k), 1e-14) << k;
}

// A bed that moves under held split nodes (scour under a passage or a
// vegetated patch, deposition there) while each column keeps its water: the
// fluid cells below a held node gain what the surface above gives up, so the
// restore has nothing to restore and the surface stays. Counting only the
// layers above the held nodes, the restore lifted the surface after scour
// (and lowered it after deposition) by the lower parts' change.
TEST(SplitColumns, VolumeRestoreKeepsTheWaterABedMovingUnderTheHeldNodesMoved) {
  for (const double shift : {-0.05, 0.03}) {
    SCOPED_TRACE(shift);
    flat_grid(8, 6, 4);
    split_columns();
    VOLUME(1, 0, 0.0);
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        zb_g(i, j) += shift;
        zs_g(i, j) += shift;
      }
    GRID_MOVE();
    ZP_ZP1();
    METRIC();
    EXPECT_NEAR(fluid_volume(), VOL_ini, 1e-12 * VOL_ini);
    VOLUME(100, 1, 0.0);
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) EXPECT_NEAR(ZP(i, j, nz), nl * dz + shift, 1e-13) << i << ' ' << j;
    METRIC();
    EXPECT_NEAR(fluid_volume(), VOL_ini, 1e-12 * VOL_ini);
  }
}

// One grid motion with the bed at zb and the surface at zt everywhere and
// the split node of node column (4,3) (level 3) at zf before the step.
void move_node_column_4_3(double zb, double zt, double zf) {
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      zb_g(i, j) = zb;
      zs_g(i, j) = zt;
    }
  ZP(4, 3, 3) = zf;
  GRID_MOVE();
}

// One grid motion of the flat 8 x 6 grid of four layers whose column (4,3)
// is split two layers up under a deck given by heights with its underside
// at zu: the bed at zb and the surface at zt everywhere, the split node at
// zf before the step.
void move_under_deck(double zu, double zb, double zt, double zf) {
  flat_grid(8, 6, 4);
  split_columns();
  const auto U = deck_underside_nodes();
  U.fill(std::numeric_limits<double>::quiet_NaN());
  U(4, 3) = zu;
  move_node_column_4_3(zb, zt, zf);
}

// Under a deck given by heights the split node of column (4,3) (two of four
// layers below it) is held at the underside zu = 0.55 m while the surface
// stands a band above it (a quarter of the upper part's equal-layer depth),
// goes to the half-way share once the surface is down at the underside, and
// lies on the straight line between the two inside the band; a bed risen
// close under the underside, or a flood many times deeper than the opening,
// has it at the share as well. On the way back up it returns to the
// underside only over twice the band, so a level hovering at the band's
// edge does not open and close the column. The node plane of undersides is
// cleared at the end, as the start-up clears it.
TEST(SplitColumns, NodeUnderADeckGivenByHeightsHeldAtTheUndersideFollowsTheSurfaceBelowIt) {
  struct Case {
    const char* what;
    double bed, surface, split;
  };
  const double zu = 0.55;
  const Case cases[] = {
      {"surface well above the underside", 0.0, 1.0, zu},
      {"surface just clear of the band", 0.0, 0.68, zu},
      {"surface inside the band", 0.0, 0.6, (2.0 * zu + 0.3) / 3.0},
      {"surface at the underside", 0.0, zu, 0.275},
      {"surface below the underside", 0.0, 0.4, 0.2},
      {"bed risen close under the underside", 0.53, 1.0, 0.765},
      {"flood twelve times the depth", 0.0, 12.0, 6.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    move_under_deck(zu, c.bed, c.surface, zu);  // held at the underside before the step
    EXPECT_NEAR(ZP1(4, 3, 3), c.split, 1e-14);
    for (int k = 1; k <= 2; ++k) EXPECT_NEAR(ZP1(4, 3, k), c.bed + (k - 1) / 2.0 * (c.split - c.bed), 1e-14) << k;
    for (int k = 4; k <= nz; ++k)
      EXPECT_NEAR(ZP1(4, 3, k), c.split + (k - 3) / 2.0 * (c.surface - c.split), 1e-14) << k;
  }
  // One grid motion with the surface at zt and the split node where the
  // last one left it: the node moves by at most five times the surface step
  // (no jump), and the upper layers keep at least a quarter of the column's
  // mean layer.
  double last = zu;
  const auto move_to = [&](double zt) {
    move_under_deck(zu, 0.0, zt, last);
    const double zf = ZP1(4, 3, 3);
    EXPECT_LE(std::abs(zf - last), 0.005) << zt;
    EXPECT_GE((zt - zf) / 2.0, 0.25 * zt / nl - 1e-12) << zt;
    return zf;
  };
  // The surface falling through the band and the underside in steps of a
  // millimetre.
  for (int n = 0; n <= 400; ++n) last = move_to(0.9 - 0.001 * n);
  // And back up from 0.5 m in the same steps: no jump, the node reaches the
  // underside only once the surface stands a quarter of the column's depth
  // above it (twice the band of 0.125 of the depth: from zt = 0.7333 m on),
  // and stays below it over 0.64 to 0.73 m, where on the way down it was
  // held.
  for (int n = 0; n <= 400; ++n) {
    const double zt = 0.5 + 0.001 * n;
    const double zf = move_to(zt);
    if (zt > 0.64 && zt < 0.73) {
      EXPECT_LT(zf, zu) << zt;
    }
    if (zt > 0.74) {
      EXPECT_EQ(zf, zu) << zt;
    }
    last = zf;
  }
  deck_underside_nodes().fill(std::numeric_limits<double>::quiet_NaN());
}

// What closes the bottom two of the four layers of cell (4,3), whose split
// node is node (4,3) level 3.
enum class Bottom { Vegetation, Obstacle, VegetationBesideObstacle };

// One grid motion of the flat 8 x 6 grid of four layers whose column (4,3)
// is split two layers up by `bottom`: the bed at zb and the surface at zt
// everywhere, the split node at zf before the step.
void move_split(Bottom bottom, double zb, double zt, double zf) {
  flat_grid(8, 6, 4);
  split_columns();
  if (bottom == Bottom::Obstacle) {
    obst(4, 3) = 2;
  } else {
    Vegetation(4, 3) = 2;
  }
  if (bottom == Bottom::VegetationBesideObstacle) {
    // A one-layer block in a cell at the node's corner: its top lies on the
    // node column's lower part.
    obst(3, 3) = 1;
    kst_c(3, 3) = 1;
  }
  move_node_column_4_3(zb, zt, zf);
}

// The split node at the top of vegetation layers (two of four, laid at 0.5 m
// between a bed at 0 and a surface at 1 m) stays while both parts keep
// layers of at least half the column's mean layer, and else goes to the
// nearest elevation that keeps them so: a floodplain draining towards the
// plant tops no longer squeezes the layers above them to slivers (0.06 m
// over 0.25 m at a surface of 0.62 m), nor does a flood leave the vegetated
// layers thin. An obstacle's top, a wall, is held as before, also where
// vegetation shares the node.
TEST(SplitColumns, NodeAtTheTopOfVegetationMovesOnlyAsFarAsKeepsBothPartsUsable) {
  struct Case {
    const char* what;
    double bed, surface;
    double vegetation, obstacle;  // split node after the step
  };
  const Case cases[] = {
      {"bed and surface moved a little", 0.1, 1.3, 0.5, 0.5},
      {"surface fallen towards the plant tops", 0.0, 0.62, 0.465, 0.5},
      {"surface fallen past the node", 0.0, 0.45, 0.3375, 0.225},
      {"flood five times the depth", 0.0, 5.0, 1.25, 0.5},
      {"bed risen past the node", 0.6, 1.2, 0.75, 0.9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const Bottom b : {Bottom::Vegetation, Bottom::Obstacle, Bottom::VegetationBesideObstacle}) {
      move_split(b, c.bed, c.surface, 2 * dz);
      const double zf = b == Bottom::Vegetation ? c.vegetation : c.obstacle;
      EXPECT_NEAR(ZP1(4, 3, 3), zf, 1e-14) << int(b);
      for (int k = 1; k <= 2; ++k) EXPECT_NEAR(ZP1(4, 3, k), c.bed + (k - 1) / 2.0 * (zf - c.bed), 1e-14) << k;
      for (int k = 4; k <= nz; ++k) EXPECT_NEAR(ZP1(4, 3, k), zf + (k - 3) / 2.0 * (c.surface - zf), 1e-14) << k;
    }
  }
  // The surface falling from 1 m to 0.3 m and rising again to 3 m in steps
  // of a millimetre, the node where the last step left it: it never moves
  // further than the surface did (no jump), and every layer keeps at least
  // half the column's mean layer.
  double last = 2 * dz, zt_last = 1.0;
  move_split(Bottom::Vegetation, 0.0, 1.0, last);
  const auto move_to = [&](double zt) {
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) zs_g(i, j) = zt;
    ZP(4, 3, 3) = last;
    GRID_MOVE();
    const double zf = ZP1(4, 3, 3);
    EXPECT_LE(std::abs(zf - last), std::abs(zt - zt_last) + 1e-15) << zt;
    for (int k = 1; k <= nl; ++k) EXPECT_GE(ZP1(4, 3, k + 1) - ZP1(4, 3, k), 0.5 * zt / nl - 1e-12) << zt << " " << k;
    last = zf;
    zt_last = zt;
  };
  for (int n = 0; n <= 700; ++n) move_to(1.0 - 0.001 * n);
  for (int n = 1; n <= 2700; ++n) move_to(0.3 + 0.001 * n);
}

// A closed reach whose column (4,3) is split at the top of two vegetated
// layers of four: a flood lifts the surface from 1 m to 2.5 m, and the
// split node rises with it from 0.5 m to 0.625 m, while that of (6,3) stays
// (the lower layers of both cells grow at their other corners). The
// restores bring back the recorded water whole: the lower layers' gain is
// made up above the split nodes, not only the change of the water above
// them.
TEST(SplitColumns, VolumeRestoreCountsTheVegetatedLayersBelowAMovedNode) {
  flat_grid(8, 6, 4);
  split_columns();
  Vegetation(4, 3) = 2;
  VOLUME(1, 0, 0.0);
  const double recorded = fluid_volume();
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) zs_g(i, j) = 2.5;
  GRID_MOVE();
  ZP_ZP1();
  METRIC();
  ASSERT_NEAR(ZP(4, 3, 3), 0.625, 1e-14);
  // One restore scales the layers above the bed or the split node alone;
  // those beside the split column's lower part take a few to settle.
  for (int n = 0; n < 20; ++n) {
    VOLUME(100, 1, 0.0);
    METRIC();
  }
  EXPECT_NEAR(fluid_volume(), recorded, 1e-10 * recorded);
  Vegetation(4, 3) = 0;
}

// Column (4,3) of the flat grid of four layers as a passage under a deck by
// layer counts: layers 1-2 open, 3-4 the deck (split node at level 3, at
// 0.5 m between a bed at 0 and a surface at 1 m). A surface falling towards
// the underside, or a bed rising towards it, takes the node along just ahead
// of it, each part keeping a fifth of its equal-layer depth (0.1 of the
// column), where a plain split node is laid afresh at half the column: that
// jump took a good part of the passage's height away in one step. The node
// stays where it was left when the surface or bed goes back.
TEST(SplitColumns, NodeAtTheUndersideOfADeckByLayerCountsRidesAheadOfTheSurfaceAndTheBed) {
  struct Case {
    const char* what;
    double bed, surface, split;
  };
  const Case cases[] = {
      {"surface and bed clear of the node", 0.0, 0.58, 0.5},
      {"surface falling close to the node", 0.0, 0.55, 0.495},
      {"surface fallen past the node", 0.0, 0.45, 0.405},
      {"bed rising close to the node", 0.45, 1.0, 0.505},
      {"bed clear of the node", 0.42, 1.0, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    flat_grid(8, 6, 4);
    split_columns();
    icb_fx.fill(0);
    icb_fx(4, 3, 3) = icb_fx(4, 3, 4) = 1;
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        zb_g(i, j) = c.bed;
        zs_g(i, j) = c.surface;
      }
    GRID_MOVE();
    EXPECT_NEAR(ZP1(4, 3, 3), c.split, 1e-12);
    for (int k = 1; k <= nl; ++k) EXPECT_GT(ZP1(4, 3, k + 1), ZP1(4, 3, k)) << k;
    // Flow back to the starting planes: the node stays where it was left.
    ZP_ZP1();
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        zb_g(i, j) = 0.0;
        zs_g(i, j) = 1.0;
      }
    GRID_MOVE();
    EXPECT_NEAR(ZP1(4, 3, 3), c.split, 1e-12);
  }
  icb_fx.fill(0);
}

// The same deck on the last column of a periodic reach: its downstream
// corner nodes are the first nodes across the seam, and they ride with the
// upstream ones instead of being laid afresh (which lowered the passage top
// at the seam to a quarter of the fallen column).
TEST(SplitColumns, NodeAtTheUndersideOfADeckAcrossAPeriodicSeamRides) {
  const test::Restore keep(i_REP);
  flat_grid(8, 6, 4);
  i_REP = 1;
  const int last = ni;
  for (int j = 3; j <= 4; ++j)
    for (int i : {1, last, nx}) {
      kst(i, j) = 2;
      for (int k = 1; k <= 3; ++k) sigB_g(i, j, k) = double(k - 1) / 2.0;
      for (int k = 0; k <= nz; ++k) sigA_g(i, j, k) = k <= 2 ? 0.0 : double(k - 3) / (nz - 3);
    }
  kst_c(last, 3) = 2;
  icb_fx.fill(0);
  icb_fx(last, 3, 3) = icb_fx(last, 3, 4) = 1;
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) zs_g(i, j) = 0.45;
  GRID_MOVE();
  for (int j = 3; j <= 4; ++j)
    for (int i : {1, last, nx}) EXPECT_NEAR(ZP1(i, j, 3), 0.405, 1e-12) << i << " " << j;
  icb_fx.fill(0);
  kst_c.fill(0);
  kst.fill(0);
}

// A periodic reach whose bed erodes under a passage (the deck by layer
// counts over cells 3-4 of every row): the passage's open cells gain the
// eroded volume, and the volume restore, which holds the water of the reach,
// counts them, taking the difference from the free surface beside it (the
// restore left them out and made water as the bed under the deck eroded:
// here it kept 1.5 of the 2.25 of index volume the erosion opened).
TEST(SplitColumns, VolumeRestoreCountsThePassageOverAMovingBed) {
  flat_grid(8, 6, 4);
  icb_fx.fill(0);
  LCB.fill(0);
  auto deck = [](int i) { return i >= 3 && i <= 4; };
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -2; i <= nx + 2; ++i) {
      if (!deck(i)) continue;
      icb_fx(i, j, nl) = 1;
      if (i >= -1 && i <= nx + 1) LCB(i, j, nl) = 1;
    }
  sync_flcb();
  // kst_c / kst: the split at the deck's underside, nl - 1 layers up.
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      kst_c(i, j) = deck(i) ? nl - 1 : 0;
      kst(i, j) = deck(i) || deck(i - 1) ? nl - 1 : 0;
    }
  auto water = [&]() {
    METRIC();
    double v = 0.0;
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i)
        for (int k = 1; k <= nl; ++k)
          if (LCB(i, j, k) == 0) v += rgd_c(i, j, k);
    return v;
  };
  const double v0 = water();
  VOLUME(1, 0, 0.0);
  // Erode the bed nodes under the deck by 5 cm, the deck staying.
  for (int j = 1; j <= ny; ++j)
    for (int i = 3; i <= 5; ++i) {
      const double z0 = ZP(i, j, 1) - 0.05;
      const double zf = ZP(i, j, nl);
      for (int k = 1; k < nl; ++k) ZP(i, j, k) = z0 + double(k - 1) / (nl - 1) * (zf - z0);
    }
  ZP_surfbed();
  ZBCENTER();
  XPCENTER();
  const double v1 = water();
  EXPECT_GT(v1, v0 + 1e-3);
  // The restore scales the columns beside the deck only above their split
  // nodes, so each one makes up most of the difference; the run repeats it
  // every hundred steps.
  for (int n = 1; n <= 12; ++n) {
    VOLUME(100 * n, 1, 0.0);
    METRIC();
  }
  EXPECT_NEAR(water(), v0, 1e-6 * (v1 - v0));
  icb_fx.fill(0);
  kst_c.fill(0);
  kst.fill(0);
}

}  // namespace
}  // namespace fluvia
