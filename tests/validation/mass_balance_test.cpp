// Water budget of whole runs: the stored volume changes by the inflow minus
// the outflow, under a rising hydrograph with and without banks that wet.
#include <gtest/gtest.h>

#include <cstdio>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "fields/conditions.hpp"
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

const char* kFallingBanks = R"(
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
discharge = [0.6, 0.1, 0.1]
)";

void figures(const char* name, std::initializer_list<int> rows);

void report(const char* name, const validation::Budget& b) {
  std::printf("%s: steps %lld  V0 %.6f  dV %.6f  in %.6f  out %.6f  imbalance %.6f (%.3f %% of inflow; by cell surfaces %.3f %%)  wetted %lld dried %lld\n",
              name, (long long)b.steps, b.v0, b.v - b.v0, b.inflow, b.outflow, b.imbalance(),
              100.0 * b.imbalance() / b.inflow, 100.0 * b.imbalance_cells() / b.inflow, (long long)b.wetted, (long long)b.dried);
}

// Mean depth of the channel and the discharge at the middle and outlet
// sections every 10 s of a run.
validation::RunSetup with_history(const char* name) {
  validation::RunSetup s;
  s.each_step = [name, next = 10.0](const validation::Budget&) mutable {
    if (fluvia::time < next - 1e-9) return;
    next += 10.0;
    double h = 0.0;
    for (int i = 1; i <= fluvia::ni; ++i) h += validation::section_depth(i);
    std::printf("%s t=%.1f mean depth %.5f Q(mid) %.5f Q(out) %.5f\n", name, fluvia::time, h / fluvia::ni,
                validation::section_discharge(fluvia::nx / 2), validation::section_discharge(fluvia::nx));
  };
  return s;
}

TEST(MassBalance, RisingHydrograph) {
  const auto b = validation::run_with_budget(kRising, 60.0, with_history("rising"));
  report("rising", b);
  figures("rising", {2, 6, 10, 14, 17});
  EXPECT_LE(std::abs(b.imbalance()), 1e-3 * b.inflow);
}

// Banks that wet as the flood rises: the volume of the wet columns from the
// grid plus the films of the dry ones, and the water the cell surfaces
// carry, both change by what crosses the ends. Columns change state rarely:
// no flipping between wet and dry.
TEST(MassBalance, RisingHydrographWettingBanks) {
  const auto b = validation::run_with_budget(kBanks, 60.0);
  report("banks", b);
  const double flips = double(b.wetted + b.dried) / double(b.steps);
  std::printf("banks: %.4f wet/dry changes per step (limit 0.05)\n", flips);
  EXPECT_LE(std::abs(b.imbalance()), 1e-3 * b.inflow);
  EXPECT_LE(std::abs(b.imbalance_cells()), 1e-3 * b.inflow);
  EXPECT_GT(b.wetted, 0);
  EXPECT_LT(flips, 0.05);
}

// Banks that fall dry as the flood recedes: the water of a drying column
// goes to its wet neighbours and the shallowest inlet cell takes its lift
// from the rest of the inflow row, so the water the cell surfaces carry
// changes by what crosses the ends. The grid's volume follows the cells with
// a shape difference at the moving shoreline (shore nodes lie on their bed),
// printed beside it.
TEST(MassBalance, FallingHydrographDryingBanks) {
  const auto b = validation::run_with_budget(kFallingBanks, 60.0, with_history("falling"));
  report("falling", b);
  EXPECT_LE(std::abs(b.imbalance_cells()), 1e-3 * b.inflow);
  EXPECT_GT(b.dried, 0);
}

}  // namespace

namespace {

void figures(const char* name, std::initializer_list<int> rows) {
  std::printf("%s figures:", name);
  for (int i : rows) std::printf("  i=%d h=%.5f Q=%.5f", i, validation::section_depth(i), validation::section_discharge(i));
  std::printf("\n");
}

}  // namespace

// The example channel over its first 20 s, while the flow settles from the
// initial state.
TEST(MassBalance, ExampleChannel) {
  std::ifstream f(std::string(FLUVIA_SOURCE_DIR) + "/examples/straight-channel/case.toml");
  std::stringstream ss;
  ss << f.rdbuf();
  const auto b = validation::run_with_budget(ss.str(), 20.0, with_history("example"));
  report("example", b);
  figures("example", {2, 13, 25, 37, 49});
  EXPECT_LE(std::abs(b.imbalance()), 1e-3 * b.inflow);
}
