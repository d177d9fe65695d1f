// Dam gate: the outflow through the last cell column equals Q_dam, shared
// equally by its fluid cells; key reads and lines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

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
      for (const int i : {int(ni), int(nx), int(nx) + 1}) {
        EXPECT_EQ(Uflx_up(i, j, k), gate ? 0.25 : 0.7) << i << j << k;
        // Cross and vertical faces of the gate cells (the closed cell's
        // faces are shared with gate cells beside and below it).
        EXPECT_EQ(Vflx_vp(i, j, k), 0.0) << i << j << k;
        EXPECT_EQ(Wflx_wp(i, j, k), 0.0) << i << j << k;
        EXPECT_EQ(Vflx_vp(i, j + 1, k), 0.0);
        EXPECT_EQ(Wflx_wp(i, j, k + 1), 0.0);
      }
      EXPECT_EQ(Uflx_up(ni - 1, j, k), 0.7);  // the column upstream is not touched
      EXPECT_EQ(Vflx_vp(ni - 1, j, k), 0.3);
      EXPECT_EQ(Wflx_wp(ni - 1, j, k), 0.2);
    }
  // The section discharge through the downstream end is exactly Q_dam.
  EXPECT_EQ(Q_sec(nx), 2.0);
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
// share. A plan column gives no more than critical flow through its outlet
// face at its depth, nor more than its water above 2 H_min within the step;
// the first cut says so in one line, without a warning mark.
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
  // Row 2 (two open cells): 0.1 m deep behind a face of 0.1 m2 per cell,
  // critical flow 0.2 sqrt(9.81 x 0.1) = 0.198 m3/s, its water 1.6 m3/s.
  zpc(ni, 2) = 1.1;
  for (int k = 1; k <= nl; ++k) rgd_up(nx, 2, k) = 0.4;
  // Row 3: holds 0.03 m3 above 2 H_min (0.3 m3/s over dt), critical flow
  // 1.5 sqrt(9.81 x 0.035) = 0.88 m3/s.
  zpc(ni, 3) = 1.0 + 2.0 * H_min + 0.015;
  const std::string first = test::captured([] { dam_gate_prepare(); });
  EXPECT_EQ(first,
            " dam gate: Q_dam is more than the outlet column passes at its depth; the gate lets out what the column "
            "passes ( Q_dam = 2 )\n");
  const double* q = dam_gate_faces();
  ASSERT_NE(q, nullptr);
  auto face = [&](int j, int k) { return q[(k - 1) * nj + (j - 1)]; };
  EXPECT_EQ(face(1, 1), 0.25);          // deep row: its full share
  EXPECT_TRUE(std::isnan(face(2, 2)));  // closed cell: no gate face
  EXPECT_NEAR(face(2, 1), 0.2 * std::sqrt(9.81 * 0.1) / 2, 1e-12);  // critical flow over 2 cells
  EXPECT_NEAR(face(2, 3), face(2, 1), 1e-15);
  EXPECT_NEAR(face(3, 1), 0.03 / (3 * 0.1), 1e-12);  // 3 cells, 0.03 m3 over dt
  EXPECT_EQ(test::captured([] { dam_gate(); }), " number dam gate cells =  8\n Q_dam= 2\n");
  EXPECT_NEAR(Uflx_up(nx, 3, 2), 0.1, 1e-12);
  EXPECT_EQ(dam_gate_faces(), nullptr);  // used up by the step
  // The next cut says nothing more.
  EXPECT_EQ(test::captured([] { dam_gate_prepare(); }), "");
  test::captured([] { dam_gate(); });
}

TEST(DamGate, KeysAreReadAndAMissingKeyIsReported) {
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
  i_DAM = 0;
  Q_dam = 0.0;
}

}  // namespace
}  // namespace fluvia
