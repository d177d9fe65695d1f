// Small project files for the tests of the project-file library.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/project_fixture.hpp"
#include "host/case_file.hpp"
#include "host/dezedav.hpp"
#include "host/dezedav_control.hpp"

namespace fluvia::test {

// Describes a small project in memory, writes it to a case file and opens that file for the tests.
// The description from small_case goes through build, which returns the path that open_run turns
// into a status and a handle. Expected numbers in the tests follow from the formulas in
// small_case, so a change there must be carried over to them.
inline bool exists(const std::string& p) {
  struct stat sb;
  return ::stat(p.c_str(), &sb) == 0;
}

// A 4 x 3 node grid: x = 10 i, y = 2 j, elevation 100 - 0.01 x + 0.001 y
// (i, j from 0), cell attributes that tell their cells apart.
inline CaseDescription small_case() {
  CaseDescription c;
  c.nx = 4;
  c.ny = 3;
  // With i in the inner loop, node (i, j) lands at index i + 4 j, the order the reads are checked
  // against.
  for (int j = 0; j < c.ny; ++j)
    for (int i = 0; i < c.nx; ++i) {
      c.x.push_back(10.0 * i);
      c.y.push_back(2.0 * j);
    }
  std::vector<double> z;
  for (std::size_t k = 0; k < c.x.size(); ++k) z.push_back(100.0 - 0.01 * c.x[k] + 0.001 * c.y[k]);
  c.node_reals.emplace_back("Elevation", z);
  std::vector<std::int32_t> obst, rough;
  std::vector<double> height;
  for (int j = 0; j < c.ny - 1; ++j)
    for (int i = 0; i < c.nx - 1; ++i) {
      obst.push_back(10 * j + i);
      rough.push_back(i == 1 ? 2 : 0);
      height.push_back(0.5 * i - 0.25 * j);
    }
  c.cell_integers.emplace_back("Obstacle", obst);
  c.cell_integers.emplace_back("Roughness", rough);
  c.cell_reals.emplace_back("Obstacle_Height", height);
  c.conditions.emplace_back("i_layer", ConditionValue::integer(5));
  c.conditions.emplace_back("dt", ConditionValue::real(0.125));
  // Stored as an integer on purpose: the tests read it as a real and expect 10.0.
  c.conditions.emplace_back("ftime", ConditionValue::integer(10));
  c.conditions.emplace_back("fname", ConditionValue::text("result"));
  c.conditions.emplace_back("out_path", ConditionValue::text(""));
  c.conditions.emplace_back("CREAD", ConditionValue::text("restart/run 1/hot.0003"));
  c.tables.push_back({"Q_and_WL",
                      {{"time", {0.0, 60.0, 120.0}},
                       {"discharge", {1.0, 2.5, 2.0}},
                       {"water_level", {100.2, 100.4, 100.3}}}});
  return c;
}

inline std::string build(const TempDir& d, const std::string& name = "case.cgn",
                         const CaseDescription& c = small_case()) {
  const std::string p = d.file(name);
  const std::string err = write_case_file(p, c);
  // A non-fatal check, since a fatal one cannot be used in a function that returns a value; the
  // path is returned even when writing failed.
  EXPECT_EQ(err, "");
  return p;
}

inline std::int32_t open_run(const std::string& p, std::int32_t& fid) {
  std::int32_t status = -1;
  // Mode 2 is the one the fixture's tests run with; the read-only test passes 1 itself.
  CG_KOVA_OPEN_F2C(p.data(), 2, fid, status, static_cast<std::int64_t>(p.size()));
  return status;
}

inline bool has_error(const std::string& check_output) {
  // The second search leaves out the first letter so that it finds both "Error" and "error".
  return check_output.find("ERROR") != std::string::npos ||
         check_output.find("rror") != std::string::npos;
}

}  // namespace fluvia::test
