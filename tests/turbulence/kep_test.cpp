// The k-epsilon step: decay, production and diffusion in the transported
// cells, wall, surface and single-layer values, the step's ghost and level
// copies, and its messages.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/console.hpp"
#include "common/flat_view.hpp"
#include "inflow/kep_inlet.hpp"
#include "turb_fixture.hpp"
#include "turbulence/kep_boundary.hpp"
#include "turbulence/kep_gradflux.hpp"
#include "turbulence/tkephy.hpp"
#include "turbulence/work_arrays.hpp"

namespace fluvia {
namespace {

using test::Affine;

const bool stdin_closed = std::freopen("/dev/null", "r", stdin) != nullptr;

// Plain and weighted k and epsilon from a formula of the cell indices.
void set_turbulence(const std::function<double(int, int, int)>& k, const std::function<double(int, int, int)>& e) {
  for (int kk = 0; kk <= nl + 2; ++kk)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        k_c(i, j, kk) = k(i, j, kk);
        eps_c(i, j, kk) = e(i, j, kk);
        rgdk_c(i, j, kk) = rgd_c(i, j, kk) * k_c(i, j, kk);
        rgdeps_c(i, j, kk) = rgd_c(i, j, kk) * eps_c(i, j, kk);
      }
}

double k_new(int i, int j, int k) { return rgdk_c(i, j, k) / rgd_c(i, j, k); }
double e_new(int i, int j, int k) { return rgdeps_c(i, j, k) / rgd_c(i, j, k); }

// Interior cells follow the k-epsilon equations without diffusion where k
// and epsilon have no curvature; the vertical advection is relative to the
// moving grid.
struct OdeCase {
  const char* name;
  double U, W, Wg;  // uniform contravariant velocities (cells/s)
  double Pk, dt;
};

class KepOde : public ::testing::TestWithParam<OdeCase> {};

TEST_P(KepOde, OneStepWithPointImplicitDissipation) {
  const OdeCase c = GetParam();
  test::make_channel(7, 6, 5, Affine{});
  i_REP = 1;
  dt = c.dt;
  const double E0 = 0.004;
  auto K0 = [](int, int, int k) { return 0.02 + 0.003 * k; };
  set_turbulence(K0, [&](int, int, int) { return E0; });
  U_up.fill(c.U);
  W_wp.fill(c.W);
  Wgvel_wp.fill(c.Wg);
  Nt_c.fill(0.01);
  Pk_c.fill(c.Pk);
  TKEPHY();
  for (int k = 2; k <= nl - 1; ++k)
    for (int j = 2; j <= nj - 1; ++j)
      for (int i = 1; i <= ni; ++i) {
        // Dissipation point-implicit with the old rate eps/k.
        const double k0 = K0(i, j, k);
        const double k1 = (k0 + c.dt * c.Pk) / (1.0 + c.dt * E0 / k0);
        const double e1 = (E0 + c.dt * 1.44 * E0 / k0 * c.Pk) / (1.0 + 1.92 * c.dt * E0 / k0);
        ASSERT_NEAR(k_new(i, j, k), k1, 1e-14) << i << j << k;
        ASSERT_NEAR(e_new(i, j, k), e1, 1e-14) << i << j << k;
        ASSERT_GT(k_new(i, j, k), 0.0);
        ASSERT_GT(e_new(i, j, k), 0.0);
      }
  // The two levels above the top layer repeat it, ghosts included.
  for (int j = -1; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i)
      for (const int kk : {nl + 1, nl + 2}) {
        ASSERT_EQ(rgdk_c(i, j, kk), rgdk_c(i, j, nl));
        ASSERT_EQ(rgdeps_c(i, j, kk), rgdeps_c(i, j, nl));
      }
  // Periodic channel: the i ghosts copy one period away.
  EXPECT_EQ(rgdk_c(0, 3, 2), rgdk_c(ni, 3, 2));
  EXPECT_EQ(rgdk_c(nx, 3, 2), rgdk_c(1, 3, 2));
}

INSTANTIATE_TEST_SUITE_P(Cases, KepOde,
                         ::testing::Values(OdeCase{"decay_at_rest", 0, 0, 0, 0, 0.01},
                                           OdeCase{"grid_moving_with_the_flow", 0.7, 0.5, 0.5, 0, 0.01},
                                           OdeCase{"production", 0.7, 0, 0, 0.003, 0.01},
                                           // Steps of ten times k/eps (k/eps = 6.5 s in layer 2) and
                                           // beyond: the explicit sinks would turn k and eps negative.
                                           OdeCase{"ten_decay_times", 0, 0, 0, 0, 65.0},
                                           OdeCase{"ten_decay_times_with_production", 0.7, 0, 0, 0.003, 65.0},
                                           OdeCase{"very_long_step", 0, 0, 0, 0, 1e6}),
                         [](const auto& p) { return std::string(p.param.name); });

// Orthogonal diffusion: k = a x^2, eps = b x^2 on a closed channel give
// d(k)/dt = (nu + nu_t) 2a and d(eps)/dt = (nu_t/1.3 + nu) 2b besides the
// sources.
TEST(KepDiffusion, CurvatureAlongTheChannel) {
  Affine g;
  test::make_channel(9, 6, 5, g);
  i_CLOSED = 1;
  const double a = 0.002, b = 0.0004, nt = 0.05;
  auto x = [&](int i) { return (i - 0.5) * g.dx; };
  set_turbulence([&](int i, int, int) { return 0.01 + a * x(i) * x(i); },
                 [&](int i, int, int) { return 0.001 + b * x(i) * x(i); });
  Nt_c.fill(nt);
  Pk_c.fill(0.0);  // no production of k (a step forms it before the transport)
  TKEPHY();
  for (int k = 2; k <= nl - 1; ++k)
    for (int j = 2; j <= nj - 1; ++j)
      for (int i = 2; i <= ni - 1; ++i) {
        const double k0 = k_c(i, j, k), e0 = eps_c(i, j, k);
        const double r = e0 / k0;  // dissipation rate, point-implicit
        EXPECT_NEAR(k_new(i, j, k), (k0 + dt * (1e-6 + nt) * 2 * a) / (1.0 + dt * r), 1e-14);
        EXPECT_NEAR(e_new(i, j, k), (e0 + dt * (nt / 1.3 + 1e-6) * 2 * b) / (1.0 + 1.92 * dt * r), 1e-14);
      }
}

// On a sloped grid k = k0 + a x z has no Laplacian: the orthogonal part
// -2 a S (nu + nu_t) is cancelled by the cross-derivative part.
TEST(KepDiffusion, CrossDerivativesOnASlopedGrid) {
  Affine g;
  g.slope = 0.2;
  test::make_channel(9, 6, 6, g);
  i_CLOSED = 1;
  const double a = 0.003;
  auto kf = [&](int i, int j, int k) { return 0.5 + a * g.x(i + 0.5, j + 0.5) * g.z(i + 0.5, j + 0.5, k + 0.5); };
  set_turbulence(kf, [](int, int, int) { return 0.0; });
  Nt_c.fill(0.05);
  Pk_c.fill(0.0);  // no production of k (a step forms it before the transport)
  TKEPHY();
  for (int k = 3; k <= nl - 2; ++k)
    for (int j = 2; j <= nj - 1; ++j)
      for (int i = 2; i <= ni - 1; ++i) EXPECT_NEAR(k_new(i, j, k), kf(i, j, k), 1e-14) << i << j << k;
}

// On a periodic channel the fields shifted s columns along it give the new
// values shifted s columns: the faces at the ends of a row (the first and
// the periodic last) are interior faces of the shifted run. The grid is
// skewed and sloped, so every i face carries cross-derivative terms, and k
// and epsilon vary over the rows, so a face term not formed for the row
// itself (one left from the row before) differs from the right one.
TEST(KepDiffusion, RowEndFacesAsInteriorFacesOfAShiftedField) {
  Affine g;
  g.slope = 0.2;
  g.skew = 0.3;
  const int s = 3;
  std::vector<double> first[2];  // k and epsilon of the unshifted run
  for (const int shift : {0, s}) {
    test::make_channel(9, 7, 6, g);
    i_REP = 1;
    // Periodic in i with period ni, ghosts included.
    auto col = [&](int i) { return 2.0 * M_PI * (((i + shift) % ni + ni) % ni) / ni; };
    set_turbulence(
        [&](int i, int j, int k) {
          return 0.05 + 0.01 * std::sin(col(i)) * (1.0 + 0.3 * j) + 0.004 * k * k + 0.002 * j * k;
        },
        [&](int i, int j, int k) { return 0.003 + 0.001 * std::cos(col(i)) * (1.0 + 0.2 * k) + 0.0003 * j * j * k; });
    Nt_c.fill(0.05);
    Pk_c.fill(0.0);
    TKEPHY();
    for (int k = 1; k <= nl; ++k)
      for (int j = 1; j <= nj; ++j)
        for (int i = 1; i <= ni; ++i) {
          if (shift == 0) {
            first[0].push_back(k_new(i, j, k));
            first[1].push_back(e_new(i, j, k));
            continue;
          }
          // Cell i of this run holds the fields of cell i + s of the first.
          const int i0 = (i - 1 + s) % ni + 1;
          const std::size_t m = (std::size_t(k - 1) * nj + std::size_t(j - 1)) * ni + std::size_t(i0 - 1);
          EXPECT_NEAR(k_new(i, j, k), first[0][m], 1e-14) << i << "," << j << "," << k;
          EXPECT_NEAR(e_new(i, j, k), first[1][m], 1e-15) << i << "," << j << "," << k;
        }
  }
}

// Wall cells: k = u*^2/0.3 and eps = u*^3/(0.4 y) with u* from the wall law
// at half the cell size y; the top cell copies k from below and takes
// eps = 0.410791918 k^1.5/y_s.
double smooth_law(double U, double y) {
  // U/u* = ln(u* y/nu)/0.41 + 5.5
  double us = 0.05 * U;
  for (int n = 0; n < 200; ++n) us = U / (std::log(us * y / 1e-6) / 0.41 + 5.5);
  return us;
}

struct WallLawCase {
  const char* name;
  int ufri, wfri;
  int i, j, k;        // the wall cell
  int bi, bj, bk;     // a blocked cell (bi = 0: none)
  double u0;          // streamwise speed (m/s)
  double y;           // expected wall distance
  std::function<double(double)> ustar;  // expected u* from the speed
  double tol;
};

class WallValues : public ::testing::TestWithParam<WallLawCase> {};

TEST_P(WallValues, WallFunctionAndSurfaceValue) {
  const WallLawCase& c = GetParam();
  // First order forms the transport of a whole row first and the wall
  // cells after it: both schemes must leave the wall law's values there.
  for (const int scheme : {1, 2}) {
    SCOPED_TRACE(scheme == 1 ? "first order" : "limited third order");
    Affine g;
    test::make_channel(7, 6, 4, g);
    i_SCHEME = scheme;
    i_REP = 1;
    i_UFRI = c.ufri;
    i_WFRI = c.wfri;
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) ks(i, j) = (j <= 0) ? 0.05 : 0.01;
    if (c.bi != 0) {
      LCB(c.bi, c.bj, c.bk) = 1;
      test::sync_flcb();
    }
    set_turbulence([](int, int, int) { return 0.01; }, [](int, int, int) { return 0.001; });
    U_up.fill(c.u0 / g.dx);
    Nt_c.fill(0.001);
    TKEPHY();
    const double us = c.ustar(c.u0);
    const double k_w = us * us / 0.3, e_w = us * us * us / (0.4 * c.y);
    EXPECT_NEAR(k_new(c.i, c.j, c.k), k_w, c.tol * k_w);
    EXPECT_NEAR(e_new(c.i, c.j, c.k), e_w, c.tol * e_w);
    // Surface layer of the same column.
    const double ks_ = k_new(c.i, c.j, nl - 1);
    EXPECT_EQ(rgdk_c(c.i, c.j, nl), rgdk_c(c.i, c.j, nl - 1));
    EXPECT_NEAR(e_new(c.i, c.j, nl), 0.410791918 * std::pow(ks_, 1.5) / (0.5 * g.dz), 1e-13);
  }
}

