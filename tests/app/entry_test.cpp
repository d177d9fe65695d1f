/*
 * Starts the program through the shell with wrong arguments and checks its exit status and printed
 * text.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace {
int run(const std::string& args, std::string* out = nullptr) {
  // Reads of standard input meet end of file instead of waiting.
  std::string cmd = std::string(FLUVIA_EXE) + " " + args + " </dev/null 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string text;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) text += buf;
  const int st = pclose(p);
  if (out) *out = text;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}
}  // namespace

TEST(Entry, WrongArgumentCountPrintsUsageAndFails) {
  // The shell passes '' as one empty argument; "" passes none.
  for (const char* args : {"", "a.cgn b.cgn", "''"}) {
    std::string out;
    EXPECT_NE(run(args, &out), 0) << args;
    EXPECT_NE(out.find("usage"), std::string::npos) << args;
  }
}
