// Single-sphere logs at the edges of the domain, moved by the motion step
// and the domain exit as the driver calls them: a sphere carried beyond the
// band of ghost cells lies in no cell. Through an open end it leaves (its
// log is removed), through a periodic end it comes back at the other end in
// its own row, against a closed end or a side wall it is put back at its
// last position in an open cell and stopped.
#include <gtest/gtest.h>

#include <string>

#include "driftwood/domain_exit.hpp"
#include "driftwood/log_motion.hpp"
#include "drift_fixture.hpp"
#include "motion_fixture.hpp"

namespace fluvia {
namespace {

// Unit cells (node i at x = i - 1, node j at y = j - 1), flow u along x at
// every node; the end ghost columns open, as in an open or periodic channel,
// the side ghost rows closed (side walls).
void channel(double u, int irep, int iclosed) {
  dtest::Channel ch;
  ch.dx = ch.dy = 1.0;
  dtest::make_channel(ch);
  i_REP = irep;
  i_CLOSED = iclosed;
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j) {
      for (int i = -2; i <= 0; ++i) LCB(i, j, k) = iclosed == 1 ? 1 : 0;
      for (int i = nx; i <= nx + 2; ++i) LCB(i, j, k) = iclosed == 1 ? 1 : 0;
    }
  dtest::alloc_chains(1);
  dtest::plain_motion_conditions();
  repul_dump = 1.0;
  up.fill(u);
  vp.fill(0.0);
  wp.fill(0.0);
  n_dri = 0;
}

void sub_step() {
  drift3d_motion();
  drift3d_boundary();
}

int counted() {
  int c = 0;
  for (int j = -3; j <= ny + 2; ++j)
    for (int i = -2; i <= nx + 2; ++i) c += LDR_exist(i, j);
  return c;
}

// Carried downstream or, against the flow, upstream past the band: the log
// has left the channel and is removed with its count; before, such a sphere
// was taken for a closed corner ghost cell and mirrored back.
TEST(Edges, LogCarriedOutThroughAnOpenEndLeaves) {
  struct Case {
    const char* what;
    double x, u;
    int max_steps;  // to the end, through the ghost band, one sub-step beyond
  } cases[] = {{"downstream", 7.5, 0.5, 32}, {"upstream", 1.5, -0.5, 72}};
  for (const Case& c : cases) {
    channel(c.u, 0, 0);
    wood_type& w = dtest::place_log(1, 1, 0.2, 1000.0, c.x, 2.3, 10.6, 0.2);
    w.us(1) = c.u;
    dt_dem = 0.1;
    int step = 0;
    while (n_dri > 0 && step < 200) {
      sub_step();
      ++step;
    }
    EXPECT_EQ(n_dri, 0) << c.what;
    EXPECT_LE(step, c.max_steps) << c.what;
    EXPECT_EQ(counted(), 0) << c.what;
  }
}

TEST(Edges, LogCarriedOutThroughAPeriodicEndComesBackInItsRow) {
  channel(0.5, 1, 0);
  wood_type& w = dtest::place_log(1, 1, 0.2, 1000.0, 7.5, 2.3, 10.6, 0.2);
  w.us(1) = 0.5;
  dt_dem = 0.1;
  bool wrapped = false;
  double x_prev = w.xs(1);
  for (int step = 0; step < 60; ++step) {
    sub_step();
    ASSERT_EQ(n_dri, 1);
    if (w.xs(1) < x_prev - 1.0) {
      wrapped = true;
      // The middle of the upstream end face of row 3 (2 < y < 3).
      EXPECT_DOUBLE_EQ(w.xs(1), 0.0);
      EXPECT_DOUBLE_EQ(w.ys(1), 2.5);
      // Its last open position came along; it is found and counted there.
      EXPECT_LT(std::abs(w.xsp(1) - w.xs(1)), 0.5 * 0.1 * 2);
      EXPECT_EQ(w.i_out_dom(1), 0);
      EXPECT_EQ(w.jpt(1), 3);
      EXPECT_EQ(LDR_exist(w.ipt(1), 3), 1);
      EXPECT_EQ(counted(), 1);
    }
    x_prev = w.xs(1);
    EXPECT_GT(w.ys(1), 0.0);
    EXPECT_LT(w.ys(1), ny - 1.0);
  }
  EXPECT_TRUE(wrapped);
  // And it goes on downstream from there.
  EXPECT_GT(w.xs(1), 0.5);
  EXPECT_LT(w.xs(1), 2.0);
}

// A sphere thrown past a wall and beyond the ghost band within one sub-step.
TEST(Edges, SphereThrownPastAWallIsStoppedInside) {
  channel(0.0, 0, 0);  // the channel's nx and ny enter the cases below
  struct Case {
    const char* what;
    int iclosed;
    double x, y, u, v;
  } cases[] = {
      {"side wall of row 1", 0, 4.5, 0.5, 0.0, -20.0},
      {"side wall of row ny", 0, 4.5, ny - 1.5, 0.0, 20.0},
      {"closed downstream end", 1, nx - 1.5, 2.5, 20.0, 0.0},
      {"closed upstream end", 1, 0.5, 2.5, -20.0, 0.0},
  };
  for (const Case& c : cases) {
    channel(0.0, 0, c.iclosed);
    CD_drft = 0.0;
    wood_type& w = dtest::place_log(1, 1, 0.2, 1000.0, c.x, c.y, 10.6, 0.2);
    w.us(1) = c.u;
    w.vs(1) = c.v;
    dt_dem = 0.5;
    sub_step();
    ASSERT_EQ(n_dri, 1) << c.what;
    EXPECT_DOUBLE_EQ(w.xs(1), c.x) << c.what;
    EXPECT_DOUBLE_EQ(w.ys(1), c.y) << c.what;
    EXPECT_EQ(w.us(1), 0.0) << c.what;
    EXPECT_EQ(w.vs(1), 0.0) << c.what;
    EXPECT_EQ(w.i_out_dom(1), 0) << c.what;
    EXPECT_EQ(counted(), 1) << c.what;
  }
}

}  // namespace
}  // namespace fluvia
