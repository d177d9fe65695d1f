// Start-up zeroing, the initial log-law velocity scaled to the first
// discharge, and the initial k and epsilon from the bed friction velocity.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "boundary/wall_law.hpp"
#include "common/console.hpp"
#include "common/restore.hpp"
#include "grid_setup/initial_fixture.hpp"
#include "grid/setup/initial_state.hpp"
#include "inflow/hydrograph.hpp"

namespace fluvia {
namespace {

using test::StraightChannel;

// Log-law profile value of the initial velocity at height z over roughness ks.
double profile(double z, double ks_) {
  const double L = std::log(z / ks_);
  return (L > 0.0 ? L : 0.0) / 0.41 + 8.5;
}

void set_first_discharge(double Q) {
  qht_allocate(1);
  Q_qht(0) = Q;
  Q_qht(1) = 2.0 * Q;  // later points play no part at the start
}

// Discharge through face line i: the sqrt(g)-weighted velocity summed over
// the faces whose downstream cell is fluid.
double section_discharge(int i) {
  double q = 0.0;
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      if (LCB(i, j, k) == 0) q += rgd_up(i, j, k) * U_up(i, j, k);
  return q;
}

void close_cell(int i, int j, int k) {
  LCB(i, j, k) = 1;
  if (i == 1)
    for (int g = LCB.lo(0); g <= 0; ++g) LCB(g, j, k) = 1;
  if (i == ni)
    for (int g = nx; g <= LCB.hi(0); ++g) LCB(g, j, k) = 1;
}

TEST(InitialState, ZeroingSetsStartValuesAndNodePlanes) {
  StraightChannel ch(6, 4, 3, 2.0, 1.5, 0.001, 0.6);
  ks.fill(0.01);
  AK_bg = 0.0025000000000000005;
  EP_bg = 0.005625000000000002;
  U_up.fill(3.0);
  RSYT.fill(1.0);
  Wgvel_wp.fill(-2.0);
  initial_zero();
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        ASSERT_EQ(U_up(i, j, k), 0.0);
        ASSERT_EQ(RSYT(i, j, k), 0.0);
        ASSERT_EQ(Wgvel_wp(i, j, k), 0.0);
        ASSERT_EQ(k_c(i, j, k), 1e99 * AK_bg);
        ASSERT_EQ(eps_c(i, j, k), 1e99 * EP_bg);
      }
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      ASSERT_EQ(zs_g(i, j), ZP(i, j, nz));
      ASSERT_EQ(zb_g(i, j), ZP(i, j, 1));
    }
}

TEST(InitialState, VelocityCarriesTheFirstDischargeThroughEverySection) {
  StraightChannel ch(7, 5, 4, 2.0, 1.5, 0.001, 0.8);
  ks.fill(0.004);
  // Weights that differ across the section, so that the scaling has to use
  // them; and an obstacle of two layers in cell (3, 2).
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= nx; ++i) rgd_up(i, j, k) *= 1.0 + 0.1 * j + 0.01 * k;
  close_cell(3, 2, 1);
  close_cell(3, 2, 2);

  struct Case {
    std::int32_t ramp;
    double rate, expected;
  };
  for (const Case c : {Case{0, 0.3, 12.0}, Case{1, 0.5, 6.0}, Case{2, 0.25, 3.0}}) {
    set_first_discharge(12.0);
    i_QINI = c.ramp;
    rateQ_ini = c.rate;
    initial_velo();
    for (int i = 1; i <= nx; ++i)
      EXPECT_NEAR(section_discharge(i), c.expected, 1e-12 * c.expected) << "section " << i;
  }
  i_QINI = 0;

  // Faces beside the obstacle are at rest; the others follow the log law
  // over the height of the face centre.
  for (int k = 1; k <= 2; ++k) {
    EXPECT_EQ(U_up(3, 2, k), 0.0);
    EXPECT_EQ(U_up(4, 2, k), 0.0);
  }
  EXPECT_GT(U_up(3, 2, 3), 0.0);
  for (int i : {1, 2, 5, nx})
    for (int j : {1, 3, nj})
      for (int k = 2; k <= nl; ++k) {
        const double expected_ratio = profile(ch.face_height(k), 0.004) /
                                      profile(ch.face_height(1), 0.004);
        EXPECT_NEAR(U_up(i, j, k) / U_up(i, j, 1), expected_ratio, 1e-13)
            << i << " " << j << " " << k;
      }
  // Above the surface the top layer is repeated; ghost faces by zero gradient.
  for (int j = 1; j <= nj; ++j) {
    EXPECT_EQ(U_up(2, j, nl + 1), U_up(2, j, nl));
    EXPECT_EQ(U_up(2, j, nl + 2), U_up(2, j, nl));
    EXPECT_EQ(U_up(0, j, 2), U_up(1, j, 2));
    EXPECT_EQ(U_up(nx + 1, j, 2), U_up(nx, j, 2));
  }
}

