// Small project files for the run-control tests: a straight rectangular
// channel with every key of the main set, written with the case writer, and a
// runner for the solver binary.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "host/case_file.hpp"

namespace apptest {

// A fresh folder under the system's temporary folder, removed at the end.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path;
  std::string file(const std::string& name) const { return path + "/" + name; }
};

using Value = std::variant<std::int32_t, double, std::string>;

// Channel of nx by ny nodes, 1 m by 0.5 m cells, bed falling 0.001 per metre
// downstream, every cell attribute present with its "no feature" value, and
// every key of the main set with a value that runs (a short run of a few steps).
fluvia::CaseDescription default_case(int nx = 6, int ny = 5);

// Sets a condition (adds it when missing); the value's type decides how it
// is stored.
void set_cond(fluvia::CaseDescription& c, const std::string& key, Value v);
// Removes a condition from the case.
void drop_cond(fluvia::CaseDescription& c, const std::string& key);

// Writes the case; fails the calling test when the writer refuses it.
void write_case(const fluvia::CaseDescription& c, const std::string& path);

struct RunResult {
  int status = -1;                 // exit status, or -1 when killed by a signal
  std::string out;                 // standard output and standard error
  std::vector<std::string> lines;  // standard output split into lines
};

// Runs the solver in `dir` on `project` with standard input at end of file.
RunResult run_fluvia(const std::string& dir, const std::string& project);

// Index of the first line equal to `text`, or -1.
int find_line(const std::vector<std::string>& lines, const std::string& text);

}  // namespace apptest
