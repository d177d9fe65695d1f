// Bank collapse to the angle of repose and the node bed built from the cell
// bed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "boundary/ghost_fill.hpp"
#include "sed_fixture.hpp"
#include "sediment/bank_collapse.hpp"
#include "sediment/node_bed.hpp"
#include "sediment/sed_para.hpp"

namespace fluvia {
namespace {

using sedtest::Ends;
using sedtest::Point;

constexpr double dx = 2.0, dy = 1.5;

void flat_box(const Ends& e, int nx_ = 9, int ny_ = 8) {
  sedtest::make_channel(nx_, ny_, 2, e, [](int i, int j, int k) {
    return Point{dx * (i - 1), dy * (j - 1), 0.4 * (k - 1)};
  });
  set_sed_para();
}

// Steepest slope between any two open interior neighbours, across a
// periodic end included (through the interior image of the ghost cell).
double steepest(const Ends& e) {
  double m = 0.0;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) {
      int ie = i + 1, jn = j + 1;
      if (ie > ni) ie = (e.i_rep == 1) ? 1 : -1;
      if (jn > nj) jn = (e.j_rep == 1) ? 1 : -1;
      if (ie > 0) m = std::max(m, std::fabs(zb(i, j) - zb(ie, j)) / dx);
      if (jn > 0) m = std::max(m, std::fabs(zb(i, j) - zb(i, jn)) / dy);
    }
  return m;
}

// ---------------------------------------------------------------------------
// A mound on a flat bed, steeper than the angle of repose towards its
// neighbours, in closed boxes: it slumps until no slope exceeds the limit,
// the slopes next to it lie at the angle of repose, and the volume stays.
// ---------------------------------------------------------------------------
struct MoundCase {
  const char* what;
  Ends ends;
  int im, jm;  // cell of the mound
};

TEST(BankCollapse, MoundRelaxesToTheAngleOfReposeKeepingItsVolume) {
  const MoundCase cases[] = {
      {"periodic both ways, mound inside", {.i_rep = 1, .j_rep = 1}, 5, 4},
      {"periodic both ways, mound on the first cell", {.i_rep = 1, .j_rep = 1}, 1, 1},
      {"periodic along, side walls, mound on the last cell", {.i_rep = 1, .j_sbc = 1}, 8, 7},
      {"periodic along, closed banks, mound at the bank", {.i_rep = 1}, 3, 1},
  };
  for (const MoundCase& c : cases) {
    SCOPED_TRACE(c.what);
    flat_box(c.ends);
    zb(c.im, c.jm) += 2.0;
    const double v0 = sedtest::plan_integral(zb);
    const double limit = 1.001 * std::tan(TH_REP);
    ASSERT_GT(steepest(c.ends), limit);
    cBANK(1);
    EXPECT_NEAR(sedtest::plan_integral(zb), v0, 1e-12);
    EXPECT_LE(steepest(c.ends), limit);
    EXPECT_GE(steepest(c.ends), 0.9 * std::tan(TH_REP));
    EXPECT_LT(zb(c.im, c.jm), 2.0);
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) ASSERT_EQ(ELB(i, j), zb(i, j) - zb0(i, j));
  }
}

// One pair of 1 m x 1 m cells a metre apart, the upper one 1 m higher, angle
// of repose 30 degrees: the slump moves dz = (1 - tan 30)/2 = 0.2113248654 m
// and leaves the pair exactly at the angle of repose, in one slump.
TEST(BankCollapse, OnePairSlumpsToTheAngleOfRepose) {
  sedtest::make_channel(5, 2, 2, {.closed = 1}, [](int i, int j, int k) {
    return Point{1.0 * (i - 1), 1.0 * (j - 1), 0.5 * (k - 1)};
  });
  set_sed_para();
  sedtest::close_bottom_cell(1, 1);
  sedtest::close_bottom_cell(4, 1);
  zb(2, 1) = 1.0;
  zb(3, 1) = 0.0;
  k_disp = 1;
  const std::string out = sedtest::captured([] { cBANK(1); });
  EXPECT_NEAR(zb(2, 1), 1.0 - 0.2113248654, 1e-10);
  EXPECT_NEAR(zb(3, 1), 0.2113248654, 1e-10);
  EXPECT_NEAR(zb(2, 1) - zb(3, 1), 0.5773502692, 1e-10);  // tan 30
  EXPECT_NE(out.find(" cBANK LOOP =  1\n  IBANK  =  1\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" cBANK LOOP =  2\n  IBANK  =  0\n"), std::string::npos) << out;
}

// Mirrored periodic ends: the cell beyond the end is the image of the row
// mirrored across the channel: a mound on the first cell slumps into the low
// cell of that row across the end, and the volume is kept.
TEST(BankCollapse, MirroredPeriodicEndSlumpsIntoTheMirroredRow) {
  flat_box({.i_rep = 1, .j_sbc = 1});
  i_MR = 1;
  zb(1, 2) += 2.0;
  zb(ni, nj - 1) -= 1.0;  // the image of (0, 2) lies on row ny - 2
  const double v0 = sedtest::plan_integral(zb);
  cBANK(1);
  EXPECT_NEAR(sedtest::plan_integral(zb), v0, 1e-12);
  EXPECT_LT(zb(1, 2), 1.0);
  EXPECT_GT(zb(ni, nj - 1), -1.0);
}

// A bed within the limit is left alone after one sweep, which reports no
// slumped cell in steps that print.
TEST(BankCollapse, GentleBedIsLeftAloneAndReported) {
  flat_box({.i_rep = 1, .j_rep = 1});
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) zb(i, j) = 0.5 * dx * std::tan(TH_REP) * ((i + j) % 2);
  PBCx3D(zb.view(), -1, nx + 1, -2, ny + 1, 1, 1, "ZnC+");
  PBCy3D(zb.view(), -1, nx + 1, -2, ny + 1, 1, 1, "nnC+");
  Array2<double> before("before", plan_column_box());
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) before(i, j) = zb(i, j);
  k_disp = 10;
  EXPECT_EQ(sedtest::captured([] { cBANK(7); }), "");
  const std::string out = sedtest::captured([] { cBANK(20); });
  const double last = 0.5 * dx * std::tan(TH_REP) / dy;  // last cell, towards its south neighbour
  EXPECT_EQ(out, " cBANK LOOP =  1\n  IBANK  =  0\n  SLPMAX =  " + fmt_value(last) + "\n");
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) ASSERT_EQ(zb(i, j), before(i, j));
}