// A closed cell inside the flow: each of its six neighbours, in rows that
// have no other closed cell near them, takes the wall values, and the cell
// the background. Both schemes transport every cell of a row in one pass
// and then give the closed cell and the wall cells their own values (the
// cell-by-cell third-order loop runs only when debugging): the values agree
// bit for bit, and the closed cell keeps none of what its transport formed.
TEST(WallValues, EveryNeighbourOfAnObstacleCell) {
  const int cells[7][3] = {{4, 4, 3}, {3, 4, 3}, {5, 4, 3}, {4, 3, 3}, {4, 5, 3}, {4, 4, 2}, {4, 4, 4}};
  double first[7][2] = {};
  const double k_bg = AK_bg, e_bg = EP_bg;
  AK_bg = 3e-4;
  EP_bg = 2e-5;
  for (const int scheme : {1, 2}) {
    Affine g;
    test::make_channel(9, 8, 6, g);
    i_SCHEME = scheme;
    i_REP = 1;
    LCB(4, 4, 3) = 1;
    test::sync_flcb();
    set_turbulence([](int i, int j, int k) { return 0.01 + 0.001 * i + 0.0005 * j + 0.0002 * k; },
                   [](int, int, int) { return 0.001; });
    U_up.fill(0.8 / g.dx);
    Nt_c.fill(0.001);
    TKEPHY();
    EXPECT_EQ(rgdk_c(4, 4, 3), AK_bg * rgd_c(4, 4, 3)) << "scheme " << scheme;
    EXPECT_EQ(rgdeps_c(4, 4, 3), EP_bg * rgd_c(4, 4, 3)) << "scheme " << scheme;
    for (int m = 0; m < 7; ++m) {
      const int i = cells[m][0], j = cells[m][1], k = cells[m][2];
      SCOPED_TRACE(testing::Message() << "cell " << i << "," << j << "," << k);
      if (scheme == 1) {
        first[m][0] = rgdk_c(i, j, k);
        first[m][1] = rgdeps_c(i, j, k);
      } else {
        EXPECT_EQ(first[m][0], rgdk_c(i, j, k));
        EXPECT_EQ(first[m][1], rgdeps_c(i, j, k));
      }
    }
  }
  AK_bg = k_bg;
  EP_bg = e_bg;
}

