// End elevations: a plane sloping bed is continued exactly by both rules;
// the step lengths come from the right metric array, layer and index; the
// inlet surface floor; rows and ends that each member writes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "boundary/end_elevation.hpp"
#include "boundary_fixture.hpp"
#include "fields/fields.hpp"

using namespace fluvia;
using fluvia::test::set_bc;
using fluvia::test::set_sizes;

namespace {

constexpr double blank = 1.0e30;

class EndElevation : public ::testing::Test {
 protected:
  void SetUp() override {
    set_sizes(7, 5, 3);
    set_bc(0, 0, 0, 1, 1);
    ZP.allocate("ZP", column_box());
    ZP1.allocate("ZP1", column_box());
    zb0_g.allocate("zb0_g", plan_column_box());
    zb.allocate("zb", plan_column_box());
    zb0.allocate("zb0", plan_column_box());
    zpc.allocate("zpc", plan_column_box());
    g11_vp.allocate("g11_vp", standard_box());
    g11_up.allocate("g11_up", standard_box());
    Uflx_up.allocate("Uflx_up", standard_box());
    LCB.allocate("LCB", flag_box());
    H_min = 0.0;
  }
  void TearDown() override {
    for (Array3<double>* a : {&ZP, &ZP1, &g11_vp, &g11_up, &Uflx_up}) *a = {};
    LCB = {};
    for (Array2<double>* a : {&zb0_g, &zb, &zb0, &zpc}) *a = {};
  }
};

// Plane bed: falls by S along i (dx per node step), rises across; levels
// stacked by 1/2. All values binary fractions, so the continuation is exact.
constexpr double dx = 0.5, dy = 0.25, S = 0.125;
double plane(double x, double y, int k) { return 10.0 - S * x + 0.25 * y + 0.5 * k; }
double node_z(int i, int j, int k) { return plane((i - 1) * dx, (j - 1) * dy, k); }
double cell_z(int i, int j) { return plane((i - 0.5) * dx, (j - 0.5) * dy, 0); }

}  // namespace

TEST_F(EndElevation, PlaneBedContinuedByBothRules) {
  g11_vp.fill(dx * dx);
  g11_up.fill(dx * dx);
  slope_in = S;
  slope_out = S;
  for (int rule : {0, 1, 2, -1}) {
    SCOPED_TRACE(rule);
    i_BC_z = rule;
    for (Array3<double>* a : {&ZP, &ZP1}) {
      a->fill(blank);
      for (int k = 1; k <= nz; ++k)
        for (int j = 1; j <= ny; ++j)
          for (int i = 1; i <= nx; ++i) (*a)(i, j, k) = node_z(i, j, k);
    }
    zb0_g.fill(blank);
    for (Array2<double>* a : {&zb, &zb0, &zpc}) a->fill(blank);
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) zb0_g(i, j) = node_z(i, j, 0);
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) zb(i, j) = zb0(i, j) = zpc(i, j) = cell_z(i, j);

    EBCx_ZP();
    EBCx_ZP1();
    EBCx_zb0_g();
    EBCx_zb();
    EBCx_zb0_dn();
    EBCx_zpc_up();  // floor 0.01 H_min above the ghost bed: below the plane

    for (int j = 1; j <= ny; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        for (int k = 1; k <= nz; ++k) {
          EXPECT_EQ(ZP(i, j, k), node_z(i, j, k)) << i << "," << j << "," << k;
          EXPECT_EQ(ZP1(i, j, k), node_z(i, j, k)) << i << "," << j << "," << k;
        }
        EXPECT_EQ(zb0_g(i, j), node_z(i, j, 0)) << i << "," << j;
      }
    for (int j = 1; j <= nj; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        EXPECT_EQ(zb(i, j), cell_z(i, j)) << i << "," << j;
        EXPECT_EQ(zb0(i, j), i <= 0 ? blank : cell_z(i, j)) << i << "," << j;
        EXPECT_EQ(zpc(i, j), i >= nx ? blank : cell_z(i, j)) << i << "," << j;
      }
    // Nothing outside the member's rows and levels.
    for (int i = -1; i <= nx + 1; ++i) {
      EXPECT_EQ(ZP(i, 0, 1), blank);
      EXPECT_EQ(zb(i, ny), blank);
    }
    EXPECT_EQ(ZP(0, 1, 0), blank);
    EXPECT_EQ(ZP(0, 1, nz + 1), blank);
  }
}

