// Result sets written through the entry points and read back with the CGNS
// library itself, checked by cgnscheck and by the CGNS reader of VTK (the
// reader behind ParaView's).
#include <cgnslib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "common/console.hpp"
#include "host_fixture.hpp"

using namespace fluvia;
using namespace fluvia::test;

namespace {

constexpr int NX = 4, NY = 3, NZ = 3, NN = NX * NY * NZ;

struct Grid3 {
  std::vector<double> x, y, z;
};

// Node (i,j,k) of the 3-D grid at set s: plan position of the case grid,
// levels between the bed and a surface that rises by 0.5 per set.
Grid3 grid_at(int s) {
  Grid3 g;
  for (int k = 0; k < NZ; ++k)
    for (int j = 0; j < NY; ++j)
      for (int i = 0; i < NX; ++i) {
        g.x.push_back(10.0 * i);
        g.y.push_back(2.0 * j);
        g.z.push_back(100.0 + k * (1.0 + 0.5 * s));
      }
  return g;
}

std::vector<double> field(double base) {
  std::vector<double> f(NN);
  for (int n = 0; n < NN; ++n) f[static_cast<std::size_t>(n)] = base + n;
  return f;
}

void write_field(std::int32_t fid, const std::string& name, const std::vector<double>& v) {
  std::int32_t s = -1;
  CG_KOVA_WRITE_SOL_NODE_REAL_F2C(fid, name.data(), v.data(), s,
                                  static_cast<std::int64_t>(name.size()));
  ASSERT_EQ(s, 0) << name << ": " << dezedav_last_error();
}

// One complete result set s (1-based) at time 60 s, particles when np > 0.
void write_set(std::int32_t fid, int s, int np) {
  std::int32_t st = -1;
  CG_KOVA_WRITE_SOL_START_F2C(fid, st);
  ASSERT_EQ(st, 0) << dezedav_last_error();
  CG_KOVA_WRITE_SOL_TIME_F2C(fid, 60.0 * s, st);
  ASSERT_EQ(st, 0);
  const Grid3 g = grid_at(s);
  CG_KOVA_WRITE_SOL_GRID3D_COORDS_F2C(fid, g.x.data(), g.y.data(), g.z.data(), st);
  ASSERT_EQ(st, 0) << dezedav_last_error();
  write_field(fid, "VelocityX", field(s));
  write_field(fid, "Water Elevation", field(100.0 + s));
  write_field(fid, "Eddy vis.", field(-s));
  CG_KOVA_WRITE_SOL_BASEITERATIVE_REAL_F2C(fid, "Q", 1.5 * s, st, 1);
  ASSERT_EQ(st, 0);
  if (np > 0) {
    std::vector<double> px, py, pz;
    for (int p = 0; p < np; ++p) {
      px.push_back(s + 0.1 * p);
      py.push_back(1.0);
      pz.push_back(100.5);
    }
    CG_KOVA_WRITE_SOL_PARTICLE_POS3D_F2C(fid, np, px.data(), py.data(), pz.data(), st);
    ASSERT_EQ(st, 0) << dezedav_last_error();
  }
  CG_KOVA_WRITE_SOL_END_F2C(fid, st);
  ASSERT_EQ(st, 0) << dezedav_last_error();
}

void write_grid(std::int32_t fid) {
  const Grid3 g = grid_at(0);
  std::int32_t st = -1;
  CG_KOVA_WRITE_GRID3D_COORDS_F2C(fid, NX, NY, NZ, g.x.data(), g.y.data(), g.z.data(), st);
  ASSERT_EQ(st, 0) << dezedav_last_error();
}

// What the file holds, read with the CGNS library.
struct Stored {
  bool opened = false;
  int nbases = 0;
  int steps = -1;
  std::vector<double> times, q;
  std::vector<std::string> sols, grids;
  std::map<std::string, int> particle_counts;  // base name -> count
};

std::vector<std::string> split32(const std::vector<char>& c, int n) {
  std::vector<std::string> out;
  for (int k = 0; k < n; ++k) {
    std::string s(&c[static_cast<std::size_t>(32 * k)], 32);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    out.push_back(s);
  }
  return out;
}

Stored inspect(const std::string& path) {
  Stored r;
  int fn = -1;
  if (cg_open(path.c_str(), CG_MODE_READ, &fn)) {
    std::printf("cg_open: %s\n", cg_get_error());
    return r;
  }
  r.opened = true;
  cg_nbases(fn, &r.nbases);
  for (int b = 1; b <= r.nbases; ++b) {
    char name[33];
    int cd, pd;
    cg_base_read(fn, b, name, &cd, &pd);
    const std::string bn = name;
    if (bn.rfind("Particles_", 0) == 0) {
      cgsize_t size[3];
      char zn[33];
      if (cg_zone_read(fn, b, 1, zn, size) == CG_OK) r.particle_counts[bn] = size[0];
    }
    if (bn != "Result") continue;
    char biname[33];
    int n = 0;
    if (cg_biter_read(fn, b, biname, &n)) continue;
    r.steps = n;
    test::read_base_array(fn, b, "TimeValues", r.times);
    test::read_base_array(fn, b, "Q", r.q);
    int na = 0;
    char zin[33];
    if (cg_ziter_read(fn, b, 1, zin) == CG_OK) {
      cg_goto(fn, b, "Zone_t", 1, "ZoneIterativeData_t", 1, "end");
      std::vector<char> c(static_cast<std::size_t>(32 * n));
      cg_narrays(&na);
      for (int a = 1; a <= na; ++a) {
        char an[33];
        CGNS_ENUMT(DataType_t) t;
        int nd;
        cgsize_t dims[3];
        cg_array_info(a, an, &t, &nd, dims);
        cg_array_read(a, c.data());
        if (std::string(an) == "FlowSolutionPointers") r.sols = split32(c, n);
        if (std::string(an) == "GridCoordinatesPointers") r.grids = split32(c, n);
      }
    }
  }
  cg_close(fn);
  return r;
}

std::vector<double> read_result_field(const std::string& path, const std::string& sol,
                                      const std::string& name) {
  std::vector<double> v(NN, std::nan(""));
  int fn = -1;
  if (cg_open(path.c_str(), CG_MODE_READ, &fn)) return {};
  int ns = 0;
  cg_nsols(fn, 2, 1, &ns);
  for (int s = 1; s <= ns; ++s) {
    char sn[33];
    CGNS_ENUMT(GridLocation_t) loc;
    cg_sol_info(fn, 2, 1, s, sn, &loc);
    if (sol != sn) continue;
    cgsize_t rmin[3] = {1, 1, 1}, rmax[3] = {NX, NY, NZ};
    if (cg_field_read(fn, 2, 1, s, name.c_str(), CGNS_ENUMV(RealDouble), rmin, rmax, v.data()))
      v.clear();
  }
  cg_close(fn);
  return v;
}

struct Run : ::testing::Test {
  TempDir dir;
  std::string path;
  std::int32_t fid = -1;
  void SetUp() override {
    dezedav_reset();
    path = build(dir);
    ASSERT_EQ(open_run(path, fid), 0) << dezedav_last_error();
  }
  void TearDown() override { dezedav_reset(); }
  void close() {
    std::int32_t s = -1;
    CG_KOVA_CLOSE_F2C(fid, s);
    EXPECT_EQ(s, 0);
  }
};

}  // namespace

