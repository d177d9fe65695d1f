// Free-surface update: volume balance of the one-pass form against the net
// inflow, sweep counts, ghost cells of the surface, the frozen surface, NaN
// handling and the coupled-iteration solves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <omp.h>

#include "common/console.hpp"
#include "common/restore.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "flow/press.hpp"
#include "flow/surf_update.hpp"
#include "flow/surf_work.hpp"
#include "grid/metric.hpp"
#include "press_fixture.hpp"

namespace fluvia {
namespace {

using ptest::channel;
using ptest::rect;
using surface_work::g_work;
using surface_work::SurfWork;

constexpr double dx = 2.0, dy = 1.5;

void flat_channel(int nx_ = 10, int ny_ = 5, int nl_ = 3, double level = 1.2) {
  channel(nx_, ny_, nl_, rect(dx, dy), [](double, double) { return 0.0; },
          [=](double, double) { return level; });
}

// Water enters through face 1 and leaves through face nx of an open channel
// whose surface is uneven and whose flow runs both ways along the top layer:
// in both forms the volume the surface gains in one step equals dt times the
// net inflow, the inlet cell included.
TEST(SurfVolume, SurfaceGainsNetInflowTimesDt) {
  for (int form = 0; form <= 1; ++form) {
    flat_channel();
    WL_hyd = 1.2;
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) zpc(i, j) = 1.2 + 0.02 * std::sin(1.3 * i + 0.7 * j);
    for (int k = 1; k <= nl; ++k)
      for (int j = 1; j <= nj; ++j) {
        Uflx_up(1, j, k) = 0.3 + 0.05 * j + 0.01 * k;  // inflow, kept by the pressure step
        for (int i = 2; i <= nx; ++i) Uflx_up(i, j, k) = 0.1 + 0.3 * std::cos(0.9 * i * j);
        for (int i = 1; i <= ni; ++i) Vflx_vp(i, j, k) = (j == 1) ? 0.0 : 0.2 * std::sin(0.8 * i + j);
      }
    press_dyn(1);
    double net = 0.0;
    for (int k = 1; k <= nl; ++k)
      for (int j = 1; j <= nj; ++j) net += Uflx_up(1, j, k) - Uflx_up(nx, j, k);
    ASSERT_GT(std::abs(net), 0.1);
    double before = 0.0;
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) before += zpc(i, j) * area2d(i, j);
    if (form == 0) {
      surf_hsmac_gf(1);
    } else {
      surf_hsmac_gf_1p(1);
    }
    double after = 0.0;
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) after += zpc(i, j) * area2d(i, j);
    EXPECT_NEAR(after - before, dt * net, 1e-9 * dt * std::abs(net)) << "form " << form;
    // The surface nodes follow the new cell surfaces.
    EXPECT_EQ(zs_g(4, 3), ZP1(4, 3, nz));
  }
}

// A column whose bottom cell is closed (an obstacle on the bed) takes its
// net inflow from its open cells only: the fluxes of the closed cell never
// enter it, so whatever its bed face holds (nothing, or no number) the
// surface of every column comes out the same, in both forms.
TEST(SurfVolume, ClosedCellFluxesStayOutOfTheColumnBalance) {
  for (int form = 0; form <= 1; ++form) {
    std::vector<double> levels[2];
    for (int run = 0; run < 2; ++run) {
      flat_channel();
      WL_hyd = 1.2;
      for (int k = 1; k <= nl; ++k)
        for (int j = 1; j <= nj; ++j)
          for (int i = 1; i <= nx; ++i) Uflx_up(i, j, k) = 0.2 + 0.01 * k + 0.02 * std::sin(1.1 * i + j);
      press_dyn(1);
      LCB(4, 2, 1) = 1;
      Wflx_wp(4, 2, 1) = run == 0 ? 0.0 : std::numeric_limits<double>::quiet_NaN();
      if (form == 0) {
        surf_hsmac_gf(1);
      } else {
        surf_hsmac_gf_1p(1);
      }
      LCB(4, 2, 1) = 0;
      for (int j = 1; j <= nj; ++j)
        for (int i = 1; i <= ni; ++i) levels[run].push_back(zpc(i, j));
    }
    ASSERT_FALSE(std::isnan(levels[0][0]));
    for (std::size_t n = 0; n < levels[0].size(); ++n)
      ASSERT_EQ(levels[0][n], levels[1][n]) << "form " << form << " column " << n;
  }
}