// A non-erodible donor gives only the erodible layer it holds; the limit of
// sweeps bounds the work, and with no sweep at all the layer is still rebuilt.
TEST(BankCollapse, NonErodibleDonorAndSweepLimit) {
  flat_box({.i_rep = 1, .j_rep = 1});
  zb(5, 4) += 2.0;
  LUE(5, 4) = 1;
  zb0(5, 4) = zb(5, 4) - 0.1;
  const double v0 = sedtest::plan_integral(zb);
  cBANK(1);
  EXPECT_EQ(zb(5, 4), zb0(5, 4));
  EXPECT_EQ(ELB(5, 4), 0.0);
  EXPECT_NEAR(sedtest::plan_integral(zb), v0, 1e-12);
  EXPECT_GT(steepest({.i_rep = 1, .j_rep = 1}), 1.001 * std::tan(TH_REP));  // the rock stays steep

  // The cell stays too steep; the sweeps stop at the limit.
  k_disp = 1;
  i_cBANK_loop = 3;
  const std::string out = sedtest::captured([] { cBANK(1); });
  EXPECT_NE(out.find(" cBANK LOOP =  4\n"), std::string::npos);
  EXPECT_EQ(out.find(" cBANK LOOP =  5\n"), std::string::npos);

  i_cBANK_loop = 0;
  ELB.fill(-7.0);
  const std::string none = sedtest::captured([] { cBANK(1); });
  EXPECT_EQ(none, " cBANK LOOP =  1\n");
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) ASSERT_EQ(ELB(i, j), zb(i, j) - zb0(i, j));
  EXPECT_EQ(ELB(0, 3), ELB(ni, 3));
  EXPECT_EQ(ELB(2, 0), ELB(2, nj));
}

// Ends of open and closed channels: the upstream ghosts return to the
// non-erodible level and carry no layer; a closed channel repeats its end
// cells and runs on.
TEST(BankCollapse, OpenAndClosedChannelEnds) {
  flat_box({.i_rep = 0, .j_sbc = 1});
  zb(4, 3) += 2.0;
  ELB(0, 2) = ELB(-1, 2) = 5.0;
  zb(0, 2) = 9.0;
  cBANK(1);
  EXPECT_LE(steepest({.i_rep = 0, .j_sbc = 1}), 1.001 * std::tan(TH_REP));
  EXPECT_EQ(zb(0, 2), zb0(0, 2));
  EXPECT_EQ(ELB(0, 2), 0.0);
  EXPECT_EQ(ELB(-1, 2), 0.0);
  EXPECT_EQ(ELB(nx, 3), ELB(ni, 3));

  flat_box({.closed = 1});
  zb(1, 3) += 2.0;
  const double v0 = sedtest::plan_integral(zb);
  cBANK(1);
  EXPECT_NEAR(sedtest::plan_integral(zb), v0, 1e-12);
  EXPECT_EQ(ELB(0, 3), ELB(1, 3));
  EXPECT_EQ(ELB(-1, 3), ELB(1, 3));
  EXPECT_EQ(ELB(nx + 1, 3), ELB(ni, 3));
  EXPECT_GT(ELB(1, 3), 0.0);
}

