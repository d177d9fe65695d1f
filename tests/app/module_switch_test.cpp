// Runs of the example channel with and without the modules whose arrays the
// store allocates only when their switch is on (suspended sediment,
// vegetation): each run ends normally with finite velocities, writes the
// concentration only with suspended sediment, and its restart file starts a
// run with the other switches (the concentration record read past, or read
// as zeros). Runs the two programs; skipped when they are not built.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using apptest::TempDir;

std::string case_text(const std::string& conditions) {
  return "[conditions]\n"
         "i_layer = 3\n"
         "stime = 100.0\n"
         "etime = 100.2\n"
         "ftime = 0.1\n"
         "k_disp = 1\n"
         "Q_const = 1.0\n"
         "fname = \"result\"\n"
         "out_path = \"out\"\n"
         "i_HOT = 1\n" +
         conditions +
         "[grid]\n"
         "length = 20.0\n"
         "width = 5.0\n"
         "nx = 21\n"
         "ny = 5\n"
         "slope = 0.001\n"
         "bed_elevation = 100.0\n"
         "[cells]\n"
         "Roughness = 0\n"
         "[cells.Vegetation]\n"
         "value = 0\n"
         "rectangles = [ { i = [5, 15], j = [1, 2], value = 1 } ]\n";
}

struct ModuleCase {
  const char* name;
  const char* conditions;
  bool suspended;
};

const ModuleCase kCases[] = {
    {"NoModule", "", false},
    {"BedLoadOnly", "m_bed = 1\ni_SED = 1\nT_Start_Bed = 100.0\n", false},
    {"SuspendedSediment", "m_bed = 1\ni_SED = 3\nT_Start_Bed = 100.0\n", true},
    {"Vegetation", "i_VEG = 1\n", false},
    {"SedimentAndVegetation", "m_bed = 1\ni_SED = 2\nT_Start_Bed = 100.0\ni_VEG = 1\n", true},
};

class ModuleSwitches : public ::testing::TestWithParam<ModuleCase> {};

TEST_P(ModuleSwitches, RunEndsAndItsRestartFileStartsTheOtherSwitches) {
  if (!fs::exists(FLUVIA_EXE) || !fs::exists(FLUVIA_CASE_EXE)) GTEST_SKIP() << "programs not built";
  const ModuleCase& c = GetParam();
  TempDir d;
  // The case itself, then a restart from its second restart file with the
  // suspended-sediment switch the other way.
  const std::string other = c.suspended ? "" : "m_bed = 1\ni_SED = 2\nT_Start_Bed = 100.0\n";
  const std::string restart = "iREAD = 1\nITST = 1\nCREAD = \"" + d.file("run/out/result.0001") + "\"\n";
  const std::string texts[] = {case_text(c.conditions), case_text(restart + other)};
  const bool suspended[] = {c.suspended, !c.suspended};
  const char* dirs[] = {"run", "restart"};
  for (int r = 0; r < 2; ++r) {
    SCOPED_TRACE(dirs[r]);
    const std::string dir = d.file(dirs[r]);
    fs::create_directories(dir + "/out");
    std::ofstream(dir + "/case.toml") << texts[r];
    ASSERT_EQ(apptest::build_case(dir + "/case.toml", dir + "/case.cgn"), 0);
    const apptest::RunResult run = apptest::run_fluvia(dir, "case.cgn");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_GE(apptest::find_line(run.lines, " Good Bye!"), 0) << run.out;
    const apptest::LastSet last = apptest::read_last_set(dir + "/case.cgn", "VelocityX");
    const std::vector<double>& u = last.values;
    const std::vector<std::string>& names = last.names;
    ASSERT_FALSE(u.empty());
    for (double v : u) ASSERT_TRUE(std::isfinite(v));
    EXPECT_GT(u[u.size() / 2], 0.0);
    const bool has_c = std::find(names.begin(), names.end(), "C sus.load") != names.end();
    EXPECT_EQ(has_c, suspended[r]);
    if (r == 0) {
      EXPECT_TRUE(fs::exists(dir + "/out/result.0001"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ModuleSwitches, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