// A closed column inside the reach of the iterated form: whatever its own
// metric, plan area and flux level hold (here not a number), neither the
// fluid columns nor its level take any of it; it keeps its entry level.
TEST(SurfVolume, ClosedColumnDataStayOutOfTheIteratedStep) {
  std::vector<double> levels[2];
  double entry = 0.0;
  for (int run = 0; run < 2; ++run) {
    flat_channel();
    WL_hyd = 1.2;
    for (int k = 1; k <= nl; ++k)
      for (int j = 1; j <= nj; ++j)
        for (int i = 1; i <= nx; ++i) Uflx_up(i, j, k) = 0.2 + 0.01 * k + 0.02 * std::sin(1.1 * i + j);
    press_dyn(1);
    for (int k = 1; k <= nl; ++k) LCB(4, 2, k) = 1;
    entry = zpc(4, 2);
    surf_step_prepare(SurfaceStep::iterated);
    if (run == 1) {
      const double nan = std::numeric_limits<double>::quiet_NaN();
      g33_wp(4, 2, nz) = -1.0;
      Wflx_wp(4, 2, nz) = nan;
      for (Array2<double>* a : {&g_work.area, &g_work.zpc_flux}) a->fill(nan);
    }
    surf_hsmac_gf(1);
    for (int k = 1; k <= nl; ++k) LCB(4, 2, k) = 0;
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) levels[run].push_back(zpc(i, j));
  }
  EXPECT_EQ(zpc(4, 2), std::max(entry, zb(4, 2) + 0.01 * H_min));
  for (std::size_t n = 0; n < levels[0].size(); ++n) {
    ASSERT_FALSE(std::isnan(levels[0][n])) << "column " << n;
    ASSERT_EQ(std::memcmp(&levels[0][n], &levels[1][n], sizeof(double)), 0) << "column " << n;
  }
}

// Periodic channels, along the flow and across it: the smoothing exchange of
// the iterated form moves water between columns, also across the periodic
// ends, without making any, so both forms change the stored water alike.
TEST(SurfVolume, PeriodicExchangeMovesWaterWithoutMakingIt) {
  const test::Restore keep(i_REP, j_REP);
  for (int dir = 0; dir <= 1; ++dir) {
    double change[2] = {0.0, 0.0};
    for (int form = 0; form <= 1; ++form) {
      flat_channel();
      i_REP = dir == 0 ? 1 : 0;
      j_REP = dir == 1 ? 1 : 0;
      WL_hyd = 1.2;
      for (int j = 1; j <= nj; ++j)
        for (int i = 1; i <= ni; ++i) zpc(i, j) = 1.2 + 0.05 * std::sin(1.3 * i + 0.7 * j);
      zpc_ghost_chain();
      for (int k = 1; k <= nl; ++k)
        for (int j = 1; j <= nj; ++j) {
          for (int i = 1; i <= nx; ++i) Uflx_up(i, j, k) = 0.4 + 0.2 * std::cos(0.9 * (i % ni) * j);
          for (int i = 1; i <= ni; ++i)
            Vflx_vp(i, j, k) = (dir == 0 && j == 1) ? 0.0 : 0.3 * std::sin(0.8 * i + (j % nj));
        }
      for (int k = 1; k <= nl; ++k)
        for (int i = 1; i <= ni; ++i) {
          // shut side walls, or the face across the periodic sides
          Vflx_vp(i, ny, k) = (dir == 0) ? 0.0 : Vflx_vp(i, 1, k);
        }
      double before = 0.0;
      for (int j = 1; j <= nj; ++j)
        for (int i = 1; i <= ni; ++i) before += zpc(i, j) * area2d(i, j);
      if (form == 0) {
        surf_hsmac_gf(1);
      } else {
        surf_hsmac_gf_1p(1);
      }
      double after = 0.0;
      for (int j = 1; j <= nj; ++j)
        for (int i = 1; i <= ni; ++i) after += zpc(i, j) * area2d(i, j);
      change[form] = after - before;
    }
    EXPECT_NEAR(change[0], change[1], 1e-12) << "periodic direction " << dir;
  }
}