TEST(InitialState, VelocityBelowTheRoughnessAndClosedSections) {
  StraightChannel ch(6, 4, 3, 2.0, 1.5, 0.001, 0.3);
  // Roughness taller than the lowest face centre: the profile is 8.5 there.
  ks.fill(0.06);
  for (int j = 1; j <= nj; ++j)
    for (int k = 1; k <= nl; ++k) close_cell(3, j, k);  // row 3 closed entirely
  set_first_discharge(2.0);
  initial_velo();
  for (int j = 1; j <= nj; ++j) {
    EXPECT_NEAR(U_up(1, j, 2) / U_up(1, j, 1), profile(ch.face_height(2), 0.06) / 8.5, 1e-13);
    for (int k = 1; k <= nl; ++k) {
      EXPECT_EQ(U_up(3, j, k), 0.0);  // faces into and out of the closed row
      EXPECT_EQ(U_up(4, j, k), 0.0);
    }
  }
  for (int i : {1, 2, 5, 6}) EXPECT_NEAR(section_discharge(i), 2.0, 2e-12) << i;
}

// Friction velocity of the rough-wall log law at height d over ks.
double ustar_rough(double U, double d, double ks_) {
  const double L = std::log(d / ks_);
  return U / (8.5 + 2.5 * (L > 0.0 ? L : 0.0));
}

TEST(InitialState, TurbulenceDecaysFromTheBedToTheSurface) {
  // A level bed 3 m above the datum: the cells are boxes, their heights the
  // wall distances, and a profile taken from the datum instead of the bed
  // shows.
  StraightChannel ch(6, 4, 5, 2.0, 1.5, 0.0, 1.0, 3.0);
  ks.fill(0.01);
  // Column (2, 2) has two blocked bottom layers.
  close_cell(2, 2, 1);
  close_cell(2, 2, 2);
  set_first_discharge(3.0);
  i_QINI = 0;
  i_UFRI = 2;
  initial_velo();
  initial_kep();

  const double dz = ch.h / nl;
  const double vol = ch.dx * ch.dy * dz;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) {
      const int ibot = (i == 2 && j == 2) ? 2 : 0;
      const int kb = ibot + 1;
      const double s = 0.5 * (U_up(i, j, kb) + U_up(i + 1, j, kb)) * ch.dx;
      const double us = ustar_rough(s, 0.5 * dz, 0.01);
      const double depth = ch.h - ibot * dz;  // from the top of the blocked run
      for (int k = 1; k <= nl; ++k) {
        if (k <= ibot) {
          EXPECT_EQ(k_c(i, j, k), 0.0);
          EXPECT_EQ(eps_c(i, j, k), 0.0);
          EXPECT_EQ(rgdk_c(i, j, k), 0.0);
          EXPECT_EQ(rgdeps_c(i, j, k), 0.0);
          continue;
        }
        const double zr = (k - ibot - 0.5) * dz;
        const double kv = 4.78 * us * us * std::exp(-2.0 * zr / depth);
        EXPECT_NEAR(k_c(i, j, k), kv, 1e-12 * kv) << i << " " << j << " " << k;
        EXPECT_NEAR(eps_c(i, j, k), 900.0 * kv * kv, 1e-12 * 900.0 * kv * kv);
        EXPECT_NEAR(rgdk_c(i, j, k), vol * kv, 1e-12 * vol * kv);
        EXPECT_NEAR(rgdeps_c(i, j, k), vol * 900.0 * kv * kv, 1e-12 * vol * 900.0 * kv * kv);
      }
      EXPECT_EQ(k_c(i, j, nl + 1), k_c(i, j, nl));
      EXPECT_EQ(eps_c(i, j, nl + 2), eps_c(i, j, nl));
    }
  // Zero-gradient ghosts at the open ends.
  EXPECT_EQ(k_c(0, 1, 2), k_c(1, 1, 2));
  EXPECT_EQ(k_c(nx, 3, 4), k_c(ni, 3, 4));
}

