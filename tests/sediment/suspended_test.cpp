// Suspended sediment: pick-up rate, transport with settling and entrainment,
// the inflow column and the bed rate.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "boundary/ghost_fill.hpp"
#include "sed_fixture.hpp"
#include "sediment/sed_para.hpp"
#include "sediment/suspen_pickup.hpp"
#include "sediment/suspen_sed.hpp"

namespace fluvia {
namespace {

using sedtest::Ends;
using sedtest::Point;

constexpr double kPi = 3.141592653589793;

// Omega with the tail probability from the library's erfc.
double omega_exact(double tau) {
  const double a = 0.143 / tau - 2.0;
  const double P = 0.5 * std::erfc(a);
  return tau / 0.143 * std::exp(-a * a) / (2.0 * std::sqrt(kPi) * P) + 2.0 * tau / 0.143 - 1.0;
}

TEST(PickUp, OmegaAgainstTheExactTailProbability) {
  for (double tau : {0.06, 0.1, 0.3, 1.0, 5.0}) {
    SCOPED_TRACE(tau);
    double om;
    CAL_OMEGA(tau, om);
    EXPECT_NEAR(om, omega_exact(tau), 2e-3 * std::fabs(omega_exact(tau)) + 1e-9);
  }
  // No motion: a vanishing Shields number, or a tail the polynomial rounds
  // to exactly zero.
  for (double tau : {0.0, 1e-10, -1.0, 0.004}) {
    double om = 1.0;
    CAL_OMEGA(tau, om);
    EXPECT_EQ(om, 0.0) << tau;
  }
  // Strong flow: Omega + 1 grows in proportion to tau.
  double o1, o2;
  CAL_OMEGA(100.0, o1);
  CAL_OMEGA(200.0, o2);
  EXPECT_NEAR((o2 + 1.0) / (o1 + 1.0), 2.0, 2e-3);
}

// Omega and the pick-up rate of 1 mm quartz sand (settling velocity
// 0.09805287117614774 m/s) against reference values worked out by hand
// (outside the solver, in double precision) with the three-term polynomial
// for the normal tail and 2 sqrt(pi) as 3.544907701760372. Where that tail
// is small the polynomial is far from the exact erfc: at tau* = 0.03 the
// exact tail gives Omega = 0.03408, the polynomial 0.02830; at tau* = 0.02
// the exact tail gives 0.0131, the polynomial a tail 4 % too large, hence a
// negative value, and Omega is 0.
struct OmegaCase {
  double tau, omega, pickup;
};

TEST(PickUp, OmegaAndRateAgainstReferenceValues) {
  const OmegaCase cases[] = {
      {0.02, 0.0, 0.0},
      {0.03, 0.028295258642909715, 0.0},
      {0.05, 0.11987351879100183, 0.0},
      {0.1, 0.5790615977271258, 0.0},
      {0.3, 3.25485380424771, 0.0006358490484123856},
      {1.0, 13.04900804260079, 0.010963202473087219},
      {5.0, 69.13299491867971, 0.036929806948285515},
  };
  sedtest::make_channel(5, 4, 2, {}, [](int i, int j, int k) { return Point{2.0 * i, 1.5 * j, 0.25 * k}; });
  set_sed_para();
  for (const OmegaCase& c : cases) {
    SCOPED_TRACE(c.tau);
    double om = -1.0;
    CAL_OMEGA(c.tau, om);
    EXPECT_NEAR(om, c.omega, 1e-12 * c.omega);
    us_bed.fill(std::sqrt(c.tau * s_sed * 9.81 * DM0));
    SUSPEN_pickup();
    EXPECT_NEAR(pkup(2, 2), c.pickup, 1e-12 * c.pickup);
  }
}

void flat_channel(const Ends& e = {}) {
  sedtest::make_channel(8, 6, 4, e, [](int i, int j, int k) {
    return Point{2.0 * (i - 1), 1.5 * (j - 1), 0.25 * (k - 1)};
  });
  set_sed_para();
}

struct PickCase {
  const char* what;
  double us;
  int lue;
  double elb;
  double c1;
  enum { unlimited, limited, zero } expect;
};

TEST(PickUp, RateAndTheLimitOverNonErodibleBeds) {
  flat_channel();
  dt = 0.5;
  const double gsd = s_sed * 9.81 * DM0;
  const PickCase cases[] = {
      {"no friction", 5e-10, 0, 0.0, 0.0, PickCase::zero},
      {"below the start of motion", 0.005, 0, 0.0, 0.0, PickCase::zero},
      {"erodible cell", 0.08, 0, 0.0, 0.0, PickCase::unlimited},
      {"non-erodible, thick layer", 0.08, 1, 1.0, 0.0, PickCase::unlimited},
      {"non-erodible, bare", 0.08, 1, 0.0, 0.002, PickCase::limited},
      {"non-erodible, thin layer", 0.08, 1, 1e-7, 0.0005, PickCase::limited},
      {"non-erodible, water already richer", 0.08, 1, 0.0, 0.5, PickCase::unlimited},
  };
  for (const PickCase& c : cases) {
    SCOPED_TRACE(c.what);
    us_bed.fill(0.0);
    us_bed(3, 2) = c.us;
    LUE(3, 2) = c.lue;
    ELB(3, 2) = c.elb;
    Cs_c(3, 2, 1) = c.c1;
    SUSPEN_pickup();
    const double p = pkup(3, 2);
    const double free_rate = std::max(0.0, 0.008 * (1.3734 * s_sed * DM0 / (c.us * w0) *
                                                        omega_exact(c.us * c.us / gsd) - 1.0));
    switch (c.expect) {
      case PickCase::zero:
        EXPECT_EQ(p, 0.0);
        break;
      case PickCase::unlimited:
        EXPECT_GT(p, 0.0);
        EXPECT_NEAR(p, free_rate, 2e-3 * free_rate);
        break;
      case PickCase::limited:
        // The net erosion of the step is exactly the layer that is left.
        EXPECT_LT(p, free_rate);
        EXPECT_NEAR((p - c.c1) * w0 * dt / (1.0 - PORO), c.elb, 1e-15);
        break;
    }
    EXPECT_EQ(pkup(0, 2), pkup(1, 2));  // ghost cells filled
  }
}

// ---------------------------------------------------------------------------
// Closed boxes: random concentration, velocities and eddy viscosity on a
// wavy grid. The concentration volume sum(sqrt(g) c) changes only by what
// settles through the bed and what is picked up from it. With bed_w the
// flow's vertical velocity at the bed face and the grid's differ (as in a
// column on its film, or one whose bed has left its nodes behind): no water
// passes the bed, so the exchange stays settling and pick-up.
// ---------------------------------------------------------------------------
struct BoxCase {
  const char* what;
  int j_rep;
  int scheme;
  double w0;
  double pick;
  double bed_w = 0.0;  // amplitude of W_wp and Wgvel_wp at the bed face
};

class SuspendedBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(SuspendedBox, VolumeChangesOnlyThroughTheBed) {
  const BoxCase c = GetParam();
  const int nx_ = 11, ny_ = 8, nl_ = 5;
  const double dx = 2.0, Lx = dx * (nx_ - 1), Ly = 1.5 * (ny_ - 1), S = 0.003;
  sedtest::make_channel(nx_, ny_, nl_, {.i_rep = 1, .j_rep = c.j_rep}, [&](int i, int j, int k) {
    // Grid lines of the two directions cross at varying angles (also at
    // the banks), and the cross spacing varies.
    const double x = dx * (i - 1) + 0.4 * std::sin(2.0 * kPi * (j - 1) / (ny_ - 1) + 0.5);
    const double y = 1.5 * (j - 1) + 0.2 * std::sin(2.0 * kPi * (j - 1) / (ny_ - 1));
    // The bed crosses the banks at an angle, so the grid is not orthogonal there.
    const double bed = -S * x + 0.1 * std::sin(2.0 * kPi * x / Lx) * std::cos(2.0 * kPi * y / Ly + 0.7);
    const double top = -S * x + 1.0;
    return Point{x, y, bed + (top - bed) * (k - 1) / nl_};
  });
  set_sed_para();
  w0 = c.w0;
  i_SCHEME = c.scheme;
  dt = 0.05;

  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        rgdCs_c(i, j, k) = rgd_c(i, j, k) * (0.5 + 0.3 * u(gen));
        Nt_c(i, j, k) = 0.005 + 0.004 * u(gen);
        U_up(i, j, k) = 0.3 * u(gen);
        V_vp(i, j, k) = (c.j_rep == 1 || j > 1) ? 0.3 * u(gen) : 0.0;
        W_wp(i, j, k) = (k > 1) ? 0.2 * u(gen) : 0.0;
        if (k == 1 && c.bed_w != 0.0) {
          W_wp(i, j, k) = c.bed_w * u(gen);
          Wgvel_wp(i, j, k) = c.bed_w * u(gen);
        }
      }
  for (int i = 1; i <= ni; ++i)
    for (int j = 1; j <= nj; ++j) {
      W_wp(i, j, nl + 1) = 0.5;      // the surface face must not carry anything
      rgdCs_c(i, j, nl + 1) = 5.0;   // nor the layer above
      pkup(i, j) = c.pick * (1.0 + 0.5 * u(gen));
    }
  cBCn(rgdCs_c.view(), "b", "cen", "+++");
  cBCn(Nt_c.view(), "b", "cen", "+++");
  cBCn(U_up.view(), "b", "upp", "+-+");
  cBCn(V_vp.view(), "b", "vpp", "-+-");
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i)
        Cs_c(i, j, k) = (std::fabs(rgd_c(i, j, k)) < 1e-8) ? 0.0 : rgdCs_c(i, j, k) / rgd_c(i, j, k);

