// Uniform flow in a periodic straight reach: the depth the solver settles at
// under the level control, for several layer counts, against the depth the
// friction laws give for the reach; and the bed friction velocity and bed
// load of the sediment model in that flow.
//
// Reach: 20 m long, 4 m wide, bed slope 0.004, Manning n 0.025 on the bed,
// free-slip side walls (i_WALLSLIP = 0), so the bed alone carries the weight
// of the water and the strip (wide-channel) laws apply. The level control
// raises or lowers the water until the reach carries Q = 3.19 m3/s.
//   one layer:    the Manning law itself, depth (q n / sqrt(S))^(3/5);
//   several:      the rough-wall log law with ks = (n/0.0417)^6 at every
//                 height; its depth average U/u* = 8.5 + (ln(h/ks) - 1)/0.41
//                 with u* = sqrt(g h S) fixes the log-law depth.
#include <gtest/gtest.h>

#include <cgnslib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <future>
#include <string>
#include <vector>

#include "app/app_fixture.hpp"
#include "app/run.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "sediment/sed_para.hpp"
#include "validation/water_budget.hpp"

namespace {

namespace fs = std::filesystem;
using apptest::TempDir;

constexpr double kLength = 20.0, kWidth = 4.0, kSlope = 0.004, kN = 0.025, kQ = 3.19;
constexpr double kG = 9.81;

// Case description of the reach with `layers` layers run for `etime` s.
std::string reach_toml(int layers, double etime, const std::string& out, const std::string& extra) {
  char buf[2048];
  std::snprintf(buf, sizeof buf,
                "[conditions]\n"
                "i_layer = %d\n"
                "etime = %.1f\n"
                "ftime = %.1f\n"
                "Q_const = %.2f\n"
                "AN_a = %.3f\n"
                "AN_wll = %.3f\n"
                "i_WALLSLIP = 0\n"
                "i_REP = 1\n"
                "i_gh_PBC = 2\n"
                "i_CFL = 1\n"
                "c_CFL = 0.1\n"
                "k_disp = 1000000\n"
                "fname = \"res\"\n"
                "out_path = \"%s\"\n"
                "%s\n"
                "[grid]\n"
                "length = %.1f\n"
                "width = %.1f\n"
                "nx = 3\n"
                "ny = 4\n"
                "slope = %.4f\n"
                "bed_elevation = 100.0\n"
                "[cells]\n"
                "Roughness = 0\n",
                layers, etime, etime, kQ, kN, kN, out.c_str(), extra.c_str(), kLength, kWidth, kSlope);
  return buf;
}

// Builds the project file P.cgn in dir from the TOML text.
bool build_case(const std::string& dir, const std::string& toml) {
  std::ofstream(dir + "/case.toml") << toml;
  const std::string cmd = std::string("'") + FLUVIA_CASE_EXE + "' '" + dir + "/case.toml' -o '" + dir +
                          "/P.cgn' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Mean of the node field "Depth" over the surface nodes of the last result set.
double last_mean_depth(const std::string& path) {
  int fn = 0;
  if (cg_open(path.c_str(), CG_MODE_READ, &fn) != CG_OK) return NAN;
  int nb = 0, base = 0;
  cg_nbases(fn, &nb);
  for (int b = 1; b <= nb; ++b) {
    char name[33];
    int cd = 0, pd = 0;
    cg_base_read(fn, b, name, &cd, &pd);
    if (std::string(name) == "Result") base = b;
  }
  double mean = NAN;
  cgsize_t size[9];
  char zone[33];
  int nsol = 0;
  if (base != 0 && cg_zone_read(fn, base, 1, zone, size) == CG_OK && cg_nsols(fn, base, 1, &nsol) == CG_OK &&
      nsol > 0) {
    const cgsize_t nx = size[0], ny = size[1], nz = size[2];
    std::vector<double> d(std::size_t(nx * ny * nz));
    cgsize_t lo[3] = {1, 1, 1}, hi[3] = {nx, ny, nz};
    if (cg_field_read(fn, base, 1, nsol, "Depth", CGNS_ENUMV(RealDouble), lo, hi, d.data()) == CG_OK) {
      double s = 0.0;
      for (cgsize_t n = 0; n < nx * ny; ++n) s += d[std::size_t((nz - 1) * nx * ny + n)];
      mean = s / double(nx * ny);
    }
  }
  cg_close(fn);
  return mean;
}

// Depth at which the depth-averaged rough-wall log law carries the unit
// discharge q on slope S: q = h sqrt(g h S) (8.5 + (ln(h/ks) - 1)/0.41).
double log_law_depth(double q, double S, double ks) {
  double lo = 2.0 * ks, hi = 10.0;
  for (int it = 0; it < 200; ++it) {
    const double h = 0.5 * (lo + hi);
    const double qh = h * std::sqrt(kG * h * S) * (8.5 + (std::log(h / ks) - 1.0) / 0.41);
    (qh < q ? lo : hi) = h;
  }
  return 0.5 * (lo + hi);
}

// The first cell of twenty layers lies a quarter of ks above the bed; the
// wall dissipation there must follow the velocity law of the roughness layer,
// or the depth falls with every added layer (1.3 % from six to twenty layers
// when it was u*^3/(kappa y) at the cell centre).
TEST(UniformReach, DepthHardlyDependsOnTheLayerCount) {
  TempDir d;
  const int layers[] = {1, 3, 6, 10, 20};
  std::vector<std::string> dirs;
  for (int nl : layers) {
    std::string name = "L";  // appended: GCC 12 at -O3 warns falsely on "L" + temporary
    name += std::to_string(nl);
    const std::string dir = d.file(name);
    fs::create_directories(dir + "/out");
    // From the Manning depth the runs settle within 0.2 % in 40 s; three
    // layers take longer, and are cheap.
    ASSERT_TRUE(build_case(dir, reach_toml(nl, nl == 3 ? 90.0 : 45.0, dir + "/out", ""))) << nl;
    dirs.push_back(dir);
  }
  // The five runs are independent processes: run them side by side.
  std::vector<std::future<apptest::RunResult>> runs;
  for (const std::string& dir : dirs)
    runs.push_back(std::async(std::launch::async, [dir] { return apptest::run_fluvia(dir, "P.cgn"); }));
  std::vector<double> h;
  for (std::size_t n = 0; n < dirs.size(); ++n) {
    const apptest::RunResult r = runs[n].get();
    ASSERT_EQ(r.status, 0) << layers[n] << " layers\n" << r.out.substr(r.out.size() > 4000 ? r.out.size() - 4000 : 0);
    h.push_back(last_mean_depth(dirs[n] + "/P.cgn"));
  }

  const double q = kQ / kWidth;
  const double h_manning = std::pow(q * kN / std::sqrt(kSlope), 0.6);
  const double ks = std::pow(kN / 0.0417, 6.0);
  const double h_log = log_law_depth(q, kSlope, ks);
  std::printf("strip Manning depth %.4f m, log-law depth %.4f m (ks %.4f m)\n", h_manning, h_log, ks);
  std::printf("layers  depth (m)  vs Manning  vs log law\n");
  for (std::size_t n = 0; n < h.size(); ++n)
    std::printf("%6d  %9.4f  %+9.2f%%  %+9.2f%%\n", layers[n], h[n], 100.0 * (h[n] / h_manning - 1.0),
                100.0 * (h[n] / h_log - 1.0));

  // One layer: the Manning law of the whole depth.
  EXPECT_NEAR(h[0], h_manning, 0.01 * h_manning);
  // Six, ten and twenty layers agree within 1 % and lie within 2 % of three.
  for (std::size_t a = 2; a < h.size(); ++a) {
    for (std::size_t b = a + 1; b < h.size(); ++b)
      EXPECT_NEAR(h[a], h[b], 0.01 * h[b]) << layers[a] << " and " << layers[b] << " layers";
    EXPECT_NEAR(h[a], h[1], 0.02 * h[1]) << layers[a] << " and 3 layers";
  }
  // Several layers: near the log-law depth. With the standard constants the
  // k-epsilon column carries k and epsilon close to the measured open-channel
  // distributions, whose eddy viscosity 0.09 k^2/eps lies about a fifth
  // below the parabolic one of the log law in the outer half: the column runs
  // faster than the log law there (a wake), and the depth lies about 4 %
  // below it. The excess of the mean velocity stays near 0.9 u* in a reach
  // twice as deep (slope 0.002, h/ks 21, about 1 m): 3.4, 3.7 and 3.9 %
  // below its log-law depth at 6, 10 and 20 layers, so a larger relative
  // depth hardly narrows the gap.
  for (std::size_t n = 1; n < h.size(); ++n) {
    EXPECT_LT(h[n], h_log) << layers[n] << " layers";
    EXPECT_NEAR(h[n], h_log, 0.045 * h_log) << layers[n] << " layers";
  }
}

// Movable bed of sand (d = 1 mm) in the same reach with six layers, run in
// this process so that the bed step's own fields can be read afterwards: the
// bed friction velocity equals sqrt(g h S) of the uniform flow, and the
// bed-load rate is the formula's 8 sqrt(s g d^3) (tau* - tau*c)^1.5 at it.
TEST(UniformReach, BedLoadAtTheFrictionVelocityOfTheFlow) {
  using namespace fluvia;
  TempDir d;
  fs::create_directories(d.file("out"));
  ASSERT_TRUE(build_case(d.path, reach_toml(6, 60.0, d.file("out"),
                                            "m_bed = 1\ni_SED = 1\ni_BEDL = 1\nDM0 = 0.001\n")));
  const std::string project = d.file("P.cgn");
  std::string a0 = "fluvia", a1 = project;
  char* argv[] = {a0.data(), a1.data(), nullptr};
  // The solver's console lines go to this test's output.
  ASSERT_EQ(fluvia_main(2, argv), 0);

  double us = 0.0, h = 0.0, qb = 0.0;
  int n = 0;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) {
      us += us_bed(i, j);
      h += zpc(i, j) - zb(i, j);
      ++n;
    }
  us /= n;
  h /= n;
  // Bed load through the streamwise faces, m2/s: the contravariant flux
  // times the cell length.
  int nf = 0;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i, ++nf) qb += qb_up(i, j) * std::sqrt(g11_up(i, j, 1));
  qb /= nf;

