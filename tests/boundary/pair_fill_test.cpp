// Side walls for a horizontal Cartesian pair (a vector, or a tensor row with
// one grid index): reflected in the bank's own tangent, so the fill turns
// with the grid. For a bank along x it is the sign rule of the two
// components bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "boundary/ghost_fill.hpp"
#include "boundary_fixture.hpp"
#include "fields/fields.hpp"

using namespace fluvia;
using fluvia::test::set_bc;
using fluvia::test::set_sizes;

namespace {

const bool stdin_closed = std::freopen("/dev/null", "r", stdin) != nullptr;

constexpr double pi = 3.14159265358979323846;

const char* const positions[] = {"grd", "cen", "upp", "vpp", "wpp", "uvp", "vwp", "wup"};

// Sign patterns of a pair with grid-index parity p across the channel and
// parity q along it: the x component takes p as its first and third sign,
// the y component -p.
struct Pattern {
  const char* x;
  const char* y;
};
const Pattern patterns[] = {{"+++", "---"}, {"---", "+++"}, {"+-+", "-+-"}, {"-+-", "+-+"}};

// Banks: both walls, the bank at j = 1 only, the bank at j = ny only.
const int banks[][2] = {{1, 1}, {1, 0}, {0, 1}};

class PairFill : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stdin_closed);
    set_sizes(6, 5, 2);
    XP.allocate("XP", column_box());
    YP.allocate("YP", column_box());
  }
  void TearDown() override {
    XP = {};
    YP = {};
  }
  // Nodes of a rectangular grid turned by (c, s) about (1.5, -0.75), ghost
  // nodes included (mirror images of the interior through the banks).
  static void turned_grid(double c, double s) {
    for (int k = XP.lo(2); k <= XP.hi(2); ++k)
      for (int j = XP.lo(1); j <= XP.hi(1); ++j)
        for (int i = XP.lo(0); i <= XP.hi(0); ++i) {
          const double a = 0.7 * (i - 1), b = 0.45 * (j - 1);
          XP(i, j, k) = 1.5 + c * a - s * b;
          YP(i, j, k) = -0.75 + s * a + c * b;
        }
  }
  // An arbitrary smooth pair on the whole standard box.
  static void sample(Array3<double>& ax, Array3<double>& ay) {
    for (int k = ax.lo(2); k <= ax.hi(2); ++k)
      for (int j = ax.lo(1); j <= ax.hi(1); ++j)
        for (int i = ax.lo(0); i <= ax.hi(0); ++i) {
          ax(i, j, k) = std::sin(0.9 * i + 1.3 * j) + 0.2 * k;
          ay(i, j, k) = std::cos(0.5 * i - 0.8 * j) - 0.1 * k;
        }
  }
};

TEST_F(PairFill, BankAlongXIsTheSignRuleOfTheTwoComponents) {
  // Along +x and along -x (a pair turned by 180 degrees is its negative,
  // which the sign rule keeps as well).
  for (const double c : {1.0, -1.0}) {
    turned_grid(c, 0.0);
    for (const auto& b : banks) {
      set_bc(0, 0, 0, b[0], b[1]);
      for (const char* pos : positions)
        for (const Pattern& p : patterns) {
          SCOPED_TRACE(std::string(pos) + " " + p.x + "/" + p.y + " banks " + std::to_string(b[0]) +
                       std::to_string(b[1]) + " c=" + std::to_string(c));
          Array3<double> ax("ax", standard_box()), ay("ay", standard_box());
          Array3<double> rx("rx", standard_box()), ry("ry", standard_box());
          sample(ax, ay);
          sample(rx, ry);
          cBCn_pair(ax, ay, "b", pos, p.x, p.y);
          cBCn(rx, "b", pos, p.x);
          cBCn(ry, "b", pos, p.y);
          int bad = 0;
          for (int k = ax.lo(2); k <= ax.hi(2); ++k)
            for (int j = ax.lo(1); j <= ax.hi(1); ++j)
              for (int i = ax.lo(0); i <= ax.hi(0); ++i)
                if ((ax(i, j, k) != rx(i, j, k) || ay(i, j, k) != ry(i, j, k)) && ++bad <= 3)
                  ADD_FAILURE() << "(" << i << "," << j << "," << k << ") " << ax(i, j, k) << " " << ay(i, j, k)
                                << " vs " << rx(i, j, k) << " " << ry(i, j, k);
        }
    }
  }
}

// The grid and the pair's interior turned together by any angle: every
// ghost and bank value is the unturned fill's value turned by that angle.
TEST_F(PairFill, TurnedGridTurnsTheFill) {
  for (const double deg : {90.0, 30.0, -135.0, 200.0}) {
    const double c = std::cos(deg * pi / 180.0), s = std::sin(deg * pi / 180.0);
    for (const auto& b : banks) {
      set_bc(0, 0, 0, b[0], b[1]);
      for (const char* pos : positions)
        for (const Pattern& p : patterns) {
          SCOPED_TRACE(std::string(pos) + " " + p.x + "/" + p.y + " banks " + std::to_string(b[0]) +
                       std::to_string(b[1]) + " angle " + std::to_string(deg));
          Array3<double> ux("ux", standard_box()), uy("uy", standard_box());
          Array3<double> ax("ax", standard_box()), ay("ay", standard_box());
          sample(ux, uy);
          for (int k = ux.lo(2); k <= ux.hi(2); ++k)
            for (int j = ux.lo(1); j <= ux.hi(1); ++j)
              for (int i = ux.lo(0); i <= ux.hi(0); ++i) {
                ax(i, j, k) = c * ux(i, j, k) - s * uy(i, j, k);
                ay(i, j, k) = s * ux(i, j, k) + c * uy(i, j, k);
              }
          turned_grid(1.0, 0.0);
          cBCn_pair(ux, uy, "b", pos, p.x, p.y);
          turned_grid(c, s);
          cBCn_pair(ax, ay, "b", pos, p.x, p.y);
          int bad = 0;
          for (int k = ax.lo(2); k <= ax.hi(2); ++k)
            for (int j = ax.lo(1); j <= ax.hi(1); ++j)
              for (int i = ax.lo(0); i <= ax.hi(0); ++i) {
                const double ex = c * ux(i, j, k) - s * uy(i, j, k), ey = s * ux(i, j, k) + c * uy(i, j, k);
                if ((std::fabs(ax(i, j, k) - ex) > 1e-13 || std::fabs(ay(i, j, k) - ey) > 1e-13) && ++bad <= 3)
                  ADD_FAILURE() << "(" << i << "," << j << "," << k << ") " << ax(i, j, k) << " " << ay(i, j, k)
                                << " vs " << ex << " " << ey;
              }
        }
    }
  }
}

