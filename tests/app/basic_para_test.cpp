// Derived sizes, switches and constants.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/basic_para.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"

namespace fluvia {
namespace {

// A plain open channel with one output per second for ten seconds.
void base_conditions() {
  nx = 11;
  ny = 5;
  i_layer = 4;
  i_CLOSED = 0;
  i_REP = 0;
  i_gh_PBC = 1;
  etime = 10.0;
  ftime = 1.0;
  j_SBCr = 0;
  j_SBCl = 0;
  coef_sten = 0.0;
  TH_REP_deg = 30.0;
  i_VEG = 0;
  i_CFL = 0;
  dt = 0.05;
  i_VOLcons = 0;
}

// Runs set_basic_para, returning what it printed (standard input is at end
// of file in this test program, so the waits return at once).
std::string run_basic_para() {
  ::testing::internal::CaptureStdout();
  set_basic_para();
  return ::testing::internal::GetCapturedStdout();
}

TEST(BasicPara, SizesFromNodeCountsAndLayers) {
  base_conditions();
  nx = 101;
  ny = 41;
  i_layer = 10;
  run_basic_para();
  EXPECT_EQ(nl, 10);
  EXPECT_EQ(nz, 11);
  EXPECT_EQ(nz1, 12);
  EXPECT_EQ(nx1, 102);
  EXPECT_EQ(ny1, 42);
  EXPECT_EQ(ni, 100);
  EXPECT_EQ(nj, 40);
}

TEST(BasicPara, ConstantsAreTheseExactDoubles) {
  base_conditions();
  coef_sten = 2.0;
  run_basic_para();
  // 0.05 * 0.05 and 0.09 k^2 / 1e-4 evaluated in double precision: the
  // short literals are the neighbouring doubles.
  EXPECT_EQ(AK_bg, 0.0025000000000000005);
  EXPECT_NE(AK_bg, 0.0025);
  EXPECT_EQ(EP_bg, 0.005625000000000002);
  EXPECT_NE(EP_bg, 0.005625);
  EXPECT_EQ(SLOPE, 1e-8);
  EXPECT_EQ(vel_ref, 1.0);
  EXPECT_EQ(sten, 0.1456);
  EXPECT_EQ(j_MR, 0);
  EXPECT_EQ(i_press_opt1 + i_press_opt2 + i_press_stop, 0);

  // Angle of repose: divided by 180 before the ten-decimal pi multiplies.
  struct Angle {
    double deg, rad;
  };
  for (const Angle a : {Angle{30.0, 0.5235987755833333}, Angle{31.0, 0.5410520681027777},
                        Angle{36.0, 0.6283185307000001}, Angle{35.0, 0.6108652381805556}}) {
    TH_REP_deg = a.deg;
    run_basic_para();
    EXPECT_EQ(TH_REP, a.rad) << a.deg;
  }
}

TEST(BasicPara, NumberOfOutputsRoundsHalfAwayFromZero) {
  struct Case {
    double etime, ftime;
    std::int32_t nout;
    bool warns;
  };
  const std::vector<Case> cases = {
      {3600.0, 60.0, 60, false}, {100.0, 40.0, 3, false},  {10.0, 0.001, 10000, true},
      {9999.0, 1.0, 9999, false}, {1.0, 3.0, 0, false},    {-100.0, 40.0, -3, false},
      {0.0, 1.0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.etime) + " / " + std::to_string(c.ftime));
    base_conditions();
    etime = c.etime;
    ftime = c.ftime;
    const auto pauses = pause_count();
    const std::string out = run_basic_para();
    EXPECT_EQ(nout, c.nout);
    if (c.warns) {
      EXPECT_EQ(out, " Output file number is too many. !!!!!\n Reduce etime or increase ftime and retry.\n");
      EXPECT_EQ(pause_count(), pauses + 1);
    } else {
      EXPECT_EQ(out, "");
      EXPECT_EQ(pause_count(), pauses);
    }
  }
}

TEST(BasicPara, VolumeSwitchTable) {
  struct Case {
    std::int32_t closed, rep, gh;
    std::int32_t volcons;
    std::string line;
  };
  const std::vector<Case> cases = {
      {1, 7, 0, 1, ""},  // a closed domain is not asked about its ends
      {1, 0, 2, 1, ""},
      {0, 0, 5, 0, ""},
      {0, 1, 1, 1, ""},
      {0, 1, 2, 0, ""},
      {0, 1, 3, 0, " i_gh_PBC selection error in set_basic_para!!!\n"},
      {0, 2, 1, 0, " i_REP ERROR HAPPEN !!!!!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.closed * 100 + c.rep * 10 + c.gh);
    base_conditions();
    i_CLOSED = c.closed;
    i_REP = c.rep;
    i_gh_PBC = c.gh;
    const auto pauses = pause_count();
    EXPECT_EQ(run_basic_para(), c.line);
    EXPECT_EQ(i_VOLcons, c.volcons);
    EXPECT_EQ(pause_count(), pauses + (c.line.empty() ? 0 : 1));
  }
}

TEST(BasicPara, SideWallsVegetationAndFirstCflStep) {
  base_conditions();
  j_SBCr = 0;
  j_SBCl = 1;
  i_VEG = 2;
  Number_veg = 50;
  Diam_veg = 0.01;
  Area_veg = 1.0;
  aLambda_veg = 7.0;
  i_CFL = 1;
  dt = 0.05;
  run_basic_para();
  EXPECT_EQ(j_SBC, 1);
  EXPECT_EQ(aLambda_veg, 0.5);
  EXPECT_EQ(dt, 1e-4);

  base_conditions();
  i_VEG = 1;
  aLambda_veg = 7.0;
  run_basic_para();
  EXPECT_EQ(aLambda_veg, 7.0);
  EXPECT_EQ(dt, 0.05);
}

}  // namespace
}  // namespace fluvia
