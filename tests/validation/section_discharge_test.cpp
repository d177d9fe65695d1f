// Discharge along a channel once it is steady: each u-face section, the
// inlet and the outlet face included, carries the inflow. The pressure
// passes leave a divergence below their tolerance in every cell; summed
// along a reach such residuals, or water that the surface update moves
// without a face flux, show as a discharge that drifts along the channel or
// an outlet face that carries more or less than the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fields/conditions.hpp"
#include "validation/water_budget.hpp"

namespace {

// The example as shipped, run to `t_end` instead of its own end time.
std::string example_case(double t_end) {
  std::ifstream f(std::string(FLUVIA_SOURCE_DIR) + "/examples/straight-channel/case.toml");
  std::stringstream s;
  s << f.rdbuf();
  std::string t = s.str();
  const std::string key = "etime = 60.0";
  const auto p = t.find(key);
  if (p == std::string::npos) return {};
  t.replace(p, key.size(), "etime = " + std::to_string(t_end));
  return t;
}

// Runs `toml` to `t_end` and returns the largest |Q_i / Q_in - 1| over the
// u-face sections 1..nx, checked once a second from `t_check` on; prints
// the faces `shown` at the end.
double worst_section(const char* what, const std::string& toml, double t_end, double t_check, double q_in,
                     const std::vector<int>& shown) {
  double worst = 0.0;
  int worst_i = 0, checks = 0;
  validation::RunSetup s;
  s.each_step = [&, next = t_check](const validation::Budget&) mutable {
    if (fluvia::time < next - 1e-9) return;
    next += 1.0;
    ++checks;
    for (int i = 1; i <= fluvia::nx; ++i) {
      const double d = std::abs(validation::section_discharge(i) / q_in - 1.0);
      if (!(d <= worst)) {
        worst = d;
        worst_i = i;
      }
    }
  };
  const validation::Budget b = validation::run_with_budget(toml, t_end, s);
  std::printf("%s, %.0f s, %lld steps, dt %.4f s; at %.0f s:\n", what, t_end, (long long)b.steps, fluvia::dt,
              fluvia::time);
  for (int i : shown)
    std::printf("  face %2d  Q %.5f  depth of cell %2d %.5f m\n", i, validation::section_discharge(i),
                std::min(i, fluvia::ni), validation::section_depth(std::min(i, fluvia::ni)));
  std::printf("largest departure from the inflow over %d checks from %.0f s: %.3f %% at face %d (limit 0.5 %%)\n",
              checks, t_check, 100.0 * worst, worst_i);
  EXPECT_EQ(checks, int(std::lround(t_end - t_check)) + 1) << what;
  return worst;
}

// Starting from the uniform initial state the reach settles within about
// 150 s (the long surface wave runs up and down the 50 m several times);
// the last 20 s of a 200 s run are checked once a second.
TEST(SectionDischarge, ExampleChannelAtSteadyState) {
  const double t_end = 200.0;
  const std::string toml = example_case(t_end);
  ASSERT_FALSE(toml.empty()) << "the example's end time is no longer 60 s";
  EXPECT_LT(worst_section("example", toml, t_end, 180.0, 1.0, {1, 2, 3, 6, 11, 26, 41, 49, 50, 51}), 0.005);
}

// A narrow, shallow channel whose outlet level is held (30 m x 2.1 m,
// 31 x 8 nodes, 6 layers, 0.1 m3/s, about 0.15 to 0.19 m deep): its
// surface falls by 1 to 2 mm from cell to cell, steeper at the inlet and
// towards the outlet. The smoothing exchange of the surface update carried
// a share of the discharge down that slope from the second face to the
// last but one, so the face fluxes there fell short of the inflow by up to
// 0.7 %.
TEST(SectionDischarge, NarrowChannelWithAHeldOutletLevel) {
  const double t_end = 200.0;
  const std::string toml =
      "[conditions]\ni_layer = 6\nk_disp = 1000000\nfname = \"result\"\nout_path = \"out\"\nQ_const = 0.1\n"
      "etime = 200.0\nftime = 200.0\ni_WL_fixedQ = 2\nWL_const = 0.145\n"
      "[grid]\nlength = 30.0\nwidth = 2.1\nnx = 31\nny = 8\nslope = 0.001\nbed_elevation = 0.03\n"
      "[cells]\nRoughness = 0\n";
  EXPECT_LT(worst_section("narrow channel", toml, t_end, 180.0, 0.1, {1, 2, 3, 4, 16, 29, 30, 31}), 0.005);
}

}  // namespace