  double before = 0.0, bed = 0.0;
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) before += rgdCs_c(i, j, k);
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i)
      bed += std::sqrt(gi33_g(i, j, 1)) * w0 * pkup(i, j) * rgd_c(i, j, 1) -
             w0 * rsg33_wp(i, j, 1) * rgdCs_c(i, j, 1);

  SUSPEN_SED();

  double after = 0.0, change = 0.0;
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        after += rgdCs_c(i, j, k);
        ASSERT_GE(rgdCs_c(i, j, k), 0.0);
        change += std::fabs(rgdCs_c(i, j, k) - rgd_c(i, j, k) * Cs_c(i, j, k));
      }
  EXPECT_GT(change, 1e-3 * before);  // the step does move sediment
  EXPECT_NEAR(after, before + dt * bed, 1e-13 * before);
  if (c.w0 == 0.0 && c.pick == 0.0) {
    EXPECT_EQ(bed, 0.0);
  }
  // The bed receives what the water lost through the bed face.
  double bed_gain = 0.0;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) bed_gain += area2d(i, j) * (1.0 - PORO) * dzb_sus(i, j);
  EXPECT_NEAR(bed_gain, -bed, 1e-13 * before);
  // Periodic ghost cells of the new concentration.
  EXPECT_EQ(rgdCs_c(0, 3, 2), rgdCs_c(ni, 3, 2));
  EXPECT_EQ(rgdCs_c(nx, 3, 2), rgdCs_c(1, 3, 2));
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, SuspendedBox,
    ::testing::Values(BoxCase{"periodic both ways, upwind, no settling, no pick-up", 1, 1, 0.0, 0.0},
                      BoxCase{"periodic both ways, limited, no settling, no pick-up", 1, 2, 0.0, 0.0},
                      BoxCase{"closed banks, limited, no settling, no pick-up", 0, 2, 0.0, 0.0},
                      BoxCase{"closed banks, upwind, settling only", 0, 1, 0.02, 0.0},
                      BoxCase{"periodic both ways, limited, settling and pick-up", 1, 2, 0.02, 0.4},
                      BoxCase{"closed banks, limited, settling and pick-up", 0, 2, 0.05, 0.8},
                      BoxCase{"closed banks, flow and grid apart at the bed, settling", 0, 2, 0.05, 0.0, 50.0},
                      BoxCase{"periodic, flow and grid apart at the bed, settling and pick-up", 1, 1, 0.02, 0.4, 50.0}),
    [](const auto& info) {
      std::string n = info.param.what;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// ---------------------------------------------------------------------------
// Open channel: the first column carries the inflow concentration.
// ---------------------------------------------------------------------------
void open_channel_at_rest() {
  flat_channel({.j_sbc = 1});
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) zpc(i, j) = zb(i, j) + 1.0;  // four layers of 0.25 m
  rgdCs_c.fill(0.0);
  Cs_c.fill(0.0);
  U_up.fill(0.0);
  V_vp.fill(0.0);
  W_wp.fill(0.0);
  pkup.fill(0.0);
}