// Each member takes its step length from its own metric array, layer and
// index: g11 is set to a perfect square that encodes (array, layer, i), and
// a flat field then shows in each ghost the sum of the steps to it.
TEST_F(EndElevation, StepLengthsFromMetricLayerAndIndex) {
  i_BC_z = 0;
  slope_in = 1.0;
  slope_out = 1.0;
  auto Lvp = [](int i, int m) { return 100.0 * m + i + 2; };
  auto Lup = [](int i, int m) { return 1000.0 * m + i + 2; };
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        g11_vp(i, j, k) = Lvp(i, k) * Lvp(i, k);
        g11_up(i, j, k) = Lup(i, k) * Lup(i, k);
      }
  // Node members: a(0) = L(0), a(-1) = L(0) + L(-1), a(nx+1) = -L(nx).
  auto node_ok = [&](View<double, 2> a, const std::function<double(int)>& L) {
    for (int j = 1; j <= ny; ++j) {
      EXPECT_EQ(a(0, j), L(0));
      EXPECT_EQ(a(-1, j), L(0) + L(-1));
      EXPECT_EQ(a(nx + 1, j), -L(nx));
    }
  };
  // Cell members: a(0) = L(1), a(-1) = L(1) + L(0), a(nx) = -L(nx),
  // a(nx+1) = -L(nx) - L(nx+1).
  auto cell_up_ok = [&](View<double, 2> a, const std::function<double(int)>& L) {
    for (int j = 1; j <= nj; ++j) {
      EXPECT_EQ(a(0, j), L(1));
      EXPECT_EQ(a(-1, j), L(1) + L(0));
    }
  };
  auto cell_dn_ok = [&](View<double, 2> a, const std::function<double(int)>& L) {
    for (int j = 1; j <= nj; ++j) {
      EXPECT_EQ(a(nx, j), -L(nx));
      EXPECT_EQ(a(nx + 1, j), -L(nx) - L(nx + 1));
    }
  };
  ZP.fill(0.0);
  ZP1.fill(0.0);
  EBCx_ZP();
  EBCx_ZP1();
  for (int k = 1; k <= nz; ++k) {
    SCOPED_TRACE(k);
    const int kb = k - 1 > 1 ? k - 1 : 1, ka = k < nl ? k : nl;
    auto L = [&](int i) { return 0.5 * (Lvp(i, kb) + Lvp(i, ka)); };
    node_ok(ZP.level(k), L);
    node_ok(ZP1.level(k), L);
  }
  struct NodeMember {
    const char* name;
    void (*member)();
    std::function<View<double, 2>()> field;
    int layer;
  } nodes[] = {{"EBCx_ZP_bed", EBCx_ZP_bed, [] { return ZP.level(1); }, 1},
               {"EBCx_ZP_surf", EBCx_ZP_surf, [] { return ZP.level(nz); }, nl},
               {"EBCx_ZP1_bed", EBCx_ZP1_bed, [] { return ZP1.level(1); }, 1},
               {"EBCx_ZP1_surf", EBCx_ZP1_surf, [] { return ZP1.level(nz); }, nl},
               {"EBCx_zb0_g", EBCx_zb0_g, [] { return zb0_g.view(); }, 1}};
  for (const auto& m : nodes) {
    SCOPED_TRACE(m.name);
    ZP.fill(0.0);
    ZP1.fill(0.0);
    zb0_g.fill(0.0);
    // The surface member keeps its ghosts on the film over the bed: a bed
    // far below leaves the steps alone.
    if (m.member == EBCx_ZP1_surf)
      for (int j = -2; j <= ny + 1; ++j)
        for (int i = -1; i <= nx + 1; ++i) ZP(i, j, 1) = -1.0e9;
    m.member();
    node_ok(m.field(), [&](int i) { return Lvp(i, m.layer); });
  }
  zb.fill(0.0);
  zb0.fill(0.0);
  zpc.fill(0.0);
  H_min = 0.0;
  zb.fill(-1.0e9);
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) zb(i, j) = zpc(i, j) = 0.0;
  EBCx_zpc_up();
  cell_up_ok(zpc.view(), [&](int i) { return Lup(i, nl); });
  for (int j = 1; j <= nj; ++j) EXPECT_EQ(zpc(nx, j), 0.0);
  zb.fill(0.0);
  EBCx_zb();
  cell_up_ok(zb.view(), [&](int i) { return Lup(i, 1); });
  cell_dn_ok(zb.view(), [&](int i) { return Lup(i, 1); });
  zb.fill(0.0);
  EBCx_zb_dn();
  cell_dn_ok(zb.view(), [&](int i) { return Lup(i, 1); });
  for (int j = 1; j <= nj; ++j) EXPECT_EQ(zb(0, j), 0.0);
  EBCx_zb0_dn();
  cell_dn_ok(zb0.view(), [&](int i) { return Lup(i, 1); });
}

