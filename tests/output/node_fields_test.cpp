// Derived node fields on a small straight channel.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>

#include "boundary/wall_law.hpp"
#include "common/restore.hpp"
#include "grid/node_velocity.hpp"
#include "output/node_fields.hpp"
#include "output/output_fixture.hpp"
#include "output/output_res.hpp"

namespace fluvia {
namespace {

using test::OutputChannel;
using test::make_channel;
using test::uniform_flow;

TEST(NodeFields, UniformFlowAlongTheChannel) {
  struct Case {
    double slope;
  };
  for (const Case c : {Case{0.0}, Case{0.01}}) {
    OutputChannel ch;
    ch.slope = c.slope;
    make_channel(5, 4, 3, ch);
    const double u = 0.7;
    uniform_flow(u, ch);
    UGRID();
    Array3<double> Vs("Vs", output_box()), Vl("Vl", output_box()), Vv("Vv", output_box());
    OUTPUT_RES_vel(Vs.view(), Vl.view(), Vv.view());
    const Box<3> nb = box3(1, nx, 1, ny, 1, nz);
    depth_average_speed(up.view().window(nb), vp.view().window(nb), Vave_g.view().window(nb), nx, ny, nz);
    // The flow follows the bed: Cartesian (u, 0, -S u); along the first
    // grid direction its speed is u sqrt(1 + S^2).
    for (int k = 1; k <= nz; ++k)
      for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i) {
          SCOPED_TRACE(::testing::Message() << "S=" << c.slope << " node " << i << "," << j << "," << k);
          EXPECT_NEAR(up(i, j, k), u, 1e-12);
          EXPECT_NEAR(vp(i, j, k), 0.0, 1e-12);
          EXPECT_NEAR(wp(i, j, k), -c.slope * u, 1e-12);
          EXPECT_NEAR(Vs(i, j, k), u * std::sqrt(1.0 + c.slope * c.slope), 1e-12);
          EXPECT_NEAR(Vl(i, j, k), 0.0, 1e-12);
          EXPECT_NEAR(Vv(i, j, k), 0.0, 1e-12);
          EXPECT_NEAR(Vave_g(i, j, k), u, 1e-12);
        }
  }
}

// Bed shear stress by Manning's law against its formula: for one layer
// u* = sqrt(g) n U / h^(1/6) with the depth h; for several layers the
// Manning coefficient becomes a roughness height ks = (n/0.0417)^6 and
// U/u* = 8.5 + ln(z/ks)/0.41 at the height z of node level 2.
TEST(NodeFields, ManningBedShear) {
  const test::Restore keep(i_UFRI);
  const double n = 0.03, u = 1.2;
  for (int layers : {1, 4}) {
    OutputChannel ch;
    ch.depth = 0.9;
    make_channel(4, 4, layers, ch);
    i_UFRI = 3;
    RMAN.fill(n);
    uniform_flow(u, ch);
    UGRID();
    bed_node_fields();
    double us;
    if (layers == 1) {
      us = std::sqrt(9.81) * n * u / std::pow(ch.depth, 1.0 / 6.0);
    } else {
      const double z = ch.depth / layers, ksn = std::pow(n / 0.0417, 6);
      us = u / std::max(8.5, 8.5 + std::log(z / ksn) / 0.41);
    }
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) {
        // the law uses sqrt(g) = 3.13209 and 1/6 = 0.1666666666667
        EXPECT_NEAR(column_nodes(Bss)(i, j, 1), 1000.0 * us * us, 1e-5 * 1000.0 * us * us) << layers << " " << i << "," << j;
        EXPECT_EQ(column_nodes(Bss)(i, j, nz), column_nodes(Bss)(i, j, 1));
        EXPECT_NEAR(column_nodes(Dep3D)(i, j, 2), ch.depth, 1e-12);
        EXPECT_NEAR(column_nodes(Suii3D)(i, j, 1), ch.depth, 1e-12);
        EXPECT_EQ(column_nodes(Bed3D)(i, j, nz), 0.0);
      }
  }
}