// Vertical fluxes from the continuity of every cell, so that the flux
// through each column's top is the net inflow through its side faces.
void top_fluxes_from_sides() {
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) {
      Wflx_wp(i, j, 1) = 0.0;
      for (int k = 1; k <= nl; ++k)
        Wflx_wp(i, j, k + 1) = Wflx_wp(i, j, k) - (Uflx_up(i + 1, j, k) - Uflx_up(i, j, k)) -
                               (Vflx_vp(i, j + 1, k) - Vflx_vp(i, j, k));
    }
}

// A column a film deep on a bank (its bed just below the level of the water
// around it) whose face fluxes send out in one step five times what it holds:
// in both forms it ends at its film, the water it passed on beyond its own is
// taken back from where it went (the column downstream, or the flux through
// the outflow face), and the stored water changes by what the end faces pass,
// with no water made by the floor. A receiver that held only its film gives
// back from what it has just received.
TEST(SurfVolume, AnOverdrawnColumnTakesItsShortfallBack) {
  struct Case {
    const char* what;
    int i;                  // the film column, row 3; its flux leaves through face i + 1
    bool receiver_dry;      // the column behind face i + 1 holds only its film at the start
  };
  const Case cases[] = {
      {"into the next column", 4, false},
      {"out through the outflow face", 9, false},
      {"into a column that held only its film", 4, true},
  };
  for (const Case& c : cases) {
    for (int form = 0; form <= 1; ++form) {
      flat_channel();
      WL_hyd = 1.2;
      H_min = 0.01;
      const double film = 0.01 * H_min, depth = 5.0 * film;
      zb(c.i, 3) = 1.2 - depth;
      if (c.receiver_dry) zb(c.i + 1, 3) = 1.2 - film;
      for (int k = 1; k <= nl; ++k) Uflx_up(c.i + 1, 3, k) = 5.0 * depth * area2d(c.i, 3) / (nl * dt);
      top_fluxes_from_sides();
      auto water = [] {
        double v = 0.0;
        for (int j = 1; j <= nj; ++j)
          for (int i = 1; i <= ni; ++i) v += (zpc(i, j) - zb(i, j)) * area2d(i, j);
        return v;
      };
      const double before = water();
      if (form == 0) {
        surf_hsmac_gf(1);
      } else {
        surf_hsmac_gf_1p(1);
      }
      double out = 0.0;
      for (int j = 1; j <= nj; ++j)
        for (int k = 1; k <= nl; ++k) out += Uflx_up(nx, j, k);
      const std::string what = std::string(c.what) + (form == 0 ? ", iterated" : ", one pass");
      EXPECT_NEAR(zpc(c.i, 3), zb(c.i, 3) + film, 1e-12) << what;
      EXPECT_NEAR(water() - before, -dt * out, 1e-12) << what;
      // What left is what the column held above its film.
      const double left = c.i == ni ? dt * out : (1.2 - zpc(c.i + 1, 3)) * -area2d(c.i + 1, 3);
      EXPECT_NEAR(std::abs(left), (depth - film) * area2d(c.i, 3), 1e-12) << what;
    }
  }
}