TEST_F(Run, TwoResultSetsRoundTrip) {
  write_grid(fid);
  write_set(fid, 1, 3);
  write_set(fid, 2, 0);
  EXPECT_EQ(dezedav_result_sets(), 2);
  close();

  const Stored r = inspect(path);
  ASSERT_TRUE(r.opened);
  EXPECT_EQ(r.steps, 2);
  EXPECT_EQ(r.times, (std::vector<double>{60.0, 120.0}));
  EXPECT_EQ(r.q, (std::vector<double>{1.5, 3.0}));
  EXPECT_EQ(r.sols, (std::vector<std::string>{"FlowSolution_0001", "FlowSolution_0002"}));
  EXPECT_EQ(r.grids, (std::vector<std::string>{"GridCoordinates_0001", "GridCoordinates_0002"}));
  EXPECT_EQ(r.particle_counts, (std::map<std::string, int>{{"Particles_0001", 3}}));
  EXPECT_EQ(read_result_field(path, "FlowSolution_0002", "Water Elevation"), field(102.0));
  EXPECT_EQ(read_result_field(path, "FlowSolution_0001", "Eddy vis."), field(-1.0));

  // The moved grid: z of set 2 is stored; x and y resolve to the initial grid.
  int fn = -1;
  ASSERT_EQ(cg_open(path.c_str(), CG_MODE_READ, &fn), CG_OK);
  ASSERT_EQ(cg_goto(fn, 2, "Zone_t", 1, "GridCoordinates_0002", 0, "end"), CG_OK);
  int na = 0;
  cg_narrays(&na);
  std::map<std::string, std::vector<double>> c;
  for (int a = 1; a <= na; ++a) {
    char an[33];
    CGNS_ENUMT(DataType_t) t;
    int nd;
    cgsize_t dims[3];
    ASSERT_EQ(cg_array_info(a, an, &t, &nd, dims), CG_OK);
    std::vector<double> v(NN);
    ASSERT_EQ(cg_array_read(a, v.data()), CG_OK);
    c[an] = v;
  }
  cg_close(fn);
  const Grid3 g = grid_at(2);
  EXPECT_EQ(c["CoordinateX"], g.x);
  EXPECT_EQ(c["CoordinateY"], g.y);
  EXPECT_EQ(c["CoordinateZ"], g.z);

  const std::string check = cgnscheck(path);
  EXPECT_EQ(check.find("ERROR"), std::string::npos) << check;
}

