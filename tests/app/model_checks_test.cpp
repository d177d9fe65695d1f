// Start-up refusal of turbulence closure options and wet/dry options outside
// their sets, of sediment inputs outside their physical range on a movable
// bed and of underpasses that do not fit the layers: one line naming the key
// or the attribute, the project file closed and whole, status 1.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "host/dezedav.hpp"
#include "host/dezedav_control.hpp"

namespace fluvia {
namespace {

using apptest::RunResult;

void expect_file_opens(const std::string& path) {
  std::int32_t fid = -1, st = -1;
  CG_KOVA_OPEN_F2C(path.c_str(), 1, fid, st, std::int64_t(path.size()));
  EXPECT_EQ(st, 0) << dezedav_last_error();
  if (st == 0) CG_KOVA_CLOSE_F2C(fid, st);
  dezedav_reset();
}

struct OptionCase {
  std::vector<std::pair<std::string, apptest::Value>> set;
  std::string key;  // empty: the run goes through
};

TEST(StartupChecks, ClosureOptionsAndSedimentInputsStopNamingTheKey) {
  const double nan = std::nan("");
  const std::vector<OptionCase> cases = {
      // Closure options: the linear and both non-linear closures only.
      {{{"i_Non_L", 0}}, "i_Non_L"},
      {{{"i_Non_L", -1}}, "i_Non_L"},
      {{{"i_Non_L", 4}}, "i_Non_L"},
      {{{"i_AHK", 2}}, "i_AHK"},
      {{{"i_WALLSLIP", 2}}, "i_WALLSLIP"},
      {{{"i_Non_L", 3}, {"i_AHK", 1}}, ""},
      // Wet/dry treatment: plain dry cells, wetting and drying, near-dry
      // balancing; the discharge control of a periodic channel by its slope
      // or its level (a channel with open ends does not use it).
      {{{"i_WAD", 2}}, "i_WAD"},
      {{{"i_WAD", -1}}, "i_WAD"},
      {{{"i_WAD", 100}}, ""},
      {{{"i_REP", 1}, {"i_gh_PBC", 0}}, "i_gh_PBC"},
      {{{"i_REP", 1}, {"i_gh_PBC", 3}}, "i_gh_PBC"},
      {{{"i_gh_PBC", 0}}, ""},
      // Movable bed: angle of repose strictly between 0 and 90 degrees, a
      // grain, sediment denser than water, a porosity below 1.
      {{{"m_bed", 1}, {"TH_REP_deg", 0.0}}, "TH_REP_deg"},
      {{{"m_bed", 1}, {"TH_REP_deg", -10.0}}, "TH_REP_deg"},
      {{{"m_bed", 1}, {"TH_REP_deg", 90.0}}, "TH_REP_deg"},
      {{{"m_bed", 1}, {"TH_REP_deg", nan}}, "TH_REP_deg"},
      {{{"m_bed", 1}, {"DM0", 0.0}}, "DM0"},
      {{{"m_bed", 1}, {"DM0", -0.001}}, "DM0"},
      {{{"m_bed", 1}, {"RHO_S", 1000.0}}, "RHO_S"},
      {{{"m_bed", 1}, {"RHO_S", 900.0}}, "RHO_S"},
      {{{"m_bed", 1}, {"PORO", 1.0}}, "PORO"},
      {{{"m_bed", 1}, {"PORO", -0.1}}, "PORO"},
      {{{"m_bed", 1}, {"PORO", 0.0}, {"TH_REP_deg", 89.0}}, ""},
      // A fixed bed does not use them.
      {{{"m_bed", 0}, {"TH_REP_deg", 0.0}, {"RHO_S", 1000.0}, {"PORO", 1.0}}, ""},
  };
  for (const auto& cc : cases) {
    std::string what = cc.key.empty() ? "runs:" : cc.key + ":";
    for (const auto& [k, v] : cc.set) what += " " + k;
    SCOPED_TRACE(what);
    apptest::TempDir d;
    auto c = apptest::default_case();
    for (const auto& [k, v] : cc.set) apptest::set_cond(c, k, v);
    apptest::write_case(c, d.file("case.cgn"));
    const RunResult r = apptest::run_fluvia(d.path, "case.cgn");
    ASSERT_FALSE(r.lines.empty());
    if (cc.key.empty()) {
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(r.lines.back(), " Good Bye!");
      continue;
    }
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.lines.back().rfind(" " + cc.key + " ", 0), 0u) << r.out;
    // Stopped before the grid is built: no time step, no result set.
    EXPECT_EQ(r.out.find("Good Bye!"), std::string::npos);
    EXPECT_EQ(r.out.find("selection error"), std::string::npos) << r.out;
    expect_file_opens(d.file("case.cgn"));
  }
}

TEST(StartupChecks, UnderpassesThatDoNotFitTheLayersStopNamingTheCell) {
  // default_case: 5 by 4 cells, 4 layers; the attributes are set on cell
  // (2, 3).
  struct LayerCase {
    const char* what;
    std::int32_t obstacle, underpass;
    bool stops;
  } cases[] = {
      {"underpass of every layer under a full-depth structure", 4, 4, true},
      {"underpass above the layers under a taller structure", 9, 7, true},
      {"underpass above a low structure", 2, 4, true},
      {"top layer left to the structure", 9, 3, false},
      {"no structure: the underpass is ignored", 0, 6, false},
  };
  for (const auto& lc : cases) {
    SCOPED_TRACE(lc.what);
    apptest::TempDir d;
    auto c = apptest::default_case();
    const std::size_t cell = (2 - 1) + 5 * (3 - 1);
    for (auto& [n, v] : c.cell_integers) {
      if (n == "Obstacle") v[cell] = lc.obstacle;
      if (n == "UnderPass_Cell") v[cell] = lc.underpass;
    }
    apptest::write_case(c, d.file("case.cgn"));
    const RunResult r = apptest::run_fluvia(d.path, "case.cgn");
    ASSERT_FALSE(r.lines.empty());
    if (!lc.stops) {
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(r.out.find("kst>=iz"), std::string::npos) << r.out;
      continue;
    }
    EXPECT_EQ(r.status, 1) << r.out;
    const std::string want = " UnderPass_Cell = " + std::to_string(lc.underpass) + " at cell (i, j) = 2 3 under Obstacle = " +
                             std::to_string(lc.obstacle) + " does not fit the layers: it must be less than i_layer = 4";
    EXPECT_EQ(r.lines.back(), want) << r.out;
    EXPECT_EQ(r.out.find("kst>=iz"), std::string::npos) << r.out;
    expect_file_opens(d.file("case.cgn"));
  }
}

}  // namespace
}  // namespace fluvia