// Which wall law, which height and which roughness: a one-layer flow uses
// the one-layer law with the depth, a layered flow the layered law with the
// height of node level 2; the roughness height is the mean of the four
// cells around the column.
TEST(NodeFields, BedShearLawHeightAndRoughnessPerFrictionOption) {
  const test::Restore keep(i_UFRI);
  set_fric_table(cf_log);
  struct Case {
    int ufri, layers;
  };
  const Case cases[] = {{1, 1}, {1, 3}, {2, 1}, {2, 3}};
  for (const Case c : cases) {
    OutputChannel ch;
    make_channel(5, 4, c.layers, ch);
    i_UFRI = c.ufri;
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) ks(i, j) = 0.001 * (i + 2) + 0.0003 * (j + 2);
    const double u = 0.01;  // slow enough that the smooth-wall index stays inside the table
    uniform_flow(u, ch);
    UGRID();
    bed_node_fields();
    const double dz = ch.depth / c.layers;
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) {
        double us = 0.0;
        if (c.ufri == 1) {
          const auto cf = View<const double, 1>(cf_log.view());
          if (c.layers == 1)
            ustar_smooth(us, u, ch.depth, 1e6, cf);
          else
            ustar_table(us, u, dz, 1e6, cf);
        } else {
          const double K = 0.25 * (ks(i - 1, j - 1) + ks(i, j - 1) + ks(i - 1, j) + ks(i, j));
          us = c.layers == 1 ? u / (8.5 + 2.5 * std::max(std::log(ch.depth / K - 1.0), 0.0))
                             : u / (8.5 + 2.5 * std::max(std::log(dz / K), 0.0));
        }
        for (int k = 1; k <= nz; ++k)
          EXPECT_NEAR(column_nodes(Bss)(i, j, k), 1000.0 * us * us, 1e-9 * 1000.0 * us * us)
              << "i_UFRI " << c.ufri << " nl " << c.layers << " node " << i << "," << j << "," << k;
      }
  }
}

TEST(NodeFields, ClosedColumnsAndBedChange) {
  const test::Restore keep(i_UFRI);
  make_channel(4, 4, 2);
  i_UFRI = 2;
  ks.fill(0.01);
  // Column around node (2,2): all four top cells closed (a deck through the
  // top layer), bottom open but for cell (1,1): the flow ends at the top of
  // the open layer. Column around node (4,4): closed to the bed.
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= 2; ++j)
      for (int i = 1; i <= 2; ++i)
        if (k == nl || (i == 1 && j == 1)) {
          LCB(i, j, k) = 1;
          FLCB(i, j, k) = 0.0;
        }
  for (int k = 1; k <= nl; ++k) {
    LCB(3, 3, k) = 1;
    FLCB(3, 3, k) = 0.0;
  }
  // Erodible layer: 0.2 in cell (1,1), 0.1 elsewhere.
  ELB.fill(0.1);
  ELB(1, 1) = 0.2;
  bed_node_fields();
  for (int k = 1; k <= nz; ++k) {
    EXPECT_EQ(column_nodes(Suii3D)(2, 2, k), ZP(2, 2, 2));
    EXPECT_EQ(column_nodes(Dep3D)(2, 2, k), ZP(2, 2, 2) - ZP(2, 2, 1));
    EXPECT_EQ(column_nodes(Bed3D)(2, 2, k), 0.0);
    EXPECT_NEAR(column_nodes(Dep3D)(1, 3, k), 0.8, 1e-12);
    // Node (2,2): bottom cells (1,1) closed, (2,1), (1,2), (2,2) open.
    EXPECT_NEAR(column_nodes(Elg3D)(2, 2, k), 0.1, 1e-15);
    // Node (1,1): cells (0,0), (1,0), (0,1) are ghost cells carrying 0.1 and
    // open; (1,1) closed.
    EXPECT_NEAR(column_nodes(Elg3D)(1, 1, k), 0.1, 1e-15);
    // Node (3,2): cells (2,1),(3,1),(2,2),(3,2) open with 0.1.
    EXPECT_NEAR(column_nodes(Elg3D)(2, 3, k), 0.1, 1e-15);
  }
  ELB(2, 2) = 0.4;
  bed_node_fields();
  EXPECT_NEAR(column_nodes(Elg3D)(2, 2, 1), (0.1 + 0.1 + 0.4) / 3.0, 1e-15);
}

TEST(NodeFields, NodeIndicatorCases) {
  struct Case {
    int ci, cj, ck;
  };
  // One flagged cell in a 3x3x3 cell block, at a corner and inside.
  for (const Case c : {Case{1, 1, 1}, Case{2, 2, 2}}) {
    Array3<std::int32_t> flag("flag", box3(1, 3, 1, 3, 1, 3));
    Array3<double> g("g", box3(1, 4, 1, 4, 1, 4));
    flag(c.ci, c.cj, c.ck) = 1;
    node_indicator(flag.view(), g.view(), 3, 3, 3);
    for (int k = 1; k <= 4; ++k)
      for (int j = 1; j <= 4; ++j)
        for (int i = 1; i <= 4; ++i) {
          const bool corner = i >= c.ci && i <= c.ci + 1 && j >= c.cj && j <= c.cj + 1 &&
                              k >= c.ck && k <= c.ck + 1;
          const bool outer = i == 1 || i == 4 || j == 1 || j == 4 || k == 1 || k == 4;
          const double want = !corner ? -1.0 : outer ? -1e-17 : 0.0001;
          EXPECT_EQ(g(i, j, k), want) << c.ci << " node " << i << j << k;
        }
  }
}