TEST_F(Run, BuiltProjectPassesCgnscheck) {
  close();
  const std::string check = cgnscheck(path);
  EXPECT_EQ(check.find("ERROR"), std::string::npos) << check;
}

TEST_F(Run, MisusedWritesFailWithoutHarm) {
  std::int32_t s = 0;
  const std::vector<double> f = field(0.0);
  CG_KOVA_WRITE_SOL_START_F2C(fid, s);  // no grid yet
  EXPECT_NE(s, 0);
  write_grid(fid);
  CG_KOVA_WRITE_SOL_NODE_REAL_F2C(fid, "VelocityX", f.data(), s, 9);  // outside a set
  EXPECT_NE(s, 0);
  CG_KOVA_WRITE_SOL_END_F2C(fid, s);
  EXPECT_NE(s, 0);
  CG_KOVA_WRITE_SOL_START_F2C(fid, s);
  ASSERT_EQ(s, 0);
  CG_KOVA_WRITE_SOL_START_F2C(fid, s);  // nested
  EXPECT_NE(s, 0);
  const std::string long_name(33, 'a');
  CG_KOVA_WRITE_SOL_NODE_REAL_F2C(fid, long_name.data(), f.data(), s, 33);  // never cut
  EXPECT_NE(s, 0);
  CG_KOVA_WRITE_SOL_NODE_REAL_F2C(fid, "a/b", f.data(), s, 3);
  EXPECT_NE(s, 0);
  CG_KOVA_WRITE_SOL_BASEITERATIVE_REAL_F2C(fid, "TimeValues", 1.0, s, 10);
  EXPECT_NE(s, 0);
  CG_KOVA_WRITE_SOL_PARTICLE_POS3D_F2C(fid, -1, f.data(), f.data(), f.data(), s);
  EXPECT_NE(s, 0);
  CG_KOVA_WRITE_SOL_END_F2C(fid + 1, s);  // wrong id
  EXPECT_NE(s, 0);
  CG_KOVA_WRITE_SOL_END_F2C(fid, s);
  EXPECT_EQ(s, 0);
  // A set without time takes the previous one (0 for the first).
  close();
  const Stored r = inspect(path);
  EXPECT_EQ(r.steps, 1);
  EXPECT_EQ(r.times, std::vector<double>{0.0});
  EXPECT_EQ(r.grids, std::vector<std::string>{"GridCoordinates"});
}

