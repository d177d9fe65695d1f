// Thalweg slope fits, the uniform-flow level of a section and the
// one-dimensional standard-step water-surface profile.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/array.hpp"
#include "common/restore.hpp"
#include "fields/conditions.hpp"
#include "grid/setup/slope_fit.hpp"
#include "grid/setup/std_step.hpp"
#include "grid/setup/uniform_level.hpp"

namespace fluvia {
namespace {

// ---------------------------------------------------------------------------
// Slope fits
// ---------------------------------------------------------------------------

TEST(SlopeFit, StraightThalwegGivesItsSlopeFromBothFits) {
  std::vector<double> s, z;
  for (int k = 0; k < 31; ++k) {
    s.push_back(12.5 * k);
    z.push_back(100.0 - 0.001 * s.back());
  }
  double ave, in, out;
  slope_fit_lin(31, s.data(), z.data(), ave, in, out);
  // The straight-line slope passes through single precision.
  EXPECT_EQ(ave, double(float(0.001)));
  EXPECT_EQ(in, ave);
  EXPECT_EQ(out, ave);
  slope_fit_quad(31, s.data(), z.data(), ave, in, out);
  EXPECT_NEAR(in, 0.001, 1e-12);
  EXPECT_NEAR(out, 0.001, 1e-12);
  EXPECT_NEAR(ave, 0.001, 1e-12);
}

TEST(SlopeFit, ParabolicThalwegGivesTheEndSlopes) {
  // z = a - b s - c s^2: slope b at the upstream end, b + 2 c L downstream.
  const double a = 50.0, b = 0.002, c = 1.5e-6;
  std::vector<double> s, z;
  for (int k = 0; k < 41; ++k) {
    s.push_back(25.0 * k);
    z.push_back(a - b * s.back() - c * s.back() * s.back());
  }
  const double L = s.back();
  double ave, in, out;
  slope_fit_quad(41, s.data(), z.data(), ave, in, out);
  EXPECT_NEAR(in, b, 1e-9);
  EXPECT_NEAR(out, b + 2.0 * c * L, 1e-9);
  EXPECT_NEAR(ave, 0.5 * (in + out), 1e-15);
}

TEST(SlopeFit, RisingBedAndDegeneratePoints) {
  std::vector<double> s = {0.0, 10.0, 20.0, 30.0};
  std::vector<double> z = {1.0, 1.1, 1.2, 1.3};
  double ave, in, out;
  slope_fit_lin(4, s.data(), z.data(), ave, in, out);
  EXPECT_NEAR(in, -0.01, 1e-8);  // not floored here: the caller floors
  slope_fit_quad(4, s.data(), z.data(), ave, in, out);
  EXPECT_EQ(in, 1e-8);
  EXPECT_EQ(out, 1e-8);
  EXPECT_EQ(ave, 1e-8);

  // One point: no slope can be fitted; the result is not a number.
  double s1 = 0.0, z1 = 5.0;
  slope_fit_lin(1, &s1, &z1, ave, in, out);
  EXPECT_TRUE(std::isnan(in));
  slope_fit_quad(1, &s1, &z1, ave, in, out);
  EXPECT_TRUE(std::isnan(in));
  EXPECT_TRUE(std::isnan(out));
}

// ---------------------------------------------------------------------------
// Uniform-flow level of a section
// ---------------------------------------------------------------------------

// Flat rectangular section of width B across y, ny points, bed z0.
struct FlatSection {
  std::vector<double> x, y, z, n;
  FlatSection(int ny, double B, double z0, double rough) {
    for (int j = 0; j < ny; ++j) {
      x.push_back(100.0);
      y.push_back(B * j / (ny - 1));
      z.push_back(z0);
    }
    n.assign(std::size_t(ny - 1), rough);
  }
};

TEST(UniformLevel, WideRectangularSectionMatchesManning) {
  const double B = 40.0, z0 = 2.0, rn = 0.03, S = 0.001;
  FlatSection sec(9, B, z0, rn);
  for (double Q : {0.5, 25.0, 400.0}) {
    double H = -1.0;
    hend_eql2(9, Q, S, sec.n.data(), sec.x.data(), sec.y.data(), sec.z.data(), H, 0);
    const double h = H - z0;
    ASSERT_GT(h, 0.0);
    // Discharge carried at the level found, by the closed form of a wide
    // rectangular channel, within the routine's tolerance of Q/1000.
    const double Qh = std::sqrt(S) / rn * B * std::pow(h, 5.0 / 3.0);
    EXPECT_LE(std::abs(Qh - Q), Q / 1000.0) << "Q = " << Q;
  }
}

TEST(UniformLevel, DeepChannelFillsFirst) {
  // Main channel 10 m wide and 2 m deep between sloping strips and banks:
  // a small discharge stays in the channel strip (mid bed 0), the sloping
  // strips (mid bed 1 m) and the banks (2 m) stay dry.
  std::vector<double> x(6, 0.0), y = {0, 5, 10, 20, 25, 30}, z = {2, 2, 0, 0, 2, 2};
  std::vector<double> n(5, 0.035);
  const double Q = 5.0, S = 0.001;
  double H = 0.0;
  hend_eql2(6, Q, S, n.data(), x.data(), y.data(), z.data(), H, 0);
  ASSERT_GT(H, 0.0);
  ASSERT_LT(H, 1.0);
  EXPECT_LE(std::abs(std::sqrt(S) / 0.035 * 10.0 * std::pow(H, 5.0 / 3.0) - Q), Q / 1000.0);
}

TEST(UniformLevel, NoDischargeGivesTheLowestPoint) {
  std::vector<double> x(4, 0.0), y = {0, 1, 2, 3}, z = {3.0, 1.25, 1.5, 2.0};
  std::vector<double> n(3, 0.03);
  double H = 99.0;
  testing::internal::CaptureStdout();
  hend_eql2(4, 0.0, 0.001, n.data(), x.data(), y.data(), z.data(), H, 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(H, 1.25);
  EXPECT_EQ(out.find("loop_eql"), std::string::npos);
  EXPECT_NE(out.find("HL_dw =  1.25 loop_EQL= -1"), std::string::npos) << out;
}

TEST(UniformLevelDeathTest, ZeroSlopeStops) {
  // No level carries a discharge on a flat bed: the bisection gives up.
  FlatSection sec(2, 10.0, 0.0, 0.03);
  double H = 0.0;
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);  // the console goes to standard output; match it on stderr
        hend_eql2(2, 10.0, 0.0, sec.n.data(), sec.x.data(), sec.y.data(), sec.z.data(), H, 0);
      },
      testing::ExitedWithCode(1), "loop_EQL > 10000 in hend_eql2 !!!!");
}