// The limited third-order transport forms the fluxes of a row for every
// cell at once, each face once, and lets each cell choose between the
// limited and the upwind flux of a face; the run with diagnostics forms
// them cell by cell. Both give the same new values bit for bit, with
// closed cells one and two cells away in every direction (stencils that
// fall back to upwind), the stencil ends of a non-periodic direction, the
// layers next to the bed and the surface, extrema that the limiter clips,
// and velocities of both signs.
TEST(ThirdOrderRows, SameAsCellByCell) {
  struct Case {
    const char* name;
    int i_rep, j_rep, i_closed, wallslip;
  };
  const Case cases[] = {{"periodic", 1, 0, 0, 1},
                        {"periodic_across_too", 1, 1, 0, 1},
                        {"closed_ends", 0, 0, 1, 1},
                        {"open_channel_slip_walls", 0, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint64_t> kept;  // bits of k and epsilon of the vector rows
    for (const int dbg : {0, 1}) {
      Affine g;
      test::make_channel(12, 9, 8, g);
      i_REP = c.i_rep;
      j_REP = c.j_rep;
      i_CLOSED = c.i_closed;
      i_WALLSLIP = c.wallslip;
      i_debug2 = dbg;
      for (const auto [i, j, k] : {std::array{5, 4, 4}, {2, 6, 3}, {10, 2, 5}, {7, 7, 2}, {8, 5, 6}}) LCB(i, j, k) = 1;
      test::sync_flcb();
      set_turbulence(
          [](int i, int j, int k) { return 0.012 + 0.006 * std::sin(1.3 * i) * std::cos(0.7 * j) + 0.0004 * k * k; },
          [](int i, int j, int k) { return 0.002 + 0.001 * std::cos(0.9 * i + 0.5 * k) * std::sin(1.1 * j); });
      for (int k = 0; k <= nl + 2; ++k)
        for (int j = -1; j <= ny + 1; ++j)
          for (int i = -1; i <= nx + 1; ++i) {
            U_up(i, j, k) = 0.6 * std::sin(0.9 * i + 0.4 * j + 0.3 * k) / g.dx;
            V_vp(i, j, k) = 0.3 * std::cos(0.5 * i - 0.8 * j + 0.2 * k) / g.dy;
            W_wp(i, j, k) = 0.2 * std::sin(0.7 * i + 0.3 * j - 0.9 * k) / g.dz;
            Wgvel_wp(i, j, k) = 0.05 * std::cos(0.4 * i + 0.6 * j) / g.dz;
            Nt_c(i, j, k) = 0.001 + 0.0005 * std::cos(0.3 * i * j + k);
            Pk_c(i, j, k) = 0.0002 * (1.0 + std::sin(0.8 * i + j + k));
          }
      ::testing::internal::CaptureStdout();
      TKEPHY();
      EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
      std::size_t m = 0;
      for (int k = 0; k <= nl + 2; ++k)
        for (int j = -1; j <= ny + 1; ++j)
          for (int i = -1; i <= nx + 1; ++i)
            for (const Array3<double>* a : {&rgdk_c, &rgdeps_c}) {
              const std::uint64_t bits = std::bit_cast<std::uint64_t>((*a)(i, j, k));
              if (dbg == 0)
                kept.push_back(bits);
              else
                ASSERT_EQ(kept[m++], bits) << i << "," << j << "," << k;
            }
    }
  }
}

const double dz_ = Affine{}.dz, dy_ = Affine{}.dy;
auto log_law(double ks_) {
  return [=](double U) { return U / (8.5 + 2.5 * std::max(std::log(0.5 * dz_ / ks_), 0.0)); };
}
auto manning_law(double n, double y) {
  return [=](double U) { return U / std::max(8.5, 8.5 + std::log(y / std::pow(n / 0.0417, 6)) / 0.41); };
}

INSTANTIATE_TEST_SUITE_P(
    Laws, WallValues,
    ::testing::Values(
        WallLawCase{"bed_smooth", 1, 1, 3, 3, 1, 0, 0, 0, 0.05, 0.5 * dz_,
                    [](double U) { return smooth_law(U, 0.5 * dz_); }, 2e-3},
        WallLawCase{"bed_roughness_height", 2, 1, 3, 3, 1, 0, 0, 0, 0.8, 0.5 * dz_, log_law(0.01), 1e-12},
        WallLawCase{"bed_manning", 3, 1, 3, 3, 1, 0, 0, 0, 0.8, 0.5 * dz_, manning_law(0.025, 0.5 * dz_), 1e-12},
        WallLawCase{"bed_at_rest", 2, 1, 3, 3, 1, 0, 0, 0, 0.0, 0.5 * dz_, log_law(0.01), 1e-12},
        WallLawCase{"bed_and_bank_corner_uses_the_bed_law", 2, 3, 3, 1, 1, 0, 0, 0, 0.8, 0.5 * dz_, log_law(0.01),
                    1e-12},
        WallLawCase{"ceiling_uses_the_wall_option", 3, 2, 3, 3, 2, 3, 3, 3, 0.8, 0.5 * dz_, log_law(0.01), 1e-12},
        WallLawCase{"side_wall_takes_the_bank_roughness", 1, 2, 3, 1, 2, 0, 0, 0, 0.8, 0.5 * dy_,
                    [](double U) { return U / (8.5 + 2.5 * std::max(std::log(0.5 * dy_ / 0.05), 0.0)); }, 1e-12},
        WallLawCase{"side_wall_manning", 1, 3, 3, 1, 2, 0, 0, 0, 0.8, 0.5 * dy_, manning_law(0.02, 0.5 * dy_),
                    1e-12}),
    [](const auto& p) { return std::string(p.param.name); });

// Inside the roughness layer of a rough wall (half the cell size y below ks)
// the speed follows U/u* = 8.5 ln(1 + 30 y/ks)/ln 31, the log law at the
// distance (ks + 30 y)/31, and the wall dissipation is u*^3/(0.4 (ks + 30 y)/31):
// finite however thin the cell, not u*^3/(0.4 y), which grows without bound
// as the layers get thinner and drove the depth of a uniform reach down with
// every added layer.
TEST(WallValues, DissipationInsideTheRoughnessLayer) {
  struct Case {
    const char* name;
    int ufri, wfri;
    int i, j, k;  // the wall cell
    double y;     // half the cell size across the wall
    double ks;    // roughness height of the wall
    bool across;  // the speed along the wall runs in j (an obstacle face in i)
    std::function<void()> roughen;
  };
  const double n = 0.04, ks_n = std::pow(n / 0.0417, 6);
  const double dx_ = Affine{}.dx;
  // A block at (i, j, k) of the cell layer above the bed, for a ceiling
  // over the cell below it or an obstacle face beside it.
  const auto block = [](int i, int j, int k) {
    LCB(i, j, k) = 1;
    test::sync_flcb();
  };
  const Case cases[] = {
      {"bed_roughness_height", 2, 1, 3, 3, 1, 0.5 * dz_, 1.0, false, [] { ks.fill(1.0); }},
      {"bed_manning", 3, 1, 3, 3, 1, 0.5 * dz_, ks_n, false, [=] { RMAN.fill(n); }},
      {"side_wall_roughness_height", 1, 2, 3, 1, 2, 0.5 * dy_, 1.0, false, [] { ks.fill(1.0); }},
      {"side_wall_manning", 1, 3, 3, 1, 2, 0.5 * dy_, ks_n, false, [=] { AN_wll = n; }},
      {"ceiling_manning", 1, 3, 3, 3, 2, 0.5 * dz_, ks_n, false,
       [=] {
         AN_art = n;
         block(3, 3, 3);
       }},
      {"obstacle_face_roughness_height", 1, 2, 3, 3, 2, 0.5 * dx_, 2.0, true,
       [=] {
         ks.fill(2.0);
         block(4, 3, 2);
       }},
  };
  for (const Case& c : cases) {
    Affine g;
    test::make_channel(7, 6, 4, g);
    i_REP = 1;
    i_UFRI = c.ufri;
    i_WFRI = c.wfri;
    c.roughen();
    ASSERT_LT(c.y, c.ks) << c.name;
    set_turbulence([](int, int, int) { return 0.01; }, [](int, int, int) { return 0.001; });
    const double u0 = 0.8;
    if (c.across)
      V_vp.fill(u0 / g.dy);
    else
      U_up.fill(u0 / g.dx);
    Nt_c.fill(0.001);
    TKEPHY();
    const double us = u0 * std::log(31.0) / (8.5 * std::log1p(30.0 * c.y / c.ks));
    const double ye = (c.ks + 30.0 * c.y) / 31.0;
    EXPECT_NEAR(k_new(c.i, c.j, c.k), us * us / 0.3, 1e-12) << c.name;
    EXPECT_NEAR(e_new(c.i, c.j, c.k), us * us * us / (0.4 * ye), 1e-12) << c.name;
  }
}

// A row of bed cells takes the values of the cell-by-cell wall rule, bit for
// bit, under every bed law: cells inside and above the roughness layer, a
// structure below some cells (its own Manning coefficient), a smooth column
// (n = 0), water at rest, a closed cell in the row and its neighbours beside
// it.
TEST(WallValues, BedRowMatchesTheCellRule) {
  for (const int law : {1, 2, 3}) {
    Affine g;
    test::make_channel(12, 4, 3, g);
    i_REP = 1;
    i_UFRI = law;
    set_turbulence([](int, int, int) { return 0.01; }, [](int, int, int) { return 0.001; });
    Nt_c.fill(0.001);
    TKEPHY();  // sizes the work arrays
    const int j = 2, k = 1;
    for (int i = -1; i <= nx + 1; ++i) {
      LCB(i, j, 0) = 1;
      gi33_c(i, j, k) = 1.0 / std::pow(0.002 + 0.03 * (i % 5), 2);  // y = 0.001 .. 0.061
      ks(i, j) = 0.002 * (i % 4);
      RMAN(i, j) = (i % 6 == 0) ? 0.0 : 0.02 + 0.01 * (i % 3);
      U_up(i, j, k) = (i == 5 || i == 6) ? 0.0 : 0.3 + 0.05 * i;
      V_vp(i, j, k) = 0.1 * (i % 3) - 0.1;
    }
    AN_art = 0.05;
    LCB_art(3, j, 0) = LCB_art(8, j, 0) = 1;
    LCB(9, j, k) = 1;
    test::sync_flcb();
    const KepWallFields f = KepWallFields::take();
    const auto row = [&](bool whole) {
      qk_new.zero();
      qe_new.zero();
      if (whole) {
        std::vector<double> scratch(5 * (std::size_t(ni) + 2));
        kep_closed_or_wall_row(f, j, k, 1, ni, scratch.data(), std::size_t(ni) + 2);
      } else {
        for (int i = 1; i <= ni; ++i) {
          if (LCB(i, j, k) != 0)
            kep_background(f, i, j, k);
          else
            kep_wall(f, i, j, k);
        }
      }
      std::vector<std::uint64_t> bits;
      for (int i = 1; i <= ni; ++i) {
        bits.push_back(std::bit_cast<std::uint64_t>(qk_new(i, j, k)));
        bits.push_back(std::bit_cast<std::uint64_t>(qe_new(i, j, k)));
      }
      return bits;
    };
    EXPECT_EQ(row(true), row(false)) << "law " << law;
  }
}

// Single layer: k = 2.07 u*^2 and nu_t = 0.09 k^2/eps = 0.2 h u*; water at
// rest gives 0 and 0. In an open channel the inflow column keeps its values
// and the ghost columns copy the end columns.
TEST(SingleLayer, AlgebraicValuesAndEndCopies) {
  Affine g;
  test::make_channel(7, 5, 1, g);
  i_UFRI = 2;
  set_turbulence([](int, int, int) { return 0.5; }, [](int, int, int) { return 0.7; });
  for (int j = -1; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) U_up(i, j, 1) = (i <= 3 ? 0.0 : 0.9) / g.dx;
  Nt_c.fill(0.001);
  const double h = g.dz;
  TKEPHY();
  for (int j = 1; j <= nj; ++j) {
    EXPECT_EQ(k_new(1, j, 1), 0.5);  // the inflow column keeps its values
    EXPECT_EQ(rgdk_c(0, j, 1), rgdk_c(1, j, 1));
    EXPECT_EQ(rgdk_c(-1, j, 1), rgdk_c(1, j, 1));
    EXPECT_EQ(rgdeps_c(-1, j, 1), rgdeps_c(1, j, 1));
    EXPECT_EQ(k_new(2, j, 1), 0.0);  // at rest
    EXPECT_EQ(e_new(2, j, 1), 0.0);
    const double S = 0.5 * (0.9 + 0.9);
    const double us = S / (8.5 + 2.5 * std::max(std::log(h / 0.01 - 1.0), 0.0));
    for (int i = 4; i <= ni; ++i) {
      const double k = k_new(i, j, 1), e = e_new(i, j, 1);
      EXPECT_NEAR(k, 2.07 * us * us, 1e-14);
      EXPECT_NEAR(0.09 * k * k / e, 0.2 * h * us, 1e-14);
    }
    EXPECT_EQ(rgdk_c(nx, j, 1), rgdk_c(ni, j, 1));
    EXPECT_EQ(rgdk_c(nx + 1, j, 1), rgdk_c(ni, j, 1));
  }
}

// Open channel: the inflow column holds what the inlet profile writes; the
// outflow ghost columns copy the last column.
TEST(OpenChannel, InletColumnAndOutflowGhosts) {
  Affine g;
  test::make_channel(7, 5, 4, g);
  i_UFRI = 2;
  U_up.fill(0.5 / g.dx);
  set_turbulence([](int i, int, int k) { return 0.01 + 0.001 * i + 0.002 * k; },
                 [](int, int, int) { return 0.002; });
  Nt_c.fill(0.001);
  TKEPHY();
  Array3<double> keep_k("keep_k", standard_box()), keep_e("keep_e", standard_box());
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j) {
      keep_k(1, j, k) = rgdk_c(1, j, k);
      keep_e(1, j, k) = rgdeps_c(1, j, k);
    }
  kep_inlet();
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j) {
      EXPECT_EQ(keep_k(1, j, k), rgdk_c(1, j, k));
      EXPECT_EQ(keep_e(1, j, k), rgdeps_c(1, j, k));
      EXPECT_EQ(rgdk_c(nx, j, k), rgdk_c(ni, j, k));
      EXPECT_EQ(rgdk_c(nx + 1, j, k), rgdk_c(ni, j, k));
      EXPECT_EQ(rgdeps_c(nx + 1, j, k), rgdeps_c(ni, j, k));
    }
}