TEST_F(Run, ReopeningForARunClearsTheEarlierResults) {
  write_grid(fid);
  for (int s = 1; s <= 4; ++s) write_set(fid, s, 2);
  close();
  const auto size_after_run = std::filesystem::file_size(path);
  ASSERT_EQ(inspect(path).steps, 4);

  // Someone's own file in the results folder is not ours to remove.
  std::filesystem::create_directories(path + ".results");
  std::ofstream(path + ".results/notes.txt") << "keep me\n";
  std::ofstream(path + ".results/set_0009.cgn") << "left by a killed run\n";
  ASSERT_EQ(open_run(path, fid), 0) << dezedav_last_error();
  // The earlier results stay until the new run's first result set.
  EXPECT_EQ(dezedav_result_sets(), 0);
  write_grid(fid);
  EXPECT_EQ(inspect(path).steps, 4);
  EXPECT_TRUE(exists(path + ".results/set_0009.cgn"));
  write_set(fid, 1, 0);
  EXPECT_TRUE(exists(path + ".results/notes.txt"));
  EXPECT_FALSE(exists(path + ".results/set_0009.cgn"));
  // The case is intact, the results are gone, and so is their space.
  std::int32_t v = 0, s = -1;
  CG_KOVA_READ_INTEGER_F2C(fid, "i_layer", v, s, 7);
  EXPECT_EQ(v, 5);
  close();
  const Stored r = inspect(path);
  EXPECT_EQ(r.steps, 1);
  EXPECT_EQ(r.nbases, 2);  // Case and Result: the particle bases went too
  EXPECT_TRUE(r.particle_counts.empty());
  EXPECT_LT(std::filesystem::file_size(path), size_after_run);
  const std::string check = cgnscheck(path);
  EXPECT_EQ(check.find("ERROR"), std::string::npos) << check;
}

// Output of the CGNS reader of VTK (which ParaView uses) on a file: the
// time steps, then per step and block its name, point count, last node z and
// first "Water Elevation" value. Empty when the reader is not there.
std::string vtk_read(const TempDir& dir, const std::string& path) {
  const std::string script = dir.file("read.py");
  std::ofstream(script) << R"(import sys
try:
    from vtkmodules.vtkIOCGNSReader import vtkCGNSReader
except ImportError:
    print("SKIP"); sys.exit(0)
from vtkmodules.vtkCommonExecutionModel import vtkStreamingDemandDrivenPipeline as S
r = vtkCGNSReader(); r.SetFileName(sys.argv[1]); r.UpdateInformation()
print("times", *r.GetOutputInformation(0).Get(S.TIME_STEPS()))
for i in range(r.GetNumberOfBaseArrays()): r.SetBaseArrayStatus(r.GetBaseArrayName(i), 1)
r.EnableAllPointArrays()
for t in r.GetOutputInformation(0).Get(S.TIME_STEPS()):
    r.UpdateTimeStep(t); out = r.GetOutput(); it = out.NewIterator(); it.InitTraversal()
    while not it.IsDoneWithTraversal():
        d = it.GetCurrentDataObject(); name = it.GetCurrentMetaData().Get(out.NAME())
        w = d.GetPointData().GetArray("Water Elevation")
        print(t, name, d.GetNumberOfPoints(), d.GetPoint(d.GetNumberOfPoints() - 1)[2],
              w.GetValue(0) if w else "-")
        it.GoToNextItem()
)";
  std::string out;
  if (FILE* f = popen(("/usr/bin/python3 " + script + " " + path + " 2>&1").c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, f)) out += buf;
    pclose(f);
  }
  if (out.rfind("SKIP", 0) == 0 || out.find("No such file") != std::string::npos) return {};
  return out;
}

