// A whole run driven by a two-row hydrograph with the start-up ramp: every
// result set carries, as its discharge "Q", the ramped table discharge of
// the step that ended at the set's time (the inflow of a step is taken at
// the time the step begins). Runs the two programs; skipped when they are
// not built.
#include <cgnslib.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/project_fixture.hpp"

namespace fluvia {
namespace {

namespace fs = std::filesystem;

// Times and discharges "Q" of the result sets of a project file.
struct Series {
  std::vector<double> time, Q;
};

Series read_series(const std::string& path) {
  Series out;
  int fn = -1;
  if (cg_open(path.c_str(), CG_MODE_READ, &fn)) return out;
  const int B = test::result_base(fn);
  test::read_base_array(fn, B, "TimeValues", out.time);
  test::read_base_array(fn, B, "Q", out.Q);
  cg_close(fn);
  return out;
}

TEST(HydrographRun, ResultSetsCarryTheRampedTableDischarge) {
  if (!fs::exists(FLUVIA_EXE) || !fs::exists(FLUVIA_CASE_EXE)) GTEST_SKIP() << "programs not built";
  test::TempDir d;
  fs::create_directories(d.file("out"));
  // Discharge 0.1 -> 0.3 m3/s over the first second, ramped from half of it
  // over the first 0.5 s. dt a power of two that divides ftime.
  const double dt = 0.015625, rate = 0.5, ramp = 0.5;
  std::ofstream(d.file("case.toml")) << "[conditions]\n"
                                        "i_layer = 3\n"
                                        "etime = 1.5\n"
                                        "ftime = 0.25\n"
                                        "i_CFL = 0\n"
                                        "dt = 0.015625\n"
                                        "k_disp = 1000\n"
                                        "i_HYDRO = 1\n"
                                        "i_sec_hour = 0\n"
                                        "i_QINI = 1\n"
                                        "rateQ_ini = 0.5\n"
                                        "grQ_time = 0.5\n"
                                        "fname = \"res\"\n"
                                        "out_path = \"" +
                                            d.file("out") +
                                            "\"\n"
                                            "\n[grid]\n"
                                            "length = 10.0\n"
                                            "width = 2.0\n"
                                            "nx = 11\n"
                                            "ny = 5\n"
                                            "slope = 0.001\n"
                                            "bed_elevation = 100.0\n"
                                            "\n[tables.Q_only]\n"
                                            "time = [0.0, 1.0]\n"
                                            "discharge = [0.1, 0.3]\n";
  ASSERT_EQ(test::build_case(d.file("case.toml"), d.file("case.cgn")), 0);
  ASSERT_EQ(test::run_command("cd " + d.path + " && " + FLUVIA_EXE + " case.cgn </dev/null >run.log"), 0);

  const Series s = read_series(d.file("case.cgn"));
  ASSERT_EQ(s.time.size(), 7u);  // 0, 0.25, .. 1.5
  ASSERT_EQ(s.Q.size(), s.time.size());
  auto table = [](double t) { return t >= 1.0 ? 0.3 : 0.1 + 0.2 * t; };
  for (std::size_t n = 0; n < s.time.size(); ++n) {
    // The initial set shows the ramp's start at t = 0; later sets the inflow
    // of the step that began dt before the set's time.
    const double t = n == 0 ? 0.0 : s.time[n] - dt;
    const double expected = (rate + (1.0 - rate) * std::min(1.0, t / ramp)) * table(t);
    EXPECT_NEAR(s.Q[n], expected, 1e-9) << "set " << n << " at t = " << s.time[n];
  }
  EXPECT_DOUBLE_EQ(s.Q[0], 0.05);
  EXPECT_DOUBLE_EQ(s.Q.back(), 0.3);
}

}  // namespace
}  // namespace fluvia
