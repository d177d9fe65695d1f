// Driftwood driver: start-up work, supply schedule and sub-step bookkeeping.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/restore.hpp"
#include "driftwood/drift_main.hpp"
#include "driftwood/supply.hpp"
#include "drift_fixture.hpp"
#include "motion_fixture.hpp"

namespace fluvia {
namespace {

// Channel with chain storage, no supply cells unless a test adds some, and
// fence and supply attributes of the cells.
struct Driver {
  dtest::Channel ch;
  Driver() {
    dtest::make_channel(ch);
    dtest::alloc_chains(2);
    const Box<2> cells = box2(1, ni, 1, nj);
    DriftWood.allocate("DriftWood", cells);
    Driftwood_supply_cell.allocate("Driftwood_supply_cell", cells);
    Fence.allocate("Fence", cells);
    i_DRI_set_area = 0;
    i_DRI_set = 0;
    i_DRI_CYC = 0;
    i_DRI_STOP = 0;
    i_DRI_imp = 0;
    i_random_walk = 0;
    i_drag_drft = 0;
    iREAD = 0;
    time_dri_start = 0.0;
    time_dri_intvl = 0.0;
    time_dri_stop = 0.0;
    dn_len = 0.8;
    dn_diam = 0.4;
    rho_dn = 500.0;
    m_nsp = 2;
    drift_seed_from_clock = false;
  }
  ~Driver() { drift_seed_from_clock = true; }
};

TEST(Driver, StartUpBuildsTheFenceMaskFromTheFenceHeights) {
  const test::Restore keep(iREAD);
  Driver d;
  dt = 0.1;
  time_dri_start = 5.0;
  Fence(2, 3) = 2;
  Fence(ni, 1) = nl;
  LDR_pend(4, 4) = 3;
  LDR_exist(1, 1) = 2;
  drift3d_main(0, 0.0);
  EXPECT_EQ(LDR_pend(4, 4), 0);
  EXPECT_EQ(LDR_exist(1, 1), 0);
  EXPECT_DOUBLE_EQ(t_dri_supply, -5.0 - 0.1 + 0.1);
  EXPECT_EQ(dt_dem, 0.1);
  EXPECT_EQ(n_dri_supply, 0);
  for (int k = -1; k <= nl + 2; ++k) {
    EXPECT_EQ(LCB_dri(5, 2, k), k <= 0 ? 1 : 0) << k;
    EXPECT_EQ(LCB_dri(2, 3, k), k <= 2 ? 1 : 0) << k;
    // Ghost cells beyond the corner take the fence of the corner cell.
    EXPECT_EQ(LCB_dri(nx + 2, -3 + 1, k), k <= nl ? 1 : 0) << k;
  }
  EXPECT_EQ(LCB_dri(5, 2, -2), 0);  // the lowest ghost layer stays as reset

  // A full restart brings the mask and the counter from its file.
  Driver r;
  iREAD = 1;
  Fence(2, 3) = 2;
  t_dri_supply = 0.0;
  drift3d_main(0, 0.0);
  EXPECT_EQ(LCB_dri(2, 3, 1), 0);
}

// The start-up call at time 0, then the call of step KT at the time the step
// starts from, (KT - 1) dt; returns the times (in steps) of the calls that
// made a supply event.
std::vector<int> supply_times(int last, double dt_) {
  dt = dt_;
  std::vector<int> at;
  std::int32_t events = 0;
  for (int kt = 0; kt <= last + 1; ++kt) {
    const int tn = kt == 0 ? 0 : kt - 1;
    drift3d_main(kt, tn * dt_);
    if (n_dri_supply != events) at.push_back(tn);
    events = n_dri_supply;
  }
  return at;
}

TEST(Driver, SupplyScheduleInWholeFlowSteps) {
  struct Case {
    const char* what;
    double start, intvl, stop;
    std::int32_t cyc, istop;
    std::vector<int> steps;
  };
  const Case cases[] = {
      {"first at start, every 3 steps", 10, 3, 0, 1, 0, {10, 12, 15, 18}},
      {"interval 2.5 steps", 10, 2.5, 0, 1, 0, {10, 12, 15, 18}},
      {"no cycle", 10, 3, 0, 0, 0, {10}},
      {"stop before start", 10, 3, 10, 1, 1, {10}},
      {"stop at 14", 10, 3, 14, 1, 1, {10, 12}},
      // The start-up call supplies; the counter then starts one step ahead.
      {"start at 0", 0, 3, 0, 1, 0, {0, 2, 5, 8}},
  };
  for (const Case& c : cases) {
    Driver d;
    const double dt_ = 0.5;
    time_dri_start = c.start * dt_;
    time_dri_intvl = c.intvl * dt_;
    time_dri_stop = c.stop * dt_;
    i_DRI_CYC = c.cyc;
    i_DRI_STOP = c.istop;
    i_DRIFT = 3;
    std::vector<int> got;
    testing::internal::CaptureStdout();
    got = supply_times(c.steps.back() + 2, dt_);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(got, c.steps) << c.what;
  }
}

TEST(Driver, PendingSupplyAddsTheMapAndCreatesLogs) {
  Driver d;
  i_DRIFT = 3;
  i_nsp = 0;
  m_nsp = 2;
  i_DRI_set = 1;
  i_DRI_CYC = 1;
  time_dri_start = 0.0;
  time_dri_intvl = 1e9;
  DriftWood(6, 2) = 1;
  DriftWood(7, 4) = 2;  // the second log of this cell overlaps the first
  dt = 0.01;
  testing::internal::CaptureStdout();
  drift3d_main(0, 0.0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(LDR(6, 2), 1);
  EXPECT_EQ(n_dri, 2);
  EXPECT_EQ(LDR_pend(7, 4), 1);
  EXPECT_EQ(LDR_pend(6, 2), 0);
}

// A twentieth of the contact period of two spheres of the log model.
double model_sub_step() {
  double d = 0.0, m = 0.0;
  EXPECT_TRUE(drift3d_model_sphere(d, m));
  const double kn = 2.0 / 3.0 * young / 0.91 * std::sqrt(d / 4);
  return 2 * 3.14159265358979 * std::sqrt(m / (2 * kn)) / 20;
}

// With the contacts in the motion the sub-step follows the log model from
// the start-up call on, whatever the supplies made; without them it is the
// flow step. After a flow step the stored sub-step is the unshortened one.
TEST(Driver, SubStepLengthFollowsTheLogModelFromStartUp) {
  struct Case {
    std::int32_t imp;
    int cells;  // supply cells of the first supply (one log each)
  };
  const Case cases[] = {{0, 2}, {1, 0}, {1, 1}, {1, 2}};
  for (const Case& c : cases) {
    Driver d;
    i_DRIFT = 3;
    i_nsp = 0;
    m_nsp = 1;
    young = 1e6;
    i_DRI_imp = c.imp;
    time_dri_start = 0.1;
    dt = 0.05;
    if (c.cells >= 1) DriftWood(6, 2) = 1;
    if (c.cells >= 2) DriftWood(7, 4) = 1;
    drift3d_main(0, 0.0);
    const double expect = c.imp == 1 ? model_sub_step() : dt;
    ASSERT_LT(model_sub_step(), dt);
    EXPECT_NEAR(dt_dem, expect, 1e-12 * expect) << c.imp << " " << c.cells;
    testing::internal::CaptureStdout();
    drift3d_main(1, 0.1);  // first supply
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(n_dri, c.cells);
    EXPECT_NEAR(dt_dem, expect, 1e-12 * expect) << c.imp << " " << c.cells;
    // A later, larger flow step: the contact sub-step stays, the flow-step
    // sub-step keeps the flow step of the first supply.
    dt = 0.08;
    testing::internal::CaptureStdout();
    drift3d_main(2, 0.15);
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(dt_dem, expect, 1e-12 * expect) << c.imp << " " << c.cells;
  }
}

// One supply cell, a supply every 0.25 s: each log is placed above the one
// before and overlaps it, so the logs push each other apart from the first
// later supply on. Moved at the contact sub-step they stay in the channel,
// under their supply height and at speeds a fall from it can give.
TEST(Driver, OneSupplyCellWithLaterSupplies) {
  Driver d;
  dtest::plain_motion_conditions();
  i_DRIFT = 3;
  i_nsp = 0;
  m_nsp = 2;
  i_DRI_imp = 1;
  young = 1e6;
  e_coe = 0.5;
  ratio_overlap = 0.1;
  repul_dump = 0.5;
  i_DRI_CYC = 1;
  time_dri_start = 0.1;
  time_dri_intvl = 0.25;
  DriftWood(6, 3) = 1;
  dt = 0.05;
  testing::internal::CaptureStdout();
  drift3d_main(0, 0.0);
  const double sub = dt_dem;
  const int steps = 30;
  for (int kt = 1; kt <= steps; ++kt) drift3d_main(kt, (kt - 1) * dt);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(dt_dem, sub);
  EXPECT_LT(sub, 0.1 * dt);
  ASSERT_GE(n_dri, 5);
  // Each supply overlaps the log below by dsp - dn_diam in every sphere
  // pair; the springs of one supply store at most E and can lift a log by
  // E / (msp g) above its supply height (the highest is that of the last).
  const wood_type& w1 = wood(1);
  const double kn = 2.0 / 3.0 * young / 0.91 * std::sqrt(w1.dsp / 4);
  const double over = w1.dsp - dn_diam, cap = ratio_overlap * w1.dsp;
  ASSERT_GT(over, cap);
  const double E = kn * cap * (over - cap) + 0.5 * kn * cap * cap;
  const double top = zpc(6, 3) + (n_dri - 1) * dn_diam + n_dri * E / (w1.msp * 9.81);
  const double vmax = std::sqrt(2 * 9.81 * (top - 10.0));
  for (int n = 1; n <= n_dri; ++n) {
    const wood_type& w = wood(n);
    for (int s = 1; s <= w.nsp; ++s) {
      EXPECT_GT(w.xs(s), 0.0) << n;
      EXPECT_LT(w.xs(s), (nx - 1) * 2.0) << n;
      EXPECT_GT(w.ys(s), 0.0) << n;
      EXPECT_LT(w.ys(s), (ny - 1) * 1.5) << n;
      EXPECT_GT(w.zs(s), 10.0 - w.dsp) << n;
      EXPECT_LT(w.zs(s), top) << n;
      EXPECT_LT(std::hypot(w.us(s), w.vs(s), w.ws(s)), vmax) << n;
    }
  }
}

TEST(DriverDeath, UnknownLogModelStopsAtTheFirstSupply) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Driver d;
        i_DRIFT = 5;
        dt = 0.1;
        drift3d_main(0, 0.0);
      },
      testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace fluvia