void expect_three_steps(const std::string& out) {
  EXPECT_NE(out.find("times 60.0 120.0 180.0\n"), std::string::npos) << out;
  // The 3-D grid moves (top node z = 100 + 2 (1 + 0.5 s)) and carries its fields.
  EXPECT_NE(out.find("60.0 Grid3D 36 103.0 101.0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("180.0 Grid3D 36 105.0 103.0\n"), std::string::npos) << out;
  // Particles appear at their own times only.
  EXPECT_NE(out.find("60.0 Particles 3 100.5 -\n"), std::string::npos) << out;
  EXPECT_NE(out.find("180.0 Particles 1 100.5 -\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("120.0 Particles"), std::string::npos) << out;
  // The plan grid shows at every step.
  EXPECT_NE(out.find("120.0 Grid2D 12"), std::string::npos) << out;
}

TEST_F(Run, ReadersOfVtkSeeEveryResultSetAsATimeStep) {
  write_grid(fid);
  write_set(fid, 1, 3);
  write_set(fid, 2, 0);
  write_set(fid, 3, 1);
  // During the run (sets linked from the project file) ...
  const std::string during = vtk_read(dir, path);
  if (during.empty()) GTEST_SKIP() << "no CGNS reader of VTK";
  expect_three_steps(during);
  // ... and after the close (one self-contained file).
  close();
  EXPECT_FALSE(exists(path + ".results"));
  expect_three_steps(vtk_read(dir, path));
}

TEST_F(Run, ProjectOfAKilledRunOpensAgainEvenWithoutItsResultFolder) {
  write_grid(fid);
  write_set(fid, 1, 2);
  // As if killed: the state is dropped without a close, then the result
  // folder is lost (say the project file was copied alone).
  dezedav_reset();
  ASSERT_TRUE(exists(path + ".results"));
  std::filesystem::remove_all(path + ".results");
  ASSERT_EQ(open_run(path, fid), 0) << dezedav_last_error();
  std::int32_t v = 0, s = -1;
  CG_KOVA_READ_INTEGER_F2C(fid, "i_layer", v, s, 7);
  EXPECT_EQ(v, 5);
  close();
  const Stored r = inspect(path);
  EXPECT_TRUE(r.opened);
  EXPECT_EQ(r.nbases, 1);  // the case alone
}

// A writer killed without warning after its first completed result set
// leaves a file that opens and holds that set.
TEST(Durability, KilledWriterKeepsItsCompletedSet) {
  dezedav_reset();
  TempDir dir;
  const std::string path = build(dir);
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipefd[0]);
    std::int32_t fid = -1;
    if (open_run(path, fid) != 0) _exit(3);
    const Grid3 g = grid_at(0);
    std::int32_t s = 0;
    CG_KOVA_WRITE_GRID3D_COORDS_F2C(fid, NX, NY, NZ, g.x.data(), g.y.data(), g.z.data(), s);
    write_set(fid, 1, 2);
    const char done = 1;
    if (write(pipefd[1], &done, 1) != 1) _exit(4);
    // Start the next set and stay in the middle of it until killed.
    CG_KOVA_WRITE_SOL_START_F2C(fid, s);
    const std::vector<double> f = field(7.0);
    CG_KOVA_WRITE_SOL_NODE_REAL_F2C(fid, "VelocityX", f.data(), s, 9);
    for (;;) pause();
  }
  close(pipefd[1]);
  char done = 0;
  ASSERT_EQ(read(pipefd[0], &done, 1), 1);
  close(pipefd[0]);
  usleep(20000);
  kill(child, SIGKILL);
  int wst = 0;
  waitpid(child, &wst, 0);
  ASSERT_TRUE(WIFSIGNALED(wst));

  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "as left" : "packed");
    const Stored r = inspect(path);
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.steps, 1);
    EXPECT_EQ(r.times, std::vector<double>{60.0});
    EXPECT_EQ(r.q, std::vector<double>{1.5});
    EXPECT_EQ(read_result_field(path, "FlowSolution_0001", "Water Elevation"), field(101.0));
    EXPECT_EQ(r.particle_counts.size(), 1u);
    const std::string check = cgnscheck(path);
    EXPECT_EQ(check.find("ERROR"), std::string::npos) << check;
    // Packing makes one self-contained file of it.
    if (pass == 0) {
      EXPECT_TRUE(exists(path + ".results"));
      EXPECT_EQ(dezedav_pack(path), "");
      EXPECT_FALSE(exists(path + ".results"));
    }
  }
  EXPECT_NE(dezedav_pack(path), "");  // nothing left to pack
}