  const double us_flow = std::sqrt(kG * h * kSlope);
  const double tau = us * us / (s_sed * 9.81 * DM0);
  const double q_formula = 8.0 * std::sqrt(s_sed * 9.81 * DM0 * DM0 * DM0) * std::pow(tau - Tsc, 1.5);
  std::printf("depth %.4f m: u* of the bed step %.5f m/s, sqrt(g h S) %.5f m/s (%+.2f %%)\n", h, us, us_flow,
              100.0 * (us / us_flow - 1.0));
  std::printf("bed load %.4e m2/s, formula at that u* %.4e m2/s\n", qb, q_formula);
  EXPECT_NEAR(us, us_flow, 0.05 * us_flow);
  ASSERT_GT(tau, Tsc);
  // The transverse-slope correction adds a few parts in a thousand along a
  // sloping bed.
  EXPECT_NEAR(qb, q_formula, 0.01 * q_formula);
}

// The shipped example (50 m, slope 1/1000, 1 m3/s, six layers) as it is run:
// from its start the flow settles towards the uniform depth the downstream
// level is set to, so the water surface over the middle half of the reach
// falls nearly with the bed (it fell at 0.88 of the bed slope when the wall
// dissipation of the thin first layer was too large and the reach ran too
// shallow), and every section carries the inflow.
TEST(UniformReach, ExampleSurfaceFallsWithTheBed) {
  using namespace fluvia;
  std::ifstream f(std::string(FLUVIA_SOURCE_DIR) + "/examples/straight-channel/case.toml");
  std::stringstream ss;
  ss << f.rdbuf();
  validation::run_with_budget(ss.str(), 60.0);

  // Least-squares slope of the row-mean surface over the middle half.
  double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
  int n = 0;
  for (int i = ni / 4 + 1; i <= 3 * ni / 4; ++i, ++n) {
    double x = 0.0, z = 0.0;
    for (int j = 1; j <= nj; ++j) {
      x += xpc(i, j);
      z += zpc(i, j);
    }
    x /= nj;
    z /= nj;
    sx += x;
    sy += z;
    sxx += x * x;
    sxy += x * z;
  }
  const double fall = -(n * sxy - sx * sy) / (n * sxx - sx * sx);
  const double q_in = validation::section_discharge(1);
  std::printf("surface slope over the middle half %.6f (bed 0.001), inflow %.5f m3/s\n", fall, q_in);
  EXPECT_NEAR(fall, 0.001, 0.1 * 0.001);
  for (int i = 2; i <= nx; ++i)
    EXPECT_NEAR(validation::section_discharge(i), q_in, 0.005 * q_in) << "section " << i;
}

}  // namespace
