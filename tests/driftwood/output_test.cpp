// Driftwood output: the sphere centres as particles of a result set, read
// back from the project file with the CGNS library; the table file's lines.
#include <cgnslib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/restore.hpp"
#include "driftwood/drift_output.hpp"
#include "drift_fixture.hpp"
#include "host/dezedav_control.hpp"
#include "motion_fixture.hpp"
#include "output/output_names.hpp"
#include "output/write_cgns.hpp"

namespace fluvia {
namespace {

// count tells an absent set (-1) from a set that has a particle zone; x, y and z then hold one
// entry per particle in file order.
struct Particles {
  int count = -1;
  std::vector<double> x, y, z;
};

// Particle base of result set `set` (1-based), or count -1 when absent.
Particles read_particles(const std::string& path, int set) {
  Particles p;
  int fn = -1;
  // A file that will not open also gives -1, so it is the sets expected to hold 3 and 5 particles
  // that prove the file was readable.
  if (cg_open(path.c_str(), CG_MODE_READ, &fn)) return p;
  char want[33];
  std::snprintf(want, sizeof want, "Particles_%04d", set);
  int nb = 0;
  cg_nbases(fn, &nb);
  for (int b = 1; b <= nb; ++b) {
    char name[33];
    int cd, pd;
    cg_base_read(fn, b, name, &cd, &pd);
    if (std::string(name) != want) continue;
    cgsize_t size[3];
    char zn[33];
    cg_zone_read(fn, b, 1, zn, size);
    p.count = size[0];
    // CGNS index ranges start at 1 and include both ends, so 1 to size[0] reads the whole array.
    cgsize_t lo = 1, hi = size[0];
    // The first element names the pair type and the other two convert to it; v points into p, so
    // each read lands in the result.
    for (auto [c, v] : {std::pair{"CoordinateX", &p.x}, {"CoordinateY", &p.y}, {"CoordinateZ", &p.z}}) {
      v->assign(std::size_t(size[0]), 0.0);
      cg_coord_read(fn, b, 1, c, CGNS_ENUMV(RealDouble), &lo, &hi, v->data());
    }
  }
  cg_close(fn);
  return p;
}

// Two logs of 3 and 2 spheres at distinct positions.
void two_logs() {
  // place_log only ever raises n_dri, so a larger count left by an earlier test would stay without
  // this reset.
  n_dri = 0;
  dtest::place_log(1, 3, 0.2, 650.0, 4.0, 3.0, 10.6, 0.3);
  wood_type& b = dtest::place_log(2, 2, 0.25, 700.0, 9.0, 4.5, 10.8, 0.4);
  // place_log sets both lambdas to 1; a different v_lambda on one sphere shows which of them the
  // table's lambda column prints.
  b.v_lambda(2) = 0.375;
}

TEST(Output, ParticlesReachTheProjectFileInTableOrder) {
  dezedav_reset();
  dtest::make_channel({});
  dtest::alloc_chains(3);
  dtest::TempDir dir;
  CaseDescription c;
  c.nx = nx;
  c.ny = ny;
  // Nodes are listed with i running fastest, and the elevations below need one value for each of
  // them.
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) {
      c.x.push_back(XP(i, j, 1));
      c.y.push_back(YP(i, j, 1));
    }
  c.node_reals.emplace_back("Elevation", std::vector<double>(std::size_t(nx * ny), 10.0));
  const std::string path = dir.path + "/p.cgn";
  ASSERT_EQ(write_case_file(path, c), "");
  std::int32_t st = -1;
  CG_KOVA_OPEN_F2C(path.data(), 2, icgns, st, std::int64_t(path.size()));
  ASSERT_EQ(st, 0) << dezedav_last_error();
  // The window keeps to nodes 1 to nx, ny and nz, which leaves out the ghost nodes stored around
  // the grid.
  const Box<3> nb = box3(1, nx, 1, ny, 1, nz);
  writegridcoord3d(nx, ny, nz, XP.view().window(nb), YP.view().window(nb), ZP.view().window(nb),
                   icgns);

  // Set 1 without logs (no particles), set 2 with logs whose first has no
  // sphere left, set 3 with the two logs.
  const int counts[3] = {-1, 3, 5};
  // drift3d_write_cgns returns nothing; the test reads its outcome from the global ier, so that
  // must start at zero.
  ier = 0;
  for (int set = 1; set <= 3; ++set) {
    n_dri = 0;
    if (set >= 2) two_logs();
    // Log 2 is emptied while n_dri stays 2, so only the three spheres of log 1 count; two_logs
    // restores its nsp for set 3.
    if (set == 2) wood(2).nsp = 0;
    CG_KOVA_WRITE_SOL_START_F2C(icgns, st);
    ASSERT_EQ(st, 0) << dezedav_last_error();
    CG_KOVA_WRITE_SOL_TIME_F2C(icgns, 10.0 * set, st);
    drift3d_write_cgns();
    EXPECT_EQ(ier, 0) << dezedav_last_error();
    CG_KOVA_WRITE_SOL_END_F2C(icgns, st);
    ASSERT_EQ(st, 0) << dezedav_last_error();
  }
  CG_KOVA_CLOSE_F2C(icgns, st);
  dezedav_reset();