// The iterated update splits the rows of columns among the threads, and each
// thread forms the row of faces along j beyond its last row of columns for
// itself. On a sloping, uneven surface whose faces keep their lagged part,
// with one bank column overdrawn in a row the first thread does not hold,
// the surface, the fluxes cut at the take-back and the exchange kept for the
// velocities come out bit for bit the same on any number of threads, in a
// closed channel and across either periodic direction. The face
// coefficients are not a number before each run, so that a face row read
// before its thread has formed it, or never formed, shows instead of the
// same value left there by the run before.
TEST(SurfThreads, IteratedUpdateIsTheSameOnAnyThreadCount) {
  test::Restore keep(i_REP, j_REP, m_bed);
  keep.setting(omp_get_max_threads, omp_set_num_threads);
  const int i0 = 7, j0 = 11;
  struct Outcome {
    std::vector<double> z, u, ex;
    int sweeps;
  };
  auto run = [&](int periodic, int threads, int bed) {
    channel(24, 14, 10, rect(dx, dy), [](double, double) { return 0.0; }, [](double, double) { return 1.2; });
    i_REP = periodic == 1 ? 1 : 0;
    j_REP = periodic == 2 ? 1 : 0;
    m_bed = bed;
    H_min = 0.01;
    WL_hyd = 1.15;
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) zpc(i, j) = 1.2 - 0.002 * i + 0.003 * std::sin(0.9 * i + 1.1 * j);
    const double film = 0.01 * H_min, depth = 5.0 * film;
    zb(i0, j0) = zpc(i0, j0) - depth;
    zpc_ghost_chain();
    for (int k = 1; k <= nl; ++k)
      for (int j = 1; j <= nj; ++j) {
        for (int i = 1; i <= nx; ++i) Uflx_up(i, j, k) = 0.4 + 0.2 * std::cos(0.9 * (i % ni) * j + 0.3 * k);
        for (int i = 1; i <= ni; ++i) Vflx_vp(i, j, k) = (j == 1 && j_REP == 0) ? 0.0 : 0.3 * std::sin(0.8 * i + j);
      }
    for (int k = 1; k <= nl; ++k)
      for (int i = 1; i <= ni; ++i) Vflx_vp(i, ny, k) = j_REP == 1 ? Vflx_vp(i, 1, k) : 0.0;
    for (int k = 1; k <= nl; ++k) Uflx_up(i0 + 1, j0, k) += 5.0 * depth * area2d(i0, j0) / (nl * dt);
    top_fluxes_from_sides();
    omp_set_num_threads(threads);
    surf_step_prepare(SurfaceStep::iterated);
    SurfWork& w = g_work;
    for (Array2<double>* a : {&w.ky, &w.cy, &w.halo}) a->fill(std::numeric_limits<double>::quiet_NaN());
    surf_hsmac_gf(1);
    Outcome o{std::vector<double>(zpc.data(), zpc.data() + zpc.size()),
              std::vector<double>(Uflx_up.data(), Uflx_up.data() + Uflx_up.size()), {}, surf_last_sweeps()};
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= nx; ++i) o.ex.push_back(surface_exchange_u(i, j));
    EXPECT_NEAR(zpc(i0, j0), zb(i0, j0) + film, 1e-12) << "the bank column takes its shortfall back";
    return o;
  };
  auto same_bits = [](const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
  };
  for (int periodic = 0; periodic <= 2; ++periodic) {
    const Outcome ref = run(periodic, 1, 0);
    ASSERT_FALSE(same_bits(ref.z, run(periodic, 1, 1).z)) << "the lagged parts must move the surface";
    for (const int n : {2, 3, 5}) {
      const Outcome got = run(periodic, n, 0);
      EXPECT_TRUE(same_bits(got.z, ref.z)) << "surface, periodic " << periodic << ", threads " << n;
      EXPECT_TRUE(same_bits(got.u, ref.u)) << "fluxes, periodic " << periodic << ", threads " << n;
      EXPECT_TRUE(same_bits(got.ex, ref.ex)) << "exchange, periodic " << periodic << ", threads " << n;
      EXPECT_EQ(got.sweeps, ref.sweeps) << "periodic " << periodic << ", threads " << n;
    }
  }
}

