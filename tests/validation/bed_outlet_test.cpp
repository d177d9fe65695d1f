// Node bed of a movable bed at the ends of an open channel. The example
// channel (50 m x 5 m, slope 1/1000, 1 m cells) with 1 mm sand, bed load of
// form 1 by the cell-upwind rule and the first ten cell columns
// non-erodible: in every result set the node bed ("Bed height") of the
// outlet and inlet node rows stays at the grid's elevation plus the bed
// change the erodible layer reports ("Elevation Change"), to 0.01 mm, from
// the initial set on (the initial set included: the node bed that start-up
// builds from the cell bed must not move the grid's bed).
#include <cgnslib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/app_fixture.hpp"

namespace fluvia {
namespace {

namespace fs = std::filesystem;

int run(const std::string& cmd) {
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Named node fields of every result set of the run.
std::vector<std::map<std::string, std::vector<double>>> read_sets(const std::string& path, cgsize_t* size) {
  std::vector<std::map<std::string, std::vector<double>>> out;
  int fn = -1;
  if (cg_open(path.c_str(), CG_MODE_READ, &fn)) return out;
  int nbases = 0, B = 0;
  cg_nbases(fn, &nbases);
  for (int b = 1; b <= nbases; ++b) {
    char name[33];
    int cd, pd;
    cg_base_read(fn, b, name, &cd, &pd);
    if (std::string(name) == "Result") B = b;
  }
  if (B == 0) {
    cg_close(fn);
    return out;
  }
  char zn[33];
  cg_zone_read(fn, B, 1, zn, size);
  const cgsize_t nn = size[0] * size[1] * size[2];
  int ns = 0;
  cg_nsols(fn, B, 1, &ns);
  for (int s = 1; s <= ns; ++s) {
    std::map<std::string, std::vector<double>> m;
    for (const char* f : {"Bed height", "Elevation Change"}) {
      std::vector<double> v(static_cast<std::size_t>(nn));
      cgsize_t lo[3] = {1, 1, 1}, hi[3] = {size[0], size[1], size[2]};
      cg_field_read(fn, B, 1, s, f, CGNS_ENUMV(RealDouble), lo, hi, v.data());
      m[f] = v;
    }
    out.push_back(std::move(m));
  }
  cg_close(fn);
  return out;
}

TEST(MovableBed, EndNodeRowsKeepTheGridBedPlusTheReportedChange) {
  apptest::TempDir d;
  std::ofstream(d.file("case.toml")) << "[conditions]\n"
                                        "i_layer = 6\n"
                                        "etime = 0.1\n"
                                        "ftime = 0.05\n"
                                        "Q_const = 1.0\n"
                                        "fname = \"result\"\n"
                                        "out_path = \".\"\n"
                                        "m_bed = 1\n"
                                        "i_SED = 1\n"
                                        "i_BEDL = 1\n"
                                        "i_SCHEME_BED = 1\n"
                                        "DM0 = 0.001\n"
                                        "[grid]\n"
                                        "length = 50.0\n"
                                        "width = 5.0\n"
                                        "nx = 51\n"
                                        "ny = 11\n"
                                        "slope = 0.001\n"
                                        "bed_elevation = 100.0\n"
                                        "[cells]\n"
                                        "Roughness = 0\n"
                                        "[cells.UnErodable]\n"
                                        "value = 0\n"
                                        "rectangles = [ { i = [1, 10], j = [1, 10], value = 1 } ]\n";
  ASSERT_EQ(run(std::string(FLUVIA_CASE_EXE) + " " + d.file("case.toml") + " -o " + d.file("p.cgn") + " >/dev/null"), 0);
  ASSERT_EQ(run("cd " + d.path + " && " + FLUVIA_EXE + " p.cgn </dev/null >run.log"), 0);
  cgsize_t size[9] = {};
  const auto sets = read_sets(d.file("p.cgn"), size);
  ASSERT_GE(sets.size(), 3u);
  const int nx = int(size[0]), ny = int(size[1]);
  ASSERT_EQ(nx, 51);
  for (std::size_t s = 0; s < sets.size(); ++s) {
    const auto& bed = sets[s].at("Bed height");
    const auto& chg = sets[s].at("Elevation Change");
    double worst = 0.0;
    for (int j = 1; j <= ny; ++j)
      for (int i : {1, 2, nx - 1, nx}) {
        const std::size_t n = std::size_t(i - 1) + std::size_t(nx) * std::size_t(j - 1);
        const double grid = 100.0 - 0.001 * 50.0 * (i - 1) / (nx - 1);
        const double off = bed[n] - (grid + chg[n]);
        if (std::fabs(off) > std::fabs(worst)) worst = off;
        EXPECT_NEAR(bed[n], grid + chg[n], 1e-5) << "set " << s << " node " << i << " " << j;
      }
    std::printf("set %zu: largest offset of an end node bed from grid + change %.3e m\n", s, worst);
  }
}

}  // namespace
}  // namespace fluvia
