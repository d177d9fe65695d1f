// Channels whose trapezoid banks carry vegetation cells, with wetting and
// drying. Vegetation splits the node columns at its corners: the top of the
// vegetated bottom layers is held where the starting grid put it while the
// bed and the surface move. With the vegetation drag off the split only
// changes how the layers are laid, so the flow must match that of the same
// channel without vegetation cells.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_fixture.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "grid/grid_move.hpp"
#include "validation/array_stream.hpp"
#include "validation/water_budget.hpp"

namespace {

using namespace fluvia;

// Thinnest layer of the interior node columns, as a share of its column's
// mean layer (negative when a layer is turned inside out).
double thinnest_layer() {
  double r = 1e30;
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) {
      const double mean = (ZP(i, j, nz) - ZP(i, j, 1)) / nl;
      for (int k = 1; k <= nl; ++k) r = std::min(r, (ZP(i, j, k + 1) - ZP(i, j, k)) / mean);
    }
  return r;
}

struct Outcome {
  int status = -1;              // exit status of the run's child process
  validation::Budget budget;
  double thinnest = 1e30;       // over start-up and every step
  std::vector<double> depth;    // mean depth of every cell row at the end (m)
  std::vector<double> q;        // discharge of every u-face section at the end (m3/s)
  std::vector<double> bed;      // cell-centre bed of every interior cell at the end (m)
};

using validation::get;
using validation::put;

// Runs the case to t_end in a child process (every run starts from a fresh
// field store); the console goes to `log`.
Outcome run(const std::string& toml, double t_end, const std::string& log, const std::string& out) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen(log.c_str(), "w", stdout)) _exit(91);
    if (!std::freopen("/dev/null", "r", stdin)) _exit(92);
    double thinnest = 1e30;
    validation::RunSetup s;
    s.after_startup = [&] { thinnest = thinnest_layer(); };
    s.each_step = [&](const validation::Budget&) {
      thinnest = std::min(thinnest, thinnest_layer());
      // A step that is not a positive number would hold the clock still; a
      // flow that blows up without turning NaN shrinks the Courant step
      // towards zero and the run would crawl on for ever. A hundred-
      // thousandth of a second means speeds of kilometres a second here.
      if (!(dt > 1e-5) || !std::isfinite(dt)) {
        std::printf("time step %g at t = %g\n", dt, fluvia::time);
        std::fflush(stdout);
        _exit(3);
      }
    };
    const validation::Budget b = validation::run_with_budget(toml, t_end, s);
    std::vector<double> depth, q, bed;
    for (int i = 1; i <= ni; ++i) depth.push_back(validation::section_depth(i));
    for (int i = 1; i <= nx; ++i) q.push_back(validation::section_discharge(i));
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) bed.push_back(zb(i, j));
    {
      std::ofstream f(out, std::ios::binary);
      f.write(reinterpret_cast<const char*>(&b), sizeof b);
      f.write(reinterpret_cast<const char*>(&thinnest), sizeof thinnest);
      for (const auto* a : {&depth, &q, &bed}) put(f, *a);
    }
    std::fflush(stdout);
    std::exit(0);  // removes the run's folder
  }
  Outcome o;
  int st = 0;
  if (pid < 0 || waitpid(pid, &st, 0) != pid) return o;
  o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  if (o.status != 0) return o;
  std::ifstream f(out, std::ios::binary);
  f.read(reinterpret_cast<char*>(&o.budget), sizeof o.budget);
  f.read(reinterpret_cast<char*>(&o.thinnest), sizeof o.thinnest);
  for (auto* a : {&o.depth, &o.q, &o.bed})
    if (!get(f, *a)) o.status = -2;
  return o;
}

// Last lines of a run's console.
std::string tail(const std::string& log) {
  std::ifstream f(log);
  std::vector<std::string> lines;
  for (std::string l; std::getline(f, l);) lines.push_back(l);
  std::string t;
  for (std::size_t n = lines.size() > 5 ? lines.size() - 5 : 0; n < lines.size(); ++n) t += lines[n] + "\n";
  return t;
}

struct BankCase {
  const char* name;
  const char* conditions;
  const char* grid;
  const char* vegetation;  // rectangle of vegetated cells
  const char* discharge;  // hydrograph discharges at 0, 20 and 1000 s (none: a constant inflow)
  double t_end;
  bool steady;  // at t_end the reach carries the inflow
};