  for (int set = 1; set <= 3; ++set) {
    const Particles p = read_particles(path, set);
    EXPECT_EQ(p.count, counts[set - 1]) << set;
  }
  const Particles p = read_particles(path, 3);
  ASSERT_EQ(p.count, 5);
  // Spheres come log by log at xc + (s - 0.5) gap - len / 2: for log 2, 9.0 + 0.2 - 0.4 = 8.8,
  // then 9.2.
  const double x[5] = {3.7, 4.0, 4.3, 8.8, 9.2};
  const double y[5] = {3.0, 3.0, 3.0, 4.5, 4.5};
  const double z[5] = {10.6, 10.6, 10.6, 10.8, 10.8};
  for (int k = 0; k < 5; ++k) {
    EXPECT_NEAR(p.x[std::size_t(k)], x[k], 1e-12) << k;
    EXPECT_EQ(p.y[std::size_t(k)], y[k]) << k;
    EXPECT_EQ(p.z[std::size_t(k)], z[k]) << k;
  }
}

// A missing file gives an empty list, which the size checks in the tests catch before any line is
// indexed.
std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream f(path);
  std::vector<std::string> out;
  for (std::string l; std::getline(f, l);) out.push_back(l);
  return out;
}

TEST(Output, TableFileHoldsOneLinePerSphere) {
  const test::Restore keep(out_path);
  dtest::make_channel({});
  dtest::alloc_chains(3);
  dtest::TempDir dir;
  out_path = dir.path;
  n_dri = 0;
  drift3d_write_csv("run.0000", 0.0);
  std::vector<std::string> l = lines_of(dir.path + "/dri_run.0000.csv");
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[1], " \"number of driftwood =\", 0 ,");
  EXPECT_EQ(l[2],
            "\"wood#\", \"sphere#\", \"x\", \"y\", \"z\", \"lambda\", \"density\", \"length\", "
            "\"diameter\",");
  EXPECT_EQ(l[2].size(), 77u);

  two_logs();
  // This must follow two_logs, which would overwrite it; it changes the row of log 1, sphere 1,
  // that is l[3].
  wood(1).xs(1) = -123456789.0;  // too wide for fixed point: exponent form
  // The trailing blanks must not reach the file name, as the next read shows.
  drift3d_write_csv("run.0003   ", 12.5);
  l = lines_of(dir.path + "/dri_run.0003.csv");
  // Three heading lines plus 3 + 2 spheres make eight.
  ASSERT_EQ(l.size(), 8u);
  EXPECT_EQ(l[0], " \"time=\", 12.5 ,");
  EXPECT_EQ(l[1], " \"number of driftwood =\", 2 ,");
  EXPECT_EQ(l[4], "1,2,4.0000000,3.0000000,10.6000000,1.0000000,650.0000000,0.9000000,0.2000000,");
  EXPECT_EQ(l[7], "2,2,9.2000000,4.5000000,10.8000000,0.3750000,700.0000000,0.8000000,0.2500000,");
  // Nine values, each followed by a comma, no blanks; the wide value reads
  // back.
  for (std::size_t k = 3; k < l.size(); ++k) {
    EXPECT_EQ(l[k].find(' '), std::string::npos) << l[k];
    EXPECT_EQ(std::count(l[k].begin(), l[k].end(), ','), 9) << l[k];
    EXPECT_EQ(l[k].back(), ',');
  }
  // The first two fields are the log and sphere numbers, so the third read leaves x in f.
  std::istringstream s(l[3]);
  std::string f;
  std::getline(s, f, ',');
  std::getline(s, f, ',');
  std::getline(s, f, ',');
  EXPECT_NEAR(std::stod(f), -123456789.0, 1e-6 * 123456789.0) << f;
}

TEST(Output, LogTwelveSphereThreeStartsWithItsNumbers) {
  const test::Restore keep(out_path);
  dtest::make_channel({});
  dtest::alloc_chains(3);
  dtest::TempDir dir;
  out_path = dir.path;
  n_dri = 0;
  for (int n = 1; n <= 12; ++n) dtest::place_log(n, 3, 0.2, 600.0, 5.0, 3.0, 10.5, 0.3);
  drift3d_write_csv("a.0001", 1.0);
  const std::vector<std::string> l = lines_of(dir.path + "/dri_a.0001.csv");
  ASSERT_EQ(l.size(), 3u + 36u);
  // rfind with position 0 can match only at the start, so this tests the prefix: 5.0 + 0.3 for the
  // last sphere.
  EXPECT_EQ(l.back().rfind("12,3,5.3000000,", 0), 0u) << l.back();
}

}  // namespace
}  // namespace fluvia

namespace fluvia {
namespace {

// The table file goes to the output folder: the start-up folder check covers
// it, whatever other file switch is off.
TEST(OutputDeath, TableFileNeedsAnExistingOutputFolder) {
  const test::Restore keep(i_DRI_file);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  i_DRI_file = 1;
  EXPECT_TRUE(writes_out_files());
  // The death test matches only stderr, so the child sends stdout there, flushing first to keep
  // earlier buffered text out of the match. The new out_path is set in the child process and does
  // not reach the parent.
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        ::dup2(2, 1);
        out_path = "/nonexistent/fluvia-dri";
        check_out_path();
      },
      ::testing::ExitedWithCode(1), "/nonexistent/fluvia-dri");
}

}  // namespace
}  // namespace fluvia
