// Console output of the code under test: captured, moved to standard error
// for death tests, searched line by line.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/console.hpp"

namespace fluvia::test {

// Runs f with standard output captured; returns what it printed.
template <class F>
std::string captured(F&& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

// Close hook of the death tests: a line that shows the project file was
// closed before the process ended.
inline void close_marker() { std::fputs(" project file closed\n", stdout); }

// For death tests: console lines go to standard output; send them to
// standard error so that EXPECT_EXIT can match them.
inline void stdout_to_stderr() {
  std::fflush(stdout);
  dup2(2, 1);
}

// Pauses must never wait for a terminal in a test.
inline void detach_stdin() {
  static const bool done = [] { return std::freopen("/dev/null", "r", stdin) != nullptr; }();
  (void)done;
}

// Counts the lines of captured output that start with the given text (after
// the leading blank of a free-format line).
inline int count_lines(const std::string& out, const std::string& head) {
  int n = 0;
  std::size_t p = 0;
  while (p < out.size()) {
    std::size_t e = out.find('\n', p);
    if (e == std::string::npos) e = out.size();
    if (out.compare(p, 1 + head.size(), " " + head) == 0) ++n;
    p = e + 1;
  }
  return n;
}

}  // namespace fluvia::test
