// Coordinate and elevation codes of the explicit fills continue a uniform
// rectangular grid exactly: node and cell-centre x and y, and a bed sloping
// along the channel. Spacings are binary fractions, so every value is exact.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "boundary/ghost_fill.hpp"
#include "boundary_fixture.hpp"
#include "fields/fields.hpp"
#include "fields/grid_input.hpp"

using namespace fluvia;
using fluvia::test::set_bc;
using fluvia::test::set_sizes;

namespace {

constexpr double dx = 0.5, dy = 0.25, blank = 1.0e30;

class CoordinateFill : public ::testing::Test {
 protected:
  void SetUp() override {
    set_sizes(6, 5, 2);
    XP.allocate("XP", column_box());
    YP.allocate("YP", column_box());
    xpc.allocate("xpc", plan_box());
    ypc.allocate("ypc", plan_box());
    XP.fill(blank);
    YP.fill(blank);
    xpc.fill(blank);
    ypc.fill(blank);
    for (int k = 0; k <= nl + 2; ++k)
      for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i) {
          XP(i, j, k) = (i - 1) * dx;
          YP(i, j, k) = (j - 1) * dy;
        }
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        xpc(i, j) = (i - 0.5) * dx;
        ypc(i, j) = (j - 0.5) * dy;
      }
    Lx_pbc = (nx - 1) * dx;
    Lx_mpbc = (nx - 1) * dx;
    Ly_pbc = (ny - 1) * dy;
    Ysum_mpbc = 0.0 + (ny - 1) * dy;
  }
  void TearDown() override {
    XP = {};
    YP = {};
    xpc = {};
    ypc = {};
  }

  // Every node of rows j0..j1 (all i, all levels) on the uniform grid.
  void expect_nodes(int j0, int j1) {
    for (int k = 0; k <= nl + 2; ++k)
      for (int j = j0; j <= j1; ++j)
        for (int i = -1; i <= nx + 1; ++i) {
          EXPECT_EQ(XP(i, j, k), (i - 1) * dx) << i << "," << j << "," << k;
          EXPECT_EQ(YP(i, j, k), (j - 1) * dy) << i << "," << j << "," << k;
        }
  }
  void expect_centres(int j0, int j1) {
    for (int j = j0; j <= j1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        EXPECT_EQ(xpc(i, j), (i - 0.5) * dx) << i << "," << j;
        EXPECT_EQ(ypc(i, j), (j - 0.5) * dy) << i << "," << j;
      }
  }
};

}  // namespace

TEST_F(CoordinateFill, PeriodicNodesAndCentres) {
  for (int imr : {0, 1}) {
    SCOPED_TRACE(imr ? "mirrored" : "plain");
    SetUp();
    set_bc(1, imr, 1, 0, 0);
    PBCx3D(XP, -1, nx1, -2, ny1, 0, nz1, "nXG+");
    PBCx3D(YP, -1, nx1, -2, ny1, 0, nz1, "nYG-");
    expect_nodes(1, ny);
    PBCy3D(XP, -1, nx1, -2, ny1, 0, nz1, "nXG-");
    PBCy3D(YP, -1, nx1, -2, ny1, 0, nz1, "nYG+");
    expect_nodes(-2, ny + 1);

    PBCx3D(xpc, -1, nx1, -1, ny1, 1, 1, "nXC+");
    PBCx3D(ypc, -1, nx1, -1, ny1, 1, 1, "nYC-");
    expect_centres(1, nj);
    PBCy3D(xpc, -1, nx1, -1, ny1, 1, 1, "nXC-");
    PBCy3D(ypc, -1, nx1, -1, ny1, 1, 1, "nYC+");
    expect_centres(-1, ny + 1);
  }
}

TEST_F(CoordinateFill, SideWallsReflectThroughTheBank) {
  set_bc(1, 0, 0, 1, 1);
  PBCx3D(XP, -1, nx1, -2, ny1, 0, nz1, "nXG+");
  PBCx3D(YP, -1, nx1, -2, ny1, 0, nz1, "nYG-");
  SBCy3D(XP, -1, nx1, -2, ny1, 0, nz1, "XG+");
  SBCy3D(YP, -1, nx1, -2, ny1, 0, nz1, "YG+");
  expect_nodes(-2, ny + 1);

  // Cell centres: x mirrored plainly or through the bank-edge midpoint, y
  // through it; the last column has no node beyond it and continues the
  // bank line instead.
  PBCx3D(xpc, -1, nx1, -1, ny1, 1, 1, "nXC+");
  PBCx3D(ypc, -1, nx1, -1, ny1, 1, 1, "nYC-");
  for (const char* xcode : {"nC+", "XC+"}) {
    SBCy3D(xpc, -1, nx1, -1, ny1, 1, 1, xcode);
    SBCy3D(ypc, -1, nx1, -1, ny1, 1, 1, "YC+");
    expect_centres(-1, ny + 1);
  }
}

TEST_F(CoordinateFill, ElevationShiftContinuesTheBedSlope) {
  // Bed falling by 1/8 per metre along the channel, rising by 1/4 across it.
  Array2<double> zb_g("zb_g", plan_column_box());
  auto z = [](int i, int j) { return 3.0 - 0.125 * (i - 1) * dx + 0.25 * (j - 1) * dy; };
  for (int imr : {0, 1}) {
    SCOPED_TRACE(imr ? "mirrored" : "plain");
    set_bc(1, imr, 0, 0, 0);
    zb_g.fill(blank);
    // Mirrored: a bed that is level across the channel.
    auto zz = [&](int i, int j) { return imr ? z(i, 1) : z(i, j); };
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) zb_g(i, j) = zz(i, j);
    dz_x_pbc = zz(1, 1) - zz(nx, 1);
    PBCx3D(zb_g, -1, nx1, -2, ny1, 1, 1, "ZnG+");
    for (int j = 1; j <= ny; ++j)
      for (int i = -1; i <= nx + 1; ++i) EXPECT_EQ(zb_g(i, j), zz(i, j)) << i << "," << j;
  }
}