TEST(NodeFields, VegetationKeepsTheLastCellWritten) {
  Array3<std::int32_t> flag("flag", box3(1, 2, 1, 2, 1, 2));
  Array3<double> g("g", box3(1, 3, 1, 3, 1, 3));
  flag(1, 1, 1) = 1;
  node_vegetation(flag.view(), g.view(), 2, 2, 2, 2.5);
  EXPECT_EQ(g(1, 1, 1), 2.5);
  EXPECT_EQ(g(2, 2, 2), 0.0);  // cell (2,2,2) wrote it last
  EXPECT_EQ(g(2, 1, 1), 0.0);  // cell (2,1,1) wrote it last
  EXPECT_EQ(g(3, 3, 3), 0.0);
}

TEST(NodeFields, DepthAverageCountsEveryLevelEqually) {
  Array3<double> a("a", box3(1, 1, 1, 1, 1, 5)), b("b", box3(1, 1, 1, 1, 1, 5)),
      v("v", box3(1, 1, 1, 1, 1, 5));
  a(1, 1, 5) = 1.2;
  b(1, 1, 5) = -1.6;  // speed 2 at the surface only
  depth_average_speed(a.view(), b.view(), v.view(), 1, 1, 5);
  for (int k = 1; k <= 5; ++k) EXPECT_NEAR(v(1, 1, k), 0.4, 1e-15);
}

// Turbulence fields given in contravariant components: the physical
// stresses, vorticity and Weiss function at the nodes come back in m2/s2,
// 1/s and 1/s2; zero vorticity where a closed cell touches the node.
TEST(NodeFields, TurbulenceFieldsInPhysicalComponents) {
  OutputChannel ch;
  make_channel(5, 5, 3, ch);
  const double dz = ch.depth / 3;
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        RSGG(i, j, k) = 0.3 / (ch.dx * ch.dx);
        RSGY(i, j, k) = 0.1 / (ch.dx * ch.dy);
        RSTG(i, j, k) = 0.05 / (ch.dx * dz);
        RSYY(i, j, k) = 0.2 / (ch.dy * ch.dy);
        RSTT(i, j, k) = 0.15 / (dz * dz);
        RSYT(i, j, k) = 0.07 / (ch.dy * dz);
        Om12_uv(i, j, k) = 0.2;
        k_c(i, j, k) = 1.0;
        eps_c(i, j, k) = 2.0;
        Srot_c(i, j, k) = 3.0;
        Sstr_c(i, j, k) = 1.0;
      }
  LCB(3, 3, 2) = 1;  // one closed cell in the middle
  FLCB(3, 3, 2) = 0.0;
  PHYSICAL_REY();
  vorticity_nodes();
  EXPECT_NEAR(uu(2, 2, 2), -0.3, 1e-12);
  EXPECT_NEAR(uv(2, 2, 2), -0.1, 1e-12);
  EXPECT_NEAR(wu(2, 2, 2), -0.05, 1e-12);
  EXPECT_NEAR(vv(2, 2, 2), -0.2, 1e-12);
  EXPECT_NEAR(ww(2, 2, 2), -0.15, 1e-12);
  EXPECT_NEAR(vw(2, 2, 2), -0.07, 1e-12);
  EXPECT_NEAR(uu(3, 3, 2), -0.3, 1e-12);  // next to the closed cell: not forced to 0
  // Vorticity about the vertical: -Om12 sqrt(g11 g22) at interior nodes.
  EXPECT_NEAR(vort(2, 2, 2), -0.2 * ch.dx * ch.dy, 1e-12);
  EXPECT_NEAR(vora(2, 2, 2), 0.2 * ch.dx * ch.dy, 1e-12);
  for (int a = 3; a <= 4; ++a)
    for (int b = 3; b <= 4; ++b)
      for (int c = 2; c <= 3; ++c) EXPECT_EQ(vort(a, b, c), 0.0) << a << b << c;
  EXPECT_EQ(vort(2, 2, 1), 0.0);  // bed nodes touch the closed layer below
  EXPECT_EQ(vort(2, 2, nz), 0.0);
  // Weiss function: (eps/k)^2/4 (Srot^2 - Sstr^2) = 8 in every fluid cell,
  // also at the node beside the closed cell.
  EXPECT_NEAR(weiss(2, 2, 2), 8.0, 1e-12);
  EXPECT_NEAR(weiss(3, 3, 2), 8.0, 1e-12);
}