// ---------------------------------------------------------------------------
// Standard-step profile in a prismatic rectangular channel
// ---------------------------------------------------------------------------

// nx sections dx apart along x, ny lines across a width B, bed falling by S0
// per metre, uniform Manning coefficient, all layers open (unless blocked).
struct Channel {
  int nx, ny, nl;
  double dx, B, S0, rn;
  Array2<double> x, y, bed, rough;
  Array3<std::int32_t> flags;
  Array1<double> levels;
  Channel(int nx_, int ny_, int nl_, double dx_, double B_, double S0_, double rn_)
      : nx(nx_), ny(ny_), nl(nl_), dx(dx_), B(B_), S0(S0_), rn(rn_) {
    x.allocate("x", box2(1, nx, 1, ny));
    y.allocate("y", box2(1, nx, 1, ny));
    bed.allocate("bed", box2(1, nx, 1, ny));
    rough.allocate("rough", box2(1, nx - 1, 1, ny - 1));
    flags.allocate("flags", box3(1, nx - 1, 1, ny - 1, 1, nl));
    levels.allocate("levels", box1(1, nx));
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) {
        x(i, j) = dx * (i - 1);
        y(i, j) = B * (j - 1) / (ny - 1);
        bed(i, j) = S0 * dx * (nx - i);
      }
    rough.fill(rn);
  }
  double bed_at(int i) const { return S0 * dx * (nx - i); }
  void run(double Q, double wl_down, double r0) {
    wl_std_step(Q, wl_down, nx, ny, nl + 1, x.view(), y.view(), bed.view(), rough.view(),
                levels.view(), flags.view(), r0);
  }
  // Strip-Manning uniform depth and critical depth of the wide section.
  double normal_depth(double Q) const { return std::pow(Q * rn / (B * std::sqrt(S0)), 0.6); }
  double critical_depth(double Q) const { return std::cbrt(Q * Q / (9.81 * B * B)); }
};

