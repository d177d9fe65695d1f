// Inflow turbulence profile: wall and surface values from each column's own
// friction velocity, closed cells, ghost copies, the bad-option stop.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "boundary/wall_law.hpp"
#include "inflow/kep_inlet.hpp"
#include "inflow_fixture.hpp"

namespace fluvia {
namespace {

// Flat bed at 0, surface at H, nl = 4 layers of dz = H/4, dx = 2: g11 = 4 and
// the half height of a cell across the layers is dz/2.
constexpr double H = 1.0, dz = 0.25, dx = 2.0;

void make_flat(int jrep = 0) {
  test::InflowChannel c;
  c.dx = dx;
  c.bed = [](double, double) { return 0.0; };
  c.surf = [](double, double) { return H; };
  test::make_channel(6, 6, 4, c);
  j_REP = jrep;
  for (int j = -1; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      ks(i, j) = 0.01;
      RMAN(i, j) = 0.02;
    }
  AN_art = 0.05;
  // Contravariant velocities on faces 1 and 2 of the inflow row, per row.
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j) {
      U_up(1, j, k) = 0.20 + 0.02 * j;
      U_up(2, j, k) = 0.24 + 0.02 * j;
    }
  for (Array3<double>* a : {&k_c, &eps_c, &rgdk_c, &rgdeps_c}) a->fill(9.0);
}

// Speed of row j at the first open layer (the same in every layer here).
double speed(int j) { return dx * 0.5 * ((0.20 + 0.02 * j) + (0.24 + 0.02 * j)); }

TEST(KepInlet, RoughWallProfileFromTheFirstOpenCell) {
  make_flat();
  i_UFRI = 2;
  LCB(1, 2, 1) = 1;  // blocked bottom layer in row 2
  test::sync_flcb();
  for (int k = 1; k <= nl; ++k) LCB(1, 3, k) = 1;  // row 3 closed throughout
  kep_inlet();

  for (int j = 1; j <= nj; ++j) {
    SCOPED_TRACE(j);
    if (j == 3) {
      for (int k = 1; k <= nl; ++k) EXPECT_EQ(k_c(1, j, k), 0.0);
      continue;
    }
    const int kb = (j == 2) ? 2 : 1;
    const double us = ustar_log(speed(j), 0.5 * dz, 0.01);
    const double z0 = (kb - 1) * dz, h = H - z0;
    for (int k = 1; k <= nl; ++k) {
      if (k < kb) {
        EXPECT_EQ(k_c(1, j, k), 0.0);
        EXPECT_EQ(eps_c(1, j, k), 0.0);
        EXPECT_EQ(rgdk_c(1, j, k), 0.0);
        continue;
      }
      const double d = (k - 0.5) * dz - z0;
      const double kt = 4.78 * us * us * std::exp(-2.0 * d / h);
      EXPECT_NEAR(k_c(1, j, k), kt, 1e-14) << k;
      EXPECT_NEAR(eps_c(1, j, k), 900.0 * kt * kt, 1e-13) << k;
      EXPECT_NEAR(rgdk_c(1, j, k), k_c(1, j, k) * rgd_c(1, j, k), 1e-15);
      EXPECT_NEAR(rgdeps_c(1, j, k), eps_c(1, j, k) * rgd_c(1, j, k), 1e-13);
    }
    // Largest in the first open cell, decaying upward.
    EXPECT_GT(k_c(1, j, kb), k_c(1, j, nl));
  }
}

TEST(KepInlet, ManningCoefficientOfTheCellUnderTheFirstOpenCell) {
  make_flat();
  i_UFRI = 3;
  LCB(1, 2, 1) = 1;
  LCB_art(1, 2, 1) = 1;  // an artificial structure under row 2's first open cell
  LCB_art(1, 4, 1) = 1;  // a structure flag in an open bottom cell: not "under"
  kep_inlet();
  struct Row {
    int j, kb;
    double n;
  };
  for (const Row r : {Row{1, 1, 0.02}, Row{2, 2, 0.05}, Row{4, 1, 0.02}}) {
    double us = 0.0;
    ustar_rough_n(us, speed(r.j), 0.5 * dz, r.n);
    const double kt = 4.78 * us * us * std::exp(-2.0 * (0.5 * dz) / (H - (r.kb - 1) * dz));
    EXPECT_NEAR(k_c(1, r.j, r.kb), kt, 1e-14) << r.j;
  }
}

TEST(KepInlet, SmoothWallUsesTheFrictionTable) {
  set_fric_table(cf_log);
  make_flat();
  i_UFRI = 1;
  kep_inlet();
  double us = 0.0;
  ustar_table(us, speed(1), 0.5 * dz, 1e6, cf_log.view());
  EXPECT_NEAR(k_c(1, 1, 1), 4.78 * us * us * std::exp(-2.0 * (0.5 * dz) / H), 1e-14);
}

TEST(KepInlet, StillWaterGivesNoTurbulence) {
  make_flat();
  i_UFRI = 2;
  U_up.fill(0.0);
  kep_inlet();
  for (int j = 1; j <= nj; ++j)
    for (int k = 1; k <= nl; ++k) {
      EXPECT_EQ(k_c(1, j, k), 0.0);
      EXPECT_EQ(eps_c(1, j, k), 0.0);
    }
}

TEST(KepInlet, GhostCellsUpstreamAboveTheSurfaceAndAcrossAPeriodicWidth) {
  for (const int jrep : {0, 1}) {
    SCOPED_TRACE(jrep);
    make_flat(jrep);
    i_UFRI = 2;
    kep_inlet();
    for (Array3<double>* a : {&k_c, &eps_c, &rgdk_c, &rgdeps_c}) {
      const Array3<double>& f = *a;
      for (int j = 1; j <= nj; ++j) {
        for (int k = 1; k <= nl; ++k) {
          EXPECT_EQ(f(0, j, k), f(1, j, k));
          EXPECT_EQ(f(-1, j, k), f(1, j, k));
        }
        for (int i = -1; i <= 1; ++i) {
          EXPECT_EQ(f(i, j, nl + 1), f(i, j, nl));
          EXPECT_EQ(f(i, j, nl + 2), f(i, j, nl));
          EXPECT_EQ(f(i, j, 0), 9.0);  // the layer below the bed is not touched
        }
        EXPECT_EQ(f(2, j, 1), 9.0);  // nor the next row
      }
      // Ghost columns in j of the inflow row: periodic copies or untouched.
      for (int k = 1; k <= nl; ++k) {
        if (jrep == 1) {
          EXPECT_EQ(f(1, 0, k), f(1, nj, k));
          EXPECT_EQ(f(1, -1, k), f(1, nj - 1, k));
          EXPECT_EQ(f(1, ny, k), f(1, 1, k));
          EXPECT_EQ(f(1, ny + 1, k), f(1, 2, k));
        } else {
          EXPECT_EQ(f(1, 0, k), 9.0);
          EXPECT_EQ(f(1, ny, k), 9.0);
        }
        EXPECT_EQ(f(0, 0, k), 9.0);  // upstream ghosts only for j = 1..nj
      }
    }
  }
}

// A bank column at the inflow that drains can have its surface level at or
// under the bottom of its first open cell (the mean of that cell's bed
// nodes): the depth h = zpc - z0 is then zero or negative and the profile,
// with nothing to decay over, gives no turbulence, where exp(2 d / |h|) of a
// negative depth would give k of 1e8 and more.
TEST(KepInlet, ColumnDrainedBelowItsFirstCellCarriesNoTurbulence) {
  struct Case {
    double surface;  // zpc of row 2 (its bed nodes lie at 0)
    bool profile;    // whether the row keeps a decaying profile
  };
  for (const Case c : {Case{-0.003, false}, Case{-0.5, false}, Case{0.0, false}, Case{0.05, true}}) {
    SCOPED_TRACE(c.surface);
    make_flat();
    i_UFRI = 1;
    set_fric_table(cf_log);
    zpc(1, 2) = c.surface;
    kep_inlet();
    for (int k = 1; k <= nl; ++k) {
      EXPECT_TRUE(std::isfinite(k_c(1, 2, k)) && std::isfinite(eps_c(1, 2, k))) << k;
      EXPECT_LE(k_c(1, 2, k), k_c(1, 1, 1)) << k;  // never above the wall value of a deep row
      if (!c.profile) {
        EXPECT_EQ(k_c(1, 2, k), 0.0) << k;
        EXPECT_EQ(eps_c(1, 2, k), 0.0) << k;
        EXPECT_EQ(rgdk_c(1, 2, k), 0.0) << k;
      }
    }
    if (c.profile) {
      EXPECT_GT(k_c(1, 2, 1), 0.0);
    }
    // The neighbouring rows keep their full-depth profile.
    EXPECT_GT(k_c(1, 1, nl), 0.0);
  }
}

// The profile by the columns of a team: every value of the four fields,
// ghosts included and untouched cells too, as kep_inlet leaves it on one
// thread, on any number of threads (more threads than columns included).
// A periodic width or an unknown law keeps the profile on one thread.
TEST(KepInlet, ColumnsOnATeamGiveTheProfileOfOneThread) {
  make_flat();
  j_REP = 1;
  i_UFRI = 2;
  EXPECT_FALSE(kep_inlet_by_columns());
  j_REP = 0;
  i_UFRI = 4;
  EXPECT_FALSE(kep_inlet_by_columns());
  const auto setup = [] {
    make_flat();
    i_UFRI = 2;
    LCB(1, 2, 1) = 1;
    LCB_art(1, 2, 1) = 1;
    for (int k = 1; k <= nl; ++k) LCB(1, 3, k) = 1;
    zpc(1, 4) = -0.01;
  };
  const auto bits = [] {
    std::vector<std::vector<std::uint64_t>> r;
    for (const Array3<double>* a : {&k_c, &eps_c, &rgdk_c, &rgdeps_c}) {
      r.emplace_back(a->size());
      for (std::size_t q = 0; q < a->size(); ++q) r.back()[q] = std::bit_cast<std::uint64_t>(a->data()[q]);
    }
    return r;
  };
  setup();
  ASSERT_TRUE(kep_inlet_by_columns());
  kep_inlet();
  const std::vector<std::vector<std::uint64_t>> one = bits();
  for (const int threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(threads);
    setup();
#pragma omp parallel num_threads(threads)
    kep_inlet_columns_team();
    EXPECT_TRUE(bits() == one);
  }
}

TEST(KepInletDeathTest, UnknownFrictionLawStopsAfterClosingTheFile) {
  EXPECT_EXIT(
      {
        make_flat();
        i_UFRI = 4;
        set_close_hook(test::close_marker);
        test::stdout_to_stderr();
        kep_inlet();
      },
      testing::ExitedWithCode(1), "!!!!! i_UFRI ERROR !!!!!\n project file closed");
}

}  // namespace
}  // namespace fluvia
