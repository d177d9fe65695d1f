// Sediment volume of a closed periodic channel under the whole bed step with
// bed load and suspended load, while one column dries out and wets again:
// the bed volume times (1 - porosity) plus the suspended volume stays what it
// was, and the dried column keeps its bed while it is dry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "boundary/ghost_fill.hpp"
#include "sed_fixture.hpp"
#include "sediment/bed_friction.hpp"
#include "sediment/bedload.hpp"
#include "sediment/exner.hpp"
#include "sediment/sed_para.hpp"
#include "sediment/suspen_pickup.hpp"
#include "sediment/suspen_sed.hpp"

namespace fluvia {
namespace {

using sedtest::Point;

constexpr double kPi = 3.141592653589793;
constexpr double dx = 2.0;
constexpr int id = 6, jd = 3;  // the column that dries

// Periodic along the channel, side walls, a wavy bed under a level surface
// 1 m above the mean bed, four layers; a current of 1.5 m/s along the
// channel in every layer, suspended sand of 1 mm everywhere.
void wavy_channel(int scheme_bed) {
  const int nx_ = 13, ny_ = 7;
  const double Lx = dx * (nx_ - 1), Ly = 1.5 * (ny_ - 1);
  sedtest::make_channel(nx_, ny_, 4, {.i_rep = 1, .j_sbc = 1}, [&](int i, int j, int k) {
    const double x = dx * (i - 1);
    const double y = 1.5 * (j - 1) + 0.2 * std::sin(2.0 * kPi * (j - 1) / (ny_ - 1));
    const double bed = 0.06 * std::sin(2.0 * kPi * x / Lx) * std::cos(2.0 * kPi * y / Ly);
    return Point{x, y, bed + (1.0 - bed) * (k - 1) / 4.0};
  });
  set_sed_para();
  ks.fill(0.0025);
  i_SED = 3;
  i_BEDL = 1;
  i_SCHEME_BED = scheme_bed;
  i_SCHEME = 2;
  dt = 0.2;
  f_morph = 1.0;
  Nt_c.fill(0.01);
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        rgdCs_c(i, j, k) = (k >= 1 && k <= nl) ? 0.002 * rgd_c(i, j, k) : 0.0;
        W_wp(i, j, k) = 0.0;
        Wgvel_wp(i, j, k) = 0.0;
      }
}

// Face velocities: the current everywhere, nothing through the banks or the
// faces of a closed cell.
void set_flow() {
  sedtest::uniform_flow(1.5 / dx, 0.0);
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i)
        if (LCB(i, j, k) != 0) {
          U_up(i, j, k) = U_up(i + 1, j, k) = 0.0;
          V_vp(i, j, k) = V_vp(i, j + 1, k) = 0.0;
        }
  cBCn(U_up.view(), "b", "upp", "+-+");
}

// Dries or wets the column (id, jd) as the cell flags see it.
void set_dry(bool dry) {
  L_dry(id, jd) = dry ? 1 : 0;
  for (int k = 1; k <= nl; ++k) {
    LCB(id, jd, k) = dry ? 1 : 0;
    FLCB(id, jd, k) = dry ? 0.0 : 1.0;
  }
}

void bed_step(int kt) {
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i)
        Cs_c(i, j, k) = (std::fabs(rgd_c(i, j, k)) < 1e-8) ? 0.0 : rgdCs_c(i, j, k) / rgd_c(i, j, k);
  ustar_bed();
  CAL_EXPO();
  if (i_SCHEME_BED == 0)
    BEDLOAD_WTNB_KP_face();
  else
    BEDLOAD_WTNB_KP_UP();
  SUSPEN_pickup();
  SUSPEN_SED();
  CAL_ZB_nip(kt);
}

// Bed volume times (1 - PORO) plus the suspended volume.
double sediment_volume() {
  double v = (1.0 - PORO) * sedtest::plan_integral(zb);
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) v += rgdCs_c(i, j, k);
  return v;
}

TEST(SedimentVolume, KeptWhileAColumnDriesAndWetsAgain) {
  for (int scheme_bed : {1, 0}) {
    SCOPED_TRACE(scheme_bed == 1 ? "cell upwind bed load" : "face bed load");
    wavy_channel(scheme_bed);
    Array2<double> z_start("z_start", plan_column_box());
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) z_start(i, j) = zb(i, j);
    const double v0 = sediment_volume();
    double z_dry = 0.0, held = 0.0;
    for (int kt = 1; kt <= 16; ++kt) {
      if (kt == 5) {
        set_dry(true);
        for (int k = 1; k <= nl; ++k) held += rgdCs_c(id, jd, k);
      }
      if (kt == 10) set_dry(false);
      set_flow();
      bed_step(kt);
      if (kt == 5) {
        z_dry = zb(id, jd);
        // The bed keeps its erodible layer and receives the settled load.
        EXPECT_NE(ELB(id, jd), 0.0);
        EXPECT_GT(held, 0.0);
      }
      if (kt >= 6 && kt <= 9) {
        ASSERT_EQ(zb(id, jd), z_dry) << "step " << kt;  // frozen while dry
        for (int k = 1; k <= nl; ++k) ASSERT_EQ(rgdCs_c(id, jd, k), 0.0);
      }
    }
    EXPECT_NE(zb(id, jd), z_dry);  // moves again once wet
    double moved = 0.0;
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) moved += (1.0 - PORO) * area2d(i, j) * std::fabs(zb(i, j) - z_start(i, j));
    const double dv = sediment_volume() - v0;
    std::printf("moved %.6e m3, volume change %.3e m3 (%.2e of moved)\n", moved, dv, std::fabs(dv) / moved);
    EXPECT_GT(moved, 1e-4);
    EXPECT_LE(std::fabs(dv), 1e-9 * moved);
  }
}

}  // namespace
}  // namespace fluvia
