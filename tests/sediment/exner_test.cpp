// Exner bed update: the two-level step on a hand-made flux, sediment volume
// in closed periodic boxes under the whole bed-load chain, and the floor of
// non-erodible cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "sed_fixture.hpp"
#include "sediment/bed_friction.hpp"
#include "sediment/bedload.hpp"
#include "sediment/exner.hpp"
#include "sediment/sed_para.hpp"

namespace fluvia {
namespace {

using sedtest::Ends;
using sedtest::Point;

constexpr double kPi = 3.141592653589793;

// ---------------------------------------------------------------------------
// Flat open channel, 2 m x 1.5 m cells, a flux growing linearly along the
// channel: the bed-load rate is -a/(1 - PORO) everywhere, a the growth of the
// physical flux per metre.
// ---------------------------------------------------------------------------
TEST(Exner, TwoLevelStepOnAHandFlux) {
  sedtest::make_channel(8, 6, 2, {}, [](int i, int j, int k) {
    return Point{2.0 * (i - 1), 1.5 * (j - 1), 0.3 * (k - 1)};
  });
  set_sed_para();
  const double a = 2e-4;  // m2/s per m
  for (int j = -1; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) qb_up(i, j) = a * 2.0 * i / 2.0;  // physical a*x over dx = 2 m
  sedtest::close_bottom_cell(5, 3);
  zb(5, 3) = 0.7;  // whatever the bed held, a closed cell returns to zb0
  dzb_old(5, 3) = 3.0;
  const double z0 = zb(3, 2);
  const double zfirst = zb(1, 2);
  dt = 0.5;
  f_morph = 2.0;
  const double R1 = -a / (1.0 - PORO);

  CAL_ZB_nip(1);  // first step of a run: Euler
  EXPECT_NEAR(dzb_bl(3, 2), R1, 1e-18);
  EXPECT_NEAR(zb(3, 2), z0 + R1 * dt * f_morph, 1e-15);
  EXPECT_NEAR(ELB(3, 2), zb(3, 2) - zb0(3, 2), 1e-18);
  EXPECT_EQ(dzb_old(3, 2), R1);
  EXPECT_EQ(zb(1, 2), zfirst);  // inflow column keeps its bed
  EXPECT_EQ(ELB(1, 2), 0.0);
  EXPECT_EQ(dzb_bl(5, 3), 0.0);
  EXPECT_EQ(zb(5, 3), zb0(5, 3));
  EXPECT_EQ(ELB(5, 3), 0.0);
  EXPECT_EQ(dzb_old(5, 3), 0.0);
  // Ghost columns: the non-erodible level plus the copied layer.
  for (int j = 1; j <= nj; ++j) {
    EXPECT_EQ(zb(0, j), zb0(0, j) + ELB(1, j));
    EXPECT_EQ(zb(nx + 1, j), zb0(nx + 1, j) + ELB(ni, j));
  }

  // Second step with suspended load added: 1.5 R - 0.5 R_old for the bed
  // load, the Euler step of the concentration for the suspended load.
  const double z1 = zb(3, 2);
  dzb_sus.fill(1e-4);
  CAL_ZB_nip(2);
  EXPECT_NEAR(zb(3, 2), z1 + (1.5 * R1 - 0.5 * R1 + 1e-4) * dt * f_morph, 1e-15);
  EXPECT_NEAR(dzb_old(3, 2), R1, 1e-18);

  // Morphological factor 0 freezes the bed but remembers the rate; with
  // suspended load only the bed-load rate is 0.
  const double z2 = zb(3, 2);
  f_morph = 0.0;
  i_SED = 2;
  CAL_ZB_nip(3);
  EXPECT_EQ(zb(3, 2), z2);
  EXPECT_EQ(dzb_bl(3, 2), 0.0);
  EXPECT_EQ(dzb_old(3, 2), 0.0);
}

TEST(Exner, ReportsTheLayerEvery60000Steps) {
  sedtest::make_channel(4, 3, 2, {}, [](int i, int j, int k) { return Point{1.0 * i, 1.0 * j, 0.5 * k}; });
  set_sed_para();
  EXPECT_EQ(sedtest::captured([] { CAL_ZB_nip(59999); }), "");
  zb(2, 1) += 0.125;
  const std::string out = sedtest::captured([] { CAL_ZB_nip(120000); });
  EXPECT_EQ(out,
            "DZB    1     0.00000     0.00000     0.00000\n"
            "DZB    2     0.12500     0.00000     0.00000\n"
            "DZB    3     0.00000     0.00000     0.00000\n"
            "DZB    4     0.00000     0.00000     0.00000\n");
}

TEST(Exner, UnknownLateralBoundaryStopsAfterTheUpdate) {
  EXPECT_EXIT(
      {
        sedtest::make_channel(4, 3, 2, {}, [](int i, int j, int k) { return Point{1.0 * i, 1.0 * j, 0.5 * k}; });
        set_sed_para();
        j_REP = 2;
        set_close_hook(sedtest::close_marker);
        sedtest::stdout_to_stderr();
        CAL_ZB_nip(1);
      },
      testing::ExitedWithCode(1), "j_REP error in CAL_ZB_nip !!!!!!\n project file closed");
}

// A wet cell whose bed would move by more than the water over it in one step
// stops the run: the bed update is past its stability limit. A smaller
// change, and any finite change of a column on its dry film, goes through;
// a change that is not a finite number stops the run in any column. The
// change is the suspended-load rate of one cell.
struct JumpCase {
  const char* what;
  double depth;  // water over the cell's bed (m)
  double dz;     // bed change of the step (m)
  bool stops;
  bool dried = false;  // the column is closed as fallen dry
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class ExnerJump : public ::testing::TestWithParam<JumpCase> {};

TEST_P(ExnerJump, StopsWhenAWetBedOutrunsItsWaterOrAChangeIsNotANumber) {
  const JumpCase c = GetParam();
  const auto step = [&] {
    sedtest::make_channel(6, 4, 2, {}, [](int i, int j, int k) { return Point{1.0 * i, 1.0 * j, 0.3 * (k - 1)}; });
    set_sed_para();
    H_min = 0.01;
    zpc(3, 2) = zb(3, 2) + c.depth;
    dzb_sus(3, 2) = c.dz / (dt * f_morph);
    if (c.dried) {
      L_dry(3, 2) = 1;
      for (int k = 1; k <= nl; ++k) {
        LCB(3, 2, k) = 1;
        FLCB(3, 2, k) = 0.0;
      }
    }
    CAL_ZB_nip(1);
  };
  if (c.stops) {
    const char* const message =
        !std::isfinite(c.dz)
            ? "Bed change of one step is not a number : KT, time, i, j, dzb, depth = 1 [^ ]+ 3 2 -?(NaN|Infinity) .*\n"
              " Bed rates of the cell : dzb_bl, dzb_sus = -?0 -?(NaN|Infinity) !!!!!!\n project file closed"
            : "Near-bed flow of the cell : speed, u\\*, Shields number, dzb_bl, dzb_sus = 0 0 0 -?0 [^ ]+\n"
              " Bed change of one step larger than the water depth : KT, time, i, j, dzb, depth = 1 [^ ]+ 3 2 .*\n"
              " The bed update is unstable at this morphological factor and time step : f_morph, dt = 1 0.1 ; lower "
              "f_morph or c_CFL !!!!!!\n project file closed";
    EXPECT_EXIT(
        {
          set_close_hook(sedtest::close_marker);
          sedtest::stdout_to_stderr();
          step();
        },
        testing::ExitedWithCode(1), message);
  } else {
    step();
    EXPECT_NEAR(zb(3, 2), c.dz, 1e-12);  // from a bed at 0
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ExnerJump,
                         ::testing::Values(JumpCase{"RiseBeyondTheSurface", 0.6, 0.7, true},
                                           JumpCase{"ScourDeeperThanTheWater", 0.6, -0.7, true},
                                           JumpCase{"RiseWithinTheWater", 0.6, 0.5, false},
                                           JumpCase{"ColumnOnItsDryFilm", 1e-4, 0.7, false},
                                           JumpCase{"NaNRateInWater", 0.6, kNaN, true},
                                           JumpCase{"InfiniteRateInWater", 0.6, -kInf, true},
                                           JumpCase{"NaNRateOnTheDryFilm", 1e-4, kNaN, true},
                                           JumpCase{"NaNRateOfADriedColumn", 1e-4, kNaN, true, true},
                                           JumpCase{"DriedColumnTakesWhatItsWaterHeld", 1e-4, 0.7, false, true}),
                         [](const auto& info) { return std::string(info.param.what); });

// ---------------------------------------------------------------------------
// Closed periodic boxes: a wavy, sloping bed under a steady current, bed load
// by either face rule, several two-level steps. No sediment enters or leaves,
// so the bed volume sum(area * zb) stays the same while the bed reshapes.
// ---------------------------------------------------------------------------
struct BoxCase {
  const char* what;
  int j_rep, j_sbc;
  int scheme_bed;
  int form;
};

void wavy_box(const BoxCase& c) {
  const double dx = 2.0, S = 0.002;
  const int nx_ = 13, ny_ = 9;
  const double Lx = dx * (nx_ - 1), Ly = 1.5 * (ny_ - 1);
  sedtest::make_channel(nx_, ny_, 3, {.i_rep = 1, .j_rep = c.j_rep, .j_sbc = c.j_sbc}, [&](int i, int j, int k) {
    const double x = dx * (i - 1);
    // Cross spacing varies along j (periodically), so cells differ in area.
    const double y = 1.5 * (j - 1) + 0.3 * std::sin(2.0 * kPi * (j - 1) / (ny_ - 1));
    const double zb_ = -S * x + 0.05 * std::sin(2.0 * kPi * x / Lx) * std::cos(2.0 * kPi * y / Ly);
    return Point{x, y, zb_ + 0.25 * (k - 1)};
  });
  dz_x_pbc = S * Lx;
  set_sed_para();
  ks.fill(0.0025);
  i_SCHEME_BED = c.scheme_bed;
  i_BEDL = c.form;
  f_morph = 200.0;
  sedtest::uniform_flow(1.1 / dx, 0.05);
  if (c.j_rep == 0) {
    for (int k = 0; k <= nl + 2; ++k)
      for (int i = -1; i <= nx + 1; ++i) V_vp(i, 1, k) = V_vp(i, ny, k) = 0.0;
  }
}

void bed_step(int kt) {
  ustar_bed();
  CAL_EXPO();
  if (i_SCHEME_BED == 0)
    BEDLOAD_WTNB_KP_face();
  else
    BEDLOAD_WTNB_KP_UP();
  CAL_ZB_nip(kt);
}

class ExnerBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(ExnerBox, KeepsTheSedimentVolume) {
  wavy_box(GetParam());
  Array2<double> z_start("z_start", plan_column_box());
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) z_start(i, j) = zb(i, j);
  for (int kt = 1; kt <= 6; ++kt) bed_step(kt);
  double dV = 0.0, moved = 0.0;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) {
      dV += area2d(i, j) * (zb(i, j) - z_start(i, j));
      moved += area2d(i, j) * std::fabs(zb(i, j) - z_start(i, j));
    }
  EXPECT_GT(moved, 1e-3);
  EXPECT_LE(std::fabs(dV), 1e-12 * moved);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, ExnerBox,
    ::testing::Values(BoxCase{"side walls, cell upwind, form 1", 0, 1, 1, 1},
                      BoxCase{"side walls, face rule, form 2", 0, 1, 0, 2},
                      BoxCase{"periodic both ways, cell upwind, form 3", 1, 0, 1, 3},
                      BoxCase{"periodic both ways, face rule, form 1", 1, 0, 0, 1}),
    [](const auto& info) {
      std::string n = info.param.what;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// ---------------------------------------------------------------------------
// Non-erodible cells with a thin erodible layer: however strong the erosion,
// the bed stops at the non-erodible level and the layer never turns
// negative; the volume is still kept, so the cells downstream get less.
// ---------------------------------------------------------------------------
TEST(Exner, NonErodibleCellsNeverGoBelowTheirLevel) {
  wavy_box({"", 0, 1, 1, 1});
  for (int j = 2; j <= 5; ++j)
    for (int i = 4; i <= 8; ++i) {
      LUE(i, j) = 1;
      zb0(i, j) = zb(i, j) - 0.5 * DM0;
      ELB(i, j) = 0.5 * DM0;
    }
  f_morph = 2000.0;
  int floored = 0;
  for (int kt = 1; kt <= 8; ++kt) {
    bed_step(kt);
    for (int j = 2; j <= 5; ++j)
      for (int i = 4; i <= 8; ++i) {
        ASSERT_GE(zb(i, j), zb0(i, j)) << i << " " << j << " step " << kt;
        ASSERT_GE(ELB(i, j), 0.0);
        if (zb(i, j) == zb0(i, j)) ++floored;
      }
  }
  EXPECT_GT(floored, 0);
}

}  // namespace
}  // namespace fluvia