TEST(SuspendedInflow, UniformOrPowerLawProfileInTheFirstColumn) {
  open_channel_at_rest();
  i_SUSin = 1;
  CSS_in = 0.003;
  sedtest::close_bottom_cell(4, 3);
  rgdCs_c(4, 3, 1) = 9.0;
  SUSPEN_SED();
  for (int j = 1; j <= nj; ++j)
    for (int k = 1; k <= nl; ++k) EXPECT_DOUBLE_EQ(rgdCs_c(1, j, k), 0.003 * rgd_c(1, j, k));
  EXPECT_EQ(rgdCs_c(2, 2, 2), 0.0);  // nothing has moved in yet (at rest)
  EXPECT_EQ(rgdCs_c(4, 3, 1), 0.0);  // closed cells hold nothing
  EXPECT_EQ(dzb_sus(4, 3), 0.0);

  open_channel_at_rest();
  i_SUSin = 0;
  us_bed.fill(0.05);
  us_bed(1, 4) = 0.0;
  pkup(1, 2) = pkup(1, 4) = 0.01;
  LCB(1, 2, 3) = 1;
  SUSPEN_SED();
  const double Z = w0 / (0.41 * 0.05 * Sc_sus);
  // Cell centres 0.375 m and 0.875 m above the bed, depth 1 m.
  EXPECT_NEAR(rgdCs_c(1, 2, 2), 0.01 * rgd_c(1, 2, 2) * std::pow(0.625 / 19.0, Z), 1e-15);
  EXPECT_NEAR(rgdCs_c(1, 2, 4), 0.01 * rgd_c(1, 2, 4) * std::pow(0.125 / 19.0, Z), 1e-15);
  EXPECT_EQ(rgdCs_c(1, 2, 3), 0.0);
  EXPECT_DOUBLE_EQ(rgdCs_c(1, 2, 1), 0.01 * rgd_c(1, 2, 1));
  // No friction: only the bottom cell carries sediment.
  EXPECT_DOUBLE_EQ(rgdCs_c(1, 4, 1), 0.01 * rgd_c(1, 4, 1));
  EXPECT_EQ(rgdCs_c(1, 4, 2), 0.0);
}