// Slip side walls copy the new values of the second row into the first,
// above the first layer.
TEST(SlipWalls, FirstRowTakesTheSecondAboveTheBed) {
  Affine g;
  test::make_channel(7, 6, 5, g);
  i_REP = 1;
  i_WALLSLIP = 0;
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) U_up(i, j, k) = (0.3 + 0.1 * j) / g.dx;
  set_turbulence([](int, int j, int k) { return 0.01 + 0.001 * j + 0.002 * k; },
                 [](int, int, int) { return 0.002; });
  Nt_c.fill(0.001);
  TKEPHY();
  for (int i = 1; i <= ni; ++i) {
    for (int k = 2; k <= nl; ++k) {
      EXPECT_EQ(rgdk_c(i, 1, k), rgdk_c(i, 2, k));
      EXPECT_EQ(rgdk_c(i, nj, k), rgdk_c(i, nj - 1, k));
    }
    EXPECT_NE(rgdk_c(i, 1, 1), rgdk_c(i, 2, 1));
  }
}

// Centre fluxes: one-sided next to closed cells, 0 in closed cells and on
// the side-wall ghost rows.
TEST(CentreFluxes, ClosedNeighboursAndSideWallRows) {
  Affine g;
  test::make_channel(7, 6, 4, g);
  LCB(4, 3, 2) = 1;
  test::sync_flcb();
  set_turbulence([](int i, int j, int k) { return 0.01 * i + 0.002 * j * j + 0.003 * k * k; },
                 [](int i, int, int) { return 0.001 * i * i; });
  Nt_c.fill(0.013);
  Array3<double> f[6];
  for (Array3<double>& a : f) a.allocate("f", standard_box());
  kep_gradflux(f[0], f[1], f[2], f[3], f[4], f[5]);
  const double Dk = 0.013 + 1e-6, De = 0.013 / 1.3 + 1e-6;
  EXPECT_NEAR(f[0](3, 3, 2), 0.5 * (k_c(3, 3, 2) - k_c(2, 3, 2)) * Dk, 1e-16);  // closed at i+1
  EXPECT_NEAR(f[3](5, 3, 2), 0.5 * (eps_c(6, 3, 2) - eps_c(5, 3, 2)) * De, 1e-16);  // closed at i-1
  EXPECT_NEAR(f[2](4, 3, 1), 0.5 * (k_c(4, 3, 1) - k_c(4, 3, 1)) * Dk, 1e-16);  // closed above and below
  EXPECT_NEAR(f[2](2, 3, 1), 0.5 * (k_c(2, 3, 2) - k_c(2, 3, 1)) * Dk, 1e-16);  // bed
  EXPECT_NEAR(f[2](2, 3, nl), 0.5 * (k_c(2, 3, nl) - k_c(2, 3, nl - 1)) * Dk, 1e-16);  // top
  EXPECT_NEAR(f[1](2, 3, 3), 0.5 * (k_c(2, 4, 3) - k_c(2, 2, 3)) * Dk, 1e-16);  // interior
  for (Array3<double>& a : f) EXPECT_EQ(a(4, 3, 2), 0.0);
  for (int k = 0; k <= nl + 2; ++k)
    for (int i = -1; i <= nx + 1; ++i)
      for (const int j : {0, nj + 1}) {
        EXPECT_EQ(f[1](i, j, k), 0.0);
        EXPECT_EQ(f[4](i, j, k), 0.0);
      }
}

