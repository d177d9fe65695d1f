// Reading and checking the calculation conditions and the grid: missing keys,
// the vegetation branches, the start-up checks and failed grid reads, run on
// the solver binary; the successful read paths in process.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/basic_para.hpp"
#include "app/calcondition.hpp"
#include "app/grid_coord.hpp"
#include "common/project_fixture.hpp"
#include "fields/conditions.hpp"
#include "fields/grid_input.hpp"
#include "host/dezedav.hpp"
#include "host/dezedav_control.hpp"

namespace fluvia {
namespace {

using test::RunResult;

// A run that stops on unread keys prints these lines once, after the messages for the individual
// keys, so the tests append them to the expected messages before comparing.
const std::vector<std::string> kClosing = {
    " One or more parameters could not be read !!!!",
    " check setting parameters or xml file !!!!!!!!",
    " stop computation !!!",
};

// The lines between the opening lines and the end of the output.
std::vector<std::string> after_opening(const RunResult& r) {
  // Without the opening line the whole output is returned, so the comparison that follows fails
  // and shows what the run did print.
  const int k = test::find_line(r.lines, " 0 openfile= " + std::string("case.cgn"));
  if (k < 0) return r.lines;
  return std::vector<std::string>(r.lines.begin() + k + 1, r.lines.end());
}

// A file that a run stopped on is closed and whole: it opens again.
void expect_file_opens(const std::string& path) {
  // Both start at -1, so an open that leaves the status untouched fails the check as well.
  std::int32_t fid = -1, st = -1;
  CG_KOVA_OPEN_F2C(path.c_str(), 1, fid, st, std::int64_t(path.size()));
  EXPECT_EQ(st, 0) << dezedav_last_error();
  // Only a handle from a successful open is closed.
  if (st == 0) CG_KOVA_CLOSE_F2C(fid, st);
  dezedav_reset();
}

// One run with keys changed and removed. The messages leave out the closing lines, which the test
// adds itself.
struct MissingCase {
  const char* name;
  std::vector<std::pair<std::string, test::Value>> set;
  std::vector<std::string> drop;
  std::vector<std::string> messages;  // expected, in order
};

TEST(ConditionReader, MissingKeysAreAllReportedThenTheRunStopsClosed) {
  // The texts are compared whole, so double blanks, a trailing blank and the name Diam_deg for the
  // key Diam_veg all count. In the second case C4 is dropped before i_layer, yet i_layer is
  // expected first: the order comes from the reader, not from the drop list.
  const std::vector<MissingCase> cases = {
      {"last key", {}, {"i_debug2"}, {" i_debug2 could not be read !"}},
      {"two keys in table order", {}, {"C4", "i_layer"}, {" i_layer  could not be read !", " C4    could not be read !"}},
      {"i_VEG itself", {}, {"i_VEG"}, {" i_VEG could not be read !"}},
      {"stem diameter", {{"i_VEG", 2}, {"Area_veg", 1.0}, {"Number_veg", 5}}, {"Diam_veg"},
       {" Diam_deg could not be read !"}},
      {"given density", {{"i_VEG", 1}}, {"aLambda_veg"}, {" aLambda_veg could not be read!"}},
      {"trailing blank kept", {}, {"i_SED"}, {" i_SED could not be read ! "}},
  };
  for (const auto& mc : cases) {
    SCOPED_TRACE(mc.name);
    test::TempDir d;
    auto c = test::default_case();
    // Values are set before keys are dropped, so a key named in both lists would end up absent
    // from the file.
    for (const auto& [k, v] : mc.set) test::set_cond(c, k, v);
    for (const auto& k : mc.drop) test::drop_cond(c, k);
    test::write_case(c, d.file("case.cgn"));
    const RunResult r = test::run_fluvia(d.path, "case.cgn");
    EXPECT_EQ(r.status, 1) << r.out;
    std::vector<std::string> want = mc.messages;
    want.insert(want.end(), kClosing.begin(), kClosing.end());
    EXPECT_EQ(after_opening(r), want) << r.out;
    expect_file_opens(d.file("case.cgn"));
  }
}

TEST(ConditionReader, EmptyConditionSetReportsEveryKeyOnceInOrder) {
  test::TempDir d;
  auto c = test::default_case();
  c.conditions.clear();
  test::write_case(c, d.file("case.cgn"));
  const RunResult r = test::run_fluvia(d.path, "case.cgn");
  EXPECT_EQ(r.status, 1);
  // i_VEG stays 0, so none of the four vegetation density keys is read.
  std::vector<std::string> want;
  // The expected lines follow the order of calcondition_keys, so this ties the order of that table
  // to the order in which the reader reports. Moving an entry in one without the other breaks the
  // test.
  for (const auto& k : calcondition_keys()) {
    const std::string key = k.key;
    if (key == "aLambda_veg" || key == "Area_veg" || key == "Diam_veg" || key == "Number_veg") continue;
    want.push_back(" " + std::string(calcondition_message(key)));
  }
  // Guards the expectation itself: a key added to or taken from the table changes this count, even
  // if reader and table still agree with each other.
  EXPECT_EQ(want.size(), 106u);
  want.insert(want.end(), kClosing.begin(), kClosing.end());
  EXPECT_EQ(after_opening(r), want) << r.out;
  expect_file_opens(d.file("case.cgn"));
}

// Option 1 reads the density itself and option 2 the three stem values. An unknown option such as
// 5 prints an error line but reads none of the four and lets the run finish with status 0.
TEST(ConditionReader, VegetationOptionDecidesWhichDensityKeysAreRead) {
  // None of the four density keys is in the file: the lines show which of
  // them each option tries to read.
  struct VegCase {
    std::int32_t i_veg;
    std::vector<std::string> lines;
    bool stops;
  };
  const std::vector<VegCase> cases = {
      {0, {}, false},
      {1, {" aLambda_veg could not be read!"}, true},
      {2, {" Area_veg could not be read!.", " Diam_deg could not be read !", " Number_veg could not be read!"}, true},
      {5, {" error reading i_VEG !!!"}, false},
  };
  for (const auto& vc : cases) {
    SCOPED_TRACE(vc.i_veg);
    test::TempDir d;
    auto c = test::default_case();
    test::set_cond(c, "i_VEG", vc.i_veg);
    for (const char* k : {"aLambda_veg", "Area_veg", "Diam_veg", "Number_veg"}) test::drop_cond(c, k);
    test::write_case(c, d.file("case.cgn"));
    const RunResult r = test::run_fluvia(d.path, "case.cgn");
    const auto rest = after_opening(r);
    // A stopped run must print exactly the expected lines. A run that goes on prints more after
    // them, so there the lines are only searched for, and the closing text must be absent.
    if (vc.stops) {
      EXPECT_EQ(r.status, 1);
      std::vector<std::string> want = vc.lines;
      want.insert(want.end(), kClosing.begin(), kClosing.end());
      EXPECT_EQ(rest, want) << r.out;
    } else {
      EXPECT_EQ(r.status, 0) << r.out;
      for (const auto& l : vc.lines) EXPECT_GE(test::find_line(rest, l), 0) << r.out;
      EXPECT_EQ(test::find_line(rest, kClosing[0]), -1);
      EXPECT_EQ(r.lines.back(), " Good Bye!");
    }
  }
  // The 106 keys read regardless of the option, plus one for option 1 (107) or three for option 2
  // (109). Option 7 is unknown and adds nothing.
  EXPECT_EQ(calcondition_key_count(0), 106);
  EXPECT_EQ(calcondition_key_count(1), 107);
  EXPECT_EQ(calcondition_key_count(2), 109);
  EXPECT_EQ(calcondition_key_count(7), 106);
}

// Here the keys are present and readable but their values are unusable, so the stop comes from a
// check on the values and not from the missing-key report.
TEST(StartupChecks, ConditionsThatWouldHangOrCrashStopNamingTheKey) {
  struct CheckCase {
    std::vector<std::pair<std::string, test::Value>> set;
    std::string key;  // the stop line names it
  };
  // Infinity passes a plain test for being positive, and NaN makes any ordered comparison false,
  // so etime is tried with both.
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<CheckCase> cases = {
      {{{"k_disp", 0}}, "k_disp"},
      {{{"dt", 0.0}}, "dt"},
      {{{"dt", -0.1}}, "dt"},
      {{{"i_CFL", 1}, {"c_CFL", 0.0}}, "c_CFL"},
      {{{"ftime", 0.0}}, "ftime"},
      {{{"etime", inf}}, "etime"},
      {{{"etime", std::nan("")}}, "etime"},
      {{{"i_VEG", 2}, {"Area_veg", 0.0}, {"Diam_veg", 0.01}, {"Number_veg", 5}}, "Area_veg"},
      {{{"i_HYDRO", 2}}, "i_HYDRO"},
      {{{"i_layer", 0}}, "i_layer"},
      {{{"i_APP", 1}, {"n_app", -1}}, "n_app"},
  };
  for (const auto& cc : cases) {
    SCOPED_TRACE(cc.key);
    test::TempDir d;
    auto c = test::default_case();
    for (const auto& [k, v] : cc.set) test::set_cond(c, k, v);
    test::write_case(c, d.file("case.cgn"));
    const RunResult r = test::run_fluvia(d.path, "case.cgn");
    EXPECT_EQ(r.status, 1) << r.out;
    ASSERT_FALSE(r.lines.empty());
    // The blanks on both sides make the key match as a whole word: dt would otherwise also be
    // found inside a longer name.
    EXPECT_NE(r.lines.back().find(" " + cc.key + " "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Good Bye!"), std::string::npos);
    expect_file_opens(d.file("case.cgn"));
  }
}

// The expected text is searched for within the last line, so the short word nodes is enough for
// the size checks, while the unreadable elevation must give its full read error.
TEST(StartupChecks, GridTooSmallOrUnreadableStops) {
  struct GridCase {
    int nx, ny;
    std::int32_t side_walls;
    bool drop_elevation;
    std::string last_line;
  };
  // The side wall alone decides the third case: three node rows stop the run with a wall, but are
  // enough in the 3 by 3 run below, which has none.
  const std::vector<GridCase> cases = {
      {2, 5, 1, false, "nodes"},
      {6, 2, 0, false, "nodes"},
      {6, 3, 1, false, "nodes"},  // a side wall needs a fourth node row
      {6, 5, 1, true, " cg_kova_read_grid_real_node error ! z8"},
  };
  for (const auto& gc : cases) {
    SCOPED_TRACE(std::to_string(gc.nx) + "x" + std::to_string(gc.ny));
    test::TempDir d;
    auto c = test::default_case(gc.nx, gc.ny);
    test::set_cond(c, "j_SBCr", gc.side_walls);
    test::set_cond(c, "j_SBCl", 0);
    if (gc.drop_elevation) c.node_reals.clear();
    test::write_case(c, d.file("case.cgn"));
    const RunResult r = test::run_fluvia(d.path, "case.cgn");
    EXPECT_EQ(r.status, 1) << r.out;
    ASSERT_FALSE(r.lines.empty());
    EXPECT_NE(r.lines.back().find(gc.last_line), std::string::npos) << r.out;
  }
  // 3 by 3 nodes without side walls is the smallest grid that runs.
  test::TempDir d;
  auto c = test::default_case(3, 3);
  test::set_cond(c, "j_SBCr", 0);
  test::set_cond(c, "j_SBCl", 0);
  test::write_case(c, d.file("case.cgn"));
  const RunResult r = test::run_fluvia(d.path, "case.cgn");
  EXPECT_EQ(r.status, 0) << r.out;
}

// ---- In-process reads of a complete file ----

class ReadInProcess : public ::testing::Test {
 protected:
  // The handle goes into the global icgns, because the read functions called afterwards take no
  // argument. The function returns void since ASSERT_EQ requires it, and a failed assertion leaves
  // only this function.
  void open(const fluvia::CaseDescription& c) {
    test::write_case(c, dir.file("case.cgn"));
    const std::string p = dir.file("case.cgn");
    std::int32_t st = -1;
    CG_KOVA_OPEN_F2C(p.c_str(), 1, icgns, st, std::int64_t(p.size()));
    ASSERT_EQ(st, 0) << dezedav_last_error();
  }
  // Runs after a failed assertion too, and before dir is destroyed.
  void TearDown() override { dezedav_reset(); }
  test::TempDir dir;
};

// The section count is already replaced when the read returns, whereas the density from stems is
// derived later by set_basic_para. The calls must therefore stay in this order: read, then derive.
TEST_F(ReadInProcess, InflowSectionsCoefficientAndVegetationDensity) {
  struct Case {
    std::int32_t i_rep;
    std::int32_t i_veg;
    std::int32_t in_section_after;
    double lambda_after;
  };
  // The file holds i_IN_section = 4, C2 = 0.25 and aLambda_veg = 7.
  const std::vector<Case> cases = {
      {1, 1, 1, 7.0},             // periodic: one inflow section; density as given
      {0, 2, 4, 50 * 0.01 / 1.0},  // density from stems, the given one unread
      {0, 0, 4, 0.0},             // no vegetation: the density is not read
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.i_rep * 100 + cs.i_veg);
    auto c = test::default_case();
    test::set_cond(c, "i_REP", cs.i_rep);
    test::set_cond(c, "i_IN_section", 4);
    test::set_cond(c, "i_VEG", cs.i_veg);
    test::set_cond(c, "aLambda_veg", 7.0);
    test::set_cond(c, "Number_veg", 50);
    test::set_cond(c, "Diam_veg", 0.01);
    test::set_cond(c, "Area_veg", 1.0);
    test::set_cond(c, "C2", 0.25);
    open(c);
    // Globals keep their value between turns, and the first turn leaves 7.0 here. Starting from
    // zero lets the last case show that the key was not read.
    aLambda_veg = 0.0;
    cgns_read_calcondition();
    EXPECT_EQ(i_IN_section, cs.in_section_after);
    EXPECT_EQ(C2, 0.25);
    ::testing::internal::CaptureStdout();
    set_basic_para();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(aLambda_veg, cs.lambda_after);
    // The next turn writes and opens the same file name again, so the library state is cleared
    // first.
    dezedav_reset();
  }
}

TEST_F(ReadInProcess, LongTextValueIsKeptWhole) {
  auto c = test::default_case();
  // With the 12 characters of the file name the value is 712 characters long, so a fixed shorter
  // buffer in the read path would cut it.
  const std::string longname(700, 'a');
  test::set_cond(c, "CREAD", longname + "/restart.dat");
  open(c);
  cgns_read_calcondition();
  EXPECT_EQ(CREAD, longname + "/restart.dat");
}

TEST_F(ReadInProcess, MissingCellAttributesTakeTheirDefaults) {
  auto c = test::default_case(5, 4);
  c.cell_integers.clear();
  c.cell_reals.clear();
  open(c);
  cgns_read_calcondition();
  ::testing::internal::CaptureStdout();
  cgns_read_grid_coord();
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Only the reads whose status is looked at report.
  EXPECT_NE(out.find(" cg_kova_read_grid_integer_node error ! obst\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" cg_kova_read_grid_integer_node error ! underpass_top_height\n"), std::string::npos);
  // Matching both lines in one string also requires that nothing is printed between them.
  EXPECT_NE(out.find(" cg_kova_read_grid_integer_node error ! pump\n cgns_read_gridcondition\n"),
            std::string::npos);
  // This attribute is missing as well, but its failed read is silent; only the default value below
  // shows for it.
  EXPECT_EQ(out.find("Vegetation"), std::string::npos);
  ASSERT_EQ(nx, 5);
  ASSERT_EQ(ny, 4);
  // 5 by 4 nodes enclose 4 by 3 cells, hence the loop limits.
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 4; ++i) {
      EXPECT_EQ(obst(i, j) + Vegetation(i, j) + mann4(i, j) + UnderPass_Cell(i, j) + UnErodable(i, j) + Pump(i, j), 0);
      EXPECT_EQ(Obstacle_Height(i, j), -99999999.0);
      EXPECT_EQ(Underpass_Bottom_Height(i, j), -99999999.0);
      EXPECT_EQ(Underpass_Top_Height(i, j), -99999999.0);
    }
  // Node values are still read when the cell attributes are absent: the bed falls 0.001 per metre
  // over 4 m, so the first node lies at 0.004.
  EXPECT_EQ(z8(1, 1), 0.004);
}

TEST_F(ReadInProcess, ApproachReachExtendsTheGridAfterTheProjectGridIsMeasured) {
  auto c = test::default_case(6, 5);  // 5 m long, bed falling 0.001 per m
  test::set_cond(c, "i_APP", 1);
  test::set_cond(c, "n_app", 3);
  test::set_cond(c, "slope_app", 0.01);
  test::set_cond(c, "i_ZMOD", 1);
  test::set_cond(c, "z_base", 0.003);
  test::set_cond(c, "z_increase", 0.5);
  open(c);
  cgns_read_calcondition();
  ::testing::internal::CaptureStdout();
  cgns_read_grid_coord();
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The printed size is that of the project grid, 6 by 5, although nx is 9 once the call returns:
  // the three approach nodes are added afterwards.
  EXPECT_NE(out.find(" nx,ny 6 5\n"), std::string::npos) << out;
  EXPECT_EQ(nx, 9);
  EXPECT_EQ(mann4.box(), box2(1, 8, 1, 4));
  // Shifts and drops of the project grid, before the cap and the reach.
  EXPECT_DOUBLE_EQ(Lx_pbc, 5.0);
  // Six nodes 1 m apart fall 5 times 0.001. Measured after the cap, the drop would start from
  // another height, and measured after the reach, the length would be 8 instead of 5.
  EXPECT_NEAR(dz_x_pbc, 0.005, 1e-15);
  // The project's first node row, capped (0.005 > 0.003), now at i = 4;
  // the reach rises 0.01 per metre upstream from it.
  EXPECT_EQ(x8(4, 2), 0.0);
  // The first node at 0.005 lies above z_base, so it becomes z_base + z_increase = 0.003 + 0.5.
  EXPECT_EQ(z8(4, 2), 0.503);
  EXPECT_DOUBLE_EQ(x8(1, 2), -3.0);
  EXPECT_NEAR(z8(1, 2), 0.503 + 0.03, 1e-12);
  // The last project node moves from i = 6 to i = 9. Its height 0 is below z_base, so neither the
  // cap nor the increase touches it.
  EXPECT_EQ(z8(9, 2), 0.0);
}

}  // namespace
}  // namespace fluvia
