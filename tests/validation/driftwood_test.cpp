// Driftwood in a small channel: supply cells upstream, a fence across the
// half of the channel in front of one of them, a supply every 4 s. The logs
// of the fenced half gather at the fence, those of the open half float out
// through the outlet; every log stays in the channel (or its ghost cell at
// the outlet) or has left, and the run ends normally.
#include <cgnslib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_fixture.hpp"

namespace {

const char* const kCase = R"(
[conditions]
i_layer = 4
etime = 40.0
ftime = 5.0
Q_const = 0.5
fname = "result"
out_path = "."
i_DRIFT = 3
i_DRI_imp = 1
i_DRI_CYC = 1
time_dri_start = 1.0
time_dri_intvl = 4.0
dn_len = 0.5
dn_diam = 0.1

[grid]
length = 20.0
width = 2.5
nx = 21
ny = 6
slope = 0.001
bed_elevation = 100.0

[cells]
Roughness = 0
[cells.DriftWood]
value = 0
rectangles = [ SUPPLY ]
[cells.Fence]
value = 0
rectangles = [ { i = [16, 16], j = [1, 3], value = 4 } ]
)";

struct Sphere {
  double x, y, z;
};

// Sphere centres of every particle set of the project file, in set order.
std::vector<std::vector<Sphere>> particle_sets(const std::string& path) {
  std::vector<std::vector<Sphere>> sets;
  int fn = -1;
  if (cg_open(path.c_str(), CG_MODE_READ, &fn) != CG_OK) {
    ADD_FAILURE() << "cg_open: " << cg_get_error();
    return sets;
  }
  int nb = 0;
  cg_nbases(fn, &nb);
  for (int b = 1; b <= nb; ++b) {
    char name[33];
    int cd = 0, pd = 0;
    cg_base_read(fn, b, name, &cd, &pd);
    if (std::string(name).rfind("Particles_", 0) != 0) continue;
    char zn[33];
    cgsize_t size[3];
    if (cg_zone_read(fn, b, 1, zn, size) != CG_OK) continue;
    const cgsize_t np = size[0];
    std::vector<double> c[3];
    const char* names[3] = {"CoordinateX", "CoordinateY", "CoordinateZ"};
    for (int d = 0; d < 3; ++d) {
      c[d].resize(std::size_t(np));
      cgsize_t lo = 1, hi = np;
      EXPECT_EQ(cg_coord_read(fn, b, 1, names[d], CGNS_ENUMV(RealDouble), &lo, &hi, c[d].data()), CG_OK);
    }
    std::vector<Sphere> s;
    for (cgsize_t p = 0; p < np; ++p) s.push_back({c[0][std::size_t(p)], c[1][std::size_t(p)], c[2][std::size_t(p)]});
    sets.push_back(s);
  }
  cg_close(fn);
  return sets;
}

// One supply cell in the fenced half, or one in each half. With a single
// cell every supply makes one log, placed above the one before it: the
// logs touch each other from the second supply on.
TEST(Driftwood, LogsHeldByAFenceOrLeavingThroughTheOutlet) {
  struct Case {
    const char* what;
    const char* supply;
    int created;   // supplies at 1, 5, .. 37 s
    bool leaving;  // logs of the open half leave through the outlet
  } cases[] = {
      {"fenced half only", "{ i = [8, 8], j = [2, 2], value = 1 }", 10, false},
      {"both halves", "{ i = [8, 8], j = [2, 2], value = 1 }, { i = [8, 8], j = [4, 4], value = 1 }", 20,
       true},
  };
  for (const Case& c : cases) {
    apptest::TempDir d;
    std::string text = kCase;
    text.replace(text.find("SUPPLY"), 6, c.supply);
    {
      std::ofstream(d.file("case.toml")) << text;
    }
    const std::string build = std::string("cd '") + d.path + "' && '" + FLUVIA_CASE_EXE +
                              "' case.toml -o p.cgn >/dev/null 2>&1";
    ASSERT_EQ(std::system(build.c_str()), 0);
    const apptest::RunResult r = apptest::run_fluvia(d.path, "p.cgn");
    ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    EXPECT_GE(apptest::find_line(r.lines, " Good Bye!"), 0);
    int created = 0;
    for (const std::string& l : r.lines) {
      EXPECT_EQ(l.find("nan"), std::string::npos) << l;
      EXPECT_EQ(l.find("NaN"), std::string::npos) << l;
      if (l.find("number of trial for set driftwood=") != std::string::npos) ++created;
    }
    EXPECT_EQ(created, c.created) << c.what;

    const auto sets = particle_sets(d.file("p.cgn"));
    ASSERT_EQ(sets.size(), 8u) << c.what;  // the initial set has no logs yet
    const int nsp = 5;                     // 0.5 m logs of 0.1 m spheres
    const double bed_in = 100.0, bed_out = 100.0 - 0.02;
    for (std::size_t k = 0; k < sets.size(); ++k) {
      ASSERT_EQ(sets[k].size() % nsp, 0u) << k;
      for (const Sphere& s : sets[k]) {
        ASSERT_TRUE(std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z)) << k;
        // In the channel, or in the ghost cell beyond the outlet on the way out.
        EXPECT_GT(s.x, 0.0) << c.what << " " << k;
        EXPECT_LT(s.x, 21.0) << c.what << " " << k;
        EXPECT_GT(s.y, -1.25) << c.what << " " << k;
        EXPECT_LT(s.y, 1.25) << c.what << " " << k;
        // Above the bed, below the highest supply (logs are placed one
        // sphere above the last).
        EXPECT_GT(s.z, bed_out) << c.what << " " << k;
        EXPECT_LT(s.z, bed_in + 1.0 + created * 0.1) << c.what << " " << k;
        // The fenced half (rows 1 to 3, y < 0.25) holds its logs upstream
        // of the fence row (15 m < x < 16 m).
        if (s.y < 0.25) {
          EXPECT_LT(s.x, 16.0) << c.what << " " << k << " " << s.y;
        }
      }
    }
    const int present = int(sets.back().size()) / nsp;
    const int gone = created - present;
    int held = 0;
    for (const Sphere& s : sets.back())
      if (s.y < 0.25 && s.x > 13.0) ++held;
    std::printf("%s: logs created %d, in the channel at the end %d, at the fence %d, gone %d\n", c.what,
                created, present, held / nsp, gone);
    if (c.leaving) {
      EXPECT_GE(gone, 1) << c.what;
      EXPECT_LT(gone, created) << c.what;
    } else {
      EXPECT_EQ(gone, 0) << c.what;
    }
    EXPECT_GE(held, nsp) << c.what;  // at least one log at the fence
  }
}

