// Dry banks and falling flows on a trapezoidal reach: the water the result
// sets hold, read back from the project file as a viewer integrates the
// grid, is the water the solver carries in its cell surfaces and changes by
// what crosses the ends; an inflow that stops and starts again drains the
// reach and refills it with every node depth at or above zero.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_fixture.hpp"
#include "fields/conditions.hpp"
#include "validation/water_budget.hpp"

namespace {

// 39 m long, a 2 m bed between banks 1.5 m wide and 0.6 m high, 40 x 13
// nodes, slope 0.001, wetting and drying on unless wad says otherwise;
// cells adds cell attributes.
std::string reach(int layers, double etime, double ftime, const std::string& inflow, int wad = 1,
                  const std::string& cells = "") {
  std::ostringstream s;
  s << "[conditions]\ni_layer = " << layers << "\netime = " << etime << "\nftime = " << ftime
    << "\ni_WAD = " << wad << "\nk_disp = 100000\nfname = \"result\"\nout_path = \"out\"\n"
    << inflow
    << "[grid]\nlength = 39.0\nwidth = 2.0\nbank_width = 1.5\nbank_height = 0.6\nnx = 40\nny = 13\n"
       "slope = 0.001\n[cells]\nRoughness = 0\n"
    << cells;
  return s.str();
}

std::string hydrograph(const std::string& times, const std::string& discharges) {
  return "i_HYDRO = 1\ni_WL_variQ = 0\n[tables.Q_only]\ntime = [" + times + "]\ndischarge = [" + discharges + "]\n";
}

// Closes the run's project file and reads back, set by set, the water its
// grid holds, as a viewer integrates it.
std::vector<validation::SetWater> sets_read_back() {
  const std::string project = fluvia::openfile;
  validation::close_project();
  return validation::result_set_water(project);
}

struct BudgetCase {
  const char* name;
  int layers;
  double etime, ftime;
  std::string inflow;
  int wad = 1;
};

// The budget of every result set against the first: the water its grid
// holds changed by what crossed the ends until then, within 0.1 % of the
// run's inflow. Returns the largest departure, as a fraction of that inflow.
double worst_set_balance(const std::vector<validation::SetWater>& sets,
                         const std::vector<validation::SetRecord>& rec) {
  double worst = 0.0;
  for (std::size_t m = 0; m < sets.size(); ++m) {
    const double err = (sets[m].water - sets.front().water) - (rec[m].inflow - rec[m].outflow);
    worst = std::max(worst, std::abs(err) / rec.back().inflow);
    EXPECT_LE(std::abs(err), 1e-3 * rec.back().inflow) << "set " << m << " at t = " << sets[m].time;
  }
  return worst;
}

void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.name; }

class DryBanksBudget : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(DryBanksBudget, ResultSetsHoldTheWaterTheCellsCarry) {
  const BudgetCase& c = GetParam();
  const std::string toml = reach(c.layers, c.etime, c.ftime, c.inflow, c.wad);
  const validation::Budget b = validation::run_with_budget(toml, c.etime);
  const auto& rec = validation::set_records();
  const auto sets = sets_read_back();
  ASSERT_EQ(sets.size(), rec.size());
  ASSERT_GE(sets.size(), 2u);

