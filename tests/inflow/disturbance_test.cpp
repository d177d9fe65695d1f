// Inflow disturbance: factor bounds, independence of faces, reproducibility
// from a seed, the section range.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "common/runtime.hpp"
#include "inflow/disturbance.hpp"
#include "inflow_fixture.hpp"

namespace fluvia {
namespace {

// Checks that the inflow disturbance multiplies each flux of section IEXCIT by a factor between 1
// - AMP_dist and 1 + AMP_dist. The tests share the global field Uflx_up: make_section fills it
// with known values, section_fluxes copies one section out, and the draw then changes the field in
// place. Copies for comparison must therefore be taken before the draw, and the field rebuilt
// before a second one. The filled values depend on j and k only, for example 0.5 + 0.01 - 0.02 =
// 0.49 at j = 1, k = 1, with one zero face at j = 3, k = 2.
void make_section() {
  test::make_channel(8, 7, 5);
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) Uflx_up(i, j, k) = (j == 3 && k == 2) ? 0.0 : 0.5 + 0.01 * j - 0.02 * k;
  IEXCIT = 3;
}

std::vector<double> section_fluxes(int i) {
  std::vector<double> v;
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j) v.push_back(Uflx_up(i, j, k));
  return v;
}

TEST(InflowDisturb, FactorsStayWithinTheAmplitude) {
  for (const double amp : {0.0, 0.1, 1.0}) {
    SCOPED_TRACE(amp);
    make_section();
    AMP_dist = amp;
    const std::vector<double> before = section_fluxes(IEXCIT), next = section_fluxes(IEXCIT + 1);
    random_set_seed(12345);
    inflow_disturb_draw();
    const std::vector<double> after = section_fluxes(IEXCIT);
    std::set<double> factors;
    for (std::size_t n = 0; n < before.size(); ++n) {
      // A zero flux gives no factor, since 0/0 is NaN, but scaling must leave it exactly zero.
      if (before[n] == 0.0) {
        EXPECT_EQ(after[n], 0.0);
        continue;
      }
      const double f = after[n] / before[n];
      EXPECT_GE(f, 1.0 - amp - 1e-15);
      EXPECT_LE(f, 1.0 + amp + 1e-15);
      EXPECT_GE(after[n], 0.0);  // no sign change up to amplitude 1
      factors.insert(f);
    }
    if (amp == 0.0) {
      EXPECT_EQ(after, before);
    } else {
      EXPECT_GT(factors.size(), before.size() / 2);  // faces drawn independently
    }
    EXPECT_EQ(section_fluxes(IEXCIT + 1), next);  // other sections untouched
  }
}

TEST(InflowDisturb, SameSeedSameDisturbanceAndClockSeededCallsWork) {
  make_section();
  AMP_dist = 0.2;
  random_set_seed(7);
  inflow_disturb_draw();
  const std::vector<double> first = section_fluxes(IEXCIT);
  // The first draw has already scaled the fluxes, so without a rebuild the second would compound
  // on it and differ even with the same seed.
  make_section();
  random_set_seed(7);
  inflow_disturb_draw();
  EXPECT_EQ(section_fluxes(IEXCIT), first);

  // The clock-seeded call keeps the same bounds.
  make_section();
  // AMP_dist is still 0.2 here, hence the limits 0.8 and 1.2 below.
  const std::vector<double> before = section_fluxes(IEXCIT);
  inflow_disturb();
  const std::vector<double> after = section_fluxes(IEXCIT);
  for (std::size_t n = 0; n < before.size(); ++n) {
    EXPECT_GE(after[n], before[n] * 0.8 - 1e-15);
    EXPECT_LE(after[n], before[n] * 1.2);
  }
}

TEST(InflowDisturbDeathTest, SectionOutsideTheFaceRangeStops) {
  // The value -2 lies one below the lowest i that make_section fills.
  for (const int bad : {-2, 10}) {
    EXPECT_EXIT(
        {
          make_section();
          IEXCIT = bad;
          set_close_hook(test::close_marker);
          test::stdout_to_stderr();
          inflow_disturb();
        },
        testing::ExitedWithCode(1), "IEXCIT is outside the u-face range(.|\n)*project file closed");
  }
}

}  // namespace
}  // namespace fluvia
