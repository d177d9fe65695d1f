// NaN diagnostics of the u-equation: what is printed, what replaces the bad
// value, and the stop with i_debug_stop = 1. The QUICK-type step checks
// nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "flow/momentum.hpp"
#include "flow/momentum_quick.hpp"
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
