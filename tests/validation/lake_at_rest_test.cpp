// Still water in closed basins: a lake over a bumpy bed stays at rest, with
// and without an island standing out of it, and a basin under wind keeps
// its water.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "validation/water_budget.hpp"

namespace {

using namespace fluvia;

// Basin of 21 by 11 nodes, 1 m apart, bed at 100 m with ripples of 5 cm and
// a round hump of height `hump` in the middle.
std::string bumpy_bed(double hump) {
  std::ostringstream s;
  s.precision(17);
  for (int j = 1; j <= 11; ++j)
    for (int i = 1; i <= 21; ++i) {
      const double x = i - 1.0, y = j - 1.0;
      const double z = 100.0 + 0.05 * std::sin(0.9 * x) * std::cos(0.7 * y) +
                       hump * std::exp(-((x - 10.0) * (x - 10.0) + (y - 5.0) * (y - 5.0)) / 4.0);
      s << i << "," << j << "," << x << "," << y << "," << z << "\n";
    }
  return s.str();
}

std::string basin(int wad, const std::string& extra = "") {
  return std::string(R"(
[conditions]
i_layer = 4
i_CLOSED = 1
WL_const = 100.4
i_WL_fixedQ = 2
Q_const = 0.0
i_CFL = 0
dt = 0.01
etime = 10.0
ftime = 10.0
k_disp = 100000
fname = "result"
out_path = "out"
i_WAD = )") + std::to_string(wad) + "\n" + extra + R"(
[grid]
csv = "bed.csv"
[cells]
Roughness = 0
)";
}

struct Still {
  double nodes = 0.0;    // largest departure of a start-up surface node (m)
  double grid = 0.0;     // start-up grid volume against the cell water (m3)
  double speed = 0.0;    // largest node speed (m/s)
  double surface = 0.0;  // largest change of a wet cell's surface (m)
  int dry = 0, rewetted = 0;
};

// restore: keep the fluid volume restore a closed basin runs with (every
// 100 steps the grid is scaled back to its first volume).
Still run_lake(int wad, double hump, bool restore = false) {
  double shore = 0.0, grid = 0.0;
  std::vector<double> z0;
  std::vector<int> dry0;
  validation::RunSetup setup;
  setup.files = {{"bed.csv", bumpy_bed(hump)}};
  setup.after_startup = [&] {
    if (!restore) i_VOLcons = 0;  // no volume restore: the lake must keep its water by itself
    // Every surface node among wet cells stands at the still level; a node
    // beside a dry column (with wetting and drying) lies between that level
    // and its bed, so that the grid holds the water of the cells: never
    // below the film over its bed, never above the still level or that film.
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) {
        bool wet = true;
        for (int b = j - 1; b <= j; ++b)
          for (int a = i - 1; a <= i; ++a)
            if (L_dry(std::clamp(a, 1, ni), std::clamp(b, 1, nj)) != 0) wet = false;
        const double film = ZP(i, j, 1) + 0.01 * H_min;
        if (wet) shore = std::max(shore, std::abs(ZP(i, j, nz) - 100.4));
        shore = std::max(shore, film - ZP(i, j, nz) - 1e-12);
        shore = std::max(shore, ZP(i, j, nz) - std::max(100.4, film) - 1e-12);
      }
    grid = std::abs(validation::stored_volume() - validation::cell_water());
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        z0.push_back(zpc(i, j));
        dry0.push_back(L_dry(i, j));
      }
  };
  validation::run_with_budget(basin(wad), 10.0, setup);
  Still s;
  s.nodes = shore;
  s.grid = grid;
  std::size_t n = 0;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i, ++n) {
      if (dry0[n] != 0) {
        ++s.dry;
        if (L_dry(i, j) == 0) ++s.rewetted;
      } else {
        s.surface = std::max(s.surface, std::abs(zpc(i, j) - z0[n]));
      }
    }
  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i)
        s.speed = std::max(s.speed, std::sqrt(up(i, j, k) * up(i, j, k) + vp(i, j, k) * vp(i, j, k) +
                                              wp(i, j, k) * wp(i, j, k)));
  std::printf("lake i_WAD %d hump %.2f%s: after %lld steps speed %.3e m/s (limit 1e-6), surface change %.3e m (limit 1e-6), dry cells %d, re-wetted %d, start-up nodes off the still level or below the film by %.3e m, grid volume off the cell water by %.3e m3\n",
              wad, hump, restore ? " with the volume restore" : "", (long long)KT, s.speed, s.surface, s.dry, s.rewetted, s.nodes, s.grid);
  validation::close_project();
  return s;
}

TEST(LakeAtRest, SubmergedBumps) {
  const Still s = run_lake(0, 0.25);
  EXPECT_LT(s.speed, 1e-6);
  EXPECT_LT(s.surface, 1e-6);
  EXPECT_EQ(s.dry, 0);
  EXPECT_LT(s.nodes, 1e-9);
}

TEST(LakeAtRest, EmergedIslandWithWettingAndDrying) {
  const Still s = run_lake(1, 0.6);
  EXPECT_GT(s.dry, 0);
  EXPECT_LT(s.speed, 1e-6);
  EXPECT_LT(s.surface, 1e-6);
  EXPECT_EQ(s.rewetted, 0);
  EXPECT_LT(s.nodes, 1e-9);
  EXPECT_LT(s.grid, 1e-9);
}

// The restore lifts or lowers the grid by what it lost or gained; the cell
// levels must follow that change alone. Levels formed afresh from the nodes
// are not the water the cells hold where a shore node lies between the
// level and its bed: the lake around an island then starts to flow.
class IslandRestore : public ::testing::TestWithParam<int> {};

TEST_P(IslandRestore, LakeKeepsStill) {
  const Still s = run_lake(GetParam(), 0.6, true);
  EXPECT_GT(s.dry, 0);
  EXPECT_LT(s.speed, 1e-6);
  EXPECT_LT(s.surface, 1e-6);
  EXPECT_EQ(s.rewetted, 0);
}

INSTANTIATE_TEST_SUITE_P(LakeAtRest, IslandRestore, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& p) { return "i_WAD_" + std::to_string(p.param); });

TEST(ClosedBasin, WindKeepsTheVolume) {
  double worst = 0.0;
  validation::RunSetup setup;
  setup.files = {{"bed.csv", bumpy_bed(0.25)}};
  setup.after_startup = [] { i_VOLcons = 0; };
  setup.each_step = [&](const validation::Budget& b) {
    worst = std::max(worst, std::abs(b.v - b.v0) / b.v0);
  };
  const auto b = validation::run_with_budget(basin(0, "i_wind = 1\nuwind10 = 15.0\nw_ang_deg = 30.0\n"), 5.0, setup);
  std::printf("wind basin: %lld steps, largest relative volume change %.3e (limit 1e-9)\n", (long long)b.steps, worst);
  EXPECT_LT(worst, 1e-9);
}

}  // namespace