TEST(SurfSweeps, SteadyStateTakesOneSweepAndANeverSettlingOneStopsAt101) {
  flat_channel();
  WL_hyd = 1.2;
  k_disp = 1;
  testing::internal::CaptureStdout();
  surf_hsmac_gf(3);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" LOOP_SURF= 1\n"), std::string::npos) << out;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) EXPECT_DOUBLE_EQ(zpc(i, j), 1.2);
  ER_SURF = -1.0;  // every sweep counts a change
  testing::internal::CaptureStdout();
  surf_hsmac_gf(3);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" LOOP_SURF= 101\n"), std::string::npos) << out;
  EXPECT_EQ(surf_last_sweeps(), 101);
  testing::internal::CaptureStdout();
  surf_hsmac_gf_1p(3);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" LOOP_SURF= 0\n"), std::string::npos) << out;
}

// Ghost cells of the surface with open ends: the downstream ghosts from the
// downstream level along the outlet slope only; a fluid inlet cell keeps the
// level of the update whatever i_BC_z, a closed one sits just above its bed.
TEST(SurfGhosts, OpenEndsByTheEndConditions) {
  struct Case {
    int bc_z;
    bool inlet_closed;
    double want_cell1;
  };
  const double H = 0.01;
  const Case cases[] = {
      {0, false, 5.0},
      {1, false, 5.0},
      {2, false, 5.0},
      {0, true, 0.0 + 0.01 * H},
  };
  for (const Case& c : cases) {
    flat_channel();
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) zpc(i, j) = 1.2 + 0.01 * (ni - i);
    for (int j = -2; j <= ny + 1; ++j) zpc(1, j) = 5.0;
    i_BC_z = c.bc_z;
    slope_in = 0.003;
    slope_out = 0.002;
    WL_hyd = 0.9;  // below the interior: the downstream ghosts do not look at it
    if (c.inlet_closed)
      for (int j = 1; j <= nj; ++j) LCB(1, j, nl) = 1;
    zpc_ghost_chain();
    for (int j = 1; j <= nj; ++j) {
      EXPECT_NEAR(zpc(nx, j), 0.9 - 0.5 * dx * 0.002, 1e-14);
      EXPECT_NEAR(zpc(nx + 1, j), 0.9 - 1.5 * dx * 0.002, 1e-14);
      EXPECT_NEAR(zpc(1, j), c.want_cell1, 1e-12) << "i_BC_z " << c.bc_z;
    }
  }
}

// Switches outside their sets in the ghost chain: the message, one wait,
// and the other direction still treated.
TEST(SurfGhosts, BadSwitchesReportAndWait) {
  struct Case {
    int rep, jrep;
    const char* text;
  };
  const Case cases[] = {{3, 0, " i_REP error in SURF_HSMAC !!!!!\n"}, {0, 2, " j_REP value error in SURF_HSMAC !!!!!!\n"}};
  for (const Case& c : cases) {
    flat_channel();
    i_REP = c.rep;
    j_REP = c.jrep;
    WL_hyd = 0.7;
    const auto pauses = pause_count();
    testing::internal::CaptureStdout();
    zpc_ghost_chain();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
    EXPECT_EQ(pause_count(), pauses + 1);
    if (c.rep == 0) {
      EXPECT_EQ(zpc(nx, 1), 0.7);  // the first direction was still treated
    }
  }
}

TEST(SurfFreeze, SurfaceNodesStayAndCellSurfaceIsUntouched) {
  flat_channel();
  zpc(4, 2) = 1.7;
  ZP1(3, 3, nz) = 9.0;
  surf_freeze();
  EXPECT_EQ(zpc(4, 2), 1.7);
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      EXPECT_EQ(ZP1(i, j, nz), ZP(i, j, nz));
      EXPECT_EQ(zs_g(i, j), ZP(i, j, nz));
    }
}