// Kills at random moments of a writer that writes set after set: every file
// opens, lists at least every set reported complete before the kill, and
// every step it lists has its time and its solution.
TEST(Durability, KillsAtRandomMomentsNeverLoseCompletedSets) {
  dezedav_reset();
  srand(12345);
  for (int trial = 0; trial < 8; ++trial) {
    SCOPED_TRACE(trial);
    TempDir dir;
    const std::string path = build(dir);
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipefd[0]);
      std::int32_t fid = -1;
      if (open_run(path, fid) != 0) _exit(3);
      write_grid(fid);
      for (int s = 1;; ++s) {
        write_set(fid, s, s % 3);
        const char done = static_cast<char>(s);
        if (write(pipefd[1], &done, 1) != 1) _exit(4);
      }
    }
    close(pipefd[1]);
    char first = 0;
    ASSERT_EQ(read(pipefd[0], &first, 1), 1);
    usleep(static_cast<useconds_t>(rand() % 40000));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    int reported = first;
    char c;
    while (read(pipefd[0], &c, 1) == 1) reported = c;
    close(pipefd[0]);

    const Stored r = inspect(path);
    ASSERT_TRUE(r.opened);
    EXPECT_GE(r.steps, reported);
    for (int s = 1; s <= r.steps; ++s)
      EXPECT_EQ(r.times[static_cast<std::size_t>(s - 1)], 60.0 * s);
    for (int s = 1; s <= std::max(r.steps, reported); ++s) {
      char sol[32];
      std::snprintf(sol, sizeof sol, "FlowSolution_%04d", s);
      EXPECT_EQ(read_result_field(path, sol, "Water Elevation"), field(100.0 + s)) << sol;
    }
    const std::string check = cgnscheck(path);
    EXPECT_EQ(check.find("ERROR"), std::string::npos) << check;
  }
}

