// Flow round a 90 degree bend of centreline radius four widths between a
// straight approach and a straight exit, run to a steady state. The
// centrifugal force tilts the water surface up towards the outer bank by
// about U^2 B / (g R) and drives the secondary current: outwards near the
// surface, inwards near the bed. Every section carries the inflow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/app_fixture.hpp"
#include "plan_channel.hpp"

namespace {

constexpr double kWidth = 2.0;             // B (m)
constexpr double kRadius = 4.0 * kWidth;   // R of the centreline (m)
constexpr double kSlope = 0.001;           // bed fall along the centreline
constexpr double kQ = 0.3;                 // m3/s
constexpr int kApproach = 12, kBend = 24, kExit = 16;  // cells along the channel
constexpr double kStep = 0.5;              // m, straight cells
constexpr int kNx = kApproach + kBend + kExit + 1, kNy = 7;

// Node (i, j): j = 1 on the outer (right) bank, j = ny on the inner one. The
// approach runs along +x up to (0, 0), the bend turns left about (0, R), the
// exit runs along +y from (R, R).
plantest::Node bend_node(int i, int j) {
  const double pi = std::acos(-1.0);
  const double n = -0.5 * kWidth + kWidth * (j - 1) / (kNy - 1);  // to the left of the centreline
  const double arc = 0.5 * pi * kRadius;
  double x, y, s;
  if (i <= kApproach + 1) {
    s = kStep * (i - 1 - kApproach);
    x = s, y = n;
  } else if (i <= kApproach + kBend + 1) {
    const double phi = 0.5 * pi * (i - 1 - kApproach) / kBend;
    s = kRadius * phi;
    x = (kRadius - n) * std::sin(phi);
    y = kRadius - (kRadius - n) * std::cos(phi);
  } else {
    const double e = kStep * (i - 1 - kApproach - kBend);
    s = arc + e;
    x = kRadius - n, y = kRadius + e;
  }
  return plantest::Node{x, y, 10.0 - kSlope * (s + kStep * kApproach)};
}

TEST(Bend, SuperelevationSecondaryFlowAndSectionDischarges) {
  apptest::TempDir dir;
  const plantest::Result r = plantest::run_plan_channel(dir.path, kNx, kNy, bend_node,
                                                        "i_layer = 4\n"
                                                        "Q_const = 0.3\n"
                                                        "AN_a = 0.022\n"
                                                        "AN_wll = 0.022\n"
                                                        "c_CFL = 0.5\n"
                                                        "ER_PRESS = 1e-7\n"
                                                        "etime = 150.0\n"
                                                        "ftime = 150.0\n"
                                                        "k_disp = 500\n");
  ASSERT_EQ(r.status, 0);
  const int nj = kNy - 1;

  // Every section carries the inflow.
  double worst = 0.0;
  int worst_i = 0;
  for (int i = 1; i <= kNx; ++i) {
    const double e = std::fabs(r.q[std::size_t(i - 1)] - kQ) / kQ;
    if (e > worst) worst = e, worst_i = i;
  }
  std::printf("section discharges: largest departure from the inflow %.3f %% at section %d (allowed 0.5 %%)\n",
              100.0 * worst, worst_i);
  EXPECT_LE(worst, 0.005);

  // Middle of the bend: node line i_mid at 45 degrees, the cells on either
  // side of it.
  const int i_mid = kApproach + kBend / 2 + 1;
  auto zs = [&](int j) { return 0.5 * (r.cell(r.zs, i_mid - 1, j) + r.cell(r.zs, i_mid, j)); };
  auto h = [&](int j) { return 0.5 * (r.cell(r.h, i_mid - 1, j) + r.cell(r.h, i_mid, j)); };
  double area = 0.0;
  for (int j = 1; j <= nj; ++j) area += h(j) * kWidth / nj;
  const double U = kQ / area;
  // Outer minus inner cell, scaled from the distance between their centres
  // to the whole width.
  const double rise = (zs(1) - zs(nj)) * nj / (nj - 1);
  const double theory = U * U * kWidth / (9.81 * kRadius);
  std::printf("mid-bend: mean speed %.3f m/s, surface rise to the outer bank %.2f mm, U^2 B/(g R) %.2f mm, "
              "ratio %.2f (allowed 0.7..1.3)\n",
              U, 1000.0 * rise, 1000.0 * theory, rise / theory);
  EXPECT_GT(rise, 0.7 * theory);
  EXPECT_LT(rise, 1.3 * theory);

  // Secondary flow on the node line: radial component, positive outwards,
  // mean over the nodes between the banks, at the surface and at the bed.
  auto radial = [&](int k) {
    double s = 0.0;
    for (int j = 2; j <= kNy - 1; ++j) {
      const double ex = r.node2(r.x, i_mid, j) - 0.0, ey = r.node2(r.y, i_mid, j) - kRadius;
      const double d = std::sqrt(ex * ex + ey * ey);
      s += (r.node(r.u, i_mid, j, k) * ex + r.node(r.v, i_mid, j, k) * ey) / d;
    }
    return s / (kNy - 2);
  };
  const double top = radial(r.nz), bed = radial(1);
  std::printf("mid-bend cross flow (outwards positive): near the surface %.4f m/s, near the bed %.4f m/s\n", top,
              bed);
  EXPECT_GT(top, 0.0);
  EXPECT_LT(bed, 0.0);
}

}  // namespace