TEST(StandardStep, UniformDepthStaysInAPrismaticChannel) {
  Channel ch(21, 6, 4, 10.0, 20.0, 0.001, 0.03);
  const double Q = 20.0;
  const double hn = ch.normal_depth(Q);
  ASSERT_GT(hn, ch.critical_depth(Q));
  testing::internal::CaptureStdout();
  ch.run(Q, ch.bed_at(ch.nx) + hn, 0.7);
  testing::internal::GetCapturedStdout();
  for (int i = 1; i <= ch.nx; ++i) EXPECT_NEAR(ch.levels(i) - ch.bed_at(i), hn, 1e-7) << i;
}

// Depth slope of gradually varied flow in the wide rectangular channel, x
// along the flow: dh/dx = (S0 - Sf) / (1 - Fr^2).
double gvf_slope(const Channel& ch, double Q, double h) {
  const double q = Q / ch.B;
  const double Sf = q * q * ch.rn * ch.rn / std::pow(h, 10.0 / 3.0);
  const double Fr2 = q * q / (9.81 * h * h * h);
  return (ch.S0 - Sf) / (1.0 - Fr2);
}

TEST(StandardStep, BackwaterCurveFollowsTheGraduallyVariedFlowEquation) {
  Channel ch(301, 5, 3, 10.0, 30.0, 0.0005, 0.025);
  const double Q = 45.0;
  const double hn = ch.normal_depth(Q);
  const double h_down = 2.5 * hn;
  testing::internal::CaptureStdout();
  ch.run(Q, ch.bed_at(ch.nx) + h_down, 0.5);
  testing::internal::GetCapturedStdout();

  // Independent reference: RK4 on the depth, marching upstream in steps of
  // 0.05 m from the downstream end.
  const int sub = 200;
  const double ds = ch.dx / sub;
  double h = h_down;
  double worst = 0.0;
  for (int i = ch.nx - 1; i >= 1; --i) {
    for (int m = 0; m < sub; ++m) {
      // dh/d(-x) = -gvf_slope
      const double k1 = -gvf_slope(ch, Q, h);
      const double k2 = -gvf_slope(ch, Q, h + 0.5 * ds * k1);
      const double k3 = -gvf_slope(ch, Q, h + 0.5 * ds * k2);
      const double k4 = -gvf_slope(ch, Q, h + ds * k3);
      h += ds / 6.0 * (k1 + 2.0 * k2 + 2.0 * k3 + k4);
    }
    const double depth = ch.levels(i) - ch.bed_at(i);
    worst = std::max(worst, std::abs(depth - h));
    EXPECT_NEAR(depth, h, 1e-4) << "section " << i;
    // M1 curve: the depth falls monotonically upstream, staying above normal.
    EXPECT_LT(depth, ch.levels(i + 1) - ch.bed_at(i + 1)) << i;
    EXPECT_GT(depth, hn) << i;
  }
  std::printf("worst depth error against the GVF integration: %.3g m\n", worst);
}

TEST(StandardStep, SteepChannelRunsAtCriticalDepth) {
  const double Q = 12.0;
  for (double dx : {2.0, 10.0, 50.0}) {
    for (double r0 : {0.3, 0.7, 1.0}) {
      Channel ch(26, 5, 3, dx, 10.0, 0.03, 0.03);
      const double hn = ch.normal_depth(Q);
      const double hc = ch.critical_depth(Q);
      ASSERT_LT(hn, hc);
      testing::internal::CaptureStdout();
      ch.run(Q, ch.bed_at(ch.nx) + hn, r0);
      testing::internal::GetCapturedStdout();
      for (int i = 1; i <= ch.nx; ++i) {
        const double depth = ch.levels(i) - ch.bed_at(i);
        EXPECT_NEAR(depth, hc, 0.01 * hc) << "dx " << dx << " r0 " << r0 << " section " << i;
      }
    }
  }
}

