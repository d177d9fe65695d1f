// Discharge along the example channel (50 m x 5 m, 1 m3/s, 51 x 11 nodes,
// 6 layers, every other condition at its default) once it is steady: each
// u-face section, the inlet and the outlet face included, carries the inflow.
// The pressure passes leave a divergence below their tolerance in every
// cell; summed along a reach such residuals, or water that the surface
// update moves without a face flux, show as a discharge that drifts along
// the channel or an outlet face that carries more or less than the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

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

// Starting from the uniform initial state the reach settles within about
// 150 s (the long surface wave runs up and down the 50 m several times);
// the last 20 s of a 200 s run are checked once a second.
TEST(SectionDischarge, ExampleChannelAtSteadyState) {
  const double t_end = 200.0, t_check = 180.0, q_in = 1.0;
  const std::string toml = example_case(t_end);
  ASSERT_FALSE(toml.empty()) << "the example's end time is no longer 60 s";
  double worst = 0.0;  // largest |Q_i / Q_in - 1| over the sections and the checks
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
  std::printf("example, %.0f s, %lld steps, dt %.4f s; at %.0f s:\n", t_end, (long long)b.steps, fluvia::dt,
              fluvia::time);
  for (int i : {1, 2, 3, 6, 11, 26, 41, 49, 50, 51})
    std::printf("  face %2d  Q %.5f  depth of cell %2d %.5f m\n", i, validation::section_discharge(i),
                std::min(i, fluvia::ni), validation::section_depth(std::min(i, fluvia::ni)));
  std::printf("largest departure from the inflow over %d checks from %.0f s: %.3f %% at face %d (limit 0.5 %%)\n",
              checks, t_check, 100.0 * worst, worst_i);
  EXPECT_EQ(checks, 21);
  EXPECT_LT(worst, 0.005);
}

}  // namespace