// A movable bed under a vegetated bank: the start-up rebuilds the node bed
// from the cell beds, which lifts the bank's toe node above the top of its
// vegetated layer and lowers the bank's top node far below it. A flood that
// rises over banks vegetated while dry: the vegetated layers were laid on
// the dry film and would stay a thousandth of the other layers once wet. A
// flood that falls off vegetated banks: the layers above the plant tops,
// held still, were squeezed to a sliver over the thick vegetated layers as
// the banks drained.
const BankCase kCases[] = {
    {"MovableBedUnderVegetatedBank",
     "Q_const = 1.0\nm_bed = 1\n",
     "length = 10.0\nwidth = 5.0\nnx = 11\nny = 11\n",
     "rectangles = [ { i = [1, 10], j = [1, 3], value = 1 } ]\n", nullptr, 20.0, true},
    {"FloodRisingOverDryVegetatedBanks",
     "i_HYDRO = 1\ni_WL_variQ = 0\n",
     "length = 36.0\nwidth = 2.0\nnx = 19\nny = 10\n",
     "rectangles = [ { i = [1, 18], j = [1, 2], value = 1 } ]\n", "[0.1, 0.6, 0.6]", 40.0, false},
    {"FloodFallingOffVegetatedBanks",
     "i_HYDRO = 1\ni_WL_variQ = 0\n",
     "length = 36.0\nwidth = 2.0\nnx = 19\nny = 10\n",
     "rectangles = [ { i = [1, 18], j = [1, 3], value = 3 } ]\n", "[0.6, 0.1, 0.1]", 40.0, false},
};

std::string case_text(const BankCase& c, bool vegetated) {
  std::string t = std::string("[conditions]\ni_layer = 6\ni_WAD = 1\nk_disp = 100000\netime = 1000.0\nftime = 1000.0\n") +
                  "fname = \"result\"\nout_path = \"out\"\n" + c.conditions +
                  "[grid]\nslope = 0.001\nbank_width = 1.0\nbank_height = 0.6\n" + c.grid +
                  "[cells]\nRoughness = 0\n";
  if (vegetated) t += std::string("[cells.Vegetation]\nvalue = 0\n") + c.vegetation;
  if (c.discharge != nullptr)
    t += std::string("[tables.Q_only]\ntime = [0.0, 20.0, 1000.0]\ndischarge = ") + c.discharge + "\n";
  return t;
}

class VegetatedBanks : public ::testing::TestWithParam<BankCase> {};

TEST_P(VegetatedBanks, LayersStayOpenAndTheFlowIsThatOfThePlainGrid) {
  const BankCase& c = GetParam();
  apptest::TempDir dir;
  const Outcome plain = run(case_text(c, false), c.t_end, dir.file("plain.log"), dir.file("plain.bin"));
  ASSERT_EQ(plain.status, 0) << tail(dir.file("plain.log"));
  const Outcome veg = run(case_text(c, true), c.t_end, dir.file("veg.log"), dir.file("veg.bin"));
  ASSERT_EQ(veg.status, 0) << tail(dir.file("veg.log"));
  const auto& b = veg.budget;
  std::printf("%s: steps %lld (plain %lld)  thinnest layer %.4f of its column's mean (plain %.4f)\n", c.name,
              (long long)b.steps, (long long)plain.budget.steps, veg.thinnest, plain.thinnest);
  std::printf("%s: in %.5f out %.5f dV %.5f imbalance %.3f %% of inflow (by cell surfaces %.3f %%)\n", c.name,
              b.inflow, b.outflow, b.v - b.v0, 100.0 * b.imbalance() / b.inflow, 100.0 * b.imbalance_cells() / b.inflow);
  double dh = 0.0, dq = 0.0, dz = 0.0;
  for (std::size_t i = 0; i < veg.depth.size(); ++i) dh = std::max(dh, std::abs(veg.depth[i] - plain.depth[i]));
  for (std::size_t i = 0; i < veg.q.size(); ++i) dq = std::max(dq, std::abs(veg.q[i] - plain.q[i]));
  for (std::size_t i = 0; i < veg.bed.size(); ++i) dz = std::max(dz, std::abs(veg.bed[i] - plain.bed[i]));
  const std::size_t mid = veg.depth.size() / 2;
  std::printf("%s: row depth first / middle / last %.4f %.4f %.4f m (plain %.4f %.4f %.4f), largest difference %.4f m\n",
              c.name, veg.depth.front(), veg.depth[mid], veg.depth.back(), plain.depth.front(), plain.depth[mid],
              plain.depth.back(), dh);
  std::printf("%s: Q inlet / middle / outlet %.4f %.4f %.4f m3/s (plain %.4f %.4f %.4f), largest difference %.4f; "
              "largest bed difference %.4f m\n",
              c.name, veg.q.front(), veg.q[mid], veg.q.back(), plain.q.front(), plain.q[mid], plain.q.back(), dq, dz);
  // Every layer keeps at least half its column's mean layer (the split
  // node at the plant tops moves no further than keeps that).
  EXPECT_GE(veg.thinnest, kThinnestVegetationPart - 1e-9);
  EXPECT_LE(std::abs(b.imbalance()), 2e-3 * b.inflow);
  EXPECT_LE(std::abs(b.imbalance_cells()), 2e-3 * b.inflow);
  // Same water: depths along the reach, the water taken in so far and, once
  // the reach is steady, the discharges.
  EXPECT_LT(dh, 0.02);
  const double dv = b.v - b.v0, dv_plain = plain.budget.v - plain.budget.v0;
  std::printf("%s: water stored since the start %.4f m3 (plain %.4f)\n", c.name, dv, dv_plain);
  EXPECT_LE(std::abs(dv - dv_plain), 0.02 * std::abs(dv_plain) + 0.01 * b.inflow);
  if (c.steady) {
    EXPECT_LT(dq, 0.01 * veg.q.front());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, VegetatedBanks, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
