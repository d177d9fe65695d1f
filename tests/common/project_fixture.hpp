// Project files and runs of the two programs from a test: a temporary
// folder, a case written with the case writer (or opened as the run's
// project file), the solver run on it, its output and result sets read back.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "host/case_file.hpp"

namespace fluvia::test {

// A fresh folder under the system's temporary folder, removed at the end.
// Creating one also points standard input at an empty file: pauses return
// at once in a test.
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
CaseDescription default_case(int nx = 6, int ny = 5);

// Sets a condition (adds it when missing); the value's type decides how it
// is stored.
void set_cond(CaseDescription& c, const std::string& key, Value v);
// Removes a condition from the case.
void drop_cond(CaseDescription& c, const std::string& key);

// Writes the case; fails the calling test when the writer refuses it.
void write_case(const CaseDescription& c, const std::string& path);

// A case of nothing but the given conditions and tables (OpenProject adds
// the grid).
CaseDescription case_with(const std::vector<std::pair<std::string, ConditionValue>>& conditions,
                          const std::vector<CaseTable>& tables = {});

// A case written into a temporary folder and opened as the run's project
// file (icgns) for the fixture's life. A case without nodes gets a flat grid
// of nx by ny (at least 2 by 2) unit cells at elevation 0; a case without
// i_layer gets one layer.
struct OpenProject {
  TempDir dir;
  std::string file;
  explicit OpenProject(CaseDescription c);
  ~OpenProject();
};

struct RunResult {
  int status = -1;                 // exit status, or -1 when killed by a signal
  std::string out;                 // standard output and standard error
  std::vector<std::string> lines;  // standard output split into lines
};

// Runs a shell command line; its exit status, or -1 when killed by a signal.
int run_command(const std::string& cmd);

// Builds the project file `project` from the case description `toml` with
// fluvia-case, its console output discarded; the exit status.
int build_case(const std::string& toml, const std::string& project);

// Runs the solver in `dir` on `project` with standard input at end of file.
RunResult run_fluvia(const std::string& dir, const std::string& project);

// Index of the first line equal to `text`, or -1.
int find_line(const std::vector<std::string>& lines, const std::string& text);

// Output of cgnscheck on a file (it reports errors in its text only).
std::string cgnscheck(const std::string& path);

// Result sets of a project file open for reading (CGNS file number fn):
// the index of the base "Result", 0 when there is none ...
int result_base(int fn);
// ... and one array of its iteration record ("TimeValues", "Q", ...) as
// doubles, one value per result set; false when it is missing.
bool read_base_array(int fn, int base, const std::string& name, std::vector<double>& values);

// The last result set of a project file: the names of its node fields in
// stored order, and the node values of the field `field` (empty when the
// file, the result set or that field is missing).
struct LastSet {
  std::vector<std::string> names;
  std::vector<double> values;
};
LastSet read_last_set(const std::string& path, const std::string& field);

}  // namespace fluvia::test