// Before the first metric step the metric is zero: the slope rule copies
// the boundary value. With a periodic j the node members leave row ny.
TEST_F(EndElevation, ZeroMetricAndPeriodicRows) {
  i_BC_z = 0;
  slope_in = 0.01;
  slope_out = 0.02;
  set_bc(0, 0, 1, 0, 0);
  ZP.fill(blank);
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) ZP(i, j, 1) = 3.0 + i;
  EBCx_ZP_bed();
  for (int j = 1; j < ny; ++j) {
    EXPECT_EQ(ZP(0, j, 1), 4.0);
    EXPECT_EQ(ZP(-1, j, 1), 4.0);
    EXPECT_EQ(ZP(nx + 1, j, 1), 3.0 + nx);
  }
  EXPECT_EQ(ZP(0, ny, 1), blank);
  EXPECT_EQ(ZP(nx + 1, ny, 1), blank);

  // Cell members still write every cell row.
  zb.fill(blank);
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) zb(i, j) = 1.5;
  EBCx_zb();
  for (int j = 1; j <= nj; ++j)
    for (int i : {-1, 0, nx, nx + 1}) EXPECT_EQ(zb(i, j), 1.5);
}

TEST_F(EndElevation, InletSurfaceStaysAboveTheGhostBed) {
  i_BC_z = 1;
  H_min = 0.1;
  zpc.fill(0.0);
  zb.fill(0.0);
  for (int j = 1; j <= nj; ++j) {
    zpc(1, j) = 1.0;
    zpc(2, j) = 2.0;
    zb(0, j) = 0.5;
    zb(-1, j) = 0.4;
  }
  zb(0, 2) = -5.0;   // row 2: ghost 0 already above its floor
  zpc(1, 3) = std::nan("");  // row 3: an undefined surface takes the floor
  EBCx_zpc_up();
  EXPECT_EQ(zpc(0, 1), 0.5 + 0.01 * 0.1);
  EXPECT_EQ(zpc(-1, 1), 0.4 + 0.01 * 0.1);
  EXPECT_EQ(zpc(0, 2), 0.0);
  EXPECT_EQ(zpc(-1, 2), 0.4 + 0.01 * 0.1);
  EXPECT_EQ(zpc(0, 3), 0.5 + 0.01 * 0.1);
  EXPECT_EQ(zpc(-1, 3), 0.4 + 0.01 * 0.1);
}

// The outlet level falls to the channel bottom when the inflow stops: the
// downstream ghost cells and the extrapolated end nodes of the surface stay
// on the film over their own bed, and a level above it is kept.
TEST_F(EndElevation, OutletGhostsAndEndNodesStayOnTheFilm) {
  i_BC_z = 0;
  slope_in = 0.5;
  slope_out = 0.5;
  H_min = 0.1;
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) g11_vp(i, j, k) = 1.0;
  zb.fill(0.0);
  zpc.fill(0.0);
  for (int j = 1; j <= nj; ++j) {
    zpc(nx, j) = -5.0;         // below its bed: raised to the film
    zpc(nx + 1, j) = j == 1 ? 2.0 : std::nan("");  // above it: kept; undefined: the film
  }
  floor_zpc_dn(zpc.view());
  for (int j = 1; j <= nj; ++j) {
    EXPECT_EQ(zpc(nx, j), 0.001);
    EXPECT_EQ(zpc(nx + 1, j), j == 1 ? 2.0 : 0.001);
  }
  // End nodes at their bed: the upstream ghosts rise along the slope, the
  // downstream one would fall below its bed and stays on the film.
  ZP.fill(0.0);
  ZP1.fill(0.0);
  EBCx_ZP1_surf();
  for (int j = 1; j <= ny; ++j) {
    EXPECT_EQ(ZP1(0, j, nz), 0.5);
    EXPECT_EQ(ZP1(-1, j, nz), 1.0);
    EXPECT_EQ(ZP1(nx + 1, j, nz), 0.001);
  }
}

