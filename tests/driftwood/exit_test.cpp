// Domain exit: logs beyond either end of an open channel leave the table
// (later logs move down, the sphere counts drop); periodic channels carry a
// log that left through an end or a side to the other one, its spheres
// located again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "driftwood/domain_exit.hpp"
#include "drift_fixture.hpp"
#include "motion_fixture.hpp"

namespace fluvia {
namespace {

// Unit cells; five two-sphere logs told apart by their centre x = 1.5 .. 5.5
// (the x of log n is n + 0.5, in cell n + 1), all in row 3, each counted in LDR_exist.
struct Logs {
  Logs() {
    dtest::Channel ch;
    ch.dx = ch.dy = 1.0;
    dtest::make_channel(ch);
    dtest::alloc_chains(2);
    dtest::plain_motion_conditions();
    n_dri = 0;
    LDR_exist.fill(0);
    for (int n = 1; n <= 5; ++n) {
      wood_type& w = dtest::place_log(n, 2, 0.2, 800.0, n + 0.5, 2.5, 10.6, 0.3);
      for (int s = 1; s <= 2; ++s) LDR_exist(w.ipt(s), w.jpt(s)) += 1;
    }
  }
};

TEST(Exit, OpenChannelRemovesLogsBeyondEitherEnd) {
  Logs l;
  wood(2).i_out_dom(2) = 2;
  wood(3).i_out_dom(1) = 1;
  const int c2 = LDR_exist(3, 3), c3 = LDR_exist(4, 3);  // cells of logs 2, 3
  drift3d_boundary();
  ASSERT_EQ(n_dri, 3);
  EXPECT_EQ(wood(1).xc, 1.5);
  EXPECT_EQ(wood(2).xc, 4.5);
  EXPECT_EQ(wood(3).xc, 5.5);
  EXPECT_EQ(wood(2).xs(1), 4.5 - 0.15);
  EXPECT_EQ(LDR_exist(3, 3), c2 - 2);
  EXPECT_EQ(LDR_exist(4, 3), c3 - 2);
  EXPECT_EQ(LDR_exist(6, 3), 2);

  // The last live log goes by the count alone.
  wood(3).i_out_dom(2) = 2;
  drift3d_boundary();
  EXPECT_EQ(n_dri, 2);
  EXPECT_EQ(wood(2).xc, 4.5);
}

TEST(Exit, LogsStayWhereNoRuleCoversTheEdge) {
  struct Case {
    int closed, flag;
  } cases[] = {{1, 2}, {1, 1}, {0, 3}, {0, 4}};
  for (const Case& c : cases) {
    Logs l;
    i_CLOSED = c.closed;
    wood(2).i_out_dom(1) = c.flag;
    drift3d_boundary();
    EXPECT_EQ(n_dri, 5) << c.closed << " " << c.flag;
    EXPECT_EQ(wood(2).xc, 2.5);
    EXPECT_EQ(wood(2).yc, 2.5);
    i_CLOSED = 0;
  }
}

TEST(Exit, PeriodicEndsAndSidesWrapTheLog) {
  Logs sizes;  // the channel's ni and ny enter the expected positions below
  struct Case {
    int irep, jrep, flag;
    double x, y;
  } cases[] = {
      {1, 0, 2, 0.0, 2.5},          // downstream -> upstream end face of row 3
      {1, 0, 1, ni - 1.0, 2.5},     // upstream -> node column ni
      {0, 1, 3, 3.5, ny - 1.0},     // across row 1 -> node row ny, column 4
      {0, 1, 4, 3.5, 0.0},          // across row ny -> node row 1
  };
  for (const Case& c : cases) {
    Logs l;
    i_REP = c.irep;
    j_REP = c.jrep;
    wood_type& w = wood(3);
    w.i_out_dom(2) = c.flag;
    const double dx1 = w.xs(1) - w.xc, z1 = w.zs(1);
    drift3d_boundary();
    EXPECT_EQ(n_dri, 5);
    EXPECT_DOUBLE_EQ(w.xc, c.x) << c.flag;
    EXPECT_DOUBLE_EQ(w.yc, c.y) << c.flag;
    EXPECT_NEAR(w.xs(1) - w.xc, dx1, 1e-12);
    EXPECT_DOUBLE_EQ(w.xs0(1), w.xs(1));
    EXPECT_DOUBLE_EQ(w.ys(2), c.y);
    EXPECT_EQ(w.zs(1), z1);
    EXPECT_EQ(wood(2).xc, 2.5);
    // The last positions in an open cell travel with the log, and the
    // spheres are found and counted at their new places.
    int counted = 0;
    for (int j = -3; j <= ny + 2; ++j)
      for (int i = -2; i <= nx + 2; ++i) counted += LDR_exist(i, j);
    EXPECT_EQ(counted, 10);
    for (int s = 1; s <= 2; ++s) {
      EXPECT_DOUBLE_EQ(w.xsp(s), w.xs(s)) << c.flag;
      EXPECT_DOUBLE_EQ(w.ysp(s), w.ys(s)) << c.flag;
      std::int32_t i = 0, j = 0, f = 0;
      drift3d_find_cell(w.xs(s), w.ys(s), i, j, f);
      EXPECT_EQ(w.ipt(s), i);
      EXPECT_EQ(w.jpt(s), j);
      EXPECT_EQ(w.i_out_dom(s), f);
      EXPECT_GE(LDR_exist(i, j), 1);
    }
    i_REP = 0;
    j_REP = 0;
  }
}

TEST(ExitDeath, NegativeSphereCountStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        ::dup2(2, 1);
        Logs l;
        wood(4).i_out_dom(1) = 2;
        LDR_exist.fill(0);
        drift3d_boundary();
      },
      ::testing::ExitedWithCode(1), "LDR_exist < 0 in drift3d_boundary !!!!!!");
}

}  // namespace
}  // namespace fluvia
