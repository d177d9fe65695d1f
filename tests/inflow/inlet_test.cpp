// Inlet velocity boundary: section discharges, profile shape, ghost faces,
// messages and stops.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "inflow/inlet.hpp"
#include "inflow_fixture.hpp"

namespace fluvia {
namespace {

using test::captured;
using test::make_channel;

// A channel falling along x and tilted across, so that depth, sqrt(g) and
// the face metric differ from face to face; roughness differs per row.
test::InflowChannel tilted() {
  test::InflowChannel c;
  c.bed = [](double x, double y) { return -0.02 * x + 0.05 * y; };
  c.surf = [](double x, double) { return 1.2 - 0.02 * x; };
  return c;
}

void make_inlet_channel() {
  make_channel(8, 6, 4, tilted());
  for (int j = -1; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) ks(i, j) = 0.004 * (j + 2);
  // A developed, uneven flow on every face.
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) Uflx_up(i, j, k) = 0.2 + 0.05 * k + 0.03 * j + 0.01 * i;
  i_WAD = 0;
  Q_hyd = 3.0;
}

struct TargetCase {
  const char* what;
  int prof;
  int sections;
};

TEST(Inlet, EverySectionCarriesTheTargetDischarge) {
  const TargetCase cases[] = {
      {"log law, one section", 1, 1},
      {"log law, three sections", 1, 3},
      {"relaxation, one section", 0, 1},
      {"relaxation, two sections", 0, 2},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.what);
    make_inlet_channel();
    i_INFLOW_prof = c.prof;
    i_IN_section = c.sections;
    double q0[8] = {};
    for (int i = 1; i <= c.sections; ++i) q0[i] = Q_sec(i);
    captured([] { BOUND_up(1); });
    for (int i = 1; i <= c.sections; ++i) {
      if (c.prof == 1) {
        EXPECT_NEAR(Q_sec(i), Q_hyd, 1e-12 * Q_hyd) << "section " << i;
      } else {
        // Every face flux moved a tenth of the way, so the section did too.
        EXPECT_NEAR(Q_sec(i), 0.9 * q0[i] + 0.1 * Q_hyd, 1e-12 * Q_hyd) << "section " << i;
      }
    }
    // Faces downstream of the inlet sections are not touched.
    EXPECT_EQ(Uflx_up(c.sections + 1, 2, 2), 0.2 + 0.05 * 2 + 0.03 * 2 + 0.01 * (c.sections + 1));
    if (c.prof == 0) {
      captured([] {
        for (int n = 0; n < 400; ++n) BOUND_up(2);
      });
      for (int i = 1; i <= c.sections; ++i) EXPECT_NEAR(Q_sec(i), Q_hyd, 1e-9 * Q_hyd) << "section " << i;
    }
  }
}

TEST(Inlet, RelaxationScalesEachPositiveFaceByTheSectionRatio) {
  struct Ratio {
    double q_over_target;  // section discharge / Q_hyd
    double factor;         // expected factor of each positive face flux
  };
  for (const Ratio r : {Ratio{2.0, 0.95}, Ratio{0.5, 1.1}}) {
    make_inlet_channel();
    i_INFLOW_prof = 0;
    i_IN_section = 1;
    Q_hyd = Q_sec(1) / r.q_over_target;
    const double before = Uflx_up(1, 3, 2);
    captured([] { BOUND_up(1); });
    EXPECT_NEAR(Uflx_up(1, 3, 2), before * r.factor, 1e-14) << r.q_over_target;
  }
}

TEST(Inlet, RelaxationLeavesZeroNegativeAndUnmeasuredFaces) {
  make_inlet_channel();
  i_INFLOW_prof = 0;
  i_IN_section = 2;
  Q_hyd = 10.0;
  Uflx_up(1, 1, 1) = 0.0;
  Uflx_up(1, 2, 1) = -0.4;  // back flow at the inlet
  // Section 2 carries nothing in total: no ratio to relax with.
  for (int j = 1; j <= nj; ++j)
    for (int k = 1; k <= nl; ++k) Uflx_up(2, j, k) = (k % 2 == 0 ? 1.0 : -1.0) * 0.25;
  ASSERT_EQ(Q_sec(2), 0.0);
  captured([] { BOUND_up(1); });
  EXPECT_EQ(Uflx_up(1, 1, 1), 0.0);
  EXPECT_EQ(Uflx_up(1, 2, 1), -0.4);
  EXPECT_GT(Uflx_up(1, 3, 1), 0.2 + 0.05 + 0.03 * 3 + 0.01);
  for (int j = 1; j <= nj; ++j)
    for (int k = 1; k <= nl; ++k) EXPECT_EQ(Uflx_up(2, j, k), (k % 2 == 0 ? 1.0 : -1.0) * 0.25);
}