  double worst = 0.0, min_depth = 1e99;
  for (std::size_t m = 0; m < sets.size(); ++m) {
    const double rel = std::abs(sets[m].water - rec[m].cells) / rec[m].cells;
    worst = std::max(worst, rel);
    min_depth = std::min(min_depth, sets[m].min_depth);
    EXPECT_NEAR(sets[m].time, rec[m].time, 1e-6);
    std::printf("%s set %zu t=%.2f grid %.5f cells %.5f in-out %.5f\n", c.name, m, sets[m].time, sets[m].water,
                rec[m].cells, rec[m].inflow - rec[m].outflow);
  }
  const auto& first = sets.front();
  const auto& last = sets.back();
  const double in = rec.back().inflow, out = rec.back().outflow;
  const double imbalance = (last.water - first.water) - (in - out);
  const double worst_balance = worst_set_balance(sets, rec);
  std::printf("%s: %zu sets to %.1f s; water in the sets %.4f -> %.4f m3, inflow %.4f, outflow %.4f, "
              "imbalance %.5f m3 = %.3f %% of the inflow at the end, %.3f %% at worst (limit 0.1 %%); grid "
              "against cell water at most %.4f %% (limit 0.05 %%); smallest node depth %.5f m; wet/dry changes "
              "%lld/%lld\n",
              c.name, sets.size(), last.time, first.water, last.water, in, out, imbalance,
              100.0 * imbalance / in, 100.0 * worst_balance, 100.0 * worst, min_depth, (long long)b.wetted,
              (long long)b.dried);
  EXPECT_LE(worst, 5e-4);
  EXPECT_GE(min_depth, 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Reach, DryBanksBudget,
    ::testing::Values(BudgetCase{"steady", 6, 20.0, 2.0, "Q_const = 0.3\n"},
                      // The coupled surface levels the cells at the banks' edge
                      // with their deep neighbours.
                      BudgetCase{"steady_coupled", 6, 20.0, 2.0, "Q_const = 0.3\ni_PRESS_Hincl = 1\n"},
                      BudgetCase{"rising", 6, 40.0, 4.0, hydrograph("0.0, 40.0, 1000.0", "0.1, 0.6, 0.6")},
                      BudgetCase{"falling", 6, 40.0, 4.0, hydrograph("0.0, 40.0, 1000.0", "0.6, 0.1, 0.1")},
                      BudgetCase{"stop_restart", 3, 30.0, 2.0,
                                 hydrograph("0.0, 8.0, 18.0, 24.0, 1000.0", "0.3, 0.0, 0.0, 0.15, 0.15")},
                      // The near-dry balancing while the banks drain: film
                      // columns beside the deep channel send out more in a
                      // step than they hold (the floor that lifted them back
                      // made 4 % of the inflow).
                      BudgetCase{"stop_restart_near_dry", 1, 30.0, 2.0,
                                 hydrograph("0.0, 8.0, 18.0, 24.0, 1000.0", "0.3, 0.0, 0.0, 0.15, 0.15"), 100}),
    [](const ::testing::TestParamInfo<BudgetCase>& p) { return std::string(p.param.name); });

// The same reach under a falling inflow with the other ways of treating dry
// banks and with what stands in the flow: the simple dry cells, the near-dry
// balancing, the coupled pressure form, a movable bed, a block closed through
// the whole depth. The grid of every result set, integrated as a viewer
// does, holds the water of the cells and changes by what crossed the ends;
// on a movable bed (bed load, suspended load, both with bank slumps) the bed
// that rises or falls under a column lifts or lowers its surface by the
// water it displaces, so the water neither grows nor shrinks with the
// eroded volume, and the grid is also held to the cell water of each set.
struct NodeWaterCase {
  const char* name;
  int wad;
  std::string conditions;  // more condition lines
  std::string cells;       // more cell attributes
  bool fixed_bed;
};

void PrintTo(const NodeWaterCase& c, std::ostream* os) { *os << c.name; }

class NodeWater : public ::testing::TestWithParam<NodeWaterCase> {};

TEST_P(NodeWater, EverySetsGridHoldsTheCellWater) {
  const NodeWaterCase& c = GetParam();
  const double etime = 16.0;
  const std::string toml =
      reach(1, etime, 2.0, c.conditions + hydrograph("0.0, 16.0, 1000.0", "0.5, 0.1, 0.1"), c.wad, c.cells);
  validation::run_with_budget(toml, etime);
  const auto& rec = validation::set_records();
  const auto sets = sets_read_back();
  ASSERT_EQ(sets.size(), rec.size());
  ASSERT_GE(sets.size(), 2u);
  double worst = 0.0, min_depth = 1e99;
  for (std::size_t m = 0; m < sets.size(); ++m) {
    worst = std::max(worst, std::abs(sets[m].water - rec[m].cells) / rec[m].cells);
    min_depth = std::min(min_depth, sets[m].min_depth);
  }
  const double in = rec.back().inflow, out = rec.back().outflow;
  const double imbalance = (sets.back().water - sets.front().water) - (in - out);
  const double worst_balance = worst_set_balance(sets, rec);
  std::printf("%s: %zu sets; water in the sets %.4f -> %.4f m3, inflow %.4f, outflow %.4f, imbalance %.3f %% of "
              "the inflow at the end, %.3f %% at worst (limit 0.1 %%); grid against cell water at most %.5f %% "
              "(limit 0.05 %% on a movable bed); smallest node depth %.5f m\n",
              c.name, sets.size(), sets.front().water, sets.back().water, in, out, 100.0 * imbalance / in,
              100.0 * worst_balance, 100.0 * worst, min_depth);
  EXPECT_GE(min_depth, 0.0);
  if (!c.fixed_bed) {
    EXPECT_LE(worst, 5e-4);
  }
}

const std::string kBlock = "[cells.Obstacle]\nvalue = 0\nrectangles = [ { i = [10, 11], j = [6, 7], value = 1 } ]\n";
const std::string kBedLoad = "m_bed = 1\ni_SED = 1\nDM0 = 0.0005\n";
const std::string kSuspended = "m_bed = 1\ni_SED = 2\nDM0 = 0.0005\n";
const std::string kBothSlumps = "m_bed = 1\ni_SED = 3\nDM0 = 0.0005\ni_cBANK = 1\n";

INSTANTIATE_TEST_SUITE_P(
    Options, NodeWater,
    ::testing::Values(NodeWaterCase{"dry_cells", 0, "", "", true}, NodeWaterCase{"near_dry", 100, "", "", true},
                      NodeWaterCase{"coupled", 0, "i_PRESS_Hincl = 1\n", "", true},
                      NodeWaterCase{"block", 0, "", kBlock, true},
                      NodeWaterCase{"block_wet_dry", 1, "", kBlock, true},
                      NodeWaterCase{"bed_load", 1, kBedLoad, "", false},
                      NodeWaterCase{"suspended", 0, kSuspended, "", false},
                      NodeWaterCase{"both_slumps", 1, kBothSlumps, "", false}),
    [](const ::testing::TestParamInfo<NodeWaterCase>& p) { return std::string(p.param.name); });

// The near-dry balancing on banks that drain: the inflow falls from 0.3 to
// 0.05 m3/s in 12 s, the water level sinks below the beds of the shore cells
// that were wet, and those cells are levelled with their deep neighbours
// step after step. A shore cell hands over only the water it holds above its
// film, and a column that drains closes for the rest of its step: the water
// the result sets hold changes by what crossed the ends. (Levelled past its
// bed and floored again, each such cell made water: +1.3 m3 in 20 s, half
// of the inflow.) With 8 layers the shore columns that drain by the outlet
// hold layers of a few millimetres under the eddy viscosity of the channel
// beside them; the run goes to its end with the same budget.
class NearDryBalancing : public ::testing::TestWithParam<int> {};

TEST_P(NearDryBalancing, DrainingBanksMakeNoWater) {
  const int layers = GetParam();
  const double etime = 20.0;
  const std::string toml = reach(layers, etime, 2.0, hydrograph("0.0, 12.0, 1000.0", "0.3, 0.05, 0.05"), 100);
  const validation::Budget b = validation::run_with_budget(toml, etime);
  const auto& rec = validation::set_records();
  const auto sets = sets_read_back();
  ASSERT_EQ(sets.size(), rec.size());
  ASSERT_GE(sets.size(), 2u);
  EXPECT_GE(sets.back().time, etime - 1e-6) << "the run stopped after " << b.steps << " steps";
  const double worst = worst_set_balance(sets, rec);
  double min_depth = 1e99, grid_cells = 0.0;
  for (std::size_t m = 0; m < sets.size(); ++m) {
    const double err = (sets[m].water - sets.front().water) - (rec[m].inflow - rec[m].outflow);
    grid_cells = std::max(grid_cells, std::abs(sets[m].water - rec[m].cells) / rec[m].cells);
    min_depth = std::min(min_depth, sets[m].min_depth);
    std::printf("set %zu t=%.2f grid %.5f cells %.5f in-out %.5f error %.5f m3\n", m, sets[m].time, sets[m].water,
                rec[m].cells, rec[m].inflow - rec[m].outflow, err);
  }
  const double in = rec.back().inflow, out = rec.back().outflow;
  const double imbalance = (sets.back().water - sets.front().water) - (in - out);
  std::printf("near-dry balancing, draining banks, %d layers: water in the sets %.4f -> %.4f m3, inflow %.4f, "
              "outflow %.4f, imbalance %.3f %% of the inflow at the end (limit 0.1 %%), %.3f %% at worst; grid "
              "against cell water at most %.5f %% (limit 0.05 %%); smallest node depth %.5f m\n",
              layers, sets.front().water, sets.back().water, in, out, 100.0 * imbalance / in, 100.0 * worst,
              100.0 * grid_cells, min_depth);
  EXPECT_GE(min_depth, 0.0);
  EXPECT_LE(grid_cells, 5e-4);
}

INSTANTIATE_TEST_SUITE_P(Layers, NearDryBalancing, ::testing::Values(3, 8),
                         [](const ::testing::TestParamInfo<int>& p) { return std::to_string(p.param) + "_layers"; });

// An inflow that stops at 8 s and comes back at half its size from 24 s, on
// three sections, with wetting and drying and with the simple dry cells:
// the outlet's level falls to the channel bottom and rises again, the reach
// drains through the outlet meanwhile, the run goes to its end and no
// surface node ever lies below its bed.
struct StopCase {
  const char* name;
  const char* section;  // rectangle, trapezoid, compound
  int wad;
  int layers = 3;
};

// Bed elevation across the 5 m wide compound section at y (m, centred): a
// main channel 2 m wide and 0.3 m deep, steep banks, flood plains that rise
// by 5 cm to the side walls.
double compound_bed(double y) {
  const double a = std::abs(y);
  if (a <= 1.0) return 0.0;
  if (a <= 1.25) return 0.3 * (a - 1.0) / 0.25;
  return 0.3 + 0.05 * (a - 1.25) / 1.25;
}

std::string stop_case(const StopCase& c, const apptest::TempDir& d) {
  std::ostringstream s;
  s << "[conditions]\ni_layer = " << c.layers << "\netime = 30.0\nftime = 1.0\ni_WAD = " << c.wad
    << "\nk_disp = 100000\nfname = \"result\"\nout_path = \"out\"\n"
    << hydrograph("0.0, 8.0, 18.0, 24.0, 1000.0", "0.3, 0.0, 0.0, 0.15, 0.15");
  const std::string sec = c.section;
  if (sec == "rectangle") {
    s << "[grid]\nlength = 39.0\nwidth = 2.0\nnx = 40\nny = 7\nslope = 0.001\n";
  } else if (sec == "trapezoid") {
    s << "[grid]\nlength = 39.0\nwidth = 2.0\nbank_width = 1.5\nbank_height = 0.6\nnx = 40\nny = 13\n"
         "slope = 0.001\n";
  } else {
    std::ofstream csv(d.file("nodes.csv"));
    csv.precision(17);
    for (int j = 1; j <= 13; ++j)
      for (int i = 1; i <= 40; ++i) {
        const double x = 39.0 * (i - 1) / 39.0, y = -2.5 + 5.0 * (j - 1) / 12.0;
        csv << i << ", " << j << ", " << x << ", " << y << ", " << 100.0 - 0.001 * x + compound_bed(y) << "\n";
      }
    s << "[grid]\ncsv = \"nodes.csv\"\n";
  }
  s << "[cells]\nRoughness = 0\n";
  return s.str();
}

void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.section << ", i_WAD " << c.wad << ", " << c.layers << " layers";
}

class InflowStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(InflowStops, RunsThroughWithNoNodeBelowItsBed) {
  const StopCase& c = GetParam();
  apptest::TempDir d;
  { std::ofstream(d.file("case.toml")) << stop_case(c, d); }
  ASSERT_EQ(apptest::build_case(d.file("case.toml"), d.file("case.cgn")), 0);
  const apptest::RunResult r = apptest::run_fluvia(d.path, "case.cgn");
  const auto sets = validation::result_set_water(d.file("case.cgn"));
  double min_depth = 1e99, low = 1e99, pool = 0.0;
  for (const auto& s : sets) {
    min_depth = std::min(min_depth, s.min_depth);
    low = std::min(low, s.water);
    // Nothing has come in since 8 s: the outlet runs down, it does not pond.
    if (s.time >= 10.0 - 1e-6 && s.time <= 18.0 + 1e-6) pool = std::max(pool, s.outlet_depth);
  }
  int warnings = 0;
  for (const std::string& l : r.lines)
    if (l.find("!!!!") != std::string::npos) ++warnings;
  std::printf("%s, i_WAD %d, %d layers: exit %d, %zu sets to %.1f s, water %.3f m3 at the start, %.3f at its lowest, "
              "%.3f at the end; smallest node depth %.5f m (expected >= 0); outlet depth %.4f m under the "
              "first inflow, at most %.4f m from 10 to 18 s without inflow (expected below); warning lines %d\n",
              c.section, c.wad, c.layers, r.status, sets.size(), sets.empty() ? 0.0 : sets.back().time,
              sets.empty() ? 0.0 : sets.front().water, low, sets.empty() ? 0.0 : sets.back().water, min_depth,
              sets.empty() ? 0.0 : sets.front().outlet_depth, pool, warnings);
  ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
  ASSERT_EQ(sets.size(), 31u);
  EXPECT_GE(min_depth, 0.0);
  // The reach drained while nothing came in, through an outlet that stays
  // lower than it stood under the first inflow.
  EXPECT_LT(low, sets.front().water);
  EXPECT_LT(pool, sets.front().outlet_depth);
}

