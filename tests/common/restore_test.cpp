// The guard that gives back what a test changes, on every way out of it.
#include "common/restore.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fluvia::test {
namespace {

int a_switch = 1;
std::string a_name = "run";
int a_setting = 3;

// Changes what it keeps and leaves either early, as a failed ASSERT leaves a
// test body, or at its end.
void change_and_leave(bool early) {
  Restore keep(a_switch, a_name);
  keep.setting([] { return a_setting; }, [](int v) { a_setting = v; });
  a_switch = 10;
  a_name = "changed";
  a_setting = 30;
  if (early) return;
  a_switch = 11;
}

TEST(Restore, GivesBackEveryValueOnEveryWayOut) {
  for (bool early : {true, false}) {
    change_and_leave(early);
    EXPECT_EQ(a_switch, 1) << early;
    EXPECT_EQ(a_name, "run") << early;
    EXPECT_EQ(a_setting, 3) << early;
  }
}

// Values come back in the reverse order of keeping them: a value kept twice
// ends as it was before the first keep.
TEST(Restore, AValueKeptTwiceComesBackAsItWasFirst) {
  {
    Restore keep(a_switch);
    a_switch = 5;
    keep.keep(a_switch);
    a_switch = 6;
  }
  EXPECT_EQ(a_switch, 1);
}

}  // namespace
}  // namespace fluvia::test