// Nodes of a bend: the banks turn by 0.25 rad per node column, so that
// the tangent differs from column to column and between a grid line and a
// cell centre.
void bend_grid() {
  for (int k = XP.lo(2); k <= XP.hi(2); ++k)
    for (int j = XP.lo(1); j <= XP.hi(1); ++j)
      for (int i = XP.lo(0); i <= XP.hi(0); ++i) {
        const double r = 4.0 + 0.45 * (j - 1), th = 0.25 * (i - 1);
        XP(i, j, k) = r * std::sin(th);
        YP(i, j, k) = 4.0 - r * std::cos(th);
      }
}

// A fill on a bend gives the same values whatever fill came before it on
// the same nodes: of another position in i, or of a pair over another
// range of columns. The reference fill follows a fill on other nodes.
TEST_F(PairFill, FillDoesNotDependOnTheFillBeforeIt) {
  set_bc(0, 0, 0, 1, 1);
  const Box<3> sb = standard_box();
  const int lo = sb.lo[0], hi = sb.hi[0];
  // A request: the pair's position and the columns of its window.
  struct Request {
    const char* pos;
    int i0, i1;
  };
  const struct {
    Request before, fill;
  } cases[] = {
      {{"grd", lo, hi}, {"cen", lo, hi}},  // grid line, then cell centre
      {{"cen", lo, hi}, {"grd", lo, hi}},
      {{"grd", lo, hi}, {"grd", 2, hi}},   // same position, later first column
      {{"cen", lo, 3}, {"cen", lo, hi}},   // same first column, later last one
  };
  const auto fill = [](const Request& q, Array3<double>& ax, Array3<double>& ay) {
    const Box<3> w = box3(q.i0, q.i1, ax.lo(1), ax.hi(1), ax.lo(2), ax.hi(2));
    cBCn_pair(ax.window(w), ay.window(w), "n", q.pos, "+-+", "-+-");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.before.pos) + " " + std::to_string(c.before.i0) + ".." +
                 std::to_string(c.before.i1) + " then " + c.fill.pos + " " + std::to_string(c.fill.i0) + ".." +
                 std::to_string(c.fill.i1));
    Array3<double> bx("bx", sb), by("by", sb), ax("ax", sb), ay("ay", sb), rx("rx", sb), ry("ry", sb);
    sample(bx, by);
    sample(ax, ay);
    sample(rx, ry);
    // All columns filled first on straight turned banks, so that no column
    // keeps a bend's tangent from an earlier case.
    turned_grid(0.6, 0.8);
    fill({c.before.pos, lo, hi}, bx, by);
    bend_grid();
    fill(c.before, bx, by);
    fill(c.fill, ax, ay);
    turned_grid(1.0, 0.0);
    fill(c.before, bx, by);
    bend_grid();
    fill(c.fill, rx, ry);
    int bad = 0;
    for (int k = ax.lo(2); k <= ax.hi(2); ++k)
      for (int j = ax.lo(1); j <= ax.hi(1); ++j)
        for (int i = ax.lo(0); i <= ax.hi(0); ++i)
          if ((ax(i, j, k) != rx(i, j, k) || ay(i, j, k) != ry(i, j, k)) && ++bad <= 3)
            ADD_FAILURE() << "(" << i << "," << j << "," << k << ") " << ax(i, j, k) << " " << ay(i, j, k) << " vs "
                          << rx(i, j, k) << " " << ry(i, j, k);
  }
}

// Without coordinates the bank runs along x.
TEST_F(PairFill, WithoutCoordinatesTheBankRunsAlongX) {
  XP = {};
  YP = {};
  set_bc(0, 0, 0, 1, 1);
  Array3<double> ax("ax", standard_box()), ay("ay", standard_box());
  Array3<double> rx("rx", standard_box()), ry("ry", standard_box());
  sample(ax, ay);
  sample(rx, ry);
  cBCn_pair(ax, ay, "b", "grd", "+-+", "-+-");
  cBCn(rx, "b", "grd", "+-+");
  cBCn(ry, "b", "grd", "-+-");
  for (int j = ax.lo(1); j <= ax.hi(1); ++j)
    for (int i = ax.lo(0); i <= ax.hi(0); ++i) {
      EXPECT_EQ(ax(i, j, 1), rx(i, j, 1)) << i << "," << j;
      EXPECT_EQ(ay(i, j, 1), ry(i, j, 1)) << i << "," << j;
    }
}

}  // namespace