// Centre fluxes of every level, cell by cell against the rule: a neighbour
// with the flag 1 is replaced by the cell itself, a closed cell takes 0.
// On the bed level, rows 2, 7 and 8 lie on the bed alone (only the cells
// below closed); rows 1 and 9 lie beside the banks, row 3 below the closed
// cell (4, 3, 2), row 5 holds the closed cell (2, 5, 1) and rows 4 and 6 lie
// beside it. Above, row 5 of level 2 and row 3 of level 3 have a closed cell
// below them among open ones, and row 3 of level 2 a closed cell of its own.
TEST(CentreFluxes, EveryLevelAsTheCellRule) {
  test::make_channel(7, 10, 4, Affine{});
  LCB(4, 3, 2) = 1;
  LCB(2, 5, 1) = 1;
  test::sync_flcb();
  set_turbulence([](int i, int j, int k) { return 0.01 * i + 0.002 * j * j + 0.003 * k * k; },
                 [](int i, int j, int k) { return 0.001 * i * i + 0.0004 * j + 0.0007 * k * k; });
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) Nt_c(i, j, k) = 0.01 + 0.001 * i + 0.0003 * j + 0.0002 * k;
  Array3<double> f[6];
  for (Array3<double>& a : f) a.allocate("f", standard_box());
  kep_gradflux(f[0], f[1], f[2], f[3], f[4], f[5]);
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        SCOPED_TRACE(std::to_string(i) + " " + std::to_string(j) + " " + std::to_string(k));
        const auto q = [&](const Array3<double>& a, int ii, int jj, int kk) {
          return LCB(ii, jj, kk) == 1 ? a(i, j, k) : a(ii, jj, kk);
        };
        const bool closed = LCB(i, j, k) != 0;
        const double Dk = Nt_c(i, j, k) + 1e-6, De = Nt_c(i, j, k) / 1.3 + 1e-6;
        const double want[6] = {0.5 * (q(k_c, i + 1, j, k) - q(k_c, i - 1, j, k)) * Dk,
                                0.5 * (q(k_c, i, j + 1, k) - q(k_c, i, j - 1, k)) * Dk,
                                0.5 * (q(k_c, i, j, k + 1) - q(k_c, i, j, k - 1)) * Dk,
                                0.5 * (q(eps_c, i + 1, j, k) - q(eps_c, i - 1, j, k)) * De,
                                0.5 * (q(eps_c, i, j + 1, k) - q(eps_c, i, j - 1, k)) * De,
                                0.5 * (q(eps_c, i, j, k + 1) - q(eps_c, i, j, k - 1)) * De};
        for (int m = 0; m < 6; ++m) EXPECT_EQ(f[m](i, j, k), closed ? 0.0 : want[m]) << m;
      }
}