TEST(InitialState, TurbulenceWithManningRoughnessOfStructures) {
  const test::Restore keep(i_UFRI);
  StraightChannel ch(5, 3, 4, 2.0, 1.5, 0.0, 0.8, 3.0);  // level bed above the datum, box cells
  set_first_discharge(1.0);
  RMAN.fill(0.03);
  ks.fill(std::pow(0.03 / 0.0417, 6));
  AN_art = 0.015;
  close_cell(2, 1, 1);
  LCB_art(2, 1, 1) = 1;  // the block under the first open layer is a structure
  i_UFRI = 3;
  initial_velo();
  initial_kep();
  const double dz = ch.h / nl;
  auto us_manning = [&](int i, int j, int kb, double n) {
    const double s = 0.5 * (U_up(i, j, kb) + U_up(i + 1, j, kb)) * ch.dx;
    const double ksn = std::pow(n / 0.0417, 6);
    const double z = 0.5 * dz;  // 0.1 m, inside the roughness layer for n = 0.03
    const double denom = z < ksn ? 8.5 * std::log(1.0 + 30.0 * z / ksn) / std::log(31.0)
                                 : 8.5 + std::log(z / ksn) / 0.41;
    return s / denom;
  };
  const double us_art = us_manning(2, 1, 2, 0.015);
  const double us_bed = us_manning(3, 1, 1, 0.03);
  EXPECT_NEAR(k_c(2, 1, 2), 4.78 * us_art * us_art * std::exp(-2.0 * 0.5 * dz / (ch.h - dz)),
              1e-12);
  EXPECT_NEAR(k_c(3, 1, 1), 4.78 * us_bed * us_bed * std::exp(-2.0 * 0.5 * dz / ch.h), 1e-12);
}

