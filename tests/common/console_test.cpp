/*
 * Checks how console values and lines are written, how a pause reads its input and how the two
 * stops end the process. The pause tests put a temporary file in place of stdin and restore the
 * saved stream, because stdin is shared by the whole process. The stops do not return, so they run
 * in death-test children, and what those print is read back from a file.
 */
#include "common/console.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

using namespace fluvia;

TEST(Console, RealsRoundTripExactly) {
  const double cases[] = {0.1, 1e-300, 1e300, 0.0025000000000000005, -2.5, 3.0, 1.0 / 3.0,
                          std::numeric_limits<double>::denorm_min()};
  // Equality without a tolerance: the text needs enough digits to tell 0.0025000000000000005 from
  // 0.0025.
  for (double v : cases) {
    const std::string s = fmt_value(v);
    EXPECT_EQ(std::strtod(s.c_str(), nullptr), v) << s;
  }
}

TEST(Console, SpecialValues) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {{-0.0, "-0"},
               {std::nan(""), "NaN"},
               {std::numeric_limits<double>::infinity(), "Infinity"},
               {-std::numeric_limits<double>::infinity(), "-Infinity"},
               {0.1, "0.1"},
               {1e-300, "1e-300"}};
  for (const auto& c : cases) EXPECT_EQ(fmt_value(c.v), c.text);
  // -0.0 == 0.0 is true, so only the sign bit shows that the sign survives reading back.
  EXPECT_TRUE(std::signbit(std::strtod(fmt_value(-0.0).c_str(), nullptr)));
}

TEST(Console, LineHasLeadingBlankAndBlankSeparatedValues) {
  testing::internal::CaptureStdout();
  print_line("KT=", 12, 0.5, "x");
  print_line("i_layer  could not be read !");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " KT= 12 0.5 x\n i_layer  could not be read !\n");
}

TEST(Console, PauseReturnsAtEndOfInput) {
  std::FILE* saved = stdin;
  std::FILE* empty = std::tmpfile();
  ASSERT_NE(empty, nullptr);
  stdin = empty;
  const auto before = pause_count();
  pause_enter();
  pause_enter();
  // Compared with the count taken before, since earlier pauses in the same process may have raised
  // it.
  EXPECT_EQ(pause_count(), before + 2);
  stdin = saved;
  std::fclose(empty);
}

TEST(Console, PauseConsumesOneLine) {
  std::FILE* saved = stdin;
  std::FILE* f = std::tmpfile();
  std::fputs("first\nsecond\n", f);
  std::rewind(f);
  stdin = f;
  pause_enter();
  char buf[16] = {};
  ASSERT_NE(std::fgets(buf, sizeof buf, stdin), nullptr);
  EXPECT_STREQ(buf, "second\n");
  stdin = saved;
  std::fclose(f);
}

namespace {
void close_marker() { std::fputs("closed-by-hook\n", stdout); }
}  // namespace

TEST(ConsoleDeathTest, StopsCloseTheFileAndExitWithTheirStatus) {
  struct Case {
    int status;
    void (*stop)();
    const char* out;
  } cases[] = {
      {1, [] { fatal_stop("fatal message", "second line"); }, "fatal message\n second line\nclosed-by-hook"},
      {2, [] { user_stop("---Solver is stopped because the STOP button was clicked---"); },
       "STOP button was clicked---\nclosed-by-hook"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          set_close_hook(close_marker);
          c.stop();
        },
        testing::ExitedWithCode(c.status), "")
        << c.status;
    // The output goes to stdout; check it through a child that writes to a file.
    std::string path = testing::TempDir() + "stop_out.txt";
    // A forked child inherits unwritten stdout text and would print it a second time.
    std::fflush(stdout);
    // The empty pattern matches anything, so only the status is tested here. A failed freopen
    // exits with 99, which neither case expects.
    EXPECT_EXIT(
        {
          if (!std::freopen(path.c_str(), "w", stdout)) std::exit(99);
          set_close_hook(close_marker);
          c.stop();
        },
        testing::ExitedWithCode(c.status), "");
    std::FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) text += buf;
    std::fclose(f);
    // The expected text runs from the message into the hook's line, which proves the hook ran
    // after the message was printed.
    EXPECT_NE(text.find(c.out), std::string::npos) << text;
  }
}
