// Log supply: placement of new logs in their supply cells.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "common/runtime.hpp"
#include "driftwood/supply.hpp"
#include "drift_fixture.hpp"

namespace fluvia {
namespace {

using std::numbers::pi;

// Channel of 8 x 5 cells of 2.1 m x 1.5 m (no sphere of the tests lands on a
// cell edge), three layers of 0.4 m, surface at 11.2 m.
struct Supply {
  dtest::Channel ch;
  // The sphere limit is set before drift3d_alloc, which sizes the table with it. Setting i_nsp to
  // 1 afterwards makes the sphere count follow from length over diameter, here 4.0 / 0.4 = 10.
  Supply() {
    ch.dx = 2.1;
    dtest::make_channel(ch);
    i_DRIFT = 3;
    i_nsp = 0;
    m_nsp = 10;
    drift3d_alloc();  // room for 10 spheres per log
    drift3d_reset();
    i_nsp = 1;
    dn_len = 4.0;
    dn_diam = 0.4;
    LDR_pend.fill(0);
    LDR_exist.fill(0);
    rho_dn = 500.0;
    i_DRI_2d = 0;
    i_DRI_set_random = 0;
    dri_ini_angle = 0.0;
    // With clock seeding on, the fixed seed below would not make the draws repeatable.
    drift_seed_from_clock = false;
    random_set_seed(12345);
  }
  // The flag is a global, so it is switched back on for whatever test runs next.
  ~Supply() { drift_seed_from_clock = true; }
  double surface() const { return ch.z0 + nl * ch.dz; }
  // Cell (i, j) of a point of the plan view.
  int cell_i(double x) const { return int(std::floor(x / ch.dx)) + 1; }
  // Cells count from 1: y = 3.75 gives floor(2.5) + 1 = 3.
  int cell_j(double y) const { return int(std::floor(y / ch.dy)) + 1; }
};

// Submerged volume fraction of a sphere of radius r immersed to depth t.
double immersed(double t, double r) { return t * t * (3 * r - t) / (4 * r * r * r); }

TEST(Supply, FloatingDepthBalancesBuoyancyAndWeight) {
  struct Case {
    double d, rho;
  };
  // In the first case the sphere has r = 0.2 and floats half immersed: t = 0.2 gives 0.04 * 0.4 /
  // 0.032 = 0.5, which is 500 / 1000.
  const Case cases[] = {{0.4, 500.0}, {0.4, 250.0}, {0.3, 800.0}, {1.0, 100.0}};
  for (const Case& c : cases) {
    const double t = drift3d_draft(c.d, c.rho);
    EXPECT_NEAR(immersed(t, c.d / 2), c.rho / 1000, 1e-5) << c.d << " " << c.rho;
  }
  EXPECT_NEAR(drift3d_draft(0.4, 500.0), 0.2, 1e-6);
  // From the density of water upwards the depth stays at the full diameter, so a log of 2000 gets
  // the same 0.4 as one of 1000.
  EXPECT_NEAR(drift3d_draft(0.4, 1000.0), 0.4, 1e-6);
  EXPECT_NEAR(drift3d_draft(0.4, 2000.0), 0.4, 1e-6);
  EXPECT_NEAR(drift3d_draft(0.4, 0.0), 0.0, 1e-6);
}

TEST(Supply, ChainsAtOnceStackAtTheCellCentre) {
  Supply f;
  LDR(4, 3) = 3;
  testing::internal::CaptureStdout();
  drift3d_set_chain();
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(n_dri, 3);
  EXPECT_NEAR(dri_draft, 0.2, 1e-6);
  // Cell (4, 3) has its centre at x = 7.35, y = 3.75.
  const double xc = 3.5 * f.ch.dx, yc = 2.5 * f.ch.dy;
  // Equating n pi/6 dsp^3 with pi/4 d^2 L gives dsp^3 = 1.5 d^2 L / n = 0.096, so dsp is about
  // 0.458. That exceeds the 0.4 spacing, and neighbouring spheres overlap.
  const double dsp = std::cbrt(1.5 * 0.16 * 4.0 / 10.0);
  for (int n = 1; n <= 3; ++n) {
    const wood_type& w = wood(n);
    EXPECT_EQ(w.nsp, 10);
    EXPECT_NEAR(w.dsp, dsp, 1e-12);
    // Volume of the spheres equals the volume of the log.
    EXPECT_NEAR(w.nsp * pi / 6 * std::pow(w.dsp, 3), pi / 4 * 0.16 * 4.0, 1e-9);
    EXPECT_NEAR(w.msp, 500.0 * pi / 6 * std::pow(w.dsp, 3), 1e-9);
    // Moment of inertia of a solid sphere, 2/5 m r^2, with r = dsp / 2.
    EXPECT_NEAR(w.isp, 0.4 * w.msp * w.dsp * w.dsp / 4, 1e-12);
    EXPECT_NEAR(w.xc, xc, 1e-12);
    EXPECT_NEAR(w.yc, yc, 1e-12);
    // Logs sharing a cell are raised by one log diameter each, giving centres at 11.2, 11.6 and
    // 12.0.
    EXPECT_NEAR(w.zc, f.surface() + (n - 1) * 0.4, 1e-12);
    for (int s = 1; s <= 10; ++s) {
      // Ten offsets from -1.8 to 1.8, symmetric about the log centre.
      const double off = -1.8 + 0.4 * (s - 1);
      EXPECT_NEAR(w.rbx(s), off, 1e-12);
      EXPECT_NEAR(w.xs(s), xc + off, 1e-12);
      EXPECT_NEAR(w.ys(s), yc, 1e-12);
      EXPECT_EQ(w.xs0(s), w.xs(s));
      EXPECT_EQ(w.xs1(s), w.xs(s));
      EXPECT_EQ(w.zsp(s), w.zs(s));
      // The log is longer than a cell: its sphere centres run from x = 5.55 to 9.15, which covers
      // columns 3 to 5. The cell index therefore has to be found per sphere, not per log.
      EXPECT_EQ(w.ipt(s), f.cell_i(w.xs(s)));
      EXPECT_EQ(w.jpt(s), 3);
      EXPECT_EQ(w.kpt(s), nl);
      EXPECT_EQ(w.i_out_dom(s), 0);
      EXPECT_EQ(w.us(s), 0.0);
    }
  }
  // Unlike the pending map, this one keeps its request after the logs are placed.
  EXPECT_EQ(LDR(4, 3), 3);  // the map is not used up
  EXPECT_EQ(LDR_exist(4, 3), 0);
  EXPECT_NE(out.find(" number of trial for set driftwood= 1  n_dri= 3\n"), std::string::npos) << out;
}

TEST(Supply, RandomPlacementWithAFixedSeedStaysInTheSupplyCells) {
  // Two cells ask for logs; positions and turns are drawn, so the run is
  // repeated with the same seed and must give the same logs.
  double first[3][3];
  for (int run = 0; run < 2; ++run) {
    Supply f;
    i_DRI_set_random = 1;
    dn_len = 1.25;  // three spheres (int(1.25/0.4)); 1.2/0.4 truncates to 2
    LDR(2, 2) = 2;
    LDR(6, 4) = 1;
    testing::internal::CaptureStdout();
    drift3d_set_chain();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(n_dri, 3);
    // Expected cell of each log in table order: both logs of (2, 2) come before the one of (6, 4).
    const int cells[3][2] = {{2, 2}, {2, 2}, {6, 4}};
    for (int n = 1; n <= 3; ++n) {
      const wood_type& w = wood(n);
      EXPECT_EQ(f.cell_i(w.xc), cells[n - 1][0]) << n;
      EXPECT_EQ(f.cell_j(w.yc), cells[n - 1][1]) << n;
      EXPECT_NEAR(w.q0 * w.q0 + w.q3 * w.q3, 1.0, 1e-14);
      EXPECT_EQ(w.q1, 0.0);
      EXPECT_EQ(w.q2, 0.0);
      // A turn th about the vertical is the quaternion (cos th/2, 0, 0, sin th/2), which is why q1
      // and q2 must vanish and th is twice the half angle.
      const double th = 2 * std::atan2(w.q3, w.q0);
      ASSERT_EQ(w.nsp, 3);
      for (int s = 1; s <= 3; ++s) {
        EXPECT_NEAR(w.xs(s), w.xc + w.rbx(s) * std::cos(th), 1e-12);
        EXPECT_NEAR(w.ys(s), w.yc + w.rbx(s) * std::sin(th), 1e-12);
      }
      // The fixture reseeds the generator in each run, so the second run is compared exactly,
      // without a tolerance.
      if (run == 0) {
        first[n - 1][0] = w.xc;
        first[n - 1][1] = w.yc;
        first[n - 1][2] = w.q3;
      } else {
        EXPECT_EQ(w.xc, first[n - 1][0]);
        EXPECT_EQ(w.yc, first[n - 1][1]);
        EXPECT_EQ(w.q3, first[n - 1][2]);
      }
    }
  }
}

TEST(Supply, PendingLogsWaitWhileTheirCellIsOccupied) {
  Supply f;
  dn_len = 0.8;  // two spheres, both in the supply cell
  // The first log fills cell (3, 2) and the second has to wait, so the pending count drops from 2
  // to 1. Cell (5, 4) asks for one log and is served in full.
  LDR_pend(3, 2) = 2;
  LDR_pend(5, 4) = 1;
  testing::internal::CaptureStdout();
  drift3d_set_chain_pend();
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(n_dri, 2);
  EXPECT_EQ(LDR_pend(3, 2), 1);
  EXPECT_EQ(LDR_pend(5, 4), 0);
  // One log was placed here, yet the entry is 2, in line with its two spheres.
  EXPECT_EQ(LDR_exist(3, 2), 2);
  EXPECT_EQ(LDR_exist(5, 4), 2);
  // The second log in the table comes from the other cell: a waiting log does not hold up the rest
  // of the sweep.
  EXPECT_NEAR(f.cell_i(wood(2).xc), 5, 0);
  // Floating: the lowest point of each sphere lies dri_draft under water.
  EXPECT_NEAR(wood(1).zs(1) - wood(1).dsp / 2, f.surface() - dri_draft, 1e-12);
  EXPECT_NE(out.find(" driftwood was not able to be supplied due to overlapping !!!!\n"),
            std::string::npos);
  // The next call still finds the cell occupied.
  testing::internal::CaptureStdout();
  // Nothing has cleared LDR_exist since the first call, so no log is added and the pending count
  // stays.
  drift3d_set_chain_pend();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(n_dri, 2);
  EXPECT_EQ(LDR_pend(3, 2), 1);
}

TEST(Supply, ClosedTopCellKeepsTheLogWithAMessage) {
  struct Case {
    bool pending;
    const char* message;
  };
  // The pending flag picks both the map that carries the request and the routine that reads it,
  // and each routine words its message differently.
  const Case cases[] = {{false, " part of driftwood initially inside obstacle!! (continue)! n_dri= 1\n"},
                        {true, " part of wood initially inside obstacle! n_dri= 1\n"}};
  for (const Case& c : cases) {
    Supply f;
    dn_len = 0.8;
    LCB(3, 2, nl) = 1;
    (c.pending ? LDR_pend : LDR)(3, 2) = 1;
    testing::internal::CaptureStdout();
    c.pending ? drift3d_set_chain_pend() : drift3d_set_chain();
    const std::string out = testing::internal::GetCapturedStdout();
    // The obstacle is only reported; the log still takes its place in the table.
    EXPECT_EQ(n_dri, 1);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
}

TEST(Supply, FullTableStopsTheSweep) {
  Supply f;
  dn_len = 0.8;
  // Leaves one free slot for the five logs requested below.
  n_dri = max_drift - 1;
  LDR(2, 2) = 5;
  testing::internal::CaptureStdout();
  drift3d_set_chain();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(n_dri, max_drift);
  const std::string msg = " number of driftwodd exceeds \"max_drift\" !!!!!!\n";
  ASSERT_NE(out.find(msg), std::string::npos);
  // Searching on from just past the first hit finds nothing, so the message came once and was not
  // repeated for each log left over.
  EXPECT_EQ(out.find(msg, out.find(msg) + 1), std::string::npos);
}

TEST(Supply, ClustersTurnTheirShapeAboutTheVertical) {
  Supply f;
  // The fixture has already allocated for chains of 10 spheres, so the table is allocated and
  // reset again once the new options are set.
  i_DRIFT = 4;
  m_nsp = 3;
  dn_diam = 0.3;
  dn_len = 2.0;
  rho_dn = 600.0;
  drift3d_alloc();
  drift3d_reset();
  x_arbit.allocate("x_arbit", box1(1, 3));
  y_arbit.allocate("y_arbit", box1(1, 3));
  z_arbit.allocate("z_arbit", box1(1, 3));
  const double off[3][3] = {{-0.5, 0.0, 0.1}, {0.5, 0.2, 0.0}, {0.0, -0.2, -0.1}};
  for (int s = 1; s <= 3; ++s) {
    x_arbit(s) = off[s - 1][0];
    y_arbit(s) = off[s - 1][1];
    z_arbit(s) = off[s - 1][2];
  }
  dri_ini_angle = 90.0;
  LDR(4, 3) = 2;
  testing::internal::CaptureStdout();
  drift3d_set_arbit();
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(n_dri, 2);
  for (int n = 1; n <= 2; ++n) {
    const wood_type& w = wood(n);
    // Cluster spheres keep the given diameter, whereas chain spheres are resized to match the
    // volume of the log.
    EXPECT_EQ(w.dsp, 0.3);
    EXPECT_NEAR(w.msp, 600.0 * pi / 6 * 0.027, 1e-9);
    // Clusters are stacked by 1.1 times the length, 2.2 m here, so the second centre lies at 13.4.
    EXPECT_NEAR(w.zc, f.surface() + (n - 1) * 1.1 * 2.0, 1e-12);
    for (int s = 1; s <= 3; ++s) {
      // A quarter turn about z: (x, y, z) -> (-y, x, z).
      EXPECT_NEAR(w.xs(s), w.xc - off[s - 1][1], 1e-9);
      // Sphere 1 with offset (-0.5, 0, 0.1) ends up at (0, -0.5, 0.1) from the centre.
      EXPECT_NEAR(w.ys(s), w.yc + off[s - 1][0], 1e-9);
      EXPECT_NEAR(w.zs(s), w.zc + off[s - 1][2], 1e-9);
    }
  }
}

TEST(Supply, LogsWithoutSpheresAreStillCounted) {
  Supply f;
  // Zeroed after the fixture has allocated, so the table keeps its room while the new logs get no
  // spheres.
  i_nsp = 0;
  m_nsp = 0;
  LDR(2, 2) = 2;
  testing::internal::CaptureStdout();
  drift3d_set_chain();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(n_dri, 2);
  EXPECT_EQ(wood(1).nsp, 0);
}

TEST(SupplyDeath, UnknownSphereCountOptionStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in a child process, so neither the exit nor the changed options reach the test
  // program itself.
  EXPECT_EXIT(
      {
        Supply f;
        i_nsp = 2;
        LDR(2, 2) = 1;
        drift3d_set_chain();
      },
      testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace fluvia
