// Water budget of a reach whose outflow is not left to the pressure step
// alone: a dam gate that lets out a fixed discharge, and the coupled
// surface-pressure iteration, under steady, rising and falling inflow.
// R: 39 m x 3 m, 40 x 9 nodes, 3 layers, bed slope 0.001. The stored water
// plus what the discharge monitor reports at the outlet section minus the
// inflow must close within 0.1 % of the inflow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>

#include "fields/conditions.hpp"
#include "validation/water_budget.hpp"

namespace {

struct BudgetCase {
  const char* name;
  const char* extra;   // conditions beyond those of the reach
  const char* table;   // Q_only: times and discharges
  double t_end;
  double node_limit = 1e-3;  // limit of the budget by the grid's nodes
};

std::string reach(const BudgetCase& c) {
  return std::string(R"(
[conditions]
i_layer = 3
ftime = 100.0
i_HYDRO = 1
i_WL_variQ = 0
k_disp = 100000
fname = "result"
out_path = "out"
)") + "etime = " + std::to_string(c.t_end) + "\n" + c.extra + R"(
[grid]
length = 39.0
width = 3.0
nx = 40
ny = 9
slope = 0.001
[cells]
Roughness = 0
[tables.Q_only]
)" + c.table;
}

// A case prints as its name (the test list shows it beside the test).
void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.name; }

class OutflowBudget : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(OutflowBudget, StoredPlusOutflowMatchesInflow) {
  const BudgetCase& c = GetParam();
  const validation::Budget b = validation::run_with_budget(reach(c), c.t_end);
  const double rel = b.imbalance() / b.inflow;
  std::printf("%s: %lld steps  V0 %.4f  dV %.4f  in %.4f  out %.4f  imbalance %.5f m3 = %.3f %% of inflow"
              " (limit 0.1 %%; by cell surfaces %.3f %%)\n",
              c.name, (long long)b.steps, b.v0, b.v - b.v0, b.inflow, b.outflow, b.imbalance(), 100.0 * rel,
              100.0 * b.imbalance_cells() / b.inflow);
  // Froude number of the outlet section at the end: discharge through the
  // last face over the 3 m width, the last row's mean depth and its wave
  // speed. A gate drawing its column below the critical depth of the flow
  // that reaches it sends a jet out of the last column.
  const double h = validation::section_depth(fluvia::ni);
  const double froude = validation::section_discharge(fluvia::nx) / (3.0 * h * std::sqrt(9.81 * h));
  std::printf("%s: columns dried %lld, wetted %lld; outlet depth %.4f m, Froude number %.3f (limit 1.05)\n", c.name,
              (long long)b.dried, (long long)b.wetted, h, froude);
  // The water the cell surfaces carry closes exactly; the grid's volume
  // also reads the outlet nodes, which stand between the last cells and the
  // ghost level beyond the end.
  EXPECT_LE(std::abs(b.imbalance_cells() / b.inflow), 1e-3);
  EXPECT_LE(std::abs(rel), c.node_limit);
  EXPECT_GT(b.inflow, 0.0);
  EXPECT_LE(froude, 1.05);
}

// Dam gate: Q_dam equal to, below and above the inflow, steady and changing.
// With Q_dam above what reaches the outlet the last column is drawn down.
INSTANTIATE_TEST_SUITE_P(
    DamGate, OutflowBudget,
    ::testing::Values(
        BudgetCase{"SteadyEqual", "i_DAM = 1\nQ_dam = 0.3\n", "time = [0.0, 1000.0]\ndischarge = [0.3, 0.3]\n", 24.0},
        BudgetCase{"Rising", "i_DAM = 1\nQ_dam = 0.3\n", "time = [0.0, 20.0, 1000.0]\ndischarge = [0.1, 0.5, 0.5]\n",
                   24.0},
        BudgetCase{"Falling", "i_DAM = 1\nQ_dam = 0.6\n",
                   "time = [0.0, 20.0, 1000.0]\ndischarge = [0.6, 0.03, 0.03]\n", 24.0},
        BudgetCase{"AboveInflow", "i_DAM = 1\nQ_dam = 0.6\n", "time = [0.0, 1000.0]\ndischarge = [0.2, 0.2]\n", 24.0},
        // The same under the coupled surface: drawn down to 2 H_min, the
        // last column carried a jet at a Froude number near 7 and the run
        // blew up after 14.5 s.
        BudgetCase{"AboveInflowCoupled", "i_DAM = 1\nQ_dam = 0.6\ni_PRESS_Hincl = 1\n",
                   "time = [0.0, 1000.0]\ndischarge = [0.2, 0.2]\n", 24.0},
        // Rising inflow below Q_dam, coupled surface with wetting and
        // drying: drawn down to 2 H_min, this one blew up after 3 s.
        BudgetCase{"RisingBelowCoupledWetDry", "i_DAM = 1\nQ_dam = 0.6\ni_PRESS_Hincl = 1\ni_WAD = 1\n",
                   "time = [0.0, 20.0, 1000.0]\ndischarge = [0.1, 0.5, 0.5]\n", 24.0}),
    [](const auto& info) { return std::string(info.param.name); });

// The coupled form under a rising and a falling hydrograph.
INSTANTIATE_TEST_SUITE_P(
    Coupled, OutflowBudget,
    ::testing::Values(BudgetCase{"Rising", "i_PRESS_Hincl = 1\n",
                                 "time = [0.0, 20.0, 1000.0]\ndischarge = [0.3, 0.96, 0.96]\n", 24.0},
                      // A coarse surface tolerance: the outer iteration stops
                      // after one or two passes, and the surface must still be
                      // that of the fluxes the step ends with.
                      BudgetCase{"RisingCoarseSurfaceTolerance", "i_PRESS_Hincl = 1\nER_SURF = 1e-3\n",
                                 "time = [0.0, 20.0, 1000.0]\ndischarge = [0.3, 0.96, 0.96]\n", 24.0},
                      BudgetCase{"Falling", "i_PRESS_Hincl = 1\n",
                                 "time = [0.0, 20.0, 1000.0]\ndischarge = [0.96, 0.3, 0.3]\n", 24.0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
