// NaN diagnostics of the u-equation: what is printed, what replaces the bad
// value, and the stop with i_debug_stop = 1. The QUICK-type step checks
// nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "flow/momentum.hpp"
#include "flow/momentum_quick.hpp"
#include "flow/momentum_terms.hpp"
#include "momentum_fixture.hpp"

namespace fluvia {
namespace {

using mtest::captured;
using mtest::Channel;
using mtest::make_channel;
using mtest::set_field;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void flowing_channel() {
  make_channel(Channel{8, 6, 3});
  set_field(U_up, [](int, int, int) { return 0.2; });
  set_field(Uflx_up, [](int, int, int) { return 0.24; });
  set_field(fuold, [](int, int, int) { return 7.25; });
}

TEST(MomentumMessages, NanStressIsReportedAndTheFaceFallsBackToTheOldValue) {
  flowing_channel();
  // A NaN shear stress on the uv-edge (4,3,2) spoils the stress divergence
  // of the u-faces (4,2,2) and (4,3,2), and their curvature terms.
  RSGY(4, 3, 2) = kNaN;
  const std::string out = captured([] { MOMENTUM(); });
  EXPECT_NE(out.find(" re_stress nan 4 2 2 "), std::string::npos) << out;
  EXPECT_NE(out.find(" re_stress nan 4 3 2 "), std::string::npos) << out;
  EXPECT_NE(out.find(" depth i  ,j   4 3 1.2"), std::string::npos) << out;
  EXPECT_NE(out.find(" depth i-1,j+1 4 3 1.2"), std::string::npos) << out;
  EXPECT_NE(out.find(" funew nan 4 3 2 "), std::string::npos) << out;
  EXPECT_EQ(funew(4, 3, 2), 7.25);
  EXPECT_EQ(funew(4, 2, 2), 7.25);
  // Faces away from the edge are computed as usual.
  EXPECT_FALSE(std::isnan(funew(5, 3, 2)));
  EXPECT_NE(funew(5, 3, 2), 7.25);
}

TEST(MomentumMessages, HugeAdvectionIsReplacedLikeNan) {
  flowing_channel();
  Uflx_up(4, 3, 2) = 1e25;
  const std::string out = captured([] { MOMENTUM(); });
  EXPECT_EQ(out.find("re_stress"), std::string::npos) << out;
  EXPECT_NE(out.find(" funew nan 4 3 2 "), std::string::npos) << out;
  EXPECT_EQ(funew(4, 3, 2), 7.25);
}

// The rows of faces composed in loops without choices (plain, or alike with
// a wall beside them) test their faces in the same loop and send a row with
// a suspect face back through the face loop, which reports and replaces it.
// Every kind of suspect value must be caught there: a NaN stress divergence,
// a NaN result from a finite divergence (a NaN flux: the advection term is
// NaN, which no comparison with 1e20 catches), an infinite or huge finite
// advection term; in a plain row and in wall rows.
TEST(MomentumMessages, SuspectFacesOfComposedRowsAreReported) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    int i, j, k;
    bool stress;  // a NaN shear stress on the face's upper uv-edge, else
    double flux;  // this Uflx_up at the face
    const char* line;
  };
  const Case cases[] = {
      {"NaN stress, plain row", 4, 3, 2, true, 0.0, " re_stress nan 4 3 2 "},
      {"NaN stress, bed row", 4, 3, 1, true, 0.0, " re_stress nan 4 3 1 "},
      {"NaN stress, side row", 4, 1, 2, true, 0.0, " re_stress nan 4 1 2 "},
      {"NaN flux, plain row", 4, 3, 2, false, kNaN, " funew nan 4 3 2 "},
      {"NaN flux, bed row", 4, 3, 1, false, kNaN, " funew nan 4 3 1 "},
      {"infinite flux, plain row", 4, 3, 2, false, kInf, " funew nan 4 3 2 "},
      {"minus infinite flux, bed row", 4, 3, 1, false, -kInf, " funew nan 4 3 1 "},
      {"huge flux, bed row", 4, 3, 1, false, 1e25, " funew nan 4 3 1 "},
      {"huge negative flux, side row", 4, 1, 2, false, -1e25, " funew nan 4 1 2 "},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    flowing_channel();
    // The row goes through a composing loop, not the face loop.
    const RowClass rc = u_row_class(momentum_ctx(), t.j, t.k);
    ASSERT_TRUE(rc.alike);
    if (t.stress)
      RSGY(t.i, t.j + 1, t.k) = kNaN;
    else
      Uflx_up(t.i, t.j, t.k) = t.flux;
    const std::string out = captured([] { MOMENTUM(); });
    EXPECT_NE(out.find(t.line), std::string::npos) << out;
    EXPECT_EQ(funew(t.i, t.j, t.k), 7.25);
    // A face two rows away, out of reach of the bad value, is computed as
    // usual.
    const int jo = t.j + 2;
    EXPECT_FALSE(std::isnan(funew(t.i, jo, t.k)));
    EXPECT_NE(funew(t.i, jo, t.k), 7.25);
  }
}

TEST(MomentumMessages, QuickStepChecksNothing) {
  flowing_channel();
  RSGY(4, 3, 2) = kNaN;
  const std::string out = captured([] { MOMENTUM_QUICK(); });
  EXPECT_EQ(out, "");
  EXPECT_TRUE(std::isnan(funew(4, 3, 2)));
}

TEST(MomentumMessagesDeathTest, DebugStopEndsTheRun) {
  const auto stress = [] {
    mtest::stdout_to_stderr();
    flowing_channel();
    i_debug_stop = 1;
    RSGY(4, 3, 2) = kNaN;
    MOMENTUM();
  };
  EXPECT_EXIT(stress(), testing::ExitedWithCode(1), "re_stress nan 4 2 2");
  const auto huge = [] {
    mtest::stdout_to_stderr();
    flowing_channel();
    i_debug_stop = 1;
    Uflx_up(4, 3, 2) = 1e25;
    MOMENTUM();
  };
  EXPECT_EXIT(huge(), testing::ExitedWithCode(1), "funew nan 4 3 2");
}

}  // namespace
}  // namespace fluvia
