// Stability of the flow step at the default Courant number and convergence
// of the pressure passes: a 200 m channel carrying 20 m3/s (101 x 21 nodes,
// 10 layers) and the same channel on a finer grid, both from the initial
// state at c_CFL = 0.3; a closed basin set in motion by a 20 m/s wind from
// rest (k and eps start at 0). Each case reads the solver's progress lines
// (k_disp = 1: one "KT=" line and one "NN_count =" line per step).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "app/app_fixture.hpp"

namespace {

// Writes the TOML case and builds the project file with fluvia-case.
void make_project(const apptest::TempDir& d, const std::string& toml) {
  {
    std::ofstream f(d.file("case.toml"));
    f << toml;
  }
  const std::string cmd = "cd '" + d.path + "' && '" + FLUVIA_CASE_EXE + "' case.toml -o case.cgn >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << toml;
}

// The step is capped at a thousandth of etime: the runs end late enough
// for the Courant step (about 0.023 s on the coarse grid, 0.0115 s on the
// fine one) to be the one taken; the fine grid starts its clock at stime.
std::string channel_case(int nx, int ny, int layers, double stime, double etime) {
  std::ostringstream s;
  s << "[conditions]\n"
    << "i_layer = " << layers << "\n"
    << "stime = " << stime << "\n"
    << "etime = " << etime << "\n"
    << "ftime = " << etime << "\n"
    << "Q_const = 20.0\nAN_a = 0.03\nk_disp = 1\n"
    << "[grid]\nlength = 200.0\nwidth = 10.0\n"
    << "nx = " << nx << "\nny = " << ny << "\n"
    << "slope = 0.001\nbed_elevation = 100.0\n";
  return s.str();
}

struct StepLog {
  int steps = 0;          // "NN_count" lines
  int late_steps = 0;     // of them at or after the settling time
  int late_capped = 0;    // late steps whose passes reached the cap
  int late_max = 0;       // most passes of a late step
  double late_mean = 0.0;
  int nan_lines = 0;      // lines reporting a value that is not a number
  double end_time = 0.0;  // time of the last step
};

bool mentions_nan(std::string line) {
  for (char& c : line) c = char(std::tolower(static_cast<unsigned char>(c)));
  return line.find("nan") != std::string::npos;
}

// Passes per step from the progress lines; a step's "KT= n T= t" line comes
// before its "NN_count =" line.
StepLog read_log(const apptest::RunResult& r, double settle, int cap) {
  StepLog g;
  double t = 0.0;
  long long sum = 0;
  for (const std::string& l : r.lines) {
    if (mentions_nan(l)) ++g.nan_lines;
    if (l.rfind(" KT=", 0) == 0) {
      std::istringstream in(l);
      std::string kt, tt;
      long long n;
      in >> kt >> n >> tt >> t;
      g.end_time = t;
    } else if (l.rfind(" NN_count =", 0) == 0) {
      const int nn = std::stoi(l.substr(11));
      ++g.steps;
      if (t >= settle) {
        ++g.late_steps;
        sum += nn;
        g.late_max = std::max(g.late_max, nn);
        if (nn >= cap) ++g.late_capped;
      }
    }
  }
  if (g.late_steps > 0) g.late_mean = double(sum) / g.late_steps;
  return g;
}

void expect_stable_channel(int nx, int ny, int layers, double stime, double etime, double settle) {
  apptest::TempDir d;
  make_project(d, channel_case(nx, ny, layers, stime, etime));
  const apptest::RunResult r = apptest::run_fluvia(d.path, "case.cgn");
  const StepLog g = read_log(r, settle, 100);
  std::printf("channel %dx%dx%d, %g s to %g s: %d steps, mean dt %.5f s, end at %.3f s; after %g s: %d steps, "
              "passes mean %.2f, max %d, %d at the cap of 100 (expected 0); lines with NaN: %d (expected 0)\n",
              nx, ny, layers, stime, etime, g.steps, g.steps > 0 ? (g.end_time - stime) / g.steps : 0.0, g.end_time,
              settle, g.late_steps, g.late_mean, g.late_max, g.late_capped, g.nan_lines);
  EXPECT_EQ(r.status, 0) << r.out.substr(r.out.size() > 4000 ? r.out.size() - 4000 : 0);
  EXPECT_EQ(g.nan_lines, 0);
  EXPECT_GE(g.end_time, etime - 1.0);
  EXPECT_GT(g.late_steps, 0);
  EXPECT_EQ(g.late_capped, 0);
}

// The default Courant number gives a step of about 0.023 s here, above the
// k/(1.92 eps) of the initial turbulence in the lower layers: the dissipation
// must stay positive. Passes after the first 10 s end below their tolerance
// within the cap.
TEST(StableStep, ChannelAtTheDefaultCourantNumber) { expect_stable_channel(101, 21, 10, 0.0, 30.0, 10.0); }

// The same channel with half the cell sizes and 20 layers: one second from
// the initial state only (clock from 12 s to 13 s), as a step costs about
// 0.5 s of one core here.
TEST(StableStep, FinerChannelAtTheDefaultCourantNumber) { expect_stable_channel(201, 41, 20, 12.0, 13.0, 12.5); }

// The same two channels over long runs: 300 s on the coarse grid (the flow
// settles towards uniform depth; every step after the first 10 s must end
// its pressure passes below their tolerance within the cap) and 20 s on
// the fine one. Each costs several minutes of one core: the suite name sets
// them apart so that a quick run can leave them out (ctest -E StableStepLong).
TEST(StableStepLong, ChannelFor300Seconds) { expect_stable_channel(101, 21, 10, 0.0, 300.0, 10.0); }
TEST(StableStepLong, FinerChannelFor20Seconds) { expect_stable_channel(201, 41, 20, 0.0, 20.0, 10.0); }

// The cap on the pressure passes in a trapezoidal channel (40 m long, 2 m
// bed, banks 1 m wide rising 0.6 m, 41 x 13 nodes, 6 layers, 0.3 m3/s,
// 30 s). One pass forms the fluxes and tests them but corrects none: the
// predictor's divergence stays, and this channel blew up near the banks
// after about 27 s, its step falling towards zero under a stream of stress
// warnings. Start-up refuses it with one line; two passes and more run to
// the end without a warning, a pause or a value that is not a number.
TEST(StableStep, PressurePassCapOnATrapezoidalChannel) {
  for (const int cap : {1, 2, 3, 5}) {
    apptest::TempDir d;
    make_project(d, "[conditions]\ni_layer = 6\netime = 30.0\nftime = 30.0\nQ_const = 0.3\nk_disp = 10\n"
                    "NN_press_max = " + std::to_string(cap) + "\n"
                    "[grid]\nlength = 40.0\nwidth = 2.0\nbank_width = 1.0\nbank_height = 0.6\n"
                    "nx = 41\nny = 13\nslope = 0.001\n");
    const apptest::RunResult r = apptest::run_fluvia(d.path, "case.cgn");
    const StepLog g = read_log(r, 0.0, cap);
    int refusals = 0, warnings = 0;
    for (const std::string& l : r.lines) {
      if (l.find("NN_press_max must be at least 2") != std::string::npos) ++refusals;
      if (l.find("!!!!") != std::string::npos || l.find("rstg") != std::string::npos) ++warnings;
    }
    std::printf("trapezoid, NN_press_max %d: status %d, %d steps, end at %.3f s, passes mean %.2f; refusal lines %d, "
                "warning lines %d, lines with NaN %d\n",
                cap, r.status, g.steps, g.end_time, g.late_mean, refusals, warnings, g.nan_lines);
    const std::string tail = r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    if (cap < 2) {
      EXPECT_EQ(r.status, 1) << tail;
      EXPECT_EQ(refusals, 1) << tail;
      EXPECT_EQ(g.steps, 0) << tail;
    } else {
      EXPECT_EQ(r.status, 0) << cap << "\n" << tail;
      EXPECT_EQ(warnings + g.nan_lines, 0) << cap;
      EXPECT_GE(g.end_time, 29.5) << cap;
    }
  }
}

// A closed basin at rest under a 20 m/s wind along it: k grows from 0 while
// eps is still near 0, and the eddy viscosity must grow with it, not jump.
TEST(StableStep, ClosedBasinUnderWind) {
  apptest::TempDir d;
  make_project(d,
               "[conditions]\n"
               "i_layer = 6\netime = 60.0\nftime = 60.0\nQ_const = 0.0\nWL_const = 100.5\ni_WL_fixedQ = 2\n"
               "i_CLOSED = 1\ni_CFL = 0\ndt = 0.01\ni_wind = 1\nuwind10 = 20.0\nk_disp = 1\n"
               "[grid]\nlength = 20.0\nwidth = 2.0\nnx = 41\nny = 5\nslope = 0.0\nbed_elevation = 100.0\n");
  const apptest::RunResult r = apptest::run_fluvia(d.path, "case.cgn");
  const StepLog g = read_log(r, 0.0, 100);
  std::printf("wind basin 60 s: %d steps, end at %.3f s, passes mean %.2f, max %d; lines with NaN: %d (expected 0)\n",
              g.steps, g.end_time, g.late_mean, g.late_max, g.nan_lines);
  EXPECT_EQ(r.status, 0) << r.out.substr(r.out.size() > 4000 ? r.out.size() - 4000 : 0);
  EXPECT_EQ(g.nan_lines, 0);
  EXPECT_GE(g.end_time, 59.99);
  EXPECT_EQ(g.late_capped, 0);
}

}  // namespace
