// A whole run with restart files, and runs that resume from one of them
// (the whole state, and the fields only). The resumed run's first result set (the restored state, written at
// its start) matches the continued run's set of that time to the rounding of
// the restart file (eight decimals), except the fields of the turbulence
// closure (eddy viscosity, vorticity, Weiss function, Reynolds stresses),
// which a restart file does not hold and the first step recomputes. Its
// later sets follow the continued run to what that rounding grows into over
// a few dozen steps, a few 1e-6 of each field's size. A state that the
// resumed run does not take back as the continued run holds it (the
// cell-centre water surface formed again from the nodes, the previous
// step's momentum terms dropped, a metric one step old in the result set,
// dry columns rebuilt without their history) gives differences of 1e-4 to
// 1e-3 of a field's size within a few steps. Runs the two programs; skipped
// when they are not built.
#include <cgnslib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "output/output_fixture.hpp"

namespace fluvia {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Every node field of every result set: set time -> field name -> values.
struct Sets {
  std::vector<double> times;
  std::vector<std::map<std::string, std::vector<double>>> fields;
};

Sets read_sets(const std::string& path) {
  Sets out;
  int fn = -1;
  if (cg_open(path.c_str(), CG_MODE_READ, &fn)) return out;
  const int B = test::result_base(fn);
  if (B == 0) {
    cg_close(fn);
    return out;
  }
  char zn[33];
  cgsize_t size[9];
  cg_zone_read(fn, B, 1, zn, size);
  const cgsize_t nn = size[0] * size[1] * size[2];
  test::read_base_array(fn, B, "TimeValues", out.times);
  int ns = 0;
  cg_nsols(fn, B, 1, &ns);
  for (int s = 1; s <= ns; ++s) {
    std::map<std::string, std::vector<double>> m;
    int nf = 0;
    cg_nfields(fn, B, 1, s, &nf);
    for (int f = 1; f <= nf; ++f) {
      char fname_[33];
      CGNS_ENUMT(DataType_t) t;
      cg_field_info(fn, B, 1, s, f, &t, fname_);
      std::vector<double> v(static_cast<std::size_t>(nn));
      cgsize_t lo[3] = {1, 1, 1}, hi[3] = {size[0], size[1], size[2]};
      cg_field_read(fn, B, 1, s, fname_, CGNS_ENUMV(RealDouble), lo, hi, v.data());
      m[fname_] = v;
    }
    out.fields.push_back(std::move(m));
  }
  cg_close(fn);
  return out;
}

// By default dt a power of two that divides ftime: both runs write their
// outputs at the same steps. `cond` and `grid` add keys to the two tables,
// `timing` replaces the run length, output interval and time step.
std::string case_text(const std::string& cond, const std::string& grid,
                      const std::string& timing = "etime = 1.0\nftime = 0.25\ni_CFL = 0\ndt = 0.015625\n",
                      const std::string& k_disp = "1000") {
  return "[conditions]\n"
         "i_layer = 3\n" +
         timing +
         "k_disp = " + k_disp + "\n"
         "fname = \"res\"\n"
         "i_HOT = 1\n" +
         cond +
         "\n[grid]\n"
         "length = 10.0\n"
         "width = 2.0\n"
         "nx = 11\n"
         "slope = 0.001\n"
         "bed_elevation = 100.0\n" +
         grid;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct RestartCase {
  const char* name;
  const char* cond;             // extra [conditions] keys
  const char* grid;             // extra [grid] keys
  const char* timing = nullptr;  // run length, output interval, time step; the default when null
  double grown = 2e-5;           // what the rounding may grow into in the later sets, of a field's size
  bool fields_only = true;       // also resume from the fields only (iREAD = 2)
};

// The resumed run's sets (the restored state at 0.5 s, then 0.75 and 1.0)
// against the continued run's sets of those times.
void check_resumed_sets(const Sets& a, const Sets& b, double grown) {
  ASSERT_EQ(b.times.size(), 3u);  // the restart state at 0.5, then 0.75 and 1.0
  // Times to the rounding of the restart file.
  EXPECT_NEAR(b.times[0], a.times[2], 1e-7);
  const std::set<std::string> closure = {"Eddy vis.", "Vor.stream", "Vor.lateral", "Vor.vertical",
                                         "Vorticity all", "Weiss F", "uu", "vv", "ww", "uv", "vw",
                                         "wu"};
  for (std::size_t s = 0; s < 3; ++s) {
    EXPECT_NEAR(b.times[s], a.times[s + 2], 1e-7);
    const auto& fa = a.fields[s + 2];
    const auto& fb = b.fields[s];
    ASSERT_EQ(fa.size(), fb.size());
    for (const auto& [name, va] : fa) {
      const auto it = fb.find(name);
      ASSERT_NE(it, fb.end()) << name;
      const auto& vb = it->second;
      ASSERT_EQ(va.size(), vb.size());
      if (s == 0 && closure.count(name)) continue;
      double size = 1.0;  // the field's size, at least 1 (m, m/s, N/m2 ...)
      for (double v : va) size = std::max(size, std::fabs(v));
      for (std::size_t n = 0; n < va.size(); ++n) {
        const double tol = s == 0 ? 1e-7 * std::max(1.0, std::fabs(va[n])) : grown * size;
        ASSERT_NEAR(vb[n], va[n], tol) << name << " set " << s << " node " << n;
      }
    }
  }
}

// One continued run, then a full restart (iREAD = 1) and a restart of the
// fields only (iREAD = 2) from its set at 0.5 s. The project is the same, so
// the flags and split levels its own set-up gives are those of the file, and
// both resumed runs must follow the continued run alike.
void check_resumed_run(const RestartCase& rc) {
  TempDir d;
  const auto text = [&](const std::string& cond) {
    return rc.timing ? case_text(rc.cond + cond, rc.grid, rc.timing) : case_text(rc.cond + cond, rc.grid);
  };
  fs::create_directories(d.file("outA"));
  std::ofstream(d.file("a.toml")) << text("out_path = \"" + d.file("outA") + "\"\n");
  ASSERT_EQ(test::build_case(d.file("a.toml"), d.file("a.cgn")), 0);
  ASSERT_EQ(test::run_command("cd " + d.path + " && " + FLUVIA_EXE + " a.cgn </dev/null >a.log"), 0);
  for (int n = 0; n <= 4; ++n)
    EXPECT_TRUE(fs::exists(d.file("outA/res.000" + std::to_string(n)))) << n;
  const Sets a = read_sets(d.file("a.cgn"));
  ASSERT_EQ(a.times.size(), 5u);  // 0, 0.25, 0.5, 0.75, 1.0

  for (const char* iread : {"1", "2"}) {
    if (!rc.fields_only && std::string(iread) == "2") continue;
    SCOPED_TRACE(std::string("iREAD = ") + iread);
    const std::string b = std::string("b") + iread;
    fs::create_directories(d.file("out" + b));
    std::ofstream(d.file(b + ".toml")) << text("out_path = \"" + d.file("out" + b) + "\"\niREAD = " + iread +
                                               "\nITST = 1\nCREAD = \"" + d.file("outA/res.0002") + "\"\n");
    ASSERT_EQ(test::build_case(d.file(b + ".toml"), d.file(b + ".cgn")), 0);
    ASSERT_EQ(test::run_command("cd " + d.path + " && " + FLUVIA_EXE + " " + b + ".cgn </dev/null >" + b + ".log"), 0);
    check_resumed_sets(a, read_sets(d.file(b + ".cgn")), rc.grown);
  }
}

TEST(RestartRun, ResumedRunMatchesTheContinuedRun) {
  if (!fs::exists(FLUVIA_EXE) || !fs::exists(FLUVIA_CASE_EXE)) GTEST_SKIP() << "programs not built";
  const RestartCase cases[] = {
      // Open channel: the inlet cell carries its own level.
      {"channel", "Q_const = 0.2\n", "ny = 5\n"},
      // Trapezoidal banks that wet and dry under a shallow flow: dry columns,
      // their films, and columns between the drying and the re-wetting depth.
      {"wetting banks", "Q_const = 0.1\ni_WAD = 1\n", "ny = 9\nbank_width = 0.6\nbank_height = 0.3\n"},
      // The same banks on a movable bed: the cell-centre bed is the bed the
      // run carries, and where the bed bends it is not the mean of its node
      // beds (at a bank top by a quarter of the fall to the next cell).
      // Taken from the nodes, the bank tops fall at the restart, and the dry
      // bank-top columns look centimetres deep over a film of layers, which
      // gives a Courant step near zero.
      {"movable banks", "Q_const = 0.1\ni_WAD = 1\nm_bed = 1\n", "ny = 9\nbank_width = 0.6\nbank_height = 0.3\n"},
      // Banks steeper than the angle of repose, collapsing at every step.
      {"collapsing banks", "Q_const = 0.1\ni_WAD = 1\nm_bed = 1\ni_cBANK = 1\n",
       "ny = 9\nbank_width = 0.3\nbank_height = 0.3\n"},
      // A time step from the Courant condition (small enough to be below the
      // cap of etime / 1000): the resumed run takes its first step from the
      // file (the continued run formed it on the metric of the grid before
      // its last move, which the file does not hold), not from the time step
      // of the case.
      {"Courant step", "Q_const = 0.2\n", "ny = 5\n", "etime = 1.0\nftime = 0.25\ni_CFL = 1\nc_CFL = 0.01\n"},
      // A deck given by heights over the whole width with the surface 2 to
      // 3 cm above its underside: the columns under it are closed, their
      // split node held at the underside, which the file rounds to eight
      // decimals (100.212345674 is written 100.21234567). A node taken back
      // a few 1e-9 m below the underside must not count as having left it,
      // else the columns open at the first step after the restart (the
      // level 1.5 cm off, speeds 1 m/s off). The pressure passes under the
      // deck let the rounding grow to 1e-4 of a field's size (bed shear).
      // Resumed from the fields only, the grid is the set-up's, not the
      // file's, and the run follows to a few 1e-3 only: not checked here.
      {"deck given by heights", "Q_const = 0.2\n",
       "ny = 5\n"
       "[cells.Obstacle_Height]\nvalue = -1000.0\nrectangles = [ { i = [5, 6], j = [1, 4], value = 101.5 } ]\n"
       "[cells.Underpass_Bottom_Height]\nvalue = 0.0\nrectangles = [ { i = [5, 6], j = [1, 4], value = 99.0 } ]\n"
       "[cells.Underpass_Top_Height]\nvalue = 0.0\n"
       "rectangles = [ { i = [5, 6], j = [1, 4], value = 100.212345674 } ]\n",
       nullptr, 3e-4, false},
  };
  for (const RestartCase& c : cases) {
    // Under the address sanitizer a run costs some ten times its release
    // time (the Courant step's runs alone a minute). The collapsing banks
    // pass through both restart readers, the wet-and-dry rebuild, the
    // restored cell bed of a movable bed and the bank collapse: there they
    // stand for the rest, which the release build runs (the Courant step
    // of the rebuild is the one every Courant-step run takes).
    if (kSanitized && std::string(c.name) != "collapsing banks") continue;
    SCOPED_TRACE(c.name);
    check_resumed_run(c);
  }
}

// Every step of a run resumed from a restart file (iREAD = 1) is the
// continued run's step: the Courant step the continued run formed on the grid
// before its last move comes from the file. Each progress line's T= equals
// the continued run's of the same step to the rounding of the time in the
// file (5e-9 s) and what the rounding of the fields adds to each Courant
// step (below 1e-7 of the time since the restart). Formed again from the
// restored grid the first step differs by some 1e-5 of itself, 2e-7 s here.
TEST(RestartRun, ResumedRunTakesTheContinuedRunsSteps) {
  if (!fs::exists(FLUVIA_EXE) || !fs::exists(FLUVIA_CASE_EXE)) GTEST_SKIP() << "programs not built";
  // Some 2000 Courant steps, half a minute of the address sanitizer's time
  // for a property of the numbers alone: the release build runs it (the
  // file's step line goes through the sanitizer in the restart file tests).
  if (kSanitized) GTEST_SKIP() << "run in the release build";
  TempDir d;
  // Long enough for the Courant step (some 0.03 s) to stay below etime / 1000.
  const std::string timing = "etime = 40.0\nftime = 10.0\ni_CFL = 1\n";
  const auto steps = [&](const std::string& run, const std::string& cond) {
    fs::create_directories(d.file(run));
    std::ofstream(d.file(run + ".toml"))
        << case_text("Q_const = 0.2\nout_path = \"" + d.file(run) + "\"\n" + cond, "ny = 5\n", timing, "1");
    EXPECT_EQ(test::build_case(d.file(run + ".toml"), d.file(run + ".cgn")), 0);
    EXPECT_EQ(test::run_command("cd " + d.path + " && " + FLUVIA_EXE + " " + run + ".cgn </dev/null >" + run + ".log"), 0);
    std::vector<double> t;
    std::ifstream in(d.file(run + ".log"));
    for (std::string line; std::getline(in, line);)
      if (const auto p = line.find(" T= "); line.rfind(" KT= ", 0) == 0 && p != std::string::npos)
        t.push_back(std::stod(line.substr(p + 4)));
    return t;
  };
  const std::vector<double> a = steps("a", "");
  const std::vector<double> b = steps("b", "iREAD = 1\nITST = 1\nCREAD = \"" + d.file("a/res.0002") + "\"\n");
  ASSERT_GT(b.size(), 100u);
  // The continued run's step that starts where the resumed run starts.
  std::size_t first = 0;
  while (first < a.size() && a[first] < b[0] - 1e-6) ++first;
  ASSERT_LT(first + b.size(), a.size() + 2);
  const std::size_t n = std::min(b.size(), a.size() - first);
  ASSERT_GT(n, 100u);
  for (std::size_t k = 0; k < n; ++k)
    ASSERT_NEAR(b[k], a[first + k], 5e-9 + 1e-7 * (b[k] - b[0])) << "step " << k << " after the restart";
}

// The same run written every 2 s and every 6 s: the sets of the common
// times are the same to the last bit. Writing a set forms the metric of the
// grid the step has moved to; the Courant step and the volume check must
// not see it only on the steps that write. The run is long enough for the
// Courant condition to set the step.
TEST(OutputCadence, HowOftenSetsAreWrittenLeavesTheFlowAlone) {
  if (!fs::exists(FLUVIA_EXE) || !fs::exists(FLUVIA_CASE_EXE)) GTEST_SKIP() << "programs not built";
  const RestartCase cases[] = {
      {"channel", "Q_const = 0.2\n", "ny = 5\n"},
      {"wetting banks", "Q_const = 0.1\ni_WAD = 1\n", "ny = 9\nbank_width = 0.6\nbank_height = 0.3\n"},
  };
  for (const RestartCase& c : cases) {
    // Under the address sanitizer the four runs take minutes; the banks
    // that wet and dry pass through the same writes and Courant steps as
    // the plain channel and through the wet-and-dry rebuild besides: there
    // they stand for both, which the release build runs.
    if (kSanitized && std::string(c.name) != "wetting banks") continue;
    SCOPED_TRACE(c.name);
    TempDir d;
    for (const char* f : {"2", "6"}) {
      const std::string run = std::string("f") + f;
      fs::create_directories(d.file(run));
      std::ofstream(d.file(run + ".toml"))
          << case_text(c.cond + ("out_path = \"" + d.file(run) + "\"\n"), c.grid,
                       std::string("etime = 24.0\nftime = ") + f + ".0\ni_CFL = 1\n");
      ASSERT_EQ(test::build_case(d.file(run + ".toml"), d.file(run + ".cgn")), 0);
      ASSERT_EQ(test::run_command("cd " + d.path + " && " + FLUVIA_EXE + " " + run + ".cgn </dev/null >" + run + ".log"), 0);
    }
    const Sets often = read_sets(d.file("f2.cgn"));
    const Sets rare = read_sets(d.file("f6.cgn"));
    ASSERT_EQ(often.times.size(), 13u);
    ASSERT_EQ(rare.times.size(), 5u);
    for (std::size_t s = 0; s < rare.times.size(); ++s) {
      ASSERT_EQ(rare.times[s], often.times[3 * s]) << "set " << s;
      for (const auto& [name, va] : rare.fields[s]) {
        const auto it = often.fields[3 * s].find(name);
        ASSERT_NE(it, often.fields[3 * s].end()) << name;
        ASSERT_EQ(it->second, va) << name << " set " << s;
      }
    }
  }
}

}  // namespace
}  // namespace fluvia
