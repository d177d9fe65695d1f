// Whole result sets through the project-file library, read back with the
// CGNS library itself.
#include <cgnslib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "common/restore.hpp"
#include "host/case_file.hpp"
#include "host/dezedav.hpp"
#include "host/dezedav_control.hpp"
#include "output/node_fields.hpp"
#include "output/output_fixture.hpp"
#include "output/output_names.hpp"
#include "output/output_res.hpp"
#include "output/restart_file.hpp"
#include "output/write_cgns.hpp"

namespace fluvia {
namespace {

using test::OutputChannel;
using test::make_channel;
using test::TempDir;
using test::uniform_flow;

// A project file whose two-dimensional grid matches the test channel.
std::string make_project(const TempDir& d, int x, int y, const OutputChannel& ch = {}) {
  CaseDescription c;
  c.nx = x;
  c.ny = y;
  std::vector<double> z;
  for (int j = 0; j < y; ++j)
    for (int i = 0; i < x; ++i) {
      c.x.push_back(ch.dx * i);
      c.y.push_back(ch.dy * j);
      z.push_back(0.0);
    }
  c.node_reals.emplace_back("Elevation", z);
  c.conditions.emplace_back("i_layer", ConditionValue::integer(2));
  const std::string p = d.file("case.cgn");
  EXPECT_EQ(write_case_file(p, c), "");
  return p;
}

std::int32_t open_project(const std::string& p) {
  std::int32_t fid = -1, status = -1;
  CG_KOVA_OPEN_F2C(p.data(), 2, fid, status, std::int64_t(p.size()));
  EXPECT_EQ(status, 0) << dezedav_last_error();
  return fid;
}

NodeBlock nb(const Array3<double>& a) { return a.view().window(box3(1, nx, 1, ny, 1, nz)); }

// Names of the node fields of every result set, in stored order.
std::vector<std::vector<std::string>> stored_fields(const std::string& path) {
  std::vector<std::vector<std::string>> out;
  int fn = -1;
  if (cg_open(path.c_str(), CG_MODE_READ, &fn)) return out;
  const int b = test::result_base(fn);
  int ns = 0;
  if (b != 0) cg_nsols(fn, b, 1, &ns);
  for (int s = 1; s <= ns; ++s) {
    int nf = 0;
    cg_nfields(fn, b, 1, s, &nf);
    std::vector<std::string> names;
    for (int f = 1; f <= nf; ++f) {
      char fname_[33];
      CGNS_ENUMT(DataType_t) t;
      cg_field_info(fn, b, 1, s, f, &t, fname_);
      names.emplace_back(fname_);
    }
    out.push_back(names);
  }
  cg_close(fn);
  return out;
}

std::vector<double> stored_field(const std::string& path, int sol, const char* name) {
  std::vector<double> v(std::size_t(nx * ny * nz), std::nan(""));
  int fn = -1;
  if (cg_open(path.c_str(), CG_MODE_READ, &fn)) return {};
  cgsize_t lo[3] = {1, 1, 1}, hi[3] = {nx, ny, nz};
  if (cg_field_read(fn, 2, 1, sol, name, CGNS_ENUMV(RealDouble), lo, hi, v.data())) v.clear();
  cg_close(fn);
  return v;
}

std::vector<std::string> expected_rows(int mbed, int ised, int idrift) {
  std::vector<std::string> r = {"VelocityX", "VelocityY", "VelocityZ", "Dynamic_P", "turb_k",
                                "Water Elevation", "Depth", "Bed height"};
  if (mbed == 1) r.push_back("Elevation Change");
  for (const char* n : {"Obstacle", "Vegetation", "Vor.stream", "Vor.lateral", "Vor.vertical",
                        "Vorticity all", "Weiss F", "Eddy vis.", "uu", "vv", "ww", "uv", "vw",
                        "wu", "Bed shear"})
    r.push_back(n);
  if (mbed == 1 && (ised == 2 || ised == 3)) r.push_back("C sus.load");
  r.push_back("Depth-ave velocity");
  if (idrift > 0)
    for (const char* n : {"DriftWood", "drift_obst", "driftwood fence"}) r.push_back(n);
  for (const char* n : {"Velocity_stream", "Velocity_lateral", "Velocity_vertical"}) r.push_back(n);
  return r;
}

struct ResultSets : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    dezedav_reset();
    i_HOT = 0;
    i_MAVS = i_VTK = i_TECP = i_POV_file = 0;
    i_UFRI = 3;
  }
  void TearDown() override {
    dezedav_reset();
    m_bed = i_SED = i_DRIFT = 0;
    i_UFRI = 0;
    i_HOT = 0;
    out_path.clear();
    fname.clear();
  }
  // Writes result set 0 of the channel into project p, with its restart
  // file "hot.0000" in the temporary folder when i_HOT is on.
  void write_first_set(const std::string& p) {
    fname = "hot";
    N0 = 0;
    out_path = dir.path;
    icgns = open_project(p);
    writegridcoord3d(nx, ny, nz, nb(XP), nb(YP), nb(ZP), icgns);
    std::int32_t st = -1;
    CG_KOVA_WRITE_SOL_START_F2C(icgns, st);
    OUTPUT_RES(0);
    CG_KOVA_WRITE_SOL_END_F2C(icgns, st);
    ASSERT_EQ(st, 0) << dezedav_last_error();
  }
};