// Vorticity about each grid direction from the two rotation-tensor edges
// that end at the node, scaled by its own pair of metric lengths: on
// dx = 2, dy = 1, dz = depth/3 with the edge values varying along i, j, k
// respectively, a wrong edge or a swapped metric factor changes the value.
TEST(NodeFields, VorticityTakesTheTwoEdgesEndingAtTheNode) {
  OutputChannel ch;
  make_channel(5, 5, 3, ch);
  const double dz = ch.depth / 3;
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        Om23_vw(i, j, k) = i;
        Om31_wu(i, j, k) = 10.0 * j;
        Om12_uv(i, j, k) = 100.0 * k;
      }
  vorticity_nodes();
  // Nodes whose eight cells are all fluid: the banks close the rows beyond
  // them, the open ends continue the end cells.
  for (int k = 2; k <= nl; ++k)
    for (int j = 2; j <= ny - 1; ++j)
      for (int i = 1; i <= nx; ++i) {
        const double g = -(i - 0.5) * ch.dy * dz;
        const double y = -10.0 * (j - 0.5) * dz * ch.dx;
        const double t = -100.0 * (k - 0.5) * ch.dx * ch.dy;
        EXPECT_NEAR(vorg(i, j, k), g, 1e-12 * std::fabs(g)) << i << "," << j << "," << k;
        EXPECT_NEAR(vory(i, j, k), y, 1e-12 * std::fabs(y)) << i << "," << j << "," << k;
        EXPECT_NEAR(vort(i, j, k), t, 1e-12 * std::fabs(t)) << i << "," << j << "," << k;
        EXPECT_NEAR(vora(i, j, k), std::sqrt(g * g + y * y + t * t), 1e-12 * std::fabs(t));
      }
  // Bank nodes touch the closed rows beyond the banks: no vorticity.
  for (int k = 2; k <= nl; ++k)
    for (int j : {1, ny})
      for (int i = 1; i <= nx; ++i) EXPECT_EQ(vora(i, j, k), 0.0) << i << "," << j << "," << k;
}

// The node speed covers the ghost nodes too; the velocities along the grid
// directions are 0 at a node whose eight cells are all closed, whatever the
// face velocities around it, and not forced to 0 beside it.
TEST(NodeFields, NodeSpeedAtGhostNodesAndGridVelocitiesInsideAnObstacle) {
  OutputChannel ch;
  make_channel(5, 5, 3, ch);
  const double u = 0.6;
  uniform_flow(u, ch);  // also on the faces of the closed cells
  for (int k = 1; k <= 2; ++k)
    for (int j = 2; j <= 3; ++j)
      for (int i = 2; i <= 3; ++i) {
        LCB(i, j, k) = 1;
        FLCB(i, j, k) = 0.0;
      }
  UGRID();
  for (const auto& [i, j, k] : {std::array<int, 3>{-1, -1, 0}, std::array<int, 3>{nx + 1, ny + 1, nl + 2},
                                std::array<int, 3>{0, ny, 1}}) {
    up(i, j, k) = 3.0;
    vp(i, j, k) = 4.0;
    wp(i, j, k) = 12.0;
  }
  OUTPUT_RES_node();
  EXPECT_EQ(RVL(-1, -1, 0), 13.0);
  EXPECT_EQ(RVL(nx + 1, ny + 1, nl + 2), 13.0);
  EXPECT_EQ(RVL(0, ny, 1), 13.0);
  EXPECT_NEAR(RVL(1, 1, 2), u, 1e-12);

  Array3<double> Vs("Vs", output_box()), Vl("Vl", output_box()), Vv("Vv", output_box());
  Vs.fill(9.0);
  Vl.fill(9.0);
  Vv.fill(9.0);
  OUTPUT_RES_vel(Vs.view(), Vl.view(), Vv.view());
  EXPECT_EQ(Vs(3, 3, 2), 0.0);  // inside the closed block
  EXPECT_EQ(Vl(3, 3, 2), 0.0);
  EXPECT_EQ(Vv(3, 3, 2), 0.0);
  EXPECT_NEAR(Vs(2, 2, 2), u, 1e-12);  // beside it: some cells open
  EXPECT_NEAR(Vs(3, 3, 3), u, 1e-12);
}

TEST(NodeFieldsDeath, UnknownBedFrictionLawStops) {
  const test::Restore keep(i_UFRI);
  make_channel(3, 3, 2);
  i_UFRI = 7;
  EXPECT_EXIT(
      {
        test::console_to_stderr();
        bed_node_fields();
      },
      ::testing::ExitedWithCode(1), "!!!!! i_UFRI ERROR !!!!!");
}

}  // namespace
}  // namespace fluvia
