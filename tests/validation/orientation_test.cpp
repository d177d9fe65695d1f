// The same straight channel (side walls, inflow, outflow) laid out in four
// plan directions: a rigid rotation of the grid must rotate the velocities
// and change nothing else. Depths, section discharges and speeds agree
// between the runs to 1e-9 relative, and the node velocities of the run at
// 90 degrees are those at 0 degrees turned by a right angle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/app_fixture.hpp"
#include "plan_channel.hpp"

namespace {

constexpr int kNx = 17, kNy = 7;       // 16 m by 2 m, 1 m by 1/3 m cells
constexpr double kLength = 16.0, kWidth = 2.0, kSlope = 0.001;

// Conditions of every orientation: 300 steps of 0.05 s at a fixed step.
const char* const kConditions =
    "i_layer = 4\n"
    "Q_const = 0.3\n"
    "AN_a = 0.022\n"
    "AN_wll = 0.022\n"
    "i_CFL = 0\n"
    "dt = 0.05\n"
    "etime = 15.0\n"
    "ftime = 15.0\n"
    "k_disp = 100\n";

// Channel turned by (c, s) = (cos a, sin a) about the point (3, -2).
plantest::Result run_turned(double c, double s) {
  apptest::TempDir dir;
  const auto nodes = [c, s](int i, int j) {
    const double a = kLength * (i - 1) / (kNx - 1);
    const double b = kWidth * (j - 1) / (kNy - 1) - 0.5 * kWidth;
    return plantest::Node{3.0 + c * a - s * b, -2.0 + s * a + c * b, 10.0 - kSlope * a};
  };
  return plantest::run_plan_channel(dir.path, kNx, kNy, nodes, kConditions);
}

double max_abs(const std::vector<double>& a) {
  double m = 0.0;
  for (double v : a) m = std::max(m, std::fabs(v));
  return m;
}

double max_diff(const std::vector<double>& a, const std::vector<double>& b) {
  double m = 0.0;
  for (std::size_t n = 0; n < a.size(); ++n) m = std::max(m, std::fabs(a[n] - b[n]));
  return m;
}

std::vector<double> speeds(const plantest::Result& r) {
  std::vector<double> s(r.u.size());
  for (std::size_t n = 0; n < s.size(); ++n) s[n] = std::sqrt(r.u[n] * r.u[n] + r.v[n] * r.v[n] + r.w[n] * r.w[n]);
  return s;
}

TEST(Orientation, RotatedChannelGivesTheSameFlow) {
  const plantest::Result r0 = run_turned(1.0, 0.0);
  ASSERT_EQ(r0.status, 0);
  ASSERT_EQ(r0.h.size(), std::size_t((kNx - 1) * (kNy - 1)));

  // The reference run itself: the inflow passes every section, the flow at
  // the walls is not held to zero.
  const std::vector<double> s0 = speeds(r0);
  const double qmax = max_abs(r0.q), hmax = max_abs(r0.h), smax = max_abs(s0);
  for (double q : r0.q) EXPECT_NEAR(q, 0.3, 0.03 * 0.3);  // the surface still settles
  const int mid = (kNx + 1) / 2;
  const double wall_speed = r0.node(s0, mid, 1, r0.nz);
  std::printf("0 deg: depth at mid-channel %.4f m, section discharges %.4f..%.4f m3/s, top speed at the wall %.3f m/s\n",
              r0.cell(r0.h, mid, kNy / 2), *std::min_element(r0.q.begin(), r0.q.end()),
              *std::max_element(r0.q.begin(), r0.q.end()), wall_speed);
  EXPECT_GT(wall_speed, 0.5 * r0.node(s0, mid, (kNy + 1) / 2, r0.nz));

  const double pi = std::acos(-1.0);
  const struct {
    double deg, c, s;
  } turns[] = {{90.0, 0.0, 1.0}, {180.0, -1.0, 0.0}, {30.0, std::cos(pi / 6.0), std::sin(pi / 6.0)}};
  for (const auto& t : turns) {
    SCOPED_TRACE(t.deg);
    const plantest::Result r = run_turned(t.c, t.s);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.h.size(), r0.h.size());
    const double dh = max_diff(r.h, r0.h) / hmax;
    const double dq = max_diff(r.q, r0.q) / qmax;
    const double ds = max_diff(speeds(r), s0) / smax;
    std::printf("%5.0f deg: relative difference to 0 deg: depth %.2e, section discharge %.2e, speed %.2e (allowed 1e-9)\n",
                t.deg, dh, dq, ds);
    EXPECT_LE(dh, 1e-9);
    EXPECT_LE(dq, 1e-9);
    EXPECT_LE(ds, 1e-9);
    if (t.deg == 90.0) {
      // (u, v) turned by a right angle is (-v, u).
      std::vector<double> mv0(r0.v.size());
      for (std::size_t n = 0; n < mv0.size(); ++n) mv0[n] = -r0.v[n];
      const double du = max_diff(r.u, mv0) / smax, dv = max_diff(r.v, r0.u) / smax;
      const double dw = max_diff(r.w, r0.w) / smax;
      std::printf("   90 deg node velocity against the 0 deg one turned: %.2e %.2e %.2e\n", du, dv, dw);
      EXPECT_LE(du, 1e-9);
      EXPECT_LE(dv, 1e-9);
      EXPECT_LE(dw, 1e-9);
    }
  }
}

}  // namespace
