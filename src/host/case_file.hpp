// Writing the case part of a project file: the two-dimensional grid with its
// node and cell attributes, the calculation conditions and the tables. The
// solver itself only reads these (through the entry points of dezedav.hpp);
// the case builder fluvia-case and the tests write them here.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fluvia {

// One calculation condition: an integer, a real or a text.
struct ConditionValue {
  enum class Kind { Integer, Real, Text };
  Kind kind = Kind::Integer;
  std::int32_t i = 0;
  double r = 0.0;
  std::string s;

  static ConditionValue integer(std::int32_t v) { return {Kind::Integer, v, 0.0, {}}; }
  static ConditionValue real(double v) { return {Kind::Real, 0, v, {}}; }
  static ConditionValue text(std::string v) { return {Kind::Text, 0, 0.0, std::move(v)}; }
};

// A table: named columns of equal length (at least one row).
struct CaseTable {
  std::string name;
  std::vector<std::pair<std::string, std::vector<double>>> columns;
};

// Everything a project file holds before a run. Node arrays have nx*ny
// values, cell arrays (nx-1)*(ny-1), i fastest.
struct CaseDescription {
  std::vector<std::pair<std::string, ConditionValue>> conditions;
  std::int32_t nx = 0;
  std::int32_t ny = 0;
  std::vector<double> x, y;
  std::vector<std::pair<std::string, std::vector<double>>> node_reals;  // "Elevation" first
  std::vector<std::pair<std::string, std::vector<std::int32_t>>> cell_integers;
  std::vector<std::pair<std::string, std::vector<double>>> cell_reals;
  std::vector<CaseTable> tables;
};

// Checks the description and writes it as a new project file at `path`. The
// file is written under a temporary name beside `path` and renamed at the
// end, so `path` is either the complete new file or left as it was. Returns
// an empty text on success, otherwise what went wrong.
std::string write_case_file(const std::string& path, const CaseDescription& c);

// Reads the case part of a project file back (the inverse of
// write_case_file). Returns an empty text on success.
std::string read_case_file(const std::string& path, CaseDescription& c);

}  // namespace fluvia