TEST(Inlet, RelaxationWithWettingAndDryingShutsShallowColumns) {
  make_inlet_channel();
  i_INFLOW_prof = 0;
  i_IN_section = 1;
  i_WAD = 1;
  zpc(1, 2) = zb(1, 2) + 1.9 * H_min;  // below 2 H_min: no inflow
  zpc(1, 3) = zb(1, 3) + 2.0 * H_min;  // exactly 2 H_min: relaxed as usual
  const double f3 = Uflx_up(1, 3, 2);
  captured([] { BOUND_up(1); });
  for (int k = 1; k <= nl; ++k) EXPECT_EQ(Uflx_up(1, 2, k), 0.0) << k;
  EXPECT_NE(Uflx_up(1, 3, 2), f3);
  EXPECT_NE(Uflx_up(1, 3, 2), 0.0);

  // Without wetting and drying the depth plays no part.
  make_inlet_channel();
  i_INFLOW_prof = 0;
  i_IN_section = 1;
  zpc(1, 2) = zb(1, 2) + 1.9 * H_min;
  captured([] { BOUND_up(1); });
  EXPECT_NE(Uflx_up(1, 2, 2), 0.0);
}

TEST(Inlet, RelaxationTreatsGhostRowsOfAPeriodicWidth) {
  for (const int jrep : {0, 1}) {
    make_inlet_channel();
    j_REP = jrep;
    i_INFLOW_prof = 0;
    i_IN_section = 1;
    Q_hyd = 2.0 * Q_sec(1);
    double before[4];
    const int rows[4] = {-1, 0, ny, ny + 1};
    for (int r = 0; r < 4; ++r) before[r] = Uflx_up(1, rows[r], 2);
    captured([] { BOUND_up(1); });
    for (int r = 0; r < 4; ++r) {
      if (jrep == 1) {
        EXPECT_NEAR(Uflx_up(1, rows[r], 2), before[r] * 1.1, 1e-14) << rows[r];
      } else {
        EXPECT_EQ(Uflx_up(1, rows[r], 2), before[r]) << rows[r];
      }
    }
  }
}

// Log-law profile at the face centres: z above the bed is (k - 1/2)/nl of
// the depth at the face centre, which on this grid is linear in y.
TEST(Inlet, LogLawFollowsTheRoughWallProfile) {
  make_inlet_channel();
  i_INFLOW_prof = 1;
  i_IN_section = 1;
  test::InflowChannel c = tilted();
  double scale = 0.0;
  captured([] { BOUND_up(1); });
  for (int j = 1; j <= nj; ++j) {
    const double yc = (j - 0.5) * c.dy;
    const double depth = c.surf(0.0, yc) - c.bed(0.0, yc);
    for (int k = 1; k <= nl; ++k) {
      const double z = (k - 0.5) / nl * depth;
      const double law = std::log(z / ks(1, j)) / 0.41 + 8.5;
      // The speed along the grid line, U sqrt(g11), over the law is one
      // constant (the friction velocity) for the whole section.
      const double ratio = U_up(1, j, k) * std::sqrt(g11_up(1, j, k)) / law;
      if (scale == 0.0) scale = ratio;
      EXPECT_NEAR(ratio, scale, 1e-12 * scale) << j << " " << k;
      EXPECT_NEAR(Uflx_up(1, j, k), rgd_up(1, j, k) * U_up(1, j, k), 1e-15);
    }
  }
  EXPECT_GT(scale, 0.0);
}

TEST(Inlet, LogLawClosesBlockedAndShallowFacesAndEmptySections) {
  make_inlet_channel();
  i_INFLOW_prof = 1;
  i_IN_section = 2;
  LCB(1, 2, 1) = 1;                    // obstacle in the bottom cell of row 2
  H_min = 0.0625;                      // exactly H_min deep: no inflow
  zb(1, 3) = 0.5;
  zpc(1, 3) = 0.5625;
  for (int j = 1; j <= nj; ++j)        // section 2 closed in every cell
    for (int k = 1; k <= nl; ++k) LCB(2, j, k) = 1;
  const std::string out = captured([] { BOUND_up(1); });
  EXPECT_EQ(U_up(1, 2, 1), 0.0);
  EXPECT_EQ(Uflx_up(1, 2, 1), 0.0);
  EXPECT_GT(U_up(1, 2, 2), 0.0);
  for (int k = 1; k <= nl; ++k) EXPECT_EQ(Uflx_up(1, 3, k), 0.0) << k;
  double sum = 0.0;
  for (int j = 1; j <= nj; ++j)
    for (int k = 1; k <= nl; ++k) {
      sum += Uflx_up(1, j, k);
      EXPECT_EQ(U_up(2, j, k), 0.0);
      EXPECT_EQ(Uflx_up(2, j, k), 0.0);
    }
  EXPECT_NEAR(sum, Q_hyd, 1e-12 * Q_hyd);
  EXPECT_EQ(out, " i_IN_section 2\n");
}