// Restarts over runs with and without driftwood. A run without driftwood
// writes restart files without a fence mask or supply map; a driftwood run
// restarted from such a file, directly or after a chain of runs, supplies
// the logs of its case and keeps its fence, as one restarted from a file of
// a driftwood run does. Every run covers 5.5 s and restarts from the set
// at 5 s of the one before; the restarted driftwood run supplies at its
// first step and 4 s later, one log per supply cell.
TEST(Driftwood, RestartsFromFilesWithoutDriftwoodSupplyTheCaseLogs) {
  namespace fs = std::filesystem;
  struct Chain {
    const char* what;
    std::vector<bool> driftwood;  // per run, the last one restarted with driftwood
  } chains[] = {
      {"from a driftwood run", {true, true}},
      {"from a run without driftwood", {false, true}},
      {"driftwood, without, driftwood", {true, false, true}},
  };
  const std::string supply = "{ i = [8, 8], j = [2, 2], value = 1 }, { i = [8, 8], j = [4, 4], value = 1 }";
  std::vector<double> fence_ref;
  for (const Chain& c : chains) {
    SCOPED_TRACE(c.what);
    apptest::TempDir d;
    std::string restart_file;
    double t0 = 0.0;
    for (std::size_t r = 0; r < c.driftwood.size(); ++r) {
      SCOPED_TRACE(r);
      std::string text = kCase;
      text.replace(text.find("SUPPLY"), 6, supply);
      // A set at 5 s after the start and the end half a second later.
      text.replace(text.find("etime = 40.0"), 12, "etime = " + std::to_string(t0 + 5.5));
      text.replace(text.find("out_path = \".\""), 14, "out_path = \"out\"\ni_HOT = 1");
      if (!c.driftwood[r]) text.replace(text.find("i_DRIFT = 3"), 11, "i_DRIFT = 0");
      if (r > 0) text.insert(text.find("[grid]"), "iREAD = 1\nITST = 1\nCREAD = \"" + restart_file + "\"\n");
      const std::string dir = d.file("run" + std::to_string(r));
      fs::create_directories(dir + "/out");
      std::ofstream(dir + "/case.toml") << text;
      ASSERT_EQ(apptest::build_case(dir + "/case.toml", dir + "/case.cgn"), 0);
      const apptest::RunResult run = apptest::run_fluvia(dir, "case.cgn");
      ASSERT_EQ(run.status, 0) << run.out.substr(run.out.size() > 2000 ? run.out.size() - 2000 : 0);
      // The restart file of the last set: the latest time of its first line.
      restart_file.clear();
      double latest = -1.0;
      for (const auto& e : fs::directory_iterator(dir + "/out")) {
        if (e.path().filename().string().rfind("result.", 0) != 0) continue;
        double t = -1.0;
        std::ifstream(e.path()) >> t;
        if (t > latest) {
          latest = t;
          restart_file = e.path().string();
        }
      }
      ASSERT_NEAR(latest, t0 + 5.0, 0.1);
      t0 = latest;
      if (r + 1 < c.driftwood.size()) continue;

      int created = 0;
      for (const std::string& l : run.lines)
        if (l.find("number of trial for set driftwood=") != std::string::npos) ++created;
      std::printf("%s: logs created after the last restart %d (expected 4)\n", c.what, created);
      EXPECT_EQ(created, 4);
      const std::vector<double> fence = apptest::read_last_set(dir + "/case.cgn", "driftwood fence").values;
      ASSERT_FALSE(fence.empty());
      // The fence shows in the field.
      EXPECT_LT(*std::min_element(fence.begin(), fence.end()), *std::max_element(fence.begin(), fence.end()));
      if (fence_ref.empty())
        fence_ref = fence;
      else
        EXPECT_EQ(fence, fence_ref);
    }
  }
}

}  // namespace
