// A block given by the height of its top, overtopped by the flow, in a
// straight channel whose inflow rises or falls: the layers follow the moving
// surface, the block's solid layers must not. Its columns are split at the
// top, the node there is held, and the water the cell surfaces carry changes
// by the inflow less the outflow alone. Marked from cell-centre heights on
// the moving grid instead, the top of the solid part moved with the layers
// and swept water through a wall (the water of the result sets fell short of
// the inflow less the outflow by 1.3 % of the inflow at 5 s in the rising
// case, by 0.66 % at 20 s in the falling one).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/grid_input.hpp"
#include "grid/setup/obstacle_marking.hpp"
#include "validation/water_budget.hpp"

namespace {

// 40 m x 4 m, 8 layers, the water about 0.27 m deep on a bed near 99.99 m,
// blocks on cells i 10-11, j 4-5 (by default one 100.14 m high).
std::string block_case(const char* discharges,
                       const char* blocks = "{ i = [10, 11], j = [4, 5], value = 100.14 }") {
  return std::string(R"(
[conditions]
i_layer = 8
etime = 20.0
ftime = 20.0
k_disp = 1000000
fname = "result"
out_path = "out"
i_WAD = 0
NN_press_max = 5
c_CFL = 0.3
i_HYDRO = 1
i_WL_variQ = 0
[grid]
length = 40.0
nx = 40
ny = 9
slope = 0.001
bed_elevation = 100.0
width = 4.0
[cells]
Roughness = 0
[cells.Obstacle_Height]
value = -1000.0
rectangles = [ )") + blocks + R"( ]
[tables.Q_only]
time = [0.0, 15.0, 1000.0]
discharge = )" + discharges + "\n";
}

struct BlockRun {
  const char* name;
  const char* discharges;
};

class BlockByHeight : public ::testing::TestWithParam<BlockRun> {};

// Every step: the cell water within 0.1 % of the inflow, the four corner
// nodes at the block top held there, the layers below it solid and the ones
// above open.
TEST_P(BlockByHeight, KeepsItsTopAndTheWater) {
  ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
  using namespace fluvia;
  validation::RunSetup s;
  double worst = 0.0, top_off = 0.0;
  int split = 0, wrong_marks = 0;
  s.after_startup = [&] { split = block_top_layers()(10, 4); };
  s.each_step = [&](const validation::Budget& b) {
    if (std::abs(b.imbalance_cells()) > std::abs(worst)) worst = b.imbalance_cells();
    if (split <= 0) return;
    for (int j = 4; j <= 6; ++j)
      for (int i = 10; i <= 12; ++i) top_off = std::max(top_off, std::abs(ZP(i, j, split + 1) - 100.14));
    for (int j = 4; j <= 5; ++j)
      for (int i = 10; i <= 11; ++i)
        for (int k = 1; k <= nl; ++k) wrong_marks += LCB(i, j, k) != (k <= split ? 1 : 0);
  };
  const validation::Budget b = validation::run_with_budget(block_case(GetParam().discharges), 20.0, s);
  std::printf("block by height, %s inflow: in %.4f m3, out %.4f, cell water %+.5f m3, worst step %+.4f %% of the "
              "inflow (expected within 0.1 %%); split at layer %d, top off by %.2e m\n",
              GetParam().name, b.inflow, b.outflow, b.w - b.w0, 100.0 * worst / b.inflow, split, top_off);
  EXPECT_GE(fluvia::time, 20.0 - 1e-9);
  EXPECT_GT(split, 0);
  EXPECT_LE(top_off, 1e-12);
  EXPECT_EQ(wrong_marks, 0);
  EXPECT_LE(std::abs(worst), 1e-3 * b.inflow);
}

const BlockRun kBlockRuns[] = {{"rising", "[0.3, 0.6, 0.6]"}, {"falling", "[0.6, 0.3, 0.3]"}};

INSTANTIATE_TEST_SUITE_P(Inflows, BlockByHeight, ::testing::ValuesIn(kBlockRuns),
                         [](const auto& info) { return std::string(info.param.name); });

// Blocks whose tops differ from one cell to the next, or lie a small share
// of a layer above the bed: at start-up no cell's solid layers may reach
// above the highest block top around any of its corner nodes. (A low block
// beside a tall one was split at the tall one's level, and the corners it
// shares with no taller cell stayed at that level: a block 1.5 cm high
// became 18 cm high. A block 1 to 2 mm high, too thin for a held split node,
// was filled to the top of the first layer on its upstream edge.)
struct BlockShape {
  const char* name;
  const char* blocks;
  bool tall_split;  // cell (11, 4) is split at its top
};

class BlockTops : public ::testing::TestWithParam<BlockShape> {};

TEST_P(BlockTops, SolidLayersStayUnderTheTops) {
  ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
  using namespace fluvia;
  validation::RunSetup s;
  double worst_over = -1e9;
  int tall_split = 0;
  s.after_startup = [&] {
    tall_split = block_top_layers()(11, 4);
    for (int j = 3; j <= 6; ++j)
      for (int i = 9; i <= 12; ++i) {
        int solid = 0;
        while (solid < nl && LCB(i, j, solid + 1) == 1) ++solid;
        if (solid == 0) continue;
        for (int b = j; b <= j + 1; ++b)
          for (int a = i; a <= i + 1; ++a) {
            double top = -1e9;
            for (int q = b - 1; q <= b; ++q)
              for (int p = a - 1; p <= a; ++p) top = std::max(top, Obstacle_Height(p, q));
            worst_over = std::max(worst_over, ZP(a, b, solid + 1) - top);
          }
      }
  };
  validation::run_with_budget(block_case("[0.3, 0.6, 0.6]", GetParam().blocks), 0.05, s);
  std::printf("blocks %s: solid layers reach %+.4f m above the highest top around a corner (expected <= 0), tall "
              "cell split at layer %d\n",
              GetParam().name, worst_over, tall_split);
  EXPECT_LE(worst_over, 1e-9);
  EXPECT_EQ(tall_split > 0, GetParam().tall_split);
}

const BlockShape kBlockShapes[] = {
    {"flat", "{ i = [10, 11], j = [4, 5], value = 100.14 }", true},
    {"low_beside_tall",
     "{ i = [10, 10], j = [4, 5], value = 100.005 }, { i = [11, 11], j = [4, 5], value = 100.14 }", true},
    {"two_heights", "{ i = [10, 10], j = [4, 5], value = 100.06 }, { i = [11, 11], j = [4, 5], value = 100.14 }",
     true},
    {"thinner_than_a_split_allows", "{ i = [10, 11], j = [4, 5], value = 99.992 }", false},
};

INSTANTIATE_TEST_SUITE_P(Shapes, BlockTops, ::testing::ValuesIn(kBlockShapes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
