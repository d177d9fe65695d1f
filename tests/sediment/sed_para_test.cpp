// Sediment constants, bed friction velocity and exposure of thin layers over
// non-erodible beds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sed_fixture.hpp"
#include "sediment/bed_friction.hpp"
#include "sediment/sed_para.hpp"

namespace fluvia {
namespace {

using sedtest::Ends;
using sedtest::Point;

void flat_channel(const Ends& e = {}) {
  sedtest::make_channel(8, 6, 3, e, [](int i, int j, int k) {
    return Point{2.0 * (i - 1), 1.5 * (j - 1), 0.2 * (k - 1)};
  });
}

// Critical Shields number and settling velocity against values worked out
// by hand from the critical friction velocity of each grain-size range.
struct GrainCase {
  const char* what;
  double d, rho, usc2_cm, Tsc, w0;
};

TEST(SedimentConstants, EveryGrainSizeRangeAndItsBounds) {
  const GrainCase cases[] = {
      {"1 mm sand, third range", 0.001, 2650.0, 5.5, 0.03397893306150187, 0.09805287117614774},
      {"5 mm gravel, first range", 0.005, 2650.0, 40.45, 0.04997992153955458, 0.23108525566638963},
      {"2 mm, second range", 0.002, 2650.0, 13.9358281136464, 0.0430476882391079, 0.14393876275510148},
      {"0.1 mm, fourth range", 0.0001, 2650.0, 1.7270145472504599, 0.1066947485404788, 0.008403947254526187},
      {"0.03 mm silt, fifth range", 0.00003, 2650.0, 0.678, 0.13962252494362587, 0.0008076940757002216},
      {"bound 0.303 cm takes the first range", 0.00303, 2650.0, 24.5127, 0.04997992153955457,
       0.1788530156999061},
      {"bound 0.0065 cm takes the fourth range", 0.000065, 2650.0, 1.4893095080715129, 0.14155286176956705,
       0.0037242037434197794},
      {"lighter grains", 0.001, 2500.0, 5.5, 0.03737682636765205, 0.09322701245124737},
  };
  flat_channel();
  for (const GrainCase& c : cases) {
    SCOPED_TRACE(c.what);
    DM0 = c.d;
    RHO_S = c.rho;
    r_Tsc = 1.0;
    set_sed_para();
    EXPECT_NEAR(ustar_crit2_cm(100.0 * c.d), c.usc2_cm, 1e-12 * c.usc2_cm);
    EXPECT_NEAR(Tsc, c.Tsc, 1e-13 * c.Tsc);
    EXPECT_NEAR(w0, c.w0, 1e-14 * c.w0);
    EXPECT_DOUBLE_EQ(s_sed, c.rho / 1000.0 - 1.0);
    EXPECT_EQ(Sc_sus, 1.0);
    // The factor scales the threshold linearly.
    const double t1 = Tsc;
    r_Tsc = 1.7;
    set_sed_para();
    EXPECT_NEAR(Tsc, 1.7 * t1, 1e-14);
  }
  // The ranges do not join: just below 0.303 cm the second range is higher.
  EXPECT_NEAR(ustar_crit2_cm(0.30299999), 25.0236445, 1e-6);
  EXPECT_NEAR(ustar_crit2_cm(0.303), 24.5127, 1e-12);
}

TEST(SedimentConstants, FreezesTheStartingBedAsNonErodibleLevel) {
  flat_channel();
  // A sloping bed with every element of the array set, ghosts included.
  for (int j = zb.lo(1); j <= zb.hi(1); ++j)
    for (int i = zb.lo(0); i <= zb.hi(0); ++i) zb(i, j) = -0.01 * i + 0.003 * j;
  zb0.fill(-99.0);
  ELB.fill(-99.0);
  set_sed_para();
  for (int j = zb.lo(1); j <= zb.hi(1); ++j)
    for (int i = zb.lo(0); i <= zb.hi(0); ++i) {
      ASSERT_EQ(zb0(i, j), zb(i, j)) << i << " " << j;
      ASSERT_EQ(ELB(i, j), 0.0) << i << " " << j;
    }
  // Downstream ghosts continue the last two cells (linear end rule).
  EXPECT_NEAR(zb0(nx, 2), 2.0 * zb0(ni, 2) - zb0(ni - 1, 2), 1e-15);
}

// ---------------------------------------------------------------------------
// Friction velocity from the log law at half the bottom cell height.
// ---------------------------------------------------------------------------
TEST(BedFriction, LogLawAtHalfTheBottomCellAlsoInsideTheRoughness) {
  flat_channel({.i_rep = 0, .j_rep = 0, .j_sbc = 1});
  // 0.8 m/s along the channel and 0.3 m/s across: cells are 2 m by 1.5 m.
  const double Ux = 0.8, Vy = 0.3;
  sedtest::uniform_flow(Ux / 2.0, Vy / 1.5);
  const double speed = std::sqrt(Ux * Ux + Vy * Vy);
  const double z = 0.1;  // half of the 0.2 m bottom layer
  ks.fill(0.001);
  ks(3, 2) = 0.5;  // rougher than the height: 8.5 ln(1 + 30 z/ks) / ln 31
  gi33_c(5, 3, 1) = 0.5e-8;  // degenerate bottom cell
  ustar_bed();
  EXPECT_NEAR(us_bed(2, 2), speed / (8.5 + 2.5 * std::log(z / 0.001)), 1e-15);
  EXPECT_NEAR(us_bed(3, 2), speed * std::log(31.0) / (8.5 * std::log(7.0)), 1e-15);
  EXPECT_EQ(us_bed(5, 3), 0.0);
  // Ghost cells: end copies and the side-wall mirror.
  EXPECT_EQ(us_bed(0, 2), us_bed(1, 2));
  EXPECT_EQ(us_bed(-1, 2), us_bed(1, 2));
  EXPECT_EQ(us_bed(nx, 4), us_bed(ni, 4));
  EXPECT_EQ(us_bed(2, 0), us_bed(2, 1));
  EXPECT_EQ(us_bed(3, ny), us_bed(3, nj));
}

// ---------------------------------------------------------------------------
// Exposure factor: a table of Shields ratios, layer thicknesses and flags.
// ---------------------------------------------------------------------------
struct ExpoCase {
  const char* what;
  double tau_ratio;  // tau*/tau*c
  int lue;
  double elb_d;      // ELB in grain diameters
  double f;
};

TEST(Exposure, ThinLayersOverNonErodibleBeds) {
  const ExpoCase cases[] = {
      {"erodible, at rest", 0.5, 0, 0.0, 1.0},
      {"erodible, moving, even with a negative layer", 2.0, 0, -3.0, 1.0},
      {"non-erodible at rest, exactly 10 grains", 0.5, 1, 10.0, 0.0},
      {"non-erodible at rest, more than 10 grains", 0.5, 1, 10.5, 1.0},
      {"non-erodible at rest, negative layer passes", 0.5, 1, -1.0, 0.0},
      {"non-erodible just below the threshold", 0.999, 1, 5.0, 0.0},
      {"moving, bare non-erodible bed", 2.0, 1, 0.0, 0.0},
      {"moving, half the mobile depth", 2.0, 1, 1.21, std::sin(3.141592653589793 / 4.0)},
      {"moving, the whole mobile depth", 2.0, 1, 2.42, 1.0},
      {"moving, more than the mobile depth", 3.0, 1, 50.0, 1.0},
  };
  flat_channel();
  set_sed_para();
  const double gsd = s_sed * 9.81 * DM0;
  for (const ExpoCase& c : cases) {
    SCOPED_TRACE(c.what);
    us_bed.fill(0.0);
    LUE.fill(0);
    ELB.fill(0.0);
    us_bed(3, 2) = std::sqrt(c.tau_ratio * Tsc * gsd);
    LUE(3, 2) = c.lue;
    ELB(3, 2) = c.elb_d * DM0;
    f_expo.fill(-1.0);
    CAL_EXPO();
    EXPECT_NEAR(f_expo(3, 2), c.f, 1e-12);
    EXPECT_EQ(f_expo(1, 1), 1.0);       // other cells: erodible at rest
    EXPECT_EQ(f_expo(0, 2), -1.0);      // ghosts untouched
    EXPECT_EQ(f_expo(3, ny), -1.0);
  }
}

TEST(Exposure, NegativeLayerOnMovingNonErodibleCellStops) {
  EXPECT_EXIT(
      {
        flat_channel();
        set_sed_para();
        LUE(4, 3) = 1;
        ELB(4, 3) = -0.002;
        us_bed.fill(std::sqrt(3.0 * Tsc * s_sed * 9.81 * DM0));
        set_close_hook(sedtest::close_marker);
        sedtest::stdout_to_stderr();
        CAL_EXPO();
      },
      testing::ExitedWithCode(1), "ELB\\(i,j\\) < 0 in LUE\\(i,j\\) = 1 !!!!! 4 -0.002 0\n project file closed");
}

}  // namespace
}  // namespace fluvia