// Either mode, whole (BOUND_up) or in the two parts of a region: the faces
// on one thread, then the grid velocity by a team of three.
TEST(Inlet, GhostFacesLayersAndGridVelocityAfterEitherMode) {
  for (const int prof : {0, 1})
    for (const bool parts : {false, true}) {
      SCOPED_TRACE(std::to_string(prof) + (parts ? " in two parts" : " whole"));
      make_inlet_channel();
      i_INFLOW_prof = prof;
      i_IN_section = 2;
      Wgvel_g.fill(0.7);
      if (parts) {
        captured([] { BOUND_up_faces(1); });
#pragma omp parallel num_threads(3)
        inlet_grid_velocity_zero_team();
      } else {
        captured([] { BOUND_up(1); });
      }
      for (int k = 1; k <= nl; ++k)
        for (int j = 1; j <= nj; ++j) {
          EXPECT_EQ(Uflx_up(0, j, k), Uflx_up(1, j, k));
          EXPECT_EQ(Uflx_up(-1, j, k), Uflx_up(1, j, k));
          if (prof == 1) {
            EXPECT_EQ(U_up(0, j, k), U_up(1, j, k));
            EXPECT_EQ(U_up(-1, j, k), U_up(1, j, k));
          }
        }
      for (int j = -1; j <= ny + 1; ++j)
        for (int i = -1; i <= 2; ++i)
          for (int k = nl + 1; k <= nl + 2; ++k) {
            EXPECT_EQ(Uflx_up(i, j, k), Uflx_up(i, j, nl)) << i << " " << j << " " << k;
            if (prof == 1) {
              EXPECT_EQ(U_up(i, j, k), U_up(i, j, nl));
            }
          }
      for (int k = 0; k <= nl + 2; ++k)
        for (int j = -1; j <= ny + 1; ++j) {
          for (int i = -1; i <= 2; ++i) EXPECT_EQ(Wgvel_g(i, j, k), 0.0);
          EXPECT_EQ(Wgvel_g(3, j, k), 0.7);
        }
    }
}

TEST(Inlet, SectionLinesFollowTheDisplayInterval) {
  make_inlet_channel();
  i_INFLOW_prof = 0;
  i_IN_section = 2;
  k_disp = 10;
  EXPECT_EQ(captured([] { BOUND_up(7); }), "");
  const std::string out = captured([] { BOUND_up(20); });
  EXPECT_EQ(out.rfind(" QIN(i),Q_hyd 1 ", 0), 0u) << out;
  EXPECT_NE(out.find("\n QIN(i),Q_hyd 2 "), std::string::npos) << out;
  EXPECT_NE(out.find(" 3\n"), std::string::npos) << out;  // Q_hyd closes each line
}

TEST(InletDeathTest, BadOptionsAndNaNProfilesStopAfterClosingTheFile) {
  struct Stop {
    const char* what;
    int prof;
    int sections;
    double ks1;
    const char* message;
  };
  const Stop stops[] = {
      {"unknown profile option", 2, 1, 0.01, "i_INFLOW_prof selection error in BOUND_up !!!!!"},
      {"zero roughness in an open cell", 1, 1, 0.0, "inlet_u nan 2 1 1 1 NaN"},
      {"more sections than faces", 0, 10, 0.01, "i_IN_section is outside"},
  };
  for (const Stop& s : stops) {
    SCOPED_TRACE(s.what);
    EXPECT_EXIT(
        {
          make_inlet_channel();
          i_INFLOW_prof = s.prof;
          i_IN_section = s.sections;
          ks(1, 1) = s.ks1;
          set_close_hook(test::close_marker);
          test::stdout_to_stderr();
          BOUND_up(1);
        },
        testing::ExitedWithCode(1), std::string(s.message) + "(.|\n)*project file closed");
  }
}

}  // namespace
}  // namespace fluvia