// The team form that the transport step calls for the levels up to the top
// layer: those levels as the whole-box form leaves them (fluxes, cleared
// ghosts and ghost fills), the levels above untouched, on one thread and on
// three.
TEST(CentreFluxes, TeamFormStopsAtTheLastLevel) {
  test::make_channel(7, 6, 4, Affine{});
  LCB(4, 3, 2) = 1;
  test::sync_flcb();
  set_turbulence([](int i, int j, int k) { return 0.01 * i + 0.002 * j * j + 0.003 * k * k; },
                 [](int i, int j, int) { return 0.001 * i * i + 0.0004 * j; });
  Nt_c.fill(0.013);
  Array3<double> whole[6];
  for (Array3<double>& a : whole) a.allocate("whole", standard_box());
  kep_gradflux(whole[0], whole[1], whole[2], whole[3], whole[4], whole[5]);
  for (const int threads : {1, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    Array3<double> f[6];
    for (Array3<double>& a : f) {
      a.allocate("f", standard_box());
      a.fill(-7.0);
    }
    FlatStrides::take(U_up.view());
    form_closed_rows();
#pragma omp parallel num_threads(threads)
    kep_gradflux_team(f[0].view(), f[1].view(), f[2].view(), f[3].view(), f[4].view(), f[5].view(), nl);
    for (int m = 0; m < 6; ++m)
      for (int k = 0; k <= nl + 2; ++k)
        for (int j = -1; j <= ny + 1; ++j)
          for (int i = -1; i <= nx + 1; ++i)
            ASSERT_EQ(f[m](i, j, k), k <= nl ? whole[m](i, j, k) : -7.0) << m << " " << i << " " << j << " " << k;
  }
}

// Row classes of the transport step: a row with a closed cell near it takes
// the closed-cell and wall rules after its transport pass; a row whose every
// cell is closed or beside a closed one takes them alone. An open cell whose
// six neighbours are open keeps a row out of the second class.
TEST(RowClasses, ClosedNearAndEveryCellWalled) {
  struct Case {
    const char* name;
    int k;                                   // row (3, k)
    std::function<void()> close;             // flags set on the open channel
    bool near, walled;
  };
  const Case cases[] = {
      {"open_interior_row", 3, [] {}, false, false},
      {"row_above_the_bed", 1, [] {}, true, true},
      {"every_other_cell_closed", 3, [] { for (int i = 1; i <= ni; i += 2) LCB(i, 3, 3) = 1; }, true, true},
      {"one_open_cell_between_open_neighbours", 3,
       [] {
         for (int i = 1; i <= ni; i += 2) LCB(i, 3, 3) = 1;
         LCB(5, 3, 3) = 0;
       },
       true, false},
      {"one_closed_cell_above", 3, [] { LCB(4, 3, 4) = 1; }, true, false},
      {"closed_layer_above", 3, [] { for (int i = 0; i <= ni + 1; ++i) LCB(i, 3, 4) = 1; }, true, true},
      {"closed_row_to_the_south", 3, [] { for (int i = 0; i <= ni + 1; ++i) LCB(i, 2, 3) = 1; }, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Affine g;
    test::make_channel(9, 8, 6, g);
    c.close();
    EXPECT_EQ(closed_near_row(1, ni, 3, c.k), c.near);
    EXPECT_EQ(walled_row(1, ni, 3, c.k), c.walled);
  }
}

// Diagnostic lines with i_debug2 = 1 when a new weighted k exceeds 10.
TEST(KepMessages, LargeKDiagnosticOnlyWithDebugOutput) {
  ASSERT_TRUE(stdin_closed);
  test::make_channel(6, 5, 4, Affine{});
  i_REP = 1;
  for (const int dbg : {0, 1}) {
    i_debug2 = dbg;
    set_turbulence([](int, int, int) { return 20.0; }, [](int, int, int) { return 0.001; });
    Nt_c.fill(0.001);
    ::testing::internal::CaptureStdout();
    TKEPHY();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Transported cells: k = 2..3, j = 2..3, i = 1..5.
    const std::size_t lines = dbg == 1 ? 4 * 20 : 0;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), long(lines));
    if (dbg == 1) {
      EXPECT_EQ(out.substr(0, out.find('\n')), " qk>100000a 1 2 2 0.01");
    }
  }
}

