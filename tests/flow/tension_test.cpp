// Surface tension: the pressure jump of a curved surface against the Laplace
// pressure sten/rho times the discrete curvature, closed tops, ghost columns.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/console.hpp"

#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "flow/surface_tension.hpp"
#include "grid/metric.hpp"
#include "press_fixture.hpp"

namespace fluvia {
namespace {

using ptest::channel;
using ptest::rect;

constexpr double dx = 0.5, dy = 0.8;

struct PstArray {
  Array2<double> pst{"pst", plan_box()};
};

void basin(int nl_) {
  channel(8, 6, nl_, rect(dx, dy), [](double, double) { return 0.0; }, [](double, double) { return 0.3; });
  sten = 0.0728;
}

// A raised cell on a level surface: the pressure under it is the Laplace
// pressure -sten/1000 * (second differences / spacing^2), the same for any
// layer thickness.
TEST(SurfaceTension, RaisedCellGivesTheLaplacePressure) {
  for (int nl_ : {2, 5}) {
    basin(nl_);
    PstArray s;
    const double a = 0.002;
    zpc(4, 3) += a;
    SURFACE_TENSION(s.pst.view());
    const double c = 0.0728 / 1000;
    EXPECT_NEAR(s.pst(4, 3), c * a * (2.0 / (dx * dx) + 2.0 / (dy * dy)), 1e-12) << nl_;
    EXPECT_NEAR(s.pst(5, 3), -c * a / (dx * dx), 1e-12);
    EXPECT_NEAR(s.pst(4, 2), -c * a / (dy * dy), 1e-12);
    EXPECT_NEAR(s.pst(6, 3), 0.0, 1e-15);
  }
}

TEST(SurfaceTension, LevelSurfaceZeroCoefficientAndClosedTops) {
  basin(3);
  PstArray s;
  SURFACE_TENSION(s.pst.view());
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) EXPECT_NEAR(s.pst(i, j), 0.0, 1e-15);
  zpc(4, 3) += 0.01;
  LCB(4, 3, nl) = 1;  // raised, but its top cell is closed
  ptest::sync_flcb();
  LCB(6, 3, nl) = 1;  // east neighbour of (5,3) closed: one-sided difference
  ptest::sync_flcb();
  zpc(6, 3) += 5.0;
  SURFACE_TENSION(s.pst.view());
  EXPECT_EQ(s.pst(4, 3), 0.0);
  EXPECT_NEAR(s.pst(5, 3), 0.0, 1e-15);  // neither closed neighbour counts
  sten = 0.0;
  zpc(3, 3) += 0.01;
  LCB(4, 3, nl) = 0;
  ptest::sync_flcb();
  SURFACE_TENSION(s.pst.view());
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) EXPECT_EQ(s.pst(i, j), 0.0);
}

TEST(SurfaceTension, GhostColumnsCopyTheEndColumns) {
  basin(2);
  PstArray s;
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) zpc(i, j) = 0.3 + 0.001 * i * i;
  SURFACE_TENSION(s.pst.view());
  for (int j = 1; j <= nj; ++j) {
    EXPECT_EQ(s.pst(0, j), s.pst(1, j));
    EXPECT_EQ(s.pst(-1, j), s.pst(1, j));
    EXPECT_EQ(s.pst(nx, j), s.pst(ni, j));
    EXPECT_EQ(s.pst(nx + 1, j), s.pst(ni, j));
  }
  i_REP = 1;
  SURFACE_TENSION(s.pst.view());
  for (int j = 1; j <= nj; ++j) {
    EXPECT_EQ(s.pst(0, j), s.pst(nx - 1, j));
    EXPECT_EQ(s.pst(nx, j), s.pst(1, j));
  }
}

TEST(SurfaceTension, BadSwitchesReportAndWait) {
  struct Case {
    int rep, jrep;
    const char* text;
  };
  const Case cases[] = {{2, 0, " i_REP value error in SURFACE_TENSION !!!!!!\n"},
                        {0, 2, " j_REP error in SURFACE_TENSION !!!!!!\n"}};
  for (const Case& c : cases) {
    basin(2);
    PstArray s;
    i_REP = c.rep;
    j_REP = c.jrep;
    const auto pauses = pause_count();
    testing::internal::CaptureStdout();
    SURFACE_TENSION(s.pst.view());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
    EXPECT_EQ(pause_count(), pauses + 1);
  }
}

}  // namespace
}  // namespace fluvia