TEST(StandardStep, DrySectionsGiveFiniteLevels) {
  const test::Restore keep(H_min);
  H_min = 0.01;
  // Downstream level below the whole end section.
  Channel ch(11, 5, 3, 10.0, 10.0, 0.001, 0.03);
  testing::internal::CaptureStdout();
  ch.run(5.0, ch.bed_at(ch.nx) - 1.0, 0.7);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("downstream section dry"), std::string::npos);
  for (int i = 1; i <= ch.nx; ++i) EXPECT_TRUE(std::isfinite(ch.levels(i))) << i;
  EXPECT_GE(ch.levels(ch.nx), ch.bed_at(ch.nx) + 0.01);

  // A section blocked across its whole width (every layer closed): no flow
  // area at any level, and the sections upstream still get finite levels.
  Channel blocked(11, 5, 3, 10.0, 10.0, 0.001, 0.03);
  for (int j = 1; j <= 4; ++j)
    for (int k = 1; k <= 3; ++k) {
      blocked.flags(5, j, k) = 1;
      blocked.flags(6, j, k) = 1;
    }
  testing::internal::CaptureStdout();
  blocked.run(5.0, blocked.bed_at(blocked.nx) + 0.6, 0.7);
  testing::internal::GetCapturedStdout();
  for (int i = 1; i <= blocked.nx; ++i) EXPECT_TRUE(std::isfinite(blocked.levels(i))) << i;

  // Zero discharge on a dry bed.
  Channel still(6, 3, 2, 10.0, 5.0, 0.001, 0.03);
  testing::internal::CaptureStdout();
  still.run(0.0, still.bed_at(still.nx) - 0.5, 0.7);
  testing::internal::GetCapturedStdout();
  for (int i = 1; i <= still.nx; ++i) EXPECT_TRUE(std::isfinite(still.levels(i))) << i;
}

TEST(StandardStep, FlowOverASillInATroughShapedChannel) {
  const test::Restore keep(H_min);
  // Sections of three nodes: a middle node 1 m below the two bank nodes, so
  // the two strips have their mid bed 0.5 m above the lowest node. Sections
  // 1..3 stand on a sill 2 m high; the pool below it is 1.2 m deep. A trial
  // level that drops below the sill's lowest node is restarted 0.12 m above
  // that node, still under both strip beds: the section has no flow area
  // there, yet every level must come out finite and the crest section at the
  // critical depth of its two 5 m strips.
  H_min = 0.01;
  for (double Q : {0.5, 5.0}) {
    Channel ch(6, 3, 2, 10.0, 10.0, 0.0, 0.03);
    for (int i = 1; i <= ch.nx; ++i)
      for (int j = 1; j <= ch.ny; ++j) ch.bed(i, j) = (i <= 3 ? 2.0 : 0.0) + (j == 2 ? 0.0 : 1.0);
    testing::internal::CaptureStdout();
    ch.run(Q, 1.2, 0.7);
    testing::internal::GetCapturedStdout();
    for (int i = 1; i <= ch.nx; ++i) ASSERT_TRUE(std::isfinite(ch.levels(i))) << Q << " " << i;
    const double crest = 2.5;
    const double hc = ch.critical_depth(Q);
    EXPECT_NEAR(ch.levels(3) - crest, hc, 0.01 * hc) << Q;
    // Upstream of the crest the pool stands higher; below it, near 1.2 m.
    EXPECT_GT(ch.levels(2), ch.levels(3)) << Q;
    EXPECT_GE(ch.levels(1), ch.levels(2)) << Q;
    for (int i = 4; i <= ch.nx; ++i) EXPECT_NEAR(ch.levels(i), 1.2, 0.02) << Q << " " << i;
  }
}

}  // namespace
}  // namespace fluvia
