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

// ---------------------------------------------------------------------------
// Interior face fluxes against reference values worked out by hand (outside
// the solver, in double precision) for 1 mm quartz sand (tau*c =
// 0.03397893306150187), an angle of repose of 30 degrees, 0.9 m/s along the
// first grid direction, 2 m x 1.5 m cells and a plane bed z = sx x + sy y.
// qb_up is the contravariant flux q (e - K G) through the faces of the first
// direction, qb_vp the one of the second. On beds rising along the flow more
// steeply than the angle of repose (sine of the slope 0.7 and 0.8 against
// tan 30 = 0.577) the slope-raised form carries nothing: the grains are not
// pushed uphill.
// ---------------------------------------------------------------------------
struct ReferenceCase {
  int form;
  double tau;     // Shields number
  double sx, sy;  // bed slopes along and across the channel
  double qu, qv;  // interior fluxes qb_up, qb_vp
};

TEST(BedLoad, ReferenceFluxesAtSeveralShieldsNumbersAndSlopes) {
  const ReferenceCase cases[] = {
      {1, 0.05, 0.0, 0.0, 1.0319855578446094e-06, 0.0},
      {1, 0.1, 0.0, 0.0, 8.632970857867083e-06, 0.0},
      {1, 0.3, 0.0, 0.0, 6.982493073678995e-05, 0.0},
      {1, 0.3, 0.1, 0.0, 6.54082063303508e-05, 0.0},
      {1, 0.1, 0.0, 0.08, 8.632970857867083e-06, -9.297249692765965e-07},
      {2, 0.05, 0.0, 0.0, 2.193179255559207e-06, 0.0},
      {2, 0.3, 0.0, 0.0, 0.000137562508299308, 0.0},
      {2, 0.1, -0.1, 0.0, 2.3522944602927435e-05, 0.0},
      {3, 0.1, 0.0, 0.0, 2.1462522177181854e-05, 0.0},
      {3, 0.1, 0.0, -0.08, 2.1462522177181854e-05, 2.311399296986471e-06},
      {3, 0.3, 0.1, 0.0, 9.974525375612827e-05, 0.0},
      {3, 0.3, 0.6, 0.0, 5.215451662693093e-06, 0.0},               // sine 0.514
      {3, 0.1, -1.3333333333333333, 0.0, 0.00033600850299897846, 0.0}, // sine -0.8
      {3, 0.1, 0.9801960588196069, 0.0, 0.0, 0.0},                   // sine 0.7
      {3, 0.1, 1.3333333333333333, 0.0, 0.0, 0.0},                   // sine 0.8
      {3, 0.3, 1.3333333333333333, 0.0, 0.0, 0.0},                   // sine 0.8
      {3, 0.03, 0.0, 0.0, 0.0, 0.0},                                 // below tau*c
  };
  for (const ReferenceCase& c : cases) {
    for (const RoutineCase& rt : routines) {
      SCOPED_TRACE("form " + std::to_string(c.form) + " tau* " + std::to_string(c.tau) + " sx " +
                   std::to_string(c.sx) + " sy " + std::to_string(c.sy) + ", " + rt.name);
      plane_channel(c.sx, c.sy);
      i_BEDL = c.form;
      sedtest::uniform_flow(0.9 / (dx * std::sqrt(1.0 + c.sx * c.sx)), 0.0);
      us_bed.fill(std::sqrt(c.tau * s_sed * 9.81 * DM0));
      rt.run();
      for (int j = 2; j <= nj - 1; ++j) {
        for (int i = 2; i <= ni; ++i) ASSERT_NEAR(qb_up(i, j), c.qu, 1e-12 * std::fabs(c.qu)) << i << " " << j;
        for (int i = 1; i <= ni; ++i) ASSERT_NEAR(qb_vp(i, j), c.qv, 1e-12 * std::fabs(c.qv)) << i << " " << j;
      }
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

// ---------------------------------------------------------------------------
// A face flux that is not a number stops the face routine with a line naming
// the face and the values it came from (here a zero angle of repose, which
// start-up refuses: an infinite slope factor times a level bed).
// ---------------------------------------------------------------------------
TEST(BedLoad, NanFaceFluxStopsNamingTheFace) {
  EXPECT_EXIT(
      {
        plane_channel(0.0, 0.0);
        i_BEDL = 1;
        TH_REP = 0.0;
        sedtest::uniform_flow(0.45, 0.0);
        shields_ratio(2.0);
        set_close_hook(sedtest::close_marker);
        sedtest::stdout_to_stderr();
        BEDLOAD_WTNB_KP_face();
      },
      testing::ExitedWithCode(1),
      "^ qb_up nan in BEDLOAD_WTNB_KP_face 1 1 [0-9.e-]+ [0-9.e-]+ 0.45 0 0.9 Infinity 0\n project file closed\n");
}

}  // namespace
}  // namespace fluvia