// Below the outlet lies a free fall once the tail is low: where the tail's
// depth over a ghost's bed is less than half the depth of the open column
// before it, and the row's end face carries water out, both ghosts take the
// column's depth over their own beds. A tail at or above half the depth
// holds the column back as it stands; a face that takes water in (wind on a
// shallow bank) keeps the tail; a closed column (dry, or a block) gives its
// ghosts nothing but the film.
TEST_F(EndElevation, OutletGhostsOfAFreeFall) {
  H_min = 0.1;
  struct Row {
    double column;  // depth of the outlet column over its bed
    double tail;    // depth the tail level gives the ghosts
    double flux;    // through the end face, summed over the layers
    int closed;     // the outlet column's top cell closed
    double ghost;   // depth the ghosts keep
  };
  const Row rows[] = {
      {0.40, 0.10, 0.3, 0, 0.40},    // tail under half: free fall
      {0.40, 0.21, 0.3, 0, 0.21},    // tail just over half: the tail holds
      {0.40, 0.30, 0.3, 0, 0.30},    // higher tail: kept
      {0.40, -0.5, 0.0, 0, 0.40},    // level below the bed, still water: free fall
      {0.40, 0.10, -0.1, 0, 0.10},   // water coming in at the face: the tail
      {0.40, -0.5, -0.1, 0, 0.001},  // the same under a dry tail: the film
      {0.40, -0.5, 0.3, 1, 0.001},   // closed column: the film
  };
  zb.fill(0.0);
  zpc.fill(0.0);
  Uflx_up.fill(0.0);
  LCB.fill(0);
  const int j = 2;
  for (const Row& r : rows) {
    SCOPED_TRACE("column " + std::to_string(r.column) + ", tail " + std::to_string(r.tail) + ", flux " +
                 std::to_string(r.flux) + (r.closed ? ", closed" : ""));
    // The ghost beds lie lower than the column's, along the bed slope.
    zb(ni, j) = 1.0;
    zb(nx, j) = 0.9;
    zb(nx + 1, j) = 0.8;
    zpc(ni, j) = 1.0 + r.column;
    zpc(nx, j) = 0.9 + r.tail;
    zpc(nx + 1, j) = 0.8 + r.tail;
    for (int k = 1; k <= nl; ++k) {
      Uflx_up(nx, j, k) = r.flux / nl;
      LCB(ni, j, k) = r.closed;
    }
    floor_zpc_dn(zpc.view());
    EXPECT_NEAR(zpc(nx, j) - zb(nx, j), r.ghost, 1e-12);
    EXPECT_NEAR(zpc(nx + 1, j) - zb(nx + 1, j), r.ghost, 1e-12);
    EXPECT_EQ(zpc(ni, j), 1.0 + r.column);  // the column itself is left alone
    // The other rows, at rest on their beds, keep the film.
    EXPECT_EQ(zpc(nx, 1), 0.001);
  }
}

TEST_F(EndElevation, ExplicitMemberMeasuresFromTheFirstCell) {
  Array2<double> x("x", plan_box()), y("y", plan_box());
  Array2<double> z("z", plan_column_box());
  z.fill(blank);
  // A straight channel at 3-4-5 to the axes: cell centres 0.5 m apart.
  for (int j = -1; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      x(i, j) = 0.3 * i - 0.4 * j;
      y(i, j) = 0.4 * i + 0.3 * j;
    }
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) z(i, j) = 2.0 - 0.1 * i;
  for (int rule : {0, 1}) {
    i_BC_z = rule;
    EBCx_cxyz_up(x, y, z, 0.1 / 0.5);
    for (int j = 1; j <= nj; ++j) {
      EXPECT_NEAR(z(0, j), 2.0, 1e-12);
      EXPECT_NEAR(z(-1, j), 2.1, 1e-12);
      EXPECT_NEAR(z(-1, j) - z(1, j), 2.0 * (z(0, j) - z(1, j)), 1e-12);
      EXPECT_EQ(z(nx, j), blank);
    }
  }
}