TEST(SurfNan, ANanCellKeepsItsEntrySurfaceAndIsReported) {
  flat_channel();
  WL_hyd = 1.2;
  zpc(4, 2) = 1.25;
  Wflx_wp(4, 2, nz) = std::numeric_limits<double>::quiet_NaN();
  testing::internal::CaptureStdout();
  surf_hsmac_gf(2);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" zpc_n nan 4 2"), std::string::npos) << out;
  EXPECT_EQ(zpc(4, 2), 1.25);
  EXPECT_LT(surf_last_sweeps(), 101);
}

TEST(SurfNanDeathTest, StopsUnderDebugStop) {
  flat_channel();
  i_debug_stop = 1;
  Wflx_wp(4, 2, nz) = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EXIT(surf_hsmac_gf(2), ::testing::ExitedWithCode(1), "");
}

TEST(SurfOptionDeathTest, PeriodicSwitchOutsideItsSetStops) {
  flat_channel();
  i_REP = 2;
  EXPECT_EXIT(surf_hsmac_gf(2), ::testing::ExitedWithCode(1), "");
}

// Coupled-iteration solves: closed top cells keep the old surface, the depth
// ratio, the floor only with wetting and drying.
TEST(SurfCoupled, DepthRatioFloorAndClosedTops) {
  flat_channel();
  Array2<double> zo("zo", plan_column_box()), zn("zn", plan_column_box()), r("r", plan_column_box());
  Array3<double> u("u", standard_box()), v("v", standard_box()), w("w", standard_box());
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) zo(i, j) = 1.2;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) w(i, j, nz) = 0.5 * dx * dy;  // 0.5 m/s upwards
  LCB(5, 2, nl) = 1;
  i_CLOSED = 1;
  surf(u.view(), v.view(), w.view(), zo.view(), zn.view(), r.view(), 1);
  EXPECT_NEAR(zn(3, 3), 1.2 + dt * 0.5, 1e-12);
  EXPECT_EQ(zn(5, 2), 1.2);
  EXPECT_NEAR(r(3, 3), (1.2 + dt * 0.5) / 1.2, 1e-12);
  EXPECT_EQ(r(5, 2), 1.0);
  surf_1p(u.view(), v.view(), w.view(), zo.view(), zn.view(), r.view(), 1);
  EXPECT_NEAR(zn(3, 3), 1.2 + dt * 0.5, 1e-12);
  // The divergence the passes left below the top layer goes to the surface
  // of its column in both solves: a bed-layer flux from column 3 into
  // column 4 lowers the one and raises the other by as much.
  u(4, 3, 1) = 0.1 * dx * dy;
  for (int form = 0; form <= 1; ++form) {
    if (form == 0)
      surf(u.view(), v.view(), w.view(), zo.view(), zn.view(), r.view(), 1);
    else
      surf_1p(u.view(), v.view(), w.view(), zo.view(), zn.view(), r.view(), 1);
    EXPECT_NEAR(zn(3, 3), 1.2 + dt * 0.4, 1e-12) << form;
    EXPECT_NEAR(zn(4, 3), 1.2 + dt * 0.6, 1e-12) << form;
  }
  u(4, 3, 1) = 0.0;
  // A sinking column: no floor without wetting and drying, the floor with it.
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) w(i, j, nz) = -200.0 * dx * dy;
  i_WAD = 0;
  surf_1p(u.view(), v.view(), w.view(), zo.view(), zn.view(), r.view(), 1);
  EXPECT_LT(zn(3, 3), 0.0);
  i_WAD = 1;
  surf_1p(u.view(), v.view(), w.view(), zo.view(), zn.view(), r.view(), 1);
  EXPECT_EQ(zn(3, 3), zb(3, 3) + 0.01 * H_min);
}

}  // namespace
}  // namespace fluvia
