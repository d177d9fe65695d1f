// Dam gate: the outflow through the last cell column equals Q_dam, shared
// equally by its plan columns and over their layers as the flow reaches
// them; key reads and lines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "common/restore.hpp"
#include "inflow/dam_gate.hpp"
#include "inflow/inlet.hpp"
#include "inflow_fixture.hpp"
#include "common/project_fixture.hpp"

namespace fluvia {
namespace {

// Last cell column ni = 5: nj = 3 rows, nl = 3 layers, one cell closed: 8
// gate cells.
void make_gate() {
  test::make_channel(6, 4, 3);
  Uflx_up.fill(0.7);
  Vflx_vp.fill(0.3);
  Wflx_wp.fill(0.2);
  LCB(ni, 2, 2) = 1;
  test::sync_flcb();
}

TEST(DamGate, GateFacesCarryQdamInEqualShares) {
  make_gate();
  i_DAM = 1;
  Q_dam = 2.0;
  const std::string out = test::captured([] { dam_gate(); });
  EXPECT_EQ(out, " number dam gate cells =  8\n Q_dam= 2\n");
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j) {
      const bool gate = !(j == 2 && k == 2);
      // The outlet face and the ghost face beyond carry the share; the
      // cross and vertical faces of the two ghost columns are closed.
      for (const int i : {int(nx), int(nx) + 1}) {
        EXPECT_EQ(Uflx_up(i, j, k), gate ? 0.25 : 0.7) << i << j << k;
        // (The closed cell's faces are shared with gate cells beside and
        // below it.)
        EXPECT_EQ(Vflx_vp(i, j, k), 0.0) << i << j << k;
        EXPECT_EQ(Wflx_wp(i, j, k), 0.0) << i << j << k;
        EXPECT_EQ(Vflx_vp(i, j + 1, k), 0.0);
        EXPECT_EQ(Wflx_wp(i, j, k + 1), 0.0);
      }
      // The last column keeps the fluxes of the flow step: the surface moved
      // with them, and its inflow face is the reach's, not the gate's.
      EXPECT_EQ(Uflx_up(ni, j, k), 0.7) << j << k;
      EXPECT_EQ(Vflx_vp(ni, j, k), 0.3);
      EXPECT_EQ(Wflx_wp(ni, j, k), 0.2);
      EXPECT_EQ(Uflx_up(ni - 1, j, k), 0.7);  // the column upstream is not touched
      EXPECT_EQ(Vflx_vp(ni - 1, j, k), 0.3);
      EXPECT_EQ(Wflx_wp(ni - 1, j, k), 0.2);
    }
  // The section discharge through the downstream end is exactly Q_dam.
  EXPECT_EQ(Q_sec(nx), 2.0);
}

// A plan column lets its share out over its layers as the flow reaches it
// through its upstream face: a layer that flows back or stands still lets
// nothing out of what arrives; what the gate draws beyond the arrival
// leaves in equal shares, so a column that nothing reaches shares equally
// and a trickle in one layer does not take the whole share. Driving the
// whole share through every layer alike ran the mean speed along the bed
// of the last column and scoured a hole at the gate.
TEST(DamGate, ColumnShareFollowsTheArrivingFlowOverTheLayers) {
  struct Row {
    const char* what;
    int j;
    double arriving[3];  // Uflx_up(ni, j, k), k = 1..3
    double out[3];       // gate face flux (nx, j, k); NaN: closed cell
  };
  // 8 gate cells, 0.25 each: rows 1 and 3 let out 0.75, row 2 0.5.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each set holds rows 1, 2 and 3 of one gate.
  const Row sets[][3] = {
      {
          {"log-like profile", 1, {0.2, 0.6, 1.0}, {0.75 * 0.2 / 1.8, 0.75 * 0.6 / 1.8, 0.75 * 1.0 / 1.8}},
          {"back flow near the bed, closed middle", 2, {-0.4, 9.0, 0.8}, {0.0, nan, 0.5}},
          {"nothing arrives", 3, {0.0, -0.1, 0.0}, {0.25, 0.25, 0.25}},
      },
      {
          {"a trickle in one layer", 1, {1e-9, 0.0, 0.0}, {0.25 + 2e-9 / 3, 0.25 - 1e-9 / 3, 0.25 - 1e-9 / 3}},
          {"less arrives than the gate draws, closed middle", 2, {0.05, 9.0, 0.05}, {0.25, nan, 0.25}},
          {"less arrives, back flow at the top", 3, {0.1, 0.2, -0.3}, {0.25, 0.35, 0.15}},
      },
  };
  for (const auto& rows : sets) {
    make_gate();
    i_DAM = 1;
    Q_dam = 2.0;
    for (const Row& r : rows)
      for (int k = 1; k <= nl; ++k) Uflx_up(ni, r.j, k) = r.arriving[k - 1];
    test::captured([] { dam_gate(); });
    for (const Row& r : rows) {
      SCOPED_TRACE(r.what);
      for (int k = 1; k <= nl; ++k) {
        if (std::isnan(r.out[k - 1])) {
          EXPECT_EQ(Uflx_up(nx, r.j, k), 0.7);  // closed cell: left as it was
          continue;
        }
        EXPECT_NEAR(Uflx_up(nx, r.j, k), r.out[k - 1], 1e-15) << k;
        EXPECT_EQ(Uflx_up(nx + 1, r.j, k), Uflx_up(nx, r.j, k));
        EXPECT_EQ(Uflx_up(ni, r.j, k), r.arriving[k - 1]);
      }
    }
    EXPECT_NEAR(Q_sec(nx), 2.0, 1e-14);
  }
}

TEST(DamGate, ZeroDischargeClosesTheEndAndCellsDropOut) {
  make_gate();
  Q_dam = 0.0;
  test::captured([] { dam_gate(); });
  EXPECT_EQ(Q_sec(nx), 0.0);

  // All cells of the column closed: nothing written, lines still printed.
  make_gate();
  Q_dam = 1.0;
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j) LCB(ni, j, k) = 1;
  EXPECT_EQ(test::captured([] { dam_gate(); }), " number dam gate cells =  0\n Q_dam= 1\n");
  EXPECT_EQ(Uflx_up(nx, 1, 1), 0.7);
}