TEST_F(ResultSets, RowSetFollowsBedSedimentAndDriftwoodSwitches) {
  const std::string p = make_project(dir, 4, 3);
  make_channel(4, 3, 2);
  RMAN.fill(0.03);
  uniform_flow(0.5);
  icgns = open_project(p);
  writegridcoord3d(nx, ny, nz, nb(XP), nb(YP), nb(ZP), icgns);

  struct Case {
    int mbed, ised, idrift;
  };
  const Case cases[] = {{0, 3, 0}, {1, 1, 0}, {1, 2, 0}, {1, 3, 3}, {0, 2, -1}, {0, 0, 1}};
  int n = 0;
  for (const Case& c : cases) {
    m_bed = c.mbed;
    i_SED = c.ised;
    i_DRIFT = c.idrift;
    time = 10.0 * n;
    Q_hyd = 1.5 + n;
    std::int32_t st = -1;
    CG_KOVA_WRITE_SOL_START_F2C(icgns, st);
    ASSERT_EQ(st, 0) << dezedav_last_error();
    OUTPUT_RES(n);
    CG_KOVA_WRITE_SOL_END_F2C(icgns, st);
    ASSERT_EQ(st, 0) << dezedav_last_error();
    ++n;
  }
  std::int32_t st = -1;
  CG_KOVA_CLOSE_F2C(icgns, st);
  ASSERT_EQ(st, 0);

  const auto sets = stored_fields(p);
  ASSERT_EQ(sets.size(), std::size(cases));
  for (std::size_t s = 0; s < sets.size(); ++s)
    EXPECT_EQ(sets[s], expected_rows(cases[s].mbed, cases[s].ised, cases[s].idrift))
        << "m_bed " << cases[s].mbed << " i_SED " << cases[s].ised << " i_DRIFT " << cases[s].idrift;

  // Values of the last set: uniform flow along x.
  for (double v : stored_field(p, 6, "VelocityX")) EXPECT_NEAR(v, 0.5, 1e-12);
  for (double v : stored_field(p, 6, "Depth-ave velocity")) EXPECT_NEAR(v, 0.5, 1e-12);
  for (double v : stored_field(p, 6, "Velocity_stream")) EXPECT_NEAR(v, 0.5, 1e-12);
  for (double v : stored_field(p, 6, "Depth")) EXPECT_NEAR(v, 0.8, 1e-12);

  const std::string check = test::cgnscheck(p);
  EXPECT_EQ(check.find("ERROR"), std::string::npos) << check;
}

TEST_F(ResultSets, RestartFilesRotateOverTenNames) {
  const test::Restore keep(ITST);
  const std::string p = make_project(dir, 4, 3);
  make_channel(4, 3, 2);
  uniform_flow(0.25);
  i_HOT = 1;
  fname = "hot";
  N0 = 0;
  out_path = dir.path;
  icgns = open_project(p);
  writegridcoord3d(nx, ny, nz, nb(XP), nb(YP), nb(ZP), icgns);
  for (int n : {0, 13, 10}) {
    time = 1.0 + n;
    up.fill(-9.0);  // stale node velocities: the output recomputes them before the restart file
    std::int32_t st = -1;
    CG_KOVA_WRITE_SOL_START_F2C(icgns, st);
    OUTPUT_RES(n);
    CG_KOVA_WRITE_SOL_END_F2C(icgns, st);
  }
  EXPECT_TRUE(std::filesystem::exists(dir.file("hot.0000")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("hot.0003")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("hot.0010")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("hot.0013")));
  // Output 10 replaced the file of output 0: it holds time 11.
  ITST = 1;
  up.fill(0.0);
  read_hot(dir.file("hot.0000"));
  EXPECT_EQ(time, 11.0);
  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) EXPECT_EQ(up(i, j, k), 0.25) << i << "," << j << "," << k;
}

