// Wind stress: the start-up arrays from speed and direction, the top-layer
// term of the momentum right-hand sides, and the reading of the keys.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include "flow/momentum.hpp"
#include "flow/momentum_quick.hpp"
#include "flow/wind.hpp"
#include "host/case_file.hpp"
#include "host/dezedav.hpp"
#include "common/project_fixture.hpp"
#include "momentum_fixture.hpp"

namespace fluvia {
namespace {

using mtest::captured;
using mtest::Channel;
using mtest::make_channel;

constexpr double kDx = 2.0, kDy = 1.5, kDz = 0.4;

void wind_channel(int layers) {
  make_channel(Channel{8, 6, layers, kDx, kDy, kDz});
  wind_alloc();
  wind_zero();
}

TEST(WindStress, ArraysFromSpeedAndDirection) {
  // On a grid along x and y, twind_up = tau_x / dx and twind_vp = tau_y / dy,
  // with Cd U10^2 = (0.8 + 0.065*10) 1e-3 * 100 = 0.145 m^2/s^2 at 10 m/s.
  struct Case {
    double speed, angle;
    double tx, ty;
  };
  const double t = 0.145;
  const Case cases[] = {
      {10.0, 0.0, t, 0.0},  {-10.0, 0.0, t, 0.0}, {10.0, 90.0, 0.0, t},
      {10.0, 180.0, -t, 0.0}, {0.0, 30.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    wind_channel(3);
    i_wind = 0;  // the arrays are filled whatever the switch
    uwind10 = c.speed;
    w_ang_deg = c.angle;
    wind_stress();
    EXPECT_EQ(twind_up.view().box(), box2(1, nx, 1, nj));
    EXPECT_EQ(twind_vp.view().box(), box2(1, ni, 1, ny));
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= nx; ++i)
        ASSERT_NEAR(twind_up(i, j), c.tx / kDx, 1e-12) << c.speed << ' ' << c.angle;
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= ni; ++i)
        ASSERT_NEAR(twind_vp(i, j), c.ty / kDy, 1e-12) << c.speed << ' ' << c.angle;
  }
}

TEST(WindStress, TopLayerTermUsesTheSinglePrecisionDensityRatio) {
  for (int scheme : {1, 3}) {
    wind_channel(3);
    i_SCHEME = scheme;
    i_wind = 1;
    uwind10 = 10.0;
    w_ang_deg = 30.0;
    wind_stress();
    MOMENTUM();
    if (scheme == 3) MOMENTUM_QUICK();
    // Still water: the top-layer faces take the wind term alone.
    const double ratio = 1.2899999273940921e-3;
    const double bu = twind_up(4, 3) * ratio * rgd_up(4, 3, 3) * std::sqrt(gi33_up(4, 3, 3));
    const double bv = twind_vp(4, 3) * ratio * rgd_vp(4, 3, 3) * std::sqrt(gi33_vp(4, 3, 3));
    EXPECT_EQ(funew(4, 3, 3), bu);
    EXPECT_EQ(fvnew(4, 3, 3), bv);
    EXPECT_NE(funew(4, 3, 3), twind_up(4, 3) * 0.00129 * rgd_up(4, 3, 3) * std::sqrt(gi33_up(4, 3, 3)));
    EXPECT_GT(funew(4, 3, 3), 0.0);
    EXPECT_GT(fvnew(4, 3, 3), 0.0);
    // Below the top layer, and on the w-faces, nothing.
    EXPECT_EQ(funew(4, 3, 2), 0.0);
    EXPECT_EQ(fwnew(4, 3, 3), 0.0);
    // Switched off, the filled arrays are not used.
    i_wind = 0;
    MOMENTUM();
    EXPECT_EQ(funew(4, 3, 3), 0.0);
  }
}

TEST(WindStress, OneLayerTakesNoWind) {
  wind_channel(1);
  i_wind = 1;
  uwind10 = 10.0;
  wind_stress();
  MOMENTUM();
  EXPECT_EQ(funew(4, 3, 1), 0.0);
  EXPECT_EQ(fvnew(4, 3, 1), 0.0);
}

TEST(WindRead, KeysAreReadFromTheProjectFile) {
  test::OpenProject p(test::case_with({{"i_layer", ConditionValue::integer(1)},
                                         {"i_wind", ConditionValue::integer(1)},
                                         {"uwind10", ConditionValue::real(7.5)},
                                         {"w_ang_deg", ConditionValue::real(-45.0)}}));
  i_wind = 0;
  uwind10 = w_ang_deg = 0.0;
  EXPECT_EQ(captured([] { wind_read(); }), "");
  EXPECT_EQ(i_wind, 1);
  EXPECT_EQ(uwind10, 7.5);
  EXPECT_EQ(w_ang_deg, -45.0);
}

TEST(WindRead, MissingKeysAreReportedAndStartUpGoesOn) {
  test::OpenProject p(
      test::case_with({{"i_layer", ConditionValue::integer(1)}, {"uwind10", ConditionValue::real(3.0)}}));
  const std::string out = captured([] { wind_read(); });
  EXPECT_EQ(out, " i_wind    could not be read !\n w_ang_deg could not be read !\n");
  EXPECT_EQ(uwind10, 3.0);
}

}  // namespace
}  // namespace fluvia
