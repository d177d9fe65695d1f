// Output names: base name, point, output number plus N0 with at least four
// digits; no two outputs of a run share a name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include <set>
#include <string>

#include "common/restore.hpp"
#include "fields/conditions.hpp"
#include "output/output_names.hpp"

namespace fluvia {
namespace {

struct NameCase {
  const char* base;
  int n0;
  long long index;
  const char* expected;
};

TEST(OutputNames, NumberedFromIndexAndOffset) {
  const test::Restore keep(fname, N0);
  const NameCase cases[] = {
      {"abc", 0, 0, "abc.0000"},
      {"abc", 5, 0, "abc.0005"},
      {"abc", 5, 12, "abc.0017"},
      {"abc   ", 100, 0, "abc.0100"},     // trailing blanks of the key dropped
      {"run", 0, 9999, "run.9999"},
      {"run", 0, 10000, "run.10000"},     // past four digits: written in full
      {"run", 9000, 1234, "run.10234"},
      {"run", -5, 0, "run.-0005"},        // negative numbers keep a sign
      {"run", -5, 5, "run.0000"},
      {"run", -20000, 3, "run.-19997"},
      {"", 0, 3, ".0003"},
      {"dir with blank/x", 0, 1, "dir with blank/x.0001"},
  };
  for (const auto& c : cases) {
    fname = c.base;
    N0 = c.n0;
    EXPECT_EQ(name_out(c.index), c.expected) << c.base << " N0=" << c.n0 << " i=" << c.index;
  }
}

TEST(OutputNames, DistinctAcrossTheFourDigitLimit) {
  const test::Restore keep(fname, N0);
  fname = "x";
  for (int n0 : {-10500, -3, 0, 9990}) {
    N0 = n0;
    std::set<std::string> seen;
    for (long long i = 0; i <= 21000; ++i) ASSERT_TRUE(seen.insert(name_out(i)).second) << i;
  }
}

TEST(OutputNames, LongBaseNameIsNotCut) {
  const test::Restore keep(fname, N0);
  fname = std::string(300, 'a');
  N0 = 0;
  EXPECT_EQ(name_out(7), std::string(300, 'a') + ".0007");
}

TEST(OutputNames, FilesGoIntoTheOutputFolder) {
  const test::Restore keep(out_path);
  const char* cases[][3] = {
      {"", "a.0001", "a.0001"},
      {"   ", "a.0001", "a.0001"},
      {"out  ", "a.0001", "out/a.0001"},
      {"/tmp/res/", "a.0001", "/tmp/res/a.0001"},
  };
  for (auto& c : cases) {
    out_path = c[0];
    EXPECT_EQ(out_file_path(c[1]), c[2]);
  }
}

// The output folder is checked once at start-up, and only when the run will
// write files into it.
TEST(OutputFolderDeath, MissingFolderStopsAtStartUp) {
  const test::Restore keep(i_HOT, i_VTK, i_MAVS, i_MR, out_path);
  struct Case {
    int hot, vtk, mavs, mr;
    const char* folder;
    const char* why;  // the reason the stop names; nullptr: no stop
  };
  const Case cases[] = {
      {0, 0, 0, 0, "/nonexistent/fluvia-out", nullptr},  // nothing to write there
      {1, 0, 0, 0, "/nonexistent/fluvia-out", "No such file or directory"},
      {0, 1, 0, 0, "/nonexistent/fluvia-out", "No such file or directory"},
      {0, 0, 1, 2, "/nonexistent/fluvia-out", nullptr},  // no AVS file with i_MR = 2
      {0, 0, 1, 1, "/nonexistent/fluvia-out", "No such file or directory"},
      {1, 0, 0, 0, "/tmp", nullptr},
      {1, 0, 0, 0, "   ", nullptr},  // the current folder
      {1, 0, 0, 0, "/etc/hostname", "not a folder"},
      {1, 0, 0, 0, "/etc/hostname/out", "Not a directory"},
  };
  for (const auto& c : cases) {
    i_HOT = c.hot;
    i_VTK = c.vtk;
    i_MAVS = c.mavs;
    i_MR = c.mr;
    out_path = c.folder;
    if (c.why != nullptr)
      EXPECT_EXIT(
          {
            std::fflush(stdout);
            ::dup2(2, 1);
            check_out_path();
          },
          ::testing::ExitedWithCode(1), std::string(c.folder) + ": " + c.why);
    else
      check_out_path();  // returns
  }
}

}  // namespace
}  // namespace fluvia