// Without driftwood a result set and its restart file leave the log fields
// and the driftwood cell maps unallocated (they take memory only when
// driftwood is on); the restart file still carries the maps, as zeros, so
// that it is the file written with empty maps present, and it reads back.
TEST_F(ResultSets, WithoutDriftwoodTheLogFieldsTakeNoMemory) {
  const std::string p = make_project(dir, 4, 3);
  make_channel(4, 3, 2);
  uniform_flow(0.25);
  // As in a run.
  for (Array3<double>* a : {&Gdrift, &drift_obst, &Gfence}) *a = Array3<double>{};
  LCB_dri = Array3<std::int32_t>{};
  LDR = Array2<std::int32_t>{};
  i_DRIFT = 0;
  i_HOT = 1;
  ASSERT_NO_FATAL_FAILURE(write_first_set(p));
  ITST = 1;
  read_hot(dir.file("hot.0000"));
  ITST = 0;
  for (const Array3<double>* a : {&Gdrift, &drift_obst, &Gfence}) EXPECT_FALSE(a->allocated()) << a->name();
  EXPECT_FALSE(LDR.allocated());
  EXPECT_FALSE(LCB_dri.allocated());
  auto text = [](const std::string& f) {
    std::ifstream in(f, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string without = text(dir.file("hot.0000"));
  drift_fields_alloc();  // zero maps, as the other tests of this channel expect
  write_hot("hot.0000");
  EXPECT_EQ(text(dir.file("hot.0000")), without);
}

// Without suspended sediment (and without vegetation) a result set, its
// optional files and its restart file leave the module's arrays unallocated
// (as alloc_all leaves them in such a run); the concentration columns read
// 0 and the restart file still reads back, its concentration record read
// past.
TEST_F(ResultSets, WithoutSuspendedSedimentItsFieldsTakeNoMemory) {
  const test::Restore keep(ITST, i_VTK, i_TECP, i_MAVS);
  const std::string p = make_project(dir, 4, 3);
  make_channel(4, 3, 2);
  uniform_flow(0.25);
  m_bed = 1;
  i_SED = 1;  // bed load only
  i_VEG = 0;
  for (Array3<double>* a : {&Cs_c, &rgdCs_c, &Css, &Fveg_up, &Fveg_vp}) *a = Array3<double>{};  // as in a run
  i_HOT = 1;
  i_VTK = 1;
  i_TECP = 1;
  i_MAVS = 1;
  ASSERT_NO_FATAL_FAILURE(write_first_set(p));
  ITST = 1;
  up.fill(0.0);
  read_hot(dir.file("hot.0000"));
  hot_rebuild_weighted_sediment();
  for (const Array3<double>* a : {&Cs_c, &rgdCs_c, &Css, &Fveg_up, &Fveg_vp})
    EXPECT_FALSE(a->allocated()) << a->name();
  EXPECT_EQ(up(2, 2, 2), 0.25);
  for (std::size_t n = 0; n < zero_field.size(); ++n) ASSERT_EQ(zero_field.data()[n], 0.0) << n;
}

// Each optional file is written by the output under its own switch, named
// after the output (AVS, VTK, comma-separated) or after the time (Tecplot);
// the AVS file only with the mirror switch 0 or 1.
TEST_F(ResultSets, OptionalFilesFollowTheirSwitches) {
  const std::string p = make_project(dir, 4, 3);
  make_channel(4, 3, 2);
  RMAN.fill(0.03);
  uniform_flow(0.5);
  fname = "opt";
  N0 = 0;
  icgns = open_project(p);
  writegridcoord3d(nx, ny, nz, nb(XP), nb(YP), nb(ZP), icgns);
  struct Case {
    int mavs, mr, vtk, tecp, pov;
    std::set<std::string> files;
  };
  const Case cases[] = {
      {1, 0, 1, 1, 1, {"AvsD-opt.0000", "opt.0000.vtk", "0sec.plt", "field_opt.0000.csv"}},
      {1, 1, 0, 0, 0, {"AvsD-opt.0001"}},
      {1, 2, 0, 0, 0, {}},
      {0, 0, 1, 0, 0, {"opt.0003.vtk"}},
      {0, 0, 0, 1, 0, {"40sec.plt"}},
      {0, 0, 0, 0, 1, {"field_opt.0005.csv"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string folder = dir.file("out" + std::to_string(n));
    std::filesystem::create_directory(folder);
    out_path = folder;
    i_MAVS = c.mavs;
    i_MR = c.mr;
    i_VTK = c.vtk;
    i_TECP = c.tecp;
    i_POV_file = c.pov;
    time = 10.0 * n - 0.05;
    if (n == 0) time = 0.0;
    std::int32_t st = -1;
    CG_KOVA_WRITE_SOL_START_F2C(icgns, st);
    OUTPUT_RES(n);
    CG_KOVA_WRITE_SOL_END_F2C(icgns, st);
    std::set<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      found.insert(e.path().filename().string());
    EXPECT_EQ(found, c.files) << "output " << n;
    ++n;
  }
  i_MAVS = i_MR = i_VTK = i_TECP = i_POV_file = 0;
  std::int32_t st = -1;
  CG_KOVA_CLOSE_F2C(icgns, st);
}

// Every item of a result set goes in under its own name: the 32 node
// blocks each carry their own constant, the coordinates their own node
// values, and each is read back by name (the writer takes 35 arrays by
// position, so a swapped pair would otherwise pass unnoticed).
TEST_F(ResultSets, EveryFieldIsStoredUnderItsOwnName) {
  const std::string p = make_project(dir, 4, 3);
  make_channel(4, 3, 2);
  icgns = open_project(p);
  writegridcoord3d(nx, ny, nz, nb(XP), nb(YP), nb(ZP), icgns);
  const char* names[32] = {"VelocityX", "VelocityY", "VelocityZ", "Velocity_stream",
                           "Velocity_lateral", "Velocity_vertical", "Dynamic_P", "turb_k",
                           "Water Elevation", "Depth", "Bed height", "Elevation Change",
                           "Obstacle", "Vegetation", "Vor.stream", "Vor.lateral",
                           "Vor.vertical", "Vorticity all", "Weiss F", "Eddy vis.",
                           "uu", "vv", "ww", "uv", "vw", "wu", "Bed shear", "C sus.load",
                           "Depth-ave velocity", "DriftWood", "drift_obst", "driftwood fence"};
  std::vector<Array3<double>> f(32);
  for (int a = 0; a < 32; ++a) {
    f[std::size_t(a)].allocate("f", output_box());
    f[std::size_t(a)].fill(100.0 + a);
  }
  // Coordinates of this moment: the set-up grid moved by 0.5 m in z.
  Array3<double> zm("zm", output_box());
  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) zm(i, j, k) = ZP(i, j, k) + 0.5;
  auto F = [&](int a) { return nb(f[std::size_t(a)]); };
  std::int32_t st = -1;
  CG_KOVA_WRITE_SOL_START_F2C(icgns, st);
  ASSERT_EQ(st, 0) << dezedav_last_error();
  WRITE_CGNS(42.0, 3.25, nx, ny, nz, nb(XP), nb(YP), nb(zm), F(0), F(1), F(2), F(3), F(4), F(5),
             F(6), F(7), F(8), F(9), F(10), F(11), F(12), F(13), F(14), F(15), F(16), F(17), F(18),
             F(19), F(20), F(21), F(22), F(23), F(24), F(25), F(26), F(27), F(28), F(29), F(30),
             F(31), 1, 1, 2, icgns);
  CG_KOVA_WRITE_SOL_END_F2C(icgns, st);
  ASSERT_EQ(st, 0) << dezedav_last_error();
  CG_KOVA_CLOSE_F2C(icgns, st);
  ASSERT_EQ(st, 0);

  for (int a = 0; a < 32; ++a) {
    const auto v = stored_field(p, 1, names[a]);
    ASSERT_EQ(v.size(), std::size_t(nx * ny * nz)) << names[a];
    for (double x : v) ASSERT_EQ(x, 100.0 + a) << names[a];
  }

  int fn = -1;
  ASSERT_EQ(cg_open(p.c_str(), CG_MODE_READ, &fn), CG_OK);
  // The set's coordinates, by name.
  int ngrids = 0;
  cg_ngrids(fn, 2, 1, &ngrids);
  int set_grid = 0;
  for (int g = 1; g <= ngrids; ++g) {
    char gname[33];
    cg_grid_read(fn, 2, 1, g, gname);
    if (std::string(gname) == "GridCoordinates_0001") set_grid = g;
  }
  ASSERT_NE(set_grid, 0);
  ASSERT_EQ(cg_goto(fn, 2, "Zone_t", 1, "GridCoordinates_t", set_grid, "end"), CG_OK);
  int na = 0;
  cg_narrays(&na);
  int seen = 0;
  for (int a = 1; a <= na; ++a) {
    char an[33];
    CGNS_ENUMT(DataType_t) t;
    int nd;
    cgsize_t dims[3];
    cg_array_info(a, an, &t, &nd, dims);
    std::vector<double> v(std::size_t(nx * ny * nz));
    ASSERT_EQ(cg_array_read_as(a, CGNS_ENUMV(RealDouble), v.data()), CG_OK);
    const std::string name(an);
    const Array3<double>& want = name == "CoordinateX" ? XP : name == "CoordinateY" ? YP : zm;
    if (name != "CoordinateX" && name != "CoordinateY" && name != "CoordinateZ") continue;
    ++seen;
    std::size_t n = 0;
    for (int k = 1; k <= nz; ++k)
      for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i) ASSERT_EQ(v[n++], want(i, j, k)) << name;
  }
  EXPECT_EQ(seen, 3);
  // Time and discharge of the set.
  ASSERT_EQ(cg_goto(fn, 2, "BaseIterativeData_t", 1, "end"), CG_OK);
  cg_narrays(&na);
  double t = 0.0, q = 0.0;
  for (int a = 1; a <= na; ++a) {
    char an[33];
    CGNS_ENUMT(DataType_t) ty;
    int nd;
    cgsize_t dims[3];
    cg_array_info(a, an, &ty, &nd, dims);
    if (std::string(an) == "TimeValues") cg_array_read_as(a, CGNS_ENUMV(RealDouble), &t);
    if (std::string(an) == "Q") cg_array_read_as(a, CGNS_ENUMV(RealDouble), &q);
  }
  cg_close(fn);
  EXPECT_EQ(t, 42.0);
  EXPECT_EQ(q, 3.25);
}

// A NaN in the first velocity component stops the set before anything of it
// is written; the first NaN in the scan (i outermost, then j, then k) is
// reported with the obstacle indicator at that node. The child opens the
// project file itself, so the parent only reads it afterwards.
TEST_F(ResultSets, NanVelocityStopsBeforeWriting) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string p = make_project(dir, 4, 3);
  auto child = [&]() {
    test::console_to_stderr();
    make_channel(4, 3, 2);
    icgns = open_project(p);
    writegridcoord3d(nx, ny, nz, nb(XP), nb(YP), nb(ZP), icgns);
    std::int32_t st = -1;
    CG_KOVA_WRITE_SOL_START_F2C(icgns, st);
    up(3, 1, 1) = std::nan("");  // larger i: met later
    up(2, 3, 1) = std::nan("");  // same i, larger j: met later
    up(2, 2, 3) = std::nan("");  // the first in scan order
    const View<double, 3> glcb = obstacle_nodes();
    glcb.fill(-1.0);
    glcb(2, 2, 3) = 0.0001;
    WRITE_CGNS(5.0, 1.0, nx, ny, nz, nb(XP), nb(YP), nb(ZP), nb(up), nb(vp), nb(wp), nb(up), nb(up),
               nb(up), nb(Dynamic_P), nb(turb_k), column_nodes(Suii3D), column_nodes(Dep3D), column_nodes(Bed3D), column_nodes(Elg3D),
               glcb, vegetation_nodes(), nb(vorg), nb(vory), nb(vort), nb(vora), nb(weiss), nb(eddy_vis),
               nb(uu), nb(vv), nb(ww), nb(uv), nb(vw), nb(wu), column_nodes(Bss), nb(Css), nb(Vave_g),
               nb(Gdrift), nb(drift_obst), nb(Gfence), 0, 0, 0, icgns);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(1), "u_cg 2 2 3 NaN 1e-04");
  // The file was closed by the stop and holds no field of that set.
  make_channel(4, 3, 2);
  for (const auto& s : stored_fields(p)) EXPECT_TRUE(s.empty());
}

}  // namespace
}  // namespace fluvia
