// A project file holding a few calculation conditions, opened as the run's
// project file for the life of the fixture (dam and pump key reads).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fields/conditions.hpp"
#include "host/case_file.hpp"
#include "host/dezedav.hpp"

namespace fluvia::test {

struct ProjectWithConditions {
  std::string dir;
  std::string file;
  explicit ProjectWithConditions(const std::vector<std::pair<std::string, ConditionValue>>& conditions) {
    char tmpl[] = "/tmp/fluvia-structures-XXXXXX";
    const char* p = mkdtemp(tmpl);
    dir = p ? p : "";
    CaseDescription c;
    c.nx = 2;
    c.ny = 2;
    c.x = {0.0, 1.0, 0.0, 1.0};
    c.y = {0.0, 0.0, 1.0, 1.0};
    c.node_reals.emplace_back("Elevation", std::vector<double>{0.0, 0.0, 0.0, 0.0});
    c.conditions.emplace_back("i_layer", ConditionValue::integer(1));
    for (const auto& kv : conditions) c.conditions.push_back(kv);
    file = dir + "/case.cgn";
    EXPECT_EQ(write_case_file(file, c), "");
    std::int32_t status = -1;
    CG_KOVA_OPEN_F2C(file.data(), 2, icgns, status, std::int64_t(file.size()));
    EXPECT_EQ(status, 0);
  }
  ~ProjectWithConditions() {
    std::int32_t status = 0;
    CG_KOVA_CLOSE_F2C(icgns, status);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace fluvia::test