// Where the surface falls steeply from the inflow column, the corner nodes
// (on the node surface, which follows the neighbours) lift the centre of an
// upper cell above the centre surface zpc. The profile vanishes at the
// surface: such a cell carries nothing, the cells below it keep the power
// law measured from zpc, and nothing downstream turns NaN.
TEST(SuspendedInflow, ACentreAboveTheCentreSurfaceCarriesNone) {
  open_channel_at_rest();
  i_SUSin = 0;
  us_bed.fill(0.05);
  pkup(1, 2) = 0.01;
  U_up.fill(1.0);  // carried into the second column
  const double h = 0.8;  // centre surface 0.2 m below the corner nodes
  zpc(1, 2) = zb(1, 2) + h;
  SUSPEN_SED();
  SUSPEN_SED();  // the second step carries the inflow into the next column
  const double Z = w0 / (0.41 * 0.05 * Sc_sus);
  // Centres 0.375, 0.625 and 0.875 m above the bed.
  EXPECT_NEAR(rgdCs_c(1, 2, 2), 0.01 * rgd_c(1, 2, 2) * std::pow((h - 0.375) / (19.0 * h), Z), 1e-15);
  EXPECT_NEAR(rgdCs_c(1, 2, 3), 0.01 * rgd_c(1, 2, 3) * std::pow((h - 0.625) / (19.0 * h), Z), 1e-15);
  EXPECT_EQ(rgdCs_c(1, 2, 4), 0.0);
  int nonfinite = 0;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) {
      if (!std::isfinite(dzb_sus(i, j))) ++nonfinite;
      for (int k = 1; k <= nl; ++k)
        if (!std::isfinite(rgdCs_c(i, j, k))) ++nonfinite;
    }
  EXPECT_EQ(nonfinite, 0);
  EXPECT_GT(rgdCs_c(2, 2, 2), 0.0);
  EXPECT_EQ(rgdCs_c(2, 2, 4), 0.0);
}

TEST(SuspendedInflow, InvalidOptionsStop) {
  struct Stop {
    const char* what;
    int i_rep, sus_in;
    const char* message;
  };
  const Stop stops[] = {
      {"inflow option", 0, 2, "i_SUSin value error in SUSPEN_SED !!!!"},
      {"end option", 3, 1, "i_REP value error in SUSPEN_SED !!!!"},
  };
  for (const Stop& s : stops) {
    SCOPED_TRACE(s.what);
    EXPECT_EXIT(
        {
          open_channel_at_rest();
          i_REP = s.i_rep;
          i_SUSin = s.sus_in;
          set_close_hook(sedtest::close_marker);
          sedtest::stdout_to_stderr();
          SUSPEN_SED();
        },
        testing::ExitedWithCode(1), std::string(s.message) + "\n project file closed");
  }
}

}  // namespace
}  // namespace fluvia