INSTANTIATE_TEST_SUITE_P(Sections, InflowStops,
                         ::testing::Values(StopCase{"rect_wad0", "rectangle", 0}, StopCase{"rect_wad1", "rectangle", 1},
                                           StopCase{"trap_wad0", "trapezoid", 0}, StopCase{"trap_wad1", "trapezoid", 1},
                                           StopCase{"compound_wad0", "compound", 0},
                                           StopCase{"compound_wad1", "compound", 1},
                                           // Eight thin layers: with the tail at the channel
                                           // bottom the outlet ghosts drew the last column into a
                                           // sheet a film thick at the end face, whose outflow ran
                                           // away within two seconds of the stop (exit 1 before
                                           // 10 s; with the shear viscosity held on thin layers,
                                           // the run crawls on at a collapsed step instead).
                                           StopCase{"trap_wad0_8_layers", "trapezoid", 0, 8}),
                         [](const ::testing::TestParamInfo<StopCase>& p) { return std::string(p.param.name); });

// The compound section with 8 layers: while the inflow falls, flood-plain
// columns beside the main channel re-wet a few centimetres deep, with layers
// of under 4 mm under the eddy viscosity of the 17 cm bank column beside
// them (it stopped at 2.5 s). About 90 s of one core: in the long set.
INSTANTIATE_TEST_SUITE_P(DryBanksLong, InflowStops,
                         ::testing::Values(StopCase{"compound_wad1_8_layers", "compound", 1, 8}),
                         [](const ::testing::TestParamInfo<StopCase>& p) { return std::string(p.param.name); });

}  // namespace