TEST(Replace, NewVersionsKeepPermissionsAndSymbolicLinks) {
  dezedav_reset();
  TempDir dir;
  const std::string real = build(dir, "real.cgn");
  const std::string link = dir.file("link.cgn");
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  std::int32_t fid = -1, s = -1;
  ASSERT_EQ(open_run(link, fid), 0) << dezedav_last_error();
  write_grid(fid);
  write_set(fid, 1, 0);
  EXPECT_EQ(dezedav_cancel_path(), link + ".cancel");  // beside the name given
  CG_KOVA_CLOSE_F2C(fid, s);
  EXPECT_EQ(s, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(inspect(real).steps, 1);
  struct stat sb;
  ASSERT_EQ(stat(real.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 07777, 0640u);
}

// Bytes this process has written so far (all its writes, copies included).
std::int64_t bytes_written() {
  std::FILE* f = std::fopen("/proc/self/io", "r");
  if (f == nullptr) return -1;
  char key[64];
  long long v = -1, wchar = -1;
  while (std::fscanf(f, "%63s %lld", key, &v) == 2)
    if (std::string(key) == "wchar:") wchar = v;
  std::fclose(f);
  return wchar;
}

// A long run writes thousands of result sets: the work of completing one
// must not grow with the number written before it (a project file rewritten
// whole at every set made the last of a few thousand sets take seconds).
// Counted in bytes written by the end of a set: a late set may write more
// than an early one only by the links and step entries of the sets between
// them (some 3 kB each here, against 10 kB of a set's file); rewriting the earlier
// sets' data would add at least a set's data per set.
TEST_F(Run, CompletingASetWritesTheSameLateInALongRun) {
  if (bytes_written() < 0) GTEST_SKIP() << "no count of written bytes (/proc/self/io)";
  write_grid(fid);
  const Grid3 g = grid_at(1);
  const std::vector<double> f = field(1.0);
  std::vector<double> written;
  std::int64_t set_bytes = 0;  // one set's data as its file holds them
  for (int n = 1; n <= 240; ++n) {
    std::int32_t s = -1;
    CG_KOVA_WRITE_SOL_START_F2C(fid, s);
    CG_KOVA_WRITE_SOL_TIME_F2C(fid, n, s);
    CG_KOVA_WRITE_SOL_GRID3D_COORDS_F2C(fid, g.x.data(), g.y.data(), g.z.data(), s);
    CG_KOVA_WRITE_SOL_NODE_REAL_F2C(fid, "VelocityX", f.data(), s, 9);
    const std::int64_t before = bytes_written();
    CG_KOVA_WRITE_SOL_END_F2C(fid, s);
    written.push_back(static_cast<double>(bytes_written() - before));
    ASSERT_EQ(s, 0) << dezedav_last_error();
    if (n == 1) set_bytes = static_cast<std::int64_t>(std::filesystem::file_size(path + ".results/set_0001.cgn"));
  }
  const auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double early = median({written.begin() + 20, written.begin() + 60});  // around set 40
  const double late = median({written.end() - 40, written.end()});            // around set 220
  const double growth_per_set = (late - early) / 180.0;
  EXPECT_LT(growth_per_set, 0.5 * static_cast<double>(set_bytes))
      << "early " << early << " B, late " << late << " B, one set's file " << set_bytes << " B";
  close();
  const Stored r = inspect(path);
  EXPECT_EQ(r.steps, 240);
  EXPECT_EQ(r.times.back(), 240.0);
  EXPECT_EQ(r.sols.back(), "FlowSolution_0240");
}

// A fatal stop in the middle of writing a set closes the project file with
// that set open: the file keeps every completed set, self-contained.
TEST_F(Run, CloseWithASetLeftOpenKeepsTheCompletedSets) {
  write_grid(fid);
  write_set(fid, 1, 2);
  write_set(fid, 2, 0);
  std::int32_t s = -1;
  CG_KOVA_WRITE_SOL_START_F2C(fid, s);
  ASSERT_EQ(s, 0);
  write_field(fid, "VelocityX", field(9.0));
  close();
  EXPECT_FALSE(exists(path + ".results"));
  const Stored r = inspect(path);
  ASSERT_TRUE(r.opened);
  EXPECT_EQ(r.steps, 2);
  EXPECT_EQ(r.sols, (std::vector<std::string>{"FlowSolution_0001", "FlowSolution_0002"}));
  EXPECT_EQ(read_result_field(path, "FlowSolution_0002", "Water Elevation"), field(102.0));
  for (double v : read_result_field(path, "FlowSolution_0003", "VelocityX"))
    EXPECT_TRUE(std::isnan(v));  // the unfinished set is not there
  EXPECT_EQ(r.particle_counts, (std::map<std::string, int>{{"Particles_0001", 2}}));
  const std::string check = cgnscheck(path);
  EXPECT_EQ(check.find("ERROR"), std::string::npos) << check;
}

// A set whose new project version cannot be put in place reports failure and
// is not listed; the sets after it carry on as if it had not been written.
TEST_F(Run, ASetThatCannotBePublishedIsNotListed) {
  write_grid(fid);
  write_set(fid, 1, 0);
  const std::string saved = dir.file("saved.cgn");
  std::filesystem::copy_file(path, saved);
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);  // the project file cannot be replaced
  std::int32_t s = -1;
  CG_KOVA_WRITE_SOL_START_F2C(fid, s);
  ASSERT_EQ(s, 0);
  write_field(fid, "Water Elevation", field(999.0));
  CG_KOVA_WRITE_SOL_END_F2C(fid, s);
  EXPECT_NE(s, 0);
  EXPECT_EQ(dezedav_result_sets(), 1);
  std::filesystem::remove(path);
  std::filesystem::copy_file(saved, path);
  write_set(fid, 2, 0);
  close();
  const Stored r = inspect(path);
  ASSERT_TRUE(r.opened);
  EXPECT_EQ(r.times, (std::vector<double>{60.0, 120.0}));
  ASSERT_EQ(r.sols.size(), 2u);
  EXPECT_EQ(read_result_field(path, r.sols[1], "Water Elevation"), field(102.0));
  const std::string check = cgnscheck(path);
  EXPECT_EQ(check.find("ERROR"), std::string::npos) << check;
}
