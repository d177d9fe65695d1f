// Reading the hydrograph tables from a project file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/restore.hpp"
#include "fields/conditions.hpp"
#include "common/project_fixture.hpp"
#include "host/case_file.hpp"
#include "host/dezedav.hpp"
#include "inflow/hydrograph.hpp"

namespace fluvia {
namespace {

// A 2 x 2 node case holding the given tables, opened as the run's project
// file (icgns) for the life of the object.
struct ProjectWithTables : test::OpenProject {
  explicit ProjectWithTables(const std::vector<CaseTable>& tables) : OpenProject(test::case_with({}, tables)) {}
};

// The two tables share no discharge value, so the values read back show which table was used.
const CaseTable q_only = {"Q_only", {{"time", {0.0, 1.0, 2.5}}, {"discharge", {3.0, 5.0, 4.0}}}};
const CaseTable q_and_wl = {"Q_and_WL",
                            {{"time", {0.0, 2.0}},
                             {"discharge", {7.0, 9.0}},
                             {"water_level", {101.5, 102.5}}}};

// Reads the same tables once per unit code; the times must scale with the unit while the
// discharges stay as tabled.
TEST(HydrographFile, TimeColumnIsConvertedToSeconds) {
  const test::Restore keep(i_sec_hour);
  ProjectWithTables p({q_only, q_and_wl});
  struct Unit {
    std::int32_t i_sec_hour;
    double factor;
  };
  // Code 3 is a year of 365 days, 365 x 86400 = 31536000 s; codes 0 and 4 both leave the times as
  // they are.
  const Unit units[] = {{0, 1.0}, {1, 3600.0}, {2, 86400.0}, {3, 31536000.0}, {4, 1.0}};
  for (const auto& u : units) {
    i_HYDRO = 1;
    i_WL_variQ = 0;
    i_sec_hour = u.i_sec_hour;
    read_qht();
    // n_qht is the index of the last row, not the row count: three rows give 2.
    ASSERT_EQ(n_qht, 2) << u.i_sec_hour;
    EXPECT_EQ(t_qht(0), 0.0);
    EXPECT_EQ(t_qht(1), 1.0 * u.factor) << u.i_sec_hour;
    EXPECT_EQ(t_qht(2), 2.5 * u.factor) << u.i_sec_hour;
    EXPECT_EQ(Q_qht(0), 3.0);
    EXPECT_EQ(Q_qht(1), 5.0);
    EXPECT_EQ(Q_qht(2), 4.0);
    // Half a unit lies midway between the first two rows, so the discharge is (3 + 5) / 2 = 4 only
    // if the lookup time and the table are both in seconds.
    EXPECT_DOUBLE_EQ(qht_Q(0.5 * u.factor), 4.0) << u.i_sec_hour;
  }
}

TEST(HydrographFile, TabledLevelComesFromTheTableWithLevels) {
  const test::Restore keep(i_WL_variQ);
  ProjectWithTables p({q_only, q_and_wl});
  i_HYDRO = 1;
  i_WL_variQ = 1;
  i_sec_hour = 0;
  read_qht();
  ASSERT_EQ(n_qht, 1);
  // A first discharge of 7 rather than 3 proves that Q_and_WL was read although Q_only is in the
  // file too.
  EXPECT_EQ(Q_qht(0), 7.0);
  EXPECT_EQ(Q_qht(1), 9.0);
  EXPECT_EQ(WL_qht(0), 101.5);
  EXPECT_EQ(WL_qht(1), 102.5);
  EXPECT_DOUBLE_EQ(qht_WL(1.0), 102.0);
}

TEST(HydrographFile, TimesGoingBackAreReportedOnce) {
  // Row 3 steps back from 10 to 5 and row 4 again from 5 to 2, but only the first step back may be
  // reported.
  const CaseTable unsorted = {
      "Q_only", {{"time", {0.0, 10.0, 5.0, 2.0}}, {"discharge", {1.0, 2.0, 3.0, 4.0}}}};
  ProjectWithTables p({unsorted});
  i_HYDRO = 1;
  i_WL_variQ = 0;
  i_sec_hour = 0;
  testing::internal::CaptureStdout();
  read_qht();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Q_only"), std::string::npos) << out;
  EXPECT_NE(out.find("row 3 "), std::string::npos) << out;
  EXPECT_EQ(out.find("row 4 "), std::string::npos) << out;
  EXPECT_EQ(n_qht, 3);  // the table is used as read
}

TEST(HydrographFileDeathTest, MissingTableStops) {
  // The block runs in a child process, so the redirected output and the changed options do not
  // reach the other tests. The flush comes before dup2 so that text already buffered does not end
  // up on stderr.
  EXPECT_EXIT(
      {
        ProjectWithTables p({q_only});
        i_HYDRO = 1;
        i_WL_variQ = 1;
        std::fflush(stdout);
        dup2(2, 1);  // console lines go to standard output; match them on stderr
        read_qht();
      },
      testing::ExitedWithCode(1), "Q_and_WL");
}

}  // namespace
}  // namespace fluvia
