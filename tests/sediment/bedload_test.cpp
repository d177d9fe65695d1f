// Bed-load fluxes through the faces against the closed forms of the three
// formulas, on plane beds (flat, sloping along and across the flow), with
// closed cells, the two ways of choosing the face value, and the bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sed_fixture.hpp"
#include "sediment/bed_friction.hpp"
#include "sediment/bedload.hpp"
#include "sediment/sed_para.hpp"

namespace fluvia {
namespace {

using sedtest::Ends;
using sedtest::Point;

constexpr double dx = 2.0, dy = 1.5, dzl = 0.2;

// Plane bed z = sx x + sy y under layers of constant thickness; side walls.
void plane_channel(double sx, double sy) {
  sedtest::make_channel(9, 7, 3, {.i_rep = 0, .j_rep = 0, .j_sbc = 1}, [&](int i, int j, int k) {
    const double x = dx * (i - 1), y = dy * (j - 1);
    return Point{x, y, sx * x + sy * y + dzl * (k - 1)};
  });
  set_sed_para();
  f_expo.fill(0.0);
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) f_expo(i, j) = 1.0;
}

// Friction velocity giving tau*/tau*c = ratio, in every cell.
void shields_ratio(double ratio) { us_bed.fill(std::sqrt(ratio * Tsc * s_sed * 9.81 * DM0)); }

// Transport rate by the closed forms, for speed |u| along a bed rising by
// the sine S in the flow direction.
double rate(int form, double ratio, double speed, double S) {
  const double gsd = s_sed * 9.81 * DM0;
  const double tc = Tsc, t = ratio * Tsc;
  const double R = std::sqrt(gsd * DM0 * DM0);
  const double mu = std::tan(TH_REP);
  const double r = speed / std::sqrt(t * gsd);
  if (t < tc) return 0.0;
  switch (form) {
    case 1:
      return 8.0 * R * std::pow(t - tc, 1.5);
    case 2:
      return R * std::pow(t, 1.5) * (r / mu) * (1.0 - tc / t) * (1.0 - std::sqrt(tc / t));
    default: {
      const double tce = tc * (1.0 + S / mu);
      const double A = std::sqrt(tc) * (1.0 + S / (2.0 * mu));
      if (std::max(0.0, tce) > t || std::max(0.0, A) > std::sqrt(t)) return 0.0;
      return R * (r / mu) * (t - tce) * (std::sqrt(t) - A) * (1.0 - S / mu);
    }
  }
}

using Routine = void (*)();
struct RoutineCase {
  const char* name;
  Routine run;
};
const RoutineCase routines[] = {{"cell upwind", BEDLOAD_WTNB_KP_UP}, {"face", BEDLOAD_WTNB_KP_face}};

// ---------------------------------------------------------------------------
// Every formula, on flat and sloping beds, by both routines: interior faces
// carry q (e - K G) with the contravariant unit direction e and bed gradient G.
// ---------------------------------------------------------------------------
struct PlaneCase {
  const char* what;
  int form;
  double ratio;  // tau*/tau*c
  double sx, sy; // bed slopes along and across the channel
};

TEST(BedLoad, ClosedFormsOnPlaneBeds) {
  const PlaneCase cases[] = {
      {"form 1 flat", 1, 2.5, 0.0, 0.0},          {"form 2 flat", 2, 2.5, 0.0, 0.0},
      {"form 3 flat equals form 2", 3, 2.5, 0.0, 0.0},
      {"form 1 uphill", 1, 3.0, 0.05, 0.0},       {"form 2 downhill", 2, 3.0, -0.05, 0.0},
      {"form 3 uphill raises the threshold", 3, 3.0, 0.1, 0.0},
      {"form 3 downhill", 3, 3.0, -0.1, 0.0},
      {"form 3 steep downhill, negative threshold", 3, 1.5, -0.8, 0.0},
      {"form 1 lateral slope turns the flux downhill", 1, 2.0, 0.0, 0.08},
      {"form 3 lateral slope", 3, 2.0, 0.0, -0.08},
      {"form 1 below the threshold", 1, 0.9, 0.0, 0.0},
      {"form 2 below the threshold", 2, 0.9, 0.0, 0.0},
      {"form 3 uphill above the plain but below the raised threshold", 3, 1.02, 0.1, 0.0},
  };
  const double Ux = 0.9;  // m/s along the grid lines of the first direction
  for (const PlaneCase& c : cases) {
    for (const RoutineCase& rt : routines) {
      SCOPED_TRACE(std::string(c.what) + ", " + rt.name);
      plane_channel(c.sx, c.sy);
      i_BEDL = c.form;
      // Contravariant U so that the speed along the sloping grid line is Ux.
      const double len = dx * std::sqrt(1.0 + c.sx * c.sx);
      sedtest::uniform_flow(Ux / len, 0.0);
      shields_ratio(c.ratio);
      rt.run();

      const double mu = std::tan(TH_REP);
      const double S = c.sx / std::sqrt(1.0 + c.sx * c.sx);  // sine of the bed angle along the flow
      const double q = rate(c.form, c.ratio, Ux, S);
      const double K = std::sqrt(1.0 / c.ratio) / mu;
      const double e1 = 1.0 / len;
      const double G1 = c.sx / dx, G2 = c.sy / dy;
      for (int j = 2; j <= nj - 1; ++j) {
        for (int i = 2; i <= ni; ++i) EXPECT_NEAR(qb_up(i, j), q * (e1 - K * G1), 1e-16) << i << " " << j;
        for (int i = 1; i <= ni; ++i) EXPECT_NEAR(qb_vp(i, j), -q * K * G2, 1e-16) << i << " " << j;
      }
      if (q > 0.0) {
        EXPECT_GT(std::fabs(qb_up(4, 3)), 1e-9);
      }
      // The bank faces carry nothing; the ends repeat or vanish.
      for (int i = -1; i <= nx + 1; ++i) {
        EXPECT_EQ(qb_vp(i, 1), 0.0);
        EXPECT_EQ(qb_vp(i, ny), 0.0);
      }
      for (int j = 1; j <= nj; ++j) {
        EXPECT_EQ(qb_up(0, j), qb_up(1, j));
        EXPECT_EQ(qb_up(-1, j), qb_up(1, j));
        EXPECT_EQ(qb_up(nx + 1, j), qb_up(nx, j));
      }
      for (int j = 1; j <= ny; ++j)
        for (int i : {-1, 0, nx, nx + 1}) EXPECT_EQ(qb_vp(i, j), 0.0);
    }
  }
}

TEST(BedLoad, FormOneVanishesAtTheThreshold) {
  plane_channel(0.0, 0.0);
  i_BEDL = 1;
  sedtest::uniform_flow(0.5, 0.0);
  shields_ratio(1.0);
  BEDLOAD_WTNB_KP_UP();
  EXPECT_NEAR(qb_up(4, 3), 0.0, 1e-20);
}

// ---------------------------------------------------------------------------
// A closed bottom cell carries nothing and no face touching it has a flux.
// ---------------------------------------------------------------------------
TEST(BedLoad, ClosedBottomCellBlocksItsFaces) {
  for (const RoutineCase& rt : routines) {
    SCOPED_TRACE(rt.name);
    plane_channel(0.0, 0.02);
    sedtest::close_bottom_cell(4, 3);
    sedtest::uniform_flow(0.4, 0.1);
    shields_ratio(3.0);
    rt.run();
    EXPECT_EQ(qb_up(4, 3), 0.0);
    EXPECT_EQ(qb_up(5, 3), 0.0);
    EXPECT_EQ(qb_vp(4, 3), 0.0);
    EXPECT_EQ(qb_vp(4, 4), 0.0);
    EXPECT_NE(qb_up(4, 2), 0.0);
    EXPECT_NE(qb_vp(3, 3), 0.0);
  }
}

// ---------------------------------------------------------------------------
// One transporting cell among resting ones, flow along +i: the cell-upwind
// routine hands its full vector to the downstream face only; the face
// routine gives both faces half of the cell's rate.
// ---------------------------------------------------------------------------
TEST(BedLoad, UpwindCellVersusFaceMean) {
  for (const RoutineCase& rt : routines) {
    SCOPED_TRACE(rt.name);
    plane_channel(0.0, 0.0);
    i_BEDL = 1;
    sedtest::uniform_flow(0.45, 0.0);
    shields_ratio(0.5);
    const double us = std::sqrt(2.0 * Tsc * s_sed * 9.81 * DM0);
    us_bed(4, 3) = us;
    rt.run();
    const double q = rate(1, 2.0, 0.9, 0.0) / dx;
    const bool upwind = rt.run == BEDLOAD_WTNB_KP_UP;
    EXPECT_NEAR(qb_up(5, 3), upwind ? q : 0.5 * q, 1e-16);
    EXPECT_NEAR(qb_up(4, 3), upwind ? 0.0 : 0.5 * q, 1e-16);
    EXPECT_EQ(qb_up(6, 3), 0.0);
    EXPECT_EQ(qb_up(5, 2), 0.0);
  }
  // A face velocity of exactly zero takes the lower-index cell.
  plane_channel(0.0, 0.0);
  i_BEDL = 1;
  sedtest::uniform_flow(0.45, 0.0);
  shields_ratio(0.5);
  us_bed(4, 3) = std::sqrt(2.0 * Tsc * s_sed * 9.81 * DM0);
  U_up(5, 3, 1) = 0.0;
  BEDLOAD_WTNB_KP_UP();
  EXPECT_GT(qb_up(5, 3), 0.0);
}

// ---------------------------------------------------------------------------
// An unknown formula stops at the first cell that would transport, and goes
// unnoticed while nothing moves.
// ---------------------------------------------------------------------------
TEST(BedLoad, UnknownFormula) {
  for (const RoutineCase& rt : routines) {
    SCOPED_TRACE(rt.name);
    plane_channel(0.0, 0.0);
    i_BEDL = 4;
    sedtest::uniform_flow(0.45, 0.0);
    shields_ratio(0.8);
    rt.run();
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        ASSERT_EQ(qb_up(i, j), 0.0);
        ASSERT_EQ(qb_vp(i, j), 0.0);
      }
    EXPECT_EXIT(
        {
          shields_ratio(1.5);
          set_close_hook(sedtest::close_marker);
          sedtest::stdout_to_stderr();
          rt.run();
        },
        testing::ExitedWithCode(1), "i_BEDL selection error in BEDLOAD_WTNB_KP_UP !!!\n project file closed");
  }
}

}  // namespace
}  // namespace fluvia