TEST(BankCollapse, InvalidSwitchesStop) {
  struct Stop {
    const char* what;
    int i_rep, j_rep, j_sbc;
    const char* message;
  };
  const Stop stops[] = {
      {"i_REP", 2, 0, 0, "i_REP error in cBANK !!!!!!"},
      {"j_REP", 0, 3, 0, "j_REP error in cBANK !!!!!!"},
      {"j_SBC", 0, 0, 2, "j_SBC error in cBANK !!!!!!"},
  };
  for (const Stop& s : stops) {
    SCOPED_TRACE(s.what);
    EXPECT_EXIT(
        {
          flat_box({});
          i_REP = s.i_rep;
          j_REP = s.j_rep;
          j_SBC = s.j_sbc;
          set_close_hook(sedtest::close_marker);
          sedtest::stdout_to_stderr();
          cBANK(1);
        },
        testing::ExitedWithCode(1), std::string(s.message) + "\n project file closed");
  }
}

// ---------------------------------------------------------------------------
// Node bed: mean of the cells around the node that no fixed obstacle blocks.
// ---------------------------------------------------------------------------
void numbered_bed() {
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) zb(i, j) = 0.1 * i + 0.01 * j * j;
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) ZP(i, j, 1) = -5.0;  // the old grid bed
}

TEST(NodeBed, MeanOfTheUnblockedCellsAroundEachNode) {
  flat_box({.j_sbc = 1});
  numbered_bed();
  sedtest::close_bottom_cell(3, 2);  // node (4,3) loses one of its four cells
  for (int j = 4; j <= 5; ++j)       // node (6,5) lies inside a block
    for (int i = 5; i <= 6; ++i) sedtest::close_bottom_cell(i, j);
  LCB(2, 4, 1) = 1;  // closed for other reasons only: still counts
  ZB_ZP1_ni();
  const auto mean4 = [](int i, int j) {
    return (zb(i, j) + zb(i, j - 1) + zb(i - 1, j) + zb(i - 1, j - 1)) / 4.0;
  };
  EXPECT_NEAR(ZP1(2, 2, 1), mean4(2, 2), 1e-15);
  EXPECT_NEAR(ZP1(3, 4, 1), mean4(3, 4), 1e-15);
  EXPECT_NEAR(ZP1(4, 3, 1), (zb(4, 3) + zb(4, 2) + zb(3, 3)) / 3.0, 1e-15);
  EXPECT_EQ(ZP1(6, 5, 1), -5.0);
  EXPECT_NEAR(ZP1(7, 5, 1), (zb(7, 5) + zb(7, 4)) / 2.0, 1e-15);
  // Ends by linear extrapolation, banks by the mirror about the bank line.
  for (int j = 1; j <= ny; ++j) {
    EXPECT_NEAR(ZP1(0, j, 1), 2.0 * ZP1(1, j, 1) - ZP1(2, j, 1), 1e-14);
    EXPECT_NEAR(ZP1(nx + 1, j, 1), 2.0 * ZP1(nx, j, 1) - ZP1(nx - 1, j, 1), 1e-14);
  }
  for (int i = 1; i <= nx; ++i) {
    EXPECT_EQ(ZP1(i, 0, 1), ZP1(i, 2, 1));
    EXPECT_EQ(ZP1(i, ny + 1, 1), ZP1(i, ny - 1, 1));
  }
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) ASSERT_EQ(zb_g(i, j), ZP1(i, j, 1));
}

TEST(NodeBed, PeriodicEndsCarryTheDropOverOnePeriod) {
  flat_box({.i_rep = 1, .j_rep = 1});
  numbered_bed();
  dz_x_pbc = 0.3;
  ZB_ZP1_ni();
  for (int j = 1; j <= ny; ++j) {
    EXPECT_NEAR(ZP1(nx, j, 1), ZP1(1, j, 1) - 0.3, 1e-15) << j;
    EXPECT_NEAR(ZP1(0, j, 1), ZP1(nx - 1, j, 1) + 0.3, 1e-15) << j;
  }
  for (int i = 1; i <= nx; ++i) EXPECT_EQ(ZP1(i, ny, 1), ZP1(i, 1, 1));
}

TEST(NodeBed, CopyKeepsTheCurrentGridBed) {
  flat_box({});
  numbered_bed();
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) ZP(i, j, 1) = 0.01 * i - 0.02 * j;
  ZB_ZP1_copy();
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      ASSERT_EQ(ZP1(i, j, 1), ZP(i, j, 1));
      ASSERT_EQ(zb_g(i, j), ZP(i, j, 1));
    }
}

TEST(NodeBed, InvalidSwitchesStop) {
  const char* messages[] = {"i_REP error in ZB_ZP1_ni !!!!!", "j_REP error in ZB_ZP1_ni !!!!!"};
  for (int n = 0; n < 2; ++n) {
    EXPECT_EXIT(
        {
          flat_box({});
          (n == 0 ? i_REP : j_REP) = -1;
          set_close_hook(sedtest::close_marker);
          sedtest::stdout_to_stderr();
          ZB_ZP1_ni();
        },
        testing::ExitedWithCode(1), std::string(messages[n]) + "\n project file closed");
  }
}

}  // namespace
}  // namespace fluvia