// Prepared before the pressure step, the gate holds each outlet face at its
// share. A plan column gives no more than critical flow through the width
// of its outlet face at its own depth, nor more than its water above
// 2 H_min within the step; the first cut says so in one line, without a
// warning mark.
TEST(DamGate, PreparedSharesAreCutToWhatTheOutletColumnPasses) {
  make_gate();
  i_DAM = 1;
  Q_dam = 2.0;
  dt = 0.1;
  H_min = 0.01;
  for (int j = 1; j <= nj; ++j) {
    zb(ni, j) = 1.0;
    zpc(ni, j) = 2.0;  // 1 m deep
    rgd_wp(ni, j, nz) = 4.0;
    g33_wp(ni, j, nz) = 4.0;  // plan area 2 m2 per unit index area
    for (int k = 1; k <= nl; ++k) {
      rgd_up(nx, j, k) = 2.0;
      gi11_up(nx, j, k) = 1.0 / 16.0;  // outlet face 0.5 m2 per cell
    }
  }
  // Row 2 (two open cells of three): 0.1 m deep, 1.5 m wide, critical flow
  // through the open two thirds of its section 0.1 sqrt(9.81 x 0.1) =
  // 0.099 m3/s, its water 1.6 m3/s. The face area the metric gives (here
  // 0.1 m2 per cell) only sets the open part.
  zpc(ni, 2) = 1.1;
  for (int k = 1; k <= nl; ++k) rgd_up(nx, 2, k) = 0.4;
  // Row 3: 0.035 m deep on 0.02 m2 of plan, holds 3e-4 m3 above 2 H_min
  // (0.003 m3/s over dt), critical flow 1.5 x 0.035 sqrt(9.81 x 0.035) =
  // 0.031 m3/s.
  zpc(ni, 3) = 1.0 + 2.0 * H_min + 0.015;
  rgd_wp(ni, 3, nz) = 0.04;
  const std::string first = test::captured([] { dam_gate_prepare(); });
  EXPECT_EQ(first,
            " dam gate: Q_dam is more than the outlet column passes at its depth; the gate lets out what the column "
            "passes ( Q_dam = 2 )\n");
  const double* q = dam_gate_faces();
  ASSERT_NE(q, nullptr);
  auto face = [&](int j, int k) { return q[(k - 1) * nj + (j - 1)]; };
  EXPECT_EQ(face(1, 1), 0.25);          // deep row: its full share
  EXPECT_TRUE(std::isnan(face(2, 2)));  // closed cell: no gate face
  EXPECT_NEAR(face(2, 1), 0.1 * std::sqrt(9.81 * 0.1) / 2, 1e-12);  // critical flow over 2 cells
  EXPECT_NEAR(face(2, 3), face(2, 1), 1e-15);
  EXPECT_NEAR(face(3, 1), 3e-4 / (3 * 0.1), 1e-12);  // 3 cells, 3e-4 m3 over dt
  EXPECT_EQ(test::captured([] { dam_gate(); }), " number dam gate cells =  8\n Q_dam= 2\n");
  EXPECT_NEAR(Uflx_up(nx, 3, 2), 0.001, 1e-12);
  EXPECT_EQ(dam_gate_faces(), nullptr);  // used up by the step
  // The next cut says nothing more.
  EXPECT_EQ(test::captured([] { dam_gate_prepare(); }), "");
  test::captured([] { dam_gate(); });
}

TEST(DamGate, KeysAreReadAndAMissingKeyIsReported) {
  const test::Restore keep(i_DAM, Q_dam);
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, ConditionValue>> keys;
    std::int32_t i_dam;
    double q_dam;
    std::string out;
  };
  const Case cases[] = {
      {"both keys", {{"i_DAM", ConditionValue::integer(1)}, {"Q_dam", ConditionValue::real(3.5)}}, 1, 3.5, ""},
      {"discharge missing", {{"i_DAM", ConditionValue::integer(1)}}, 1, -7.0, " Q_dam cannot!!\n"},
      {"switch missing", {{"Q_dam", ConditionValue::real(1.5)}}, -3, 1.5, " i_DAM cannot!!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::OpenProject p(test::case_with(c.keys));
    i_DAM = -3;
    Q_dam = -7.0;
    EXPECT_EQ(test::captured([] { dam_read(); }), c.out);
    EXPECT_EQ(i_DAM, c.i_dam);
    EXPECT_EQ(Q_dam, c.q_dam);
  }
}

}  // namespace
}  // namespace fluvia
