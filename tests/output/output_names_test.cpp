// Output names: base name, point, output number plus N0 with at least four
// digits; no two outputs of a run share a name.
#include <gtest/gtest.h>

#include <set>
#include <string>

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
  fname.clear();
  N0 = 0;
}

TEST(OutputNames, DistinctAcrossTheFourDigitLimit) {
  fname = "x";
  for (int n0 : {-10500, -3, 0, 9990}) {
    N0 = n0;
    std::set<std::string> seen;
    for (long long i = 0; i <= 21000; ++i) ASSERT_TRUE(seen.insert(name_out(i)).second) << i;
  }
  fname.clear();
  N0 = 0;
}

TEST(OutputNames, LongBaseNameIsNotCut) {
  fname = std::string(300, 'a');
  N0 = 0;
  EXPECT_EQ(name_out(7), std::string(300, 'a') + ".0007");
  fname.clear();
}

TEST(OutputNames, FilesGoIntoTheOutputFolder) {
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
  out_path.clear();
}

}  // namespace
}  // namespace fluvia
