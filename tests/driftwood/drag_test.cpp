// Drag of the logs on the flow against F = 0.5 rho Cd A |u| u, turned into
// an acceleration of the water in the cell and into grid components.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "common/restore.hpp"
#include "driftwood/drift_drag.hpp"
#include "drift_fixture.hpp"

namespace fluvia {
namespace {

using std::numbers::pi;

struct DragCell {
  dtest::Channel ch;
  double d = 0.3;
  DragCell() {
    // Driftwood on before the store is sized: the drag reads the horizontal
    // inverse base vectors at the centres, which the store holds only then.
    i_DRIFT = 3;
    dtest::make_channel(ch);
    dtest::alloc_chains(2);
    i_CD = 1;
    CD_drft = 1.2;
    n_dri = 1;
    wood_type& w = wood(1);
    w.nsp = 1;
    w.dsp = d;
  }
  // Sphere 1 at cell (i, j, k), velocity (us, vs, ws), area fraction a.
  void sphere(int i, int j, int k, double us, double vs, double ws, double a) {
    wood_type& w = wood(1);
    w.ipt(1) = i;
    w.jpt(1) = j;
    w.kpt(1) = k;
    w.us(1) = us;
    w.vs(1) = vs;
    w.ws(1) = ws;
    w.a_lambda(1) = a;
  }
  // Uniform Cartesian flow (u, v) as contravariant face velocities.
  void flow(double u, double v) {
    U_up.fill(u / ch.dx);
    V_vp.fill(v / ch.dy);
    W_wp.fill(0.0);
  }
  double volume() const { return ch.dx * ch.dy * ch.dz; }
};

// Acceleration of the water in a cell from the drag of one sphere, m/s^2,
// along the relative velocity component rel, with speed q.
double accel(double cd, double a, double d, double q, double rel, double V) {
  const double rho = 1000.0;
  const double F = 0.5 * rho * cd * a * (pi * d * d / 4) * q * rel;  // N
  return F / (rho * V);
}

TEST(DriftDrag, StationarySphereSlowsTheWaterOfItsCell) {
  struct Case {
    double u, v, a;
  };
  const Case cases[] = {{1.5, 0.0, 1.0}, {0.0, -0.8, 0.5}, {1.0, 0.6, 0.25}};
  for (const Case& c : cases) {
    DragCell s;
    s.flow(c.u, c.v);
    s.sphere(6, 3, 2, 0.0, 0.0, 0.0, c.a);
    drift3d_drag_flow();
    const double q = std::hypot(c.u, c.v);
    const double au = -accel(1.2, c.a, s.d, q, c.u, s.volume()) / s.ch.dx;  // cells/s^2
    const double av = -accel(1.2, c.a, s.d, q, c.v, s.volume()) / s.ch.dy;
    const double tol = 1e-12 * (1 + std::abs(au) + std::abs(av));
    EXPECT_NEAR(Fdri_up(6, 3, 2), au / 2, tol);
    EXPECT_NEAR(Fdri_up(7, 3, 2), au / 2, tol);
    EXPECT_NEAR(Fdri_vp(6, 3, 2), av / 2, tol);
    EXPECT_NEAR(Fdri_vp(6, 4, 2), av / 2, tol);
    EXPECT_EQ(Fdri_up(8, 3, 2), 0.0);
    EXPECT_EQ(Fdri_up(6, 3, 1), 0.0);
    EXPECT_EQ(Fdri_wp(6, 3, 2), 0.0);
    EXPECT_EQ(Fdri_wp(6, 3, 3), 0.0);
  }
}

TEST(DriftDrag, SpheresThatLoadNothing) {
  const test::Restore keep(i_REP, i_CLOSED);
  struct Case {
    const char* what;
    int i;
    double us, a;
    int rep, closed, lcb;
    bool loads;
  };
  const Case cases[] = {
      {"moving with the flow", 6, 1.5, 1.0, 0, 0, 0, false},
      {"above the water", 6, 0.0, 5e-5, 0, 0, 0, false},
      {"in a closed cell", 6, 0.0, 1.0, 0, 0, 1, false},
      {"cell 5 of an open channel", 5, 0.0, 1.0, 0, 0, 0, false},
      {"cell 6 of an open channel", 6, 0.0, 1.0, 0, 0, 0, true},
      {"cell 5 of a periodic channel", 5, 0.0, 1.0, 1, 0, 0, true},
      {"cell 5 of a closed channel", 5, 0.0, 1.0, 0, 1, 0, true},
      {"beyond the downstream end", 9, 0.0, 1.0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    DragCell s;
    s.flow(1.5, 0.0);
    i_REP = c.rep;
    i_CLOSED = c.closed;
    s.sphere(c.i, 3, 2, c.us, 0.0, 0.0, c.a);
    if (c.lcb) LCB(c.i, 3, 2) = 1;
    drift3d_drag_flow();
    EXPECT_EQ(Fdri_up(c.i, 3, 2) != 0.0, c.loads) << c.what;
  }
}

TEST(DriftDrag, FirstAndLastCellsGiveTheBoundaryFaceTheirWholeSink) {
  const test::Restore keep(i_REP);
  DragCell s;
  i_REP = 1;
  s.flow(1.0, 0.0);
  s.sphere(1, 2, 1, 0.0, 0.0, 0.0, 1.0);
  drift3d_drag_flow();
  const double au = -accel(1.2, 1.0, s.d, 1.0, 1.0, s.volume()) / s.ch.dx;
  EXPECT_NEAR(Fdri_up(1, 2, 1), au, 1e-12);
  EXPECT_NEAR(Fdri_up(2, 2, 1), au / 2, 1e-12);
  s.sphere(ni, 2, 1, 0.0, 0.0, 0.0, 1.0);
  drift3d_drag_flow();
  EXPECT_NEAR(Fdri_up(nx, 2, 1), au, 1e-12);
  EXPECT_EQ(Fdri_up(1, 2, 1), 0.0);  // recomputed from scratch
}

TEST(DriftDrag, ReynoldsDependentDragCoefficient) {
  struct Case {
    double Re, cd;
  };
  const Case cases[] = {
      {1000.0, 24.0 / 1000 + 0.4},
      {999.9, 24.0 / 999.9 * (1 + 0.15 * std::pow(999.9, 0.687))},
      {1.0, 24.0 * 1.15},
      {0.0, 24e8 * (1 + 0.15 * std::pow(1e-8, 0.687))},
      {1e5, 24e-5 + 0.4},
  };
  for (const Case& c : cases) EXPECT_NEAR(drift3d_cd_flow(c.Re), c.cd, 1e-12 * c.cd) << c.Re;
  EXPECT_NEAR(drift3d_cd_flow(999.9999), 0.4383, 5e-4);

  // Through the drag step: relative speed 0.5 m/s on a 0.3 m sphere.
  DragCell s;
  i_CD = 0;
  s.flow(0.5, 0.0);
  s.sphere(6, 3, 2, 0.0, 0.0, 0.0, 1.0);
  drift3d_drag_flow();
  const double cd = 24.0 / 150000 + 0.4;
  const double au = -accel(cd, 1.0, s.d, 0.5, 0.5, s.volume()) / s.ch.dx;
  EXPECT_NEAR(Fdri_up(6, 3, 2), au / 2, 1e-12);
}

}  // namespace
}  // namespace fluvia
