// Water budget of whole runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "validation/water_budget.hpp"

namespace {

const char* kRising = R"(
[conditions]
i_layer = 6
etime = 60.0
ftime = 60.0
i_HYDRO = 1
i_WL_variQ = 0
k_disp = 100000
fname = "result"
out_path = "out"
[grid]
length = 36.0
width = 2.0
nx = 19
ny = 6
slope = 0.001
[cells]
Roughness = 0
[tables.Q_only]
time = [0.0, 20.0, 1000.0]
discharge = [0.2, 0.4, 0.4]
)";

const char* kBanks = R"(
[conditions]
i_layer = 6
etime = 60.0
ftime = 60.0
i_HYDRO = 1
i_WL_variQ = 0
i_WAD = 1
k_disp = 100000
fname = "result"
out_path = "out"
[grid]
length = 36.0
width = 2.0
bank_width = 1.0
bank_height = 0.6
nx = 19
ny = 10
slope = 0.001
[cells]
Roughness = 0
[tables.Q_only]
time = [0.0, 40.0, 1000.0]
discharge = [0.1, 0.6, 0.6]
)";

void figures(const char* name, std::initializer_list<int> rows);

void report(const char* name, const validation::Budget& b) {
  std::printf("%s: steps %lld  V0 %.6f  dV %.6f  in %.6f  out %.6f  imbalance %.6f (%.3f %% of inflow)  wetted %lld dried %lld\n",
              name, (long long)b.steps, b.v0, b.v - b.v0, b.inflow, b.outflow, b.imbalance(),
              100.0 * b.imbalance() / b.inflow, (long long)b.wetted, (long long)b.dried);
}

TEST(MassBalance, RisingHydrograph) {
  const auto b = validation::run_with_budget(kRising, 60.0);
  report("rising", b);
  figures("rising", {2, 6, 10, 14, 17});
  EXPECT_LE(std::abs(b.imbalance()), 1e-3 * b.inflow);
}

TEST(MassBalance, RisingHydrographWettingBanks) {
  const auto b = validation::run_with_budget(kBanks, 60.0);
  report("banks", b);
  EXPECT_LE(std::abs(b.imbalance()), 1e-3 * b.inflow);
}

}  // namespace

namespace {

void figures(const char* name, std::initializer_list<int> rows) {
  std::printf("%s figures:", name);
  for (int i : rows) std::printf("  i=%d h=%.5f Q=%.5f", i, validation::section_depth(i), validation::section_discharge(i));
  std::printf("\n");
}

}  // namespace

TEST(MassBalance, ExampleChannel) {
  std::ifstream f(std::string(FLUVIA_SOURCE_DIR) + "/examples/straight-channel/case.toml");
  std::stringstream ss;
  ss << f.rdbuf();
  const auto b = validation::run_with_budget(ss.str(), 60.0);
  report("example", b);
  figures("example", {2, 13, 25, 37, 49});
  EXPECT_LE(std::abs(b.imbalance()), 1e-3 * b.inflow);
}
