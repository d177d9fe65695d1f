// Small channels and project files for the driftwood tests: a flat
// rectangular grid of cells dx by dy by dz, fluid in every layer of the
// interior, closed ghost layers, the metric terms from the grid, and the
// driftwood storage allocated for chain logs.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "driftwood/wood.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "grid/metric.hpp"
#include "host/case_file.hpp"
#include "host/dezedav.hpp"

namespace fluvia::dtest {

struct Channel {
  int nx = 9, ny = 6, nl = 3;
  double dx = 2.0, dy = 1.5, dz = 0.4;
  double z0 = 10.0;  // bed elevation
};

inline void set_sizes(int nx_, int ny_, int nl_) {
  set_grid_sizes(nx_, ny_, nl_);
}

// Sizes, store, flags, nodes, metric, bed and surface at the top nodes.
inline void make_channel(const Channel& ch) {
  set_sizes(ch.nx, ch.ny, ch.nl);
  i_REP = 0;
  i_MR = 0;
  j_REP = 0;
  j_SBCr = j_SBCl = j_SBC = 0;
  i_CLOSED = 0;
  i_WAD = 0;
  i_debug_stop = 0;
  alloc_all();
  LCB.fill(1);
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) LCB(i, j, k) = 0;
  const auto lv = LCB.view();
  for (int k = lv.lo(2); k <= lv.hi(2); ++k)
    for (int j = lv.lo(1); j <= lv.hi(1); ++j)
      for (int i = lv.lo(0); i <= lv.hi(0); ++i) FLCB(i, j, k) = 1.0 - LCB(i, j, k);
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        XP(i, j, k) = (i - 1) * ch.dx;
        YP(i, j, k) = (j - 1) * ch.dy;
        ZP(i, j, k) = ch.z0 + (k - 1) * ch.dz;
      }
  METRIC();
  zpc.fill(ch.z0 + nl * ch.dz);
  zb.fill(ch.z0);
}

// Driftwood storage for chain logs of m spheres each.
inline void alloc_chains(int m) {
  i_DRIFT = 3;
  i_nsp = 0;
  m_nsp = m;
  drift3d_alloc();
  drift3d_reset();
}

struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/fluvia-drift-XXXXXX";
    const char* p = mkdtemp(tmpl);
    path = p ? p : "";
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// A flat project grid of nx by ny unit cells holding the given description
// parts, opened as the run's project file (icgns) for the fixture's life.
struct Project {
  TempDir dir;
  std::string file;
  explicit Project(CaseDescription c) {
    const int n = c.nx * c.ny;
    c.x.resize(std::size_t(n));
    c.y.resize(std::size_t(n));
    for (int j = 0; j < c.ny; ++j)
      for (int i = 0; i < c.nx; ++i) {
        c.x[std::size_t(i + c.nx * j)] = i;
        c.y[std::size_t(i + c.nx * j)] = j;
      }
    c.node_reals.insert(c.node_reals.begin(), {"Elevation", std::vector<double>(std::size_t(n), 0.0)});
    c.conditions.emplace_back("i_layer", ConditionValue::integer(1));
    file = dir.path + "/case.cgn";
    EXPECT_EQ(write_case_file(file, c), "");
    std::int32_t status = -1;
    CG_KOVA_OPEN_F2C(file.data(), 2, icgns, status, std::int64_t(file.size()));
    EXPECT_EQ(status, 0);
  }
  ~Project() {
    std::int32_t status = 0;
    CG_KOVA_CLOSE_F2C(icgns, status);
  }
};

}  // namespace fluvia::dtest