TEST(InitialState, TurbulenceOfColumnsWhoseCentresLieOutsideTheirDepth) {
  // The k profile runs over the depth of the column; a cell centre that the
  // corner nodes put below the bed or above the surface takes the value at
  // the bottom or at the surface. A bank column a film deep under a deck
  // has such centres: the profile taken through them gave k = inf. A column
  // whose surface lies at or under its bed has no depth and no turbulence
  // (not the wall value of a flow it does not hold); under the bed it is
  // reported with one pause, which at the end of input does not wait.
  StraightChannel ch(6, 4, 4, 2.0, 1.5, 0.0, 1.0, 3.0);
  ks.fill(0.01);
  set_first_discharge(3.0);
  i_QINI = 0;
  i_UFRI = 2;
  initial_velo();
  struct Case {
    const char* what;
    int i, j;
    double bed, surface;  // of the column, from the datum (nodes: 3 .. 4 m)
    int below, above;     // centres below the bed, above the surface
  };
  const Case cases[] = {
      {"film 0.1 mm deep over the bed at the grid's bottom", 2, 1, 3.0, 3.0001, 0, 4},
      {"bed above two of the centres, film over it", 3, 1, 3.5, 3.5001, 2, 2},
      {"bed above every centre", 4, 2, 3.95, 3.9501, 4, 0},
      {"surface at the bed", 5, 2, 3.3, 3.3, 1, 3},
      {"surface 3 mm under the bed", 3, 3, 3.6, 3.597, 2, 2},
  };
  for (const Case& c : cases) {
    zb(c.i, c.j) = c.bed;
    zpc(c.i, c.j) = c.surface;
  }
  // Standard input from an empty file, as in a batch run.
  std::fflush(stdout);
  const int saved_in = dup(0);
  ASSERT_TRUE(std::freopen("/dev/null", "r", stdin) != nullptr);
  const std::int64_t pauses = pause_count();
  testing::internal::CaptureStdout();
  initial_kep();
  const std::string out = testing::internal::GetCapturedStdout();
  dup2(saved_in, 0);
  close(saved_in);
  std::clearerr(stdin);
  EXPECT_EQ(pause_count(), pauses + 1);
  EXPECT_EQ(out, " depth1 in initial_kep < 0 !!!!!\n 3 3 3.597 3.6 3.6 0\n");
  for (const Case& c : cases) {
    const double s = 0.5 * (U_up(c.i, c.j, 1) + U_up(c.i + 1, c.j, 1)) * ch.dx;
    const double us = ustar_rough(s, 0.5 * ch.h / nl, 0.01);
    const double k_bed = 4.78 * us * us;
    const double h = c.surface - c.bed;
    for (int k = 1; k <= nl; ++k) {
      const double zc = 3.0 + (k - 0.5) * ch.h / nl;
      const double want = h <= 0.0          ? 0.0
                          : zc <= c.bed       ? k_bed
                          : zc >= c.surface   ? k_bed * std::exp(-2.0)
                                              : k_bed * std::exp(-2.0 * (zc - c.bed) / h);
      EXPECT_TRUE(std::isfinite(k_c(c.i, c.j, k))) << c.what << " k " << k;
      EXPECT_NEAR(k_c(c.i, c.j, k), want, 1e-12 * want) << c.what << " k " << k;
      EXPECT_NEAR(eps_c(c.i, c.j, k), 900.0 * want * want, 1e-12 * 900.0 * want * want) << c.what;
    }
    int below = 0, above = 0;
    for (int k = 1; k <= nl; ++k) {
      const double zc = 3.0 + (k - 0.5) * ch.h / nl;
      below += zc < c.bed;
      above += zc > c.surface;
    }
    EXPECT_EQ(below, c.below) << c.what;
    EXPECT_EQ(above, c.above) << c.what;
  }
}

// Runs a fatal call with standard output sent to the error stream, where the
// death test reads it, and pauses answered at once.
void fatal_call(void (*call)()) {
  std::fflush(stdout);
  dup2(2, 1);
  if (std::freopen("/dev/null", "r", stdin) == nullptr) std::abort();
  set_close_hook([] { std::fputs("project file closed\n", stdout); });
  call();
}

TEST(InitialStateDeathTest, NotANumberVelocityClosesTheFileAndStops) {
  // A NaN in the face metric spoils the profile value of that face; a NaN
  // in the flux weight spoils the section discharge, which is reported for
  // every face after it and stops the run at the first face it scales.
  StraightChannel ch(5, 3, 2, 2.0, 1.5, 0.001, 0.6);
  ks.fill(0.01);
  set_first_discharge(1.0);
  i_QINI = 0;
  EXPECT_EXIT(fatal_call([] {
                rsg11_up(2, 2, 1) = std::nan("");
                initial_velo();
              }),
              testing::ExitedWithCode(1), " initial_velo u nan 1 2 2 1 [^\n]*\nproject file closed");
  EXPECT_EXIT(fatal_call([] {
                rgd_up(3, 1, 2) = std::nan("");
                initial_velo();
              }),
              testing::ExitedWithCode(1),
              " qs nan 3 1 2 [^\n]*\n qs nan 3 2 2 [^\n]*\n initial_velo u nan 2 3 1 1 "
              "[^\n]*\nproject file closed");
}

TEST(InitialStateDeathTest, UnknownFrictionLawStops) {
  const test::Restore keep(i_UFRI);
  StraightChannel ch(4, 3, 2, 1.0, 1.0, 0.001, 0.5);
  ks.fill(0.01);
  set_first_discharge(1.0);
  initial_velo();
  i_UFRI = 4;
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);
        initial_kep();
      },
      testing::ExitedWithCode(1), "!!!!! i_UFRI ERROR !!!!!");
}

}  // namespace
}  // namespace fluvia