void mark_closed() { std::fputs("project file closed\n", stderr); }

struct StopCase {
  const char* name;
  std::function<void()> setup;
  const char* expect;
};

class KepStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(KepStops, MessageThenCloseAndStop) {
  test::make_channel(6, 5, 4, Affine{});
  i_REP = 1;
  set_turbulence([](int, int, int) { return 0.01; }, [](int, int, int) { return 0.001; });
  GetParam().setup();
  EXPECT_EXIT(
      {
        dup2(2, 1);
        set_close_hook(mark_closed);
        TKEPHY();
      },
      ::testing::ExitedWithCode(1), std::string("^ ") + GetParam().expect + "\nproject file closed\n$");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KepStops,
    ::testing::Values(StopCase{"bed_option", [] { i_UFRI = 0; }, "!!!!! i_UFRI ERROR !!!!!"},
                      StopCase{"wall_option", [] { i_WFRI = 7; }, "!!!!! i_WFRI ERROR !!!!!"},
                      StopCase{"single_layer_option",
                               [] {
                                 nl = 1;
                                 i_UFRI = 4;
                               },
                               "!!!!! i_UFRI ERROR !!!!!"},
                      StopCase{"flag_above",
                               [] {
                                 LCB(3, 2, 3) = 2;
                                 test::sync_flcb();
                               },
                               "!!!!! LCB check error in TKEPHY !!!!!"},
                      StopCase{"first_column", [] { i_REP = 2; }, "i_in error in surf_hsmac_gf !!!!!"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace fluvia
