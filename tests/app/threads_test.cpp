// The number of threads does not change a result: the example channel (and
// variants of it that reach wetting and drying, the non-linear closure, a
// moving bed, periodic ends and driftwood) run for a few steps on one thread
// and on four (a few of them on two, three, five and seven) gives the same
// console output, the same restart files and the same value of every field
// of every result set, bit for bit. A loop whose
// rows were not independent (a row reading what another thread writes), a
// work array shared between threads or a real sum split between threads
// shows here as a difference in the last bits within a few steps. Runs the
// two programs; skipped when they are not built.
#include <cgnslib.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/app_fixture.hpp"
#include "common/restore.hpp"
#include "fields/threads.hpp"

namespace {

namespace fs = std::filesystem;
using apptest::TempDir;

// The example channel (examples/straight-channel) from a clock of 100 s, so
// that the start-up cap of the step (a thousandth of the end time) does not
// bind: about 30 steps at the Courant step, a result set and a restart file
// every 0.1 s. Each case adds its conditions and grid keys to it.
std::string case_text(const std::string& conditions, const std::string& grid, const std::string& cells) {
  return "[conditions]\n"
         "i_layer = 6\n"
         "stime = 100.0\n"
         "etime = 100.5\n"
         "ftime = 0.1\n"
         "k_disp = 1\n"
         "Q_const = 1.0\n"
         "fname = \"result\"\n"
         "out_path = \"out\"\n"
         "i_HOT = 1\n" +
         conditions +
         "[grid]\n"
         "length = 50.0\n"
         "width = 5.0\n"
         "nx = 51\n"
         "ny = 11\n"
         "slope = 0.001\n"
         "bed_elevation = 100.0\n" +
         grid +
         "[cells]\n"
         "Roughness = 0\n" +
         cells;
}

// The paths that run on the threads besides the example's: wetting and
// drying on banks that stay partly dry, over a fixed bed (shore nodes that
// weigh wet levels and dry films) and with the non-linear closure, the
// limited advection and a movable bed (the grid moves with the bed), and
// with the one-sided wall cross derivatives of the pressure beside the dry
// bank columns, in the coupled form; a
// channel periodic along its length; one periodic across it without walls;
// logs supplied upstream but past the inflow cells the drag skips, whose
// drag acts on the flow; a block of fixed
// obstacle layers and a deck whose cells are marked solid every step except
// those of the underpass below it; the pressure solved together with the
// surface, with the QUICK advection, around a block of obstacle layers.
struct ThreadCase {
  const char* name;
  const char* conditions;
  const char* grid;
  const char* cells;
};

const ThreadCase kCases[] = {
    {"Example", "", "", ""},
    {"WetDryBanksNonLinearMovableBed", "i_WAD = 1\ni_Non_L = 2\ni_SCHEME = 2\nm_bed = 1\n",
     "bank_width = 1.5\nbank_height = 1.0\n", ""},
    {"WetDryBanksFixedBed", "i_WAD = 1\n", "bank_width = 1.5\nbank_height = 1.0\n", ""},
    {"WetDryBanksWallPressureCoupled", "i_WAD = 1\ni_WALL_PRESS = 1\ni_PRESS_Hincl = 1\n",
     "bank_width = 1.5\nbank_height = 1.0\n", ""},
    {"PeriodicAlong", "i_REP = 1\n", "", ""},
    {"PeriodicAcross", "j_REP = 1\nj_SBCr = 0\nj_SBCl = 0\n", "", ""},
    {"Driftwood",
     "i_DRIFT = 3\ni_DRI_imp = 1\ni_DRI_CYC = 1\ntime_dri_start = 100.05\ntime_dri_intvl = 0.2\n"
     "dn_len = 0.5\ndn_diam = 0.1\ni_drag_drft = 1\n",
     "", "[cells.DriftWood]\nvalue = 0\nrectangles = [ { i = [8, 8], j = [2, 9], value = 1 } ]\n"},
    {"ObstacleDeckUnderpass", "", "",
     "[cells.Obstacle]\nvalue = 0\nrectangles = [ { i = [10, 11], j = [2, 3], value = 2 } ]\n"
     "[cells.Obstacle_Height]\nvalue = -1000.0\nrectangles = [ { i = [24, 26], j = [4, 8], value = 101.0 } ]\n"
     "[cells.UnderPass_Cell]\nvalue = 0\nrectangles = [ { i = [24, 26], j = [4, 8], value = 1 } ]\n"
     "[cells.Underpass_Bottom_Height]\nvalue = 0.0\nrectangles = [ { i = [24, 26], j = [4, 8], value = 99.0 } ]\n"
     "[cells.Underpass_Top_Height]\nvalue = 0.0\nrectangles = [ { i = [24, 26], j = [4, 8], value = 100.2 } ]\n"},
    {"CoupledPressureQuickObstacle", "i_PRESS_Hincl = 1\ni_SCHEME = 3\n", "",
     "[cells.Obstacle]\nvalue = 0\nrectangles = [ { i = [20, 22], j = [4, 6], value = 2 } ]\n"},
};

// Every array of the result base: "set/field" (and "iter/name" for the
// arrays of the iteration record) -> its values.
std::map<std::string, std::vector<double>> read_results(const std::string& path) {
  std::map<std::string, std::vector<double>> out;
  int fn = -1;
  if (cg_open(path.c_str(), CG_MODE_READ, &fn)) return out;
  const int B = apptest::result_base(fn);
  if (B == 0) {
    cg_close(fn);
    return out;
  }
  for (const char* name : {"TimeValues", "Q"}) {
    std::vector<double> v;
    if (apptest::read_base_array(fn, B, name, v)) out[std::string("iter/") + name] = v;
  }
  char zn[33];
  cgsize_t size[9];
  cg_zone_read(fn, B, 1, zn, size);
  int ns = 0;
  cg_nsols(fn, B, 1, &ns);
  for (int s = 1; s <= ns; ++s) {
    char sname[33];
    CGNS_ENUMT(GridLocation_t) loc;
    cg_sol_info(fn, B, 1, s, sname, &loc);
    int nf = 0;
    cg_nfields(fn, B, 1, s, &nf);
    for (int f = 1; f <= nf; ++f) {
      char fname[33];
      CGNS_ENUMT(DataType_t) t;
      cg_field_info(fn, B, 1, s, f, &t, fname);
      std::vector<double> v(static_cast<std::size_t>(size[0] * size[1] * size[2]));
      cgsize_t lo[3] = {1, 1, 1}, hi[3] = {size[0], size[1], size[2]};
      cg_field_read(fn, B, 1, s, fname, CGNS_ENUMV(RealDouble), lo, hi, v.data());
      out[std::string(sname) + "/" + fname] = v;
    }
  }
  cg_close(fn);
  return out;
}

std::string file_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Runs the case in its own folder on `threads` threads; the folder.
std::string run_on(const TempDir& d, const ThreadCase& c, int threads) {
  const std::string dir = d.file("t" + std::to_string(threads));
  fs::create_directories(dir + "/out");
  std::ofstream(dir + "/case.toml") << case_text(c.conditions, c.grid, c.cells);
  EXPECT_EQ(apptest::build_case(dir + "/case.toml", dir + "/case.cgn"), 0);
  // Waiting threads sleep instead of spinning: CTest runs other tests at
  // the same time, and a spinning thread would hold a core they need.
  EXPECT_EQ(apptest::run_command("cd " + dir + " && OMP_WAIT_POLICY=passive OMP_NUM_THREADS=" +
                                 std::to_string(threads) + " " + FLUVIA_EXE +
                                 " case.cgn </dev/null >run.log 2>&1"),
            0);
  return dir;
}

TEST(ThreadGrid, ExampleGridRunsOnTheThreads) {
  // The comparison below only means something when the example's loops are
  // shared out among the threads.
  fluvia::test::Restore keep;
  keep.setting([] { return std::array{fluvia::nx, fluvia::ny, fluvia::nl}; },
               [](const auto& n) { fluvia::set_grid_sizes(n[0], n[1], n[2]); });
  fluvia::set_grid_sizes(51, 11, 6);
  EXPECT_TRUE(fluvia::grid_threads());
  fluvia::set_grid_sizes(6, 5, 1);  // the tests' small channels stay on one thread
  EXPECT_FALSE(fluvia::grid_threads());
}

// The run in `other` gives the console output, restart files and result
// fields of the run in `one`, bit for bit.
void expect_same_run(const std::string& one, const std::string& other) {
  // Console output: steps, times, step lengths, pressure passes.
  const std::string log1 = file_text(one + "/run.log"), logn = file_text(other + "/run.log");
  EXPECT_NE(log1.find("KT= 20"), std::string::npos) << "fewer steps than expected";
  if (log1 != logn) {
    std::size_t at = 0;
    while (at < log1.size() && at < logn.size() && log1[at] == logn[at]) ++at;
    const std::size_t line = log1.rfind('\n', at) == std::string::npos ? 0 : log1.rfind('\n', at) + 1;
    ADD_FAILURE() << "console output of " << other << " differs from:\n1: "
                  << log1.substr(line, log1.find('\n', at) - line) << "\nn: " << logn.substr(line, logn.find('\n', at) - line);
  }

  // Restart files, written with every result set.
  std::vector<std::string> restarts;
  for (const auto& e : fs::directory_iterator(one + "/out")) restarts.push_back(e.path().filename());
  EXPECT_GE(restarts.size(), 5u);
  for (const auto& name : restarts) {
    ASSERT_TRUE(fs::exists(other + "/out/" + name)) << name;
    EXPECT_TRUE(file_text(one + "/out/" + name) == file_text(other + "/out/" + name)) << other << " " << name;
  }

  // Every field of every result set.
  const auto a = read_results(one + "/case.cgn");
  const auto b = read_results(other + "/case.cgn");
  ASSERT_GT(a.size(), 100u);
  ASSERT_EQ(a.size(), b.size());
  for (const auto& [name, va] : a) {
    const auto it = b.find(name);
    ASSERT_NE(it, b.end()) << name;
    const auto& vb = it->second;
    ASSERT_EQ(va.size(), vb.size()) << name;
    EXPECT_EQ(std::memcmp(va.data(), vb.data(), va.size() * sizeof(double)), 0) << other << " " << name;
  }
}

class Threads : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(Threads, OneAndFourThreadsGiveTheSameResultsBitForBit) {
  if (!fs::exists(FLUVIA_EXE) || !fs::exists(FLUVIA_CASE_EXE)) GTEST_SKIP() << "programs not built";
  TempDir d;
  const std::string one = run_on(d, GetParam(), 1);
  const std::string four = run_on(d, GetParam(), 4);
  expect_same_run(one, four);
}

INSTANTIATE_TEST_SUITE_P(Cases, Threads, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The step's parts share one parallel region where nothing between them
// runs on one thread alone, so that a thread may run ahead of another
// between barriers; how far depends on the number of threads and on how
// the rows fall to them. Thread counts that do not divide the rows (and
// more threads than some loops have rows) run the paths of that region:
// the plain channel (pressure, surface and grid motion in the region of the
// momentum equations, the closure of shallow columns without a barrier
// before it), vegetation (its drag on one thread between the momentum
// equations and the pressure step), a dam gate (the grid motion in a
// region of its own), and a surface that stays for the first steps and
// then moves in one pass.
const ThreadCase kCountCases[] = {
    kCases[0],
    {"Vegetation", "i_VEG = 1\naLambda_veg = 0.5\n", "",
     "[cells.Vegetation]\nvalue = 0\nrectangles = [ { i = [16, 20], j = [1, 5], value = 3 } ]\n"},
    {"DamGate", "i_DAM = 1\nQ_dam = 1.0\n", "", ""},
    {"SurfaceFrozenThenOnePass", "T_Start_Surf = 100.2\ni_SURF_type = 1\n", "", ""},
};

class ThreadCounts : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(ThreadCounts, EveryThreadCountGivesTheResultsOfOneBitForBit) {
  if (!fs::exists(FLUVIA_EXE) || !fs::exists(FLUVIA_CASE_EXE)) GTEST_SKIP() << "programs not built";
  TempDir d;
  const std::string one = run_on(d, GetParam(), 1);
  for (const int n : {2, 3, 5, 7}) expect_same_run(one, run_on(d, GetParam(), n));
}

INSTANTIATE_TEST_SUITE_P(Cases, ThreadCounts, ::testing::ValuesIn(kCountCases),
                         [](const auto& info) { return std::string(info.param.name); });

// How long a waiting thread spins. Unless the user set a wait policy, the
// program starts itself again once with a bounded spin, which the runtime
// reads when it is loaded (it shows its settings with OMP_DISPLAY_ENV, once
// per start); the user's own settings reach it unchanged, and a run on one
// thread or a run under valgrind is not restarted. The restarted program gets the same arguments.
struct WaitCase {
  const char* name;
  const char* env;       // the user's settings
  int starts;            // starts of the runtime
  const char* spin;      // the spin count the run goes on with
};

const WaitCase kWaitCases[] = {
    {"Default", "OMP_NUM_THREADS=2", 2, "'3000'"},
    {"UserSpinCount", "OMP_NUM_THREADS=2 GOMP_SPINCOUNT=123", 1, "'123'"},
    {"UserPassive", "OMP_NUM_THREADS=2 OMP_WAIT_POLICY=passive", 1, "'0'"},
    {"UserActive", "OMP_NUM_THREADS=2 OMP_WAIT_POLICY=active", 1, nullptr},
    {"OneThread", "OMP_NUM_THREADS=1", 1, nullptr},
    // valgrind preloads its own library; /proc/self/exe would be its tool.
    {"UnderValgrind", "OMP_NUM_THREADS=2 LD_PRELOAD=/nowhere/vgpreload_core-amd64-linux.so", 1, nullptr},
};

class ThreadWait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(ThreadWait, BoundedSpinUnlessTheUserChose) {
  if (!fs::exists(FLUVIA_EXE)) GTEST_SKIP() << "program not built";
  const WaitCase& c = GetParam();
  TempDir d;
  // A project file that does not exist, in a folder whose name has blanks:
  // the run stops at once with status 1 and names the path it was given.
  const std::string path = d.file("no such") + "/case one.cgn";
  const int status = apptest::run_command("env -u OMP_WAIT_POLICY -u GOMP_SPINCOUNT -u OMP_NUM_THREADS " +
                                          std::string(c.env) + " OMP_DISPLAY_ENV=verbose " + FLUVIA_EXE + " '" +
                                          path + "' </dev/null >" + d.file("out.log") + " 2>" + d.file("err.log"));
  EXPECT_EQ(status, 1);
  EXPECT_NE(file_text(d.file("out.log")).find(path), std::string::npos) << file_text(d.file("out.log"));

  const std::string err = file_text(d.file("err.log"));
  int starts = 0;
  for (std::size_t at = err.find("DISPLAY ENVIRONMENT BEGIN"); at != std::string::npos;
       at = err.find("DISPLAY ENVIRONMENT BEGIN", at + 1))
    ++starts;
  EXPECT_EQ(starts, c.starts) << err;
  if (c.spin != nullptr) {
    const std::size_t at = err.rfind("GOMP_SPINCOUNT = ");
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.substr(at + 17, err.find('\n', at) - at - 17), c.spin);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ThreadWait, ::testing::ValuesIn(kWaitCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
